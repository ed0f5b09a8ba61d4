#pragma once
// Rules on the recorded pairs that tell the user when a rate crosses a level, moves by a share
// within some hours, or when a route through other currencies beats the direct offer. The check
// is a plain function: the rules with their state and what the history and the routes answer go
// in, the rules' new state and the firings come out.
#include "historypoint.h"

#include "routes/routes.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <span>

enum class RuleKind {
    Crossing = 0, // the rate goes above or below a level
    Move = 1,     // the rate moved by a share within the last hours
    Route = 2     // a route for an amount beats the direct offer, or gives at least an amount
};

// Crossing: Up is above the level, Down below it. Move: the way the rate moved.
enum class RuleWay { Either = 0, Up = 1, Down = 2 };

inline constexpr double DefaultRuleMargin = 0.5; // percent past the level back to re-arm
inline constexpr int DefaultQuietMinutes = 30;

struct RateRule {
    qint64 id = 0;
    HistoryPair pair;
    RuleKind kind = RuleKind::Crossing;
    RuleWay way = RuleWay::Up;
    // Crossing: the level (units received per unit given). Move: the share in percent. Route:
    // the gain over the direct offer in percent, or with atLeast the amount received.
    double threshold = 0;
    double margin = DefaultRuleMargin;      // crossing, percent
    double hours = 0;                       // move: the window
    double give = 0;                        // route: the amount given
    int hops = MaxRouteHops;                // route
    bool atLeast = false;                   // route
    int quietMinutes = DefaultQuietMinutes; // 0: no quiet period
    bool enabled = true;
    QDateTime snoozedUntil; // invalid: not snoozed
    // Started for each firing, without a shell; empty: none.
    QString program;
    QStringList arguments;

    // State: a crossing rule fires only while armed; lastFired starts the quiet period.
    bool armed = true;
    QDateTime lastFired;

    friend bool operator==(const RateRule &, const RateRule &) = default;
};

struct RuleFiring {
    QDateTime time; // the instant of the check, in UTC
    qint64 rule = 0;
    HistoryPair pair;
    // Crossing: the rate. Move: the change in percent (below 0: down). Route: the gain in
    // percent, or with atLeast the amount received.
    double value = 0;
    QDateTime dbDate; // the database the check read, clock reading kept as Qt::UTC
};

// A rate of the history: database date (clock reading as seconds, as the store keys it) and
// the best rate, units received per unit given.
struct RatePoint {
    qint64 at = 0;
    double rate = 0;
};

// What the history holds of a pair for a check: its points with an offer, oldest first, back to
// the longest window its rules need; the last is the current rate when it is of the reload.
struct PairSeries {
    QVector<RatePoint> points;
};

// A route search's answer for one amount and number of hops.
struct RouteAnswer {
    bool found = false;
    double best = 0; // received through the best route
    bool directHolds = false;
    double direct = 0; // received through the best direct offer
};

struct RuleInputs {
    QDateTime dbDate;                   // of the reload: a pair whose last point is older has no current rate
    QHash<QString, PairSeries> series;  // by pairKey()
    QHash<QString, RouteAnswer> routes; // by routeKey()
};

QString pairKey(const HistoryPair &pair);
QString routeKey(const HistoryPair &pair, double give, int hops);

struct RuleCheck {
    QVector<RateRule> rules; // every rule given, with its new state
    QVector<RuleFiring> firings;
};

// Checks the rules at `now` (an instant) against what the reload gave.
RuleCheck checkRules(std::span<const RateRule> rules, const RuleInputs &inputs, const QDateTime &now);

// The route answers the rules need, one search per pair, amount and hops, over the offers the
// history records (the black-list filter on, no reserve filter).
QHash<QString, RouteAnswer> routeAnswers(const RatesDb &db, std::span<const RateRule> rules);

// A line that says what a rule watches, in Russian, for lists and notifications.
QString describeRule(const RateRule &rule);
// The value of a firing as its rule means it ("1.2345", "+2.5 %").
QString describeValue(const RateRule &rule, double value);
