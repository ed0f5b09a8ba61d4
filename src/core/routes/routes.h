#pragma once
// Exchange routes: the most of one currency for an amount of another through up to two other
// currencies, and the circular exchanges that end with more than they started. Plain functions
// of the loaded database and the table's filters, so that a window can run them off its thread
// with a query in and a result out, and the companion prints the same.
#include "bestrates/besttable.h"
#include "ratesdb/ratesdb.h"

#include <QList>
#include <QVector>

inline constexpr int MaxRouteHops = 3;

enum class RouteMode {
    Give,   // the amount is given in the first currency; the most received at the end wins
    Receive // the amount is received in the last currency; the least given at the start wins
};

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
QVector<Cycle> findCycles(const RatesDb &db, const CycleQuery &query);
