#include "rulescommands.h"

#include "app/desktopnotify.h"
#include "app/ui.h"
#include "app/watchcommands.h"
#include "dialogs/ruleeditform.h"
#include "dialogs/rulelogform.h"
#include "dialogs/rulesform.h"
#include "history/historyrecorder.h"
#include "util/asynctask.h"
#include "widgets/valutacombo.h"
#include "widgets/watchpanel.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QStyle>
#include <QThreadPool>
#include <QWidget>

#include <utility>

// The commands' own connection to the history file.
struct RulesCommands::Store {
    explicit Store(QString file) : path(std::move(file)) { }
    QString path;
    HistoryStore store;
};

namespace {

struct RulesAnswer {
    QVector<RateRule> rules;
    QVector<RuleFiring> firings; // when the log was asked for
    QString error;
};

// Opens the file when it is not open: for a change, making it when it is not there; for a read,
// only when it is (nothing recorded yet is no rule and no firing).
bool openStore(HistoryStore &store, const QString &path, bool write)
{
    if (store.isOpen())
        return true;
    if (write) {
        store.open(path);
        return true;
    }
    if (!QFileInfo::exists(path))
        return false;
    store.openForReading(path);
    return true;
}

RulesAnswer readStore(HistoryStore &store, const QString &path, const std::function<void(HistoryStore &)> &change,
                      bool withLog)
{
    RulesAnswer answer;
    try {
        if (!openStore(store, path, bool(change)))
            return answer;
        if (change)
            change(store);
        answer.rules = store.rules();
        if (withLog)
            answer.firings = store.firings();
    } catch (const HistoryError &e) {
        // The recorder sets a damaged file aside; the next task opens the file there is then.
        store.close();
        answer.error = e.text();
    }
    return answer;
}

// An edited rule keeps its state, except that a crossing rule whose level moved is armed again:
// the firing it waits to re-arm from was of the old level. A command line left as it was shown
// keeps the rule's words (one may be empty, which a line cannot hold).
RateRule edited(RateRule rule, const RateRule &original, const QString &commandShown)
{
    if (commandShown == ruleFields(original).command) {
        rule.program = original.program;
        rule.arguments = original.arguments;
    }
    rule.id = original.id;
    rule.snoozedUntil = original.snoozedUntil;
    rule.lastFired = original.lastFired;
    const bool sameCondition = rule.pair == original.pair && rule.kind == original.kind && rule.way == original.way &&
        rule.threshold == original.threshold && rule.margin == original.margin;
    rule.armed = sameCondition ? original.armed : true;
    return rule;
}

} // namespace

RulesCommands::RulesCommands(QWidget *window, HistoryRecorder *recorder, WatchCommands *watch, ValutaCombo *given,
                             ValutaCombo *received, const QString &path)
    : QObject(window),
      m_window(window),
      m_watch(watch),
      m_given(given),
      m_received(received),
      m_store(std::make_unique<Store>(path)),
      m_pool(AsyncTask::makeSerialPool(this))
{
    setObjectName(QStringLiteral("rules"));
    aRules = new QAction(QStringLiteral("Пр&авила оповещений"), window);
    aRules->setObjectName(QStringLiteral("aRules"));
    aRules->setToolTip(QStringLiteral("Правила оповещений: уровни, изменения курса, маршруты"));
    aRules->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    aRules->setIcon(QIcon::fromTheme(QStringLiteral("preferences-desktop-notification"),
                                     qApp->style()->standardIcon(QStyle::SP_MessageBoxInformation)));
    aRulesLog = new QAction(QStringLiteral("&Журнал оповещений"), window);
    aRulesLog->setObjectName(QStringLiteral("aRulesLog"));
    aRulesLog->setToolTip(QStringLiteral("Журнал оповещений: когда срабатывали правила"));
    aRulesLog->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    aPairRules = new QAction(QStringLiteral("Правила оповещений…"), window);
    aPairRules->setObjectName(QStringLiteral("aPairRules"));
    connect(aRules, &QAction::triggered, this, guarded([this] { showRules(); }));
    connect(aRulesLog, &QAction::triggered, this, guarded(this, &RulesCommands::showLog));
    // From the watch list: a new rule starts on the row's pair.
    connect(aPairRules, &QAction::triggered, this,
            guarded([this] { showRules(m_watch->panel()->currentPair().value_or(HistoryPair())); }));
    m_watch->addContextAction(aPairRules);
    connect(recorder, &HistoryRecorder::recorded, this, guarded(this, &RulesCommands::recorded));
}

RulesCommands::~RulesCommands()
{
    // The tasks use the store, which goes with this object: they end first.
    m_pool->waitForDone();
}

QList<QAction *> RulesCommands::actions() const { return {aRules, aRulesLog}; }

TRuleEditForm *RulesCommands::editor() const { return m_editor; }

void RulesCommands::setNotifier(DesktopNotifier *notifier)
{
    connect(notifier, &DesktopNotifier::actionInvoked, this, guarded(this, &RulesCommands::notificationAction));
}

void RulesCommands::notificationAction(const QString &topic, const QString &key)
{
    if (const qint64 rule = topicRule(topic); rule > 0 && key == SnoozeHourAction) {
        snoozeHour(rule);
        return;
    }
    // A click on a firing's notification or on the summary of many: what fired is in the log.
    if (topic == RulesLogTopic || topicRule(topic) > 0)
        showLog();
}

