#pragma once
// The watch list's figures of one pair: the best offer now, as the table's first row shows it,
// and what the pair's last day of history says (the changes, the day's line, its last point).
// Plain functions, worked out off the window's thread.
#include "bestrates/besttable.h"
#include "historystore.h"

#include <QDateTime>
#include <QPointF>
#include <QString>
#include <QVector>

#include <span>

// A move of the best rate (units received for one given: up is better).
struct RateChange {
    bool known = false; // false: fewer than two rates with an offer to compare
    double percent = 0; // (after - before) / before * 100
};

// The move from before to after; unknown when either is not a rate.
RateChange rateChange(double before, double after);
// +1 up, -1 down, 0 unchanged or unknown.
int changeDirection(const RateChange &change);
// What the list shows, readable without colour: "▲ +1.25 %", "▼ -0.40 %", "= 0.00 %", "—".
QString changeText(const RateChange &change);

// The span of the day's line and change.
inline constexpr qint64 WatchDaySecs = 24 * 3600;

// What a pair's history gives the list: points of the last day up to its last point.
struct WatchHistory {
    QDateTime lastDate;       // the last point's database date; invalid when the pair has none
    RateChange sincePrevious; // the last point against the one before it (the previous reload)
    RateChange overDay;       // the last point against the oldest of the day that had an offer
    // The day's best rates: x from 0 (24 hours before the last point) to 1 (the last point), y
    // the rate; a point without an offer is NaN, a gap in the line.
    QVector<QPointF> daySeries;
};

// points: the pair's points oldest first, those of its last day at least; older ones count only
// as the previous reload's point.
WatchHistory summarizeWatchHistory(std::span<const StoredPoint> points);

// One row of the list.
struct WatchRow {
    HistoryPair pair;
    bool hasBest = false;
    QString bestText;      // "1 WMZ → 92.345 RUB": the first row's give and receive texts
    QString bestExchanger; // the first row's exchanger
    WatchHistory history;
};

// The row of a pair: the best offer from buildBestTable with the settings' filter (no
// calculator), the rest from its points.
WatchRow watchRow(const RatesDb &db, const TableFilter &filter, const HistoryPair &pair,
                  std::span<const StoredPoint> points);

// The rows of pairs, in their order, from the store's points of each pair's last day. Raises
// HistoryError.
QVector<WatchRow> readWatchRows(HistoryStore &store, const RatesDb &db, const TableFilter &filter,
                                const QVector<HistoryPair> &pairs);

// The last point's time as the list shows it: "dd.MM HH:mm", empty when there is none.
QString watchTimeText(const QDateTime &lastDate);
