/*
 * Runs the routes command. All options are read and checked before the database is loaded, then
 * the pair and the skipped currencies are resolved into ids, and findRoutes' result is printed. In
 * give mode the amount is what is handed over and a route's value is what arrives. In receive mode
 * the amount is what must arrive and the value is what must be given. Text shows each route with
 * its hops and then the direct exchange; tsv and csv give one record per hop; json nests the hops
 * under their routes.
 */
#include "bestrates/formatnumber.h"
#include "commands.h"
#include "currency.h"
#include "output.h"
#include "routeargs.h"
#include "source.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <cmath>

namespace {

// --give or --receive, exactly one: a number above zero, with "." or "," before its decimals.
int readRouteAmount(const Cli &cli, RouteQuery &query)
{
    // Both flags agreeing means both were given or neither was, and `give` tells which message
    // applies.
    const bool give = cli.isSet(cli.giveOpt);
    if (give == cli.isSet(cli.receiveOpt))
        return fail(BadUsage,
                    give ? QStringLiteral("Укажите одну сумму: --give или --receive, а не обе.")
                         : QStringLiteral("Укажите сумму: --give (отдаёте) или --receive (получаете)."));
    const QCommandLineOption &option = give ? cli.giveOpt : cli.receiveOpt;
    const QString text = cli.value(option);
    try {
        query.amount = StrToFloatAnySep(text);
    } catch (const PultaroError &e) {
        return fail(BadUsage, QStringLiteral("Параметр %1: %2.").arg(optionName(option), e.text()));
    }
    // Written as !(amount > 0) so that NaN is rejected as well; infinity is caught separately. "0"
    // and "-5" both fail here.
    if (!(query.amount > 0) || !std::isfinite(query.amount))
        return fail(
            BadUsage,
            QStringLiteral("Параметр %1: сумма должна быть больше нуля, а не %2.").arg(optionName(option), text));
    query.mode = give ? RouteMode::Give : RouteMode::Receive;
    return Ok;
}

QString gainText(const Route &r)
{
    // When the direct pair cannot take this amount, there is no figure to compare the route with.
    if (!r.directHolds)
        return QStringLiteral("прямой обмен не проходит");
    // gain is a fraction of the direct result: 0.0123 is shown as 1.23 with a leading "+", and a
    // negative gain keeps its own sign.
    return (r.gain >= 0 ? QStringLiteral("+") : QString()) + FormatNumber(r.gain * 100, 12, 2) +
        QStringLiteral(" % к прямому");
}

void printText(const RatesDb &db, const RouteQuery &q, const RouteResult &result, int digits)
{
    const QString fromCode = currencyOf(db, q.fromId).code;
    const QString toCode = currencyOf(db, q.toId).code;
    const bool give = q.mode == RouteMode::Give;
    int n = 0;
    for (const Route &r : result.routes) {
        // Whatever the mode, the first hop is given `given` and the last hop yields `received`.
        const double given = give ? q.amount : r.value;
        const double received = give ? r.value : q.amount;
        printLine(stdout,
                  QString::number(++n) + QStringLiteral(". ") + chainText(db, r.currencies) + u'\t' +
                      formatAmount(given, 12, digits, fromCode) + u'\t' + formatAmount(received, 12, digits, toCode) +
                      u'\t' + gainText(r));
        // Each later hop is given what the previous hop yielded, because a hop stores only its
        // output.
        double hopGiven = given;
        for (qsizetype i = 0; i < r.hops.size(); ++i) {
            // The tightest-reserve mark appears only when there is more than one hop to single
            // out.
            printLine(stdout, hopLine(db, r.hops[i], hopGiven, digits, r.hops.size() > 1 && i == r.tightestHop));
            hopGiven = r.hops[i].amount;
        }
    }
    // The direct-exchange line is printed even when no route was found.
    if (result.routes.isEmpty())
        printLine(stdout, QStringLiteral("Маршрутов для этой суммы нет."));
    if (!result.directHolds)
        printLine(stdout, QStringLiteral("Прямой обмен: для этой суммы не проходит."));
    else
        printLine(stdout,
                  QStringLiteral("Прямой обмен: ") +
                      formatAmount(give ? q.amount : result.directValue, 12, digits, fromCode) + QStringLiteral(" → ") +
                      formatAmount(give ? result.directValue : q.amount, 12, digits, toCode));
}

// Null instead of a number when the direct exchange fails, so no gain is compared against nothing.
QJsonValue gainValue(const Route &r) { return r.directHolds ? number(r.gain) : QJsonValue(); }

void printRoutes(const RatesDb &db, const RouteQuery &q, const RouteResult &result, int digits, Format format)
{
    printAnswer(
        format, [&] { printText(db, q, result, digits); },
        [&] {
            // One line per hop, with its route's figures on every line.
            Records records;
            // Unlike the text output, the tightest column is 1 even on a one-hop route, since only
            // h == r.tightestHop is checked.
            records.fields = QStringList{QStringLiteral("route"), QStringLiteral("value"), QStringLiteral("rate_total"),
                                         QStringLiteral("gain"),  QStringLiteral("hop"),   QStringLiteral("tightest")} +
                hopFields();
            for (qsizetype i = 0; i < result.routes.size(); ++i) {
                const Route &r = result.routes[i];
                for (qsizetype h = 0; h < r.hops.size(); ++h)
                    records.add(QList<QJsonValue>{qint64(i + 1), number(r.value), number(r.totalRate), gainValue(r),
                                                  qint64(h + 1), h == r.tightestHop ? 1 : 0} +
                                hopValues(db, r.hops[h]));
            }
            return records;
        },
        [&] {
            QJsonArray routes;
            for (const Route &r : result.routes)
                routes.append(QJsonObject{{QStringLiteral("value"), number(r.value)},
                                          {QStringLiteral("rate"), number(r.totalRate)},
                                          {QStringLiteral("gain"), gainValue(r)},
                                          {QStringLiteral("tightest_hop"), r.tightestHop},
                                          {QStringLiteral("currencies"), currenciesJson(db, r.currencies)},
                                          {QStringLiteral("hops"), hopsJson(db, r.hops)}});
            // direct is null when the direct exchange fails for this amount.
            return QJsonObject{
                {QStringLiteral("from"), currencyJson(currencyOf(db, q.fromId))},
                {QStringLiteral("to"), currencyJson(currencyOf(db, q.toId))},
                {QStringLiteral("mode"),
                 q.mode == RouteMode::Give ? QStringLiteral("give") : QStringLiteral("receive")},
                {QStringLiteral("amount"), number(q.amount)},
                {QStringLiteral("direct"), result.directHolds ? number(result.directValue) : QJsonValue()},
                {QStringLiteral("routes"), routes}};
        });
}

} // namespace

