// The rate history: what a point is, the store (versions, damage, retention, two writers) and
// the thinning of a long series.
#include "bestrates/besttable.h"
#include "history/historyrecorder.h"
#include "history/historystore.h"
#include "history/sqlitedb.h"
#include "history/thin.h"
#include "ratesdb/refresh.h"
#include "util/textutil.h"
#include "historyfiles.h"
#include "isolatedhome.h"
#include "fulldisk.h"
#include "testfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace {

// Alpha's and Gamma's offers, Beta black-listed (BL 0); rates in units given per unit received.
RatesDb makeDb(const QVector<TRecKurses> &kurses, int wmzId = 12)
{
    // A Kurses row reads {from id, to id, reserve, rate, exchanger id}, as recording's expected
    // sums show: 700 is the reserve of the offers of 500 and 200.
    RatesDb db;
    // wmzId defaults to 12, the id the Kurses rows use. Case 3 of recording passes 77, so the same
    // currency name sits under a new id.
    db.Valutas = {{wmzId, u"WMZ"_s, Wmz}, {40, u"RUB"_s, Rub}, {5, u"EUR"_s, Eur}};
    db.Obmenniks = {{9, u"Alpha"_s, u"http://a.example"_s, 3, 2},
                    {10, u"Beta"_s, u"https://b.example"_s, 0, 1},
                    {11, u"Gamma"_s, u"g.example"_s, -1, 2}};
    db.Kurses = kurses;
    // reindex runs after every list is filled. Case 3 of recording calls it again after pushing a
    // currency, so that lookups see the addition.
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

// Date1 and Date2 are UTC and five minutes apart, so they are two distinct database dates. A
// second write of a pair at the same date adds nothing, as the "same date" row shows.
const QDateTime Date1(QDate(2024, 12, 15), QTime(12, 0, 0), Qt::UTC);
const QDateTime Date2(QDate(2024, 12, 15), QTime(12, 5, 0), Qt::UTC);
// Recorded has no time spec, so it is local time. recording checks that the store gives it back
// exactly as it was passed.
const QDateTime Recorded(QDate(2024, 12, 15), QTime(12, 1, 30));

// A file as an older build or another program left it; empty, or what SQLite said went wrong.
QString makeFile(const QString &path, const QStringList &statements)
{
    // The folder is made first, because SQLite's create flag makes only the file.
    QDir().mkpath(QFileInfo(path).absolutePath());
    SqliteDb db;
    // An empty string means success. Callers compare the result with QString(), so that a failure
    // prints the message.
    if (const SqliteStatus s = db.open(path, SqliteDb::ReadWrite | SqliteDb::Create); s.failed())
        return s.message();
    for (const QString &sql : statements)
        if (const SqliteStatus s = db.exec(sql); s.failed())
            return sql + u": "_s + s.message();
    return QString();
}

HistoryPoint pointOf(const RatesDb &db, const HistoryPair &pair, const QDateTime &date)
{
    // Every point built here carries the same Recorded clock reading.
    const auto p = pointOfPair(db, pair, date, Recorded);
    // qFatal ends the whole run, not just one test, because no check that follows can work without
    // a point.
    if (!p)
        qFatal("no point");
    return *p;
}

} // namespace

class TstHistory : public QObject {
    Q_OBJECT
    HistoryFiles m_files;
    // Each test takes fresh paths from m_files; the "missing" row of filesAreInspected relies on a
    // new path having no file.
    QString newPath() { return m_files.newPath(); }

private slots:
    // Two reloads recorded one after the other; the second one's database by case.
    void recording_data()
    {
        QTest::addColumn<int>("secondCase");
        QTest::addColumn<int>("points");        // kept for WMZ -> RUB after both
        QTest::addColumn<int>("added");         // by the second recording
        QTest::addColumn<bool>("hasOffer");     // of the last point
        QTest::addColumn<QString>("exchanger"); // of the last point
        QTest::addColumn<double>("rate");       // units received per unit given
        QTest::addColumn<int>("fromId");
        QTest::addColumn<int>("offers");
        QTest::addColumn<double>("reserveSum");
        // 0: same offers, new date. 1: same date. 2: no offers left. 3: WMZ's id now 77, 12
        // another currency's. 4: the black-listed Beta has the best rate.
        QTest::newRow("new date") << 0 << 2 << 1 << true << u"Alpha"_s << 1 / 0.0125 << 12 << 2 << 700.0;
        QTest::newRow("same date") << 1 << 1 << 0 << true << u"Alpha"_s << 1 / 0.0125 << 12 << 2 << 700.0;
        // With only the reverse offer left, the pair still gets a point: no offer, no exchanger,
        // rate 0 and reserve sum 0, but fromId stays 12.
        QTest::newRow("pair without offers") << 2 << 2 << 1 << false << QString() << 0.0 << 12 << 0 << 0.0;
        // WMZ now sits under id 77 with Gamma's single offer, 1 / 0.0120 ≈ 83.3. The offer under
        // id 12 belongs to the other currency and is not counted.
        QTest::newRow("reused id") << 3 << 2 << 1 << true << u"Gamma"_s << 1 / 0.0120 << 77 << 1 << 50.0;
        // Beta's 0.0110 would give the best rate, about 90.9, but Beta is black-listed. So Gamma's
        // offer is the only one counted, and its 20 is the whole reserve sum.
        QTest::newRow("black-listed best offer") << 4 << 2 << 1 << true << u"Gamma"_s << 1 / 0.0130 << 12 << 1 << 20.0;
    }

    void recording()
    {
        QFETCH(int, secondCase);
        QFETCH(int, points);
        QFETCH(int, added);
        QFETCH(bool, hasOffer);
        QFETCH(QString, exchanger);
        QFETCH(double, rate);
        QFETCH(int, fromId);
        QFETCH(int, offers);
        QFETCH(double, reserveSum);

        // An offer without reserve and one without rate never count.
        const RatesDb first = makeDb({{12, 40, 500, 0.0125, 9},
                                      {12, 40, 200, 0.0130, 11},
                                      {12, 40, 0, 0.0100, 11},
                                      {12, 40, 900, 0, 11},
                                      {40, 12, 10, 80, 9}});
        RatesDb second;
        QDateTime secondDate = Date2;
        switch (secondCase) {
        case 0:
            second = first;
            break;
        case 1:
            second = first;
            secondDate = Date1;
            break;
        case 2:
            second = makeDb({{40, 12, 10, 80, 9}});
            break;
        case 3: {
            // The offer from 12 to 40 now belongs to the currency XXX, and the checks expect it to
            // stay out of the WmzRub point.
            second = makeDb({{77, 40, 50, 0.0120, 11}, {12, 40, 5, 0.001, 9}}, 77);
            second.Valutas.push_back({12, u"XXX"_s, u"Другая валюта"_s});
            second.reindex();
            break;
        }
        case 4:
            second = makeDb({{12, 40, 1000, 0.0110, 10}, {12, 40, 20, 0.0130, 11}});
            break;
        }

        HistoryStore store;
        store.open(newPath());
        // The first write into a fresh store adds its one point in every row.
        QCOMPARE(store.write({pointOf(first, WmzRub, Date1)}).added, 1);
        const HistoryWriteResult r = store.write({pointOf(second, WmzRub, secondDate)});
        QCOMPARE(r.added, added);
        // Each point written is either added or counted as unchanged, so the two counts sum to one
        // here.
        QCOMPARE(r.unchanged, 1 - added);

        // points come back oldest first, so the front is the first write's Date1 point in every
        // row.
        const QVector<StoredPoint> kept = store.points(WmzRub);
        QCOMPARE(kept.size(), points);
        QCOMPARE(kept.front().dbDate, Date1);
        QCOMPARE(kept.front().exchangerName, u"Alpha"_s);
        const StoredPoint &last = kept.back();
        // When the second write added nothing, the last point kept is still the first one.
        QCOMPARE(last.dbDate, added ? secondDate : Date1);
        QCOMPARE(last.recorded, Recorded);
        QCOMPARE(last.hasOffer, hasOffer);
        QCOMPARE(last.exchangerName, exchanger);
        QCOMPARE(last.rate, rate);
        QCOMPARE(last.fromId, fromId);
        QCOMPARE(last.toId, 40);
        QCOMPARE(last.offers, offers);
        QCOMPARE(last.reserveSum, reserveSum);

        // The best offer is the table's first row with the black list on and no reserve filter.
        const BestTable table = buildBestTable(second, Wmz, Rub, {false, 0, true, 3}, {});
        // Without an offer the expected name is empty, and the table's row is not read.
        QCOMPARE(hasOffer ? table.rows.value(0).texts[0] : QString(), exchanger);
    }

