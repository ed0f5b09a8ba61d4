#include "historystore.h"

#include "errortext.h"
#include "sqlitedb.h"

#include "settings/regfile.h"
#include "settings/settings.h"
#include "util/datadir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>

#include <sys/stat.h>

#include <cerrno>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

namespace {

// How much of the file the reads map (a year of 50 pairs is about as much).
constexpr qint64 MapBytes = 256LL * 1024 * 1024;

// A pair's points and hours grow each at its own place in the tree, so a full page is split in
// the middle and its pages stay some way short of full: smaller pages leave less of that empty.
// 2 KiB pages make a pair's year about 1 % smaller than the default 4 KiB (1 KiB ones, more
// pages, no smaller).
constexpr int PageBytes = 2048;

QString where(const QString &path) { return QDir::toNativeSeparators(path); }

// SQLite's failures become the store's; damage says that trying again cannot mend the file.
void check(const QString &path, const SqliteStatus &status)
{
    if (status.failed())
        throw HistoryError(QStringLiteral("История курсов (%1): %2").arg(where(path), status.message()),
                           status.isDamage());
}

[[noreturn]] void raiseNewer(const QString &path)
{
    throw HistoryError(QStringLiteral("История курсов (%1) записана более новой версией программы.").arg(where(path)),
                       false);
}

// The hours' rows of the points that WHERE picks. The window functions give each hour its first
// and last best rate (of the points with an offer) and the reserve sum of its last point.
#define PULTARO_HOURS_OF_POINTS(WHERE)                                                                                 \
    "INSERT INTO hours(pair_id, hour, points, first_rate, last_rate, low_rate, high_rate, low_sum, high_sum,"          \
    " last_sum) SELECT pair_id, hour, count(*), max(first_rate), max(last_rate), min(rate), max(rate),"                \
    " min(reserve_sum), max(reserve_sum), max(last_sum) FROM (SELECT pair_id, db_date / 3600 AS hour, rate,"           \
    " reserve_sum, first_value(rate) OVER (PARTITION BY pair_id, db_date / 3600 ORDER BY rate IS NULL, db_date)"       \
    " AS first_rate, first_value(rate) OVER (PARTITION BY pair_id, db_date / 3600 ORDER BY rate IS NULL,"              \
    " db_date DESC) AS last_rate, first_value(reserve_sum) OVER (PARTITION BY pair_id, db_date / 3600"                 \
    " ORDER BY db_date DESC) AS last_sum FROM points " WHERE ") GROUP BY pair_id, hour"

// The schema, one step per version: step i brings a file of version i to version i + 1. A new
// version appends a step; files written by older builds go through the steps they miss.
const char *const MigrationSteps[] = {
    // 0 -> 1
    // In the order the pairs were added.
    "CREATE TABLE watched(id INTEGER PRIMARY KEY, from_name TEXT NOT NULL, to_name TEXT NOT NULL,"
    " UNIQUE(from_name, to_name));"
    "CREATE TABLE pairs(id INTEGER PRIMARY KEY, from_name TEXT NOT NULL, to_name TEXT NOT NULL,"
    " UNIQUE(from_name, to_name));"
    "CREATE TABLE exchangers(id INTEGER PRIMARY KEY, obmennik_id INTEGER NOT NULL, name TEXT NOT NULL,"
    " UNIQUE(obmennik_id, name));"
    // Keyed by pair and database date: one point per database, a pair's year read in order
    // from one range of the tree. rate and exchanger are NULL when the pair had no offer.
    "CREATE TABLE points(pair_id INTEGER NOT NULL REFERENCES pairs(id), db_date INTEGER NOT NULL,"
    " recorded INTEGER NOT NULL, from_id INTEGER NOT NULL, to_id INTEGER NOT NULL, rate REAL,"
    " exchanger INTEGER REFERENCES exchangers(id), reserve REAL, offers INTEGER NOT NULL,"
    " reserve_sum REAL NOT NULL, PRIMARY KEY(pair_id, db_date)) WITHOUT ROWID;"
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value) WITHOUT ROWID;",
    // 1 -> 2: a pair's year in under 5 MB. A point names its currencies' ids and its exchanger
    // (0: none) by one row of a small table, the same for hours or months of points; the
    // recording time is kept as the seconds after the database date, two bytes instead of six.
    // Every point is kept.
    "CREATE TABLE sources(id INTEGER PRIMARY KEY, from_id INTEGER NOT NULL, to_id INTEGER NOT NULL,"
    " exchanger INTEGER NOT NULL, UNIQUE(from_id, to_id, exchanger));"
    "INSERT INTO sources(from_id, to_id, exchanger) SELECT DISTINCT from_id, to_id, coalesce(exchanger, 0)"
    " FROM points ORDER BY 1, 2, 3;"
    "CREATE TABLE points_v2(pair_id INTEGER NOT NULL REFERENCES pairs(id), db_date INTEGER NOT NULL,"
    " source INTEGER NOT NULL REFERENCES sources(id), rate REAL, reserve REAL, offers INTEGER NOT NULL,"
    " reserve_sum REAL NOT NULL, recorded_after INTEGER NOT NULL, PRIMARY KEY(pair_id, db_date)) WITHOUT ROWID;"
    "INSERT INTO points_v2 SELECT p.pair_id, p.db_date, s.id, p.rate, p.reserve, p.offers, p.reserve_sum,"
    " p.recorded - p.db_date FROM points p JOIN sources s ON s.from_id = p.from_id AND s.to_id = p.to_id"
    " AND s.exchanger = coalesce(p.exchanger, 0) ORDER BY p.pair_id, p.db_date;"
    "DROP TABLE points;"
    "ALTER TABLE points_v2 RENAME TO points;",
    // 2 -> 3: one row per pair and hour beside the points, kept with them by every write and
    // removal, so that the chart reads a year as 8,760 rows. The rates are NULL for an hour
    // without an offer. Built here from the points already kept.
    "CREATE TABLE hours(pair_id INTEGER NOT NULL REFERENCES pairs(id), hour INTEGER NOT NULL,"
    " points INTEGER NOT NULL, first_rate REAL, last_rate REAL, low_rate REAL, high_rate REAL,"
    " low_sum REAL NOT NULL, high_sum REAL NOT NULL, last_sum REAL NOT NULL, PRIMARY KEY(pair_id, hour))"
    " WITHOUT ROWID;" PULTARO_HOURS_OF_POINTS("") ";",
    // 3 -> 4: alert rules on the recorded pairs with their state, and the log of their firings.
    // A rule's meaning of threshold goes by kind (raterules.h); command is a JSON array, the
    // program then its arguments. A firing keeps its database date for retention, which cuts
    // the log where it cuts the points.
    "CREATE TABLE rules(id INTEGER PRIMARY KEY, from_name TEXT NOT NULL, to_name TEXT NOT NULL,"
    " kind INTEGER NOT NULL, way INTEGER NOT NULL, threshold REAL NOT NULL, margin REAL NOT NULL,"
    " hours REAL NOT NULL, give REAL NOT NULL, hops INTEGER NOT NULL, at_least INTEGER NOT NULL,"
    " quiet_minutes INTEGER NOT NULL, enabled INTEGER NOT NULL, snoozed_until INTEGER, command TEXT,"
    " armed INTEGER NOT NULL, last_fired INTEGER);"
    "CREATE TABLE firings(id INTEGER PRIMARY KEY, time INTEGER NOT NULL, rule INTEGER NOT NULL,"
    " from_name TEXT NOT NULL, to_name TEXT NOT NULL, value REAL NOT NULL, db_date INTEGER NOT NULL);"
    "CREATE INDEX firings_db_date ON firings(db_date);",
};
static_assert(std::size(MigrationSteps) == HistoryStore::SchemaVersion);

