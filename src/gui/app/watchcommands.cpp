/*
 * The watch list: a panel in a bottom dock, hidden at first, with a checkable action that shows
 * and hides it. refresh reads the watched pairs' rows from the history file as a background task
 * on m_pool through this object's own Reader. Only the answer of the newest read reaches the
 * panel. Reads start on the recorder's signals, or when the dock is shown after one was skipped.
 * The panel's requests either select a pair in the two combos or stop watching it after a
 * question, and setRules pushes the count of rules for each pair.
 */
#include "watchcommands.h"

#include "app/ui.h"
#include "history/historyrecorder.h"
#include "util/asynctask.h"
#include "widgets/valutacombo.h"
#include "widgets/watchpanel.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMainWindow>
#include <QStyle>
#include <QThreadPool>
#include <QTreeView>

#include <algorithm>
#include <utility>

// The list's own connection to the history file: reads never wait for the window, nor the
// window for them.
struct WatchCommands::Reader {
    // The store opens on the first read, not here.
    explicit Reader(QString file) : path(std::move(file)) { }
    QString path;
    HistoryStore store;
};

namespace {

// An answer carries either rows or, when error is not empty, the text shown instead of them.
struct WatchAnswer {
    QVector<WatchRow> rows;
    QString error;
};

WatchAnswer readRows(HistoryStore &store, const QString &path, const RatesDb &db, const TableFilter &filter,
                     const QVector<HistoryPair> &pairs)
{
    WatchAnswer answer;
    try {
        // The store is opened on the first read, and again after an error has closed it.
        if (!store.isOpen())
            store.open(path);
        answer.rows = readWatchRows(store, db, filter, pairs);
    } catch (const HistoryError &e) {
        // The recorder sets a damaged file aside and says so; the next read opens the new one.
        store.close();
        answer.error = e.text();
    }
    return answer;
}

} // namespace

WatchCommands::WatchCommands(QMainWindow *window, const RatesDb *db, HistoryRecorder *recorder, ValutaCombo *given,
                             ValutaCombo *received, std::function<TableFilter()> filter, const QString &path)
    : QObject(window),
      m_window(window),
      m_db(db),
      m_recorder(recorder),
      m_given(given),
      m_received(received),
      m_filter(std::move(filter)),
      m_reader(std::make_unique<Reader>(path)),
      m_pool(AsyncTask::makeSerialPool(this))
{
    setObjectName(QStringLiteral("watch"));
    // The panel is made without a parent; setWidget gives it to the dock.
    m_panel = new WatchPanel;
    m_dock = new QDockWidget(QStringLiteral("Наблюдение"), window);
    m_dock->setObjectName(QStringLiteral("dockWatch"));
    m_dock->setWidget(m_panel);
    m_dock->setFocusProxy(m_panel);
    window->addDockWidget(Qt::BottomDockWidgetArea, m_dock);
    // While the dock is hidden, refresh only marks the list as stale.
    m_dock->hide();

    aWatchList = new QAction(QStringLiteral("На&блюдение"), window);
    aWatchList->setObjectName(QStringLiteral("aWatchList"));
    aWatchList->setToolTip(QStringLiteral("Наблюдение: пары, за курсом которых вы следите"));
    aWatchList->setCheckable(true);
    aWatchList->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_J));
    aWatchList->setIcon(QIcon::fromTheme(QStringLiteral("view-list-details"),
                                         qApp->style()->standardIcon(QStyle::SP_FileDialogListView)));
    // triggered passes the new checked state, which is the visibility to set.
    connect(aWatchList, &QAction::triggered, this, guarded(this, &WatchCommands::aWatchListExecute));
    // The dock's own close button hides it too: the action follows.
    connect(m_dock->toggleViewAction(), &QAction::toggled, aWatchList, &QAction::setChecked);

    connect(m_panel, &WatchPanel::showRequested, this, guarded(this, &WatchCommands::showPair));
    connect(m_panel, &WatchPanel::unwatchRequested, this, guarded(this, &WatchCommands::unwatch));
    // Both signals lead to the same refresh, which reads only while the dock is visible.
    connect(recorder, &HistoryRecorder::recorded, this, guarded(this, &WatchCommands::refresh));
    connect(recorder, &HistoryRecorder::watchedChanged, this, guarded(this, &WatchCommands::refresh));
}

