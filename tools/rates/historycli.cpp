#include "historycli.h"

namespace historycli {

QCommandLineOption historyOption()
{
    return QCommandLineOption(QStringLiteral("history"),
                              QStringLiteral("The history database (default: the monitor's history.sqlite)."),
                              QStringLiteral("FILE"));
}

QCommandLineOption fromOption()
{
    return QCommandLineOption(QStringLiteral("from"), QStringLiteral("Currency given."), QStringLiteral("NAME"));
}

QCommandLineOption toOption()
{
    return QCommandLineOption(QStringLiteral("to"), QStringLiteral("Currency received."), QStringLiteral("NAME"));
}

int parse(QCommandLineParser &parser, const QStringList &args, const QString &usage)
{
    const QCommandLineOption help = parser.addHelpOption();
    if (!parser.parse(args))
        return fail(BadUsage, parser.errorText() + QStringLiteral("\n") + usage);
    if (parser.isSet(help)) {
        printLine(stdout, usage);
        printLine(stdout, parser.helpText().section(u'\n', 2));
        return Ok;
    }
    return -1;
}

int openStore(HistoryStore &store, const QCommandLineParser &parser)
{
    const QString path =
        parser.isSet(QStringLiteral("history")) ? parser.value(QStringLiteral("history")) : HistoryFilePath();
    try {
        store.open(path);
    } catch (const HistoryError &e) {
        if (!e.damaged())
            return fail(DataFailure, e.text());
        // As the monitor does: the damaged file is kept aside and a new one begins.
        const QString aside = HistoryStore::SetAside(path, QDateTime::currentDateTime());
        if (aside.isEmpty())
            return fail(DataFailure, e.text());
        printLine(stderr,
                  QStringLiteral("Файл истории курсов поврежден и сохранен как %1; начат новый файл.").arg(aside));
        try {
            store.open(path);
        } catch (const HistoryError &again) {
            return fail(DataFailure, again.text());
        }
    }
    return Ok;
}

} // namespace historycli
