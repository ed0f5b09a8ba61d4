// The alert requests: threshold and match, the line format of zay.dat, the check and the file.
#include "alerts/newrequest.h"
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "plain_zay.h"
#include "testfiles.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "zoneoverride.h"
#include "testconstants.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

// ZayReport must be a registered metatype to serve as a QTest data column, as
// reportLinesRoundTrip_data uses it.
Q_DECLARE_METATYPE(ZayReport)

namespace {

// The full names of the valutas with ids 12 and 40, which the report texts quote.
const QString Wmz = QStringLiteral("WebMoney WMZ");
const QString Rub = QStringLiteral("Сбербанк RUB");

// Offers are given as from, to, reserve, rate and exchanger id. The exchangers Alpha, Beta and
// Gamma have ids 9, 10 and 11, and the database is split and reindexed once filled.
RatesDb makeDb(const QVector<TRecKurses> &kurses)
{
    RatesDb db;
    db.Valutas = {{12, u"WMZ"_s, Wmz}, {40, u"RUB"_s, Rub}, {5, u"BTC"_s, u"Bitcoin BTC"_s}};
    db.Obmenniks = {{9, u"Alpha"_s, u"http://a.example"_s, 3, 2},
                    {10, u"Beta"_s, u"https://b.example"_s, 0, 1},
                    {11, u"Gamma"_s, u"g.example"_s, -1, 2}};
    db.Kurses = kurses;
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

// Builds a request line through zayLine, so the tests use the same format the code writes.
QByteArray line(int first, int change, const QDateTime &srok, double need, double rezerv, int px)
{
    return zayLine(TRecZay{first, change, srok, need, rezerv, px});
}

// A local time with no zone given. Deadlines are compared against it.
const QDateTime Now(QDate(2024, 12, 15), QTime(12, 0, 0));

} // namespace

class TstZay : public QObject {
    Q_OBJECT

private slots:
    // The line format and the report texts below expect '.' as the decimal point.
    void initTestCase() { setDecimalSeparator(u'.'); }

    void match_data()
    {
        QTest::addColumn<int>("px");
        QTest::addColumn<double>("need");
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("reserve");
        QTest::addColumn<bool>("matches");
        // rezerv is 1500 throughout.
        QTest::newRow("px 1, exactly at the threshold") << 1 << 30.0 << 1 / 30.0 << 1500.0 << true;
        // For px 1, the rate is units given per unit received and need is units received per unit
        // given, so the threshold is 1/need. 1/31 is below 1/30 and matches; 1/29 is above it and
        // does not.
        QTest::newRow("px 1, better") << 1 << 30.0 << 1 / 31.0 << 1500.0 << true;
        QTest::newRow("px 1, worse") << 1 << 30.0 << 1 / 29.0 << 1500.0 << false;
        // For px 2, the rate itself is compared with need: 2.0 meets it exactly and 2.000001 does
        // not.
        QTest::newRow("px 2, exactly at the threshold") << 2 << 2.0 << 2.0 << 1500.0 << true;
        QTest::newRow("px 2, a little worse") << 2 << 2.0 << 2.000001 << 1500.0 << false;
        // px 7 is treated as 2, so a rate of 1.5 against a need of 2 matches.
        QTest::newRow("px other than 1 counts as 2") << 7 << 2.0 << 1.5 << 1500.0 << true;
        // The offer's reserve must reach rezerv, so 1499.99 against 1500 fails.
        QTest::newRow("reserve 0.01 short") << 1 << 30.0 << 1 / 31.0 << 1499.99 << false;
        // A zero rate never matches, not even against a zero threshold. A need of zero or below is
        // never met.
        QTest::newRow("rate 0 never") << 2 << 2.0 << 0.0 << 1500.0 << false;
        QTest::newRow("rate 0 against threshold 0") << 2 << 0.0 << 0.0 << 1500.0 << false;
        QTest::newRow("need 0 is never met") << 2 << 0.0 << 0.001 << 1500.0 << false;
        QTest::newRow("px 1, need 0: threshold 0") << 1 << 0.0 << 0.001 << 1500.0 << false;
        QTest::newRow("negative need is never met") << 1 << -5.0 << 0.001 << 1500.0 << false;
    }
    void match()
    {
        QFETCH(int, px);
        QFETCH(double, need);
        QFETCH(double, rate);
        QFETCH(double, reserve);
        QFETCH(bool, matches);
        const TRecZay z{12, 40, Now.addDays(1), need, 1500, px};
        const RatesDb db = makeDb({{12, 40, reserve, rate, 9}, {40, 12, 1e9, 1e-9, 9}});
        // Through the whole check: the line written, read back, and compared.
        const ZayCheckResult r = checkZay({zayLine(z)}, db, Now, 3, u"zay.dat"_s);
        // A met request is reported and leaves the kept lines. An unmet one is kept.
        QCOMPARE(r.reports.size(), matches ? 1 : 0);
        QCOMPARE(r.kept.size(), matches ? 0 : 1);
        // zayMatches is also called directly on db.Kurses[0] with zayThreshold, so the predicate
        // must agree with the whole check.
        QCOMPARE(zayMatches(z, zayThreshold(z), db.Kurses[0]), matches);
    }

