/*
 * Checks buildBestTable, the marks functions and the rate sorts against a small rates database
 * held in memory. Fixture fills in the currencies G, R, X, Y and Z, adds exchangers and offers on
 * demand, and reindexes the database before each build, so offers may be added between builds. The
 * tests compare the rows' five texts (exchanger, given, received, reserve, BL), the three status
 * lines and the flags with fixed values worked out from the offers' rates and reserves. The last
 * two tests run on seeded random data: one checks the partial sort against the full quicksort, the
 * other checks the indexed build against the plain linear one.
 */
#include "bestrates/besttable.h"
#include "bestrates/marks.h"
#include "plain_besttable.h"
#include "testconstants.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A small database: currencies G (given), R (received), X, Y, Z and exchangers by id.
struct Fixture {
    // The database that every helper writes to; a test that calls the marks functions directly, as
    // marks() does, must reindex it itself.
    RatesDb db;

    Fixture()
    {
        // Ids follow the list order from 1, so G is 1, R is 2 and Z is 5; here they are all
        // distinct, unlike in matchesPlainImplementation.
        int id = 1;
        // The suffixed value ("Gc", "Rc") is what row and status texts print, as in "2.000 Gc",
        // while id() and build() find a currency by the bare letter.
        for (const char *name : {"G", "R", "X", "Y", "Z"})
            db.Valutas << TRecValutas{id++, QString::fromLatin1(name) + u"c"_s, QString::fromLatin1(name)};
        // All five currencies count as used, so the marks test can pass any of them as items.
        db.UsedValutas = db.Valutas;
    }
    // Adds exchanger "Ex<id>" with the given BL, which the last row text shows: 5 by default, "-"
    // for -1, "0" for 0. It returns the id, and several offers may name the same exchanger.
    int exchanger(int id, int bl = 5)
    {
        db.Obmenniks << TRecObmenniks{id, QStringLiteral("Ex%1").arg(id), QStringLiteral("http://ex%1.example").arg(id),
                                      bl, 2};
        return id;
    }
    void offer(const char *from, const char *to, double rate, double reserve, int ex)
    {
        // The record takes the reserve before the rate, the reverse of this method's parameter
        // order.
        db.Kurses << TRecKurses{id(from), id(to), reserve, rate, ex};
    }
    // Turns a currency letter into its id with PlainIndexOfValuta; offer() uses it while the
    // database is being filled.
    int id(const char *name) const { return db.Valutas[PlainIndexOfValuta(db, QString::fromUtf8(name))].id; }
    // reindex() comes first so that each offer added since the last build is found. The defaults
    // are no calculator amounts, the default filter and the pair G to R; tests pass other names to
    // reach an unknown or a self pair.
    BestTable build(const TableFilter &f = {}, const CalcState &c = {}, const char *g = "G", const char *r = "R")
    {
        db.reindex();
        return buildBestTable(db, QString::fromUtf8(g), QString::fromUtf8(r), f, c);
    }
};

} // namespace

class TstBestTable : public QObject {
    Q_OBJECT
private slots:
    // Rows run from the smallest rate up: the first row's texts[1], "2.000 Gc", belongs to the 2.0
    // offer. Two equal offers of Ex1 give one row, while Ex1's two different offers, with Ex2's
    // between them, stay as three rows.
    void thinningKeepsNeighboursApart()
    {
        Fixture f;
        f.exchanger(1);
        f.exchanger(2);
        f.offer("G", "R", 2.0, 10, 1);
        f.offer("G", "R", 2.0, 10, 1);
        QCOMPARE(f.build().rows.size(), 1);

        Fixture g;
        g.exchanger(1);
        g.exchanger(2);
        g.offer("G", "R", 2.2, 10, 1);
        g.offer("G", "R", 2.1, 10, 2);
        g.offer("G", "R", 2.0, 10, 1);
        const BestTable t = g.build();
        // Sorted, the offers are 2.0 (Ex1), 2.1 (Ex2), 2.2 (Ex1).
        QCOMPARE(t.rows.size(), 3);
        QCOMPARE(t.rows[0].texts[0], QStringLiteral("Ex1"));
        QCOMPARE(t.rows[1].texts[0], QStringLiteral("Ex2"));
        QCOMPARE(t.rows[2].texts[0], QStringLiteral("Ex1"));
        QCOMPARE(t.rows[0].texts[1], QStringLiteral("2.000 Gc"));
    }

