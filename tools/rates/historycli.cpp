#include "historycli.h"

#include "currency.h"

#include "alerts/zay.h"

int openHistory(const Cli &cli, HistoryStore &store)
{
    const QString path = cli.isSet(cli.historyOpt) ? cli.value(cli.historyOpt) : historyFilePath();
    try {
        store.open(path);
    } catch (const HistoryError &e) {
        if (!e.damaged())
            return fail(DataFailure, e.text());
        const QString aside = HistoryStore::setAside(path, QDateTime::currentDateTime());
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

int checkHistoryPair(const Cli &cli)
{
    if (cli.value(cli.fromOpt).isEmpty() || cli.value(cli.toOpt).isEmpty())
        return fail(BadUsage, QStringLiteral("Укажите обе валюты: --from и --to."));
    if (cli.value(cli.fromOpt) == cli.value(cli.toOpt))
        return fail(BadUsage,
                    QStringLiteral("Параметры --from и --to называют одну валюту: %1.").arg(cli.value(cli.fromOpt)));
    return Ok;
}

int readHistoryPair(const Cli &cli, HistoryStore &store, HistoryPair &pair)
{
    // The names as a database's currencies, to be matched as everywhere else.
    RatesDb known;
    try {
        for (const QString &name : store.currencyNames())
            known.Valutas.push_back({0, QString(), name});
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    known.reindex();
    for (const auto &[option, name] : {std::pair{&cli.fromOpt, &pair.from}, std::pair{&cli.toOpt, &pair.to}}) {
        const QString text = cli.value(*option);
        const CurrencyMatch match = MatchCurrency(known, text);
        if (!match.candidates.isEmpty())
            return readCurrency(cli, *option, known, *name);
        *name = match.name.isEmpty() ? text : match.name;
    }
    if (pair.from == pair.to)
        return fail(BadUsage, QStringLiteral("Параметры --from и --to называют одну валюту: %1.").arg(pair.from));
    return Ok;
}

int readBound(const Cli &cli, const QCommandLineOption &option, QDateTime &bound)
{
    if (!cli.isSet(option))
        return Ok;
    bound = parseZayDateTime(cli.value(option));
    if (!bound.isValid())
        return fail(BadUsage,
                    QStringLiteral("Параметр %1 принимает время \"дд.мм.гггг чч:мм:сс\", а не %2.")
                        .arg(optionName(option), cli.value(option)));
    return Ok;
}

int readAction(const Cli &cli, const QString &command, QString &action)
{
    action = cli.parser.positionalArguments().value(1);
    if (action == u"add" || action == u"remove" || action == u"list")
        return Ok;
    return fail(BadUsage,
                action.isEmpty()
                    ? QStringLiteral("Команде %1 нужно действие: add, remove или list.").arg(command)
                    : QStringLiteral("Команда %1 знает действия add, remove и list, а не %2.").arg(command, action));
}
