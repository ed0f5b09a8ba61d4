/*
 * Evaluates alert rules and describes them in Russian. checkRules walks the rules once and reads
 * each pair's series or each route's answer from RuleInputs by the keys that pairKey and routeKey
 * build, so the inputs must be made with those same functions. moveOf and routeOf turn that data
 * into a firing value, and heldBack then decides whether the firing goes through. routeAnswers
 * fills the route side of the inputs from a rates database, with one search for each distinct key.
 * describeRule and describeValue render a rule and a firing value for lists and notifications.
 */
#include "raterules.h"

#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

// The 0x1f separator keeps the two names apart, so from "AB" to "C" gives a different key than
// from "A" to "BC".
QString pairKey(const HistoryPair &pair) { return pair.from + QChar(0x1f) + pair.to; }

QString routeKey(const HistoryPair &pair, double give, int hops)
{
    // Seventeen significant digits tell any two different amounts apart, so rules whose amounts
    // differ only far after the point still get separate searches.
    return pairKey(pair) + QChar(0x1f) + QString::number(give, 'g', 17) + QChar(0x1f) + QString::number(hops);
}

namespace {

// A rule that fired stays silent for its quiet period; a snoozed or switched off one does not
// fire at all. Their state still follows the rate, so that a crossing re-arms meanwhile.
bool heldBack(const RateRule &rule, const QDateTime &now)
{
    // The checks run in this order: switched off, then snoozed, then inside the quiet period.
    if (!rule.enabled)
        return true;
    if (rule.snoozedUntil.isValid() && now < rule.snoozedUntil)
        return true;
    // Example: with quietMinutes 30 and lastFired at 12:00, every check before 12:30 is held back.
    return rule.quietMinutes > 0 && rule.lastFired.isValid() &&
        now < rule.lastFired.addSecs(qint64(rule.quietMinutes) * 60);
}

// The clock reading is taken as if it were UTC, the way the store keys a point's database date, so
// the reload's key compares equal to a RatePoint's at.
qint64 dateKey(const QDateTime &clock) { return QDateTime(clock.date(), clock.time(), Qt::UTC).toSecsSinceEpoch(); }

// The change in percent that fires a move rule, or nothing. The window's points are those at
// or after its start; the current is the last.
std::optional<double> moveOf(const RateRule &rule, std::span<const RatePoint> points, qint64 now)
{
    // The points must be oldest first for the lower_bound below. A window of zero, negative or NaN
    // hours never fires.
    if (points.empty() || !(rule.hours > 0))
        return std::nullopt;
    const qint64 start = now - qint64(std::llround(rule.hours * 3600));
    const auto first =
        std::lower_bound(points.begin(), points.end(), start, [](const RatePoint &p, qint64 at) { return p.at < at; });
    const double current = points.back().rate;
    // low and high start at the current rate, which is the last point, so it is always counted in
    // the window.
    double low = current;
    double high = current;
    for (auto it = first; it != points.end(); ++it) {
        low = std::min(low, it->rate);
        high = std::max(high, it->rate);
    }
    // up is the rise over the window's lowest rate, and down is the fall from its highest, which
    // is never above 0. Example: low 100, high 110 and current 105 give up 5 and down about −4.55.
    // Either keeps the larger in size, 5, and a tie goes to up.
    const double up = low > 0 ? (current / low - 1) * 100 : 0;
    const double down = high > 0 ? (current / high - 1) * 100 : 0;
    double change = 0;
    switch (rule.way) {
    case RuleWay::Up:
        change = up;
        break;
    case RuleWay::Down:
        change = down;
        break;
    case RuleWay::Either:
        change = up >= -down ? up : down;
        break;
    }
    // The change != 0 check keeps a threshold of 0 from firing on a rate that did not move.
    if (std::abs(change) >= rule.threshold && change != 0)
        return change;
    return std::nullopt;
}

std::optional<double> routeOf(const RateRule &rule, const RouteAnswer &answer)
{
    if (!answer.found)
        return std::nullopt;
    if (rule.atLeast)
        return answer.best >= rule.threshold ? std::optional(answer.best) : std::nullopt;
    // Without a direct offer that holds and is above 0 there is nothing to compare with, and the
    // division below would not be defined.
    if (!answer.directHolds || !(answer.direct > 0))
        return std::nullopt;
    // Example: best 103 against direct 100 gives a gain of 3 %.
    const double gain = (answer.best / answer.direct - 1) * 100;
    return gain >= rule.threshold ? std::optional(gain) : std::nullopt;
}

} // namespace

