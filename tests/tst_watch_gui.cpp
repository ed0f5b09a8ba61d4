// The watch list panel in a main window: its rows against a small history, following a
// recording, its action, Enter and a double click that show a pair, Delete that asks once.
#include "app/ui.h"
#include "app/watchcommands.h"
#include "history/historyrecorder.h"
#include "isolatedhome.h"
#include "showntext.h"
#include "widgets/valutacombo.h"
#include "watchwindow.h"
#include "widgets/watchpanel.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// Rub and Eur are the two pairs handed to WatchWindow. Unrecorded is watched but has no history
// points.
const HistoryPair Rub{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};
const HistoryPair Eur{u"<b>Euro</b> EUR"_s, u"Сбербанк RUB"_s}; // a name that looks like markup
const HistoryPair Unrecorded{u"WebMoney WMZ"_s, u"<b>Euro</b> EUR"_s};
// The time of the history's last reload. The expected "15.12 12:00", and "15.12 12:05" after the
// recording five minutes later, both follow from it.
const QDateTime Last(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);

// Every point gets the same ids, exchanger, reserve and offer count, so points differ only by
// pair, time and rate.
HistoryPoint point(const HistoryPair &pair, qint64 hoursBefore, double rate)
{
    HistoryPoint p;
    p.pair = pair;
    p.dbDate = Last.addSecs(-hoursBefore * 3600);
    p.recorded = p.dbDate;
    p.fromId = 1;
    p.toId = 2;
    p.hasOffer = true;
    p.rate = rate;
    p.exchangerId = 9;
    p.exchangerName = u"Alpha"_s;
    p.reserve = p.reserveSum = 500;
    p.offers = 1;
    return p;
}

struct Fixture : WatchWindow {
    Fixture() : WatchWindow(Rub, Eur)
    {
        {
            // The store exists only in this block, so it is destroyed before start() reads the
            // same file.
            HistoryStore store;
            store.open(path);
            // Rub rises by 10 % over the day and by 4.21 % since the reload before; Eur falls.
            store.write({point(Rub, 30, 80), point(Rub, 24, 90), point(Rub, 1, 95), point(Rub, 0, 99),
                         point(Eur, 12, 80), point(Eur, 0, 76)});
            // Watched pairs are added as Rub, Eur, Unrecorded, which is the row order the tests
            // check. Rub's point 30 hours back lies outside the day, leaving 3 day points for Rub
            // and 2 for Eur.
            for (const HistoryPair &pair : {Rub, Eur, Unrecorded})
                store.addWatched(pair);
        }
        // start() runs only after the store is written and gone. The window is then sized, shown
        // and activated so that focus, key and pixel checks work.
        start();
        window.resize(900, 600);
        window.show();
        window.activateWindow();
    }

    // The panel's parts are found by object name, so a renamed object makes these return null.
    QTreeView *view() const { return window.findChild<QTreeView *>(u"watchList"_s); }
    QAction *action() const { return window.findChild<QAction *>(u"aWatchList"_s); }
    QDockWidget *dock() const { return window.findChild<QDockWidget *>(u"dockWatch"_s); }
    // Reads the display text of a cell in the view's model.
    QString text(int row, int column) const { return view()->model()->index(row, column).data().toString(); }
    void open()
    {
        // Shows the panel through its action, then waits for the watch list's read to finish so
        // that the rows are filled.
        action()->trigger();
        watch->waitForIdle();
    }
};

// Dark pixels inside a cell: what its delegate drew over the background.
int inkIn(QTreeView *view, const QModelIndex &index)
{
    const QImage image = view->viewport()->grab().toImage();
    const QRect rect = view->visualRect(index);
    int ink = 0;
    // Counts pixels with a grey level below 128. visualRect and the grabbed viewport share
    // coordinates, and both edges of the rectangle are included.
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            ink += qGray(image.pixel(x, y)) < 128;
    return ink;
}

} // namespace

