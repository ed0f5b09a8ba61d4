// watch add|remove|list: the pairs whose rate every reload records, shared with the monitor.
// add names the currencies as a database does: the one given, or the monitor's last one.
#include "commands.h"
#include "currency.h"
#include "historycli.h"
#include "source.h"

int runWatch(const Cli &cli)
{
    QString action;
    if (const int code = readAction(cli, QStringLiteral("watch"), action); code != Ok)
        return code;
    if (action != u"list")
        if (const int code = checkHistoryPair(cli); code != Ok)
            return code;

    HistoryPair pair;
    if (action == u"add") {
        // The pair is stored as the monitor's selectors name it: the names are resolved against a
        // database, never taken as typed (a part of a name would hide the real pair).
        RatesDb db;
        if (const int code = loadSourceOrMonitorArchive(cli, db); code != Ok)
            return code;
        if (const int code = readCurrency(cli, cli.fromOpt, db, pair.from); code != Ok)
            return code;
        if (const int code = readCurrency(cli, cli.toOpt, db, pair.to); code != Ok)
            return code;
        if (pair.from == pair.to)
            return fail(BadUsage, QStringLiteral("Параметры --from и --to называют одну валюту: %1.").arg(pair.from));
    }

    HistoryStore store;
    if (const int code = openHistory(cli, store, action == u"add" ? HistoryUse::Write : HistoryUse::Read); code != Ok)
        return code;
    if (action == u"remove")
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
