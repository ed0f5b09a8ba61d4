// Command-line companion of the monitor: prints the best-rates table of a rates database
// exactly as the monitor's table shows it, checks alert requests as the monitor does after a
// reload, and lists what a database holds; for scripts also as tsv, csv or json.
#include "cli.h"
#include "commands.h"
#include "historycli.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>

namespace {

const Command Commands[] = {
    {QStringLiteral("best"),
     QStringLiteral("SOURCE --from NAME --to NAME [--reserve X] [--no-reserve-filter] "
                    "[--no-bl-filter] [--digits N] [--give AMOUNT | --receive AMOUNT] "
                    "[--format FORMAT]"),
     QStringLiteral("лучшие курсы пары валют, как в таблице монитора"), runBest},
    {QStringLiteral("alerts"),
     QStringLiteral("SOURCE --file ZAYFILE [--now TIME] [--digits N] [--dry-run] [--format FORMAT]"),
     QStringLiteral("проверка заявок на оповещение, как после обновления курсов"), runAlerts},
    {QStringLiteral("currencies"), QStringLiteral("SOURCE [--format FORMAT]"),
     QStringLiteral("валюты базы: номер, код, название"), runCurrencies},
    {QStringLiteral("exchangers"), QStringLiteral("SOURCE [--format FORMAT]"),
     QStringLiteral("обменники базы: номер, название, BL, сайт"), runExchangers},
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-rates"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    // The rate history's commands parse their own options.
    const QString historyCommand = QCoreApplication::arguments().value(1);
    if (historyCommand == u"record")
        return RunRecord(QCoreApplication::arguments());
    if (historyCommand == u"history")
        return RunHistory(QCoreApplication::arguments());
    if (historyCommand == u"watch")
        return RunWatch(QCoreApplication::arguments());

    Cli cli;
    // A bad command line is bad usage like any other (the parser's process() would exit with 1).
    if (QString error; !cli.parse(QCoreApplication::arguments(), error))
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
    if (args.size() == 1)
        for (const Command &command : Commands)
            if (args[0] == command.name)
                return command.run(cli);
    return fail(BadUsage, usageText(Commands));
}
