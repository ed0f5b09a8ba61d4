#pragma once
// The alert check as a plain linear pass over all offers for every request, straight from the
// algorithm. The tests compare the real check against it and the benchmark measures what the
// pair index buys.
#include "alerts/zay.h"

// Whether one offer meets a request: same pair, rate at most the threshold, reserve at least
// the wished one. Both comparisons include equality; a rate of 0 never matches.
bool zayMatches(const TRecZay &z, double threshold, const TRecKurses &k);

ZayCheckResult PlainCheckZay(const QList<QByteArray> &lines, const RatesDb &db, const QDateTime &now, int digits,
                             const QString &fileName);
