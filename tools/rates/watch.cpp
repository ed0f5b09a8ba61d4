// watch add|remove|list: the pairs whose rate every reload records, shared with the monitor.
#include "commands.h"
#include "historycli.h"

int runWatch(const Cli &cli)
{
    const QStringList words = cli.parser.positionalArguments();
    const QString action = words.value(1);
    if (action != u"add" && action != u"remove" && action != u"list")
        return fail(BadUsage,
                    action.isEmpty()
                        ? QStringLiteral("Команде watch нужно действие: add, remove или list.")
                        : QStringLiteral("Команда watch знает действия add, remove и list, а не %1.").arg(action));
    if (action != u"list")
        if (const int code = checkHistoryPair(cli); code != Ok)
            return code;

    HistoryStore store;
    if (const int code = openHistory(cli, store); code != Ok)
        return code;
    HistoryPair pair;
    if (action != u"list")
        if (const int code = readHistoryPair(cli, store, pair); code != Ok)
            return code;
    try {
        if (action == u"add") {
            if (!store.addWatched(pair))
                printLine(stderr, QStringLiteral("Пара уже в списке: %1 -> %2").arg(pair.from, pair.to));
        } else if (action == u"remove") {
            if (!store.removeWatched(pair))
                return fail(DataFailure, QStringLiteral("Пары нет в списке: %1 -> %2").arg(pair.from, pair.to));
        } else {
            for (const HistoryPair &p : store.watched())
                printLine(stdout, printableField(p.from) + u'\t' + printableField(p.to));
        }
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}