    void hundredRowsAndTheirStatistics()
    {
        Fixture f;
        // Offer i has rate 1000 + i and reserve i, so the cheapest are i = 1 to 100.
        for (int i = 1; i <= 150; ++i) {
            f.exchanger(i);
            f.offer("G", "R", 1000.0 + i, i, i);
        }
        const BestTable t = f.build();
        // Only 100 of the 150 offers make rows: the 100 smallest rates. The reserve sum 1 + 2 + …
        // + 100 = 5050 and the last row, Ex100, both show this.
        QCOMPARE(t.rows.size(), 100);
        QCOMPARE(t.offersShown, 100);
        QCOMPARE(t.reserveSum, 5050.0);
        QCOMPARE(t.status1, QStringLiteral("Всего курсов: 100"));
        // The sum has one decimal and NB between groups of three digits.
        QCOMPARE(t.status3, u"Сумма резервов: 5"_s + NB + u"050.0 Rc"_s);
        QCOMPARE(t.rows.last().texts[0], QStringLiteral("Ex100"));
    }

    // Rates are units given per unit received, and one side of each row is 1: rate 4 shows "4.000
    // Gc" for "1.000 Rc", and rate 0.25 turns round to "1.000 Gc" for "4.000 Rc". The smaller rate
    // comes first, and BL -1 shows as "-".
    void rowTextsBothSidesOfOne()
    {
        Fixture f;
        f.exchanger(1, -1);
        f.exchanger(2, 7);
        f.offer("G", "R", 4, 10, 1);
        f.offer("G", "R", 0.25, 1234567.891, 2);
        const BestTable t = f.build();
        QCOMPARE(t.rows.size(), 2);
        // The reserve 1234567.891 is rounded to one decimal and grouped in threes.
        QCOMPARE(t.rows[0].texts,
                 (std::array<QString, 5>{u"Ex2"_s, u"1.000 Gc"_s, u"4.000 Rc"_s,
                                         u"1"_s + NB + u"234"_s + NB + u"567.9"_s, u"7"_s}));
        QCOMPARE(t.rows[1].texts, (std::array<QString, 5>{u"Ex1"_s, u"4.000 Gc"_s, u"1.000 Rc"_s, u"10.0"_s, u"-"_s}));
        // A pair of two different currencies enables the button; pairThatCannotBeShown checks the
        // opposite case.
        QVERIFY(t.btnObrEnabled);
    }

    // status2 is the reserve-weighted mean of the rates, turned round when below 1. For 0.5 and
    // 0.25 with reserves 100 and 300: (100 × 0.5 + 300 × 0.25) / 400 = 0.3125, and 1 / 0.3125 =
    // 3.2. A single rate of 2 stays 2, a single 0.5 becomes 2, and an offer at rate 0 counts in
    // neither status line.
    void weightedAverage_data()
    {
        QTest::addColumn<QList<double>>("rates");
        QTest::addColumn<QList<double>>("reserves");
        QTest::addColumn<QString>("status2");
        QTest::addColumn<QString>("status3");
        QTest::newRow("turned over") << QList<double>{0.5, 0.25} << QList<double>{100, 300} << "Средний курс: 3.200"
                                     << "Сумма резервов: 400.0 Rc";
        QTest::newRow("single above one") << QList<double>{2} << QList<double>{10} << "Средний курс: 2.000"
                                          << "Сумма резервов: 10.0 Rc";
        QTest::newRow("single below one") << QList<double>{0.5} << QList<double>{10} << "Средний курс: 2.000"
                                          << "Сумма резервов: 10.0 Rc";
        QTest::newRow("nothing passes") << QList<double>{0} << QList<double>{10} << "Средний курс: 0.000"
                                        << "Сумма резервов: 0.0 Rc";
    }
    void weightedAverage()
    {
        QFETCH(QList<double>, rates);
        QFETCH(QList<double>, reserves);
        QFETCH(QString, status2);
        QFETCH(QString, status3);
        Fixture f;
        // Each offer gets its own exchanger, so no two rows can be taken for one.
        for (int i = 0; i < rates.size(); ++i) {
            f.exchanger(i + 1);
            f.offer("G", "R", rates[i], reserves[i], i + 1);
        }
        const BestTable t = f.build();
        QCOMPARE(t.status2, status2);
        QCOMPARE(t.status3, status3);
    }