// The database date is a clock reading without zone: kept as the seconds of that reading.
qint64 dateKey(const QDateTime &clock) { return QDateTime(clock.date(), clock.time(), Qt::UTC).toSecsSinceEpoch(); }

// The tables every version of the schema has: a database without them is another program's.
const char *const OwnTables[] = {"watched", "pairs", "exchangers", "points", "meta"};

// Whether the database holds every table of ours; false with status set when it could not be read.
bool hasOwnTables(SqliteDb &db, SqliteStatus &status)
{
    QSet<QString> tables;
    SqliteStatement names = db.prepare("SELECT name FROM sqlite_master WHERE type = 'table'");
    while ((status = names.step()).isRow())
        tables.insert(names.text(0));
    if (status.failed())
        return false;
    for (const char *table : OwnTables)
        if (!tables.contains(QLatin1String(table)))
            return false;
    return true;
}

// How long a process waits for another one that is setting the same damaged file aside.
constexpr int SetAsideLockMs = 5000;

// The hour of a kept date, as SQLite divides (database dates are all after 1970).
constexpr qint64 SecsPerHour = 3600;
qint64 hourOf(qint64 dateKey) { return dateKey / SecsPerHour; }

} // namespace

HistoryFileId HistoryFileId::of(const QString &path)
{
    struct stat st { };
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {quint64(st.st_dev), quint64(st.st_ino)};
}

QVector<HourSummary> summarizeHours(std::span<const StoredPoint> points)
{
    QVector<HourSummary> hours;
    qint64 current = std::numeric_limits<qint64>::min();
    for (const StoredPoint &p : points) {
        const qint64 hour = hourOf(dateKey(p.dbDate));
        if (hour != current || hours.isEmpty()) {
            current = hour;
            HourSummary &h = hours.emplace_back();
            h.hour = QDateTime::fromSecsSinceEpoch(hour * SecsPerHour, Qt::UTC);
            h.lowSum = h.highSum = p.reserveSum;
        }
        HourSummary &h = hours.back();
        ++h.points;
        h.lowSum = std::min(h.lowSum, p.reserveSum);
        h.highSum = std::max(h.highSum, p.reserveSum);
        h.lastSum = p.reserveSum;
        if (!p.hasOffer)
            continue;
        if (!h.hasOffer) {
            h.hasOffer = true;
            h.firstRate = h.lowRate = h.highRate = p.rate;
        }
        h.lastRate = p.rate;
        h.lowRate = std::min(h.lowRate, p.rate);
        h.highRate = std::max(h.highRate, p.rate);
    }
    return hours;
}

QString historyFilePath() { return UserDataDir() + QStringLiteral("/history.sqlite"); }

// The connection is SQLite's own, opened in its multi-thread mode: the store may be used from
// one thread after another (the recorder's tasks run on whichever thread of its pool is free),
// as long as never from two at once.
struct HistoryStore::Impl {
    SqliteDb db;
    QHash<QString, qint64> pairIds;      // "from\x1fto" -> pairs.id
    QHash<QString, qint64> exchangerIds; // "id\x1fname" -> exchangers.id
    QHash<QString, qint64> sourceIds;    // "from\x1fto\x1fexchanger" -> sources.id

    // The hours of one pair built again from its points: the old rows go first, so that an hour
    // whose points were all removed goes too.
    struct HourRefresh {
        SqliteStatement clear;
        SqliteStatement fill;
        explicit HourRefresh(SqliteDb &db)
            : clear(db.prepare("DELETE FROM hours WHERE pair_id = ?1 AND hour >= ?2 AND hour < ?3")),
              fill(db.prepare(
                  PULTARO_HOURS_OF_POINTS("WHERE pair_id = ?1 AND db_date >= ?2 * 3600 AND db_date < ?3 * 3600")))
        {
        }
    };
    void refreshHours(const QString &path, HourRefresh &q, qint64 pairId, qint64 fromHour, qint64 toHour)
    {
        for (SqliteStatement *statement : {&q.clear, &q.fill}) {
            statement->bind(1, pairId).bind(2, fromHour).bind(3, toHour);
            run(path, *statement);
        }
    }

