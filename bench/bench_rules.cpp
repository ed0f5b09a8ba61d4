// The alert rules' check after a reload: 500 crossing and 500 move rules (windows of 1 to 24
// hours) on 50 pairs with a year of five-minute points each. The whole check as the recorder
// runs it (the rules, the windows' points, the check, the new state and the log written), and
// the check alone on what it read.
#include "history/historystore.h"
#include "history/raterules.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int YearPoints = 105120;
constexpr int Pairs = 50;
constexpr int RulesOfEachKind = 500;
const QDateTime Last(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);

double rateAt(int pair, int i) { return 90 + pair + 3 * std::sin(i / 5000.0 + pair) + (i % 13) * 0.0137; }

struct Fixture {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("history.sqlite"));
    QVector<HistoryPair> pairs;

    Fixture()
    {
        for (int p = 0; p < Pairs; ++p)
            pairs.push_back({QStringLiteral("Валюта %1").arg(p), QStringLiteral("Рубли %1").arg(p)});
        HistoryStore store;
        store.open(path);
        QVector<HistoryPoint> batch;
        for (int i = 0; i < YearPoints; ++i) {
            for (int p = 0; p < Pairs; ++p) {
                HistoryPoint point;
                point.pair = pairs[p];
                point.dbDate = Last.addSecs(-300LL * (YearPoints - 1 - i));
                point.recorded = point.dbDate;
                point.fromId = 100 + p;
                point.toId = 200 + p;
                point.hasOffer = true;
                point.rate = rateAt(p, i);
                point.exchangerId = 1000 + i % 40;
                point.exchangerName = QStringLiteral("Обменник %1").arg(i % 40);
                point.reserve = 10000;
                point.offers = 20;
                point.reserveSum = 1e6;
                batch.push_back(point);
            }
            if (batch.size() >= 288 * Pairs) {
                store.write(batch);
                batch.clear();
            }
        }
        store.write(batch);
        const RuleWay ways[] = {RuleWay::Up, RuleWay::Down, RuleWay::Either};
        const double hours[] = {1, 3, 6, 12, 24};
        for (int r = 0; r < RulesOfEachKind; ++r) {
            const int p = r % Pairs;
            RateRule crossing;
            crossing.pair = pairs[p];
            crossing.way = r % 2 ? RuleWay::Up : RuleWay::Down;
            crossing.threshold = rateAt(p, YearPoints - 1) + (r % 7 - 3) * 0.5;
            store.addRule(crossing);
            RateRule move;
            move.pair = pairs[p];
            move.kind = RuleKind::Move;
            move.way = ways[r % 3];
            move.threshold = 0.05 + (r % 10) * 0.1;
            move.hours = hours[r % 5];
            store.addRule(move);
        }
        store.close();
    }
};

std::unique_ptr<Fixture> fixture;

Fixture &data()
{
    if (!fixture)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

// Every iteration is a check five minutes after the last, of the same reload: quiet periods end
// now and then, so that some rules fire and their state and log are written.
void BM_CheckRulesAfterReload(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(f.path);
    const RatesDb db;
    QDateTime now = Last;
    qint64 firings = 0;
    for (auto _ : state) {
        now = now.addSecs(300);
        firings += checkStoredRules(store, db, Last, now).firings.size();
    }
    state.counters["firings_per_check"] = double(firings) / double(state.iterations());
}

void BM_CheckRulesAlone(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(f.path);
    const QVector<RateRule> rules = store.rules();
    const RuleInputs inputs = store.ruleInputs(rules, Last);
    qint64 points = 0;
    for (const PairSeries &s : inputs.series)
        points += s.points.size();
    for (auto _ : state)
        benchmark::DoNotOptimize(checkRules(rules, inputs, Last).firings.size());
    state.counters["points_read"] = double(points);
}

} // namespace

BENCHMARK(BM_CheckRulesAfterReload)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_CheckRulesAlone)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.reset();
    return 0;
}
