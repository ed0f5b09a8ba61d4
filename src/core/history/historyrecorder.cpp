#include "historyrecorder.h"

#include "alerts/zay.h"
#include "util/asynctask.h"

#include <QElapsedTimer>
#include <QThreadPool>

// The history file as the recorder's tasks see it. The store's connection is SQLite's own in its
// multi-thread mode: a task may find it opened by a task on another pool thread, which is safe
// because the serial pool never runs two tasks at once.
class HistoryRecorder::File {
public:
    explicit File(QString path) : m_path(std::move(path)) { }

    // Runs fn on an open store. A damaged file is set aside, a new one started and fn tried
    // once more there; any other failure is reported and fn's work is lost for this time.
    template <typename Fn>
    bool withStore(QVector<Failure> &failures, Fn fn)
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
                    failures.push_back({e.text(), false});
                    return false;
                }
                const HistoryStore::SetAsideResult aside =
                    HistoryStore::setAsideDamaged(m_path, m_store.fileId(), QDateTime::currentDateTime());
                switch (aside.outcome) {
                case HistoryStore::SetAsideResult::Moved:
                    failures.push_back(
                        {QStringLiteral("Файл истории курсов поврежден и сохранен как %1; начат новый файл.\r%2")
                             .arg(aside.aside, e.text()),
                         true});
                    break;
                case HistoryStore::SetAsideResult::AlreadyReplaced:
                    // Another process set it aside and started the file now there.
                    break;
                case HistoryStore::SetAsideResult::Failed:
                    failures.push_back({e.text() + QStringLiteral("\rФайл не удалось переименовать."), false});
                    return false;
                }
            }
        }
        return false;
    }

private:
    QString m_path;
    HistoryStore m_store;
};

HistoryRecorder::HistoryRecorder(const QString &path, QObject *parent)
    : QObject(parent), m_file(std::make_unique<File>(path)), m_pool(AsyncTask::makeSerialPool(this))
{
    // Recording is an extra: it gives way to the window and to a reload's parse.
    m_pool->setThreadPriority(QThread::LowPriority);
}

HistoryRecorder::~HistoryRecorder()
{
    // The tasks use the file, which goes with this object: they end first.
    m_pool->waitForDone();
}

void HistoryRecorder::deliverFailures(const QVector<Failure> &failures)
{
    for (const Failure &failure : failures) {
        if (failure.setAside)
            emit setAside(failure.text);
        else
            emit failed(failure.text);
    }
}

void HistoryRecorder::publishWatched(const Outcome &outcome)
{
    deliverFailures(outcome.failures);
    if (outcome.ok) {
        m_watched = outcome.watched;
        emit watchedChanged(m_watched);
    }
}

void HistoryRecorder::record(HistoryRecordRequest request)
{
    struct Recording {
        Outcome outcome;
        HistoryRecordReport report;
    };
    AsyncTask::runThenCallback(
        this,
        [file = m_file.get(), request = std::move(request)] {
            QElapsedTimer clock;
            clock.start();
            Recording r;
            r.outcome.ok = file->withStore(r.outcome.failures, [&](HistoryStore &store) {
                r.outcome.watched = store.watched();
                QVector<HistoryPair> alerts;
                // An unreadable request file has no lines: it is the alert check's to report.
                if (!request.zayFile.isEmpty())
                    alerts = alertPairs(readZayFile(request.zayFile).lines, request.db);
                // The rules' pairs too: a rule reads its pair's point of this reload.
                for (const RateRule &rule : store.rules())
                    alerts.push_back(rule.pair);
                r.report.pairs = pairsToRecord(r.outcome.watched, request.shown, alerts);
                QVector<HistoryPoint> points;
                points.reserve(r.report.pairs.size());
                for (const HistoryPair &pair : std::as_const(r.report.pairs))
                    if (auto p = pointOfPair(request.db, pair, request.dbDate, request.recorded))
                        points.push_back(std::move(*p));
                r.report.write = store.write(points);
                r.report.removedByRetention = store.applyRetention(request.retentionDays, request.recorded);
            });
            // Apart from the recording: a failure of the rules loses no point.
            if (r.outcome.ok)
                file->withStore(r.outcome.failures, [&](HistoryStore &store) {
                    const RuleCheck check = checkStoredRules(store, request.db, request.dbDate, request.recorded);
                    r.report.firings = check.firings;
                    r.report.rules = check.rules;
                    r.report.rulesChecked = true;
                    QHash<qint64, const RateRule *> byId;
                    for (const RateRule &rule : check.rules)
                        byId.insert(rule.id, &rule);
                    for (const RuleFiring &f : check.firings)
                        r.report.firedRules.push_back(*byId.value(f.rule));
                });
            r.report.workNs = clock.nsecsElapsed();
            return r;
        },
        [this](const Recording &r) {
            deliverFailures(r.outcome.failures);
            // As the recording read them; none when the file could not be read.
            m_watched = r.outcome.watched;
            emit recorded(r.report);
        },
        m_pool);
}

void HistoryRecorder::setWatched(const HistoryPair &pair, bool watched)
{
    AsyncTask::runThenCallback(
        this,
        [file = m_file.get(), pair, watched] {
            Outcome outcome;
            outcome.ok = file->withStore(outcome.failures, [&](HistoryStore &store) {
                if (watched)
                    store.addWatched(pair);
                else
                    store.removeWatched(pair);
                outcome.watched = store.watched();
            });
            return outcome;
        },
        [this](const Outcome &outcome) { publishWatched(outcome); }, m_pool);
}

void HistoryRecorder::refreshWatched()
{
    AsyncTask::runThenCallback(
        this,
        [file = m_file.get()] {
            Outcome outcome;
            outcome.ok =
                file->withStore(outcome.failures, [&](HistoryStore &store) { outcome.watched = store.watched(); });
            return outcome;
        },
        [this](const Outcome &outcome) { publishWatched(outcome); }, m_pool);
}

void HistoryRecorder::waitForIdle() { AsyncTask::waitForIdle(this, m_pool); }
