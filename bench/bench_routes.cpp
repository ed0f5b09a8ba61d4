// Exchange routes and circles on two generated databases: the benchmarks' own (250 currencies,
// 450 exchangers, 300,000 offers) and one of a published database's size (225 currencies,
// 268,017 offers). One route search from the busiest pair's given currency to its received one,
// in both modes, through up to one or two other currencies, and every circle of up to three hops,
// each over the index that a reload or a change of the filters builds once; and that build.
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
    RouteIndex index;
    int fromId = 0;
    int toId = 0;

    Data(int valutas, int obmenniks, int kurses)
    {
        if (!GenerateRates(dir.path(), valutas, obmenniks, kurses)) {
            std::fprintf(stderr, "generator failed\n");
            std::exit(1);
        }
        db = LoadDatabase(dir.path(), QString());
        const auto [given, received] = BusiestPair(db);
        fromId = db.ValutaIdByName(given);
        toId = db.ValutaIdByName(received);
        index = buildRouteIndex(db, TableFilter{});
        qsizetype pairs = 0;
        for (qsizetype a = 0; a < index.size(); ++a)
            for (qsizetype b = 0; b < index.size(); ++b)
                pairs += !index.pair(a, b).empty();
        std::fprintf(stderr, "%d currencies, %d offers, %lld pairs with offers that pass\n", int(index.size()),
                     int(db.Kurses.size()), static_cast<long long>(pairs));
    }
};

// 0: the benchmarks' database; 1: a published database's size.
Data &data(int which)
{
    static Data generated(250, 450, 300000);
    static Data realSized(225, 450, 268017);
    return which ? realSized : generated;
}

void BM_RouteIndex(benchmark::State &state)
{
    const Data &d = data(int(state.range(0)));
    for (auto _ : state) {
        const RouteIndex index = buildRouteIndex(d.db, TableFilter{});
        benchmark::DoNotOptimize(index);
    }
}

void BM_Routes(benchmark::State &state)
{
    const Data &d = data(int(state.range(0)));
    RouteQuery q;
    q.fromId = d.fromId;
    q.toId = d.toId;
    q.mode = state.range(1) ? RouteMode::Receive : RouteMode::Give;
    q.hops = int(state.range(2));
    q.amount = double(state.range(3));
    std::size_t found = 0;
    for (auto _ : state) {
        const RouteResult r = findRoutes(d.index, q);
        found = std::size_t(r.routes.size());
        benchmark::DoNotOptimize(r);
    }
    state.counters["routes"] = double(found);
}

void BM_Cycles(benchmark::State &state)
{
    const Data &d = data(int(state.range(0)));
    CycleQuery q;
    q.hops = int(state.range(1));
    std::size_t found = 0;
    for (auto _ : state) {
        const QVector<Cycle> c = findCycles(d.index, q);
        found = std::size_t(c.size());
        benchmark::DoNotOptimize(c);
    }
    state.counters["cycles"] = double(found);
}

} // namespace

// database (0 generated, 1 real-sized)
BENCHMARK(BM_RouteIndex)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
// database, mode (0 give, 1 receive), hops, amount
BENCHMARK(BM_Routes)
    ->ArgsProduct({{0, 1}, {0, 1}, {2, 3}, {1000, 1000000}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
// database, hops
BENCHMARK(BM_Cycles)
    ->ArgsProduct({{0, 1}, {2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
