// One alert check of 1,000 requests against a generated database of 300,000 offers, windows
// left out: the indexed check against the plain linear pass over all offers for every request.
// Compare the medians. About half of the requests are met (and reported with their rows), a
// few have lapsed, the rest stay.
#include "alerts/zay.h"
#include "gendb.h"
#include "plain_zay.h"
#include "util/textutil.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>

namespace {

const QDateTime Now(QDate(2026, 12, 17), QTime(12, 0));

struct Data {
    QTemporaryDir dir;
    RatesDb db;
    QList<QByteArray> lines;
    QString zayPath;

    Data()
    {
        GenerateDatabase(dir.path());
        db = LoadDatabase(dir.path(), QString());
        QRandomGenerator rng(1000);
        for (int i = 0; i < 1000; ++i) {
            // A pair that has offers, and a wish near one of its offers: some are met, some not.
            const TRecKurses &k = db.Kurses[int(rng.bounded(int(db.Kurses.size())))];
            if (!(k.rate > 0)) {
                --i;
                continue;
            }
            const double factor = 0.97 + 0.06 * rng.generateDouble();
            TRecZay z{k.from_id, k.to_id, Now.addSecs(rng.bounded(20) == 0 ? -60 : 86400), 0, 0, 1};
            const double wanted = factor / k.rate; // units received per unit given
            z.px = wanted >= 1 ? 1 : 2;
            z.need = wanted >= 1 ? wanted : 1 / wanted;
            lines << zayLine(z);
        }
        qint64 pairOffers = 0;
        QSet<quint64> pairs;
        for (const QByteArray &l : lines) {
            const TRecZay z = parseZayLine(l);
            pairOffers += qint64(db.offersOfPair(z.first, z.change).size());
            pairs.insert(quint64(quint32(z.first)) << 32 | quint32(z.change));
        }
        std::fprintf(stderr, "requests' pairs: %d, with %lld offers in all\n", int(pairs.size()),
                     static_cast<long long>(pairOffers));
        zayPath = dir.filePath(QStringLiteral("zay.dat"));
        if (QString error; !writeZayFile(zayPath, lines, &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::abort();
        }
        const ZayCheckResult r = checkZay(lines, db, Now, 3, zayPath);
        std::fprintf(stderr, "%d offers; 1000 requests: %d met, %d lapsed, %d stay\n", int(db.Kurses.size()),
                     int(r.reports.size()), r.lapsed, int(r.kept.size()));
    }
};

Data &data()
{
    static Data d;
    return d;
}

void BM_ZayCheck(benchmark::State &state)
{
    const Data &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(checkZay(d.lines, d.db, Now, 3, d.zayPath));
}

// With reading the file (the window's check also writes it back once; left out here so that
// every iteration sees the same requests).
void BM_ZayCheckWithFile(benchmark::State &state)
{
    const Data &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(runZayCheck(d.zayPath, d.db, Now, 3, /*dryRun=*/true));
}

void BM_ZayCheckLinear(benchmark::State &state)
{
    const Data &d = data();
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainCheckZay(d.lines, d.db, Now, 3, d.zayPath));
}

} // namespace

BENCHMARK(BM_ZayCheck)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZayCheckWithFile)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ZayCheckLinear)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    setDecimalSeparator(u'.');
    benchmark::Initialize(&argc, argv);
    data();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
