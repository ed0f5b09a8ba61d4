#include "routes/routes.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A database written as "A>C 0.5 1000; C>B 1 10 9": from, to, rate, reserve and, when given, the
// exchanger (9 has BL 0, the others BL 5). Currencies A to F have the ids 1 to 6.
struct Fixture {
    RatesDb db;

    explicit Fixture(const QString &offers)
    {
        for (int id = 1; id <= 6; ++id)
            db.Valutas << TRecValutas{id, QString(QChar(u'A' + id - 1)), u"Currency "_s + QChar(u'A' + id - 1)};
        db.UsedValutas = db.Valutas;
        for (int ex = 1; ex <= 9; ++ex)
            db.Obmenniks << TRecObmenniks{ex, u"Ex%1"_s.arg(ex), QString(), ex == 9 ? 0 : 5, 2};
        for (const QString &item : offers.split(u';', Qt::SkipEmptyParts)) {
            const QStringList f = item.simplified().split(u' ');
            db.Kurses << TRecKurses{id(f[0][0]), id(f[0][2]), f[2].toDouble(), f[1].toDouble(),
                                    f.size() > 3 ? f[3].toInt() : 1};
        }
        db.reindex();
    }
    static int id(QChar letter) { return letter.unicode() - u'A' + 1; }
    static QList<int> ids(const QString &letters)
    {
        QList<int> out;
        for (QChar c : letters)
            out << id(c);
        return out;
    }
    static QString letters(const QVector<int> &ids)
    {
        QString out;
        for (int id : ids)
            out += QChar(u'A' + id - 1);
        return out;
    }
};

// "ACB 250 [1 2] +1.5 ^1": the chain, the value, the offers (positions in the database as
// written), the gain over the direct route ("-" when none holds) and the tightest hop.
QString describe(const Route &r)
{
    QStringList offers;
    for (const RouteHop &h : r.hops)
        offers << QString::number(h.offer);
    return u"%1 %2 [%3] %4 ^%5"_s
        .arg(Fixture::letters(r.currencies), QString::number(r.value, 'g', 17), offers.join(u' '),
             r.directHolds ? u"+"_s + QString::number(r.gain, 'g', 17) : u"-"_s)
        .arg(r.tightestHop);
}

QString describe(const Cycle &c)
{
    QStringList offers;
    for (const RouteHop &h : c.hops)
        offers << QString::number(h.offer);
    return u"%1 %2 %3 [%4]"_s.arg(Fixture::letters(c.currencies), QString::number(c.gain, 'g', 17),
                                  QString::number(c.maxAmount, 'g', 17), offers.join(u' '));
}

QStringList describeAll(const RouteResult &result)
{
    QStringList out;
    for (const Route &r : result.routes)
        out << describe(r);
    return out;
}

// Every choice of offers on every chain of distinct currencies, the best per chain: what the
// search must find without trying them all.
QList<std::pair<double, QVector<int>>> bruteForce(const RatesDb &db, const RouteQuery &q)
{
    QList<std::pair<double, QVector<int>>> best;
    const bool give = q.mode == RouteMode::Give;
    const std::function<void(QVector<int>)> walk = [&](QVector<int> chain) {
        if (chain.constLast() == q.toId) {
            double value = give ? -1 : std::numeric_limits<double>::infinity();
            const qsizetype hops = chain.size() - 1;
            QVector<int> at(hops, 0);
            // Every combination of offers, as an odometer over the pairs' offers.
            std::function<void(qsizetype)> pick = [&](qsizetype level) {
                if (level == hops) {
                    double a = q.amount;
                    if (give) {
                        for (qsizetype i = 0; i < hops; ++i) {
                            a /= db.Kurses[at[i]].rate;
                            if (!(a <= db.Kurses[at[i]].reserve))
                                return;
                        }
                        value = std::max(value, a);
                    } else {
                        for (qsizetype i = hops - 1; i >= 0; --i) {
                            if (!(a <= db.Kurses[at[i]].reserve))
                                return;
                            a *= db.Kurses[at[i]].rate;
                        }
                        value = std::min(value, a);
                    }
                    return;
                }
                for (int offer : db.offersOfPair(chain[level], chain[level + 1]))
                    if (offerPasses(db, offer, q.filter)) {
                        at[level] = offer;
                        pick(level + 1);
                    }
            };
            pick(0);
            if (give ? value > 0 : value < std::numeric_limits<double>::infinity())
                best << std::pair{value, chain};
            return;
        }
        if (chain.size() > q.hops)
            return;
        for (const TRecValutas &v : db.Valutas)
            if (!chain.contains(v.id) && (v.id == q.toId || !q.hidden.contains(v.id)))
                walk(chain + QVector<int>{v.id});
    };
    walk({q.fromId});
    std::sort(best.begin(), best.end(), [give](const auto &a, const auto &b) {
        if (a.first != b.first)
            return give ? a.first > b.first : a.first < b.first;
        if (a.second.size() != b.second.size())
            return a.second.size() < b.second.size();
        return a.second < b.second;
    });
    return best.mid(0, q.top);
}

} // namespace