    void exec(const QString &path, const char *sql) { check(path, db.exec(sql)); }
    void exec(const QString &path, const QString &sql) { check(path, db.exec(sql)); }
    // True for a row, false at the end; a failure (of the step, a bind or the preparation) raises.
    static bool row(const QString &path, SqliteStatement &q)
    {
        const SqliteStatus status = q.step();
        if (status.isRow())
            return true;
        check(path, status);
        return false;
    }
    // Runs a statement that returns no rows; the rows it changed.
    int run(const QString &path, SqliteStatement &q)
    {
        while (row(path, q)) { }
        q.reset();
        return db.changes();
    }
};

HistoryStore::HistoryStore() = default;

HistoryStore::~HistoryStore() { close(); }

bool HistoryStore::isOpen() const { return d && d->db.isOpen(); }

void HistoryStore::close() { d.reset(); }

void HistoryStore::open(const QString &path)
{
    close();
    m_path = path;
    m_fileId = {};
    QDir().mkpath(QFileInfo(path).absolutePath());
    d = std::make_unique<Impl>();
    try {
        check(path, d->db.open(path, SqliteDb::ReadWrite | SqliteDb::Create));
        m_fileId = HistoryFileId::of(path);
        d->db.setBusyTimeout(BusyTimeoutMs);
        // Only a new file takes it (before its first page is written); a file keeps its own.
        d->exec(path, QStringLiteral("PRAGMA page_size=%1").arg(PageBytes));
        // A file of a newer program is left exactly as it is: no log switched on, no step run.
        // So is a file of a version of ours without our tables: another program's database in the
        // history's place. It is taken as damage, so that the monitor keeps it aside and goes on
        // with a new history. (A file of version 0 is new to us, whatever it holds: the first step
        // adds our tables.) One read transaction: the version and the tables of one moment,
        // whatever another process migrates meanwhile.
        d->exec(path, "BEGIN");
        const int found = schemaVersion();
        if (found > SchemaVersion)
            raiseNewer(path);
        SqliteStatus status;
        if (found > 0 && !hasOwnTables(d->db, status)) {
            check(path, status);
            throw HistoryError(
                QStringLiteral("История курсов (%1): это база данных другой программы, а не история курсов.")
                    .arg(where(path)),
                true);
        }
        d->exec(path, "COMMIT");
        // The log lets the window read while the companion writes, and the reverse.
        d->exec(path, "PRAGMA journal_mode=WAL");
        d->exec(path, "PRAGMA synchronous=NORMAL");
        d->exec(path, "PRAGMA foreign_keys=ON");
        // A year of a pair is megabytes of pages, more than the default page cache holds: read
        // through a mapping instead of a copy by a system call per page on every read.
        d->exec(path, QStringLiteral("PRAGMA mmap_size=%1").arg(MapBytes));
        // Read the version inside a write transaction: two programs starting at once migrate once.
        SqliteTransaction migration(d->db);
        check(path, migration.status());
        const int version = schemaVersion();
        if (version > SchemaVersion)
            raiseNewer(path);
        for (int step = version; step < SchemaVersion; ++step) {
            d->exec(path, MigrationSteps[step]);
            d->exec(path, QStringLiteral("PRAGMA user_version=%1").arg(step + 1));
        }
        check(path, migration.commit());
    } catch (...) {
        close();
        throw;
    }
}

void HistoryStore::openForReading(const QString &path)
{
    close();
    m_path = path;
    m_fileId = {};
    d = std::make_unique<Impl>();
    try {
        // No Create: a reader never makes a file appear.
        check(path, d->db.open(path, SqliteDb::ReadWrite));
        m_fileId = HistoryFileId::of(path);
        d->db.setBusyTimeout(BusyTimeoutMs);
        const int version = schemaVersion();
        if (version > SchemaVersion)
            raiseNewer(path);
        if (version < SchemaVersion) {
            // Only a migration writes; it runs where the reader runs, off the window's thread.
            open(path);
            return;
        }
        d->exec(path, QStringLiteral("PRAGMA mmap_size=%1").arg(MapBytes));
    } catch (...) {
        close();
        throw;
    }
}

