/*
 * Fills the alert dialog for a chosen pair. Both currency labels take the received currency's
 * code. The amounts come from the pair's offer with the smallest positive rate, and the wanted
 * amount is its reciprocal. For example, a rate of 0.25 shows as 4 units received per unit given.
 */
#include "requestprefill.h"

#include "bestrates/formatnumber.h"

int IndexOfBestKurs(const RatesDb &db, int fromId, int toId)
{
    double best = 9999999999.0;
    int result = -1;
    // The pair's offers in file order: the first of equal best rates wins.
    for (int i : db.offersOfPair(fromId, toId)) {
        const double rate = db.Kurses[i].rate;
        // Zero and negative rates are never chosen, and the strict comparison keeps the earliest
        // of equal rates.
        if (rate > 0 && rate < best) {
            best = rate;
            result = i;
        }
    }
    return result;
}

NotifyPrefill prefillFor(const RatesDb &db, const QString &given, const QString &received)
{
    NotifyPrefill p;
    const int g = db.IndexOfValuta(given);
    const int r = db.IndexOfValuta(received);
    const QString gCode = g >= 0 ? db.Valutas[g].code : QString();
    const QString rCode = r >= 0 ? db.Valutas[r].code : QString();
    p.labelRezerv = rCode;
    p.labelVal1 = rCode;
    p.labelNeed = QStringLiteral("Если за 1 ") + gCode + QStringLiteral(" можно будет получить более");
    // An unknown currency on either side leaves k at -1, so both amounts become "0".
    const int k = g >= 0 && r >= 0 ? IndexOfBestKurs(db, db.Valutas[g].id, db.Valutas[r].id) : -1;
    // A rate below 1e-8 also gives "0", so 1/rate is only taken for rates that are not tiny.
    if (k < 0 || db.Kurses[k].rate < 0.00000001) {
        p.editNeed = QStringLiteral("0");
        p.editRezerv = QStringLiteral("0");
    } else {
        p.editNeed = FormatNumber(1 / db.Kurses[k].rate, 10, 4);
        p.editRezerv = FormatNumber(db.Kurses[k].reserve, 10, 4);
    }
    return p;
}