class TstRoutes : public QObject {
    Q_OBJECT
private slots:
    void routes_data()
    {
        QTest::addColumn<QString>("offers");
        QTest::addColumn<QString>("query"); // "give 100 A>B", then optional "hops 2", "hide C", "noreserve", "nobl"
        QTest::addColumn<QStringList>("expected");

        // The best rate into C brings 200 C, more than C>B's reserve takes at its rate; a worse
        // one brings 125 C, which C>B changes in full. Hop by hop would say 200 B through o3.
        const QString overflow = u"A>C 0.5 1000; A>C 0.8 1000; C>B 0.5 250; C>B 1 1000; A>B 1 1000"_s;
        QTest::newRow("exact, not greedy")
            << overflow << u"give 100 A>B hops 2"_s << QStringList{u"ACB 250 [1 2] +1.5 ^1"_s, u"AB 100 [4] +0 ^0"_s};
        // The same in three hops: the overflow is two hops after the choice.
        QTest::newRow("exact over three hops") << u"A>C 0.5 1000; A>C 0.8 1000; C>D 1 1000; D>B 0.5 250; D>B 1 1000"_s
                                               << u"give 100 A>B"_s << QStringList{u"ACDB 250 [1 2 3] - ^2"_s};
        // Receiving 250 B: C>B's cheap offer holds whatever came before it, so the first hop
        // takes the best rate; giving what that costs brings the 250 back on the same offers.
        QTest::newRow("receive") << overflow << u"receive 250 A>B hops 2"_s
                                 << QStringList{u"ACB 62.5 [0 2] +3 ^1"_s, u"AB 250 [4] +0 ^0"_s};
        QTest::newRow("give what receive asks")
            << overflow << u"give 62.5 A>B hops 2"_s << QStringList{u"ACB 250 [0 2] +3 ^1"_s, u"AB 62.5 [4] +0 ^0"_s};
        QTest::newRow("receive, direct holds")
            << overflow << u"receive 100 A>B hops 2"_s << QStringList{u"ACB 25 [0 2] +3 ^1"_s, u"AB 100 [4] +0 ^0"_s};

        const QString hidden = u"A>C 0.5 1000; C>B 0.5 1000; A>D 1 1000; D>B 0.5 1000"_s;
        QTest::newRow("through C") << hidden << u"give 10 A>B"_s
                                   << QStringList{u"ACB 40 [0 1] - ^1"_s, u"ADB 20 [2 3] - ^1"_s};
        QTest::newRow("C hidden") << hidden << u"give 10 A>B hide C"_s << QStringList{u"ADB 20 [2 3] - ^1"_s};
        QTest::newRow("the ends may be hidden")
            << hidden << u"give 10 A>B hide AB"_s << QStringList{u"ACB 40 [0 1] - ^1"_s, u"ADB 20 [2 3] - ^1"_s};

        // A>B>C>B and A>C>A>B would bring more, but pass a currency twice.
        QTest::newRow("no currency twice")
            << u"A>B 1 1000; B>C 0.5 1000; C>B 0.5 1000; A>C 1 1000; C>A 0.5 1000"_s << u"give 100 A>B"_s
            << QStringList{u"ACB 200 [3 2] +1 ^1"_s, u"AB 100 [0] +0 ^0"_s};

        // Equal values: fewer hops first, then the ids along the chain.
        const QString ties = u"A>B 1 1000; A>D 1 1000; D>B 1 1000; A>C 1 1000; C>B 1 1000; C>D 1 1000; D>C 1 1000"_s;
        QTest::newRow("ties") << ties << u"give 10 A>B"_s
                              << QStringList{u"AB 10 [0] +0 ^0"_s, u"ACB 10 [3 4] +0 ^0"_s, u"ADB 10 [1 2] +0 ^0"_s,
                                             u"ACDB 10 [3 5 2] +0 ^0"_s, u"ADCB 10 [1 6 4] +0 ^0"_s};
        QTest::newRow("ties, top 2") << ties << u"give 10 A>B top 2"_s
                                     << QStringList{u"AB 10 [0] +0 ^0"_s, u"ACB 10 [3 4] +0 ^0"_s};
        QTest::newRow("ties, one hop") << ties << u"receive 10 A>B hops 1"_s << QStringList{u"AB 10 [0] +0 ^0"_s};

        // Offer 0 has the better rate but a reserve under the filter's 1.0; offer 2's exchanger
        // has BL 0.
        const QString filters = u"A>B 0.5 0.5; A>B 1 10; A>B 0.25 10 9"_s;
        QTest::newRow("filters on") << filters << u"give 0.1 A>B"_s
                                    << QStringList{u"AB 0.10000000000000001 [1] +0 ^0"_s};
        QTest::newRow("no reserve filter")
            << filters << u"give 0.1 A>B noreserve"_s << QStringList{u"AB 0.20000000000000001 [0] +0 ^0"_s};
        QTest::newRow("no BL filter") << filters << u"give 0.1 A>B nobl"_s
                                      << QStringList{u"AB 0.40000000000000002 [2] +0 ^0"_s};
        QTest::newRow("no route holds") << filters << u"give 20 A>B"_s << QStringList();
        QTest::newRow("same currency") << filters << u"give 1 A>A"_s << QStringList();
    }