    void equalRatesTakeTheTablesFirstRow()
    {
        // Three exchangers at one rate: the table's sort decides which row is first.
        const RatesDb db =
            makeDb({{12, 40, 5, 0.5, 11}, {12, 40, 7, 0.5, 9}, {12, 40, 9, 0.5, 11}, {12, 40, 1, 0.7, 9}});
        // The table is built from the same database, so the point's exchanger must be whichever
        // name the table's sort put first.
        const BestTable table = buildBestTable(db, Wmz, Rub, {false, 0, true, 3}, {});
        const HistoryPoint p = pointOf(db, WmzRub, Date1);
        QCOMPARE(p.exchangerName, table.rows.front().texts[0]);
        // The three offers at 0.5 give 1 / 0.5 = 2, which beats 1 / 0.7. All four offers count,
        // since each has a reserve and a rate.
        QCOMPARE(p.rate, 2.0);
        QCOMPARE(p.offers, 4);
    }

    void unknownCurrencyRecordsNothing()
    {
        const RatesDb db = makeDb({{12, 40, 500, 0.0125, 9}});
        // An unknown target name gives no point at all, rather than a point without an offer.
        QVERIFY(!pointOfPair(db, {Wmz, u"Нет такой"_s}, Date1, Recorded));
    }

    void pairsToRecordComeOnceEach()
    {
        const RatesDb db = makeDb({});
        // Each line starts with the from and to ids. 12;40 is WmzRub and 5;12 is EUR to WMZ; 12;99
        // names no currency and "bad line" does not fit, so both are dropped.
        const QList<QByteArray> zay = {"12;40;15.12.2030 16:05:09;30.00;1500.00;1", "12;99;15.12.2030;1.00;1.00;1",
                                       "bad line", "5;12;15.12.2030;1.00;1.00;2"};
        const QVector<HistoryPair> alerts = alertPairs(zay, db);
        QCOMPARE(alerts, (QVector<HistoryPair>{WmzRub, {Eur, Wmz}}));
        // WmzRub comes in all three arguments and is listed once, at its place in the first. A
        // currency paired with itself and a pair with an empty name are dropped.
        const QVector<HistoryPair> pairs =
            pairsToRecord({{Eur, Rub}, WmzRub}, WmzRub, alerts + QVector<HistoryPair>{{Rub, Rub}, {QString(), Rub}});
        QCOMPARE(pairs, (QVector<HistoryPair>{{Eur, Rub}, WmzRub, {Eur, Wmz}}));
    }

    void watchedPairsAreKept()
    {
        const QString path = newPath();
        {
            HistoryStore store;
            store.open(path);
            // addWatched answers whether the pair was new; the duplicate is refused.
            QVERIFY(store.addWatched(WmzRub));
            QVERIFY(!store.addWatched(WmzRub));
            QVERIFY(store.addWatched({Eur, Rub}));
        }
        // The first store's scope has ended. A second store on the path sees the pairs in the
        // order they were added.
        HistoryStore again;
        again.open(path);
        QCOMPARE(again.watched(), (QVector<HistoryPair>{WmzRub, {Eur, Rub}}));
        // removeWatched, too, answers whether something changed: the second removal finds nothing
        // to remove.
        QVERIFY(again.removeWatched(WmzRub));
        QVERIFY(!again.removeWatched(WmzRub));
        QCOMPARE(again.watched(), (QVector<HistoryPair>{{Eur, Rub}}));
    }

    void sqliteAnswersWithValues()
    {
        // Failures come back with SQLite's own message, from the call or at the next step.
        const QString path = newPath();
        QCOMPARE(makeFile(path, {u"CREATE TABLE t(k INTEGER PRIMARY KEY, v TEXT NOT NULL)"_s}), QString());
        SqliteDb db;
        QVERIFY(!db.open(path, SqliteDb::ReadWrite).failed());
        // A plain SQL error is a failure but not damage, and it carries SQLite's own text.
        const SqliteStatus bad = db.exec("INSERT INTO missing VALUES(1)");
        QVERIFY(bad.failed() && !bad.isDamage());
        QVERIFY2(bad.message().contains(u"no such table: missing"_s), qPrintable(bad.message()));
        // A statement that fails to prepare is still handed back, and its error comes out at its
        // first step.
        SqliteStatement unprepared = db.prepare("SELECT absent FROM t");
        const SqliteStatus notPrepared = unprepared.step();
        QVERIFY2(notPrepared.message().contains(u"no such column"_s), qPrintable(notPrepared.message()));
        SqliteStatement insert = db.prepare("INSERT INTO t(k, v) VALUES(?, ?)");
        // bind returns the statement, so calls chain. Binding the missing third parameter makes
        // the step fail.
        QVERIFY(insert.bind(1, 1).bind(3, u"x"_s).step().failed()); // no third parameter
        // reset readies the statement to be bound and stepped again after the failed step.
        insert.reset();
        // nullptr binds SQL NULL, which the NOT NULL column refuses.
        QVERIFY(insert.bind(1, 1).bind(2, nullptr).step().failed()); // NOT NULL
        insert.reset();
        // Text goes in and comes back whole, outside Latin-1 and with a zero inside.
        const QString text = u"Сбербанк RUB \u20ac"_s + QChar(0) + u"end"_s;
        QCOMPARE(insert.bind(1, 1).bind(2, text).step().failed(), false);
        // changes counts the rows touched by the last statement: the one insert.
        QCOMPARE(db.changes(), 1);
        SqliteStatement read = db.prepare("SELECT v, k FROM t");
        QVERIFY(read.step().isRow());
        QCOMPARE(read.text(0), text);
        QCOMPARE(read.int64(1), qint64(1));
        // After the last row, a step reports that it is done, not that it found a row.
        QVERIFY(!read.step().isRow());

        // A file that is not a database opens, and says so at the first read.
        const QString junk = newPath();
        QVERIFY(WriteFile(junk, QByteArray("not the pages of a database\n").repeated(100)));
        SqliteDb damaged;
        // SQLite reads no page when it opens a file, so the damage shows only at the first
        // statement.
        QVERIFY(!damaged.open(junk, SqliteDb::ReadWrite).failed());
        QVERIFY(damaged.exec("PRAGMA user_version").isDamage());
    }

    void transactionRollsBackUnlessCommitted()
    {
        const QString path = newPath();
        QCOMPARE(makeFile(path, {u"CREATE TABLE t(k INTEGER PRIMARY KEY)"_s}), QString());
        SqliteDb db;
        QVERIFY(!db.open(path, SqliteDb::ReadWrite).failed());
        // -1 stands for a count that could not be read, and no check expects it.
        auto count = [&db] {
            SqliteStatement q = db.prepare("SELECT count(*) FROM t");
            return q.step().isRow() ? q.int64(0) : -1;
        };
        {
            // left ends its scope without a commit, so its insert is undone and the count stays 0.
            SqliteTransaction left(db);
            QVERIFY(!left.status().failed());
            QVERIFY(!db.exec("INSERT INTO t VALUES(1)").failed());
        }
        QCOMPARE(count(), qint64(0));
        {
            SqliteTransaction kept(db);
            QVERIFY(!db.exec("INSERT INTO t VALUES(2)").failed());
            // After the commit, the end of the guard's scope undoes nothing.
            QVERIFY(!kept.commit().failed());
        }
        QCOMPARE(count(), qint64(1));
        // Another connection holds the write lock: BEGIN IMMEDIATE answers busy, and the guard
        // has nothing to undo.
        SqliteDb other;
        QVERIFY(!other.open(path, SqliteDb::ReadWrite).failed());
        // holder keeps other's transaction open until the test ends, so the write lock is taken
        // while refused is made.
        SqliteTransaction holder(other);
        QVERIFY(!holder.status().failed());
        SqliteTransaction refused(db);
        // Masking with 0xff keeps SQLite's primary result code and drops the extended bits above
        // it.
        QCOMPARE(refused.status().code() & 0xff, SQLITE_BUSY);
        // refused began nothing, so its commit has nothing to end and fails.
        QVERIFY(refused.commit().failed());
    }

