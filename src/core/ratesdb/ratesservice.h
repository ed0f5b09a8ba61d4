#pragma once
#include "net/download.h"
#include "ratesdb/ratesdb.h"
#include "ratesdb/refresh.h"

#include <QFuture>
#include <QObject>

#include <memory>

class NetworkService;

// What one reload works with, as plain values.
struct ReloadOrder {
    bool download = false; // fetch the archive from the rates server into the working folder first
    QString serverBaseUrl;
    QString password;
    ParsePriority priority = ParsePriority::Usual;
};

// The one result of a reload.
struct ReloadResult {
    DownloadOutcome download; // NotAsked when no download was asked for
    enum Outcome {
        Loaded,         // db holds the new database, status0 its status text
        NoArchive,      // nothing unpacked: the database stays as it was; failure says why
        MembersMissing, // unpacked, a member missing: the database stays as it was
        DataError,      // a data file failed: error names it; the database stays as it was
    } outcome = NoArchive;
    RatesDb db; // split into used and unused with no list: the caller splits with its own
    QDateTime date;
    QString status0;
    QString error;
    QString failure;    // NoArchive: why the archive did not open ("неверный пароль")
    bool stale = false; // Loaded from the archive kept by an earlier good reload: no fresh rates
    ReloadTimes times;
};
Q_DECLARE_METATYPE(ReloadResult)

// What to tell the user when the archive a reload downloaded does not open (a wrong password, a
// damaged file); empty otherwise, also when the download itself failed, which says so on its own.
QString archiveFailureMessage(const ReloadResult &result);

// Runs reloads of the rates database, keeps the database and owns the files of a reload: the
// archive set aside and the working folder. A reload goes by stages, each started by the end of
// the one before: size check and transfer on the event loop, then the unpack, the parse and the
// indexes off this thread (AsyncTask), then one finished() with the result, always from the event
// loop. Nothing waits on the thread the service lives on.
class RatesService : public QObject {
    Q_OBJECT
public:
    // Works in the user's cache directory (WorkingPlaces()).
    explicit RatesService(NetworkService &network, QObject *parent = nullptr);
    // Works in places. Either way, what an earlier run left there goes now: an archive set aside
    // is never read by a later run, and a crashed run's working folder is removed. A run's first
    // reload that finds no archive, until one loads, loads the kept one (places.keptArchive).
    RatesService(NetworkService &network, const ReloadPlaces &places, QObject *parent = nullptr);
    ~RatesService() override;

    // Read only: the service alone replaces the database, by the operations below.
    const RatesDb &database() const { return m_db; }
    const ReloadPlaces &places() const { return m_places; }
    // Splits the database's currencies into used and unused by the stored list (the setting).
    void setUnusedValutas(const QString &list) { m_db.SplitUsedValutas(list); }
    // Puts a database in as a reload does once its files parsed: the way in for the benchmarks
    // and the tests, without a server.
    void putDatabase(RatesDb db) { m_db = std::move(db); }
    void clear() { m_db = RatesDb(); }
    // The exchangers list's order (ReorderObmenniks).
    void reorderObmenniks(unsigned char mode);

    void setLimits(const DownloadLimits &limits) { m_limits = limits; }
    const DownloadLimits &limits() const { return m_limits; }

    // Starts a reload; false, and nothing done, while one runs (until its finished()).
    bool start(const ReloadOrder &order);
    bool running() const { return m_running; }
    // The user's Cancel: the transfer stops, the reload goes on with what is on disk.
    void cancelTransfer();
    // Every stage stops, and no finished() comes for this reload. Waits for the unpack and the
    // parse, which a stop ends within moments; after it nothing of the reload touches the disk.
    void stop();
    // The program is leaving: stop(), the database dropped and the archive set aside removed.
    void close();

signals:
    void transferStarting(qint64 size);
    void progress(qint64 received, qint64 size);
    void transferEnded(); // also after a size check that found nothing to fetch
    // The database is replaced before this, when the outcome is Loaded.
    void finished(const ReloadResult &result);

private:
    struct DiskWork;
    void downloaded(const DownloadOutcome &outcome);
    void startDiskStages();
    void diskStagesDone(const DiskWork &work);

    const ReloadPlaces m_places;
    ArchiveDownload *m_download;
    DownloadLimits m_limits;
    RatesDb m_db;
    ReloadOrder m_order;
    ReloadResult m_result;
    bool m_running = false;
    bool m_loaded = false; // a database came in this run: the kept archive is no longer wanted
    qint64 m_started = 0;
    QFuture<void> m_diskStages;
    quint64 m_generation = 0; // of the reload whose answer is awaited; a stop moves it on
    // Shared with the disk stages: they may outlive a stopped reload by a moment.
    std::shared_ptr<StopFlag> m_stop;
};
