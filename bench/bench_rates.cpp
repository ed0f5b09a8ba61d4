// Load and rebuild costs on a generated database of 250 currencies, 450 exchangers and
// 300,000 offers. Compare medians: loading 3.dat against reading it and counting its lines,
// and the indexed table rebuild against the plain linear one.
#include "bestrates/besttable.h"
#include "bestrates/marks.h"
#include "bestrates/formatnumber.h"
#include "gendb.h"
#include "plain_besttable.h"
#include "ratesdb/ratesdb.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

struct Data {
    QTemporaryDir dir;
    RatesDb db;
    QStringList items;
    QString given, received;

    Data()
    {
        GenerateDatabase(dir.path());
        db = LoadDatabase(dir.path(), QString());
        // The database has to be generated into the temporary folder before it can be loaded. The
        // items are the names of every used currency, which the marks are computed for. The
        // busiest pair is taken from the loaded offers.
        for (const auto &v : db.UsedValutas)
            items << v.name;
        std::tie(given, received) = BusiestPair(db);
    }
    // The path of a named file inside the generated database folder.
    QString file(const char *name) const { return dir.filePath(QLatin1String(name)); }
};

// This is a function-local static, so the database is generated and loaded only once and then
// shared by every benchmark.
Data &data()
{
    static Data d;
    return d;
}

// This is the floor for BM_LoadKurses: the whole of 3.dat is read and its newlines are counted,
// with no parsing at all.
void BM_ReadAndCountLines3(benchmark::State &state)
{
    const QString path = data().file("3.dat");
    for (auto _ : state) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QByteArray bytes = f.readAll();
        benchmark::DoNotOptimize(std::count(bytes.begin(), bytes.end(), '\n'));
    }
}

void BM_LoadKurses(benchmark::State &state)
{
    // The exchangers come from the fixture's database, which is already loaded, so only the parse
    // of 3.dat is timed.
    const QString path = data().file("3.dat");
    const auto &obmenniks = data().db.Obmenniks;
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadKurses(path, obmenniks));
}

// Every iteration loads the whole database again from its files.
void BM_LoadDatabase(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(LoadDatabase(data().dir.path(), QString()));
}

// Plain picks the linear reference functions in place of the indexed ones. Both branches do the
// same three calls with the same arguments: the best table of the pair, then the marks for each
// side against all the used currencies. The medians of the two instantiations can therefore be
// compared directly.
template <bool Plain>
void fullTable(benchmark::State &state, const CalcState &calc)
{
    const Data &d = data();
    const TableFilter filter;
    for (auto _ : state) {
        if constexpr (Plain) {
            benchmark::DoNotOptimize(PlainBuildBestTable(d.db, d.given, d.received, filter, calc));
            benchmark::DoNotOptimize(PlainMarksForGiven(d.db, d.received, d.items, filter));
            benchmark::DoNotOptimize(PlainMarksForReceived(d.db, d.given, d.items, filter));
        } else {
            benchmark::DoNotOptimize(buildBestTable(d.db, d.given, d.received, filter, calc));
            benchmark::DoNotOptimize(marksForGiven(d.db, d.received, d.items, filter));
            benchmark::DoNotOptimize(marksForReceived(d.db, d.given, d.items, filter));
        }
    }
}

void BM_FullTable(benchmark::State &state) { fullTable<false>(state, {}); }
// The parts of the rebuild, to see where its time goes.
void BM_TableOnly(benchmark::State &state)
{
    const Data &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(buildBestTable(d.db, d.given, d.received, {}, {}));
}
void BM_MarksOnly(benchmark::State &state)
{
    const Data &d = data();
    for (auto _ : state) {
        benchmark::DoNotOptimize(marksForGiven(d.db, d.received, d.items, {}));
        benchmark::DoNotOptimize(marksForReceived(d.db, d.given, d.items, {}));
    }
}
void BM_FormatNumber(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatNumber(91.66234, 12, 3));
}
void BM_FullTablePlain(benchmark::State &state) { fullTable<true>(state, {}); }
// This is the same rebuild as BM_FullTable, but with a non-default CalcState.
void BM_FullTableCalculator(benchmark::State &state) { fullTable<false>(state, {true, u"1000"_s, u""_s}); }

} // namespace

// The heavier figures run 9 or 5 times and report only their aggregates, so the medians are the
// figures to compare. The single part timings below run once.
BENCHMARK(BM_ReadAndCountLines3)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadKurses)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_LoadDatabase)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullTable)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_FullTableCalculator)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_TableOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MarksOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FormatNumber);
BENCHMARK(BM_FullTablePlain)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // The fixture is built before any benchmark starts, so every benchmark finds the database
    // already in place.
    data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