HistoryFileCheck HistoryStore::inspect(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {HistoryFileCheck::Missing, systemErrorText(ENOENT)};
    if (!info.isFile())
        return {HistoryFileCheck::NotAFile, info.isDir() ? systemErrorText(EISDIR) : QStringLiteral("это не файл")};
    // SQLite makes a new file empty and writes its first page later: another process may be
    // making this history right now.
    if (info.size() == 0)
        return {HistoryFileCheck::Empty, QStringLiteral("файл пуст")};
    QFile file(path);
    errno = 0;
    if (!file.open(QIODevice::ReadOnly))
        return {HistoryFileCheck::Unreadable, fileErrorText(file.error(), errno)};
    // SQLite's own header: anything else is not a database, whatever SQLite would make of it.
    static const QByteArray Header("SQLite format 3", 16);
    if (file.read(Header.size()) != Header)
        return {HistoryFileCheck::NotADatabase, QStringLiteral("файл не является базой данных SQLite")};
    file.close();

    SqliteDb db;
    const auto failure = [](const SqliteStatus &status) {
        return HistoryFileCheck{status.isDamage() ? HistoryFileCheck::NotADatabase : HistoryFileCheck::Unreadable,
                                status.message()};
    };
    // Read and write, though nothing is written: the last connection to a file in WAL mode
    // removes its log and index on closing, and a read-only one would leave them behind.
    if (const SqliteStatus status = db.open(path, SqliteDb::ReadWrite); status.failed())
        return failure(status);
    db.setBusyTimeout(BusyTimeoutMs);
    SqliteStatement v = db.prepare("PRAGMA user_version");
    SqliteStatus status = v.step();
    if (status.failed())
        return failure(status);
    const int version = v.int32(0);
    if (version > SchemaVersion)
        return {HistoryFileCheck::Newer, QStringLiteral("файл записан более новой версией программы")};
    if (version == 0) {
        // No table yet: a new file whose first step another process is about to run.
        SqliteStatement count = db.prepare("SELECT count(*) FROM sqlite_master");
        if ((status = count.step()).failed())
            return failure(status);
        if (count.int64(0) == 0)
            return {HistoryFileCheck::Empty, QStringLiteral("файл пуст")};
    }
    const bool own = version >= 1 && hasOwnTables(db, status);
    if (status.failed())
        return failure(status);
    if (!own)
        return {HistoryFileCheck::Foreign, QStringLiteral("это база данных другой программы, а не история курсов")};
    return {HistoryFileCheck::Ours, QString()};
}

HistoryStore::SetAsideResult HistoryStore::setAsideDamaged(const QString &path, const HistoryFileId &damaged,
                                                           const QDateTime &now)
{
    // Beside the history, in the program's own folder: only the default history is set aside.
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(SetAsideLockMs))
        return {};
    if (!damaged.isValid() || HistoryFileId::of(path) != damaged)
        return {SetAsideResult::AlreadyReplaced, QString()};
    const QString aside = setAside(path, now);
    if (aside.isEmpty())
        return {};
    return {SetAsideResult::Moved, aside};
}

QString HistoryStore::setAside(const QString &path, const QDateTime &now)
{
    const QFileInfo info(path);
    QString aside = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-damaged-") +
        now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'.' + info.suffix();
    for (int n = 2; QFile::exists(aside); ++n)
        aside = info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral("-damaged-") +
            now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + u'-' + QString::number(n) + u'.' + info.suffix();
    if (!QFile::rename(path, aside))
        return QString();
    // The log belongs to the damaged file: replayed into a new one it would damage that too.
    for (const char *suffix : {"-wal", "-shm"}) {
        const QString from = path + QLatin1String(suffix);
        if (QFile::exists(from) && !QFile::rename(from, aside + QLatin1String(suffix)))
            QFile::remove(from);
    }
    return aside;
}

int HistoryStore::schemaVersion()
{
    SqliteStatement v = d->db.prepare("PRAGMA user_version");
    return Impl::row(m_path, v) ? v.int32(0) : 0;
}

