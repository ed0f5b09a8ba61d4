/*
 * Opens the rate history and reads the options that the history commands share. openHistory either
 * inspects and opens a file named by --history, or opens the monitor's own file, retrying once
 * after setting a damaged file aside. readHistoryPair matches --from and --to against the currency
 * names the history holds by building a throwaway RatesDb for MatchCurrency. readBound and
 * readAction check the remaining arguments. Each function returns Ok or an exit status with its
 * message already written.
 */
#include "historycli.h"

#include "currency.h"

#include "alerts/zay.h"

#include <QDir>

namespace {

// The monitor's own history: a damaged file is set aside and a new one begun.
int openDefaultHistory(HistoryStore &store)
{
    const QString path = historyFilePath();
    // There are at most two attempts: the second runs only after a damaged file was set aside, and
    // any error on it is final.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            store.open(path);
            return Ok;
        } catch (const HistoryError &e) {
            if (!e.damaged() || attempt > 0)
                return fail(DataFailure, e.text());
            const HistoryStore::SetAsideResult aside =
                HistoryStore::setAsideDamaged(path, store.fileId(), QDateTime::currentDateTime());
            // Failed gives up with the original open error, Moved reports where the damaged file
            // went, and AlreadyReplaced goes on to the retry without a message.
            if (aside.outcome == HistoryStore::SetAsideResult::Failed)
                return fail(DataFailure, e.text());
            // AlreadyReplaced: another process set it aside and began the file that is there now.
            if (aside.outcome == HistoryStore::SetAsideResult::Moved)
                printLine(stderr,
                          QStringLiteral("Файл истории курсов поврежден и сохранен как %1; начат новый файл.")
                              .arg(aside.aside));
        }
    }
    return DataFailure;
}

} // namespace

int openHistory(const Cli &cli, HistoryStore &store, HistoryUse use)
{
    if (!cli.isSet(cli.historyOpt))
        return openDefaultHistory(store);
    const QString path = cli.value(cli.historyOpt);
    // SQLite's names for a database in memory or a temporary one: nothing would be kept.
    if (path.isEmpty() || path == u":memory:")
        return fail(BadUsage, QStringLiteral("Параметр --history принимает имя файла истории, а не \"%1\".").arg(path));
    // The file is inspected before it is opened, so a file that is not a history is refused
    // without being touched.
    const HistoryFileCheck check = HistoryStore::inspect(path);
    const QString where = QDir::toNativeSeparators(path);
    switch (check.kind) {
    case HistoryFileCheck::Missing:
    case HistoryFileCheck::Empty:
        // Read must not make a file, so a missing or empty one is an error here; Write falls
        // through and lets open make it.
        if (use == HistoryUse::Read)
            return fail(DataFailure, QStringLiteral("История курсов (%1): %2.").arg(where, check.reason));
        break;
    case HistoryFileCheck::Ours:
        break;
    // Any other kind of file is refused with the reason the inspection gave.
    default:
        return fail(DataFailure, QStringLiteral("История курсов (%1): %2; файл не изменен.").arg(where, check.reason));
    }
    try {
        store.open(path);
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}

int checkHistoryPair(const Cli &cli)
{
    if (cli.value(cli.fromOpt).isEmpty() || cli.value(cli.toOpt).isEmpty())
        return fail(BadUsage, QStringLiteral("Укажите обе валюты: --from и --to."));
    // The names are compared as typed, before matching; readHistoryPair compares them again after
    // matching, since two spellings can name one currency.
    if (cli.value(cli.fromOpt) == cli.value(cli.toOpt))
        return fail(BadUsage,
                    QStringLiteral("Параметры --from и --to называют одну валюту: %1.").arg(cli.value(cli.fromOpt)));
    return Ok;
}

int readHistoryPair(const Cli &cli, HistoryStore &store, HistoryPair &pair)
{
    // The names as a database's currencies, to be matched as everywhere else.
    RatesDb known;
    // Only the names are filled in, with id 0 and an empty code; a HistoryError while reading them
    // is DataFailure.
    try {
        for (const QString &name : store.currencyNames())
            known.Valutas.push_back({0, QString(), name});
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    // Valutas was filled directly, so the index is rebuilt before the lookups below.
    known.reindex();
    for (const auto &[option, name] : {std::pair{&cli.fromOpt, &pair.from}, std::pair{&cli.toOpt, &pair.to}}) {
        const QString text = cli.value(*option);
        const CurrencyMatch match = MatchCurrency(known, text);
        // An ambiguous name goes through readCurrency only to write the candidates message, and
        // then returns BadUsage. A name with no match is kept as typed, for a pair not yet
        // recorded, so "xyz" stays "xyz".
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
    // An invalid result means the text could not be read. When the option is absent, the bound
    // stays a null QDateTime.
    bound = parseZayDateTime(cli.value(option));
    if (!bound.isValid())
        return fail(BadUsage,
                    QStringLiteral("Параметр %1 принимает время \"дд.мм.гггг чч:мм:сс\", а не %2.")
                        .arg(optionName(option), cli.value(option)));
    return Ok;
}

int readAction(const Cli &cli, const QString &command, QString &action)
{
    // The action is the second positional argument, after the command name. value(1) gives an
    // empty string when there is none, which selects the "needs an action" message.
    action = cli.parser.positionalArguments().value(1);
    if (action == u"add" || action == u"remove" || action == u"list")
        return Ok;
    return fail(BadUsage,
                action.isEmpty()
                    ? QStringLiteral("Команде %1 нужно действие: add, remove или list.").arg(command)
                    : QStringLiteral("Команда %1 знает действия add, remove и list, а не %2.").arg(command, action));
}
