#include "alerts/zay.h"
#include "commands.h"
#include "settings/settings.h"
#include "source.h"
#include "util/errors.h"
#include "util/textutil.h"

namespace {

// The monitor's check after a reload: each reported request as the results window shows it.
int checkAlerts(const RatesDb &db, const QString &file, const QDateTime &now, int digits, bool dryRun)
{
    ZayCheckResult result;
    try {
        result = RunZayCheck(file, db, now, digits, dryRun);
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    for (const ZayReport &report : result.reports) {
        printLine(stdout, QString(report.description).replace(u'\r', u'\n'));
        for (const auto &row : report.rows)
            printLine(stdout, QStringList(row.begin(), row.end()).join(u'\t'));
        printLine(stdout, QString());
    }
    for (const ZayBadLine &bad : result.bad)
        printLine(stderr, bad.error);
    return result.bad.isEmpty() ? Ok : DataFailure;
}

} // namespace

int runAlerts(const Cli &cli)
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    if (!cli.isSet(cli.fileOpt))
        return fail(BadUsage, QStringLiteral("Give --file."));
    int digits = Settings::Defaults().digits;
    try {
        if (cli.isSet(cli.digitsOpt))
            digits = StrToInt(cli.value(cli.digitsOpt));
    } catch (const PultaroError &e) {
        return fail(BadUsage, e.text());
    }
    if (digits < 0 || digits > 10)
        return fail(BadUsage, QStringLiteral("--digits takes 0 to 10."));
    QDateTime now = QDateTime::currentDateTime();
    if (cli.isSet(cli.nowOpt)) {
        now = ParseZayDateTime(cli.value(cli.nowOpt));
        if (!now.isValid())
            return fail(BadUsage, QStringLiteral("--now takes \"dd.MM.yyyy HH:mm:ss\"."));
    }
    RatesDb db;
    if (const int code = loadDatabase(cli, db); code != Ok)
        return code;
    return checkAlerts(db, cli.value(cli.fileOpt), now, digits, cli.isSet(cli.dryRunOpt));
}
