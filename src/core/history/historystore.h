#pragma once
// The history database: one SQLite file (write-ahead log, busy timeout, schema version in
// PRAGMA user_version) with the watched pairs, the pairs and exchangers named by the points,
// and the points. One store is one connection: any thread may use it, but never two at once.
#include "historypoint.h"
#include "raterules.h"

#include "util/errors.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>
#include <span>

// A failure of the history database. damaged(): the file is not a database or its content is
// corrupt, so it cannot be mended by trying again.
class HistoryError : public PultaroError {
public:
    HistoryError(QString text, bool damaged) : PultaroError(std::move(text)), m_damaged(damaged) { }
    bool damaged() const { return m_damaged; }

private:
    bool m_damaged;
};

// The monitor's history file, beside its alert requests in the user's data folder; the
// companion shares it.
QString historyFilePath();

// What one recording did.
struct HistoryWriteResult {
    int added = 0;     // new points
    int unchanged = 0; // pairs whose point of that database date was already kept
};

// A point as the chart and the companion read it back.
struct StoredPoint {
    QDateTime dbDate;   // clock reading, kept as Qt::UTC
    QDateTime recorded; // the instant, in UTC
    int fromId = 0;
    int toId = 0;
    bool hasOffer = false;
    double rate = 0;
    int exchangerId = 0;
    QString exchangerName;
    double reserve = 0;
    int offers = 0;
    double reserveSum = 0;
};
// A year of points grows the vector by moving its memory, not point by point.
Q_DECLARE_TYPEINFO(StoredPoint, Q_RELOCATABLE_TYPE);

// What a file named as a history is, found without writing to it.
struct HistoryFileCheck {
    enum Kind {
        Missing,      // no file there
        Empty,        // no byte or no table yet: a history another process may be making right now
        Ours,         // a history of this program (perhaps of an older schema)
        NotAFile,     // a folder or a device
        NotADatabase, // not an SQLite database, or one too damaged to read
        Foreign,      // an SQLite database of another schema
        Newer,        // a history of a newer version of the program
        Unreadable    // the system refused to read it
    } kind = Missing;
    QString reason; // in Russian, without the file's name
};

// Which file a store opened: a damaged file is set aside only while it is still that file.
struct HistoryFileId {
    quint64 device = 0;
    quint64 inode = 0;
    bool isValid() const { return inode != 0; }
    bool operator==(const HistoryFileId &) const = default;
    static HistoryFileId of(const QString &path);
};

// One hour of a pair's points, kept beside them: a year is 8,760 of these instead of 105,120
// points, which is what the chart needs to draw long ranges.
struct HourSummary {
    QDateTime hour; // the clock reading the hour starts at, kept as Qt::UTC like a point's dbDate
    int points = 0;
    bool hasOffer = false; // some point of the hour had an offer; the rates are 0 when none had
    double firstRate = 0;  // best rates, of the points that had an offer
    double lastRate = 0;
    double lowRate = 0;
    double highRate = 0;
    double lowSum = 0; // reserve sums, of all the hour's points
    double highSum = 0;
    double lastSum = 0;
    friend bool operator==(const HourSummary &, const HourSummary &) = default;
};
Q_DECLARE_TYPEINFO(HourSummary, Q_RELOCATABLE_TYPE);

// The hours of points ordered by database date, as the store keeps them.
QVector<HourSummary> summarizeHours(std::span<const StoredPoint> points);

// What the chart window reads of a pair: ranges of a week and longer are drawn from the hours,
// shorter ones from the points.
struct HistoryChart {
    QVector<HourSummary> hours;  // every hour, oldest first
    QVector<StoredPoint> recent; // the points of the last RecentDays up to the last point
    static constexpr int RecentDays = 7;
};

class HistoryStore {
public:
    // The schema this build writes; older files are migrated on opening.
    static constexpr int SchemaVersion = 4;
    // How long a writer waits for another process's transaction before it gives up.
    static constexpr int BusyTimeoutMs = 10000;

    HistoryStore();
    ~HistoryStore();
    HistoryStore(const HistoryStore &) = delete;
    HistoryStore &operator=(const HistoryStore &) = delete;

    // Opens (creating when needed) and migrates the file. Raises HistoryError.
    void open(const QString &path);
    // Opens an existing file for reading: no write lock is taken, unless the file is of an older
    // schema and must be migrated first. Raises HistoryError.
    void openForReading(const QString &path);
    // The file the last open() or openForReading() reached, whether or not it succeeded.
    HistoryFileId fileId() const { return m_fileId; }
    // Tells what the file is without creating, migrating or writing anything.
    static HistoryFileCheck inspect(const QString &path);
    void close();
    bool isOpen() const;
    QString path() const { return m_path; }