HistoryWriteResult HistoryStore::write(const QVector<HistoryPoint> &points)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    HistoryWriteResult result;
    if (points.isEmpty())
        return result;
    SqliteDb &db = d->db;
    SqliteStatement insertPair = db.prepare("INSERT OR IGNORE INTO pairs(from_name, to_name) VALUES(?, ?)");
    SqliteStatement selectPair = db.prepare("SELECT id FROM pairs WHERE from_name = ? AND to_name = ?");
    SqliteStatement insertExchanger = db.prepare("INSERT OR IGNORE INTO exchangers(obmennik_id, name) VALUES(?, ?)");
    SqliteStatement selectExchanger = db.prepare("SELECT id FROM exchangers WHERE obmennik_id = ? AND name = ?");
    SqliteStatement insertSource =
        db.prepare("INSERT OR IGNORE INTO sources(from_id, to_id, exchanger) VALUES(?, ?, ?)");
    SqliteStatement selectSource =
        db.prepare("SELECT id FROM sources WHERE from_id = ? AND to_id = ? AND exchanger = ?");
    SqliteStatement insertPoint = db.prepare("INSERT OR IGNORE INTO points(pair_id, db_date, source, rate, reserve, "
                                             "offers, reserve_sum, recorded_after) VALUES(?, ?, ?, ?, ?, ?, ?, ?)");
    // A point after every other of its hour changes the hour's row by itself: the first rate
    // stays, the rest follows the new point. A point before a later one of its hour (recorded out
    // of order) is left out here, and its hour built again from the points.
    SqliteStatement addToHour = db.prepare(
        "INSERT INTO hours(pair_id, hour, points, first_rate, last_rate, low_rate, high_rate, low_sum, high_sum,"
        " last_sum) SELECT ?1, ?2, 1, ?4, ?4, ?4, ?4, ?5, ?5, ?5 WHERE NOT EXISTS(SELECT 1 FROM points"
        " WHERE pair_id = ?1 AND db_date > ?3 AND db_date < (?2 + 1) * 3600) ON CONFLICT(pair_id, hour) DO UPDATE"
        " SET points = points + 1, first_rate = coalesce(first_rate, excluded.first_rate),"
        " last_rate = coalesce(excluded.last_rate, last_rate),"
        " low_rate = coalesce(min(low_rate, excluded.low_rate), low_rate, excluded.low_rate),"
        " high_rate = coalesce(max(high_rate, excluded.high_rate), high_rate, excluded.high_rate),"
        " low_sum = min(low_sum, excluded.low_sum), high_sum = max(high_sum, excluded.high_sum),"
        " last_sum = excluded.last_sum");

    // A row in, then its id out: the ids stay valid for as long as the file does. bindKey binds
    // the row's values to a statement of either kind.
    auto idOf = [this](QHash<QString, qint64> &cache, SqliteStatement &insert, SqliteStatement &select, auto bindKey,
                       const QString &key) {
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        bindKey(insert);
        d->run(m_path, insert);
        bindKey(select);
        if (!Impl::row(m_path, select))
            throw HistoryError(QStringLiteral("История курсов (%1): строка не найдена после вставки.").arg(m_path),
                               true);
        const qint64 id = select.int64(0);
        select.reset();
        cache.insert(key, id);
        return id;
    };

    // The hours of pairs that got a point out of order: built again from the points once the
    // points are in.
    std::set<std::pair<qint64, qint64>> rebuild;
    try {
        SqliteTransaction transaction(db);
        check(m_path, transaction.status());
        for (const HistoryPoint &p : points) {
            const qint64 pairId = idOf(
                d->pairIds, insertPair, selectPair,
                [&p](SqliteStatement &q) { q.bind(1, p.pair.from).bind(2, p.pair.to); },
                p.pair.from + QChar(0x1f) + p.pair.to);
            qint64 exchanger = 0;
            if (p.hasOffer)
                exchanger = idOf(
                    d->exchangerIds, insertExchanger, selectExchanger,
                    [&p](SqliteStatement &q) { q.bind(1, p.exchangerId).bind(2, p.exchangerName); },
                    QString::number(p.exchangerId) + QChar(0x1f) + p.exchangerName);
            const qint64 source = idOf(
                d->sourceIds, insertSource, selectSource,
                [&p, exchanger](SqliteStatement &q) { q.bind(1, p.fromId).bind(2, p.toId).bind(3, exchanger); },
                QStringLiteral("%1\x1f%2\x1f%3").arg(p.fromId).arg(p.toId).arg(exchanger));
            const qint64 date = dateKey(p.dbDate);
            insertPoint.bind(1, pairId).bind(2, date).bind(3, source);
            if (p.hasOffer)
                insertPoint.bind(4, p.rate).bind(5, p.reserve);
            else
                insertPoint.bind(4, nullptr).bind(5, nullptr);
            insertPoint.bind(6, p.offers).bind(7, p.reserveSum).bind(8, p.recorded.toSecsSinceEpoch() - date);
            if (d->run(m_path, insertPoint) > 0) {
                ++result.added;
                const qint64 hour = hourOf(date);
                addToHour.bind(1, pairId).bind(2, hour).bind(3, date).bind(5, p.reserveSum);
                if (p.hasOffer)
                    addToHour.bind(4, p.rate);
                else
                    addToHour.bind(4, nullptr);
                if (d->run(m_path, addToHour) == 0)
                    rebuild.emplace(pairId, hour);
            } else {
                ++result.unchanged;
            }
        }
        if (!rebuild.empty()) {
            Impl::HourRefresh refresh(db);
            for (const auto &[pairId, hour] : rebuild)
                d->refreshHours(m_path, refresh, pairId, hour, hour + 1);
        }
        check(m_path, transaction.commit());
    } catch (...) {
        // What was cached in the rolled back transaction may not exist.
        d->pairIds.clear();
        d->exchangerIds.clear();
        d->sourceIds.clear();
        throw;
    }
    return result;
}

QVector<HistoryPair> HistoryStore::watched()
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("SELECT from_name, to_name FROM watched ORDER BY id");
    QVector<HistoryPair> pairs;
    while (Impl::row(m_path, q))
        pairs.push_back({q.text(0), q.text(1)});
    return pairs;
}

bool HistoryStore::isWatched(const HistoryPair &pair) { return watched().contains(pair); }

bool HistoryStore::addWatched(const HistoryPair &pair)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("INSERT OR IGNORE INTO watched(from_name, to_name) VALUES(?, ?)");
    q.bind(1, pair.from).bind(2, pair.to);
    return d->run(m_path, q) > 0;
}

bool HistoryStore::removeWatched(const HistoryPair &pair)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("DELETE FROM watched WHERE from_name = ? AND to_name = ?");
    q.bind(1, pair.from).bind(2, pair.to);
    return d->run(m_path, q) > 0;
}

QStringList HistoryStore::currencyNames()
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("SELECT from_name FROM pairs UNION SELECT to_name FROM pairs UNION "
                                      "SELECT from_name FROM watched UNION SELECT to_name FROM watched");
    QStringList names;
    while (Impl::row(m_path, q))
        names << q.text(0);
    return names;
}

QVector<HistoryPair> HistoryStore::pairs()
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    // A pair whose points retention removed all keeps its row: it has no history to show.
    SqliteStatement q =
        d->db.prepare("SELECT from_name, to_name FROM pairs p WHERE EXISTS(SELECT 1 FROM points "
                      "WHERE pair_id = p.id) UNION SELECT from_name, to_name FROM watched ORDER BY 1, 2");
    QVector<HistoryPair> found;
    while (Impl::row(m_path, q))
        found.push_back({q.text(0), q.text(1)});
    return found;
}

