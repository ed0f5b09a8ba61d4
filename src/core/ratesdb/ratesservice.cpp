#include "ratesservice.h"

#include "util/errors.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFile>
#include <QThread>

namespace {

// What the worker hands back; filled on the worker, read after its end.
struct DiskWork {
    ReloadFromDiskResult result;
    bool failed = false;
    bool stopped = false;
    QString error;
};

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

RatesService::RatesService(NetworkService &network, QObject *parent)
    : QObject(parent), m_download(new ArchiveDownload(network, this))
{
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
    if (order.download) {
        m_download->start(order.archiveUrl, order.places.tempDir + QStringLiteral("data.dat"), order.userAgent,
                          m_limits);
        return true;
    }
    // Most reloads without a download find no archive at all (every activation asks for one):
    // that is two looks at the disk, answered at once, so that a tick or a command right after
    // is not turned away by a reload that has nothing to do.
    if (!QFileInfo::exists(order.places.tempDir + QStringLiteral("data.dat")) &&
        !QFileInfo::exists(order.places.dataDir + QStringLiteral("data.dat"))) {
        QDir(order.places.tempDir).removeRecursively();
        m_result.outcome = ReloadResult::NoArchive;
        diskStagesDone();
        return true;
    }
    startDiskStages();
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
    if (m_stop)
        m_stop->store(true);
    // Its Cancelled finds the reload over and starts nothing more.
    m_download->cancel();
    // The unpack and the parse look at the flag often: this wait is short, and once it is over
    // nothing of this reload touches the disk any more.
    if (m_worker) {
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
    }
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
    auto work = std::make_shared<DiskWork>();
    const ReloadPlaces places = m_order.places;
    const QString password = m_order.password;
    const std::shared_ptr<StopFlag> stop = m_stop;
    // Only plain values cross to the worker, and nothing process-wide is touched there.
    m_worker = QThread::create([work, places, password, stop] {
        try {
            work->result = ReloadFromDisk(places, password, QString(), stop.get());
        } catch (const LoadStopped &) {
            work->stopped = true;
            // The program is leaving: no archive of this run stays for the next one.
            QFile::remove(places.dataDir + QStringLiteral("data.dat"));
        } catch (const PultaroError &e) {
            work->failed = true;
            work->error = e.text();
        } catch (const std::exception &e) {
            work->failed = true;
            work->error = QString::fromLocal8Bit(e.what());
        }
    });
    QThread *worker = m_worker;
    const quint64 generation = ++m_generation;
    // Delivered on this object's thread; a service gone meanwhile gets nothing (its destructor
    // has waited for the thread).
    connect(worker, &QThread::finished, this, [this, generation, work] {
        if (generation != m_generation || !m_worker)
            return;
        m_worker->wait();
        delete m_worker;
        m_worker = nullptr;
        if (!m_running || work->stopped)
            return;
        const qint64 before = m_result.times.download;
        const ReloadFromDiskResult &r = work->result;
        if (work->failed) {
            m_result.outcome = ReloadResult::DataError;
            m_result.error = work->error;
        } else if (r.outcome == ReloadFromDiskResult::Loaded) {
            m_result.outcome = ReloadResult::Loaded;
            m_result.db = r.db;
            m_result.date = r.date;
            m_result.status0 = r.status0;
            m_result.times = r.times;
            m_result.times.download = before;
        } else {
            m_result.outcome = r.outcome == ReloadFromDiskResult::MembersMissing ? ReloadResult::MembersMissing
                                                                                 : ReloadResult::NoArchive;
        }
        diskStagesDone();
    });
    worker->start();
}

void RatesService::diskStagesDone()
{
    m_running = false;
    // All three files parsed: only now does the new database replace the old one.
    if (m_result.outcome == ReloadResult::Loaded)
        m_db = m_result.db;
    const ReloadResult result = std::move(m_result);
    m_result = ReloadResult();
    emit finished(result);
}
