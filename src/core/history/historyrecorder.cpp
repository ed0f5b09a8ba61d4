#include "historyrecorder.h"

#include "alerts/zay.h"

#include <QCoreApplication>
#include <QElapsedTimer>

class HistoryRecorder::Worker : public QObject {
public:
    Worker(HistoryRecorder *owner, QString path) : m_owner(owner), m_path(std::move(path)) { }

    // Runs fn on an open store. A damaged file is set aside, a new one started and fn tried
    // once more there; any other failure is reported and fn's work is lost for this time.
    template <typename Fn>
    bool withStore(Fn fn)
    {
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (!m_store.isOpen())
                    m_store.open(m_path);
                fn(m_store);
                return true;
            } catch (const HistoryError &e) {
                m_store.close();
                if (!e.damaged() || attempt > 0) {
                    report(e.text());
                    return false;
                }
                const QString aside = HistoryStore::SetAside(m_path, QDateTime::currentDateTime());
                if (aside.isEmpty()) {
                    report(e.text() + QStringLiteral("\rФайл не удалось переименовать."));
                    return false;
                }
                report(QStringLiteral("Файл истории курсов поврежден и сохранен как %1; начат новый файл.\r%2")
                           .arg(aside, e.text()));
            }
        }
        return false;
    }

    void record(const HistoryRecordRequest &request)
    {
        QElapsedTimer clock;
        clock.start();
        HistoryRecordReport result;
        QVector<HistoryPair> watched;
        withStore([&](HistoryStore &store) {
            watched = store.watched();
            QVector<HistoryPair> alerts;
            // An unreadable request file has no lines: it is the alert check's to report.
            if (!request.zayFile.isEmpty())
                alerts = AlertPairs(ReadZayFile(request.zayFile).lines, request.db);
            result.pairs = PairsToRecord(watched, request.shown, alerts);
            QVector<HistoryPoint> points;
            points.reserve(result.pairs.size());
            for (const HistoryPair &pair : std::as_const(result.pairs))
                if (auto p = PointOfPair(request.db, pair, request.dbDate, request.recorded))
                    points.push_back(std::move(*p));
            result.write = store.write(points);
            result.removedByRetention = store.applyRetention(request.retentionDays, request.recorded);
        });
        result.workNs = clock.nsecsElapsed();
        QMetaObject::invokeMethod(m_owner, [owner = m_owner, result, watched] {
            owner->m_watched = watched;
            emit owner->recorded(result);
        });
    }

    void setWatched(const HistoryPair &pair, bool on)
    {
        QVector<HistoryPair> watched;
        const bool ok = withStore([&](HistoryStore &store) {
            if (on)
                store.addWatched(pair);
            else
                store.removeWatched(pair);
            watched = store.watched();
        });
        if (ok)
            publishWatched(watched);
    }

    void refreshWatched()
    {
        QVector<HistoryPair> watched;
        if (withStore([&](HistoryStore &store) { watched = store.watched(); }))
            publishWatched(watched);
    }

private:
    void publishWatched(const QVector<HistoryPair> &watched)
    {
        QMetaObject::invokeMethod(m_owner, [owner = m_owner, watched] {
            owner->m_watched = watched;
            emit owner->watchedChanged(watched);
        });
    }
    void report(const QString &message)
    {
        QMetaObject::invokeMethod(m_owner, [owner = m_owner, message] { emit owner->failed(message); });
    }

    HistoryRecorder *m_owner;
    QString m_path;
    HistoryStore m_store; // opened, used and closed on the recorder's thread only
};

HistoryRecorder::HistoryRecorder(const QString &path, QObject *parent) : QObject(parent)
{
    m_thread.setObjectName(QStringLiteral("history"));
    m_worker = new Worker(this, path);
    m_worker->moveToThread(&m_thread);
    m_thread.start(QThread::LowPriority);
}

HistoryRecorder::~HistoryRecorder()
{
    // The store's connection must be closed on the thread that opened it.
    QMetaObject::invokeMethod(
        m_worker, [w = m_worker] { delete w; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void HistoryRecorder::record(HistoryRecordRequest request)
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker, r = std::move(request)] { w->record(r); });
}

void HistoryRecorder::setWatched(const HistoryPair &pair, bool watched)
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker, pair, watched] { w->setWatched(pair, watched); });
}

void HistoryRecorder::refreshWatched()
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker] { w->refreshWatched(); });
}

void HistoryRecorder::waitForIdle()
{
    QMetaObject::invokeMethod(
        m_worker, [] {}, Qt::BlockingQueuedConnection);
    // What the work posted back to this object is delivered now.
    QCoreApplication::sendPostedEvents(this);
}
