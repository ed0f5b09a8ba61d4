// The rate history: recording a reload's points for 50 watched pairs of a 300,000-offer
// database (the recorder's thread, and what the window's thread spends handing it over),
// reading one pair's year of five-minute points, and what the chart reads of it (its hours and
// its last week of points), the chart window opened and drawn on that year, the database's
// size per pair and year, and the watch list of 50 pairs (its read, and its rows shown).
#include "app/application.h"
#include "dialogs/historyform.h"
#include "gendb.h"
#include "history/historyrecorder.h"
#include "history/historystore.h"
#include "history/watchsummary.h"
#include "widgets/watchpanel.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int YearPoints = 105120;
constexpr int PairsInYearFile = 5; // recorded side by side, as a reload records its pairs

struct Fixture {
    QTemporaryDir dir;
    RatesDb db;
    QVector<HistoryPair> watched;
    QString yearFile;
    HistoryPair yearPair;
    double bytesPerPairYear = 0;

    Fixture()
    {
        GenerateDatabase(dir.path());
        db = LoadDatabase(dir.path(), QString());
        // 50 pairs that have offers, in the order the offers come.
        for (const TRecKurses &k : std::as_const(db.Kurses)) {
            const HistoryPair p{db.ValutaNameById(k.from_id), db.ValutaNameById(k.to_id)};
            if (p.from != p.to && !watched.contains(p))
                watched.push_back(p);
            if (watched.size() == 50)
                break;
        }
        buildYear();
    }

    // A year of five-minute reloads of PairsInYearFile pairs, written one reload at a time.
    void buildYear()
    {
        yearFile = dir.filePath(QStringLiteral("year/history.sqlite"));
        yearPair = watched.front();
        const QDateTime last(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);
        HistoryStore store;
        store.open(yearFile);
        QVector<HistoryPoint> batch;
        for (int i = 0; i < YearPoints; ++i) {
            for (int p = 0; p < PairsInYearFile; ++p) {
                HistoryPoint point;
                point.pair = watched[p];
                point.dbDate = last.addSecs(-300LL * (YearPoints - 1 - i));
                // The database date is a local clock reading (here three hours ahead of UTC),
                // the recording an instant up to a reload period after the archive was made.
                point.recorded = point.dbDate.addSecs(-3 * 3600 + 17 + i % 283);
                point.fromId = 100 + p;
                point.toId = 200 + p;
                point.hasOffer = true;
                point.rate = 90 + 3 * std::sin(i / 5000.0) + (i % 13) * 0.0137;
                point.exchangerId = 1000 + i % 40;
                point.exchangerName = QStringLiteral("Обменник %1").arg(i % 40);
                point.reserve = 10000 + (i % 977) * 13.25;
                point.offers = 20 + i % 9;
                point.reserveSum = 1e6 + (i % 1013) * 101.5;
                batch.push_back(point);
            }
            // A day of reloads per transaction: the size is what side-by-side pairs leave.
            if (batch.size() >= 288 * PairsInYearFile) {
                store.write(batch);
                batch.clear();
            }
        }
        store.write(batch);
        store.close(); // the last connection folds the log into the file
        bytesPerPairYear = double(QFileInfo(yearFile).size()) / PairsInYearFile;
        std::fprintf(stderr, "history file: %.2f MB per pair and year\n", bytesPerPairYear / 1e6);
    }
};

std::unique_ptr<Fixture> fixture;

Fixture &data()
{
    if (!fixture)
        fixture = std::make_unique<Fixture>();
    return *fixture;
}

void BM_Record50Pairs(benchmark::State &state)
{
    Fixture &f = data();
    const QString path = f.dir.filePath(QStringLiteral("record/history.sqlite"));
    {
        HistoryStore store;
        store.open(path);
        for (const HistoryPair &p : std::as_const(f.watched))
            store.addWatched(p);
    }
    HistoryRecorder recorder(path);
    QSignalSpy recorded(&recorder, &HistoryRecorder::recorded);
    // Every repetition goes on where the last one ended: the same date would add nothing.
    static QDateTime date(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC);
    qint64 windowNs = 0;
    for (auto _ : state) {
        date = date.addSecs(300);
        QElapsedTimer clock;
        clock.start();
        recorder.record({f.db, date, QDateTime::currentDateTime(), f.watched.front(), QString(), 0});
        windowNs += clock.nsecsElapsed();
        recorder.waitForIdle();
        const HistoryRecordReport report = recorded.takeLast().front().value<HistoryRecordReport>();
        if (report.write.added != 50) {
            std::fprintf(stderr, "%d added, %d pairs\n", report.write.added, int(report.pairs.size()));
            state.SkipWithError("not every pair recorded");
        }
        state.SetIterationTime(double(report.workNs) / 1e9);
    }
    state.counters["window_us"] =
        benchmark::Counter(double(windowNs) / 1e3 / double(state.iterations()), benchmark::Counter::kDefaults);
}

