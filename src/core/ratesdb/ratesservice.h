#pragma once
#include "net/download.h"
#include "ratesdb/ratesdb.h"
#include "ratesdb/refresh.h"

#include <QObject>
#include <QPointer>

#include <memory>

class NetworkService;
class QThread;

// What one reload works with, as plain values.
struct ReloadOrder {
    bool download = false; // fetch archiveUrl into the working folder first
    QString archiveUrl;
    QByteArray userAgent; // of the transfer
    ReloadPlaces places;
    QString password;
};

// The one result of a reload.
struct ReloadResult {
    DownloadOutcome download; // NotAsked when no download was asked for
    enum Outcome {
        Loaded,         // db holds the new database, status0 its status text
        NoArchive,      // nothing unpacked: the database stays as it was
        MembersMissing, // unpacked, a member missing: the database stays as it was
        DataError,      // a data file failed: error names it; the database stays as it was
    } outcome = NoArchive;
    RatesDb db; // split into used and unused with no list: the caller splits with its own
    QDateTime date;
    QString status0;
    QString error;
    ReloadTimes times;
};
Q_DECLARE_METATYPE(ReloadResult)

// Runs reloads of the rates database and keeps the database. A reload goes by stages, each
// started by the end of the one before: size check and transfer on the event loop, then the
// unpack, the parse and the indexes on a thread of their own, then one finished() with the
// result. Nothing waits on the thread the service lives on.
class RatesService : public QObject {
    Q_OBJECT
public:
    RatesService(NetworkService &network, QObject *parent = nullptr);
    ~RatesService() override;

    RatesDb &database() { return m_db; }
    const RatesDb &database() const { return m_db; }

    void setLimits(const DownloadLimits &limits) { m_limits = limits; }
    const DownloadLimits &limits() const { return m_limits; }

    // Starts a reload; false, and nothing done, while one runs. A reload without a download that
    // finds no archive on disk ends within this call.
    bool start(const ReloadOrder &order);
    bool running() const { return m_running; }
    // The user's Cancel: the transfer stops, the reload goes on with what is on disk.
    void cancelTransfer();
    // The program is leaving: every stage stops, and no finished() comes for this reload. Waits
    // for the thread of the unpack and the parse, which a stop ends within moments.
    void stop();

signals:
    void transferStarting(qint64 size);
    void progress(qint64 received, qint64 size);
    void transferEnded(); // also after a size check that found nothing to fetch
    // The database is replaced before this, when the outcome is Loaded.
    void finished(const ReloadResult &result);

private:
    void downloaded(const DownloadOutcome &outcome);
    void startDiskStages();
    void diskStagesDone();

    ArchiveDownload *m_download;
    DownloadLimits m_limits;
    RatesDb m_db;
    ReloadOrder m_order;
    ReloadResult m_result;
    bool m_running = false;
    qint64 m_started = 0;
    QThread *m_worker = nullptr;
    quint64 m_generation = 0; // of the worker whose end is awaited
    // Shared with the worker: it may outlive a stopped reload by a moment.
    std::shared_ptr<StopFlag> m_stop;
};