    void lineFormat_data()
    {
        QTest::addColumn<QDateTime>("srok");
        QTest::addColumn<double>("need");
        QTest::addColumn<double>("rezerv");
        QTest::addColumn<int>("px");
        QTest::addColumn<QByteArray>("text");
        // Dates are written day.month.year with the time, or the date alone at midnight. Amounts
        // get at least two decimals.
        QTest::newRow("example") << QDateTime(QDate(2024, 12, 15), QTime(16, 5, 9)) << 30.0 << 1500.0 << 1
                                 << QByteArray("12;40;15.12.2024 16:05:09;30.00;1500.00;1");
        QTest::newRow("midnight: the date alone") << QDateTime(QDate(2025, 1, 5), QTime(0, 0)) << 2.5 << 0.0 << 2
                                                  << QByteArray("12;40;05.01.2025;2.50;0.00;2");
        // 1.0961 and 125000.1234 keep all four decimals, so the written amounts read back equal.
        QTest::newRow("more decimals where needed")
            << QDateTime(QDate(2024, 12, 15), QTime(0, 0, 1)) << 1.0961 << 125000.1234 << 2
            << QByteArray("12;40;15.12.2024 00:00:01;1.0961;125000.1234;2");
        // A negative need is written as it is, while -0.0 is written without its sign.
        QTest::newRow("negative") << QDateTime(QDate(2024, 12, 15), QTime(1, 2, 3)) << -0.5 << -0.0 << 2
                                  << QByteArray("12;40;15.12.2024 01:02:03;-0.50;0.00;2");
    }
    void lineFormat()
    {
        QFETCH(QDateTime, srok);
        QFETCH(double, need);
        QFETCH(double, rezerv);
        QFETCH(int, px);
        QFETCH(QByteArray, text);
        QCOMPARE(line(12, 40, srok, need, rezerv, px), text);
        const TRecZay back = parseZayLine(text);
        QCOMPARE(back.first, 12);
        QCOMPARE(back.change, 40);
        QCOMPARE(back.srok, srok);
        QCOMPARE(back.need, need);
        // The written 0.00 reads back as 0.0, so a zero rezerv, signed or not, is expected as 0.0.
        QCOMPARE(back.rezerv, rezerv == 0 ? 0.0 : rezerv);
        QCOMPARE(back.px, px);
    }

    void amountsReadBackExactly()
    {
        // A wish for more than 0.9123 units is stored as its reciprocal with every digit it needs.
        const TRecZay z = makeZay(12, 40, Now, 0, QStringLiteral("0.9123"), QStringLiteral("0"));
        QCOMPARE(z.px, 2);
        const TRecZay back = parseZayLine(zayLine(z));
        // The need must survive writing and reading bit for bit; otherwise an offer sitting
        // exactly on the threshold would stop matching.
        QCOMPARE(back.need, 1 / 0.9123);
        // 0.909 units for one is not enough; 0.9123 and 0.95 are.
        const RatesDb db =
            makeDb({{12, 40, 10, 1 / 0.909, 9}, {12, 40, 10, 1 / 0.9123, 10}, {12, 40, 10, 1 / 0.95, 11}});
        const ZayCheckResult r = checkZay({zayLine(z)}, db, Now, 3, u"zay.dat"_s);
        QCOMPARE(r.reports.size(), 1);
        QCOMPARE(r.reports[0].matchedOffers, 2);
        // Rows go cheapest first, so Gamma at 1/0.95 comes before Beta at 1/0.9123.
        QCOMPARE(r.reports[0].rows[0][0], QStringLiteral("Gamma"));
        QCOMPARE(r.reports[0].rows[1][0], QStringLiteral("Beta"));
        // Lines written with two decimals by earlier versions still read.
        QCOMPARE(parseZayLine("12;40;15.12.2024 16:05:09;1.10;0.00;2").need, 1.10);
    }

    void deadlineForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("read"); // invalid: refused
        const QDate d(2026, 2, 1);
        // A one-digit day or month is read. A time needs hours of one or two digits, two-digit
        // minutes, and optional seconds.
        QTest::newRow("short day and month") << u"1.2.2026"_s << QDateTime(d, QTime(0, 0));
        QTest::newRow("hours and minutes") << u"01.02.2026 3:04"_s << QDateTime(d, QTime(3, 4));
        QTest::newRow("with seconds") << u"01.02.2026 23:04:05"_s << QDateTime(d, QTime(23, 4, 5));
        // Anything else gives an invalid QDateTime: one-digit minutes, a three-digit day, a
        // two-digit year, trailing text, another separator, digits that are not ASCII, or empty
        // text.
        QTest::newRow("one-digit minutes") << u"01.02.2026 3:4"_s << QDateTime();
        QTest::newRow("three-digit day") << u"001.02.2026"_s << QDateTime();
        QTest::newRow("two-digit year") << u"01.02.26"_s << QDateTime();
        QTest::newRow("space at the end") << u"01.02.2026 "_s << QDateTime();
        QTest::newRow("colon at the end") << u"01.02.2026 03:04:"_s << QDateTime();
        QTest::newRow("other separator") << u"01.02.2026T03:04"_s << QDateTime();
        QTest::newRow("Arabic-Indic digit") << u"\u0661.02.2026"_s << QDateTime();
        QTest::newRow("empty") << QString() << QDateTime();
    }
    void deadlineForms()
    {
        QFETCH(QString, text);
        QFETCH(QDateTime, read);
        QCOMPARE(parseZayDateTime(text), read);
    }