QVector<StoredPoint> HistoryStore::points(const HistoryPair &pair, const QDateTime &since, const QDateTime &until)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    QVector<StoredPoint> result;
    const qint64 pairId = this->pairId(pair);
    if (pairId < 0)
        return result;

    // The small tables whole, once per read: a year of points names a few dozen of their rows.
    struct Source {
        int fromId = 0;
        int toId = 0;
        int exchangerId = 0;
        QString exchangerName;
    };
    QHash<qint64, Source> sources;
    SqliteStatement sq = d->db.prepare("SELECT s.id, s.from_id, s.to_id, e.obmennik_id, e.name FROM sources s"
                                       " LEFT JOIN exchangers e ON e.id = s.exchanger");
    while (Impl::row(m_path, sq))
        sources.insert(sq.int64(0), {sq.int32(1), sq.int32(2), sq.int32(3), sq.text(4)});

    SqliteStatement q = d->db.prepare("SELECT db_date, recorded_after, source, rate, reserve, offers, reserve_sum "
                                      "FROM points WHERE pair_id = ?1 AND db_date >= ?2 AND db_date <= ?3 "
                                      "ORDER BY db_date");
    q.bind(1, pairId)
        .bind(2, since.isValid() ? dateKey(since) : std::numeric_limits<qint64>::min())
        .bind(3, until.isValid() ? dateKey(until) : std::numeric_limits<qint64>::max());
    // The source of the last point, unchanged for runs of points: no lookup, no copy per point.
    const Source none;
    const Source *source = &none;
    qint64 lastSource = -1;
    while (Impl::row(m_path, q)) {
        StoredPoint &p = result.emplace_back();
        const qint64 date = q.int64(0);
        p.dbDate = QDateTime::fromSecsSinceEpoch(date, Qt::UTC);
        // In UTC: a local time would cost a zone lookup per point; callers convert what they show.
        p.recorded = QDateTime::fromSecsSinceEpoch(date + q.int64(1), Qt::UTC);
        if (const qint64 id = q.int64(2); id != lastSource) {
            lastSource = id;
            const auto it = sources.constFind(id);
            source = it == sources.constEnd() ? &none : &*it;
        }
        p.fromId = source->fromId;
        p.toId = source->toId;
        p.hasOffer = !q.isNull(3);
        if (p.hasOffer) {
            p.rate = q.real(3);
            p.exchangerId = source->exchangerId;
            p.exchangerName = source->exchangerName;
            p.reserve = q.real(4);
        }
        p.offers = q.int32(5);
        p.reserveSum = q.real(6);
    }
    return result;
}

qint64 HistoryStore::pairId(const HistoryPair &pair)
{
    SqliteStatement q = d->db.prepare("SELECT id FROM pairs WHERE from_name = ? AND to_name = ?");
    q.bind(1, pair.from).bind(2, pair.to);
    return Impl::row(m_path, q) ? q.int64(0) : -1;
}

QVector<HourSummary> HistoryStore::hours(const HistoryPair &pair, const QDateTime &since, const QDateTime &until)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    QVector<HourSummary> result;
    const qint64 pairId = this->pairId(pair);
    if (pairId < 0)
        return result;
    SqliteStatement q = d->db.prepare("SELECT hour, points, first_rate, last_rate, low_rate, high_rate, low_sum, "
                                      "high_sum, last_sum FROM hours WHERE pair_id = ?1 AND hour >= ?2 AND "
                                      "hour <= ?3 ORDER BY hour");
    // An hour is in when its start is: a bound inside an hour leaves that hour out or in whole.
    const auto hourBound = [](const QDateTime &bound, qint64 open) {
        if (!bound.isValid())
            return open;
        const qint64 key = dateKey(bound);
        return hourOf(key) + (key % SecsPerHour > 0 && open < 0 ? 1 : 0);
    };
    q.bind(1, pairId)
        .bind(2, hourBound(since, std::numeric_limits<qint64>::min()))
        .bind(3, hourBound(until, std::numeric_limits<qint64>::max()));
    while (Impl::row(m_path, q)) {
        HourSummary &h = result.emplace_back();
        h.hour = QDateTime::fromSecsSinceEpoch(q.int64(0) * SecsPerHour, Qt::UTC);
        h.points = q.int32(1);
        h.hasOffer = !q.isNull(2);
        if (h.hasOffer) {
            h.firstRate = q.real(2);
            h.lastRate = q.real(3);
            h.lowRate = q.real(4);
            h.highRate = q.real(5);
        }
        h.lowSum = q.real(6);
        h.highSum = q.real(7);
        h.lastSum = q.real(8);
    }
    return result;
}

QDateTime HistoryStore::lastDate(const HistoryPair &pair)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    const qint64 pairId = this->pairId(pair);
    if (pairId < 0)
        return {};
    SqliteStatement last = d->db.prepare("SELECT max(db_date) FROM points WHERE pair_id = ?");
    last.bind(1, pairId);
    if (!Impl::row(m_path, last) || last.isNull(0))
        return {};
    return QDateTime::fromSecsSinceEpoch(last.int64(0), Qt::UTC);
}

HistoryChart HistoryStore::chart(const HistoryPair &pair)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    HistoryChart chart;
    // One read transaction: a recording in between would leave the hours and the points apart.
    check(m_path, d->db.exec("BEGIN"));
    const auto end = qScopeGuard([this] { (void)d->db.exec("COMMIT"); });
    const QDateTime lastDate = this->lastDate(pair);
    if (!lastDate.isValid())
        return chart;
    chart.recent = points(pair, lastDate.addDays(-HistoryChart::RecentDays));
    chart.hours = hours(pair);
    return chart;
}

int HistoryStore::removeBefore(const QDateTime &cutoff)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    const qint64 key = dateKey(cutoff);
    // By pair, so that each pair's range of the key is cut instead of the whole table read.
    SqliteStatement q = d->db.prepare("DELETE FROM points WHERE pair_id IN (SELECT id FROM pairs) AND db_date < ?");
    q.bind(1, key);
    const int removed = d->run(m_path, q);
    SqliteStatement log = d->db.prepare("DELETE FROM firings WHERE db_date < ?");
    log.bind(1, key);
    d->run(m_path, log);
    // The hours go with their points: those wholly before the cutoff at once, the one it cuts
    // built again from the points it keeps.
    SqliteStatement hours = d->db.prepare("DELETE FROM hours WHERE pair_id IN (SELECT id FROM pairs) AND hour < ?");
    hours.bind(1, hourOf(key));
    d->run(m_path, hours);
    if (key % SecsPerHour != 0) {
        QVector<qint64> pairs;
        SqliteStatement ids = d->db.prepare("SELECT id FROM pairs");
        while (Impl::row(m_path, ids))
            pairs << ids.int64(0);
        Impl::HourRefresh refresh(d->db);
        for (const qint64 id : std::as_const(pairs))
            d->refreshHours(m_path, refresh, id, hourOf(key), hourOf(key) + 1);
    }
    return removed;
}

