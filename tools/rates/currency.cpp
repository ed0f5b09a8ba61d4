#include "currency.h"

CurrencyMatch MatchCurrency(const RatesDb &db, const QString &text)
{
    CurrencyMatch match;
    if (text.isEmpty())
        return match;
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
    const QStringList &found = whole.isEmpty() ? parts : whole;
    if (found.size() == 1)
        match.name = found.first();
    else
        match.candidates = found;
    return match;
}
