// Alert rules: their check on a small generated history (crossing, move, route, quiet period,
// snooze), the store that keeps them with their log, the migration of a file without them, and
// the recorder that checks them after each recording.
#include "history/historyrecorder.h"
#include "history/historystore.h"
#include "history/raterules.h"
#include "history/ruleform.h"
#include "history/rulecommand.h"
#include "routes/routes.h"
#include "historyfiles.h"
#include "isolatedhome.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Registering RateRule and RuleFields as metatypes lets QTest::addColumn and QFETCH carry whole
// rules and form contents through the data-driven tests below.
Q_DECLARE_METATYPE(RateRule)
Q_DECLARE_METATYPE(RuleFields)

namespace {

// Reload i of a generated history: every five minutes from Base on.
const QDateTime Base(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC);
// Reload i falls i times 300 seconds after Base. For example, reload 12 is exactly one hour after
// reload 0, so a one-hour window checked at reload 12 still reaches back to reload 0.
QDateTime reloadAt(int i) { return Base.addSecs(qint64(i) * 300); }
// Series points are keyed by whole seconds since the epoch, so this is the key a point carries for
// a reload time.
qint64 keyOf(const QDateTime &t) { return t.toSecsSinceEpoch(); }

// The rule starts as a crossing on WmzRub with id 1. The level goes into threshold, and quiet is
// in minutes (0 means no quiet period). Every other field keeps RateRule's defaults.
RateRule crossing(RuleWay way, double level, int quiet = 0)
{
    RateRule r;
    r.id = 1;
    r.pair = WmzRub;
    r.kind = RuleKind::Crossing;
    r.way = way;
    r.threshold = level;
    r.quietMinutes = quiet;
    return r;
}

// The move rule is built on crossing, so threshold holds the percent and way and quiet carry over.
// Only the kind and the window length in hours change.
RateRule move(RuleWay way, double percent, double hours, int quiet = 0)
{
    RateRule r = crossing(way, percent, quiet);
    r.kind = RuleKind::Move;
    r.hours = hours;
    return r;
}

// Runs the rule through the reloads of `rates` (0: the pair had no offer at that reload) and
// answers the reloads that fired, with the values that fired them.
std::pair<QList<int>, QList<double>> runHistory(RateRule rule, const QList<double> &rates)
{
    // Firings are collected in parallel lists: the reload index, and the value the check reported
    // for it.
    QList<int> fired;
    QList<double> values;
    PairSeries series;
    // One series grows across the reloads, and the rule is checked alone at each reload's time.
    // This lets a move rule see every earlier point within its window.
    for (int i = 0; i < rates.size(); ++i) {
        // A zero rate adds no point, so that reload's check sees only the older points.
        if (rates[i] > 0)
            series.points.push_back({keyOf(reloadAt(i)), rates[i]});
        RuleInputs inputs;
        inputs.dbDate = reloadAt(i);
        // The whole series is inserted again under the pair's key each time, replacing the
        // previous copy.
        inputs.series.insert(pairKey(rule.pair), series);
        // The rule is checked as a span of one, with the check's time equal to the reload's
        // database time.
        const RuleCheck check = checkRules({&rule, 1}, inputs, reloadAt(i));
        // The rule comes back from the check with its armed state and last firing, and the next
        // reload starts from that state. Without this, every reload would see a freshly armed
        // rule.
        rule = check.rules.constFirst();
        // Several firings at one reload would each add the same index.
        for (const RuleFiring &f : check.firings) {
            fired << i;
            values << f.value;
        }
    }
    return {fired, values};
}

// A, B and C; the direct A -> C gives 1 C per A, through B 1.25 C per A; all within reserves.
RatesDb routeDb()
{
    // The offers read as units of the given currency per unit received. Direct A to C at 1.0 turns
    // 100 A into 100 C. A to B at 0.5 gives 200 B, and B to C at 1.6 gives 125 C, which is the 25
    // % gain the route rules test against.
    RatesDb db;
    db.Valutas = {{1, u"A"_s, u"Alpha A"_s}, {2, u"B"_s, u"Beta B"_s}, {3, u"C"_s, u"Gamma C"_s}};
    db.Obmenniks = {{9, u"One"_s, u"one.example"_s, 2, 2}, {10, u"Two"_s, u"two.example"_s, 2, 2}};
    // Each offer is listed as from id, to id, reserve, rate, exchanger id. A reserve of 1000
    // covers the 200 B the route needs.
    db.Kurses = {{1, 3, 1000, 1.0, 9}, {1, 2, 1000, 0.5, 10}, {2, 3, 1000, 1.6, 9}};
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

// WMZ -> RUB at one exchanger: `rate` roubles per dollar.
RatesDb rubDb(double rate)
{
    RatesDb db;
    // EUR has no offer. It is there so that rules on EUR pairs can name a known currency.
    db.Valutas = {{12, u"WMZ"_s, Wmz}, {40, u"RUB"_s, Rub}, {5, u"EUR"_s, Eur}};
    db.Obmenniks = {{9, u"Alpha"_s, u"http://a.example"_s, 3, 2}};
    // The offer stores the inverse of the rouble rate. For example, a rate of 80 is stored as
    // 0.0125 dollars per rouble, with a reserve of 50000.
    db.Kurses = {{12, 40, 50000, 1.0 / rate, 9}};
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

// The point is taken from the database's WmzRub offer, stamped with reload i's time as both times.
// Every rubDb carries that offer.
HistoryPoint pointAt(const RatesDb &db, int i) { return *pointOfPair(db, WmzRub, reloadAt(i), reloadAt(i)); }

} // namespace

// Rule checks, the store, the recorder, the rules form and the companion's rules commands are each
// tested. m_files hands out the paths of the history files the tests open.
class TstRules : public QObject {
    Q_OBJECT
    HistoryFiles m_files;
    // Each store test asks for its own path here.
    QString newPath() { return m_files.newPath(); }

private slots:
    // The directory is created before any test opens a history file in it.
    void initTestCase() { QDir().mkpath(m_files.path()); }

    // Each row gives a rule, its rate at each reload, the reload indexes expected to fire, and the
    // first firing's value.
    void checkOverHistory_data()
    {
        QTest::addColumn<RateRule>("rule");
        QTest::addColumn<QList<double>>("rates");
        QTest::addColumn<QList<int>>("fired");
        QTest::addColumn<double>("firstValue");

        // Back past the level by 0.5 % re-arms: 99.8 is not enough, 99.4 is.
        QTest::newRow("hovering above fires once until re-armed")
            << crossing(RuleWay::Up, 100) << QList<double>{99, 101, 99.8, 101, 99.4, 100.2} << QList<int>{1, 5}
            << 101.0;
        // This row mirrors the one above it for a fall. 100.3 is less than 0.5 % above 100 and
        // does not re-arm; 100.6 does, so 99.9 fires at reload 5.
        QTest::newRow("hovering below") << crossing(RuleWay::Down, 100)
                                        << QList<double>{101, 99, 100.3, 99, 100.6, 99.9} << QList<int>{1, 5} << 99.0;
        // A crossing fires on the first reload that is past the level while armed, even with no
        // earlier point below it. With a 2 % margin, 99 does not re-arm but 97.9 does, so 101
        // fires again at reload 4.
        QTest::newRow("a wider margin") <<
            [] {
                RateRule r = crossing(RuleWay::Up, 100);
                r.margin = 2;
                return r;
            }() << QList<double>{101, 99, 101, 97.9, 101}
                                        << QList<int>{0, 4} << 101.0;
        // Re-armed at once, but held back until 30 minutes after the first firing.
        QTest::newRow("quiet period holds a crossing back")
            << crossing(RuleWay::Up, 100, 30) << QList<double>{101, 99, 101, 101, 101, 101, 101} << QList<int>{0, 6}
            << 101.0;
        // A move keeps firing while it holds, held back only by the quiet period. 102 against 100
        // fires at reload 1 with +2, then again at reload 7, 30 minutes later, since reload 0
        // stays inside the one-hour window. The crossing row above likewise fires at reload 6.
        QTest::newRow("quiet period holds a move back")
            << move(RuleWay::Either, 1, 1, 30) << QList<double>{100, 102, 102, 102, 102, 102, 102, 102}
            << QList<int>{1, 7} << 2.0;
        // Snoozed until 12 minutes after Base, the rule is checked only at reloads. Reloads 0 to 2
        // (0, 5 and 10 minutes) are held, and the first one after the snooze, at 15 minutes,
        // fires.
        QTest::newRow("snoozed for twelve minutes") <<
            [] {
                RateRule r = crossing(RuleWay::Up, 100);
                r.snoozedUntil = Base.addSecs(12 * 60);
                return r;
            }() << QList<double>{101, 101, 101, 101} << QList<int>{3}
                                                    << 101.0;
        // A disabled rule fires nothing. With no firings, the 0.0 value is never compared.
        QTest::newRow("switched off") <<
            [] {
                RateRule r = crossing(RuleWay::Up, 100);
                r.enabled = false;
                return r;
            }() << QList<double>{99, 101}
                                      << QList<int>{} << 0.0;
        // A reload with no offer leaves the armed state as it was. After the firing at reload 0,
        // the 101 at reload 2 stays quiet, 99 re-arms at reload 4 and 101 fires at reload 5.
        QTest::newRow("a reload without an offer neither fires nor re-arms")
            << crossing(RuleWay::Up, 100) << QList<double>{101, 0, 101, 0, 99, 101} << QList<int>{0, 5} << 101.0;

        // 90 at 10:00, 95 until 100 comes: at 11:00 the hour still starts with 90 (+11 %), at
        // 11:05 it starts at 95 (+5.3 %).
        QList<double> early(12, 95);
        // The window includes its start: reload 12 is exactly 3600 seconds after reload 0 and
        // still measures from 90.
        early[0] = 90;
        early << 100 << 100;
        // The expected value is the percent rise from 90 to 100, about 11.1.
        QTest::newRow("move within the window")
            << move(RuleWay::Up, 10, 1) << early << QList<int>{12} << 100.0 / 90 * 100 - 100;
        // Here 100 only comes at reload 13, 65 minutes after the 90. Against the 95s it is a rise
        // of about 5.3 %, below 10.
        QList<double> late(13, 95);
        late[0] = 90;
        late << 100;
        QTest::newRow("move before the window does not count")
            << move(RuleWay::Up, 10, 1) << late << QList<int>{} << 0.0;
        // A fall fires with a negative value: 94.9 against 100 is -5.1 %, while 97 (-3 %) is not
        // enough.
        QTest::newRow("move down") << move(RuleWay::Down, 5, 2) << QList<double>{100, 100, 97, 94.9} << QList<int>{3}
                                   << -5.1;
        // The same rates as the row above, watched only for a rise, never fire.
        QTest::newRow("a fall is no move up")
            << move(RuleWay::Up, 5, 2) << QList<double>{100, 100, 97, 94.9} << QList<int>{} << 0.0;
        // Reload 1 fires on the fall from 100 to 94 (-6 %). At reload 2, 100 is no rise over the
        // window's first point, so only the rise from 94 (about +6.4 %) can reach 5 %. With no
        // quiet period it fires again at once.
        QTest::newRow("either way takes the larger")
            << move(RuleWay::Either, 5, 2) << QList<double>{100, 94, 100} << QList<int>{1, 2} << -6.0;
    }

    void checkOverHistory()
    {
        QFETCH(RateRule, rule);
        QFETCH(QList<double>, rates);
        QFETCH(QList<int>, fired);
        QFETCH(double, firstValue);
        // The reload indexes and values come back from the whole run.
        const auto [at, values] = runHistory(rule, rates);
        QCOMPARE(at, fired);
        // Only the first firing's value is compared. A tolerance is used because percentages such
        // as 100 / 90 * 100 - 100 carry rounding, and the failure message shows all 17 digits.
        if (!values.isEmpty())
            QVERIFY2(qAbs(values.first() - firstValue) < 1e-9, qPrintable(QString::number(values.first(), 'g', 17)));
    }

    // Against routeDb's 100 A, the best route gives 125 C against 100 direct.
    void routeRulesUseTheRoutesAnswer_data()
    {
        QTest::addColumn<int>("hops");
        QTest::addColumn<bool>("atLeast");
        QTest::addColumn<double>("threshold");
        QTest::addColumn<bool>("fires");
        // A gain of 25 % is above 20.
        QTest::newRow("gain above the threshold") << 2 << false << 20.0 << true;
        // A gain of 25 % is below 30.
        QTest::newRow("gain below the threshold") << 2 << false << 30.0 << false;
        // With one hop the only route is the direct offer itself, which gains nothing over itself,
        // so even 0.5 % does not fire.
        QTest::newRow("one hop is the direct offer") << 1 << false << 0.5 << false;
        // With atLeast, the route's received amount is compared instead: 125 reaches 120.
        QTest::newRow("amount reached") << 2 << true << 120.0 << true;
        // 125 falls short of 130.
        QTest::newRow("amount not reached") << 2 << true << 130.0 << false;
    }

    // Route rules are checked against answers computed beforehand from the database, and the
    // expected value comes from a search run here directly.
    void routeRulesUseTheRoutesAnswer()
    {
        QFETCH(int, hops);
        QFETCH(bool, atLeast);
        QFETCH(double, threshold);
        QFETCH(bool, fires);
        const RatesDb db = routeDb();
        RateRule rule;
        rule.id = 7;
        rule.pair = {u"Alpha A"_s, u"Gamma C"_s};
        rule.kind = RuleKind::Route;
        rule.give = 100;
        rule.hops = hops;
        rule.atLeast = atLeast;
        rule.threshold = threshold;
        // A second rule on the same search, and one on another amount: two searches.
        RateRule same = rule;
        same.id = 8;
        RateRule other = rule;
        other.id = 9;
        other.give = 50;
        const QVector<RateRule> rules{rule, same, other};

        // Rules with the same pair, amount and hops share one answer. Rule 7 and rule 8 therefore
        // share a search, while rule 9's 50 needs its own, which makes two answers.
        const auto answers = routeAnswers(db, rules);
        QCOMPARE(answers.size(), 2);
        RouteQuery query;
        query.fromId = 1;
        query.toId = 3;
        query.amount = 100;
        query.hops = hops;
        // The expected value below assumes the answers were searched with this same filter.
        query.filter.reservechecked = false;
        const RouteResult own = findRoutes(db, query);
        QVERIFY(!own.routes.isEmpty());
        // The direct offer carries the whole amount, so directValue is the base the gain is
        // measured from.
        QVERIFY(own.directHolds);
        // For example, with atLeast the value is 125; otherwise it is (125 / 100 - 1) * 100 = 25.
        const double expected =
            atLeast ? own.routes.first().value : (own.routes.first().value / own.directValue - 1) * 100;

        RuleInputs inputs;
        inputs.dbDate = Base;
        inputs.routes = answers;
        // Only rule 7 is checked, though the answers cover all three rules. The exact comparison
        // holds because both values come from the same arithmetic.
        const RuleCheck check = checkRules(std::span(rules).first(1), inputs, Base);
        QCOMPARE(check.firings.size(), fires ? 1 : 0);
        if (fires) {
            QCOMPARE(check.firings.first().value, expected);
            QCOMPARE(check.firings.first().rule, qint64(7));
        }
    }

    // Rules are added, changed by id, removed and replaced, and each time the store gives back
    // exactly the rules it was handed, in the order they were added.
    void storeKeepsRules()
    {
        HistoryStore store;
        // Each rule stored here must keep every field.
        store.open(newPath());
        RateRule a = crossing(RuleWay::Down, 81.5, 45);
        a.margin = 1.25;
        a.program = u"/usr/bin/logger"_s;
        // The arguments include Cyrillic text and an empty string, and both must come back
        // unchanged.
        a.arguments = {u"-t"_s, u"курс"_s, QString()};
        RateRule b = move(RuleWay::Either, 3, 6);
        b.pair = {Eur, Rub};
        b.enabled = false;
        RateRule c;
        c.pair = {Eur, Wmz};
        c.kind = RuleKind::Route;
        c.give = 1000;
        c.hops = 2;
        c.atLeast = true;
        c.threshold = 1100;
        c.quietMinutes = 0;
        // addRule answers the new id. It is written back into each rule so the comparisons below
        // see the same ids.
        a.id = store.addRule(a);
        b.id = store.addRule(b);
        c.id = store.addRule(c);
        QCOMPARE(store.rules(), (QVector<RateRule>{a, b, c}));

        const QDateTime until = Base.addSecs(3600);
        // Snoozing, enabling and removing answer true when the rule exists. A second removal of
        // the same id answers false.
        QVERIFY(store.snoozeRule(a.id, until));
        QVERIFY(store.setRuleEnabled(b.id, true));
        QVERIFY(store.removeRule(c.id));
        QVERIFY(!store.removeRule(c.id));
        a.snoozedUntil = until;
        b.enabled = true;
        // Only the fields that were changed differ from the added rules, and c is gone.
        QCOMPARE(store.rules(), (QVector<RateRule>{a, b}));

        // An edit replaces every value, the state and the command included.
        a.kind = RuleKind::Move;
        a.threshold = 2;
        a.hours = 12;
        a.armed = false;
        a.lastFired = Base;
        a.snoozedUntil = {};
        a.program.clear();
        a.arguments.clear();
        // An update replaces the whole stored rule with the same id, including its armed state,
        // its last firing and an emptied command.
        QVERIFY(store.updateRule(a));
        QCOMPARE(store.rules(), (QVector<RateRule>{a, b}));
        c.id = 999;
        // An id the store does not hold is refused, and no rule is added.
        QVERIFY(!store.updateRule(c));
        QCOMPARE(store.rules().size(), 2);
    }

    void storedCheckFiresOnceAndLogs()
    {
        // A crossing over three reloads through the store: the state survives closing the file,
        // and retention cuts the log where it cuts the points.
        const QString path = newPath();
        // The id is declared outside the scope so it can be compared after the store is reopened.
        qint64 id = 0;
        {
            HistoryStore store;
            store.open(path);
            id = store.addRule(crossing(RuleWay::Up, 80));
            // 79 stays below 80, and 81 fires at reload 1.
            for (const auto &[i, rate] : {std::pair{0, 79.0}, std::pair{1, 81.0}}) {
                const RatesDb db = rubDb(rate);
                store.write({pointAt(db, i)});
                // Checking the stored rules writes their new state and logs the firing in the
                // store.
                checkStoredRules(store, db, reloadAt(i), reloadAt(i));
            }
        }
        HistoryStore store;
        store.open(path);
        // After reopening, the rule is still disarmed and remembers reload 1.
        QVERIFY(!store.rules().constFirst().armed);
        QCOMPARE(store.rules().constFirst().lastFired, reloadAt(1));
        const RatesDb db = rubDb(82);
        store.write({pointAt(db, 2)});
        // 82 at reload 2 is still past 80, but the rule has not re-armed, so nothing fires.
        QVERIFY(checkStoredRules(store, db, reloadAt(2), reloadAt(2)).firings.isEmpty());

        // The log holds one firing, with the rule id, pair, time and value.
        const QVector<RuleFiring> log = store.firings();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0].rule, id);
        QCOMPARE(log[0].pair, WmzRub);
        QCOMPARE(log[0].time, reloadAt(1));
        QVERIFY(qAbs(log[0].value - 81) < 1e-9);
        // Asking for firings from reload 2 on leaves out the firing at reload 1.
        QVERIFY(store.firings(reloadAt(2)).isEmpty());
        // Cutting before reload 1 keeps the firing at reload 1. Cutting before reload 2 removes it
        // along with the points. Each cut answers 1.
        QCOMPARE(store.removeBefore(reloadAt(1)), 1);
        QCOMPARE(store.firings().size(), 1);
        QCOMPARE(store.removeBefore(reloadAt(2)), 1);
        QVERIFY(store.firings().isEmpty());
    }

