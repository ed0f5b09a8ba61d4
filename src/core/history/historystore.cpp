#include "historystore.h"

#include "settings/regfile.h"
#include "settings/settings.h"
#include "util/datadir.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

#include <limits>

#include <sqlite3.h>

namespace {

// How much of the file the reads map (a year of 50 pairs is about as much).
constexpr qint64 MapBytes = 256LL * 1024 * 1024;

// SQLite's primary result codes that say the file itself is bad.
constexpr int SqliteCorrupt = 11;
constexpr int SqliteNotADb = 26;

bool isDamage(const QSqlError &e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok) & 0xff;
    return ok && (code == SqliteCorrupt || code == SqliteNotADb);
}

[[noreturn]] void raise(const QString &path, const QSqlError &e)
{
    throw HistoryError(QStringLiteral("История курсов (%1): %2").arg(QDir::toNativeSeparators(path), e.text()),
                       isDamage(e));
}

[[noreturn]] void raiseNative(const QString &path, sqlite3 *handle)
{
    const int code = sqlite3_extended_errcode(handle) & 0xff;
    throw HistoryError(QStringLiteral("История курсов (%1): %2")
                           .arg(QDir::toNativeSeparators(path), QString::fromUtf8(sqlite3_errmsg(handle))),
                       code == SqliteCorrupt || code == SqliteNotADb);
}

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
};
static_assert(std::size(MigrationSteps) == HistoryStore::SchemaVersion);

// The database date is a clock reading without zone: kept as the seconds of that reading.
qint64 dateKey(const QDateTime &clock) { return QDateTime(clock.date(), clock.time(), Qt::UTC).toSecsSinceEpoch(); }

QString newConnectionName()
{
    static QAtomicInt counter;
    return QStringLiteral("pultaro-history-%1").arg(counter.fetchAndAddRelaxed(1));
}

} // namespace

QString HistoryFilePath() { return UserDataDir() + QStringLiteral("/history.sqlite"); }

struct HistoryStore::Impl {
    QString connection;
    QSqlDatabase db;
    QHash<QString, qint64> pairIds;      // "from\x1fto" -> pairs.id
    QHash<QString, qint64> exchangerIds; // "id\x1fname" -> exchangers.id
    QHash<QString, qint64> sourceIds;    // "from\x1fto\x1fexchanger" -> sources.id
    sqlite3 *handle = nullptr;           // the driver's own connection, for the long reads

    QSqlQuery query(const QString &path, const QString &sql)
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            raise(path, q.lastError());
        return q;
    }
    static void run(const QString &path, QSqlQuery &q)
    {
        if (!q.exec())
            raise(path, q.lastError());
    }
    void exec(const QString &path, const QString &sql)
    {
        QSqlQuery q(db);
        if (!q.exec(sql))
            raise(path, q.lastError());
    }
};

HistoryStore::HistoryStore() = default;

HistoryStore::~HistoryStore() { close(); }

bool HistoryStore::isOpen() const { return d && d->db.isOpen(); }

void HistoryStore::close()
{
    if (!d)
        return;
    const QString name = d->connection;
    d->db.close();
    d.reset();
    QSqlDatabase::removeDatabase(name);
}