    // Exchanger 1 has BL 5, exchanger 2 has BL 0 and exchanger 3 has none (-1). As these cases
    // bear out, TableFilter holds four values: reserve filter on, minimum reserve, BL filter on,
    // and decimals. With the reserve filter off, Ex1's reserve of 0.5 passes. With the BL filter
    // off, Ex2's BL 0 passes. A missing BL passes either way, and a minimum of 60 drops every
    // offer.
    void filters()
    {
        Fixture f;
        f.exchanger(1);
        f.exchanger(2, 0);
        f.exchanger(3, -1);
        f.offer("G", "R", 2, 0.5, 1); // small reserve
        f.offer("G", "R", 2, 0, 3);   // no reserve
        f.offer("G", "R", 0, 50, 3);  // no rate
        f.offer("G", "R", 3, 50, 2);  // BL 0
        f.offer("G", "R", 4, 50, 3);  // BL none
        // Joins each row's exchanger and BL texts, e.g. "Ex1/5".
        auto names = [](const BestTable &t) {
            QStringList out;
            for (const auto &r : t.rows)
                out << r.texts[0] + u"/"_s + r.texts[4];
            return out;
        };
        // The default filter leaves only exchanger 3, whose BL shows as "-".
        QCOMPARE(names(f.build()), (QStringList{u"Ex3/-"_s}));
        QCOMPARE(names(f.build({false, 1.0, true, 3})), (QStringList{u"Ex1/5"_s, u"Ex3/-"_s}));
        QCOMPARE(names(f.build({true, 1.0, false, 3})), (QStringList{u"Ex2/0"_s, u"Ex3/-"_s}));
        QCOMPARE(names(f.build({true, 60.0, true, 3})), QStringList{});
    }

    void pairThatCannotBeShown()
    {
        Fixture f;
        f.exchanger(1);
        f.offer("G", "G", 1, 10, 1);
        BestTable t = f.build({}, {}, "G", "G");
        // A currency paired with itself still lists its offer but disables the button.
        QVERIFY(!t.btnObrEnabled);
        QCOMPARE(t.rows.size(), 1);
        // An unknown name finds no pair, so there are no rows and the status lines print a bare 0,
        // with no decimals or currency.
        t = f.build({}, {}, "G", "Nope");
        QVERIFY(!t.pairFound);
        QVERIFY(t.rows.isEmpty());
        QCOMPARE(t.status1, QStringLiteral("Всего курсов: 0"));
        QCOMPARE(t.status2, QStringLiteral("Средний курс: 0"));
        QCOMPARE(t.status3, QStringLiteral("Сумма резервов: 0"));
        // The prompt text in place of a currency leaves the button disabled as well.
        QVERIFY(!f.build({}, {}, "G", "Выберите валюту").btnObrEnabled);
        // An empty database with empty names finds no pair either.
        QVERIFY(!buildBestTable(RatesDb(), u""_s, u""_s, {}, {}).pairFound);
    }

