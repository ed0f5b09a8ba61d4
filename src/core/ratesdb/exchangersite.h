#pragma once
#include "ratesdb/ratesdb.h"

#include <QString>

// Only these are handed to the shell from the rates database: "http://" or "https://" in any
// mix of cases.
bool isWebAddress(const QString &url);

// The web site of the first exchanger with this name, or an empty text when there is no such
// exchanger (a reload may have replaced the table a list was filled from) or its address is
// not a web address.
QString exchangerSiteByName(const RatesDb &db, const QString &name);