void RulesCommands::showRules(const HistoryPair &newRulePair)
{
    m_newRulePair = newRulePair;
    if (!m_form) {
        m_form = new TRulesForm(m_window);
        connect(m_form, &TRulesForm::addRequested, this, guarded(this, &RulesCommands::addRule));
        connect(m_form, &TRulesForm::editRequested, this,
                guarded([this](const RateRule &rule) { openEditor(ruleFields(rule), rule); }));
        connect(m_form, &TRulesForm::removeRequested, this, guarded(this, &RulesCommands::removeRule));
        connect(m_form, &TRulesForm::enableRequested, this, guarded([this](qint64 id, bool enabled) {
                    run([id, enabled](HistoryStore &store) { store.setRuleEnabled(id, enabled); });
                }));
        connect(m_form, &TRulesForm::snoozeRequested, this, guarded(this, &RulesCommands::snoozeHour));
    }
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
    refresh();
}

void RulesCommands::showLog()
{
    if (!m_log)
        m_log = new TRuleLogForm(m_window);
    m_log->show();
    m_log->raise();
    m_log->activateWindow();
    readLog();
}

void RulesCommands::snoozeHour(qint64 id)
{
    const QDateTime until = QDateTime::currentDateTimeUtc().addSecs(3600);
    run([id, until](HistoryStore &store) { store.snoozeRule(id, until); });
}

void RulesCommands::refresh() { run({}); }

void RulesCommands::run(Change change)
{
    const quint64 request = ++m_rulesRead;
    ++m_running;
    if (m_form && m_form->isVisible())
        m_form->showLoading();
    AsyncTask::runThenCallback(
        this,
        [store = m_store.get(), change = std::move(change)] {
            return readStore(store->store, store->path, change, false);
        },
        [this, request](const RulesAnswer &answer) {
            --m_running;
            runHandler([&] {
                if (request != m_rulesRead)
                    return; // a later read is on its way
                if (!answer.error.isEmpty()) {
                    if (m_form)
                        m_form->showMessage(answer.error);
                    return;
                }
                showState(answer.rules);
            });
        },
        m_pool);
}

void RulesCommands::readLog()
{
    const quint64 request = ++m_logRead;
    m_log->showLoading();
    AsyncTask::runThenCallback(
        this, [store = m_store.get()] { return readStore(store->store, store->path, {}, true); },
        [this, request](const RulesAnswer &answer) {
            runHandler([&] {
                if (request != m_logRead)
                    return;
                if (!answer.error.isEmpty())
                    m_log->showMessage(answer.error);
                else
                    m_log->showLog(answer.firings, answer.rules);
            });
        },
        m_pool);
}

void RulesCommands::recorded(const HistoryRecordReport &report)
{
    if (!report.rulesChecked)
        return;
    // The check's own answer: the rules' new state without reading them again. While a change
    // of the window is on its way that answer may be older than it: read the rules after it.
    if (m_running > 0)
        refresh();
    else
        showState(report.rules);
    if (!report.firings.isEmpty() && m_log && m_log->isVisible())
        readLog();
}

void RulesCommands::showState(const QVector<RateRule> &rules)
{
    m_watch->setRules(rules);
    if (m_form)
        m_form->showRules(rules, QDateTime::currentDateTimeUtc());
}

QStringList RulesCommands::currencyNames() const
{
    QStringList names;
    names.reserve(m_given->count());
    for (int i = 0; i < m_given->count(); ++i)
        names << m_given->itemText(i);
    return names;
}

void RulesCommands::addRule()
{
    RuleFields fields;
    const HistoryPair pair =
        m_newRulePair.from.isEmpty() ? HistoryPair{m_given->selectedText(), m_received->selectedText()} : m_newRulePair;
    fields.from = pair.from;
    fields.to = pair.to;
    openEditor(fields, std::nullopt);
}

void RulesCommands::openEditor(const RuleFields &fields, std::optional<RateRule> original)
{
    if (m_editor) {
        m_editor->raise();
        m_editor->activateWindow();
        return;
    }
    m_editor = new TRuleEditForm(currencyNames(), m_form);
    m_editor->setAttribute(Qt::WA_DeleteOnClose);
    m_editor->setWindowTitle(original ? QStringLiteral("Правило %1").arg(original->id)
                                      : QStringLiteral("Новое правило"));
    m_editor->setFields(fields);
    connect(m_editor, &QDialog::accepted, this, guarded([this, original, editor = m_editor] {
                if (!editor)
                    return;
                const RateRule rule =
                    original ? edited(editor->rule(), *original, editor->fields().command) : editor->rule();
                run([rule, isNew = !original](HistoryStore &store) {
                    if (isNew)
                        store.addRule(rule);
                    else
                        store.updateRule(rule);
                });
            }));
    // Modal to the rules window only: the main window and its reloads go on meanwhile.
    m_editor->open();
}

void RulesCommands::removeRule(const RateRule &rule)
{
    if (!AskYesNo(QStringLiteral("Удалить правило «%1»?").arg(describeRule(rule))))
        return;
    run([id = rule.id](HistoryStore &store) { store.removeRule(id); });
}

void RulesCommands::waitForIdle() { AsyncTask::waitForIdle(this, m_pool); }
