// A keystroke in the calculator's amount field of the real window, on a database of 300,000
// offers: from the key to the table and both marks lists being up to date. The window runs on
// the offscreen platform; the rebuild is synchronous in the field's change handler.
#include "app/application.h"
#include "app/mainform.h"
#include "bestrates/valutacombo.h"
#include "ratesdb/ratesdb.h"

#include <benchmark/benchmark.h>

#include <QAction>
#include <QLineEdit>
#include <QProcess>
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
        QProcess gen;
        gen.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-gen-rates"),
                  {"--out", dir.path(), "--valutas", "250", "--obmenniks", "450", "--kurses", "300000"});
        if (!gen.waitForFinished(120000) || gen.exitCode() != 0) {
            std::fprintf(stderr, "generator failed\n");
            std::exit(1);
        }
        form = std::make_unique<TMainForm>();
        form->db = LoadDatabase(dir.path(), QString());
        form->LoadValutasMenu();
        // The busiest pair: the most rows and the longest candidate lists.
        QHash<quint64, int> counts;
        quint64 best = 0;
        for (const auto &k : form->db.Kurses) {
            const quint64 key = (quint64(quint32(k.from_id)) << 32) | quint32(k.to_id);
            if (++counts[key] > counts.value(best))
                best = key;
        }
        form->ComboValuta1->setCurrentIndex(form->ComboValuta1->findText(form->db.ValutaNameById(int(best >> 32))));
        form->ComboValuta2->setCurrentIndex(form->ComboValuta2->findText(form->db.ValutaNameById(int(best & 0xffffffffu))));
        form->show();
        form->aCalc->trigger();
        form->editCalc1->setFocus();
        std::fprintf(stderr, "pair with %d offers, %d rows\n", counts.value(best), form->lv->rowCount());
    }
};

void BM_CalculatorKeystroke(benchmark::State &state)
{
    static Window w;
    QLineEdit *edit = w.form->editCalc1;
    bool add = true;
    for (auto _ : state) {
        // Alternately a digit and Backspace, so the amount stays short and the rows stay.
        QTest::keyClick(edit, add ? Qt::Key_7 : Qt::Key_Backspace);
        add = !add;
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
    return 0;
}
