#pragma once
// The start of the watch list's and the rules' window tests: a main window with the two currency
// selectors on a database of two pairs, a history file with its recorder, and the watch list's
// commands on them. A test writes its history first, then calls start(). Header only, for window
// tests.
#include "app/watchcommands.h"
#include "bestrates/besttable.h"
#include "history/historyrecorder.h"
#include "ratesdb/ratesdb.h"
#include "widgets/valutacombo.h"

#include <QMainWindow>
#include <QTemporaryDir>

#include <memory>

// Two pairs into one currency, one offer each, from one exchanger.
inline RatesDb twoPairDb(const HistoryPair &first, const HistoryPair &second)
{
    RatesDb db;
    db.Valutas = {{12, QStringLiteral("WMZ"), first.from}, {40, QStringLiteral("RUB"), first.to},
                  {5, QStringLiteral("EUR"), second.from}};
    db.Obmenniks = {{9, QStringLiteral("Alpha"), QStringLiteral("http://a.example"), 3, 2}};
    db.Kurses = {{12, 40, 500, 0.0100, 9}, {5, 40, 300, 0.0125, 9}};
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

struct WatchWindow {
    WatchWindow(const HistoryPair &first, const HistoryPair &second)
        : db(twoPairDb(first, second))
    {
        for (ValutaCombo *combo : {given, received})
            combo->addItems({first.from, first.to, second.from});
    }
    WatchWindow(const WatchWindow &) = delete;
    WatchWindow &operator=(const WatchWindow &) = delete;
    ~WatchWindow() { delete watch; } // its tasks end before the recorder goes

    // The recorder started on the file as the test wrote it, the watch list's commands made.
    void start()
    {
        recorder = std::make_unique<HistoryRecorder>(path);
        recorder->refreshWatched();
        recorder->waitForIdle();
        watch = new WatchCommands(
            &window, &db, recorder.get(), given, received, [] { return TableFilter{false, 0, true, 3}; }, path);
    }

    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    RatesDb db;
    QMainWindow window;
    ValutaCombo *given = new ValutaCombo(&window);
    ValutaCombo *received = new ValutaCombo(&window);
    std::unique_ptr<HistoryRecorder> recorder;
    WatchCommands *watch = nullptr;
};