    void badLines_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("date") << QByteArray("12;40;bad;30.00;1500.00;1");
        // 31 February and 24:00:00 are made of valid digits but are no real date or time, and are
        // refused as well.
        QTest::newRow("no such day") << QByteArray("12;40;31.02.2024;30.00;1500.00;1");
        QTest::newRow("no such hour") << QByteArray("12;40;15.12.2024 24:00:00;30.00;1500.00;1");
        // A comma as the decimal point is refused, since the line format always uses '.'.
        QTest::newRow("comma") << QByteArray("12;40;15.12.2024;30,00;1500.00;1");
        QTest::newRow("id") << QByteArray("x;40;15.12.2024;30.00;1500.00;1");
        QTest::newRow("px") << QByteArray("12;40;15.12.2024;30.00;1500.00;один");
        // Exactly six fields are needed, and a leading space is not stripped.
        QTest::newRow("five fields") << QByteArray("12;40;15.12.2024;30.00;1500.00");
        QTest::newRow("blank") << QByteArray("");
        QTest::newRow("space") << QByteArray(" 12;40;15.12.2024;30.00;1500.00;1");
    }
    void badLines()
    {
        QFETCH(QByteArray, text);
        // Each bad line throws ConversionError instead of yielding a default request.
        QVERIFY_THROWS_EXCEPTION(ConversionError, parseZayLine(text));
    }

    void checkReportsDropsAndKeeps()
    {
        // For 12 to 40, the rates are reciprocals of 30 (Alpha), 31 (Beta) and 29 (Gamma) units
        // received per unit given. For 40 to 12, Alpha gives 2.5 and Beta 0.5.
        const RatesDb db = makeDb({{12, 40, 1500, 1 / 30.0, 9},
                                   {12, 40, 2000, 1 / 31.0, 10},
                                   {12, 40, 5000, 1 / 29.0, 11},
                                   {40, 12, 100, 2.5, 9},
                                   {40, 12, 100, 0.5, 10}});
        const QByteArray bad = "12;40;\xEF\xEB\xEE\xF5\xEE;30.00;1500.00;1"; // a Cyrillic word in 1251
        const QList<QByteArray> lines = {
            line(12, 40, Now.addSecs(-1), 30, 1500, 1), // met, but lapsed a second ago
            line(12, 40, Now.addSecs(1), 32, 0, 1),     // pending: nobody gives 32
            line(12, 40, Now, 30, 1500, 1),             // met; the deadline is now, not past
            bad,
            line(40, 12, Now.addDays(1), 2, 100, 2), // met by the offer at 0.5
        };
        // A deadline equal to Now is still live, one second before it has lapsed. Lines are
        // numbered from 1.
        const ZayCheckResult r = checkZay(lines, db, Now, 3, u"/x/zay.dat"_s);
        // The lapsed line is counted but neither kept nor reported. Met lines leave the kept list.
        // The unreadable line is both listed in bad and kept byte for byte, in its place.
        QCOMPARE(r.lapsed, 1);
        QCOMPARE(r.kept, (QList<QByteArray>{lines[1], bad}));
        QCOMPARE(r.bad.size(), 1);
        QCOMPARE(r.bad[0].lineNumber, 4);
        QCOMPARE(r.bad[0].bytes, bad);
        // The error text names the file path as given and the line number.
        QVERIFY2(r.bad[0].error.contains(u"/x/zay.dat"_s) && r.bad[0].error.contains(u"строка 4"_s) &&
                     r.bad[0].error.contains(u"плохо"_s),
                 qPrintable(r.bad[0].error));
        QCOMPARE(r.reports.size(), 2);

        const ZayReport &first = r.reports[0];
        QCOMPARE(first.lineNumber, 3);
        // Need 30 with px 1 reads as 1.00 given for 30.00 received. The reserve is in the received
        // valuta, and \r breaks the text into lines.
        QCOMPARE(first.description,
                 u"Вы подавали заявку на оповещение:обменять валюту по курсу 1.00 WebMoney WMZ за 30.00 Сбербанк RUB "_s
                 u"с необходимым резервом 1500.00 Сбербанк RUB.\rНиже приведен список обменников, которые "_s
                 u"удовлетворяют Вашим условиям."_s);
        // The preposition is the Cyrillic letter, not the Latin one that looks the same.
        QVERIFY(first.description.contains(u" с необходимым"_s) && !first.description.contains(u" c необходимым"_s));
        // The cheapest first; Gamma's 1/29 is too dear.
        QCOMPARE(first.rows.size(), 2);
        // Beta's 31 beats Alpha's 30. Reserves get one decimal and an NB between thousands, so
        // 2000 shows as "2 000.0". Alpha's 1500 equals the request's rezerv and still passes.
        QCOMPARE(first.rows[0],
                 (std::array<QString, 3>{u"Beta"_s, u"1.000 WebMoney WMZ->31.000 Сбербанк RUB"_s,
                                         u"2"_s + NB + u"000.0"_s}));
        QCOMPARE(first.rows[1],
                 (std::array<QString, 3>{u"Alpha"_s, u"1.000 WebMoney WMZ->30.000 Сбербанк RUB"_s,
                                         u"1"_s + NB + u"500.0"_s}));
        QCOMPARE(first.givenName, Wmz);
        QCOMPARE(first.receivedName, Rub);

        const ZayReport &second = r.reports[1];
        QCOMPARE(second.lineNumber, 5);
        // For px 2 the amounts are turned around: need 2 reads as 2.00 given for 1.00 received.
        // The reserve is in WMZ, the received valuta here.
        QVERIFY(second.description.startsWith(
            u"Вы подавали заявку на оповещение:обменять валюту по курсу 2.00 Сбербанк RUB "_s
            u"за 1.00 WebMoney WMZ с необходимым резервом 100.00 WebMoney WMZ."_s));
        QCOMPARE(second.rows.size(), 1);
        // Only the 0.5 offer is at or below the threshold of 2, and it shows as 1.000 given for
        // 2.000 received.
        QCOMPARE(second.rows[0][1], u"1.000 Сбербанк RUB->2.000 WebMoney WMZ"_s);
        QCOMPARE(second.givenName, Rub);
    }

    void reportRows()
    {
        // Seven offers: five rows, the cheapest first; both forms of the rate; the reserve with one decimal.
        QVector<TRecKurses> kurses;
        // Exchanger ids cycle 9, 10, 11 with the index, so the rate 0.025 at index 1 belongs to
        // Beta.
        const double rates[] = {2.5, 0.025, 3, 0.5, 4, 1, 0.75};
        for (double rate : rates)
            kurses.push_back({12, 40, 12345.67, rate, 9 + int(kurses.size()) % 3});
        const RatesDb db = makeDb(kurses);
        // px 2 with need 4 makes every rate up to 4 a match, all seven here. At most five rows are
        // listed.
        const ZayCheckResult r = checkZay({line(12, 40, Now.addDays(1), 4, 0, 2)}, db, Now, 3, u"zay.dat"_s);
        QCOMPARE(r.reports.size(), 1);
        const ZayReport &rep = r.reports[0];
        QCOMPARE(rep.matchedOffers, 7);
        QCOMPARE(rep.rows.size(), 5);
        QStringList rateTexts;
        for (const auto &row : rep.rows)
            rateTexts << row[1];
        // A rate below 1 shows as 1 given for 1/rate received, so 0.025 gives 40 and 0.75 gives
        // 1.333. A rate of 1 or more shows as the rate given for 1 received, so 2.5 stays 2.5.
        QCOMPARE(rateTexts,
                 (QStringList{u"1.000 WebMoney WMZ->40.000 Сбербанк RUB"_s, u"1.000 WebMoney WMZ->2.000 Сбербанк RUB"_s,
                              u"1.000 WebMoney WMZ->1.333 Сбербанк RUB"_s, u"1.000 WebMoney WMZ->1.000 Сбербанк RUB"_s,
                              u"2.500 WebMoney WMZ->1.000 Сбербанк RUB"_s}));
        QCOMPARE(rep.rows[0][0], QStringLiteral("Beta"));
        // 12345.67 is rounded to one decimal and shows as "12 345.7".
        QCOMPARE(rep.rows[0][2], u"12"_s + NB + u"345.7"_s);
        // px 2 with need 4: the report's amounts are 4.00 and 1.00.
        QVERIFY(
            rep.description.contains(u"по курсу 4.00 WebMoney WMZ за 1.00 Сбербанк RUB с необходимым резервом 0.00"_s));
    }

    // A met request's deadline is the same instant, and reads as the same local text, as the
    // local time written in its line: around summer time's two changes (a skipped reading is no
    // time, a doubled one its first instant) and a year's end.
    void deadlinesInTheLocalZone_data()
    {
        QTest::addColumn<QDateTime>("srok"); // local
        QTest::newRow("before the hour that is skipped") << QDateTime(QDate(2025, 3, 30), QTime(1, 59, 59));
        QTest::newRow("in the hour that is skipped") << QDateTime(QDate(2025, 3, 30), QTime(2, 30));
        QTest::newRow("after the hour that is skipped") << QDateTime(QDate(2025, 3, 30), QTime(3, 0));
        QTest::newRow("in the hour that comes twice") << QDateTime(QDate(2025, 10, 26), QTime(2, 30));
        QTest::newRow("after the hour that comes twice") << QDateTime(QDate(2025, 10, 26), QTime(3, 0, 1));
        QTest::newRow("last second of the year") << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59));
        QTest::newRow("first second of the year") << QDateTime(QDate(2026, 1, 1), QTime(0, 0));
    }

    void deadlinesInTheLocalZone()
    {
        QFETCH(QDateTime, srok);
        // ZoneOverride sets the local zone for the rest of the test. The July offset of 7200
        // seconds confirms it took effect.
        const ZoneOverride zone("Europe/Berlin");
        QCOMPARE(QDateTime(QDate(2025, 7, 1), QTime(12, 0)).offsetFromUtc(), 7200);
        // The row's local time is read again under the zone just set.
        const QDateTime local(srok.date(), srok.time());
        const RatesDb db = makeDb({{12, 40, 500, 0.5, 9}});
        // Now is a day before every deadline in the data, so each request is live and met.
        const QDateTime now(QDate(2025, 3, 29), QTime(12, 0));
        // px 1 with need 1 gives a threshold of 1. The single offer at 0.5 is below it, and rezerv
        // 0 needs no reserve.
        const ZayCheckResult r = checkZay({line(12, 40, local, 1, 0, 1)}, db, now, 3, u"zay.dat"_s);
        QCOMPARE(r.reports.size(), 1);
        const QDateTime &met = r.reports[0].request.srok;
        // A local reading that does not exist in the zone must stay invalid. Otherwise, the
        // instant must be the same to the millisecond.
        QCOMPARE(met.isValid(), local.isValid());
        if (local.isValid())
            QCOMPARE(met.toMSecsSinceEpoch(), local.toMSecsSinceEpoch());
        // The deadline text must be the same local ISO reading the line held.
        QCOMPARE(zayDeadlineText(met), local.toString(Qt::ISODate));
    }

    void agreesWithTheLinearPass()
    {
        // A fixed seed makes the data, and any failure, the same on every run.
        QRandomGenerator rng(8);
        RatesDb db;
        for (int v = 1; v <= 12; ++v)
            db.Valutas.push_back({v, QStringLiteral("C%1").arg(v), QStringLiteral("Валюта %1").arg(v)});
        for (int o = 1; o <= 20; ++o)
            db.Obmenniks.push_back({o, QStringLiteral("Обменник %1").arg(o), QString(), 1, 1});
        for (int i = 0; i < 3000; ++i) {
            // Ids run from 1 to 12 on both sides, so a pair can have the same valuta on both
            // sides.
            const int from = rng.bounded(1, 13), to = rng.bounded(1, 13);
            // Rates from a small set, so that equal rates and exact thresholds happen.
            const double rate = rng.bounded(8) == 0 ? 0.0 : std::ldexp(double(rng.bounded(1, 64)), -3);
            db.Kurses.push_back({from, to, double(rng.bounded(0, 2000)), rate, rng.bounded(1, 21)});
        }
        db.SplitUsedValutas(QString());
        db.reindex();
        QList<QByteArray> lines;
        for (int i = 0; i < 400; ++i) {
            const double need = rng.bounded(8) == 0 ? 0.0 : std::ldexp(double(rng.bounded(1, 64)), -3);
            // The first id runs up to 13, which no valuta has. Deadlines lie within 100 seconds of
            // Now on either side, so some lapse. px is 1 or 2.
            lines << line(rng.bounded(1, 14), rng.bounded(1, 13), Now.addSecs(rng.bounded(-100, 100)), need,
                          double(rng.bounded(0, 2000)), rng.bounded(1, 3));
        }
        // A line that cannot be read is inserted at index 17, so the bad-line path is compared
        // too.
        lines.insert(17, "junk");
        // checkZay and PlainCheckZay get the same lines, database, time and count of 2, and every
        // output must agree.
        const ZayCheckResult fast = checkZay(lines, db, Now, 2, u"zay.dat"_s);
        const ZayCheckResult plain = PlainCheckZay(lines, db, Now, 2, u"zay.dat"_s);
        // Each of reports, kept lines and lapsed requests must occur more than 20 times, so the
        // random data reaches all three paths.
        QVERIFY(fast.reports.size() > 20 && fast.kept.size() > 20 && fast.lapsed > 20);
        QCOMPARE(fast.kept, plain.kept);
        QCOMPARE(fast.lapsed, plain.lapsed);
        QCOMPARE(fast.bad.size(), plain.bad.size());
        QCOMPARE(fast.reports.size(), plain.reports.size());
        for (int i = 0; i < fast.reports.size(); ++i) {
            // Reports are compared in order by line number, description and rows.
            QCOMPARE(fast.reports[i].lineNumber, plain.reports[i].lineNumber);
            QCOMPARE(fast.reports[i].description, plain.reports[i].description);
            QCOMPARE(fast.reports[i].rows, plain.reports[i].rows);
        }
    }

    // ---- The file ----------------------------------------------------------------------

    void lineEnds_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QList<QByteArray>>("lines");
        // CR LF, a lone CR and a lone LF each end a line, and a last line without an end still
        // counts.
        QTest::newRow("mixed ends, last without")
            << QByteArray("a\r\nb\rc\nd") << QList<QByteArray>{"a", "b", "c", "d"};
        // A final end adds no empty line after it, and an empty file has no lines.
        QTest::newRow("CR LF at the end") << QByteArray("a\r\n") << QList<QByteArray>{"a"};
        QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
        QTest::newRow("blank lines") << QByteArray("\r\n\n\r") << QList<QByteArray>{"", "", ""};
        // LF followed by CR is two ends with an empty line between them, unlike CR followed by LF.
        QTest::newRow("LF CR is two ends") << QByteArray("a\n\rb") << QList<QByteArray>{"a", "", "b"};
    }
    void lineEnds()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QList<QByteArray>, lines);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        QVERIFY(WriteFile(path, bytes));
        QCOMPARE(readZayFile(path).lines, lines);
    }

    void runOnTheFile()
    {
        QTemporaryDir dir;
        // The "sub" folder does not exist yet.
        const QString path = dir.filePath(u"sub/zay.dat"_s);
        const RatesDb db = makeDb({{12, 40, 1500, 1 / 30.0, 9}});

        // No file: an empty one afterwards.
        QVERIFY(runZayCheck(path, db, Now, 3).reports.isEmpty());
        // With no file, the check finds nothing and leaves an empty file behind, creating the
        // folder too.
        QCOMPARE(ReadFile(path), QByteArray());

        // A bad line stays byte for byte while the met request around it goes; LF ends become CR LF.
        const QByteArray bad = "12;40;\xEF\xEB\xEE\xF5\xEE;30.00;1500.00;1";
        const QByteArray pending = line(12, 40, Now.addDays(1), 40, 0, 1);
        QVERIFY(WriteFile(path, line(12, 40, Now.addDays(1), 30, 0, 1) + "\n" + bad + "\n" + pending));
        // A dry run reports the met request but leaves the file exactly as it was, LF ends
        // included.
        ZayCheckResult r = runZayCheck(path, db, Now, 3, /*dryRun=*/true);
        QCOMPARE(r.reports.size(), 1);
        QCOMPARE(ReadFile(path), line(12, 40, Now.addDays(1), 30, 0, 1) + "\n" + bad + "\n" + pending);
        // The real run removes the request with need 30, which the offer at 1/30 meets. Need 40
        // stays pending. Every kept line is rewritten with a CR LF end.
        r = runZayCheck(path, db, Now, 3);
        QCOMPARE(r.reports.size(), 1);
        QCOMPARE(r.bad.size(), 1);
        QCOMPARE(ReadFile(path), bad + "\r\n" + pending + "\r\n");
        // Nothing left to report; the file is not rewritten when nothing leaves it.
        const QDateTime stamp = QFileInfo(path).lastModified();
        // A 20 ms wait lets a rewrite, if one happened, show up as a later modification time.
        QTest::qWait(20);
        r = runZayCheck(path, db, Now, 3);
        QVERIFY(r.reports.isEmpty());
        QCOMPARE(r.bad.size(), 1);
        QCOMPARE(QFileInfo(path).lastModified(), stamp);
    }

    void appendAndStoreFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        // Each append writes the line followed by CR LF and creates the file when it is missing.
        QVERIFY(appendZayLine(path, "one"));
        QVERIFY(appendZayLine(path, "two"));
        QCOMPARE(ReadFile(path), QByteArray("one\r\ntwo\r\n"));

        // The folder is a file: nothing can be stored, and the error names the place.
        const QString blocked = dir.filePath(u"one.txt"_s);
        // one.txt is a file, so a path that uses it as a folder cannot be created.
        QVERIFY(WriteFile(blocked, "x"));
        QString error;
        QVERIFY2(!appendZayLine(blocked + u"/zay.dat"_s, "three", &error), "stored in a folder that cannot exist");
        // The error text must contain the path of the file that blocks the folder.
        QVERIFY2(error.contains(blocked), qPrintable(error));
    }

    // A write that fails half-way (a file size limit stands in for a full disk) leaves the old
    // file whole and no temporary file beside it, whether the failure comes while writing or
    // only when the bytes kept in Qt's buffer are flushed at the commit.
    void failedWriteKeepsTheOldFile_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("limit");
        // Each line is 41 bytes plus its end. 2000 lines overflow the 4096-byte limit while
        // writing. Three lines stay in Qt's buffer, so the limit of 0 is hit only at the flush.
        QTest::newRow("beyond Qt's buffer") << 2000 << 4096;
        QTest::newRow("within Qt's buffer") << 3 << 0;
    }
    void failedWriteKeepsTheOldFile()
    {
        QFETCH(int, lines);
        QFETCH(int, limit);
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        // The first request is written before the limit is lowered, so there is an old file to
        // keep.
        QVERIFY(appendZayLine(path, "first request"));
        const QByteArray before = ReadFile(path);
        QList<QByteArray> many(lines, QByteArray("12;40;15.12.2024 16:05:09;30.00;1500.00;1"));

        // Past the size limit the process gets SIGXFSZ, which ends it by default. With the signal
        // ignored, the write fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        // The old limits are saved for restoring, and only the soft limit is lowered.
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit small = old;
        small.rlim_cur = rlim_t(limit);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        QString error;
        const bool written = writeZayFile(path, many, &error);
        // The limit is put back before any check, since a failing check returns from the test at
        // once.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(!written);
        QVERIFY2(error.contains(path), qPrintable(error));
        QCOMPARE(ReadFile(path), before);
        // Only zay.dat is left in the folder, so no temporary file remains beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{u"zay.dat"_s});
    }

    // ---- Reports not yet closed ----------------------------------------------------------

    void reportLinesRoundTrip_data()
    {
        QTest::addColumn<ZayReport>("report");
        ZayReport plain;
        plain.id = u"0123abcdef"_s;
        plain.givenName = Wmz;
        plain.receivedName = Rub;
        plain.description = u"Вы подавали заявку на оповещение:обменять валюту по курсу 1.00 WebMoney WMZ.\rНиже"_s;
        plain.matchedOffers = 7;
        // MaxZayRows rows of three texts, with NB in the reserves and \r in the description.
        for (int i = 0; i < MaxZayRows; ++i)
            plain.rows << std::array<QString, 3>{u"Alpha %1"_s.arg(i), u"1.000 WMZ->30.000 RUB"_s,
                                                 u"1"_s + NB + u"500.0"_s};
        QTest::newRow("five rows, CR and no-break spaces") << plain;
        ZayReport awkward = plain;
        // Semicolons and backslashes in the texts must be escaped so the line splits back into the
        // same fields.
        awkward.givenName = u"a;b\\c\\s;"_s;
        awkward.description = u"\\\r\n;;\\;x\\"_s;
        // Empty fields must read back as empty.
        awkward.rows = {{u";"_s, QString(), u"\\"_s}};
        QTest::newRow("separators, escapes and empty fields in the texts") << awkward;
        ZayReport none = plain;
        none.rows.clear();
        none.description.clear();
        QTest::newRow("no rows, empty description") << none;
    }
    void reportLinesRoundTrip()
    {
        QFETCH(ZayReport, report);
        const QByteArray line = zayReportLine(report);
        // A report becomes a single line with no CR or LF, so the \r in its description must be
        // written escaped.
        QVERIFY(!line.contains('\r') && !line.contains('\n'));
        ZayReport back;
        QVERIFY(parseZayReportLine(line, back));
        QCOMPARE(back.id, report.id);
        QCOMPARE(back.givenName, report.givenName);
        QCOMPARE(back.receivedName, report.receivedName);
        QCOMPARE(back.description, report.description);
        QCOMPARE(back.matchedOffers, report.matchedOffers);
        QCOMPARE(back.rows, report.rows);
    }

    void badReportLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("empty") << QByteArray();
        // The fields are id, given name, received name, matched offers, description and row count,
        // followed by three per row. Each row here breaks one of these rules.
        QTest::newRow("no id") << QByteArray(";a;b;1;d;0");
        QTest::newRow("id with a blank") << QByteArray("a b;a;b;1;d;0");
        // An id of 33 bytes is refused as too long.
        QTest::newRow("id too long") << QByteArray(33, 'a') + ";a;b;1;d;0";
        QTest::newRow("five fields") << QByteArray("ab;a;b;1;d");
        QTest::newRow("rows say one, none given") << QByteArray("ab;a;b;1;d;1");
        QTest::newRow("one row short of a field") << QByteArray("ab;a;b;1;d;1;x;y");
        QTest::newRow("a field too many") << QByteArray("ab;a;b;1;d;0;x");
        // Six complete rows of three fields are still refused, one more than a report may hold.
        QTest::newRow("six rows") << QByteArray("ab;a;b;1;d;6") + QByteArray(";x").repeated(18);
        QTest::newRow("negative count") << QByteArray("ab;a;b;-1;d;0");
        QTest::newRow("count not a number") << QByteArray("ab;a;b;one;d;0");
        // Only known escapes are read, and \x is not one of them.
        QTest::newRow("unknown escape") << QByteArray("ab;a\\x;b;1;d;0");
        QTest::newRow("lone backslash at the end") << QByteArray("ab;a;b;1;d\\;0");
        // A field one byte over MaxZayReportFieldBytes is refused.
        QTest::newRow("field over the bound")
            << QByteArray("ab;a;b;1;") + QByteArray(MaxZayReportFieldBytes + 1, 'd') + ";0";
    }
    void badReportLines()
    {
        QFETCH(QByteArray, line);
        ZayReport r;
        QVERIFY(!parseZayReportLine(line, r));
    }

    // Met requests leave zay.dat only with their reports kept beside it; a report leaves that
    // file when its window is closed, and nothing else there is touched.
    void reportsKeptUntilClosed()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        // The reports file sits beside zay.dat, named zay-reports.dat.
        const QString reports = zayReportsPath(path);
        QCOMPARE(reports, dir.filePath(u"zay-reports.dat"_s));
        const RatesDb db = makeDb({{12, 40, 1500, 1 / 30.0, 9}, {40, 12, 100, 0.5, 10}});
        const QByteArray pending = line(12, 40, Now.addDays(1), 40, 0, 1);
        QVERIFY(WriteFile(path,
                          line(12, 40, Now.addDays(1), 30, 0, 1) + "\r\n" + pending + "\r\n" +
                              line(40, 12, Now.addDays(1), 2, 100, 2) + "\r\n"));
        // A line that is not a report must be kept through every rewrite of the reports file.
        const QByteArray unreadable = "not a report";
        QVERIFY(WriteFile(reports, unreadable + "\r\n"));

        // The requests with need 30 and need 2 are met and kept as reports, while need 40 stays in
        // zay.dat.
        const ZayCheckResult r = runZayCheck(path, db, Now, 3, false, reports);
        QCOMPARE(r.reports.size(), 2);
        QCOMPARE(ReadFile(path), pending + "\r\n");
        // Each report gets its own non-empty id.
        QVERIFY(!r.reports[0].id.isEmpty() && r.reports[0].id != r.reports[1].id);
        QVector<ZayReport> kept = readZayReports(reports).reports;
        QCOMPARE(kept.size(), 2);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(kept[i].id, r.reports[i].id);
            QCOMPARE(kept[i].description, r.reports[i].description);
            QCOMPARE(kept[i].rows, r.reports[i].rows);
        }

        // forgetZayReport is given the requests file's path and removes the report with that id
        // from the file beside it.
        QVERIFY(forgetZayReport(path, r.reports[0].id));
        kept = readZayReports(reports).reports;
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept[0].id, r.reports[1].id);
        QVERIFY(forgetZayReport(path, r.reports[1].id));
        // Once both reports are gone, only the unreadable line is left, exactly as first written.
        QCOMPARE(ReadFile(reports), unreadable + "\r\n");
        // A dry run and the companion's check (no reports file) keep nothing.
        QVERIFY(WriteFile(path, line(12, 40, Now.addDays(1), 30, 0, 1)));
        QCOMPARE(runZayCheck(path, db, Now, 3, true, reports).reports.size(), 1);
        QCOMPARE(runZayCheck(path, db, Now, 3).reports.size(), 1);
        QCOMPARE(ReadFile(reports), unreadable + "\r\n");
    }

    // A reports file that cannot be written keeps the met requests in zay.dat: nothing is lost.
    void reportsNotKeptLeaveTheRequests()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        const QByteArray met = line(12, 40, Now.addDays(1), 30, 0, 1);
        QVERIFY(WriteFile(path, met + "\r\n"));
        // A folder where the reports file should be.
        QVERIFY(QDir(dir.path()).mkdir(u"zay-reports.dat"_s));
        const ZayCheckResult r =
            runZayCheck(path, makeDb({{12, 40, 1500, 1 / 30.0, 9}}), Now, 3, false, zayReportsPath(path));
        // The error names the reports file. No report is returned, and zay.dat keeps its met
        // request byte for byte.
        QVERIFY2(r.error.contains(zayReportsPath(path)), qPrintable(r.error));
        QVERIFY(r.reports.isEmpty());
        QCOMPARE(ReadFile(path), met + "\r\n");
    }

    void errorsMessageFits_data()
    {
        QTest::addColumn<int>("errors");
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("last");
        // MaxZayErrorsShown is 5 by these rows. Up to that many errors are listed, one per line.
        // Beyond that, the fifth error is followed by a single line counting the rest.
        QTest::newRow("one") << 1 << 1 << u"ошибка 1"_s;
        QTest::newRow("as many as shown") << MaxZayErrorsShown << MaxZayErrorsShown << u"ошибка 5"_s;
        QTest::newRow("one more") << MaxZayErrorsShown + 1 << MaxZayErrorsShown + 1 << u"и ещё 1"_s;
        // 100000 errors give 5 listed lines plus a count of 99995, six lines in all.
        QTest::newRow("a hundred thousand") << 100000 << MaxZayErrorsShown + 1 << u"и ещё 99995"_s;
    }
    void errorsMessageFits()
    {
        QFETCH(int, errors);
        QFETCH(int, lines);
        QFETCH(QString, last);
        QStringList all;
        for (int i = 1; i <= errors; ++i)
            all << u"ошибка %1"_s.arg(i);
        // The lines of the message are separated by \r.
        const QStringList shown = zayErrorsMessage(all).split(u'\r');
        QCOMPARE(shown.size(), lines);
        QCOMPARE(shown.first(), u"ошибка 1"_s);
        QCOMPARE(shown.last(), last);
    }

    void tooLargeIsNotRead()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"zay.dat"_s);
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // resize makes the file MaxZayFileSize + 1 bytes long without any bytes being written.
        QVERIFY(f.resize(MaxZayFileSize + 1));
        f.close();
        // A dry run and a real run both refuse the file with the same message, giving its path and
        // size.
        for (const bool dryRun : {true, false}) {
            const ZayCheckResult r = runZayCheck(path, makeDb({}), Now, 3, dryRun);
            QCOMPARE(r.error, u"Файл заявок %1 слишком велик (%2 байт)."_s.arg(path).arg(MaxZayFileSize + 1));
        }
        // The refused file keeps its size: it is neither rewritten nor truncated.
        QCOMPARE(QFileInfo(path).size(), MaxZayFileSize + 1);
    }
};

QTEST_GUILESS_MAIN(TstZay)
#include "tst_zay.moc"
