#include "bestrates/besttable.h"
#include "commands.h"
#include "settings/settings.h"
#include "source.h"
#include "util/errors.h"
#include "util/textutil.h"

int runBest(const Cli &cli)
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    if (!cli.isSet(cli.fromOpt) || !cli.isSet(cli.toOpt))
        return fail(BadUsage, QStringLiteral("Give both --from and --to."));
    if (cli.isSet(cli.giveOpt) && cli.isSet(cli.receiveOpt))
        return fail(BadUsage, QStringLiteral("Give at most one of --give and --receive."));

    // A first run's settings, changed by the options.
    const Settings defaults = Settings::Defaults();
    TableFilter filter{defaults.reservechecked, defaults.reserve, defaults.filtrblchecked, defaults.digits};
    try {
        if (cli.isSet(cli.reserveOpt))
            filter.reserve = StrToFloatAnySep(cli.value(cli.reserveOpt));
        if (cli.isSet(cli.digitsOpt)) {
            filter.digits = StrToInt(cli.value(cli.digitsOpt));
            if (filter.digits < 0 || filter.digits > 10)
                return fail(BadUsage, QStringLiteral("--digits takes 0 to 10."));
        }
    } catch (const PultaroError &e) {
        return fail(BadUsage, e.text());
    }
    filter.reservechecked = !cli.isSet(cli.noReserveOpt);
    filter.filtrblchecked = !cli.isSet(cli.noBlOpt);

    CalcState calc;
    calc.on = cli.isSet(cli.giveOpt) || cli.isSet(cli.receiveOpt);
    calc.amountGive = cli.value(cli.giveOpt);
    calc.amountReceive = cli.value(cli.receiveOpt);

    RatesDb db;
    if (const int code = loadDatabase(cli, db); code != Ok)
        return code;

    const QString from = cli.value(cli.fromOpt);
    const QString to = cli.value(cli.toOpt);
    for (const QString &name : {from, to})
        if (db.IndexOfValuta(name) < 0)
            return fail(BadUsage, QStringLiteral("Неизвестная валюта: %1").arg(name));

    const BestTable table = BuildBestTable(db, from, to, filter, calc);
    for (const BestRow &row : table.rows)
        printLine(stdout, QStringList(row.texts.begin(), row.texts.end()).join(u'\t'));
    printLine(stdout, table.status1);
    printLine(stdout, table.status2);
    printLine(stdout, table.status3);
    return Ok;
}