    void schemaVersions()
    {
        // An empty file of version 0 is brought up to date; a newer file is refused untouched.
        const QString old = newPath();
        // The file has user_version 0 and a table that is not the store's. open still makes the
        // store usable, as the added point shows.
        QCOMPARE(makeFile(old, {u"CREATE TABLE unrelated(x)"_s}), QString());
        {
            HistoryStore store;
            store.open(old);
            QCOMPARE(store.write({pointOf(makeDb({{12, 40, 500, 0.0125, 9}}), WmzRub, Date1)}).added, 1);
        }
        const QString newer = newPath();
        // One above SchemaVersion stands for a file that a newer program wrote.
        QCOMPARE(makeFile(newer, {u"PRAGMA user_version=%1"_s.arg(HistoryStore::SchemaVersion + 1)}), QString());
        // The bytes are read before the open, so the comparison below shows that the refusal wrote
        // nothing.
        const QByteArray before = ReadFile(newer);
        HistoryStore store;
        try {
            store.open(newer);
            QFAIL("a newer file was opened");
        } catch (const HistoryError &e) {
            // damaged() is false, so a newer file is kept apart from the damaged files that the
            // tests below set aside.
            QVERIFY(!e.damaged());
        }
        QCOMPARE(ReadFile(newer), before);
    }

    void firstSchemaIsMigrated()
    {
        // A file as the first schema wrote it: two pairs, a currency id reused by a later
        // database, a point without an offer, a recording before its database's clock reading.
        const QString path = newPath();
        // Schema 1 names pairs by their currencies' names and exchangers by id and name, keys
        // points by pair row and database date, and stores dates as seconds since the epoch in
        // UTC.
        QCOMPARE(
            makeFile(
                path,
                {u"CREATE TABLE watched(id INTEGER PRIMARY KEY, from_name TEXT NOT NULL, to_name TEXT NOT NULL,"
                 " UNIQUE(from_name, to_name))"_s,
                 u"CREATE TABLE pairs(id INTEGER PRIMARY KEY, from_name TEXT NOT NULL, to_name TEXT NOT NULL,"
                 " UNIQUE(from_name, to_name))"_s,
                 u"CREATE TABLE exchangers(id INTEGER PRIMARY KEY, obmennik_id INTEGER NOT NULL, name TEXT NOT NULL,"
                 " UNIQUE(obmennik_id, name))"_s,
                 u"CREATE TABLE points(pair_id INTEGER NOT NULL REFERENCES pairs(id), db_date INTEGER NOT NULL,"
                 " recorded INTEGER NOT NULL, from_id INTEGER NOT NULL, to_id INTEGER NOT NULL, rate REAL,"
                 " exchanger INTEGER REFERENCES exchangers(id), reserve REAL, offers INTEGER NOT NULL,"
                 " reserve_sum REAL NOT NULL, PRIMARY KEY(pair_id, db_date)) WITHOUT ROWID"_s,
                 u"CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID"_s,
                 u"INSERT INTO watched(from_name, to_name) VALUES('WebMoney WMZ', 'Сбербанк RUB')"_s,
                 u"INSERT INTO pairs VALUES(1, 'WebMoney WMZ', 'Сбербанк RUB'), (2, 'Euro EUR', 'Сбербанк RUB')"_s,
                 u"INSERT INTO exchangers VALUES(1, 9, 'Alpha'), (2, 11, 'Gamma')"_s,
                 u"INSERT INTO points VALUES(1, 1734264000, 1734253290, 12, 40, 80.5, 1, 1234567.891, 2, 1235067.891),"
                 " (1, 1734264300, 1734264317, 13, 40, 0.1, 2, 7.25, 1, 7.25),"
                 " (1, 1734264600, 1734264617, 13, 40, NULL, NULL, NULL, 0, 0),"
                 " (2, 1734264000, 1734264017, 5, 40, 95, 1, 500, 1, 500)"_s,
                 u"INSERT INTO meta VALUES('last_retention', 1734264000)"_s, u"PRAGMA user_version=1"_s}),
            QString());

        HistoryStore store;
        store.open(path);
        const QVector<StoredPoint> wmz = store.points(WmzRub);
        QCOMPARE(wmz.size(), 3);
        // The first and second points come back at Date1 and Date2, five minutes apart.
        QCOMPARE(wmz[0].dbDate, Date1);
        QCOMPARE(wmz[0].recorded, QDateTime::fromSecsSinceEpoch(1734253290, Qt::UTC));
        // from_id and to_id are kept per point, so the second point's 13 survives, although its
        // pair has the same names.
        QCOMPARE(std::make_pair(wmz[0].fromId, wmz[0].toId), std::make_pair(12, 40));
        QVERIFY(wmz[0].hasOffer);
        // The exchanger's id and name are found through the exchangers row that the point refers
        // to.
        QCOMPARE(wmz[0].rate, 80.5);
        QCOMPARE(wmz[0].exchangerId, 9);
        QCOMPARE(wmz[0].exchangerName, u"Alpha"_s);
        QCOMPARE(wmz[0].reserve, 1234567.891);
        QCOMPARE(wmz[0].offers, 2);
        QCOMPARE(wmz[0].reserveSum, 1235067.891);
        QCOMPARE(wmz[1].dbDate, Date2);
        QCOMPARE(std::make_pair(wmz[1].fromId, wmz[1].toId), std::make_pair(13, 40));
        QCOMPARE(wmz[1].exchangerName, u"Gamma"_s);
        QCOMPARE(wmz[1].rate, 0.1);
        // A NULL rate, exchanger and reserve with offers 0 make a point without an offer.
        QVERIFY(!wmz[2].hasOffer);
        QCOMPARE(wmz[2].offers, 0);
        QCOMPARE(wmz[2].recorded, QDateTime::fromSecsSinceEpoch(1734264617, Qt::UTC));
        const QVector<StoredPoint> eur = store.points({Eur, Rub});
        QCOMPARE(eur.size(), 1);
        QCOMPARE(std::make_pair(eur[0].fromId, eur[0].toId), std::make_pair(5, 40));
        QCOMPARE(eur[0].exchangerName, u"Alpha"_s);
        // The watched row is carried over by its names.
        QCOMPARE(store.watched(), QVector<HistoryPair>{WmzRub});
        // The migrated file goes on as a new one: a kept date adds nothing, a new one adds.
        const RatesDb db = makeDb({{12, 40, 500, 0.0125, 9}});
        // Date1 is already kept and adds nothing; ten minutes after Date2 is new, which makes four
        // points.
        QCOMPARE(store.write({pointOf(db, WmzRub, Date1), pointOf(db, WmzRub, Date2.addSecs(600))}).added, 1);
        QCOMPARE(store.points(WmzRub).size(), 4);
        // last_retention moves over from the meta row: an hour after it retention does not run,
        // and it answers -1.
        QCOMPARE(store.applyRetention(365, QDateTime::fromSecsSinceEpoch(1734264000 + 3600)), -1);
    }