    // A one-hour move rule is checked through the store, with points at reloads 0 to 13.
    void moveWindowReadFromTheStore()
    {
        // The store hands the check the points of the window and the current one, not older.
        HistoryStore store;
        store.open(newPath());
        RateRule rule = move(RuleWay::Up, 10, 1);
        rule.id = store.addRule(rule);
        const QList<double> rates{90, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 95, 100};
        for (int i = 0; i < rates.size(); ++i)
            store.write({pointAt(rubDb(rates[i]), i)});
        // At reload 13 the one-hour window starts at reload 1, so 13 points come back and the 90
        // at reload 0, 65 minutes old, is left out.
        const RuleInputs inputs = store.ruleInputs(store.rules(), reloadAt(13));
        const QVector<RatePoint> &points = inputs.series.value(pairKey(WmzRub)).points;
        QCOMPARE(points.size(), 13);
        QCOMPARE(points.first().at, keyOf(reloadAt(1)));
        // Without the 90, 100 is only about 5.3 % above the lowest point, 95, so the 10 % rule
        // does not fire.
        QVERIFY(checkStoredRules(store, rubDb(100), reloadAt(13), reloadAt(13)).firings.isEmpty());
    }

    // A file written under schema 3 is opened, its points, hour summaries and watched pairs are
    // read back, and it is shown to accept rules afterwards.
    void schemaThreeIsMigrated()
    {
        // A file the build before the rules wrote (schema 3) through the companion's record from
        // the sample database: WMZ -> RUB at 10:00, 10:30 and 11:10 of 16.12.2026, WME -> RUB
        // watched and at 11:10 without an offer.
        const QString path = m_files.olderFile(3);
        // olderFile answers an empty path when it has no such file.
        QVERIFY(!path.isEmpty());
        HistoryStore store;
        store.open(path);
        // The points for WmzRub come back in time order, as the check on their times expects.
        const QVector<StoredPoint> points = store.points(WmzRub);
        QStringList dates;
        for (const StoredPoint &p : points)
            dates << p.dbDate.toString(u"HH:mm"_s);
        QCOMPARE(dates, (QStringList{u"10:00"_s, u"10:30"_s, u"11:10"_s}));
        QVERIFY(points.last().hasOffer);
        // The last point's rate is compared exactly, since it is read back as the stored number.
        QCOMPARE(points.last().rate, 91.662);
        QCOMPARE(points.last().exchangerName, u"MoneyFlow"_s);
        const QVector<HourSummary> hours = store.hours(WmzRub);
        // 10:00 and 10:30 fall in the first hour and 11:10 in the second, which gives two
        // summaries, the first of two points.
        QCOMPARE(hours.size(), 2);
        QCOMPARE(hours[0].points, 2);
        // The migrated hour summaries must equal those computed again from the points.
        QCOMPARE(hours, summarizeHours(points));
        const HistoryPair wmeRub{u"WebMoney WME"_s, Rub};
        QCOMPARE(store.watched(), QVector<HistoryPair>{wmeRub});
        QCOMPARE(store.points(wmeRub).size(), 1);
        QVERIFY(!store.points(wmeRub).first().hasOffer);
        QCOMPARE(store.hours(wmeRub), summarizeHours(store.points(wmeRub)));
        // A migrated file starts with no rules and an empty log.
        QVERIFY(store.rules().isEmpty());
        QVERIFY(store.firings().isEmpty());

        // The migrated file takes rules and logs their firings.
        RateRule rule = crossing(RuleWay::Up, 91);
        rule.id = store.addRule(rule);
        // The database is empty, so the value can only come from the stored last point. 91.662 is
        // above 91 and fires.
        const QVector<RuleFiring> firings =
            checkStoredRules(store, RatesDb(), points.last().dbDate, points.last().dbDate).firings;
        QCOMPARE(firings.size(), 1);
        QCOMPARE(firings.first().value, 91.662);
        QCOMPARE(store.firings().size(), 1);
    }

