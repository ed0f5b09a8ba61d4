#pragma once
// Recording off the window's thread: the window hands over a reload's database (a shared copy,
// no data copied) and goes on; a task on the recorder's serial pool opens the history file, works
// out the points and writes them. Failures come back as one signal and never reach the reload.
#include "historystore.h"

#include <QObject>
#include <QStringList>

#include <memory>

class QThreadPool;

struct HistoryRecordRequest {
    RatesDb db;
    QDateTime dbDate;      // the database's date (clock reading)
    QDateTime recorded;    // now
    HistoryPair shown;     // the pair of the window's selectors
    QString zayFile;       // the alert requests whose pairs are recorded too; empty: none
    int retentionDays = 0; // 0: for ever
};

struct HistoryRecordReport {
    HistoryWriteResult write;
    QVector<HistoryPair> pairs; // the pairs recorded, in order
    int removedByRetention = -1;
    // The alert rules checked after the recording: each firing, and the rule (as it was checked)
    // of each, in the same order.
    QVector<RuleFiring> firings;
    QVector<RateRule> firedRules;
    // Every rule as the check left it; valid only with rulesChecked (the check did not fail).
    QVector<RateRule> rules;
    bool rulesChecked = false;
    qint64 workNs = 0; // the whole recording, off the window's thread
};

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(const QString &path, QObject *parent = nullptr);
    // Finishes the work already queued.
    ~HistoryRecorder() override;

    void record(HistoryRecordRequest request);
    void setWatched(const HistoryPair &pair, bool watched);
    // Reads the watched pairs again (another program may have changed them).
    void refreshWatched();
    // The watched pairs as last read or changed here.
    const QVector<HistoryPair> &watchedPairs() const { return m_watched; }
    // Blocks until the work queued so far is done, then delivers the signals it raised. For
    // tests and benchmarks.
    void waitForIdle();

signals:
    void recorded(const HistoryRecordReport &report);
    void watchedChanged(const QVector<HistoryPair> &pairs);
    // A failure of the history: the work of that task is lost, the next task tries again.
    void failed(const QString &message);
    // A damaged file was set aside and a new one started; one signal for each file.
    void setAside(const QString &message);

private:
    class File;
    // What a task hands back: the failures first (a set-aside file before the work that followed
    // in the new one), then the watched pairs when the work read them.
    struct Failure {
        QString text;
        bool setAside = false;
    };
    struct Outcome {
        QVector<Failure> failures;
        bool ok = false;
        QVector<HistoryPair> watched;
    };
    void deliverFailures(const QVector<Failure> &failures);
    void publishWatched(const Outcome &outcome);

    std::unique_ptr<File> m_file; // used by the pool's tasks only, one at a time
    QThreadPool *m_pool;          // one thread: writes never overlap and keep their order
    QVector<HistoryPair> m_watched;
};
