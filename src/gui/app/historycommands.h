#pragma once
#include "history/historyrecorder.h"
#include "settings/settings.h"

#include <QList>
#include <QObject>

class QAction;
class QWidget;
class THistoryForm;
class ValutaCombo;

// The rate history as the main window offers it: the toggle "Следить за курсом" for the shown
// pair, the chart window (Ctrl+H) that follows the selectors, and the recording after each
// reload, done off the window's thread by the recorder.
class HistoryCommands : public QObject {
    Q_OBJECT
public:
    HistoryCommands(QWidget *window, ValutaCombo *given, ValutaCombo *received, const Settings *settings,
                    const QString &path = historyFilePath());
    ~HistoryCommands() override;

    // The toggle and the chart, for the menu and the tool bar.
    QList<QAction *> actions() const;
    // After a reload has shown its table: hands the database to the recorder and returns.
    void Reloaded(const RatesDb &db, const QDateTime &dbDate);

    HistoryRecorder *recorder() const { return m_recorder; }
    THistoryForm *form() const { return m_form; }

signals:
    // The rate rules that fired after a recording; rules[i] is the rule of firings[i]. Their
    // commands have been started.
    void rulesFired(const QVector<RuleFiring> &firings, const QVector<RateRule> &rules);

private:
    HistoryPair shownPair() const;
    void aWatchExecute(bool checked);
    void aHistoryExecute();
    void pairChanged();
    void refreshChart();
    void historyFailed(const QString &message);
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
    HistoryStore m_reader;          // the chart's own connection, on the window's thread
    // One message per session: the history is an extra, reloads go on without it.
    bool m_failureShown = false;
};
