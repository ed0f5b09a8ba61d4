// A keystroke in the calculator's amount field of the real window, on a database of 300,000
// offers: from the key to the table and both marks lists being up to date. The window runs on
// the offscreen platform; the rebuild is synchronous in the field's change handler.
#include "app/application.h"
#include "app/mainform.h"
#include "bestrates/valutacombo.h"
#include "gendb.h"
#include "ratesdb/ratesdb.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>

namespace {

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<TMainForm> form;

    Window()
    {
        GenerateDatabase(dir.path());
        form = std::make_unique<TMainForm>();
        form->db = LoadDatabase(dir.path(), QString());
        form->LoadValutasMenu();
        const auto [given, received] = BusiestPair(form->db);
        form->ComboValuta1->setCurrentIndex(form->ComboValuta1->findText(given));
        form->ComboValuta2->setCurrentIndex(form->ComboValuta2->findText(received));
        form->show();
        form->aCalc->trigger();
        form->editCalc1->setFocus();
        std::fprintf(stderr, "%d rows\n", int(form->lv->rowCount()));
    }
};

// Built at the first run of the benchmark, freed before the application object.
std::unique_ptr<Window> window;

void BM_CalculatorKeystroke(benchmark::State &state)
{
    if (!window)
        window = std::make_unique<Window>();
    Window &w = *window;
    QLineEdit *edit = w.form->editCalc1;
    for (auto _ : state) {
        // The same keystroke every time: "1" is there, "0" is typed, the table shows 10 units.
        state.PauseTiming();
        edit->setText(QStringLiteral("1"));
        state.ResumeTiming();
        QTest::keyClick(edit, Qt::Key_0);
    }
    state.counters["rows"] = w.form->lv->rowCount();
}

} // namespace

BENCHMARK(BM_CalculatorKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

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
    return 0;
}
