#pragma once
// Exchange routes: the most of one currency for an amount of another through up to two other
// currencies, and the circular exchanges that end with more than they started. Plain functions
// of the loaded database and the table's filters, so that a window can run them off its thread
// with a query in and a result out, and the companion prints the same.
#include "bestrates/besttable.h"
#include "ratesdb/ratesdb.h"

#include <QHash>
#include <QList>
#include <QVector>

#include <span>
#include <vector>

inline constexpr int MaxRouteHops = 3;

enum class RouteMode {
    Give,   // the amount is given in the first currency; the most received at the end wins
    Receive // the amount is received in the last currency; the least given at the start wins
};

// A pair's offer as the searches read it: one that passes the filter.
struct RouteOffer {
    double rate = 0;
    double reserve = 0;
    int offer = -1;     // position in Kurses
    int exchanger = -1; // position in Obmenniks
};

// What every search over one database and one filter reads, laid out once per reload or change
// of the table's filters, so that a search reads flat tables instead of every offer again.
// A plain value: it holds no reference to the database and may travel to another thread.
struct RouteIndex {
    TableFilter filter;
    QVector<int> ids;         // each currency id once, in the order of Valutas
    QHash<int, int> position; // id to its place in ids
    // Per pair of places (from * ids.size() + to), its offers offers[first[p]] .. offers[first[p + 1]]:
    // by rate, and of one rate only the largest reserve (then the first in the file), since the
    // others give the same amount with less room.
    std::vector<int> first;
    std::vector<RouteOffer> offers;
    std::vector<double> lowest;  // the pair's lowest rate; infinity without offers
    std::vector<double> largest; // the pair's largest reserve; 0 without offers

    qsizetype size() const { return ids.size(); }
    std::span<const RouteOffer> pair(qsizetype from, qsizetype to) const
    {
        const size_t p = size_t(from * size() + to);
        return {offers.data() + first[p], offers.data() + first[p + 1]};
    }
};

RouteIndex buildRouteIndex(const RatesDb &db, const TableFilter &filter);

struct RouteQuery {
    int fromId = 0;
    int toId = 0;
    RouteMode mode = RouteMode::Give;
    double amount = 0;
    int hops = MaxRouteHops; // at most, 1 to MaxRouteHops
    int top = 10;            // chains of currencies listed
    QList<int> hidden;       // currencies never in the middle of a chain
    TableFilter filter;      // the best-rates table's: which offers count
};

// One offer of a route or a circle.
struct RouteHop {
    int offer = -1;     // position in Kurses
    int exchanger = -1; // position in Obmenniks
    int fromId = 0;
    int toId = 0;
    double rate = 0;    // units given for one received, as the table uses it
    double reserve = 0; // in the received currency
    double amount = 0;  // received at this hop
};

struct Route {
    QVector<int> currencies; // ids, first given to last received
    QVector<RouteHop> hops;
    // Give: the amount received at the end. Receive: the amount to give at the start.
    double value = 0;
    double totalRate = 0; // units of the first currency given for one of the last received
    // Over the best direct route that holds for the same amount, as a fraction (0.05: 5 %
    // better), when one holds.
    bool directHolds = false;
    double gain = 0;
    int tightestHop = 0; // the hop whose amount fills the largest share of its reserve
};

struct RouteResult {
    QVector<Route> routes; // best first
    bool directHolds = false;
    double directValue = 0;
};

// The best chains of currencies from query.fromId to query.toId, each with the best choice of
// one offer per hop that holds (exact, not hop by hop). Ties go to fewer hops, then to the
// currency ids along the chain. Empty when the two currencies are the same.
// The index's filter stands for query.filter.
RouteResult findRoutes(const RouteIndex &index, const RouteQuery &query);
// The same on an index built for this query alone.
RouteResult findRoutes(const RatesDb &db, const RouteQuery &query);

struct CycleQuery {
    int hops = MaxRouteHops; // at most, 2 or 3
    int top = 10;
    QList<int> hidden; // currencies in no circle
    TableFilter filter;
};

struct Cycle {
    QVector<int> currencies; // from the one with the smallest id; the first is not repeated at the end
    QVector<RouteHop> hops;  // amounts when the circle starts with maxAmount
    double gain = 0;         // 1 / (product of the rates) - 1, above 0
    double maxAmount = 0;    // the largest starting amount that the reserves allow
};

// The circles of 2 to query.hops hops whose product of rates is below 1, each hop the pair's
// lowest rate that passes the filters (of equal rates, the largest reserve), the largest gains
// first; ties go to fewer hops, then to the currency ids in order.
// The index's filter stands for query.filter.
QVector<Cycle> findCycles(const RouteIndex &index, const CycleQuery &query);
QVector<Cycle> findCycles(const RatesDb &db, const CycleQuery &query);