    void currentSchemaIsMigrated()
    {
        // A file the build before the hours wrote (schema 2) through the companion's record:
        // WMZ -> RUB and EUR -> RUB at 10:00, 10:05, 10:55, 11:00 and 11:20 of 16.12.2026, WMZ
        // without an offer at 10:55, EUR before it.
        const QString path = m_files.olderFile(2);
        // The checks need the older file itself, so an empty path stops the test here.
        QVERIFY(!path.isEmpty());
        HistoryStore store;
        store.open(path);
        // The older file names the target "Ruble RUB", so these pairs are spelled out here instead
        // of using Rub.
        const HistoryPair wmzRub{Wmz, u"Ruble RUB"_s};
        const HistoryPair eurRub{Eur, u"Ruble RUB"_s};
        const QVector<StoredPoint> wmz = store.points(wmzRub);
        QStringList dates;
        QList<double> rates;
        for (const StoredPoint &p : wmz) {
            dates << p.dbDate.toString(u"HH:mm"_s);
            // A point without an offer is listed as rate 0, which is how the 10:55 point shows
            // below.
            rates << (p.hasOffer ? p.rate : 0.0);
        }
        QCOMPARE(dates, (QStringList{u"10:00"_s, u"10:05"_s, u"10:55"_s, u"11:00"_s, u"11:20"_s}));
        QCOMPARE(rates, (QList<double>{64, 128, 0, 32, 16}));
        QCOMPARE(wmz[1].exchangerName, u"Beta"_s);
        QCOMPARE(wmz[1].reserveSum, 1500.0);
        QCOMPARE(store.points(eurRub).size(), 5);

        // store.hours must equal what summarizeHours computes from the points, so the migration
        // has filled the hours for points written before hours were kept.
        const QVector<HourSummary> hours = store.hours(wmzRub);
        QCOMPARE(hours.size(), 2);
        QCOMPARE(hours[0].hour, QDateTime(QDate(2026, 12, 16), QTime(10, 0), Qt::UTC));
        QCOMPARE(hours[0].points, 3);
        // firstRate and lastRate skip the point without an offer: 128 is the rate at 10:05,
        // although 10:55 is the hour's last point.
        QCOMPARE(std::make_pair(hours[0].firstRate, hours[0].lastRate), std::make_pair(64.0, 128.0));
        QCOMPARE(hours[0].lastSum, 0.0); // the point without an offer
        // The 11:00 hour holds 32 and 16.
        QCOMPARE(std::make_pair(hours[1].lowRate, hours[1].highRate), std::make_pair(16.0, 32.0));
        QCOMPARE(hours, summarizeHours(wmz));
        QCOMPARE(store.hours(eurRub), summarizeHours(store.points(eurRub)));
        // The migrated file goes on: a new point lands in its hour.
        HistoryPoint next;
        next.pair = wmzRub;
        next.dbDate = QDateTime(QDate(2026, 12, 16), QTime(11, 40), Qt::UTC);
        next.recorded = next.dbDate;
        next.hasOffer = true;
        next.rate = 8;
        next.reserveSum = 5;
        // Rate 8 is below the hour's 16, so the low of the 11:00 hour falls to 8.
        QCOMPARE(store.write({next}).added, 1);
        QCOMPARE(store.hours(wmzRub).back().lowRate, 8.0);
        QCOMPARE(store.hours(wmzRub), summarizeHours(store.points(wmzRub)));
    }