    // The recorder is run on three reloads, and each recording is checked against the stored
    // rules.
    void recorderChecksAfterRecording()
    {
        const QString path = newPath();
        {
            HistoryStore store;
            // This store is closed at the end of its scope, before the recorder opens the same
            // file.
            store.open(path);
            // Not watched: the rule's pair is recorded for it.
            store.addRule(crossing(RuleWay::Up, 80));
        }
        // The recorder writes to the history file at path.
        HistoryRecorder recorder(path);
        QSignalSpy recorded(&recorder, &HistoryRecorder::recorded);
        for (const auto &[i, rate] : {std::pair{0, 79.0}, std::pair{1, 81.0}, std::pair{2, 82.0}}) {
            HistoryRecordRequest request;
            request.db = rubDb(rate);
            request.dbDate = reloadAt(i);
            request.recorded = reloadAt(i);
            // Each request gives the database and both times of one reload.
            recorder.record(std::move(request));
        }
        // waitForIdle blocks until all three requests are handled, so the spy holds all three
        // reports when it is read.
        recorder.waitForIdle();
        QCOMPARE(recorded.size(), 3);
        QList<qsizetype> counts;
        for (const QList<QVariant> &args : std::as_const(recorded))
            counts << args[0].value<HistoryRecordReport>().firings.size();
        // 79 does not fire, 81 fires, and 82 finds the rule disarmed.
        QCOMPARE(counts, (QList<qsizetype>{0, 1, 0}));
        // The report is the signal's first argument.
        const HistoryRecordReport second = recorded[1][0].value<HistoryRecordReport>();
        QCOMPARE(second.firings.first().pair, WmzRub);
        // The report carries a copy of each rule that fired, in the form it had when it was
        // checked.
        QCOMPARE(second.firedRules.size(), 1);
        QCOMPARE(second.firedRules.first().threshold, 80.0);
        // Every rule as the check left it, for the windows that show their state.
        QVERIFY(second.rulesChecked);
        QCOMPARE(second.rules.size(), 1);
        QVERIFY(!second.rules.first().armed);
        QCOMPARE(second.rules.first().lastFired, reloadAt(1));
    }