    // Ex1 asks 0.0125 G per R and has the row's reserve; Ex2 asks 0.02 and has a reserve of 1e9.
    // An amount given is divided by the rate and an amount received is multiplied by it: 10 G buy
    // 800 R, and 100 R cost 1.25 G. A row whose received amount exceeds its reserve is removed,
    // while an equal one stays. The give amount wins over receive, and text that does not read as
    // a number leaves the unit prices, 1.00 G for 80.00 R.
    void calculator_data()
    {
        QTest::addColumn<QString>("give");
        QTest::addColumn<QString>("receive");
        QTest::addColumn<double>("reserve");
        QTest::addColumn<QStringList>("texts"); // empty: the row is removed
        QTest::newRow("give exceeds reserve") << "10"
                                              << "" << 500.0 << QStringList{};
        QTest::newRow("receive fits") << u""_s << u"100"_s << 500.0 << QStringList{u"1.25 Gc"_s, u"100.00 Rc"_s};
        QTest::newRow("give fits") << u"10"_s << u""_s << 800.0 << QStringList{u"10.00 Gc"_s, u"800.00 Rc"_s};
        QTest::newRow("a cent more") << ""
                                     << "800.01" << 800.0 << QStringList{};
        QTest::newRow("give wins over receive")
            << u"10"_s << u"5"_s << 800.0 << QStringList{u"10.00 Gc"_s, u"800.00 Rc"_s};
        QTest::newRow("not a number") << u"1.2.3"_s << u""_s << 500.0 << QStringList{u"1.00 Gc"_s, u"80.00 Rc"_s};
        QTest::newRow("lone point") << u""_s << u"."_s << 500.0 << QStringList{u"1.00 Gc"_s, u"80.00 Rc"_s};
        // Pasted rather than typed (typing turns the comma into a point): read alike.
        QTest::newRow("decimal comma") << u"2,5"_s << u""_s << 800.0 << QStringList{u"2.50 Gc"_s, u"200.00 Rc"_s};
    }
    void calculator()
    {
        QFETCH(QString, give);
        QFETCH(QString, receive);
        QFETCH(double, reserve);
        QFETCH(QStringList, texts);
        Fixture f;
        f.exchanger(1);
        f.exchanger(2);
        f.offer("G", "R", 0.0125, reserve, 1);
        f.offer("G", "R", 0.02, 1e9, 2);
        // The filter's fourth value, 2, sets two decimals; the calculator state is {on, give,
        // receive}.
        const BestTable t = f.build({true, 1.0, true, 2}, {true, give, receive});
        // Both offers are counted even when the calculator removes a row.
        QCOMPARE(t.offersShown, 2);
        // The sum 1e9 + reserve prints the reserve zero-padded to three digits in the last group,
        // e.g. a reserve of 500 ends in "500.0 Rc".
        QCOMPARE(t.status3,
                 u"Сумма резервов: "_s +
                     QString(u"1"_s + NB + u"000"_s + NB + u"000"_s + NB + u"%1.0 Rc"_s)
                         .arg(reserve, 3, 'f', 0, QChar(u'0')));
        // A removed row leaves only Ex2, and status1 counts only the rows shown.
        if (texts.isEmpty()) {
            QCOMPARE(t.rows.size(), 1);
            QCOMPARE(t.rows[0].texts[0], QStringLiteral("Ex2"));
            QCOMPARE(t.status1, QStringLiteral("Всего курсов: 1"));
        } else {
            QCOMPARE(t.rows.size(), 2);
            // Ex1 stays first because its rate is the smaller.
            QCOMPARE(t.rows[0].texts[1], texts[0]);
            QCOMPARE(t.rows[0].texts[2], texts[1]);
        }
        // Off, the same amounts leave the unit prices.
        const BestTable off = f.build({true, 1.0, true, 2}, {false, give, receive});
        // Off, the amounts are ignored: 1 G at 0.0125 gives 80 R.
        QCOMPARE(off.rows[0].texts[1], QStringLiteral("1.00 Gc"));
        QCOMPARE(off.rows[0].texts[2], QStringLiteral("80.00 Rc"));
    }

    // The offers go from X to Y (reserve 500) and from X to Z (reserve 5000). In the order of
    // items, marksForReceived flags each currency that X can be exchanged into, and marksForGiven
    // flags each currency that can be exchanged into the named one.
    void marks()
    {
        Fixture f;
        f.exchanger(1);
        f.offer("X", "Y", 2, 500, 1);
        f.offer("X", "Z", 2, 5000, 1);
        // The marks functions read the database directly and build() has not run, so the database
        // is reindexed here.
        f.db.reindex();
        const QStringList items{u"G"_s, u"R"_s, u"X"_s, u"Y"_s, u"Z"_s};
        QCOMPARE(marksForReceived(f.db, u"X"_s, items, {}), (QVector<bool>{false, false, false, true, true}));
        // A minimum reserve of 1000 drops Y's offer of 500; with the reserve filter off, as on the
        // next check, both stay.
        QCOMPARE(marksForReceived(f.db, u"X"_s, items, {true, 1000, true, 3}),
                 (QVector<bool>{false, false, false, false, true}));
        QCOMPARE(marksForReceived(f.db, u"X"_s, items, {false, 1000, true, 3}),
                 (QVector<bool>{false, false, false, true, true}));
        QCOMPARE(marksForGiven(f.db, u"Y"_s, items, {}), (QVector<bool>{false, false, true, false, false}));
        // An empty name marks nothing.
        QCOMPARE(marksForGiven(f.db, u""_s, items, {}), QVector<bool>(5, false));
    }

    // The alert check sorts only as far as the rows it shows: those places, equal rates included,
    // must be the full quicksort's.
    void partialSortKeepsTheFirstPlacesOfTheFullSort()
    {
        // A fixed seed makes every round repeatable.
        QRandomGenerator rng(17);
        for (int round = 0; round < 200; ++round) {
            // Each round has 1 to 299 offers and compares 1 to 11 leading places.
            const int n = int(rng.bounded(1, 300));
            const int count = int(rng.bounded(1, 12));
            QVector<TRecKurses> kurses;
            QVector<int> full;
            QVector<RatedOffer> partial;
            for (int i = 0; i < n; ++i) {
                // Few distinct rates, so that most comparisons meet equals.
                kurses << TRecKurses{1, 2, 1, double(rng.bounded(1, 5)), 1};
                full << i;
                // partial holds the same offers as pairs of rate and index, so the two sorts start
                // from the same order.
                partial << RatedOffer{kurses[i].rate, i};
            }
            quickSortByRate(full, kurses);
            quickSortByRateFirst(partial, count);
            // When n < count, all n places are compared.
            for (int i = 0; i < std::min(n, count); ++i)
                QCOMPARE(partial[i].offer, full[i]);
        }
    }

