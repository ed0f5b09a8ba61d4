#pragma once
#include "history/historyrecorder.h"
#include "settings/settings.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

class QAction;
class QThreadPool;
class QWidget;
class THistoryForm;
class ValutaCombo;

// The rate history as the main window offers it: the toggle "Следить за курсом" for the shown
// pair, the chart window (Ctrl+H) that follows the selectors until the user picks another pair
// in it, and the recording after each reload, done off the window's thread by the recorder.
// The chart window's size is kept in the settings file across runs.
class HistoryCommands : public QObject {
    Q_OBJECT
public:
    HistoryCommands(QWidget *window, ValutaCombo *given, ValutaCombo *received, const Settings *settings,
                    const QString &path = historyFilePath());
    ~HistoryCommands() override;

    // The toggle and the chart, for the menu and the tool bar.
    QList<QAction *> actions() const;
    // After a reload has shown its table: hands the database to the recorder and returns. A
    // quiet reload (the timer's) tells the history's failures in the status bar and the tray's
    // tool tip instead of a box: nobody asked for it, and a box each five minutes would pile up.
    void Reloaded(const RatesDb &db, const QDateTime &dbDate, bool quiet = false);
    // The window is shown and its first reload has started: the history is opened only now, and
    // its messages wait until now, so that a bad file never holds the window or the rates back.
    void windowReady();

    HistoryRecorder *recorder() const { return m_recorder; }
    THistoryForm *form() const { return m_form; }
    // What the quiet reloads' recordings have left unsaid since the last good one; empty when none.
    const QString &quietFailure() const { return m_quietFailure; }

signals:
    // A quiet reload's recording failed (the text says what), or one succeeded after such a
    // failure (the text is empty).
    void quietFailureChanged(const QString &text);
    // The rate rules that fired after a recording; rules[i] is the rule of firings[i]. Their
    // commands have been started.
    void rulesFired(const QVector<RuleFiring> &firings, const QVector<RateRule> &rules);

private:
    HistoryPair shownPair() const;
    void aWatchExecute(bool checked);
    void aHistoryExecute();
    void pairChanged();
    void refreshChart(bool quiet = false);
    void historyFailed(const QString &message, bool quiet);
    void fileSetAside(const QString &message);
    // A failure or a set-aside file: in the status bar when quiet, else in a box (failures
    // once per session).
    void tell(const QString &message, bool quiet, bool oncePerSession);
    // Whether the failures arriving now belong to a quiet reload's recording.
    bool recordingQuietly() const { return !m_recordings.isEmpty() && m_recordings.first(); }
    void showMessage(const QString &message);
    void recordingDone(const HistoryRecordReport &report);

    QWidget *m_window;
    ValutaCombo *m_given;
    ValutaCombo *m_received;
    const Settings *m_settings;
    QString m_path;
    QAction *aWatch;
    QAction *aHistory;
    HistoryRecorder *m_recorder;
    THistoryForm *m_form = nullptr; // created at the first opening
    // The chart's own connection, used by the tasks of m_readPool only, one at a time: a read
    // never waits on the window's thread.
    struct Reader;
    std::shared_ptr<Reader> m_reader;
    QThreadPool *m_readPool;
    quint64 m_lastRead = 0; // the latest read asked for; older answers are dropped
    bool m_ready = false;
    QStringList m_pendingMessages; // until the window is ready, and while one is shown
    bool m_showingMessage = false;
    // One message per session for failures: the history is an extra, reloads go on without it.
    // Each file set aside is told, though: the user may want what it held.
    bool m_failureShown = false;
    // One entry per recording handed over and not yet done, oldest first: whether its reload was
    // quiet. The recorder's tasks end in order, each one's failures before its report.
    QList<bool> m_recordings;
    bool m_recordingFailed = false; // the oldest recording has told a failure
    QString m_quietFailure;
};