class TstWatchGui : public QObject {
    Q_OBJECT

private slots:
    void panelTogglesByItsActionAndTakesFocus()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
        QAction *action = f.action();
        QVERIFY(action && f.dock());
        QVERIFY(action->isCheckable());
        QCOMPARE(action->shortcut(), QKeySequence(u"Ctrl+J"_s));
        QVERIFY(!f.dock()->isVisible());
        // The action is checkable, so the first trigger shows the dock and checks it, and the
        // second hides and unchecks it.
        action->trigger();
        QVERIFY(f.dock()->isVisible() && action->isChecked());
        // Focus reaches the list only after events are processed, so it is polled with
        // QTRY_VERIFY.
        QTRY_VERIFY(f.view()->hasFocus());
        f.watch->waitForIdle();
        // Once the rows arrive, the cursor is on row 0, and Down moves it to row 1.
        QCOMPARE(f.view()->currentIndex().row(), 0);
        QTest::keyClick(f.view(), Qt::Key_Down);
        QCOMPARE(f.view()->currentIndex().row(), 1);
        action->trigger();
        QVERIFY(!f.dock()->isVisible() && !action->isChecked());
        // Closed by its own button, the action follows.
        action->trigger();
        // Closing the dock directly, without triggering the action, must still uncheck it.
        f.dock()->close();
        QVERIFY(!action->isChecked());
    }

    void rowsShowTheHistoryAndFollowARecording()
    {
        Fixture f;
        f.action()->trigger();
        // labelWatchState shows the loading text while a read runs and is hidden once the read
        // ends.
        auto *state = f.window.findChild<QLabel *>(u"labelWatchState"_s);
        QVERIFY(state->isVisible());
        QCOMPARE(state->text(), u"загрузка…"_s);
        f.watch->waitForIdle();
        QVERIFY(!state->isVisible());
        QCOMPARE(f.view()->model()->rowCount(), 3);

        const struct {
            QString pair, best, previous, day, time;
            int points;
        } expected[] = {
            {Rub.from + u" → "_s + Rub.to, u"1.000 WMZ → 100.000 RUB"_s, u"▲ +4.21 %"_s, u"▲ +10.00 %"_s,
             u"15.12 12:00"_s, 3},
            {Eur.from + u" → "_s + Eur.to, u"1.000 EUR → 80.000 RUB"_s, u"▼ -5.00 %"_s, u"▼ -5.00 %"_s,
             u"15.12 12:00"_s, 2},
            {Unrecorded.from + u" → "_s + Unrecorded.to, u"нет предложений"_s, u"—"_s, u"—"_s, QString(), 0},
        };
        for (int r = 0; r < 3; ++r) {
            const auto &e = expected[r];
            QCOMPARE(f.text(r, WatchModel::PairColumn), e.pair);
            QCOMPARE(f.text(r, WatchModel::BestColumn).simplified(), e.best);
            QCOMPARE(f.text(r, WatchModel::PreviousColumn), e.previous);
            QCOMPARE(f.text(r, WatchModel::DayColumn), e.day);
            QCOMPARE(f.text(r, WatchModel::TimeColumn), e.time);
            QCOMPARE(f.text(r, WatchModel::RulesColumn), u"0"_s);
            const QModelIndex line = f.view()->model()->index(r, WatchModel::LineColumn);
            // The series role carries the day's points: 3 for Rub, 2 for Eur and none for
            // Unrecorded.
            QCOMPARE(line.data(WatchModel::SeriesRole).value<QList<QPointF>>().size(), e.points);
        }
        // Up and down in two colours, unchanged in none.
        const auto colour = [&](int row) {
            return f.view()->model()->index(row, WatchModel::DayColumn).data(Qt::ForegroundRole);
        };
        // Only the day column's foreground is checked. The rising and falling rows get different
        // colours, and the row without a change has no colour at all.
        QVERIFY(colour(0).isValid() && colour(1).isValid() && colour(0) != colour(1));
        QVERIFY(!colour(2).isValid());
        // The names show as they are written.
        const QString tip = f.view()->model()->index(1, WatchModel::PairColumn).data(Qt::ToolTipRole).toString();
        // Eur's name contains tags. The tooltip, once rendered, must give back the pair text
        // exactly as written, tags included.
        QCOMPARE(shownText(tip), expected[1].pair);
        // The day's line is drawn where there are points, and nothing where there are none.
        QVERIFY(inkIn(f.view(), f.view()->model()->index(1, WatchModel::LineColumn)) > 10);
        QCOMPARE(inkIn(f.view(), f.view()->model()->index(2, WatchModel::LineColumn)), 0);

        // This rule count must survive the refresh that the recording below causes, as the last
        // check shows.
        f.watch->setRuleCount(Eur, 3);
        QCOMPARE(f.text(1, WatchModel::RulesColumn), u"3"_s);

        // A reload five minutes later: the list follows once the history has recorded.
        HistoryRecordRequest request;
        // The request reuses the window's own database and is stamped five minutes after Last.
        request.db = f.db;
        request.dbDate = Last.addSecs(300);
        request.recorded = request.dbDate;
        // The recording runs in the background. Waiting on it first shows that it starts a new
        // read of the list, seen as the loading text, before the list itself is waited on.
        f.recorder->record(request);
        f.recorder->waitForIdle();
        QCOMPARE(state->text(), u"загрузка…"_s);
        f.watch->waitForIdle();
        QCOMPARE(f.text(0, WatchModel::TimeColumn), u"15.12 12:05"_s);
        QCOMPARE(f.text(0, WatchModel::PreviousColumn), u"▲ +1.01 %"_s); // 99 -> 100
        QCOMPARE(f.text(1, WatchModel::PreviousColumn), u"▲ +5.26 %"_s); // 76 -> 80
        QCOMPARE(f.text(1, WatchModel::RulesColumn), u"3"_s);
    }

    // Two reads in a row (a reload, then a change of the watched pairs): the first answer is
    // stale when it comes and is not shown.
    void staleAnswersAreDropped()
    {
        Fixture f;
        f.open();
        // Each answer that reaches the model resets it, so the spy counts the answers shown.
        QSignalSpy resets(f.view()->model(), &QAbstractItemModel::modelReset);
        // Two refreshes back to back: only the second one's answer may reset the model.
        f.watch->refresh();
        f.watch->refresh();
        f.watch->waitForIdle();
        QCOMPARE(resets.size(), 1);
        QCOMPARE(f.view()->model()->rowCount(), 3);
    }

    void enterAndDoubleClickShowThePair()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.window));
        f.open();
        QSignalSpy shown(f.watch, &WatchCommands::pairShown);
        // Row 1 is Eur. Return on it emits pairShown once and selects Eur's names in the given and
        // received combos.
        f.view()->setCurrentIndex(f.view()->model()->index(1, 0));
        QTest::keyClick(f.view(), Qt::Key_Return);
        QCOMPARE(shown.size(), 1);
        QCOMPARE(f.given->selectedText(), Eur.from);
        QCOMPARE(f.received->selectedText(), Eur.to);

        const QRect first = f.view()->visualRect(f.view()->model()->index(0, 0));
        // Row 0 is Rub. A click and then a double click on the same point show that only the
        // double click shows the pair.
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(shown.size(), 1); // a single click only moves the cursor
        QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, first.center());
        QCOMPARE(shown.size(), 2);
        QCOMPARE(f.given->selectedText(), Rub.from);
        QCOMPARE(f.received->selectedText(), Rub.to);
    }

    void deleteAsksOnceAndStopsWatching()
    {
        Fixture f;
        f.open();
        QStringList questions;
        bool answer = false;
        // The previous handler is saved so it can be put back. The replacement records every
        // question and answers with the current value of answer.
        const MessageBoxHook before = messageBoxHandler();
        messageBoxHandler() = [&](MessageKind kind, const QString &text) {
            if (kind == MessageKind::Question)
                questions << text;
            return answer;
        };
        QTest::keyClick(f.view(), Qt::Key_Delete); // "Нет"
        f.recorder->waitForIdle();
        f.watch->waitForIdle();
        // The question names the current row, which is Rub in row 0. A no keeps all three rows.
        QCOMPARE(questions, QStringList{u"Не наблюдать за парой WebMoney WMZ → Сбербанк RUB?"_s});
        QCOMPARE(f.view()->model()->rowCount(), 3);

        // After a yes, Rub leaves both the list and the store's watched pairs, and Eur and
        // Unrecorded keep their order.
        answer = true;
        QTest::keyClick(f.view(), Qt::Key_Delete);
        f.recorder->waitForIdle();
        f.watch->waitForIdle();
        // The handler is restored before the checks below, so a failing check cannot leave the
        // test's handler installed.
        messageBoxHandler() = before;
        QCOMPARE(questions.size(), 2);
        QCOMPARE(f.view()->model()->rowCount(), 2);
        QCOMPARE(f.text(0, WatchModel::PairColumn), Eur.from + u" → "_s + Eur.to);
        HistoryStore store;
        store.open(f.path);
        QCOMPARE(store.watched(), (QVector<HistoryPair>{Eur, Unrecorded}));
    }
};

int main(int argc, char **argv)
{
    // Called before the QApplication is built, ahead of everything the tests create.
    UseIsolatedHome();
    QApplication app(argc, argv);
    TstWatchGui test;
    // Each slot builds its own Fixture, so no window or store state passes from one test to the
    // next.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_watch_gui.moc"