    // The rules window's form read field by field: a rule, or the one field refused and why.
    void ruleFieldsAreRead_data()
    {
        QTest::addColumn<RuleFields>("fields");
        QTest::addColumn<QString>("refused"); // the field's name; empty: none
        QTest::addColumn<QString>("text");    // the reason, or the rule as described
        // Every text field gets a valid value for any kind. Margin, quiet and command keep
        // RuleFields' defaults, which the first row reads as 0.5 % and 30 minutes.
        const auto of = [](RuleKind kind) {
            RuleFields f;
            f.kind = kind;
            f.from = Wmz;
            f.to = Rub;
            f.level = u"90"_s;
            f.move = u"3"_s;
            f.hours = u"6"_s;
            f.give = u"100"_s;
            f.gain = u"2"_s;
            return f;
        };
        // This pair prefix starts every accepted rule's description.
        const QString pair = u"WebMoney WMZ → Сбербанк RUB: "_s;
        // An accepted row names no refused field and expects the prefix followed by the
        // description.
        const auto ok = [&](const char *name, const RuleFields &f, const QString &described) {
            QTest::newRow(name) << f << QString() << pair + described;
        };
        // A refused row gives the field's name, as listed in names below, and the reason shown for
        // it.
        const auto no = [](const char *name, const RuleFields &f, const char *field, const QString &reason) {
            QTest::newRow(name) << f << QString::fromLatin1(field) << reason;
        };
        RuleFields f = of(RuleKind::Crossing);
        ok("crossing above", f, u"курс выше 90 (снова после 0.5 %), не чаще чем раз в 30 мин"_s);
        // Nonsense in fields that belong to other kinds is still accepted, because those fields
        // are never read.
        f.move = f.hours = f.give = f.gain = u"чепуха"_s;
        ok("other kinds' fields are not read", f, u"курс выше 90 (снова после 0.5 %), не чаще чем раз в 30 мин"_s);
        f = of(RuleKind::Crossing);
        f.below = true;
        // A blank used for grouping and a decimal comma are accepted and read as 1234.5.
        f.level = u"1 234,5"_s;
        f.margin = u"0"_s;
        ok("below, grouped, comma, no margin", f, u"курс ниже 1234.5 (снова после 0 %), не чаще чем раз в 30 мин"_s);
        f = of(RuleKind::Move);
        f.moveWay = RuleWay::Down;
        // 8784 hours is the largest window accepted; 8785 is refused further down. With quiet set
        // to 0, the description loses its quiet part.
        f.hours = u"8784"_s;
        f.quiet = u"0"_s;
        ok("move down over a year", f, u"курс упал на 3 % за 8784 ч"_s);
        f = of(RuleKind::Route);
        // Seven hops are described as at most 3.
        f.hops = 7;
        ok("route, hops kept within 1-3", f,
           u"маршрут за 100 лучше прямого на 2 % (обменов до 3), не чаще чем раз в 30 мин"_s);

        f = of(RuleKind::Crossing);
        // Blanks count as no currency.
        f.from = u"  "_s;
        no("no given currency", f, "From", u"выберите валюту"_s);
        f = of(RuleKind::Crossing);
        // The received currency may not be the one given.
        f.to = Wmz;
        no("same currency", f, "To", u"та же валюта, что отдаете"_s);
        // An overflow such as 1e400 is refused as not a number, just like 1.2.3. Zero and negative
        // levels get their own reason.
        for (const auto &[name, level, reason] : {std::tuple{"level empty", u" "_s, u"введите число"_s},
                                                  std::tuple{"level two points", u"1.2.3"_s, u"это не число"_s},
                                                  std::tuple{"level beyond double", u"1e400"_s, u"это не число"_s},
                                                  std::tuple{"level zero", u"0"_s, u"число больше нуля"_s},
                                                  std::tuple{"level below zero", u"-5"_s, u"число больше нуля"_s}}) {
            f = of(RuleKind::Crossing);
            f.level = level;
            no(name, f, "Level", reason);
        }
        f = of(RuleKind::Crossing);
        f.margin = u"-1"_s;
        // The same fields are reused for the second row, with only the margin changed from -1 to
        // 100.
        no("margin below zero", f, "Margin", u"число не меньше нуля"_s);
        f.margin = u"100"_s;
        no("margin of 100 %", f, "Margin", u"меньше 100 %"_s);
        f = of(RuleKind::Move);
        f.move = u"0"_s;
        no("no move", f, "Move", u"число больше нуля"_s);
        f = of(RuleKind::Move);
        f.hours = u"8785"_s;
        no("window beyond a year", f, "Hours", u"не больше 8784 ч (год)"_s);
        f = of(RuleKind::Route);
        f.give = QString();
        no("route without amount", f, "Give", u"введите число"_s);
        f = of(RuleKind::Route);
        f.atLeast = true;
        // With atLeast, the gain field is still the one read and refused.
        f.gain = u"abc"_s;
        no("route, at least nothing", f, "Gain", u"это не число"_s);
        // Quiet must be a whole number of minutes from 0 upward. An empty field is refused too,
        // unlike in the other fields' defaults.
        for (const auto &[name, quiet] : {std::pair{"quiet below zero", u"-1"_s}, std::pair{"quiet fraction", u"2.5"_s},
                                          std::pair{"quiet empty", QString()}}) {
            f = of(RuleKind::Crossing);
            f.quiet = quiet;
            no(name, f, "Quiet", u"целое число минут, от 0"_s);
        }
        f = of(RuleKind::Crossing);
        // A command whose program cannot be found is refused.
        f.command = u"no-such-program-of-pultaro --flag"_s;
        no("program not found", f, "Command", u"программа не найдена"_s);
    }
    void ruleFieldsAreRead()
    {
        QFETCH(RuleFields, fields);
        QFETCH(QString, refused);
        QFETCH(QString, text);
        // readRuleFields answers a rule together with a map from each refused field to its reason.
        const RuleFieldsCheck check = readRuleFields(fields);
        if (refused.isEmpty()) {
            // On failure, every reason is printed.
            QVERIFY2(check.ok(), qPrintable(check.reasons.values().join(u"; "_s)));
            QCOMPARE(describeRule(check.rule), text);
            // A rule read from the form is new: armed, enabled and with id 0 until a store gives
            // it one.
            QVERIFY(check.rule.armed && check.rule.enabled && check.rule.id == 0);
            // The form of the rule reads back to the same rule.
            QCOMPARE(readRuleFields(ruleFields(check.rule)).rule, check.rule);
            return;
        }
        // names is indexed by int(RuleField), so its order must follow the enum's.
        const QStringList names{u"From"_s,  u"To"_s,   u"Level"_s, u"Margin"_s, u"Move"_s,
                                u"Hours"_s, u"Give"_s, u"Gain"_s,  u"Quiet"_s,  u"Command"_s};
        QStringList got;
        // Exactly one refused field is expected, so the list of keys must equal the single name.
        for (RuleField field : check.reasons.keys())
            got << names[int(field)];
        QCOMPARE(got, QStringList{refused});
        QCOMPARE(check.reasons.first(), text);
    }