    void damagedFileIsSetAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a database") << QByteArray("these are not the pages of a database\n").repeated(200);
        // Sixteen bytes include the literal's closing zero, so the header is whole and only the
        // pages after it are garbled.
        QByteArray header("SQLite format 3", 16);
        QTest::newRow("garbled pages") << header + QByteArray(8192, '\xA5');
    }

    void damagedFileIsSetAside()
    {
        QFETCH(QByteArray, content);
        const QString path = newPath();
        QVERIFY(WriteFile(path, content));
        HistoryRecorder recorder(path);
        // setAside is the signal for a damaged file moved away; failed carries any other trouble,
        // and must stay silent here.
        QSignalSpy failed(&recorder, &HistoryRecorder::setAside);
        QSignalSpy otherFailures(&recorder, &HistoryRecorder::failed);
        QSignalSpy recorded(&recorder, &HistoryRecorder::recorded);
        HistoryRecordRequest request{makeDb({{12, 40, 500, 0.0125, 9}}), Date1, Recorded, WmzRub, QString(), 0};
        recorder.record(request);
        // The recorder reports later, so the test waits on the event loop for the report.
        QTRY_COMPARE(recorded.size(), 1);
        QCOMPARE(failed.size(), 1);
        QCOMPARE(otherFailures.size(), 0);
        // The signal's first argument is the text shown to the user.
        const QString message = failed.front().front().toString();
        QVERIFY2(message.contains(u"-damaged-"_s), qPrintable(message));
        // The message names the aside file by its -damaged- name, and holds none of the English
        // words this check looks for.
        QVERIFY2(!message.contains(QRegularExpression(u"file|database|disk"_s)), qPrintable(message));
        // The damaged bytes are kept under the dated name; the new file holds the point.
        const QStringList aside =
            QDir(QFileInfo(path).absolutePath()).entryList({u"history-damaged-*.sqlite"_s}, QDir::Files);
        QCOMPARE(aside.size(), 1);
        // The aside file holds the damaged file's bytes, unchanged.
        QCOMPARE(ReadFile(QFileInfo(path).absolutePath() + u'/' + aside.front()), content);
        // The point of the same request went into the new file.
        QCOMPARE(recorded.front().front().value<HistoryRecordReport>().write.added, 1);
        HistoryStore store;
        store.open(path);
        QCOMPARE(store.points(WmzRub).size(), 1);
        // Later recordings go on in the new file without a word.
        request.dbDate = Date2;
        // Only the date changes, so this request adds a second point.
        recorder.record(request);
        QTRY_COMPARE(recorded.size(), 2);
        // No second setAside: the file made after the move is sound.
        QCOMPARE(failed.size(), 1);
        QCOMPARE(store.points(WmzRub).size(), 2);
    }

    // Two processes meet one damaged file: the first sets it aside and starts a new file; the
    // second, whose verdict was about the file now gone, leaves the new one where it is.
    void damagedFileIsSetAsideOnce()
    {
        const QString path = newPath();
        const QByteArray garbage = QByteArray("not the pages of a database\n").repeated(300);
        QVERIFY(WriteFile(path, garbage));
        HistoryStore first;
        HistoryStore second;
        // Both stores fail before either one moves anything, so both verdicts are about the same
        // file.
        for (HistoryStore *store : {&first, &second}) {
            try {
                store->open(path);
                QFAIL("a damaged file opened");
            } catch (const HistoryError &e) {
                QVERIFY2(e.damaged(), qPrintable(e.text()));
            }
        }
        // fileId identifies the file each store saw when its open failed, and the two ids match.
        QVERIFY(first.fileId().isValid());
        QCOMPARE(second.fileId(), first.fileId());

        // The id matches the file that is still in place, so the file is moved under a dated name.
        const auto moved = HistoryStore::setAsideDamaged(path, first.fileId(), QDateTime::currentDateTime());
        QCOMPARE(moved.outcome, HistoryStore::SetAsideResult::Moved);
        QCOMPARE(ReadFile(moved.aside), garbage);
        // The first store now makes a new file at the path and writes a point, so the path holds a
        // different file.
        first.open(path);
        first.write({pointOf(makeDb({{12, 40, 500, 0.0125, 9}}), WmzRub, Date1)});

        // The second verdict's id no longer matches the file at the path, so nothing moves, and
        // the new file keeps its point.
        const auto late = HistoryStore::setAsideDamaged(path, second.fileId(), QDateTime::currentDateTime());
        QCOMPARE(late.outcome, HistoryStore::SetAsideResult::AlreadyReplaced);
        const QDir folder = QFileInfo(path).absoluteDir();
        QCOMPARE(folder.entryList({u"history-damaged-*"_s}, QDir::Files).size(), 1);
        // The set-aside leaves no lock file behind after either outcome.
        QVERIFY(!QFile::exists(path + u".lock"_s));
        second.open(path);
        QCOMPARE(second.points(WmzRub).size(), 1);
    }

    // What a file is, told without writing a byte to it.
    void filesAreInspected_data()
    {
        QTest::addColumn<QString>("make"); // none, folder, bytes, sql (on a new database) or ours (then sql)
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("sql");
        QTest::addColumn<int>("kind");
        QTest::newRow("missing") << u"none"_s << QByteArray() << QStringList() << int(HistoryFileCheck::Missing);
        QTest::newRow("a folder") << u"folder"_s << QByteArray() << QStringList() << int(HistoryFileCheck::NotAFile);
        QTest::newRow("text") << u"bytes"_s << QByteArray("notes\n").repeated(100) << QStringList()
                              << int(HistoryFileCheck::NotADatabase);
        // An empty file is a kind of its own, apart from text.
        QTest::newRow("empty file") << u"bytes"_s << QByteArray() << QStringList() << int(HistoryFileCheck::Empty);
        // Ten bytes end inside the header string, so the file is not a database.
        QTest::newRow("cut in the header")
            << u"bytes"_s << QByteArray("SQLite for") << QStringList() << int(HistoryFileCheck::NotADatabase);
        QTest::newRow("garbled pages") << u"bytes"_s << QByteArray("SQLite format 3", 16) + QByteArray(8192, '\xA5')
                                       << QStringList() << int(HistoryFileCheck::NotADatabase);
        QTest::newRow("another schema") << u"sql"_s << QByteArray()
                                        << QStringList{u"CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT)"_s}
                                        << int(HistoryFileCheck::Foreign);
        // Tables named like the store's plus a user_version are not enough: the columns differ, so
        // the file is Foreign.
        QTest::newRow("another schema with a version")
            << u"sql"_s << QByteArray()
            << QStringList{u"CREATE TABLE watched(x)"_s, u"CREATE TABLE points(y)"_s, u"PRAGMA user_version=2"_s}
            << int(HistoryFileCheck::Foreign);
        QTest::newRow("ours") << u"ours"_s << QByteArray() << QStringList() << int(HistoryFileCheck::Ours);
        QTest::newRow("ours, of a newer program")
            << u"ours"_s << QByteArray()
            << QStringList{u"PRAGMA user_version=%1"_s.arg(HistoryStore::SchemaVersion + 1)}
            << int(HistoryFileCheck::Newer);
    }

    void filesAreInspected()
    {
        QFETCH(QString, make);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, sql);
        QFETCH(int, kind);
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (make == u"folder")
            QVERIFY(QDir().mkpath(path));
        else if (make == u"bytes")
            QVERIFY(WriteFile(path, bytes));
        else if (make == u"sql")
            QCOMPARE(makeFile(path, sql), QString());
        else if (make == u"ours") {
            // The store makes a file of the current schema. close releases it before makeFile
            // opens it again to apply the row's statements, of which "ours" has none.
            HistoryStore store;
            store.open(path);
            store.close();
            QCOMPARE(makeFile(path, sql), QString());
        }
        // The bytes are read before inspect, so the comparison shows that inspect wrote nothing.
        const QByteArray before = ReadFile(path);
        const HistoryFileCheck check = HistoryStore::inspect(path);
        QCOMPARE(int(check.kind), kind);
        // Every kind except Ours comes with a reason for the user.
        QCOMPARE(check.reason.isEmpty(), kind == HistoryFileCheck::Ours);
        QCOMPARE(ReadFile(path), before);
        if (make == u"sql")
            QVERIFY(!QFile::exists(path + u"-wal"_s)); // the log was never switched on
    }

    // The chart's reader takes no write lock: another process's transaction does not hold it up.
    void readerWaitsForNoWriteLock()
    {
        const QString path = newPath();
        HistoryStore writer;
        writer.open(path);
        writer.write({pointOf(makeDb({{12, 40, 500, 0.0125, 9}}), WmzRub, Date1)});
        SqliteDb other;
        QVERIFY(!other.open(path, SqliteDb::ReadWrite).failed());
        // Under SQLite's rollback journal an EXCLUSIVE transaction would shut readers out. With
        // the write-ahead log, readers see the last committed state, which is what the checks
        // below ask for.
        QVERIFY(!other.exec("BEGIN EXCLUSIVE").failed());
        QVERIFY(!other.exec("INSERT INTO watched(from_name, to_name) VALUES('a', 'b')").failed());
        HistoryStore reader;
        // openForReading is the chart's way in, and it does not wait for the write lock.
        reader.openForReading(path);
        QCOMPARE(reader.points(WmzRub).size(), 1);
        QVERIFY(reader.watched().isEmpty()); // the other transaction is not committed
        QVERIFY(!other.exec("ROLLBACK").failed());
        // A reader never makes a file.
        const QString missing = newPath();
        // openForReading throws for a missing file instead of creating it.
        QVERIFY_THROWS_EXCEPTION(HistoryError, reader.openForReading(missing));
        QVERIFY(!QFile::exists(missing));
    }

    // SQLite's codes and the system's errors reach the user in Russian, with the file named.
    void failuresAreToldInRussian_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("expected");
        // Each row gives the setup the test builds and a Russian fragment the message must hold.
        QTest::newRow("a folder in the file's place") << u"folder"_s << u"каталог"_s;
        QTest::newRow("not a database") << u"text"_s << u"не является базой данных"_s;
        QTest::newRow("missing, for reading") << u"missing"_s << u"файл не найден"_s;
        QTest::newRow("no file may grow") << u"full"_s << u"ошибка записи"_s;
        QTest::newRow("locked by another connection") << u"locked"_s << u"файл занят другой программой"_s;
    }

    void failuresAreToldInRussian()
    {
        QFETCH(QString, setup);
        QFETCH(QString, expected);
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QString message;
        HistoryStore store;
        try {
            // Each setup except "locked" fails inside the store and reaches the catch below as a
            // HistoryError.
            if (setup == u"folder") {
                QVERIFY(QDir().mkpath(path));
                store.open(path);
            } else if (setup == u"text") {
                QVERIFY(WriteFile(path, QByteArray("notes\n").repeated(1000)));
                store.open(path);
            } else if (setup == u"missing") {
                store.openForReading(path);
            } else if (setup == u"full") {
                // No file may grow while the store makes its tables.
                OnAFullDisk([&] { store.open(path); });
            } else if (setup == u"locked") {
                // At the level of the connection: the store's own wait would last its ten seconds.
                store.open(path);
                // close frees the file, so the two raw connections below are the only ones on it.
                store.close();
                SqliteDb holder;
                SqliteDb waiter;
                QVERIFY(!holder.open(path, SqliteDb::ReadWrite).failed());
                QVERIFY(!waiter.open(path, SqliteDb::ReadWrite).failed());
                QVERIFY(!holder.exec("BEGIN IMMEDIATE").failed());
                // A zero busy timeout makes the second BEGIN IMMEDIATE fail at once instead of
                // waiting.
                waiter.setBusyTimeout(0);
                const SqliteStatus status = waiter.exec("BEGIN IMMEDIATE");
                QVERIFY(status.failed());
                message = status.message();
            }
        } catch (const HistoryError &e) {
            message = e.text();
        }
        QVERIFY2(message.contains(expected), qPrintable(message));
        // The busy message comes from a bare connection, not from the store, and is not checked
        // for the path.
        if (setup != u"locked")
            QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
        // No English of SQLite's or the system's once the file's name is taken out.
        const QString words = QString(message).remove(QDir::toNativeSeparators(path));
        QVERIFY2(!words.contains(QRegularExpression(u"[A-Za-z]{3,}"_s)), qPrintable(message));
    }

    void retentionRemovesOnlyOlderPoints()
    {
        // now has no time spec. clock rebuilds its reading in UTC, then steps back whole days and
        // adds minutes.
        const QDateTime now(QDate(2024, 12, 15), QTime(12, 0, 0));
        auto clock = [&now](int daysBack, int minutes = 0) {
            return QDateTime(now.date(), now.time(), Qt::UTC).addDays(-daysBack).addSecs(minutes * 60);
        };
        const RatesDb db = makeDb({{12, 40, 500, 0.0125, 9}, {5, 40, 500, 0.0125, 9}});
        HistoryStore store;
        store.open(newPath());
        // clock(365, -1) lies a minute before the year's edge and clock(365, 1) a minute after it.
        // The EUR point is its pair's only point.
        store.write({pointOf(db, WmzRub, clock(400)), pointOf(db, WmzRub, clock(366)),
                     pointOf(db, {Eur, Rub}, clock(365, -1)), pointOf(db, WmzRub, clock(365, 1)),
                     pointOf(db, WmzRub, clock(1))});
        // Three points go: 400 and 366 days back, and the EUR point just over a year back. The WMZ
        // point a minute inside the year stays.
        QCOMPARE(store.applyRetention(365, now), 3);
        QCOMPARE(store.points(WmzRub).size(), 2);
        QCOMPARE(store.points(WmzRub).front().dbDate, clock(365, 1));
        QCOMPARE(store.points({Eur, Rub}).size(), 0);
        // At most once a day, whoever runs it.
        store.write({pointOf(db, WmzRub, clock(500))});
        // 23 hours after the last run is under a day, so retention answers -1 and the 500-day
        // point stays.
        QCOMPARE(store.applyRetention(365, now.addSecs(23 * 3600)), -1);
        QCOMPARE(store.points(WmzRub).size(), 3);
        // A day later the edge moves a day on, so the 500-day point and clock(365, 1) go.
        QCOMPARE(store.applyRetention(365, now.addDays(1)), 2);
        // 0 keeps everything.
        store.write({pointOf(db, WmzRub, clock(5000))});
        // With 0 days, retention does nothing and answers -1, even for a point 5000 days old.
        QCOMPARE(store.applyRetention(0, now.addDays(30)), -1);
        QCOMPARE(store.points(WmzRub).size(), 2);
    }

    void twoWritersLoseNothing()
    {
        // The window's recorder writes 1500 reloads of one pair while the companion records
        // 15 databases of another pair in processes of its own, into the same file.
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QTemporaryDir data;
        // Three small data files in the companion's format with CRLF lines: currencies, one
        // exchanger, and one EUR to RUB offer.
        QVERIFY(WriteFile(data.filePath(u"1.dat"_s), "12;WMZ;WebMoney WMZ\r\n40;RUB;Ruble RUB\r\n5;EUR;Euro EUR\r\n"));
        QVERIFY(WriteFile(data.filePath(u"2.dat"_s), "9;Alpha;http://a.example;;;;;;;;;3;2\r\n"));
        QVERIFY(WriteFile(data.filePath(u"3.dat"_s), "5;40;0.0125;500;9\r\n"));

        HistoryRecorder recorder(path);
        QSignalSpy failed(&recorder, &HistoryRecorder::failed);
        QSignalSpy recorded(&recorder, &HistoryRecorder::recorded);
        const RatesDb db = makeDb({{12, 40, 500, 0.0125, 9}});
        const int reloads = 1500;
        // Recent dates: the companion applies the default retention of a year.
        const QDateTime now = QDateTime::currentDateTime();
        // base is ten days back, and 1500 steps of five minutes, 125 hours, end about five days
        // later, all well inside a year.
        const QDateTime base(now.date().addDays(-10), QTime(0, 0), Qt::UTC);
        for (int i = 0; i < reloads; ++i)
            recorder.record({db, base.addSecs(300LL * i), now, WmzRub, QString(), 0});

        const int runs = 15;
        for (int i = 0; i < runs; ++i) {
            // Each run sets the files' modification time ten minutes after the previous run's, so
            // each run reads a new database date and adds one point.
            const QDateTime stamp = QDateTime(now.date().addDays(-5), QTime(0, 0)).addSecs(600LL * i);
            for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
                QFile f(data.filePath(QLatin1String(name)));
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(stamp, QFileDevice::FileModificationTime));
            }
            QProcess p;
            // The companion binary is found through PULTARO_BIN_DIR, a macro defined by the build.
            p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"),
                    {u"record"_s, u"--dir"_s, data.path(), u"--from"_s, u"Euro EUR"_s, u"--to"_s, u"Ruble RUB"_s,
                     u"--history"_s, path});
            // Each run must end within a minute; its standard error is printed if it fails.
            QVERIFY(p.waitForFinished(60000));
            QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
        }
        // waitForIdle lets the recorder finish its queue before the points are counted.
        recorder.waitForIdle();
        QTRY_COMPARE(recorded.size(), reloads);
        QCOMPARE(failed.size(), 0);
        HistoryStore store;
        store.open(path);
        // Every reload and every run is in the file, so neither writer lost the other's points.
        QCOMPARE(store.points(WmzRub).size(), reloads);
        QCOMPARE(store.points({u"Euro EUR"_s, u"Ruble RUB"_s}).size(), runs);
    }

    void companionCommands()
    {
        const QString path = newPath();
        QTemporaryDir data;
        // Beta writes units received per unit given; Zero is black-listed, with the best rate.
        QVERIFY(WriteFile(data.filePath(u"1.dat"_s), "1;WMZ;WebMoney WMZ\r\n2;RUB;Ruble, RUB\r\n"));
        // The ruble's name holds a comma, which must pass whole through the arguments and the
        // JSON. Alpha's black-list field is "-", Beta's 12 and Zero's 0; offers 2 below shows that
        // only Zero is left out.
        QVERIFY(WriteFile(data.filePath(u"2.dat"_s),
                          "9;Alpha;http://a.example;;;;;;;;;-;2\r\n"
                          "10;Beta \"B\";b.example;;;;;;;;;12;1\r\n"
                          "11;Zero;http://z.example;;;;;;;;;0;2\r\n"));
        // Alpha's 0.0125 becomes 80, Beta's 90 stands as written, and Zero's 100 is black-listed,
        // so Beta is best. The reserve sum adds Alpha's 1234567.891 and Beta's 500.
        QVERIFY(
            WriteFile(data.filePath(u"3.dat"_s), "1;2;0.0125;1234567.891;9\r\n1;2;90;500;10\r\n1;2;0.01;999;11\r\n"));
        // runWithHistory answers with the exit code and the standard output as a pair.
        auto run = [&](const QStringList &args) { return runWithHistory(path, args); };
        const QDateTime stamp(QDate::currentDate().addDays(-1), QTime(9, 30, 15));
        // touch sets all three files' modification time, from which the companion takes the
        // database date.
        auto touch = [&](const QDateTime &t) {
            for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
                QFile f(data.filePath(QLatin1String(name)));
                QVERIFY(f.open(QIODevice::ReadWrite));
                QVERIFY(f.setFileTime(t, QFileDevice::FileModificationTime));
            }
        };
        const QStringList pair{u"--from"_s, u"WebMoney WMZ"_s, u"--to"_s, u"Ruble, RUB"_s};
        QCOMPARE(run({u"watch"_s, u"list"_s}).first, 1); // no such file, and none made
        QVERIFY(!QFile::exists(path));
        QCOMPARE(run(QStringList{u"watch"_s, u"add"_s, u"--dir"_s, data.path()} + pair).first, 0);
        QCOMPARE(run({u"watch"_s, u"list"_s}), std::make_pair(0, u"WebMoney WMZ\tRuble, RUB\n"_s));
        touch(stamp);
        // The first record writes a point for the watched pair; the second sees the same date,
        // adds nothing, and still exits 0.
        QCOMPARE(run({u"record"_s, u"--dir"_s, data.path()}).first, 0);
        QCOMPARE(run({u"record"_s, u"--dir"_s, data.path()}).first, 0); // same database: nothing new
        touch(stamp.addSecs(300));
        QCOMPARE(run({u"record"_s, u"--dir"_s, data.path()}).first, 0);
        QCOMPARE(run(QStringList{u"watch"_s, u"remove"_s} + pair).first, 0);
        // Removing a pair that is not watched exits 1.
        QCOMPARE(run(QStringList{u"watch"_s, u"remove"_s} + pair).first, 1);

        // The expected dates go through databaseDate, the same conversion the companion applies to
        // the file time.
        const QString date1 = databaseDate(stamp).toString(u"dd.MM.yyyy HH:mm:ss"_s);
        const QString date2 = databaseDate(stamp.addSecs(300)).toString(u"dd.MM.yyyy HH:mm:ss"_s);
        const auto json = run(QStringList{u"history"_s, u"--format"_s, u"json"_s} + pair);
        QCOMPARE(json.first, 0);
        QJsonParseError error;
        const QJsonObject document = QJsonDocument::fromJson(json.second.toUtf8(), &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(document[u"to"_s].toString(), u"Ruble, RUB"_s);
        const QJsonArray array = document[u"points"_s].toArray();
        // Two points, because the repeat at the same stamp added none.
        QCOMPARE(array.size(), 2);
        QCOMPARE(array[0][u"db_date"_s].toString(), date1);
        QCOMPARE(array[1][u"db_date"_s].toString(), date2);
        QCOMPARE(array[0][u"exchanger"_s].toString(), u"Beta \"B\""_s);
        QCOMPARE(array[0][u"exchanger_id"_s].toInt(), 10);
        QCOMPARE(array[0][u"rate"_s].toDouble(), 90.0);
        QCOMPARE(array[0][u"reserve"_s].toDouble(), 500.0);
        QCOMPARE(array[0][u"offers"_s].toInt(), 2);
        // Zero's 999 is not in the sum, since Zero is black-listed.
        QCOMPARE(array[0][u"reserve_sum"_s].toDouble(), 1234567.891 + 500);
        QCOMPARE(array[0][u"from_id"_s].toInt(), 1);

        const QString header =
            u"db_date,recorded,from_id,to_id,rate,exchanger_id,exchanger,reserve,offers,reserve_sum"_s;
        const QStringList csv = run(QStringList{u"history"_s, u"--format"_s, u"csv"_s} + pair).second.split(u"\r\n"_s);
        QCOMPARE(csv.size(), 4); // header, two rows, the end of the last line
        QCOMPARE(csv[0], header);
        QVERIFY2(csv[1].startsWith(date1 + u','), qPrintable(csv[1]));
        // CSV quotes the exchanger's name and doubles the quotes inside it; rate 90 is written
        // without decimals.
        QVERIFY2(csv[1].endsWith(u",1,2,90,10,\"Beta \"\"B\"\"\",500,2,1235067.891"_s), qPrintable(csv[1]));
        const QStringList tsv = run(QStringList{u"history"_s, u"--format"_s, u"tsv"_s} + pair).second.split(u'\n');
        QCOMPARE(tsv[0], QString(header).replace(u',', u'\t'));
        // tsv[2] is the second data row; TSV leaves the name unquoted in field 6.
        QCOMPARE(tsv[2].split(u'\t').value(6), u"Beta \"B\""_s);
        // The bounds take the database dates; text is for reading.
        const auto text = run(QStringList{u"history"_s, u"--since"_s, date2} + pair);
        QCOMPARE(text.first, 0);
        QCOMPARE(text.second.count(u'\n'), 1);
        // Both bounds include the date they name: --since date2 keeps only the date2 point, and
        // --until date1 keeps only the first.
        QVERIFY2(text.second.startsWith(date2 + u"  90  Beta"_s), qPrintable(text.second));
        QCOMPARE(run(QStringList{u"history"_s, u"--until"_s, date1} + pair).second.count(u'\n'), 1);
        // An unknown format and an unknown currency both exit 2, unlike the 1 given above for no
        // file or no such watched pair.
        QCOMPARE(run(QStringList{u"history"_s, u"--format"_s, u"xml"_s} + pair).first, 2);
        QCOMPARE(run({u"record"_s, u"--dir"_s, data.path(), u"--from"_s, u"Нет"_s, u"--to"_s, u"Ruble, RUB"_s}).first,
                 2);
    }

    void hoursFollowThePoints()
    {
        const QDateTime hour(QDate(2024, 12, 15), QTime(10, 0), Qt::UTC);
        // A rate of 0 makes a point without an offer.
        const auto point = [](const HistoryPair &pair, const QDateTime &date, double rate, double sum) {
            HistoryPoint p;
            p.pair = pair;
            p.dbDate = date;
            p.recorded = date;
            p.hasOffer = rate > 0;
            p.rate = rate;
            p.reserveSum = sum;
            return p;
        };
        const auto at = [&hour](int minutes) { return hour.addSecs(60LL * minutes); };
        HistoryStore store;
        store.open(newPath());
        // The hour's first and last points have no offer, and one comes after a later one.
        store.write({point(WmzRub, at(5), 80, 10), point(WmzRub, at(30), 95, 30), point(WmzRub, at(55), 0, 7),
                     point(WmzRub, at(70), 85, 1), point({Eur, Rub}, at(10), 60, 2)});
        // 10:05 is already kept, so 70/99 is not written and the hour keeps 80 and 10. Only the
        // no-offer point at 10:00 is added.
        QCOMPARE(store.write({point(WmzRub, at(0), 0, 5), point(WmzRub, at(5), 70, 99)}).added, 1);
        HourSummary first;
        first.hour = hour;
        // The four points are at :00, :05, :30 and :55. Rates count only points with an offer, 80
        // to 95; sums count all points, 5 to 30; lastSum is the 7 of the no-offer point at :55.
        first.points = 4;
        first.hasOffer = true;
        first.firstRate = 80;
        first.lastRate = 95;
        first.lowRate = 80;
        first.highRate = 95;
        first.lowSum = 5;
        first.highSum = 30;
        first.lastSum = 7;
        // The fields in order: hour, points, hasOffer, first, last, low and high rate, then low,
        // high and last sum.
        HourSummary second{hour.addSecs(3600), 1, true, 85, 85, 85, 85, 1, 1, 1};
        QCOMPARE(store.hours(WmzRub), (QVector<HourSummary>{first, second}));
        QCOMPARE(summarizeHours(store.points(WmzRub)), (QVector<HourSummary>{first, second}));
        // Bounds take an hour whole by its start.
        QCOMPARE(store.hours(WmzRub, at(1)), QVector<HourSummary>{second});
        // A lower bound of 10:01 left out the hour that starts at 10:00; this upper bound of 10:59
        // keeps that hour and leaves out 11:00.
        QCOMPARE(store.hours(WmzRub, {}, at(59)), QVector<HourSummary>{first});

        // Removal inside an hour leaves that hour to its later points; at an hour's start, whole.
        QCOMPARE(store.removeBefore(at(20)), 3);
        // removeBefore 10:20 took WMZ :00 and :05 and EUR :10. The hour keeps :30 and :55, with
        // rate 95 only and sums 30 and 7.
        first.points = 2;
        first.firstRate = first.lowRate = 95;
        first.lowSum = 7;
        QCOMPARE(store.hours(WmzRub), (QVector<HourSummary>{first, second}));
        QCOMPARE(store.hours({Eur, Rub}), QVector<HourSummary>{});
        // Before 11:00, the two points left in the first hour go, and the hour goes with them.
        QCOMPARE(store.removeBefore(at(60)), 2);
        QCOMPARE(store.hours(WmzRub), QVector<HourSummary>{second});
        // The chart's hours come from the same stored hours.
        QCOMPARE(store.chart(WmzRub).hours, QVector<HourSummary>{second});
    }

    // Steps on two pairs, the hours compared with those the points give after each one. A step
    // is a write of "minute@rate/sum" points (rate 0: no offer; EUR -> RUB gets the same minutes
    // at rate + 1) or "-minute", a removal of what is before that minute; minutes from 10:00.
    void hoursEqualThePointsAfterEachStep_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::newRow("in order, one point a write") << u"0@80/1 | 5@82/3 | 55@79/2 | 60@81/9 | 65@78/4"_s;
        QTest::newRow("in order, one write across hours") << u"0@80/1 5@82/3 55@79/2 60@81/9 125@78/4"_s;
        QTest::newRow("offers come and go") << u"0@0/5 | 5@0/6 | 10@90/1 | 15@0/7 | 20@70/2 | 25@0/0"_s;
        // A point earlier in its hour than a kept one changes that hour's first rate.
        QTest::newRow("earlier in its hour than a kept one") << u"30@95/30 | 10@70/5 | 20@0/9 40@99/1"_s;
        QTest::newRow("out of order in one write") << u"30@95/30 10@70/5 50@60/2 20@90/8"_s;
        QTest::newRow("an earlier hour after a later one") << u"70@85/1 | 50@80/2 | 55@81/3 | 75@86/4"_s;
        // Writing a kept date again leaves its first values in place; the last step repeats only a
        // kept date.
        QTest::newRow("a kept date again") << u"5@80/10 | 5@70/99 10@75/3 | 10@0/1"_s;
        // -20 cuts the first hour and -60 removes it whole; 62 then lands before the kept 65 in
        // the 11:00 hour.
        QTest::newRow("removal cuts an hour, recording goes on")
            << u"0@80/1 10@90/2 30@70/3 50@85/4 | -20 | 55@60/5 | 45@99/6 65@80/8 | -60 | 62@70/7"_s;
    }

    void hoursEqualThePointsAfterEachStep()
    {
        QFETCH(QString, steps);
        const QDateTime start(QDate(2024, 12, 15), QTime(10, 0), Qt::UTC);
        const HistoryPair eurRub{Eur, Rub};
        HistoryStore store;
        store.open(newPath());
        // A step starting with "-" removes; any other step is a list of points written in one
        // call.
        for (const QString &step : steps.split(u'|')) {
            const QStringList items = step.split(u' ', Qt::SkipEmptyParts);
            if (items.front().startsWith(u'-')) {
                store.removeBefore(start.addSecs(60 * items.front().mid(1).toLongLong()));
            } else {
                QVector<HistoryPoint> points;
                for (const QString &item : items) {
                    // "30@95/30" splits into minute 30, rate 95 and sum 30.
                    const QStringList f = item.split(QRegularExpression(u"[@/]"_s));
                    for (const HistoryPair &pair : {WmzRub, eurRub}) {
                        HistoryPoint &p = points.emplace_back();
                        p.pair = pair;
                        p.dbDate = p.recorded = start.addSecs(60 * f[0].toLongLong());
                        // hasOffer follows the step's rate, so where the step says 0, EUR gets
                        // rate 1 but no offer.
                        p.hasOffer = f[1].toDouble() > 0;
                        p.rate = f[1].toDouble() + (pair == eurRub ? 1 : 0);
                        p.reserveSum = f[2].toDouble();
                    }
                }
                store.write(points);
            }
            for (const HistoryPair &pair : {WmzRub, eurRub}) {
                const QVector<HourSummary> hours = store.hours(pair);
                // After every step, writes and removals alike, the stored hours must equal a fresh
                // summary of the points.
                QVERIFY2(hours == summarizeHours(store.points(pair)), qPrintable(step));
                // No row removes every point, so each pair keeps at least one hour.
                QVERIFY(!hours.isEmpty());
            }
        }
    }

    // The chart draws a year from the hours, each hour in the pixel column its start falls in:
    // every column's lowest and highest rate and reserve sum are those of the points of its hours.
    void yearFromHoursKeepsEachColumnsExtremes()
    {
        const QDateTime last(QDate(2024, 12, 15), QTime(12, 25), Qt::UTC);
        // 105120 is 365 × 288 points five minutes apart, a year ending at 12:25, so the first
        // point falls at :30 of its hour.
        const int count = 105120;
        HistoryStore store;
        store.open(newPath());
        QVector<HistoryPoint> batch;
        for (int i = 0; i < count; ++i) {
            HistoryPoint p;
            p.pair = WmzRub;
            p.dbDate = last.addSecs(-300LL * (count - 1 - i));
            p.recorded = p.dbDate;
            // Points 50003 to 50039 have no offer: 37 points starting at :25 of an hour, so two
            // hours lack an offer entirely and the hours on each side lack it in part.
            p.hasOffer = !(i >= 50003 && i < 50040); // three hours without an offer, cut in the middle
            // A slow wave, a small sawtooth, one spike up and one dip down; a column that drops
            // either extreme shows up in the comparison.
            p.rate = 90 + 3 * std::sin(i / 5000.0) + (i % 13) * 0.01 + (i == 70001 ? 25 : 0) - (i == 104900 ? 30 : 0);
            p.reserveSum = 1e5 + 2e4 * std::sin(i / 3000.0) + (i == 80001 ? 9e4 : 0);
            batch.push_back(p);
            // The year goes in as writes of 2016 points, a week each, with a shorter last one.
            if (batch.size() == 2016 || i == count - 1) {
                store.write(batch);
                batch.clear();
            }
        }
        const HistoryChart chart = store.chart(WmzRub);
        const QVector<StoredPoint> points = store.points(WmzRub);
        QCOMPARE(points.size(), count);
        // 8761 hours: six points in the first hour from :30, 8759 full hours of twelve, and six
        // points in the last hour up to 12:25.
        QCOMPARE(chart.hours.size(), count / 12 + 1);
        // recent holds a week of five-minute points, 7 × 288, plus one, ending at the last point.
        QCOMPARE(chart.recent.size(), 7 * 288 + 1);
        QCOMPARE(chart.recent.back().dbDate, last);

        const auto ms = [](const QDateTime &clock) { return double(clock.toMSecsSinceEpoch()); };
        const auto hourStart = [](const QDateTime &clock) {
            const qint64 secs = clock.toSecsSinceEpoch();
            return QDateTime::fromSecsSinceEpoch(secs - secs % 3600, Qt::UTC);
        };
        std::vector<double> xs, rates, sums;
        for (const HourSummary &h : chart.hours) {
            const double nan = std::numeric_limits<double>::quiet_NaN();
            // Each hour gives two values drawn at its start, low and high, with NaN rates for an
            // hour without an offer.
            xs.insert(xs.end(), 2, ms(h.hour));
            rates.push_back(h.hasOffer ? h.lowRate : nan);
            rates.push_back(h.hasOffer ? h.highRate : nan);
            sums.push_back(h.lowSum);
            sums.push_back(h.highSum);
        }
        // The x range runs from the first hour's start to the last point.
        const double x0 = xs.front(), x1 = ms(last);
        for (const int columns : {701, 1366}) {
            // The clamp puts x1 itself into the last column instead of one past it.
            const auto columnOf = [&](double x) { return std::min(columns - 1, int((x - x0) / (x1 - x0) * columns)); };
            using Extremes = QMap<int, std::pair<double, double>>;
            const auto widen = [](Extremes &e, int column, double y) {
                const auto it = e.find(column);
                if (it == e.end())
                    e.insert(column, {y, y});
                else
                    *it = {std::min(it->first, y), std::max(it->second, y)};
            };
            Extremes rateOfPoints, sumOfPoints, rateDrawn, sumDrawn;
            for (const StoredPoint &p : points) {
                // Each point goes to the column of its hour's start, because that is where the
                // hours are drawn.
                const int column = columnOf(ms(hourStart(p.dbDate)));
                if (p.hasOffer)
                    widen(rateOfPoints, column, p.rate);
                widen(sumOfPoints, column, p.reserveSum);
            }
            for (const int i : thinForDrawing(xs, rates, x0, x1, columns))
                widen(rateDrawn, columnOf(xs[size_t(i)]), rates[size_t(i)]);
            for (const int i : thinForDrawing(xs, sums, x0, x1, columns))
                widen(sumDrawn, columnOf(xs[size_t(i)]), sums[size_t(i)]);
            // Every column holds a point with an offer, so no column is empty.
            QCOMPARE(rateOfPoints.size(), columns);
            // Thinning keeps exactly each column's lowest and highest value over all the points.
            QVERIFY(rateDrawn == rateOfPoints);
            QVERIFY(sumDrawn == sumOfPoints);
        }
    }

    void thinningKeepsEachColumnsExtremes_data()
    {
        QTest::addColumn<QVector<double>>("xs");
        QTest::addColumn<QVector<double>>("ys");
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QVector<int>>("kept");
        // NaN marks a value without an offer. In the first row, column [0,2) has its lowest 1 at
        // index 2 and its highest 9 at index 1; [2,4) has 7 twice, kept once at index 4; [4,6] has
        // index 6 alone; the kept indices come sorted.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        // Columns [0,2) [2,4) [4,6] ... of the range.
        QTest::newRow("lowest and highest in order")
            << QVector<double>{0, 0.5, 1, 1.5, 2, 3, 5} << QVector<double>{5, 9, 1, 5, 7, 7, 3} << 0.0 << 6.0 << 3
            << QVector<int>{1, 2, 4, 6};
        // x = -1 and x = 9 lie outside [0, 2] and are dropped despite their extreme values; of the
        // rest, indices 1 and 3 hold the extremes.
        QTest::newRow("outside the range left out")
            << QVector<double>{-1, 0, 1, 2, 9} << QVector<double>{100, 1, 2, 3, -100} << 0.0 << 2.0 << 1
            << QVector<int>{1, 3};
        // NaN values are skipped, which leaves the first column empty and only index 1 in the
        // second.
        QTest::newRow("no offer is no point")
            << QVector<double>{0, 1, 2} << QVector<double>{nan, 4, nan} << 0.0 << 2.0 << 2 << QVector<int>{1};
        // With x0 equal to x1, both points are kept: the low 1 and the high 2.
        QTest::newRow("one instant") << QVector<double>{3, 3} << QVector<double>{1, 2} << 3.0 << 3.0 << 10
                                     << QVector<int>{0, 1};
    }

    void thinningKeepsEachColumnsExtremes()
    {
        QFETCH(QVector<double>, xs);
        QFETCH(QVector<double>, ys);
        QFETCH(double, x0);
        QFETCH(double, x1);
        QFETCH(int, columns);
        QFETCH(QVector<int>, kept);
        QCOMPARE(thinForDrawing(xs, ys, x0, x1, columns), kept);
    }
};

int main(int argc, char **argv)
{
    // UseIsolatedHome runs before the application object is made and before any test runs.
    UseIsolatedHome();
    QCoreApplication app(argc, argv);
    TstHistory test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history.moc"