void BM_ReadPairYear(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(f.yearFile);
    qsizetype count = 0;
    for (auto _ : state)
        count = store.points(f.yearPair).size();
    if (count != YearPoints)
        state.SkipWithError("not a year of points");
    state.counters["MB_per_pair_year"] = f.bytesPerPairYear / 1e6;
}

// What the chart reads of that year: its hours, and the points of its last week.
void BM_ReadChartYear(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(f.yearFile);
    HistoryChart chart;
    for (auto _ : state)
        chart = store.chart(f.yearPair);
    if (chart.hours.size() < YearPoints / 12 || chart.recent.size() != 7 * 288 + 1)
        state.SkipWithError("not a year of hours and a week of points");
}

// From the read of the year to the window's first picture.
void BM_ChartOpenAndDraw(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(f.yearFile);
    for (auto _ : state) {
        THistoryForm form;
        form.showChart(f.yearPair, store.chart(f.yearPair), 3);
        form.show();
        const QPixmap picture = form.grab();
        benchmark::DoNotOptimize(picture.cacheKey());
    }
}

// A day of five-minute points for each of the 50 watched pairs, as the watch list reads them.
QString watchDayFile(Fixture &f)
{
    const QString path = f.dir.filePath(QStringLiteral("watch/history.sqlite"));
    if (QFileInfo::exists(path))
        return path;
    const QDateTime last(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);
    QVector<HistoryPoint> points;
    for (int p = 0; p < f.watched.size(); ++p)
        for (int i = 0; i <= 288; ++i) {
            HistoryPoint &point = points.emplace_back();
            point.pair = f.watched[p];
            point.dbDate = point.recorded = last.addSecs(-300LL * (288 - i));
            point.hasOffer = i % 97 != 50;
            point.rate = 90 + 3 * std::sin((i + 7 * p) / 40.0);
            point.exchangerName = QStringLiteral("Обменник %1").arg(i % 40);
            point.offers = 20;
            point.reserveSum = 1e6;
        }
    HistoryStore store;
    store.open(path);
    store.write(points);
    for (const HistoryPair &p : std::as_const(f.watched))
        store.addWatched(p);
    return path;
}

// The watch list's read off the window's thread: 50 pairs' best offers in the 300,000-offer
// database and their days of points.
void BM_WatchRead50Pairs(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(watchDayFile(f));
    const TableFilter filter;
    QVector<WatchRow> rows;
    for (auto _ : state)
        rows = readWatchRows(store, f.db, filter, f.watched);
    if (rows.size() != 50 || rows.front().history.daySeries.size() != 289)
        state.SkipWithError("not 50 rows of a day");
}

// What the window's thread spends on the answer: the 50 rows put in and drawn with their lines.
void BM_WatchShow50Rows(benchmark::State &state)
{
    Fixture &f = data();
    HistoryStore store;
    store.open(watchDayFile(f));
    const QVector<WatchRow> rows = readWatchRows(store, f.db, TableFilter(), f.watched);
    WatchPanel panel;
    panel.resize(1000, 60 + 24 * 50); // every row in sight, every line drawn
    panel.show();
    for (auto _ : state) {
        panel.showRows(rows);
        panel.view()->viewport()->repaint();
    }
    if (panel.model()->rowCount() != 50)
        state.SkipWithError("not 50 rows");
}

} // namespace

BENCHMARK(BM_WatchRead50Pairs)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_WatchShow50Rows)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_Record50Pairs)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadPairYear)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ReadChartYear)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_ChartOpenAndDraw)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QStandardPaths::setTestModeEnabled(true);
    Application app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixture.reset();
    return 0;
}
