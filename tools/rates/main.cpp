// Command-line companion of the monitor: prints the best-rates table of a rates database
// exactly as the monitor's table shows it, and checks alert requests as the monitor does after
// a reload.
#include "cli.h"
#include "commands.h"

#include <QCoreApplication>
#include <QNetworkProxyFactory>

namespace {

struct Command {
    QLatin1StringView name;
    int (*run)(const Cli &);
};

const Command Commands[] = {
    {QLatin1StringView("best"), runBest},
    {QLatin1StringView("alerts"), runAlerts},
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-rates"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    Cli cli;
    // An unknown option is bad usage like any other (process() would exit with 1).
    if (!cli.parser.parse(QCoreApplication::arguments()))
        return fail(BadUsage, cli.parser.errorText() + QStringLiteral(" See --help."));
    if (cli.isSet(cli.helpOpt))
        cli.parser.showHelp(Ok);
    if (cli.isSet(cli.versionOpt))
        cli.parser.showVersion();

    const QStringList args = cli.parser.positionalArguments();
    if (args.size() == 1)
        for (const Command &command : Commands)
            if (args[0] == command.name)
                return command.run(cli);
    return fail(BadUsage,
                QStringLiteral("Usage: pultaro-rates best (--dir DIR | --archive FILE | --url BASEURL) "
                               "[--password P] --from NAME --to NAME [options]\n"
                               "       pultaro-rates alerts (--dir DIR | --archive FILE | --url BASEURL) "
                               "[--password P] --file ZAYFILE [--now TIME] [--digits N] [--dry-run]"));
}
