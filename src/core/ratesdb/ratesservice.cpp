#include "ratesservice.h"

#include "ratesdb/exchangerslist.h"
#include "util/asynctask.h"
#include "util/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

namespace {

qint64 monotonicNs()
{
    static const QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.nsecsElapsed();
}

} // namespace

QString archiveFailureMessage(const ReloadResult &result)
{
    if (result.download.kind != DownloadOutcome::Done || result.failure.isEmpty())
        return {};
    return QStringLiteral("Загруженный архив курсов не открыт: ") + result.failure + u'.';
}

// What the disk stages hand back, as a value: errors included, nothing thrown across threads.
struct RatesService::DiskWork {
    ReloadFromDiskResult result;
    bool failed = false;
    bool stopped = false;
    QString error;
};

RatesService::RatesService(NetworkService &network, QObject *parent)
    : RatesService(network, WorkingPlaces(), parent) { }

RatesService::RatesService(NetworkService &network, const ReloadPlaces &places, QObject *parent)
    : QObject(parent), m_places(places), m_download(new ArchiveDownload(network, this))
{
    QDir().mkpath(m_places.dataDir);
    clearLeftovers(m_places);
    connect(m_download, &ArchiveDownload::transferStarting, this, &RatesService::transferStarting);
    connect(m_download, &ArchiveDownload::progress, this, &RatesService::progress);
    connect(m_download, &ArchiveDownload::finished, this, &RatesService::downloaded);
}

RatesService::~RatesService() { stop(); }

bool RatesService::start(const ReloadOrder &order)
{
    if (m_running)
        return false;
    m_running = true;
    m_order = order;
    m_result = ReloadResult();
    m_started = monotonicNs();
    m_stop = std::make_shared<StopFlag>(false);
    ++m_generation;
    if (order.download)
        m_download->start(ArchiveUrl(order.serverBaseUrl), m_places.freshArchive(), TransferUserAgent(), m_limits);
    else
        startDiskStages(); // also with no archive on disk: the answer comes later all the same
    return true;
}

void RatesService::cancelTransfer()
{
    if (m_running)
        m_download->cancel();
}

void RatesService::stop()
{
    m_running = false;
    ++m_generation; // an answer already on its way is dropped
    if (m_stop)
        m_stop->store(true);
    // Its Cancelled finds the reload over and starts nothing more.
    m_download->cancel();
    // The unpack and the parse look at the flag often: this wait is short.
    m_diskStages.waitForFinished();
    m_diskStages = QFuture<void>();
}

void RatesService::reorderObmenniks(unsigned char mode) { ReorderObmenniks(mode, m_db); }

void RatesService::close()
{
    stop();
    clear();
    removeWorkingFolders(m_places);
}

void RatesService::downloaded(const DownloadOutcome &outcome)
{
    if (!m_running)
        return;
    m_result.download = outcome;
    m_result.times.download = monotonicNs() - m_started;
    emit transferEnded();
    // The slot above may have stopped the reload (the program closing).
    if (m_running)
        startDiskStages();
}

void RatesService::startDiskStages()
{
    // Only plain values cross to the pool, and nothing process-wide is touched there.
    const ReloadPlaces places = m_places;
    const QString password = m_order.password;
    const ParsePriority priority = m_order.priority;
    const std::shared_ptr<StopFlag> stop = m_stop;
    const quint64 generation = m_generation;
    const bool mayUseKept = !m_loaded;
    m_diskStages = AsyncTask::runThenCallback(
        this,
        [places, password, priority, stop, mayUseKept] {
            DiskWork work;
            try {
                work.result = reloadFromDisk(places, password, QString(), stop.get(), MaxMemberSize, priority);
                if (work.result.outcome == ReloadFromDiskResult::NoArchive && mayUseKept) {
                    ReloadFromDiskResult kept = loadKeptArchive(places, password, stop.get(), priority);
                    if (kept.outcome == ReloadFromDiskResult::Loaded) {
                        kept.failure = work.result.failure; // the download's, still worth telling
                        work.result = std::move(kept);
                    }
                }
            } catch (const LoadStopped &) {
                work.stopped = true;
                // The program is leaving: no archive of this run stays for the next one.
                QFile::remove(places.asideArchive());
            } catch (const PultaroError &e) {
                work.failed = true;
                work.error = e.text();
            } catch (const std::exception &e) {
                work.failed = true;
                work.error = QString::fromLocal8Bit(e.what());
            }
            return work;
        },
        [this, generation](const DiskWork &work) {
            // A reload stopped meanwhile gets no answer; stop() has let go of its future.
            if (generation != m_generation || work.stopped)
                return;
            // Over, and its result taken (which leaves the future nothing to wait for).
            m_diskStages = QFuture<void>();
            diskStagesDone(work);
        });
}

void RatesService::diskStagesDone(const DiskWork &work)
{
    const ReloadFromDiskResult &r = work.result;
    if (work.failed) {
        m_result.outcome = ReloadResult::DataError;
        m_result.error = work.error;
    } else if (r.outcome == ReloadFromDiskResult::Loaded) {
        const qint64 download = m_result.times.download;
        m_result.outcome = ReloadResult::Loaded;
        m_result.db = r.db;
        m_result.date = r.date;
        m_result.status0 = r.status0;
        m_result.stale = r.kept;
        m_result.times = r.times;
        m_result.times.download = download;
    } else {
        m_result.outcome =
            r.outcome == ReloadFromDiskResult::MembersMissing ? ReloadResult::MembersMissing : ReloadResult::NoArchive;
    }
    m_result.failure = r.failure;
    m_running = false;
    // All three files parsed: only now does the new database replace the old one.
    if (m_result.outcome == ReloadResult::Loaded) {
        m_db = m_result.db;
        m_loaded = true;
    }
    const ReloadResult result = std::move(m_result);
    m_result = ReloadResult();
    emit finished(result);
}
