#include "source.h"

#include "module.h"

#include "util/errors.h"

int checkSource(const Cli &cli)
{
    if (int(cli.isSet(cli.dirOpt)) + int(cli.isSet(cli.archiveOpt)) + int(cli.isSet(cli.urlOpt)) != 1)
        return fail(BadUsage, QStringLiteral("Укажите ровно один источник базы курсов: --dir, --archive или --url."));
    return Ok;
}

int loadDatabase(const Cli &cli, RatesDb &db, QDateTime *date, DbIndex index)
{
    // Archives and downloads need libzip and Qt Network, and a database is dated by the code that
    // unpacks archives: the module does those.
    if (!cli.isSet(cli.dirOpt) || date)
        return loadDatabaseInModule(cli, db, date);
    try {
        db = LoadDatabase(cli.value(cli.dirOpt), QString(), nullptr, nullptr, index);
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}