RuleCheck checkRules(std::span<const RateRule> rules, const RuleInputs &inputs, const QDateTime &now)
{
    RuleCheck check;
    check.rules.reserve(qsizetype(rules.size()));
    const qint64 reload = dateKey(inputs.dbDate);
    const QDateTime nowUtc = now.toUTC();
    for (const RateRule &given : rules) {
        // Each rule is copied into the result before any skip, so check.rules keeps every rule in
        // its order, including those that did not fire.
        RateRule &rule = check.rules.emplace_back(given);
        std::optional<double> value;
        if (rule.kind == RuleKind::Route) {
            // A route rule with no answer, or whose answer misses its threshold, gets no value and
            // is skipped below.
            const auto it = inputs.routes.constFind(routeKey(rule.pair, rule.give, rule.hops));
            if (it != inputs.routes.constEnd())
                value = routeOf(rule, *it);
        } else {
            const auto it = inputs.series.constFind(pairKey(rule.pair));
            // Without a point of this reload the rate is not current: nothing to say of it.
            if (it == inputs.series.constEnd() || it->points.isEmpty() || it->points.constLast().at != reload)
                continue;
            const double rate = it->points.constLast().rate;
            if (rule.kind == RuleKind::Crossing) {
                // Either counts as above, as it does in describeRule.
                const bool above = rule.way != RuleWay::Down;
                // The re-arm level lies margin percent back from the level. Example: level 100,
                // margin 0.5 and way Up give 99.5, so after a firing the rate must fall to 99.5 or
                // lower before the rule can fire again.
                const double back = rule.threshold * (above ? 1 - rule.margin / 100 : 1 + rule.margin / 100);
                // Re-arming comes before heldBack, so a rule that is switched off, snoozed or
                // quiet still re-arms while the rate goes back.
                if (!rule.armed && (above ? rate <= back : rate >= back))
                    rule.armed = true;
                // The comparison is strict: a rate exactly at the level is not past it.
                const bool past = above ? rate > rule.threshold : rate < rule.threshold;
                if (!rule.armed || !past)
                    continue;
                value = rate;
            } else {
                // Move windows count back from the reload's database date, not from now.
                value = moveOf(rule, it->points, reload);
            }
        }
        // A crossing rule that is held back stays armed. It fires at the first check after the
        // hold ends if the rate is still past the level.
        if (!value || heldBack(rule, nowUtc))
            continue;
        // Only crossing rules disarm; move and route rules are limited by the quiet period alone.
        if (rule.kind == RuleKind::Crossing)
            rule.armed = false;
        rule.lastFired = nowUtc;
        check.firings.push_back(
            {nowUtc, rule.id, rule.pair, *value, QDateTime(inputs.dbDate.date(), inputs.dbDate.time(), Qt::UTC)});
    }
    return check;
}