    // The indexed rebuild must give exactly what the plain linear one gives.
    void matchesPlainImplementation()
    {
        // A fixed seed, as in the sort test, keeps the rounds repeatable.
        QRandomGenerator rng(20261216);
        for (int round = 0; round < 60; ++round) {
            RatesDb db;
            // There are 3 to 8 currencies, with ids drawn from 0 to currencies + 1 and names from
            // "Name0" up, so both ids and names repeat.
            const int currencies = 3 + int(rng.bounded(6));
            for (int i = 0; i < currencies; ++i) {
                // Repeated names and ids: the first match must win in both.
                const int id = int(rng.bounded(currencies + 2));
                db.Valutas << TRecValutas{id, QStringLiteral("C%1").arg(id),
                                          QStringLiteral("Name%1").arg(rng.bounded(currencies))};
            }
            db.UsedValutas = db.Valutas;
            // There are 2 to 13 exchangers, with ids that may repeat and BLs from -1 to 2.
            const int exchangers = 2 + int(rng.bounded(12));
            for (int i = 0; i < exchangers; ++i) {
                const int bl = int(rng.bounded(4)) - 1;
                db.Obmenniks << TRecObmenniks{int(rng.bounded(exchangers)), QStringLiteral("E%1").arg(i), QString(), bl,
                                              2};
            }
            // Up to 399 offers, between any two currencies (one currency with itself included),
            // with rates and reserves that include 0.
            const int offers = int(rng.bounded(400));
            const double rates[] = {0, 0.01, 0.5, 0.99, 1, 1.5, 2, 2, 30.25, 91.7};
            const double reserves[] = {0, 0.5, 1, 10, 999.95, 1e6};
            for (int i = 0; i < offers; ++i) {
                const auto &from = db.Valutas[rng.bounded(currencies)];
                const auto &to = db.Valutas[rng.bounded(currencies)];
                const int ex = db.Obmenniks[rng.bounded(exchangers)].id;
                db.Kurses << TRecKurses{from.id, to.id, reserves[rng.bounded(6)], rates[rng.bounded(10)], ex};
            }
            db.reindex();
            // The filter is random in all four fields, with decimals from 0 to 10; the calculator
            // amounts include empty, valid and unreadable text.
            TableFilter filter{rng.bounded(2) == 1, double(rng.bounded(20)), rng.bounded(2) == 1, int(rng.bounded(11))};
            const QString amounts[] = {u""_s, u""_s, u"10"_s, u"0.5"_s, u"1234567"_s, u"1.2.3"_s};
            CalcState calc{rng.bounded(2) == 1, amounts[rng.bounded(6)], amounts[rng.bounded(6)]};
            QStringList items;
            for (const auto &v : db.UsedValutas)
                items << v.name;
            // g and r may be the same name, or a name shared by several currencies.
            const QString g = items[rng.bounded(items.size())];
            const QString r = items[rng.bounded(items.size())];

            // Both builds read the same indexed database. Any difference in flags, row texts,
            // statuses or the marks for g and r shows the indexed path disagreeing with the linear
            // one.
            const BestTable fast = buildBestTable(db, g, r, filter, calc);
            const BestTable plain = PlainBuildBestTable(db, g, r, filter, calc);
            QCOMPARE(fast.pairFound, plain.pairFound);
            QCOMPARE(fast.btnObrEnabled, plain.btnObrEnabled);
            QCOMPARE(fast.rows.size(), plain.rows.size());
            for (int i = 0; i < fast.rows.size(); ++i)
                QCOMPARE(fast.rows[i].texts, plain.rows[i].texts);
            QCOMPARE(fast.status1, plain.status1);
            QCOMPARE(fast.status2, plain.status2);
            QCOMPARE(fast.status3, plain.status3);
            QCOMPARE(marksForReceived(db, g, items, filter), PlainMarksForReceived(db, g, items, filter));
            QCOMPARE(marksForGiven(db, r, items, filter), PlainMarksForGiven(db, r, items, filter));
        }
    }
};

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TstBestTable)
#include "tst_besttable.moc"
