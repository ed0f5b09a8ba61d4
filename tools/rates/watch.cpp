// pultaro-rates watch (add|remove) --from NAME --to NAME, pultaro-rates watch list
#include "historycli.h"

using namespace historycli;

int RunWatch(const QStringList &args)
{
    const QString usage =
        QStringLiteral("Usage: pultaro-rates watch (add|remove) --from NAME --to NAME [--history FILE]\n"
                       "       pultaro-rates watch list [--history FILE]");
    QCommandLineParser parser;
    const QCommandLineOption from = fromOption();
    const QCommandLineOption to = toOption();
    parser.addOptions({from, to, historyOption()});
    parser.addPositionalArgument(QStringLiteral("add|remove|list"),
                                 QStringLiteral("What to do with the watched pairs."));
    if (const int code = parse(parser, args, usage); code >= 0)
        return code;
    const QStringList words = parser.positionalArguments();
    const QString action = words.value(1);
    if (words.size() != 2 || (action != u"add" && action != u"remove" && action != u"list"))
        return fail(BadUsage, usage);
    const bool list = action == u"list";
    if (!list && (parser.value(from).isEmpty() || parser.value(to).isEmpty()))
        return fail(BadUsage, QStringLiteral("Give both --from and --to."));
    if (!list && parser.value(from) == parser.value(to))
        return fail(BadUsage, QStringLiteral("--from and --to name the same currency."));

    HistoryStore store;
    if (const int code = openStore(store, parser); code != Ok)
        return code;
    try {
        const HistoryPair pair{parser.value(from), parser.value(to)};
        if (action == u"add") {
            if (!store.addWatched(pair))
                printLine(stderr, QStringLiteral("Пара уже в списке: %1 -> %2").arg(pair.from, pair.to));
        } else if (action == u"remove") {
            if (!store.removeWatched(pair))
                return fail(DataFailure, QStringLiteral("Пары нет в списке: %1 -> %2").arg(pair.from, pair.to));
        } else {
            for (const HistoryPair &p : store.watched())
                printLine(stdout, p.from + u'\t' + p.to);
        }
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}
