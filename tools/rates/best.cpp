/*
 * Implements the best command: the best offers for one currency pair, as the monitor's table shows
 * them, optionally with its calculator fed by --give or --receive. runBest validates all options,
 * loads the database indexed by names only, resolves the pair, and indexes just that pair before
 * buildBestTable lays out the table. The amount is checked twice: once as text by readAmount, and
 * once against every offer of the pair, so that no row's counterpart amount overflows to infinity.
 * printTable then renders the table as text, flat records or JSON.
 */
#include "bestrates/besttable.h"
#include "commands.h"
#include "currency.h"
#include "output.h"
#include "routeargs.h"
#include "source.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QJsonArray>

#include <cmath>

namespace {

// --give and --receive: a number above zero, with "." or "," before its decimals. The table's
// calculator reads "." only, so the text it gets is written with ".".
int readAmount(const Cli &cli, const QCommandLineOption &option, QString &amount)
{
    // An unset option leaves amount empty and still succeeds.
    if (!cli.isSet(option))
        return Ok;
    const QString text = cli.value(option);
    double value = 0;
    try {
        // Parses with either separator and throws PultaroError on bad text, which is reported as a
        // usage error naming the option.
        value = StrToFloatAnySep(text);
    } catch (const PultaroError &e) {
        return fail(BadUsage, QStringLiteral("Параметр %1: %2.").arg(optionName(option), e.text()));
    }
    // Written as a negation so that NaN fails too, as well as zero and negative values.
    if (!(value > 0))
        return fail(
            BadUsage,
            QStringLiteral("Параметр %1: сумма должна быть больше нуля, а не %2.").arg(optionName(option), text));
    amount = text;
    // The original text is kept as typed, but "1,5" is passed on as "1.5".
    amount.replace(u',', u'.');
    return Ok;
}

// The id, code and name of one currency, used for both sides of the pair in JSON.
QJsonObject currencyObject(const TRecValutas &v)
{
    return {{QStringLiteral("id"), v.id}, {QStringLiteral("code"), v.code}, {QStringLiteral("name"), v.name}};
}

// The text form prints the table rows followed by its three status lines.
void printTable(const RatesDb &db, const QString &from, const QString &to, const BestTable &table, Format format)
{
    printAnswer(
        format,
        [&] {
            for (const BestRow &row : table.rows)
                printLine(stdout, textRow(row.texts));
            printLine(stdout, table.status1);
            printLine(stdout, table.status2);
            printLine(stdout, table.status3);
        },
        [&] { return bestTableRecords(db, table); },
        [&] {
            // from and to are the names readPair resolved, so they are looked up again here to
            // fetch their records.
            return QJsonObject{{QStringLiteral("from"), currencyObject(db.Valutas[db.IndexOfValuta(from)])},
                               {QStringLiteral("to"), currencyObject(db.Valutas[db.IndexOfValuta(to)])},
                               {QStringLiteral("offers"), bestOfferRecords(db, table).toJson()},
                               {QStringLiteral("count"), qint64(table.rows.size())},
                               {QStringLiteral("average"), number(table.average)},
                               {QStringLiteral("reserve_sum"), number(table.reserveSum)}};
        });
}

} // namespace

// Usage checks run before anything is loaded, so conflicting options fail fast with BadUsage.
int runBest(const Cli &cli)
{
    if (const int code = checkPairOptions(cli); code != Ok)
        return code;
    // The calculator takes one amount at a time; with both options set, it would be unclear which
    // side is fixed.
    if (cli.isSet(cli.giveOpt) && cli.isSet(cli.receiveOpt))
        return fail(BadUsage, QStringLiteral("Укажите не больше одной суммы: --give или --receive."));
    Format format = Format::Text;
    if (const int code = readFormat(cli, format); code != Ok)
        return code;

    // A first run's settings, changed by the options.
    TableFilter filter;
    // readFilter starts from a first run's defaults and applies --reserve, --no-reserve-filter and
    // --no-bl-filter on top.
    if (const int code = readFilter(cli, filter); code != Ok)
        return code;

    CalcState calc;
    // The calculator is on whenever either amount is given; only one of the two fields below can
    // be filled.
    calc.on = cli.isSet(cli.giveOpt) || cli.isSet(cli.receiveOpt);
    if (const int code = readAmount(cli, cli.giveOpt, calc.amountGive); code != Ok)
        return code;
    if (const int code = readAmount(cli, cli.receiveOpt, calc.amountReceive); code != Ok)
        return code;

    // One table reads the offers of one pair: laying out every pair would cost more than the parse.
    RatesDb db;
    // DbIndex::Names indexes only what name lookup needs; the single pair's offers are indexed
    // below.
    if (const int code = loadDatabase(cli, db, nullptr, DbIndex::Names); code != Ok)
        return code;
    QString from;
    QString to;
    if (const int code = readPair(cli, db, from, to); code != Ok)
        return code;
    // Must come before ratesOfPair and buildBestTable, which read the offers of this pair.
    db.indexPair(db.Valutas[db.IndexOfValuta(from)].id, db.Valutas[db.IndexOfValuta(to)].id);

    // An amount whose counterpart overflows has no number to print: refuse it.
    const bool give = cli.isSet(cli.giveOpt);
    // For example, --receive 1e308 against an offer with rate 10 gives 1e309, which is infinite,
    // so the command stops before printing; give divides by the rate and receive multiplies by it.
    if (double amount = 0; calc.on && calcAmount(give ? calc.amountGive : calc.amountReceive, amount)) {
        const int fromId = db.Valutas[db.IndexOfValuta(from)].id;
        const int toId = db.Valutas[db.IndexOfValuta(to)].id;
        for (const PairOffer &offer : db.ratesOfPair(fromId, toId))
            if (offer.rate > 0 && !std::isfinite(give ? amount / offer.rate : amount * offer.rate))
                return fail(BadUsage,
                            QStringLiteral("Параметр %1: сумма %2 слишком велика.")
                                .arg(optionName(give ? cli.giveOpt : cli.receiveOpt),
                                     cli.value(give ? cli.giveOpt : cli.receiveOpt)));
    }

    // The table is built from the same filter and calculator state that were checked above.
    printTable(db, from, to, buildBestTable(db, from, to, filter, calc), format);
    return Ok;
}