int runRoutes(const Cli &cli)
{
    if (const int code = checkPairOptions(cli); code != Ok)
        return code;
    RouteQuery query;
    // The amount is checked before the database is loaded, so a usage error costs no archive
    // unpacking or download.
    if (const int code = readRouteAmount(cli, query); code != Ok)
        return code;
    Format format = Format::Text;
    // 1 is the smallest --hops that routes accepts. Fields whose option is absent keep
    // RouteQuery's own values.
    if (const int code = readSearchOptions(cli, 1, format, query.filter, query.hops, query.top); code != Ok)
        return code;

    RatesDb db;
    if (const int code = loadDatabase(cli, db); code != Ok)
        return code;
    QString from;
    QString to;
    if (const int code = readPair(cli, db, from, to); code != Ok)
        return code;
    query.fromId = db.Valutas[db.IndexOfValuta(from)].id;
    query.toId = db.Valutas[db.IndexOfValuta(to)].id;
    // Compared by id, so two different names that resolve to one currency are rejected as well.
    if (query.fromId == query.toId)
        return fail(BadUsage, QStringLiteral("Параметры --from и --to называют одну валюту: %1.").arg(from));
    if (const int code = readSkipped(cli, db, query.hidden); code != Ok)
        return code;

    // The filter's digits set the decimals of the text amounts only; tsv, csv and json pass the
    // figures through number().
    printRoutes(db, query, findRoutes(db, query), query.filter.digits, format);
    return Ok;
}