QHash<QString, RouteAnswer> routeAnswers(const RatesDb &db, std::span<const RateRule> rules)
{
    QHash<QString, RouteAnswer> answers;
    const bool any =
        std::any_of(rules.begin(), rules.end(), [](const RateRule &r) { return r.kind == RuleKind::Route; });
    // When no rule is a route rule, no index is built and the result is empty.
    if (!any)
        return answers;
    TableFilter filter;
    filter.reservechecked = false;
    filter.filtrblchecked = true;
    const RouteIndex index = buildRouteIndex(db, filter);
    for (const RateRule &rule : rules) {
        if (rule.kind != RuleKind::Route)
            continue;
        const QString key = routeKey(rule.pair, rule.give, rule.hops);
        // Rules that share pair, amount and hops share one search.
        if (answers.contains(key))
            continue;
        // The answer is inserted before the checks below. A pair of one currency, or an unknown
        // currency, therefore leaves a default answer with found false, and routeOf gives no value
        // for it.
        RouteAnswer &answer = answers[key];
        RouteQuery query;
        query.fromId = db.ValutaIdByName(rule.pair.from);
        query.toId = db.ValutaIdByName(rule.pair.to);
        if (query.fromId == query.toId || db.IndexOfValuta(rule.pair.from) < 0 || db.IndexOfValuta(rule.pair.to) < 0)
            continue;
        query.mode = RouteMode::Give;
        query.amount = rule.give;
        // Only the best route is kept (top 1), and the hops are clamped to 1..MaxRouteHops.
        query.hops = std::clamp(rule.hops, 1, MaxRouteHops);
        query.top = 1;
        query.filter = filter;
        const RouteResult result = findRoutes(index, query);
        answer.found = !result.routes.isEmpty();
        if (answer.found)
            answer.best = result.routes.constFirst().value;
        answer.directHolds = result.directHolds;
        answer.direct = result.directValue;
    }
    return answers;
}

namespace {

QString figure(double x) { return QString::number(x, 'g', 10); }

QString quietText(const RateRule &rule)
{
    // Empty when quietMinutes is 0, which means no quiet period.
    return rule.quietMinutes > 0 ? QStringLiteral(", не чаще чем раз в %1 мин").arg(rule.quietMinutes) : QString();
}

} // namespace

QString describeRule(const RateRule &rule)
{
    const QString pair = rule.pair.from + QStringLiteral(" → ") + rule.pair.to + QStringLiteral(": ");
    QString what;
    switch (rule.kind) {
    case RuleKind::Crossing:
        // Either and Up both read as above, matching checkRules.
        what = (rule.way == RuleWay::Down ? QStringLiteral("курс ниже %1") : QStringLiteral("курс выше %1"))
                   .arg(figure(rule.threshold)) +
            QStringLiteral(" (снова после %1 %)").arg(figure(rule.margin));
        break;
    case RuleKind::Move: {
        const QString way = rule.way == RuleWay::Up ? QStringLiteral("вырос")
            : rule.way == RuleWay::Down             ? QStringLiteral("упал")
                                                    : QStringLiteral("изменился");
        what = QStringLiteral("курс %1 на %2 % за %3 ч").arg(way, figure(rule.threshold), figure(rule.hours));
        break;
    }
    case RuleKind::Route:
        // arg with several arguments takes only strings, so hops, an int, is filled in by a second
        // arg call.
        what = rule.atLeast ? QStringLiteral("маршрут за %1 дает не меньше %2 (обменов до %3)")
                                  .arg(figure(rule.give), figure(rule.threshold))
                                  .arg(rule.hops)
                            : QStringLiteral("маршрут за %1 лучше прямого на %2 % (обменов до %3)")
                                  .arg(figure(rule.give), figure(rule.threshold))
                                  .arg(rule.hops);
        break;
    }
    return pair + what + quietText(rule);
}

QString describeValue(const RateRule &rule, double value)
{
    // Crossing rates and atLeast amounts are absolute values and are shown as they are. The other
    // values are percentages.
    if (rule.kind == RuleKind::Crossing || (rule.kind == RuleKind::Route && rule.atLeast))
        return figure(value);
    // A positive value gets an explicit plus and a negative one keeps its own minus, with two
    // decimals: 2.5 becomes "+2.50 %" and −1.234 becomes "-1.23 %".
    return (value > 0 ? QStringLiteral("+") : QString()) + QString::number(value, 'f', 2) + QStringLiteral(" %");
}
