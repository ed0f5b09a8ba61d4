#pragma once
// The alert rules as the main window offers them: the rules window ("Правила оповещений") and
// the log ("Журнал оповещений"), each from a menu item; the rules' counts of the watch list; the
// rules' notifications (a click opens the log, "Отложить на час" snoozes the rule). Every read
// and write of the history file runs off the window's thread: another process may hold its lock.
#include "history/historystore.h"
#include "history/ruleform.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QThreadPool;
class QWidget;
class DesktopNotifier;
class HistoryRecorder;
struct HistoryRecordReport;
class TRuleEditForm;
class TRuleLogForm;
class TRulesForm;
class ValutaCombo;
class WatchCommands;

class RulesCommands : public QObject {
    Q_OBJECT
public:
    RulesCommands(QWidget *window, HistoryRecorder *recorder, WatchCommands *watch, ValutaCombo *given,
                  ValutaCombo *received, const QString &path = historyFilePath());
    // Finishes the work already queued.
    ~RulesCommands() override;

    // The rules window and the log, for the menu.
    QList<QAction *> actions() const;
    // Answers the clicks on the rules' notifications of this notifier.
    void setNotifier(DesktopNotifier *notifier);

    void showRules(const HistoryPair &newRulePair = {});
    void showLog();
    // Snoozes a rule for an hour from now.
    void snoozeHour(qint64 id);
    // Reads the rules again, for the watch list's counts and the window.
    void refresh();

    TRulesForm *form() const { return m_form; }
    TRuleLogForm *logForm() const { return m_log; }
    // The rule form open now, if any.
    TRuleEditForm *editor() const;
    // Blocks until the work queued so far is done, then shows its answers. For tests.
    void waitForIdle();

private:
    struct Store;
    using Change = std::function<void(HistoryStore &)>;
    // Runs change (none: only a read) on the commands' connection, then reads the rules back.
    void run(Change change);
    void readLog();
    void recorded(const HistoryRecordReport &report);
    void showState(const QVector<RateRule> &rules);
    void openEditor(const RuleFields &fields, std::optional<RateRule> original);
    void addRule();
    void removeRule(const RateRule &rule);
    void notificationAction(const QString &topic, const QString &key);
    QStringList currencyNames() const;

    QWidget *m_window;
    WatchCommands *m_watch;
    ValutaCombo *m_given;
    ValutaCombo *m_received;
    QAction *aRules;
    QAction *aRulesLog;
    QAction *aPairRules;           // in the watch list's context menu
    TRulesForm *m_form = nullptr;  // made at the first opening
    TRuleLogForm *m_log = nullptr; // made at the first opening
    QPointer<TRuleEditForm> m_editor;
    HistoryPair m_newRulePair;      // the pair a new rule starts with; empty: the main window's
    std::unique_ptr<Store> m_store; // used by the pool's tasks only, one at a time
    QThreadPool *m_pool;
    // Each read is numbered; an answer older than the last one asked is not shown.
    quint64 m_rulesRead = 0;
    quint64 m_logRead = 0;
    int m_running = 0; // reads and changes of the rules asked and not yet answered
};
