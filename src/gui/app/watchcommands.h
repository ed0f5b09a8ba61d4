#pragma once
// The watch list as the main window offers it: a dock panel, shown and hidden by its action,
// whose rows follow every recording of the history and every change of the watched pairs. The
// rows are worked out off the window's thread; only the newest answer is shown.
#include "bestrates/besttable.h"
#include "history/historystore.h"

#include <QObject>

#include <functional>
#include <memory>
#include <span>

class QAction;
class QDockWidget;
class QMainWindow;
class QThreadPool;
class HistoryRecorder;
class ValutaCombo;
class WatchPanel;

class WatchCommands : public QObject {
    Q_OBJECT
public:
    WatchCommands(QMainWindow *window, const RatesDb *db, HistoryRecorder *recorder, ValutaCombo *given,
                  ValutaCombo *received, std::function<TableFilter()> filter, const QString &path = historyFilePath());
    // Finishes the read already queued.
    ~WatchCommands() override;

    // The checkable action that shows and hides the panel.
    QAction *action() const { return aWatchList; }
    QDockWidget *dock() const { return m_dock; }
    WatchPanel *panel() const { return m_panel; }

    // The rules on a pair; 0 until set.
    void setRuleCount(const HistoryPair &pair, int count);
    // The counts of every pair from all the rules there are: a pair whose rules are gone shows 0.
    void setRules(std::span<const RateRule> rules);
    // An action of the list's context menu (the mouse's right button or the menu key).
    void addContextAction(QAction *action);
    // Reads the rows again (at once when the panel is shown, else when it is next shown).
    void refresh();
    // Blocks until the reads queued so far are done, then shows their answers. For tests and
    // benchmarks.
    void waitForIdle();

signals:
    // The selectors were set to a pair of the list: the table is to show it.
    void pairShown();

private:
    struct Reader;
    void aWatchListExecute(bool checked);
    void showPair(const HistoryPair &pair);
    void unwatch(const HistoryPair &pair);

    QMainWindow *m_window;
    const RatesDb *m_db;
    HistoryRecorder *m_recorder;
    ValutaCombo *m_given;
    ValutaCombo *m_received;
    std::function<TableFilter()> m_filter;
    QAction *aWatchList;
    QDockWidget *m_dock;
    WatchPanel *m_panel;
    std::unique_ptr<Reader> m_reader; // used by the pool's tasks only, one at a time
    QThreadPool *m_pool;
    // Each read is numbered; an answer whose number is not the last one asked is dropped.
    quint64 m_generation = 0;
    bool m_stale = true; // the rows are older than the last recording or change
    bool m_sized = false;
    QVector<HistoryPair> m_counted; // the pairs setRules gave a count
};
