// A keystroke in the calculator's amount field of the real window, on a database of 300,000
// offers: from the key to the table and both marks lists being up to date. The window runs on
// the offscreen platform; the rebuild is synchronous in the field's change handler.
#include "app/application.h"
#include "app/mainform.h"
#include "widgets/valutacombo.h"
#include "gendb.h"
#include "ratesdb/ratesdb.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QComboBox>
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
