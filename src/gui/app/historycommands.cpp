#include "historycommands.h"

#include "alerts/zay.h"
#include "app/ui.h"
#include "dialogs/historyform.h"
#include "history/rulecommand.h"
#include "widgets/valutacombo.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QStyle>
#include <QWidget>

HistoryCommands::HistoryCommands(QWidget *window, ValutaCombo *given, ValutaCombo *received, const Settings *settings,
                                 const QString &path)
    : QObject(window), m_window(window), m_given(given), m_received(received), m_settings(settings), m_path(path)
{
    setObjectName(QStringLiteral("history"));
    aWatch = new QAction(QStringLiteral("С&ледить за курсом"), window);
    aWatch->setObjectName(QStringLiteral("aWatch"));
    aWatch->setToolTip(QStringLiteral("Записывать курс этой пары при каждой загрузке"));
    aWatch->setCheckable(true);
    aWatch->setIcon(
        QIcon::fromTheme(QStringLiteral("bookmark-new"), qApp->style()->standardIcon(QStyle::SP_DialogApplyButton)));
    aHistory = new QAction(QStringLiteral("Ис&тория курса"), window);
    aHistory->setObjectName(QStringLiteral("aHistory"));
    aHistory->setToolTip(QStringLiteral("История курса"));
    aHistory->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    aHistory->setIcon(QIcon::fromTheme(QStringLiteral("x-office-spreadsheet"),
                                       qApp->style()->standardIcon(QStyle::SP_FileDialogInfoView)));
    connect(aWatch, &QAction::triggered, this, guarded(this, &HistoryCommands::aWatchExecute));
    connect(aHistory, &QAction::triggered, this, guarded(this, &HistoryCommands::aHistoryExecute));

    m_recorder = new HistoryRecorder(path, this);
    connect(m_recorder, &HistoryRecorder::watchedChanged, this, guarded(this, &HistoryCommands::pairChanged));
    connect(m_recorder, &HistoryRecorder::recorded, this, guarded(this, &HistoryCommands::recordingDone));
    connect(m_recorder, &HistoryRecorder::failed, this, guarded(this, &HistoryCommands::historyFailed));
    for (ValutaCombo *combo : {given, received})
        connect(combo, &QComboBox::currentIndexChanged, this, guarded([this] {
                    pairChanged();
                    refreshChart();
                }));
    m_recorder->refreshWatched();
    pairChanged();
}

HistoryCommands::~HistoryCommands() = default;

QList<QAction *> HistoryCommands::actions() const { return {aWatch, aHistory}; }

HistoryPair HistoryCommands::shownPair() const { return {m_given->selectedText(), m_received->selectedText()}; }

void HistoryCommands::Reloaded(const RatesDb &db, const QDateTime &dbDate)
{
    HistoryRecordRequest request;
    request.db = db; // shares the arrays: nothing is copied on this thread
    request.dbDate = dbDate;
    request.recorded = QDateTime::currentDateTime();
    request.shown = shownPair();
    request.zayFile = zayFilePath();
    request.retentionDays = m_settings->history_days;
    m_recorder->record(std::move(request));
}

void HistoryCommands::recordingDone(const HistoryRecordReport &report)
{
    pairChanged();
    refreshChart();
    // Each command on its own, bounded in time; the window goes on meanwhile.
    for (qsizetype i = 0; i < report.firings.size() && i < report.firedRules.size(); ++i)
        startRuleCommand(report.firedRules[i], report.firings[i], this);
    if (!report.firings.isEmpty())
        emit rulesFired(report.firings, report.firedRules);
}

void HistoryCommands::pairChanged()
{
    const HistoryPair pair = shownPair();
    aWatch->setChecked(m_recorder->watchedPairs().contains(pair));
}

void HistoryCommands::aWatchExecute(bool checked)
{
    const HistoryPair pair = shownPair();
    // Without a pair of two currencies there is nothing to watch; the action stays enabled, as
    // every command of the window does.
    if (pair.from.isEmpty() || pair.to.isEmpty() || pair.from == pair.to) {
        aWatch->setChecked(false);
        return;
    }
    m_recorder->setWatched(pair, checked);
}

void HistoryCommands::aHistoryExecute()
{
    if (!m_form)
        m_form = new THistoryForm(m_window);
    m_form->show();
    m_form->raise();
    m_form->activateWindow();
    refreshChart();
}

void HistoryCommands::refreshChart()
{
    if (!m_form || !m_form->isVisible())
        return;
    const HistoryPair pair = shownPair();
    HistoryChart chart;
    try {
        if (!m_reader.isOpen())
            m_reader.open(m_path);
        chart = m_reader.chart(pair);
    } catch (const HistoryError &e) {
        // The recorder sets a damaged file aside; the chart reads the new one next time.
        m_reader.close();
        historyFailed(e.text());
    }
    m_form->showChart(pair, std::move(chart), m_settings->digits);
}

void HistoryCommands::historyFailed(const QString &message)
{
    // The file may have been set aside: the chart opens the current one next time.
    m_reader.close();
    if (std::exchange(m_failureShown, true))
        return;
    ShowInfo(message);
}