WatchCommands::~WatchCommands()
{
    // The tasks use the reader, which goes with this object: they end first.
    m_pool->waitForDone();
}

void WatchCommands::aWatchListExecute(bool checked)
{
    m_dock->setVisible(checked);
    if (!checked)
        return;
    // At first the dock would take what the table does not claim: a dozen rows is its share.
    if (!std::exchange(m_sized, true))
        m_window->resizeDocks({m_dock}, {m_panel->fontMetrics().height() * 16}, Qt::Vertical);
    m_dock->raise();
    m_panel->setFocus();
    // Here the read that was skipped while the dock was hidden is done.
    if (m_stale)
        refresh();
}

void WatchCommands::setRuleCount(const HistoryPair &pair, int count) { m_panel->setRuleCount(pair, count); }

// Rules are counted per pair with a linear search. Pairs counted last time that now have no rules
// are set to 0, so the panel drops their old counts. Then the new counts are set and their pairs
// remembered. For example, if A was counted before and there are now two rules for B, A gets 0 and
// B gets 2.
void WatchCommands::setRules(std::span<const RateRule> rules)
{
    QVector<std::pair<HistoryPair, int>> counts;
    for (const RateRule &rule : rules) {
        const auto it =
            std::find_if(counts.begin(), counts.end(), [&](const auto &entry) { return entry.first == rule.pair; });
        if (it != counts.end())
            ++it->second;
        else
            counts.push_back({rule.pair, 1});
    }
    for (const HistoryPair &pair : std::exchange(m_counted, {}))
        if (std::none_of(counts.cbegin(), counts.cend(), [&](const auto &entry) { return entry.first == pair; }))
            setRuleCount(pair, 0);
    for (const auto &[pair, count] : counts) {
        setRuleCount(pair, count);
        m_counted.push_back(pair);
    }
}

void WatchCommands::addContextAction(QAction *action)
{
    m_panel->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_panel->view()->addAction(action);
}

void WatchCommands::refresh()
{
    // The flag is set first, so a read skipped while the dock is hidden stays owed until it is
    // shown.
    m_stale = true;
    if (!m_dock->isVisible())
        return; // nobody looks: the read waits until the panel is shown
    m_stale = false;
    // Each read gets a new generation, and the callback drops any answer that is not the newest.
    // For example, if reads 5 and 6 are both running, the answer of 5 arrives after m_generation
    // is 6 and is dropped.
    const quint64 generation = ++m_generation;
    m_panel->showLoading();
    AsyncTask::runThenCallback(
        this,
        [reader = m_reader.get(), db = *m_db, filter = m_filter(), pairs = m_recorder->watchedPairs()] {
            return readRows(reader->store, reader->path, db, filter, pairs);
        },
        [this, generation](WatchAnswer answer) {
            if (generation != m_generation)
                return; // a later read is on its way
            if (answer.error.isEmpty())
                m_panel->showRows(std::move(answer.rows));
            else
                m_panel->showMessage(answer.error);
        },
        m_pool);
}

void WatchCommands::waitForIdle() { AsyncTask::waitForIdle(this, m_pool); }

void WatchCommands::showPair(const HistoryPair &pair)
{
    // The codes must match the combo texts exactly, including case.
    const auto flags = Qt::MatchExactly | Qt::MatchCaseSensitive;
    const int given = m_given->findText(pair.from, flags);
    const int received = m_received->findText(pair.to, flags);
    // If either code is missing, the user is told, and neither combo changes.
    if (given < 0 || received < 0) {
        ShowInfo(QStringLiteral("Пары %1 → %2 нет в загруженных курсах.").arg(pair.from, pair.to));
        return;
    }
    m_given->setCurrentIndex(given);
    m_received->setCurrentIndex(received);
    // pairShown is emitted only after both combos have been set.
    emit pairShown();
}

void WatchCommands::unwatch(const HistoryPair &pair)
{
    // If the user answers no, nothing changes.
    if (!AskYesNo(QStringLiteral("Не наблюдать за парой %1 → %2?").arg(pair.from, pair.to)))
        return;
    m_recorder->setWatched(pair, false);
}
