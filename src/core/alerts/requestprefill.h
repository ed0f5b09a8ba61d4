#pragma once
#include "ratesdb/ratesdb.h"

#include <QString>

// What the alert request dialog shows for a chosen pair before the user types.

// Position in db.Kurses of the offer with the smallest positive rate for the pair (the first of
// equal ones), or -1. A rate of 9999999999 or more is never chosen. No table filter applies.
int IndexOfBestKurs(const RatesDb &db, int fromId, int toId);

// Labels and the best offer's amounts.
struct NotifyPrefill {
    QString labelNeed; // "Если за 1 " + code of the given currency + " можно будет получить более"
    QString labelVal1; // code of the received currency
    QString labelRezerv;
    QString editNeed;   // units received for one unit given, four decimals, grouped
    QString editRezerv; // the best offer's reserve, four decimals, grouped
};
NotifyPrefill prefillFor(const RatesDb &db, const QString &given, const QString &received);
