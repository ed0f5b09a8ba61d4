#pragma once
// Recording off the window's thread: the window hands over a reload's database (a shared copy,
// no data copied) and goes on; a thread of the recorder's own opens the history file, works out
// the points and writes them. Failures come back as one signal and never reach the reload.
#include "historystore.h"

#include <QObject>
#include <QThread>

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
    qint64 workNs = 0; // the whole recording, on the recorder's thread
};

class HistoryRecorder : public QObject {
    Q_OBJECT
public:
    explicit HistoryRecorder(const QString &path, QObject *parent = nullptr);
    // Finishes the work already queued, then stops the thread.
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
    // A failure of the history; damaged files were set aside and a new one started.
    void failed(const QString &message);

private:
    class Worker;
    QThread m_thread;
    Worker *m_worker = nullptr;
    QVector<HistoryPair> m_watched;
};