int HistoryStore::applyRetention(int days, const QDateTime &now)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    if (days <= 0)
        return -1;
    SqliteTransaction transaction(d->db);
    check(m_path, transaction.status());
    SqliteStatement last = d->db.prepare("SELECT value FROM meta WHERE key = 'last_retention'");
    const qint64 lastRun = Impl::row(m_path, last) ? last.int64(0) : std::numeric_limits<qint64>::min();
    last.reset();
    const qint64 nowSecs = now.toSecsSinceEpoch();
    if (lastRun != std::numeric_limits<qint64>::min() && nowSecs - lastRun < 24 * 3600 && nowSecs >= lastRun) {
        check(m_path, transaction.commit());
        return -1;
    }
    const QDateTime local = now.toLocalTime();
    const int removed = removeBefore(QDateTime(local.date(), local.time(), Qt::UTC).addDays(-days));
    SqliteStatement mark = d->db.prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('last_retention', ?)");
    mark.bind(1, nowSecs);
    d->run(m_path, mark);
    check(m_path, transaction.commit());
    return removed;
}

namespace {

QString commandText(const RateRule &rule)
{
    if (rule.program.isEmpty())
        return QString();
    QJsonArray words{rule.program};
    for (const QString &a : rule.arguments)
        words.append(a);
    return QString::fromUtf8(QJsonDocument(words).toJson(QJsonDocument::Compact));
}

void readCommand(const QString &text, RateRule &rule)
{
    const QJsonArray words = QJsonDocument::fromJson(text.toUtf8()).array();
    if (words.isEmpty())
        return;
    rule.program = words.first().toString();
    for (qsizetype i = 1; i < words.size(); ++i)
        rule.arguments << words[i].toString();
}

QDateTime instantOf(const SqliteStatement &q, int column)
{
    return q.isNull(column) ? QDateTime() : QDateTime::fromSecsSinceEpoch(q.int64(column), Qt::UTC);
}

} // namespace

QVector<RateRule> HistoryStore::rules()
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("SELECT id, from_name, to_name, kind, way, threshold, margin, hours, give, hops,"
                                      " at_least, quiet_minutes, enabled, snoozed_until, command, armed, last_fired"
                                      " FROM rules ORDER BY id");
    QVector<RateRule> rules;
    while (Impl::row(m_path, q)) {
        RateRule &r = rules.emplace_back();
        r.id = q.int64(0);
        r.pair = {q.text(1), q.text(2)};
        r.kind = RuleKind(std::clamp(q.int32(3), 0, 2));
        r.way = RuleWay(std::clamp(q.int32(4), 0, 2));
        r.threshold = q.real(5);
        r.margin = q.real(6);
        r.hours = q.real(7);
        r.give = q.real(8);
        r.hops = q.int32(9);
        r.atLeast = q.int32(10) != 0;
        r.quietMinutes = q.int32(11);
        r.enabled = q.int32(12) != 0;
        r.snoozedUntil = instantOf(q, 13);
        if (!q.isNull(14))
            readCommand(q.text(14), r);
        r.armed = q.int32(15) != 0;
        r.lastFired = instantOf(q, 16);
    }
    return rules;
}

namespace {

// The columns of a rule, as addRule and updateRule write them: parameters 1 to 16.
void bindRule(SqliteStatement &q, const RateRule &r)
{
    q.bind(1, r.pair.from)
        .bind(2, r.pair.to)
        .bind(3, int(r.kind))
        .bind(4, int(r.way))
        .bind(5, r.threshold)
        .bind(6, r.margin)
        .bind(7, r.hours)
        .bind(8, r.give)
        .bind(9, r.hops)
        .bind(10, int(r.atLeast))
        .bind(11, r.quietMinutes)
        .bind(12, int(r.enabled))
        .bind(15, int(r.armed));
    if (r.snoozedUntil.isValid())
        q.bind(13, r.snoozedUntil.toSecsSinceEpoch());
    else
        q.bind(13, nullptr);
    if (const QString command = commandText(r); !command.isEmpty())
        q.bind(14, command);
    else
        q.bind(14, nullptr);
    if (r.lastFired.isValid())
        q.bind(16, r.lastFired.toSecsSinceEpoch());
    else
        q.bind(16, nullptr);
}

} // namespace

qint64 HistoryStore::addRule(const RateRule &r)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("INSERT INTO rules(from_name, to_name, kind, way, threshold, margin, hours, give,"
                                      " hops, at_least, quiet_minutes, enabled, snoozed_until, command, armed,"
                                      " last_fired) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    bindRule(q, r);
    d->run(m_path, q);
    SqliteStatement id = d->db.prepare("SELECT last_insert_rowid()");
    return Impl::row(m_path, id) ? id.int64(0) : 0;
}

bool HistoryStore::updateRule(const RateRule &r)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("UPDATE rules SET from_name = ?1, to_name = ?2, kind = ?3, way = ?4,"
                                      " threshold = ?5, margin = ?6, hours = ?7, give = ?8, hops = ?9, at_least = ?10,"
                                      " quiet_minutes = ?11, enabled = ?12, snoozed_until = ?13, command = ?14,"
                                      " armed = ?15, last_fired = ?16 WHERE id = ?17");
    bindRule(q, r);
    q.bind(17, r.id);
    return d->run(m_path, q) > 0;
}

