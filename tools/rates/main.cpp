// Command-line companion of the monitor: prints the best-rates table of a rates database
// exactly as the monitor's table shows it, checks alert requests as the monitor does after a
// reload, lists what a database holds and keeps the rate history and the alert rules with the
// monitor; for scripts also as tsv, csv or json.
#include "cli.h"
#include "commands.h"
#include "util/savefile.h"

#include <QCoreApplication>

#include <cstdio>

namespace {

const Command Commands[] = {
    {QStringLiteral("best"),
     QStringLiteral("SOURCE --from NAME --to NAME [--reserve X] [--no-reserve-filter] "
                    "[--no-bl-filter] [--digits N] [--give AMOUNT | --receive AMOUNT] "
                    "[--format FORMAT]"),
     QStringLiteral("лучшие курсы пары валют, как в таблице монитора"), runBest},
    {QStringLiteral("routes"),
     QStringLiteral("SOURCE --from NAME --to NAME (--give AMOUNT | --receive AMOUNT) [--hops H] [--top N] "
                    "[--skip NAME]... [--reserve X] [--no-reserve-filter] [--no-bl-filter] [--digits N] "
                    "[--format FORMAT]"),
     QStringLiteral("маршруты обмена через одну-две другие валюты, с учётом резервов"), runRoutes},
    {QStringLiteral("cycles"),
     QStringLiteral("SOURCE [--hops H] [--top N] [--skip NAME]... [--reserve X] [--no-reserve-filter] "
                    "[--no-bl-filter] [--digits N] [--format FORMAT]"),
     QStringLiteral("круговые обмены, которые возвращают больше, чем отдано"), runCycles},
    {QStringLiteral("alerts"),
     QStringLiteral("SOURCE --file ZAYFILE [--now TIME] [--digits N] [--dry-run] [--format FORMAT]"),
     QStringLiteral("проверка заявок на оповещение, как после обновления курсов"), runAlerts},
    {QStringLiteral("currencies"), QStringLiteral("SOURCE [--format FORMAT]"),
     QStringLiteral("валюты базы: номер, код, название"), runCurrencies},
    {QStringLiteral("exchangers"), QStringLiteral("SOURCE [--format FORMAT]"),
     QStringLiteral("обменники базы: номер, название, BL, сайт"), runExchangers},
    {QStringLiteral("record"), QStringLiteral("SOURCE [--from NAME --to NAME]"),
     QStringLiteral("запись курсов наблюдаемых пар (и данной) в историю монитора"), runRecord},
    {QStringLiteral("history"), QStringLiteral("--from NAME --to NAME [--since TIME] [--until TIME] [--format FORMAT]"),
     QStringLiteral("записанные курсы пары, от старых к новым"), runHistory},
    {QStringLiteral("watch"),
     QStringLiteral("(add [SOURCE] --from NAME --to NAME | remove --from NAME --to NAME | list)"),
     QStringLiteral("список наблюдаемых пар: добавить, убрать, показать"), runWatch, 2},
    {QStringLiteral("rules"),
     QStringLiteral("(add --from NAME --to NAME RULE [--quiet MINUTES] [--command PROGRAM [--arg A]...] | list "
                    "[--format FORMAT] | remove ID), где RULE — (--above X | --below X) [--margin P], "
                    "или --move P [--up | --down] --hours T, или --route --give X (--gain G | --at-least Z) "
                    "[--hops H]"),
     QStringLiteral("правила оповещений: пересечение уровня, изменение за часы, выгодный маршрут"), runRules, 3},
    {QStringLiteral("log"), QStringLiteral("[--since TIME] [--format FORMAT]"),
     QStringLiteral("журнал оповещений: когда, какое правило, пара и значение"), runLog},
};

} // namespace

int main(int argc, char **argv)
{
    failWritesBeyondSizeLimit();
    // Downloads run an event loop, and the deployment file is found beside the executable.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-rates"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));
    const QStringList arguments = QCoreApplication::arguments();

    Cli cli;
    // A bad command line is bad usage like any other (the parser's process() would exit with 1).
    if (QString error; !cli.parse(arguments, error))
        return fail(BadUsage, error);
    if (cli.isSet(cli.helpOpt)) {
        printLine(stdout, helpText(cli, Commands));
        return Ok;
    }
    if (cli.isSet(cli.versionOpt)) {
        printLine(stdout, QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion());
        return Ok;
    }

    const QStringList args = cli.parser.positionalArguments();
    for (const Command &command : Commands)
        if (!args.isEmpty() && args.size() <= command.words && args[0] == command.name)
            return command.run(cli);
    return fail(BadUsage, usageText(Commands));
}
