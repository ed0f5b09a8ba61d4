// watch add|remove|list: the pairs whose rate every reload records, shared with the monitor.
#include "commands.h"
#include "historycli.h"

int runWatch(const Cli &cli)
{
    QString action;
    if (const int code = readAction(cli, QStringLiteral("watch"), action); code != Ok)
        return code;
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
