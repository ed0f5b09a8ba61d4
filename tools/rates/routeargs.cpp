/*
 * Reads and checks the options that best, routes and cycles share, and writes a route's currencies
 * and hops as text, tsv/csv records or json. Each reader returns Ok or fail's exit status with its
 * message written, and stops at the first problem. The writers look up currencies by id through
 * currencyOf and exchangers by index into db.Obmenniks.
 */
#include "routeargs.h"

#include "bestrates/formatnumber.h"
#include "currency.h"
#include "settings/settings.h"
#include "source.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <climits>

int readFilter(const Cli &cli, TableFilter &filter)
{
    // The starting values are those of a first run's settings; only options given on the command
    // line change them.
    const Settings defaults = Settings::Defaults();
    filter = {defaults.reservechecked, defaults.reserve, defaults.filtrblchecked, defaults.digits};
    try {
        // --reserve accepts "." or "," before the decimals. A parse error becomes BadUsage with
        // the option named.
        if (cli.isSet(cli.reserveOpt))
            filter.reserve = StrToFloatAnySep(cli.value(cli.reserveOpt));
    } catch (const PultaroError &e) {
        return fail(BadUsage, QStringLiteral("Параметр --reserve: %1.").arg(e.text()));
    }
    // These two switches only turn filters off: without them both filters are on, whatever the
    // defaults hold.
    filter.reservechecked = !cli.isSet(cli.noReserveOpt);
    filter.filtrblchecked = !cli.isSet(cli.noBlOpt);
    return readDigits(cli, filter.digits);
}

int checkPairOptions(const Cli &cli)
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    if (!cli.isSet(cli.fromOpt) || !cli.isSet(cli.toOpt))
        return fail(BadUsage, QStringLiteral("Укажите обе валюты: --from и --to."));
    return Ok;
}

int readPair(const Cli &cli, const RatesDb &db, QString &from, QString &to)
{
    if (const int code = readCurrency(cli, cli.fromOpt, db, from); code != Ok)
        return code;
    return readCurrency(cli, cli.toOpt, db, to);
}

namespace {

// Leaves value untouched when the option is absent, so callers set their defaults beforehand.
// toInt rejects non-integers, and the range is inclusive at both ends. With high at INT_MAX the
// message names only the lower bound, so "--top 0" is answered with "from 1".
int readCount(const Cli &cli, const QCommandLineOption &option, int low, int high, int &value)
{
    if (!cli.isSet(option))
        return Ok;
    const QString text = cli.value(option);
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n < low || n > high)
        return fail(BadUsage,
                    high == INT_MAX ? QStringLiteral("Параметр %1 принимает целое число от %2, а не %3.")
                                          .arg(optionName(option))
                                          .arg(low)
                                          .arg(text)
                                    : QStringLiteral("Параметр %1 принимает число от %2 до %3, а не %4.")
                                          .arg(optionName(option))
                                          .arg(low)
                                          .arg(high)
                                          .arg(text));
    value = n;
    return Ok;
}

} // namespace

int readHopsAndTop(const Cli &cli, int minHops, int &hops, int &top)
{
    if (const int code = readCount(cli, cli.hopsOpt, minHops, MaxRouteHops, hops); code != Ok)
        return code;
    // --top takes any count from 1 upward.
    return readCount(cli, cli.topOpt, 1, INT_MAX, top);
}

int readSearchOptions(const Cli &cli, int minHops, Format &format, TableFilter &filter, int &hops, int &top)
{
    if (const int code = readFormat(cli, format); code != Ok)
        return code;
    if (const int code = readFilter(cli, filter); code != Ok)
        return code;
    return readHopsAndTop(cli, minHops, hops, top);
}

int readSkipped(const Cli &cli, const RatesDb &db, QList<int> &ids)
{
    // Each --skip is resolved the way --from and --to are. A currency named twice is added twice.
    for (const QString &text : cli.parser.values(cli.skipOpt)) {
        QString name;
        if (const int code = readCurrency(text, db, name); code != Ok)
            return code;
        ids << db.Valutas[db.IndexOfValuta(name)].id;
    }
    return Ok;
}

// A linear search by id. An unknown id yields one shared default-constructed currency, so the
// writers print its default fields instead of failing.
const TRecValutas &currencyOf(const RatesDb &db, int id)
{
    static const TRecValutas none;
    for (const TRecValutas &v : db.Valutas)
        if (v.id == id)
            return v;
    return none;
}

QJsonObject currencyJson(const TRecValutas &v)
{
    return {{QStringLiteral("id"), v.id}, {QStringLiteral("code"), v.code}, {QStringLiteral("name"), v.name}};
}

QString chainText(const RatesDb &db, const QVector<int> &ids)
{
    // By name: many currencies share a code (every bank's RUB).
    QStringList names;
    for (int id : ids)
        names << printableField(currencyOf(db, id).name);
    return names.join(QStringLiteral(" → "));
}

QJsonArray currenciesJson(const RatesDb &db, const QVector<int> &ids)
{
    QJsonArray array;
    for (int id : ids)
        array.append(currencyJson(currencyOf(db, id)));
    return array;
}

// The names of one hop's columns. hopValues must give the same number of values in the same order,
// because jsonObject and the records pair them by position.
QStringList hopFields()
{
    return {QStringLiteral("from_id"),   QStringLiteral("to_id"), QStringLiteral("exchanger_id"),
            QStringLiteral("exchanger"), QStringLiteral("site"),  QStringLiteral("rate"),
            QStringLiteral("reserve"),   QStringLiteral("amount")};
}

QList<QJsonValue> hopValues(const RatesDb &db, const RouteHop &hop)
{
    // hop.exchanger is an index into Obmenniks, not an exchanger id; the id written out comes from
    // the record itself.
    const TRecObmenniks &ex = db.Obmenniks[hop.exchanger];
    return {hop.fromId, hop.toId, ex.id, ex.name, ex.url, number(hop.rate), number(hop.reserve), number(hop.amount)};
}

QJsonArray hopsJson(const RatesDb &db, const QVector<RouteHop> &hops)
{
    QJsonArray array;
    for (const RouteHop &hop : hops)
        array.append(jsonObject(hopFields(), hopValues(db, hop)));
    return array;
}

// A hop records only what it yields, so the caller passes the amount it was given. Both amounts
// are written in 12-wide fields at the chosen digits, and the reserve with one decimal.
QString hopLine(const RatesDb &db, const RouteHop &hop, double given, int digits, bool tightest)
{
    QString line = u'\t' + printableField(db.Obmenniks[hop.exchanger].name) + u'\t' +
        formatAmount(given, 12, digits, currencyOf(db, hop.fromId).code) + u'\t' +
        formatAmount(hop.amount, 12, digits, currencyOf(db, hop.toId).code) + u'\t' + QStringLiteral("резерв ") +
        FormatNumber(hop.reserve, 12, 1);
    if (tightest)
        line += QStringLiteral("\tменьше всего запаса в резерве");
    return line;
}
