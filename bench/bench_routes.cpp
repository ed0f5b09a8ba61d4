// Exchange routes and circles on the generated database of 250 currencies, 450 exchangers and
// 300,000 offers: one route search from the busiest pair's given currency to its received one,
// in both modes, through up to one or two other currencies, and every circle of up to three hops.
// An amount of 1,000 leaves most reserves free; 1,000,000 overflows many, so that more chains
// must be tried before the list is settled.
#include "gendb.h"
#include "routes/routes.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

namespace {

struct Data {
    QTemporaryDir dir;
    RatesDb db;
    int fromId = 0;
    int toId = 0;

    Data()
    {
        GenerateDatabase(dir.path());
        db = LoadDatabase(dir.path(), QString());
        const auto [given, received] = BusiestPair(db);
        fromId = db.ValutaIdByName(given);
        toId = db.ValutaIdByName(received);
    }
};

Data &data()
{
    static Data d;
    return d;
}

void BM_Routes(benchmark::State &state)
{
    const Data &d = data();
    RouteQuery q;
    q.fromId = d.fromId;
    q.toId = d.toId;
    q.mode = state.range(0) ? RouteMode::Receive : RouteMode::Give;
    q.hops = int(state.range(1));
    q.amount = double(state.range(2));
    std::size_t found = 0;
    for (auto _ : state) {
        const RouteResult r = findRoutes(d.db, q);
        found = std::size_t(r.routes.size());
        benchmark::DoNotOptimize(r);
    }
    state.counters["routes"] = double(found);
}

void BM_Cycles(benchmark::State &state)
{
    CycleQuery q;
    q.hops = int(state.range(0));
    std::size_t found = 0;
    for (auto _ : state) {
        const QVector<Cycle> c = findCycles(data().db, q);
        found = std::size_t(c.size());
        benchmark::DoNotOptimize(c);
    }
    state.counters["cycles"] = double(found);
}

} // namespace

// mode (0 give, 1 receive), hops, amount
BENCHMARK(BM_Routes)
    ->ArgsProduct({{0, 1}, {2, 3}, {1000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Cycles)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