    // Moves a damaged file (and its log) aside as NAME-damaged-yyyyMMdd-HHmmss.sqlite and
    // returns the new name; the next open() starts a new file. Empty when it could not be moved.
    static QString setAside(const QString &path, const QDateTime &now);
    // The same for a process that found the file `damaged` damaged: under a lock that other
    // processes take too, and only while the file is still that one. Another process may have
    // set it aside already and started a new file, which must not be moved in its turn.
    struct SetAsideResult {
        enum Outcome { Moved, AlreadyReplaced, Failed } outcome = Failed;
        QString aside; // the new name when Moved
    };
    static SetAsideResult setAsideDamaged(const QString &path, const HistoryFileId &damaged, const QDateTime &now);

    // One transaction; a point whose pair already has one of the same database date adds
    // nothing. Raises HistoryError.
    HistoryWriteResult write(const QVector<HistoryPoint> &points);

    // Watched pairs, in the order they were added. Raise HistoryError.
    QVector<HistoryPair> watched();
    bool isWatched(const HistoryPair &pair);
    // False when nothing changed (already watched, or not watched).
    bool addWatched(const HistoryPair &pair);
    bool removeWatched(const HistoryPair &pair);

    // The currencies' names the file knows, of the recorded and the watched pairs, sorted.
    // Raises HistoryError.
    QStringList currencyNames();
    // The pairs with points kept and the watched ones, each once, sorted by their names.
    // Raises HistoryError.
    QVector<HistoryPair> pairs();

    // A pair's points with since <= database date <= until (an invalid bound is open), oldest
    // first. Raises HistoryError.
    QVector<StoredPoint> points(const HistoryPair &pair, const QDateTime &since = {}, const QDateTime &until = {});

    // A pair's hours with since <= start <= until (an invalid bound is open), oldest first.
    // Raises HistoryError.
    QVector<HourSummary> hours(const HistoryPair &pair, const QDateTime &since = {}, const QDateTime &until = {});
    // The database date of a pair's last point; invalid when it has none. Raises HistoryError.
    QDateTime lastDate(const HistoryPair &pair);
    // The chart's read of a pair. Raises HistoryError.
    HistoryChart chart(const HistoryPair &pair);

    // Removes points whose database date is before cutoff, and their hours; returns how many
    // points. Raises HistoryError.
    int removeBefore(const QDateTime &cutoff);
    // Retention: at most once a day (the last run is kept in the file, for every process),
    // removes the points older than `days` days before now; days 0 keeps everything. Returns
    // the points removed, or -1 when it was not yet time.
    int applyRetention(int days, const QDateTime &now);

    // Alert rules, kept beside the pairs they watch, in the order they were added; and their log
    // ("Журнал оповещений"), which retention cuts with the points. Raise HistoryError.
    QVector<RateRule> rules();
    qint64 addRule(const RateRule &rule); // the new rule's id; the state given is kept too
    // The rule of rule.id takes every value of rule, its state too. False when there is none.
    bool updateRule(const RateRule &rule);
    bool removeRule(qint64 id);
    bool setRuleEnabled(qint64 id, bool enabled);
    bool snoozeRule(qint64 id, const QDateTime &until); // an invalid time ends the snooze
    // What the history holds for a check of these rules after the reload of dbDate: each pair's
    // points back to its longest move window (only its last one without a move rule).
    RuleInputs ruleInputs(std::span<const RateRule> rules, const QDateTime &dbDate);
    // The rules' state that changed and the firings, in one transaction.
    void saveRuleCheck(std::span<const RateRule> before, const RuleCheck &check);
    // The log from `since` (an instant; invalid: all), oldest first.
    QVector<RuleFiring> firings(const QDateTime &since = {});

private:
    int schemaVersion();
    qint64 pairId(const HistoryPair &pair); // -1 when the file has no point of it
    // Builds again from the points the hours of pairId from fromHour to toHour (not included).
    void summarize(qint64 pairId, qint64 fromHour, qint64 toHour);

    struct Impl;
    std::unique_ptr<Impl> d;
    QString m_path;
    HistoryFileId m_fileId;
};

// Checks every rule of the store after the reload of db (dated dbDate) at now, keeps their new
// state and logs the firings. Raises HistoryError.
RuleCheck checkStoredRules(HistoryStore &store, const RatesDb &db, const QDateTime &dbDate, const QDateTime &now);

// Retention as the settings store keeps it ("history_days"), read without writing the key:
// the companion must not create the monitor's settings. The default when it is not there.
int storedHistoryDays(const QString &settingsFile);
