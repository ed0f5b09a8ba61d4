/*
 * Works out a watch-list row from a percent change between two rates, its arrow text, and a
 * summary of a pair's last day of stored points. readWatchRows reads each pair's points from the
 * store, widening to a week when the day holds fewer than two. watchRow then joins them with the
 * first row that buildBestTable gives for the pair.
 */
#include "watchsummary.h"

#include <cmath>
#include <limits>

RateChange rateChange(double before, double after)
{
    // Written as !(x > 0), the test also refuses NaN. For example, 90 to 91.8 gives 1.8 / 90 * 100
    // = 2.
    if (!(before > 0) || !(after > 0) || !std::isfinite(before) || !std::isfinite(after))
        return {};
    return {true, (after - before) / before * 100};
}

int changeDirection(const RateChange &change)
{
    if (!change.known || change.percent == 0)
        return 0;
    return change.percent > 0 ? 1 : -1;
}

QString changeText(const RateChange &change)
{
    if (!change.known)
        return QStringLiteral("—");
    // The figure is unsigned and the sign comes from the arrow's prefix: -0.4 shows "▼ -0.40 %". A
    // nonzero 0.001 shows "▲ +0.00 %".
    const QString figure = QString::number(std::abs(change.percent), 'f', 2) + QStringLiteral(" %");
    switch (changeDirection(change)) {
    case 1:
        return QStringLiteral("▲ +") + figure;
    case -1:
        return QStringLiteral("▼ -") + figure;
    default:
        return QStringLiteral("= ") + figure;
    }
}

WatchHistory summarizeWatchHistory(std::span<const StoredPoint> points)
{
    WatchHistory h;
    if (points.empty())
        return h;
    const StoredPoint &last = points.back();
    h.lastDate = last.dbDate;
    if (points.size() > 1) {
        const StoredPoint &previous = points[points.size() - 2];
        // Both points must have had an offer; otherwise sincePrevious stays unknown.
        if (last.hasOffer && previous.hasOffer)
            h.sincePrevious = rateChange(previous.rate, last.rate);
    }

    const QDateTime dayStart = last.dbDate.addSecs(-WatchDaySecs);
    const StoredPoint *oldest = nullptr;
    for (const StoredPoint &p : points) {
        // Points before the day are skipped here; they only serve as the previous point above.
        if (p.dbDate < dayStart)
            continue;
        // A point 6 hours after dayStart gets 21600 / 86400 = 0.25.
        const double x = double(dayStart.secsTo(p.dbDate)) / WatchDaySecs;
        h.daySeries.append({x, p.hasOffer ? p.rate : std::numeric_limits<double>::quiet_NaN()});
        // The points run oldest first, so the first one with an offer is the day's oldest rate.
        if (p.hasOffer && !oldest)
            oldest = &p;
    }
    // A day whose only offered point is the last one leaves overDay unknown.
    if (oldest && oldest != &last && last.hasOffer)
        h.overDay = rateChange(oldest->rate, last.rate);
    return h;
}

WatchRow watchRow(const RatesDb &db, const TableFilter &filter, const HistoryPair &pair,
                  std::span<const StoredPoint> points)
{
    WatchRow row;
    row.pair = pair;
    // A default CalcState means the table is built without the calculator.
    const BestTable table = buildBestTable(db, pair.from, pair.to, filter, CalcState{});
    if (!table.rows.isEmpty()) {
        const BestRow &first = table.rows.front();
        row.hasBest = true;
        // Column 1 holds the give text and column 2 the receive text; they are trimmed and joined
        // by an arrow.
        row.bestText = first.texts[1].trimmed() + QStringLiteral(" → ") + first.texts[2].trimmed();
        row.bestExchanger = first.texts[0];
    }
    row.history = summarizeWatchHistory(points);
    return row;
}

QVector<WatchRow> readWatchRows(HistoryStore &store, const RatesDb &db, const TableFilter &filter,
                                const QVector<HistoryPair> &pairs)
{
    QVector<WatchRow> rows;
    rows.reserve(pairs.size());
    for (const HistoryPair &pair : pairs) {
        const QDateTime last = store.lastDate(pair);
        QVector<StoredPoint> points;
        if (last.isValid())
            points = store.points(pair, last.addSecs(-WatchDaySecs));
        // The previous reload may lie before the day: a week back, where the chart's points end.
        if (last.isValid() && points.size() < 2)
            points = store.points(pair, last.addDays(-HistoryChart::RecentDays));
        rows.push_back(watchRow(db, filter, pair, points));
    }
    return rows;
}

QString watchTimeText(const QDateTime &lastDate)
{
    return lastDate.isValid() ? lastDate.toString(QStringLiteral("dd.MM HH:mm")) : QString();
}
