/*
 * Resolves a currency named on the command line to one full name from the database. MatchCurrency
 * looks for it, and readCurrency turns the result into Ok or a BadUsage message. The option form
 * of readCurrency only reads the option's value and passes it on.
 */
#include "currency.h"

CurrencyMatch MatchCurrency(const RatesDb &db, const QString &text)
{
    CurrencyMatch match;
    if (text.isEmpty())
        return match;
    // An exact, case-sensitive name returns at once, before any folding, so a name that is also
    // part of other names still matches alone.
    if (db.IndexOfValuta(text) >= 0) {
        match.name = text;
        return match;
    }
    const QString folded = text.toCaseFolded();
    QStringList whole;
    QStringList parts;
    for (const TRecValutas &v : db.Valutas) {
        const QString name = v.name.toCaseFolded();
        // The same name twice is one currency to the table, which takes the first.
        if (name == folded && !whole.contains(v.name))
            whole << v.name;
        else if (name.contains(folded) && !parts.contains(v.name))
            parts << v.name;
    }
    // Whole names in another case outrank partial matches: for "usd" with names "USD" and "USDT",
    // whole holds only USD, so USD is chosen and USDT is ignored.
    const QStringList &found = whole.isEmpty() ? parts : whole;
    if (found.size() == 1)
        match.name = found.first();
    else
        match.candidates = found;
    return match;
}

// The full name of the currency that an option names, or BadUsage with the message written.
int readCurrency(const Cli &cli, const QCommandLineOption &option, const RatesDb &db, QString &name)
{
    return readCurrency(cli.value(option), db, name);
}

int readCurrency(const QString &text, const RatesDb &db, QString &name)
{
    const CurrencyMatch match = MatchCurrency(db, text);
    if (!match.name.isEmpty()) {
        name = match.name;
        return Ok;
    }
    // No candidates means nothing matched at all, including for empty text.
    if (match.candidates.isEmpty())
        return fail(BadUsage, QStringLiteral("Неизвестная валюта: %1").arg(text));
    return fail(BadUsage,
                QStringLiteral("Валюту «%1» можно понять по-разному, подходят:\n  ").arg(text) +
                    match.candidates.join(QStringLiteral("\n  ")) + QStringLiteral("\nУкажите название точнее."));
}