    // A command as the form shows it splits back into the same words, without a shell.
    void commandLineSplitsBack_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::newRow("plain") << QStringList{u"/usr/bin/logger"_s, u"-t"_s, u"курс"_s};
        QTest::newRow("blank inside") << QStringList{u"/bin/echo"_s, u"a b"_s, u"c"_s};
        QTest::newRow("quotes") << QStringList{u"prog"_s, u"say \"hi\""_s, u"\""_s};
        QTest::newRow("tab") << QStringList{u"my prog"_s, u"a\tb"_s};
    }
    void commandLineSplitsBack()
    {
        QFETCH(QStringList, words);
        // commandLine quotes each word so that QProcess::splitCommand gives back the same list,
        // including blanks, quotes and tabs.
        const QString line = commandLine(words.first(), words.mid(1));
        QCOMPARE(QProcess::splitCommand(line), words);
        RateRule rule;
        rule.program = words.first();
        rule.arguments = words.mid(1);
        // The form's command field shows that same line for a rule with this program and these
        // arguments.
        QCOMPARE(ruleFields(rule).command, line);
    }

    // The state the rules window shows.
    void ruleStates_data()
    {
        QTest::addColumn<RateRule>("rule");
        QTest::addColumn<QString>("state");
        const QDateTime now = Base;
        // The state text shows times in local time, in this format.
        const auto local = [](const QDateTime &t) { return t.toLocalTime().toString(u"dd.MM.yyyy HH:mm:ss"_s); };
        RateRule r = crossing(RuleWay::Up, 90);
        QTest::newRow("armed") << r << u"взведено"_s;
        // A snooze that has already ended reads as armed.
        r.snoozedUntil = now.addSecs(-60);
        QTest::newRow("snooze over") << r << u"взведено"_s;
        r.snoozedUntil = now.addSecs(3600);
        QTest::newRow("snoozed") << r << u"отложено до "_s + local(now.addSecs(3600));
        // A disabled rule reads as off, whether or not it is snoozed.
        r.enabled = false;
        QTest::newRow("off, snoozed or not") << r << u"выключено"_s;
        r = crossing(RuleWay::Up, 90);
        r.armed = false;
        // The rule fired five minutes before now and has not re-armed yet.
        r.lastFired = now.addSecs(-300);
        QTest::newRow("fired, waits to re-arm") << r << u"сработало в "_s + local(now.addSecs(-300));
        r.armed = true;
        // Once re-armed, the state still gives the last firing's time.
        QTest::newRow("armed again") << r << u"взведено, сработало в "_s + local(now.addSecs(-300));
    }
    void ruleStates()
    {
        QFETCH(RateRule, rule);
        QFETCH(QString, state);
        // The state is judged at Base as now.
        QCOMPARE(ruleStateText(rule, Base), state);
    }

    // The companion is driven with rules add, list and remove, with record on a small data
    // directory, and with log.
    void companion()
    {
        // The rules as the companion adds, lists and removes them, record's check with the
        // rule's command, and the log.
        QTemporaryDir data;
        // Three data files are written: currencies, exchangers and offers. The offer 0.015625 is
        // 1/64, that is 64 roubles per dollar.
        QVERIFY(WriteFile(data.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\r\n2;RUB;Ruble RUB\r\n"));
        QVERIFY(WriteFile(data.filePath(u"2.dat"_s), "9;Alpha;http://a.example;;;;;;;;;-;2\r\n"));
        QVERIFY(WriteFile(data.filePath(u"3.dat"_s), "1;2;0.015625;1234567.891;9\r\n"));
        const QString path = newPath();
        // run answers the exit code and the output text.
        auto run = [&](const QStringList &args) { return runWithHistory(path, args); };
        // The json helper asks for JSON output and takes the array stored under key.
        auto json = [&](const QStringList &args, const QString &key) {
            return QJsonDocument::fromJson(run(args + QStringList{u"--format"_s, u"json"_s}).second.toUtf8())
                .object()
                .value(key)
                .toArray();
        };
        const QString out = data.filePath(u"command.txt"_s);
        const QStringList pair{u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Ruble RUB"_s};
        // The rule's command runs /bin/sh with a script that writes its remaining arguments to the
        // file out. "sh" becomes $0, so "$@" holds only what follows it.
        const auto added =
            run(QStringList{u"rules"_s, u"add"_s} + pair +
                QStringList{u"--above"_s, u"63,5"_s, u"--quiet"_s, u"0"_s, u"--command"_s, u"/bin/sh"_s, u"--arg"_s,
                            u"-c"_s, u"--arg"_s, u"printf '%s ' \"$@\" > '"_s + out + u"'"_s, u"--arg"_s, u"sh"_s});
        QCOMPARE(added.first, 0);
        QVERIFY2(added.second.startsWith(u"Правило 1: WebMoney WMZ → Ruble RUB: курс выше 63.5"_s),
                 qPrintable(added.second));
        // A move rule is added with no way given.
        QCOMPARE(run(QStringList{u"rules"_s, u"add"_s} + pair + QStringList{u"--move"_s, u"5"_s, u"--hours"_s, u"2"_s})
                     .first,
                 0);
        // A one-hop route rule asks for at least 6400 roubles for 100 dollars.
        QCOMPARE(run(QStringList{u"rules"_s, u"add"_s} + pair +
                     QStringList{u"--route"_s, u"--give"_s, u"100"_s, u"--at-least"_s, u"6400"_s, u"--hops"_s, u"1"_s})
                     .first,
                 0);

        const QJsonArray rules = json({u"rules"_s, u"list"_s}, u"rules"_s);
        QStringList kinds;
        for (const QJsonValue &r : rules)
            kinds << r[u"kind"_s].toString();
        QCOMPARE(kinds, (QStringList{u"above"_s, u"move"_s, u"route"_s}));
        QCOMPARE(rules[0][u"threshold"_s].toDouble(), 63.5);
        // A margin of 0.5 is what a rule added without one gets.
        QCOMPARE(rules[0][u"margin"_s].toDouble(), 0.5);
        QCOMPARE(rules[0][u"quiet_minutes"_s].toInt(), 0);
        // The move rule, given no quiet period or way, gets 30 minutes and either.
        QCOMPARE(rules[1][u"quiet_minutes"_s].toInt(), 30);
        QCOMPARE(rules[1][u"way"_s].toString(), u"either"_s);
        QCOMPARE(rules[2][u"give"_s].toDouble(), 100.0);

        // 64 roubles a dollar: above 63.5, and 100 dollars bring 6,400 roubles; no move yet.
        // The rules' pair is recorded though neither watched nor given.
        const auto recorded = run({u"record"_s, u"--dir"_s, data.path()});
        QCOMPARE(recorded.first, 0);
        QVERIFY2(recorded.second.contains(u"Сработало правило 1: "_s), qPrintable(recorded.second));
        QVERIFY2(recorded.second.contains(u"Сработало правило 3: "_s), qPrintable(recorded.second));
        QVERIFY2(!recorded.second.contains(u"Сработало правило 2"_s), qPrintable(recorded.second));
        // The script saw the values as its arguments: the rule id, from, to and value, each
        // followed by a blank.
        QCOMPARE(ReadFile(out), u"1 WebMoney WMZ Ruble RUB 64 "_s.toUtf8());

        // The log holds the two firings, in rule order.
        const QJsonArray log = json({u"log"_s}, u"firings"_s);
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0][u"rule"_s].toInt(), 1);
        QCOMPARE(log[0][u"from"_s].toString(), u"WebMoney WMZ"_s);
        QCOMPARE(log[0][u"to"_s].toString(), u"Ruble RUB"_s);
        QCOMPARE(log[0][u"value"_s].toDouble(), 64.0);
        QVERIFY(QDateTime::fromString(log[0][u"time"_s].toString(), u"dd.MM.yyyy HH:mm:ss"_s).isValid());
        QCOMPARE(log[1][u"value"_s].toDouble(), 6400.0);
        // Asking for firings since a minute from now finds none.
        const QString later = QDateTime::currentDateTime().addSecs(60).toString(u"dd.MM.yyyy HH:mm:ss"_s);
        QVERIFY(json({u"log"_s, u"--since"_s, later}, u"firings"_s).isEmpty());

        // Names resolve among those the history knows, as watch's do.
        QCOMPARE(run({u"rules"_s, u"add"_s, u"--from"_s, u"wmz"_s, u"--to"_s, u"rub"_s, u"--below"_s, u"70"_s}).first,
                 0);
        QCOMPARE(json({u"rules"_s, u"list"_s}, u"rules"_s)[3][u"to"_s].toString(), u"Ruble RUB"_s);
        // Removing rule 2 succeeds once and exits with 1 the second time.
        QCOMPARE(run({u"rules"_s, u"remove"_s, u"2"_s}).first, 0);
        QCOMPARE(run({u"rules"_s, u"remove"_s, u"2"_s}).first, 1);
        QCOMPARE(json({u"rules"_s, u"list"_s}, u"rules"_s).size(), 3);
    }

    // The command runs without a shell between, so "$(x);" is passed on as plain text.
    void commandGetsTheValues()
    {
        // Without a shell: what a shell would read as syntax reaches the program as it is.
        RateRule rule = crossing(RuleWay::Up, 80);
        const QString out = m_files.filePath(u"command.txt"_s);
        rule.program = u"/bin/sh"_s;
        rule.arguments = {
            u"-c"_s,
            u"printf '%s|' \"$@\" \"$PULTARO_RULE\" \"$PULTARO_FROM\" \"$PULTARO_TO\" \"$PULTARO_VALUE\" > '"_s + out +
                u"'"_s,
            u"sh"_s, u"$(x);"_s};
        QObject context;
        // The firing gives rule 42, the pair WmzRub and the value 81.25. The process is parented
        // to context and limited to 30000 ms.
        QProcess *process = startRuleCommand(rule, RuleFiring{Base, 42, WmzRub, 81.25, Base}, &context, 30000);
        QVERIFY(process);
        QSignalSpy finished(process, &QProcess::finished);
        QVERIFY(finished.wait(10000));
        QCOMPARE(finished[0][1].value<QProcess::ExitStatus>(), QProcess::NormalExit);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The values reach the command twice: as arguments after its own, and in the PULTARO_
        // environment variables.
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 u"$(x);|42|WebMoney WMZ|Сбербанк RUB|81.25|42|WebMoney WMZ|Сбербанк RUB|81.25|"_s);
    }

    // A command that runs too long is ended by the time limit passed to startRuleCommand.
    void commandIsBoundedInTime()
    {
        RateRule rule = crossing(RuleWay::Up, 80);
        // The values come after the arguments: a script ignores them, sleep would not.
        rule.program = u"/bin/sh"_s;
        // The script ignores its appended arguments, so "sleep 60" runs unchanged.
        rule.arguments = {u"-c"_s, u"sleep 60"_s, u"sh"_s};
        QObject context;
        // A limit of 200 ms is far below the 60 seconds the command would take.
        QProcess *process = startRuleCommand(rule, RuleFiring{Base, 1, WmzRub, 81, Base}, &context, 200);
        QVERIFY(process);
        QSignalSpy finished(process, &QProcess::finished);
        // Waiting up to 10 seconds is enough, since the limit ends the process long before sleep
        // would.
        QVERIFY(finished.wait(10000));
        // A process ended by the limit finishes as a crash exit, not a normal one.
        QCOMPARE(finished[0][1].value<QProcess::ExitStatus>(), QProcess::CrashExit);
    }
};

int main(int argc, char **argv)
{
    // The isolated home is set up before the application object is created and before any test
    // runs.
    UseIsolatedHome();
    QCoreApplication app(argc, argv);
    TstRules test;
    // The test object runs with the command-line arguments, so single tests or rows can be chosen.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rules.moc"