void HistoryStore::open(const QString &path)
{
    close();
    m_path = path;
    QDir().mkpath(QFileInfo(path).absolutePath());
    d = std::make_unique<Impl>();
    d->connection = newConnectionName();
    d->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), d->connection);
    d->db.setDatabaseName(path);
    d->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!d->db.open()) {
        const QSqlError e = d->db.lastError();
        close();
        raise(path, e);
    }
    if (const QVariant h = d->db.driver()->handle(); h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
        d->handle = *static_cast<sqlite3 *const *>(h.constData());
    // The driver and this program must use one SQLite library: a handle of another would not do.
    if (!d->handle || sqlite3_db_filename(d->handle, "main") == nullptr) {
        close();
        throw HistoryError(QStringLiteral("История курсов (%1): драйвер SQLite не дает доступа к базе.")
                               .arg(QDir::toNativeSeparators(path)),
                           false);
    }
    try {
        // A file of a newer program is left exactly as it is: no log switched on, no step run.
        if (schemaVersion() > SchemaVersion)
            throw HistoryError(QStringLiteral("История курсов (%1) записана более новой версией программы.")
                                   .arg(QDir::toNativeSeparators(path)),
                               false);
        // The log lets the window read while the companion writes, and the reverse.
        d->exec(path, QStringLiteral("PRAGMA journal_mode=WAL"));
        d->exec(path, QStringLiteral("PRAGMA synchronous=NORMAL"));
        d->exec(path, QStringLiteral("PRAGMA foreign_keys=ON"));
        // A year of a pair is megabytes of pages, more than the default page cache holds: read
        // through a mapping instead of a copy by a system call per page on every read.
        d->exec(path, QStringLiteral("PRAGMA mmap_size=%1").arg(MapBytes));
        // Read the version inside a write transaction: two programs starting at once migrate once.
        d->exec(path, QStringLiteral("BEGIN IMMEDIATE"));
        try {
            const int version = schemaVersion();
            if (version > SchemaVersion)
                throw HistoryError(QStringLiteral("История курсов (%1) записана более новой версией программы.")
                                       .arg(QDir::toNativeSeparators(path)),
                                   false);
            for (int step = version; step < SchemaVersion; ++step) {
                for (const QString &sql : QString::fromLatin1(MigrationSteps[step]).split(u';', Qt::SkipEmptyParts))
                    d->exec(path, sql);
                d->exec(path, QStringLiteral("PRAGMA user_version=%1").arg(step + 1));
            }
            d->exec(path, QStringLiteral("COMMIT"));
        } catch (...) {
            QSqlQuery(d->db).exec(QStringLiteral("ROLLBACK"));
            throw;
        }
    } catch (...) {
        close();
        throw;
    }
}

QString HistoryStore::SetAside(const QString &path, const QDateTime &now)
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
    QSqlQuery v = d->query(m_path, QStringLiteral("PRAGMA user_version"));
    Impl::run(m_path, v);
    const int version = v.next() ? v.value(0).toInt() : 0;
    v.finish();
    return version;
}

HistoryWriteResult HistoryStore::write(const QVector<HistoryPoint> &points)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    HistoryWriteResult result;
    if (points.isEmpty())
        return result;
    QSqlQuery insertPair =
        d->query(m_path, QStringLiteral("INSERT OR IGNORE INTO pairs(from_name, to_name) VALUES(?, ?)"));
    QSqlQuery selectPair = d->query(m_path, QStringLiteral("SELECT id FROM pairs WHERE from_name = ? AND to_name = ?"));
    QSqlQuery insertExchanger =
        d->query(m_path, QStringLiteral("INSERT OR IGNORE INTO exchangers(obmennik_id, name) VALUES(?, ?)"));
    QSqlQuery selectExchanger =
        d->query(m_path, QStringLiteral("SELECT id FROM exchangers WHERE obmennik_id = ? AND name = ?"));
    QSqlQuery insertSource =
        d->query(m_path, QStringLiteral("INSERT OR IGNORE INTO sources(from_id, to_id, exchanger) VALUES(?, ?, ?)"));
    QSqlQuery selectSource =
        d->query(m_path, QStringLiteral("SELECT id FROM sources WHERE from_id = ? AND to_id = ? AND exchanger = ?"));
    QSqlQuery insertPoint =
        d->query(m_path,
                 QStringLiteral("INSERT OR IGNORE INTO points(pair_id, db_date, source, rate, reserve, offers, "
                                "reserve_sum, recorded_after) VALUES(?, ?, ?, ?, ?, ?, ?, ?)"));

    // A row in, then its id out: the ids stay valid for as long as the file does.
    auto idOf = [this](QHash<QString, qint64> &cache, QSqlQuery &insert, QSqlQuery &select,
                       std::initializer_list<QVariant> values, const QString &key) {
        if (const auto it = cache.constFind(key); it != cache.constEnd())
            return *it;
        for (const QVariant &v : values)
            insert.addBindValue(v);
        Impl::run(m_path, insert);
        for (const QVariant &v : values)
            select.addBindValue(v);
        Impl::run(m_path, select);
        if (!select.next())
            throw HistoryError(QStringLiteral("История курсов (%1): строка не найдена после вставки.").arg(m_path),
                               true);
        const qint64 id = select.value(0).toLongLong();
        select.finish();
        cache.insert(key, id);
        return id;
    };

    d->exec(m_path, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        for (const HistoryPoint &p : points) {
            const qint64 pairId = idOf(d->pairIds, insertPair, selectPair, {p.pair.from, p.pair.to},
                                       p.pair.from + QChar(0x1f) + p.pair.to);
            qint64 exchanger = 0;
            if (p.hasOffer)
                exchanger = idOf(d->exchangerIds, insertExchanger, selectExchanger, {p.exchangerId, p.exchangerName},
                                 QString::number(p.exchangerId) + QChar(0x1f) + p.exchangerName);
            const qint64 source = idOf(d->sourceIds, insertSource, selectSource, {p.fromId, p.toId, exchanger},
                                       QStringLiteral("%1\x1f%2\x1f%3").arg(p.fromId).arg(p.toId).arg(exchanger));
            const qint64 date = dateKey(p.dbDate);
            insertPoint.addBindValue(pairId);
            insertPoint.addBindValue(date);
            insertPoint.addBindValue(source);
            insertPoint.addBindValue(p.hasOffer ? QVariant(p.rate) : QVariant());
            insertPoint.addBindValue(p.hasOffer ? QVariant(p.reserve) : QVariant());
            insertPoint.addBindValue(p.offers);
            insertPoint.addBindValue(p.reserveSum);
            insertPoint.addBindValue(p.recorded.toSecsSinceEpoch() - date);
            Impl::run(m_path, insertPoint);
            if (insertPoint.numRowsAffected() > 0)
                ++result.added;
            else
                ++result.unchanged;
        }
        d->exec(m_path, QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(d->db).exec(QStringLiteral("ROLLBACK"));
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
    QSqlQuery q = d->query(m_path, QStringLiteral("SELECT from_name, to_name FROM watched ORDER BY id"));
    Impl::run(m_path, q);
    QVector<HistoryPair> pairs;
    while (q.next())
        pairs.push_back({q.value(0).toString(), q.value(1).toString()});
    return pairs;
}

bool HistoryStore::isWatched(const HistoryPair &pair) { return watched().contains(pair); }

bool HistoryStore::addWatched(const HistoryPair &pair)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    QSqlQuery q = d->query(m_path, QStringLiteral("INSERT OR IGNORE INTO watched(from_name, to_name) VALUES(?, ?)"));
    q.addBindValue(pair.from);
    q.addBindValue(pair.to);
    Impl::run(m_path, q);
    return q.numRowsAffected() > 0;
}