    void routes()
    {
        QFETCH(QString, offers);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const Fixture f(offers);
        QCOMPARE(describeAll(findRoutes(f.db, parse(query))), expected);
    }

    // Random small databases against every choice of offers on every chain.
    void againstEveryChoice_data()
    {
        QTest::addColumn<int>("seed");
        for (int seed = 1; seed <= 40; ++seed)
            QTest::newRow(qPrintable(QString::number(seed))) << seed;
    }

    void againstEveryChoice()
    {
        QFETCH(int, seed);
        QRandomGenerator rng{quint32(seed)};
        QString offers;
        const double rates[] = {0.25, 0.5, 0.8, 1, 1.25, 2, 4};
        const double reserves[] = {0.5, 5, 20, 50, 100, 400};
        for (int i = 0; i < 45; ++i) {
            const int from = rng.bounded(6);
            int to = rng.bounded(5);
            to += to >= from;
            offers += u"%1>%2 %3 %4 %5;"_s.arg(QChar(u'A' + from), QChar(u'A' + to))
                          .arg(rates[rng.bounded(7)])
                          .arg(reserves[rng.bounded(6)])
                          .arg(1 + rng.bounded(9));
        }
        const Fixture f(offers);
        for (const QString &query : {u"give 10 A>B"_s, u"give 37 C>F hide D"_s, u"receive 30 A>B"_s,
                                     u"receive 7 E>A top 3 nobl"_s, u"give 60 B>A hops 2 noreserve"_s}) {
            const RouteQuery q = parse(query);
            const RouteResult result = findRoutes(f.db, q);
            const auto reference = bruteForce(f.db, q);
            QCOMPARE(result.routes.size(), reference.size());
            for (qsizetype i = 0; i < reference.size(); ++i) {
                QCOMPARE(result.routes[i].currencies, reference[i].second);
                // To the last digit: QCOMPARE of doubles forgives a little.
                QCOMPARE(QString::number(result.routes[i].value, 'g', 17),
                         QString::number(reference[i].first, 'g', 17));
            }
        }
    }

