#pragma once
#include "ratesdb/ratesdb.h"

#include <QString>
#include <QStringList>

// The stored form of the unused currencies: their ids, in the list's order, joined by "-".
// A name no longer among the currencies (a reload replaced them while the window was open)
// is left out rather than stored as id 0.
QString NoUsedValutasFromNames(const QStringList &unusedNames, const RatesDb &db);
