#pragma once
// The alert check as a plain linear pass over all offers for every request, straight from the
// algorithm. The tests compare the real check against it and the benchmark measures what the
// pair index buys.
#include "alerts/zay.h"

ZayCheckResult PlainCheckZay(const QList<QByteArray> &lines, const RatesDb &db, const QDateTime &now, int digits,
                             const QString &fileName);
