// A keystroke in the calculator's amount field of the real window, on a database of 300,000
// offers: from the key to the table and both marks lists being up to date. The window runs on
// the offscreen platform; the rebuild is synchronous in the field's change handler.
// And the window's longest event-loop stall while the routes window, open on the busiest pair,
// is filled again after a reload: the search runs off the thread, the lists are filled on it.
#include "app/application.h"
#include "app/mainform.h"
#include "app/routescommands.h"
#include "app/ui.h"
#include "widgets/valutacombo.h"
#include "gendb.h"
#include "ratesdb/ratesdb.h"
#include "stallmeter.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;
    QLineEdit *edit = nullptr;
    QTableWidget *lv = nullptr;

    Window()
    {
        GenerateDatabase(dir.path());
        form = std::make_unique<TMainForm>();
        form->showDatabase(LoadDatabase(dir.path(), QString()));
        const auto [given, received] = BusiestPair(form->database());
        auto *combo1 = form->findChild<QComboBox *>(QStringLiteral("ComboValuta1"));
        auto *combo2 = form->findChild<QComboBox *>(QStringLiteral("ComboValuta2"));
        combo1->setCurrentIndex(combo1->findText(given));
        combo2->setCurrentIndex(combo2->findText(received));
        form->show();
        form->findChild<QAction *>(QStringLiteral("aCalc"))->trigger();
        edit = form->findChild<QLineEdit *>(QStringLiteral("editCalc1"));
        lv = form->findChild<QTableWidget *>(QStringLiteral("lv"));
        edit->setFocus();
        std::fprintf(stderr, "%d rows\n", int(lv->rowCount()));
    }
};

// Runs the event loop until it is quit, or for idleNs when that is not negative, with a 1 ms
// timer ticking: the largest gap in nanoseconds between ticks (and from the start to the first,
// from the last to the end).
qint64 longestStall(QEventLoop &loop, qint64 idleNs = -1)
{
    StallMeter meter([&] {
        if (idleNs >= 0 && meter.elapsed() >= idleNs)
            loop.quit();
    });
    loop.exec();
    return meter.longest();
}

qint64 stallUntilShown(RoutesCommands *commands)
{
    QEventLoop loop;
    QObject::connect(commands, &RoutesCommands::shown, &loop, &QEventLoop::quit);
    return longestStall(loop);
}

// A second database loaded apart from the window's: showing it counts as a reload with new data.
std::unique_ptr<RatesDb> otherDb;

// Built at the first run of the benchmark, freed before the application object.
std::unique_ptr<Window> window;

void BM_CalculatorKeystroke(benchmark::State &state)
{
    if (!window)
        window = std::make_unique<Window>();
    Window &w = *window;
    QLineEdit *edit = w.edit;
    for (auto _ : state) {
        // The same keystroke every time: "1" is there, "0" is typed, the table shows 10 units.
        state.PauseTiming();
        edit->setText(QStringLiteral("1"));
        state.ResumeTiming();
        QTest::keyClick(edit, Qt::Key_0);
    }
    state.counters["rows"] = w.lv->rowCount();
}

// From the end of a reload (the table is rebuilt and the routes search has started) until the
// routes window shows the new routes and circles. The time is the whole wait; "stall_ms" is the
// longest gap in the window's event loop over all iterations, "median_stall_ms" the median of
// each iteration's longest gap, "idle_stall_ms" the longest gap for as
// long with nothing running (what the machine itself adds).
void BM_RoutesAfterReload(benchmark::State &state)
{
    if (!window)
        window = std::make_unique<Window>();
    Window &w = *window;
    // The start-up questions (loading every five minutes, loading now) come once the event loop
    // runs: no to both, the database is the generated one.
    messageBoxHandler() = [](MessageKind, const QString &) { return false; };
    if (!otherDb)
        otherDb = std::make_unique<RatesDb>(LoadDatabase(w.dir.path(), QString()));
    auto *commands = w.form->findChild<RoutesCommands *>(QStringLiteral("routes"));
    QAction *aRoutes = w.form->findChild<QAction *>(QStringLiteral("aRoutes"));
    if (!w.form->findChild<QDialog *>(QStringLiteral("RoutesForm"))) { // opened once, on its first answer
        aRoutes->trigger();
        stallUntilShown(commands);
    }

    RatesDb databases[2] = {w.form->database(), *otherDb};
    int next = 1;
    std::vector<qint64> stalls;
    qint64 total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The previous answer is painted before the next reload, as it is when reloads are
        // minutes apart: its paint is not this reload's stall.
        QCoreApplication::sendPostedEvents();
        w.form->showDatabase(databases[next]);
        next ^= 1;
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        stalls.push_back(stallUntilShown(commands));
        total += clock.nsecsElapsed();
    }
    QEventLoop idleLoop;
    const qint64 idle = longestStall(idleLoop, total / std::max<qint64>(1, state.iterations()));
    std::sort(stalls.begin(), stalls.end());
    state.counters["stall_ms"] = stalls.empty() ? 0.0 : double(stalls.back()) / 1e6;
    state.counters["median_stall_ms"] = stalls.empty() ? 0.0 : double(stalls[stalls.size() / 2]) / 1e6;
    state.counters["idle_stall_ms"] = double(idle) / 1e6;
}

} // namespace

BENCHMARK(BM_CalculatorKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RoutesAfterReload)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    window.reset();
    otherDb.reset();
    return 0;
}