bool HistoryStore::removeWatched(const HistoryPair &pair)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    QSqlQuery q = d->query(m_path, QStringLiteral("DELETE FROM watched WHERE from_name = ? AND to_name = ?"));
    q.addBindValue(pair.from);
    q.addBindValue(pair.to);
    Impl::run(m_path, q);
    return q.numRowsAffected() > 0;
}

QStringList HistoryStore::currencyNames()
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    QSqlQuery q = d->query(m_path,
                           QStringLiteral("SELECT from_name FROM pairs UNION SELECT to_name FROM pairs UNION "
                                          "SELECT from_name FROM watched UNION SELECT to_name FROM watched"));
    Impl::run(m_path, q);
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QVector<StoredPoint> HistoryStore::points(const HistoryPair &pair, const QDateTime &since, const QDateTime &until)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    QVector<StoredPoint> result;
    QSqlQuery pq = d->query(m_path, QStringLiteral("SELECT id FROM pairs WHERE from_name = ? AND to_name = ?"));
    pq.addBindValue(pair.from);
    pq.addBindValue(pair.to);
    Impl::run(m_path, pq);
    if (!pq.next())
        return result;
    const qint64 pairId = pq.value(0).toLongLong();
    pq.finish();

    // The small tables whole, once per read: a year of points names a few dozen of their rows.
    struct Source {
        int fromId = 0;
        int toId = 0;
        int exchangerId = 0;
        QString exchangerName;
    };
    QHash<qint64, Source> sources;
    QSqlQuery q = d->query(m_path,
                           QStringLiteral("SELECT s.id, s.from_id, s.to_id, e.obmennik_id, e.name FROM sources s"
                                          " LEFT JOIN exchangers e ON e.id = s.exchanger"));
    Impl::run(m_path, q);
    while (q.next())
        sources.insert(q.value(0).toLongLong(),
                       {q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), q.value(4).toString()});
    q.finish();

    // The points through SQLite itself: a QVariant for every value cost several times what a
    // year's read may take. The connection and its transactions stay Qt SQL's.
    sqlite3 *const handle = d->handle;
    sqlite3_stmt *raw = nullptr;
    const char sql[] = "SELECT db_date, recorded_after, source, rate, reserve, offers, reserve_sum "
                       "FROM points WHERE pair_id = ?1 AND db_date >= ?2 AND db_date <= ?3 ORDER BY db_date";
    if (sqlite3_prepare_v2(handle, sql, int(sizeof sql), &raw, nullptr) != SQLITE_OK)
        raiseNative(m_path, handle);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> statement(raw, sqlite3_finalize);
    sqlite3_bind_int64(raw, 1, pairId);
    sqlite3_bind_int64(raw, 2, since.isValid() ? dateKey(since) : std::numeric_limits<qint64>::min());
    sqlite3_bind_int64(raw, 3, until.isValid() ? dateKey(until) : std::numeric_limits<qint64>::max());
    // The source of the last point, unchanged for runs of points: no lookup, no copy per point.
    const Source none;
    const Source *source = &none;
    qint64 lastSource = -1;
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
        StoredPoint &p = result.emplace_back();
        const qint64 date = sqlite3_column_int64(raw, 0);
        p.dbDate = QDateTime::fromSecsSinceEpoch(date, Qt::UTC);
        // In UTC: a local time would cost a zone lookup per point; callers convert what they show.
        p.recorded = QDateTime::fromSecsSinceEpoch(date + sqlite3_column_int64(raw, 1), Qt::UTC);
        if (const qint64 id = sqlite3_column_int64(raw, 2); id != lastSource) {
            lastSource = id;
            const auto it = sources.constFind(id);
            source = it == sources.constEnd() ? &none : &*it;
        }
        p.fromId = source->fromId;
        p.toId = source->toId;
        p.hasOffer = sqlite3_column_type(raw, 3) != SQLITE_NULL;
        if (p.hasOffer) {
            p.rate = sqlite3_column_double(raw, 3);
            p.exchangerId = source->exchangerId;
            p.exchangerName = source->exchangerName;
            p.reserve = sqlite3_column_double(raw, 4);
        }
        p.offers = sqlite3_column_int(raw, 5);
        p.reserveSum = sqlite3_column_double(raw, 6);
    }
    if (rc != SQLITE_DONE)
        raiseNative(m_path, handle);
    return result;
}