    void cycles_data()
    {
        QTest::addColumn<QString>("offers");
        QTest::addColumn<QString>("query"); // "hops 2", "hide D", "top 1", "nobl"
        QTest::addColumn<QStringList>("expected");

        // A>C's reserve of 200 C takes at most 100 A, C>A's 300 A at most 150 A of a start.
        // Found from C too, listed once, from A.
        const QString two = u"A>C 0.5 200; C>A 1 300; A>C 0.5 100"_s;
        QTest::newRow("two hops, listed once") << two << QString() << QStringList{u"AC 1 100 [0 1]"_s};
        QTest::newRow("lowest rate, then the largest reserve")
            << u"A>C 0.5 100; C>A 1 300; A>C 0.5 200; A>C 0.6 900"_s << QString() << QStringList{u"AC 1 100 [2 1]"_s};

        // B>C>D>B gains 4 - 1 = 3, starts at B; its reserves: 10 C (5 B), 100 D (12.5 B), 40 B.
        // The reverse circle B>D>C>B loses. E>F>E gains as much in two hops and goes first.
        const QString three =
            u"B>C 0.5 10; C>D 0.25 100; D>B 2 40; D>C 8 1000; C>B 1 1000; B>D 1 1000; E>F 0.5 1000; F>E 0.5 1000"_s;
        QTest::newRow("three hops") << three << QString()
                                    << QStringList{u"EF 3 250 [6 7]"_s, u"BCD 3 5 [0 1 2]"_s, u"BC 1 5 [0 4]"_s};
        QTest::newRow("two hops at most")
            << three << u"hops 2"_s << QStringList{u"EF 3 250 [6 7]"_s, u"BC 1 5 [0 4]"_s};
        QTest::newRow("a hidden currency is in no circle")
            << three << u"hide D"_s << QStringList{u"EF 3 250 [6 7]"_s, u"BC 1 5 [0 4]"_s};
        QTest::newRow("top 1") << three << u"top 1"_s << QStringList{u"EF 3 250 [6 7]"_s};
        QTest::newRow("the filters") << u"A>B 0.5 100 9; B>A 1 100; A>B 0.8 0.5; A>B 0.8 100"_s << QString()
                                     << QStringList{u"AB 0.25 80 [3 1]"_s};
        QTest::newRow("the filters off") << u"A>B 0.5 100 9; B>A 1 100; A>B 0.8 0.5; A>B 0.8 100"_s << u"nobl"_s
                                         << QStringList{u"AB 1 50 [0 1]"_s};
        QTest::newRow("no gain, no circle") << u"A>B 1 100; B>A 1 100"_s << QString() << QStringList();
    }

    void cycles()
    {
        QFETCH(QString, offers);
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        const Fixture f(offers);
        CycleQuery q;
        readOptions(query.split(u' ', Qt::SkipEmptyParts), 0, q);
        QStringList got;
        for (const Cycle &c : findCycles(f.db, q))
            got << describe(c);
        QCOMPARE(got, expected);
    }

private:
    static RouteQuery parse(const QString &text)
    {
        const QStringList words = text.split(u' ');
        RouteQuery q;
        q.mode = words[0] == u"give" ? RouteMode::Give : RouteMode::Receive;
        q.amount = words[1].toDouble();
        q.fromId = Fixture::id(words[2][0]);
        q.toId = Fixture::id(words[2][2]);
        readOptions(words, 3, q);
        return q;
    }

    // The words from `from` on: "hops N", "top N", "hide CURRENCIES", "noreserve", "nobl".
    template <typename Query>
    static void readOptions(const QStringList &words, qsizetype from, Query &q)
    {
        for (qsizetype i = from; i < words.size(); ++i) {
            if (words[i] == u"hops")
                q.hops = words[++i].toInt();
            else if (words[i] == u"top")
                q.top = words[++i].toInt();
            else if (words[i] == u"hide")
                q.hidden = Fixture::ids(words[++i]);
            else if (words[i] == u"noreserve")
                q.filter.reservechecked = false;
            else if (words[i] == u"nobl")
                q.filter.filtrblchecked = false;
        }
    }
};

QTEST_GUILESS_MAIN(TstRoutes)
#include "tst_routes.moc"