bool HistoryStore::removeRule(qint64 id)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("DELETE FROM rules WHERE id = ?");
    q.bind(1, id);
    return d->run(m_path, q) > 0;
}

bool HistoryStore::setRuleEnabled(qint64 id, bool enabled)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("UPDATE rules SET enabled = ? WHERE id = ?");
    q.bind(1, int(enabled)).bind(2, id);
    return d->run(m_path, q) > 0;
}

bool HistoryStore::snoozeRule(qint64 id, const QDateTime &until)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("UPDATE rules SET snoozed_until = ? WHERE id = ?");
    if (until.isValid())
        q.bind(1, until.toSecsSinceEpoch());
    else
        q.bind(1, nullptr);
    q.bind(2, id);
    return d->run(m_path, q) > 0;
}

RuleInputs HistoryStore::ruleInputs(std::span<const RateRule> rules, const QDateTime &dbDate)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    RuleInputs inputs;
    inputs.dbDate = dbDate;
    // Each pair once, with the longest window of its move rules.
    QHash<QString, std::pair<HistoryPair, qint64>> windows;
    for (const RateRule &rule : rules) {
        if (rule.kind == RuleKind::Route)
            continue;
        const qint64 secs = rule.kind == RuleKind::Move ? qint64(std::ceil(std::max(rule.hours, 0.0) * 3600)) : 0;
        const QString key = pairKey(rule.pair);
        if (const auto it = windows.find(key); it != windows.end())
            it->second = std::max(it->second, secs);
        else
            windows.insert(key, {rule.pair, secs});
    }
    if (windows.isEmpty())
        return inputs;
    const qint64 reload = dateKey(dbDate);
    // One read: a recording in between would leave some pairs with this reload and some without.
    check(m_path, d->db.exec("BEGIN"));
    const auto end = qScopeGuard([this] { (void)d->db.exec("COMMIT"); });
    SqliteStatement q = d->db.prepare("SELECT db_date, rate FROM points WHERE pair_id = ?1 AND db_date >= ?2 AND"
                                      " db_date <= ?3 AND rate IS NOT NULL ORDER BY db_date");
    for (auto it = windows.cbegin(); it != windows.cend(); ++it) {
        const qint64 pairId = this->pairId(it->first);
        if (pairId < 0)
            continue;
        PairSeries &series = inputs.series[it.key()];
        q.bind(1, pairId).bind(2, reload - it->second).bind(3, reload);
        while (Impl::row(m_path, q))
            series.points.push_back({q.int64(0), q.real(1)});
        q.reset();
    }
    return inputs;
}

void HistoryStore::saveRuleCheck(std::span<const RateRule> before, const RuleCheck &result)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteTransaction transaction(d->db);
    check(m_path, transaction.status());
    SqliteStatement state = d->db.prepare("UPDATE rules SET armed = ?, last_fired = ? WHERE id = ?");
    for (qsizetype i = 0; i < result.rules.size(); ++i) {
        const RateRule &r = result.rules[i];
        if (size_t(i) < before.size() && before[size_t(i)].armed == r.armed &&
            before[size_t(i)].lastFired == r.lastFired)
            continue;
        state.bind(1, int(r.armed)).bind(3, r.id);
        if (r.lastFired.isValid())
            state.bind(2, r.lastFired.toSecsSinceEpoch());
        else
            state.bind(2, nullptr);
        d->run(m_path, state);
    }
    SqliteStatement log =
        d->db.prepare("INSERT INTO firings(time, rule, from_name, to_name, value, db_date) VALUES(?, ?, ?, ?, ?, ?)");
    for (const RuleFiring &f : result.firings) {
        log.bind(1, f.time.toSecsSinceEpoch())
            .bind(2, f.rule)
            .bind(3, f.pair.from)
            .bind(4, f.pair.to)
            .bind(5, f.value)
            .bind(6, dateKey(f.dbDate));
        d->run(m_path, log);
    }
    check(m_path, transaction.commit());
}

QVector<RuleFiring> HistoryStore::firings(const QDateTime &since)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    SqliteStatement q = d->db.prepare("SELECT time, rule, from_name, to_name, value, db_date FROM firings"
                                      " WHERE time >= ? ORDER BY time, id");
    q.bind(1, since.isValid() ? since.toSecsSinceEpoch() : std::numeric_limits<qint64>::min());
    QVector<RuleFiring> log;
    while (Impl::row(m_path, q)) {
        RuleFiring &f = log.emplace_back();
        f.time = QDateTime::fromSecsSinceEpoch(q.int64(0), Qt::UTC);
        f.rule = q.int64(1);
        f.pair = {q.text(2), q.text(3)};
        f.value = q.real(4);
        f.dbDate = QDateTime::fromSecsSinceEpoch(q.int64(5), Qt::UTC);
    }
    return log;
}

RuleCheck checkStoredRules(HistoryStore &store, const RatesDb &db, const QDateTime &dbDate, const QDateTime &now)
{
    const QVector<RateRule> rules = store.rules();
    if (rules.isEmpty())
        return {};
    RuleInputs inputs = store.ruleInputs(rules, dbDate);
    inputs.routes = routeAnswers(db, rules);
    RuleCheck result = checkRules(rules, inputs, now);
    store.saveRuleCheck(rules, result);
    return result;
}

int storedHistoryDays(const QString &settingsFile)
{
    RegKeyFile key;
    const int fallback = Settings::Defaults().history_days;
    if (!key.open(settingsFile, SettingsKeyName))
        return fallback;
    const RegValue *v = key.value(QStringLiteral("history_days"));
    if (!v || v->type != RegValue::Dword || qint32(v->dword) < 0 || qint32(v->dword) > MaxHistoryDaysSetting)
        return fallback;
    return int(v->dword);
}