int HistoryStore::removeBefore(const QDateTime &cutoff)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    // By pair, so that each pair's range of the key is cut instead of the whole table read.
    QSqlQuery q =
        d->query(m_path, QStringLiteral("DELETE FROM points WHERE pair_id IN (SELECT id FROM pairs) AND db_date < ?"));
    q.addBindValue(dateKey(cutoff));
    Impl::run(m_path, q);
    return q.numRowsAffected();
}

int HistoryStore::applyRetention(int days, const QDateTime &now)
{
    if (!isOpen())
        throw HistoryError(QStringLiteral("История курсов не открыта."), false);
    if (days <= 0)
        return -1;
    d->exec(m_path, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        QSqlQuery last = d->query(m_path, QStringLiteral("SELECT value FROM meta WHERE key = 'last_retention'"));
        Impl::run(m_path, last);
        const qint64 lastRun = last.next() ? last.value(0).toLongLong() : std::numeric_limits<qint64>::min();
        last.finish();
        const qint64 nowSecs = now.toSecsSinceEpoch();
        if (lastRun != std::numeric_limits<qint64>::min() && nowSecs - lastRun < 24 * 3600 && nowSecs >= lastRun) {
            d->exec(m_path, QStringLiteral("COMMIT"));
            return -1;
        }
        const QDateTime local = now.toLocalTime();
        const int removed = removeBefore(QDateTime(local.date(), local.time(), Qt::UTC).addDays(-days));
        QSqlQuery mark =
            d->query(m_path, QStringLiteral("INSERT OR REPLACE INTO meta(key, value) VALUES('last_retention', ?)"));
        mark.addBindValue(nowSecs);
        Impl::run(m_path, mark);
        d->exec(m_path, QStringLiteral("COMMIT"));
        return removed;
    } catch (...) {
        QSqlQuery(d->db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

int StoredHistoryDays(const QString &settingsFile)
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
