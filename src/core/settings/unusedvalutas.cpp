/*
 * Keeps the ids of the names the database knows, joined by dashes: ids 3 and 7 give "3-7".
 */
#include "unusedvalutas.h"

QString NoUsedValutasFromNames(const QStringList &unusedNames, const RatesDb &db)
{
    QStringList ids;
    for (const QString &name : unusedNames) {
        if (const int at = db.IndexOfValuta(name); at >= 0)
            ids << QString::number(db.Valutas[at].id);
    }
    return ids.join(u'-');
}
