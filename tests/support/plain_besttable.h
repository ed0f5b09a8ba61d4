#pragma once
// A plain rendering of the best-rates rebuild and the selector marks: linear scans straight
// from the algorithm, no indexes. The tests compare the real implementation against it and
// the benchmarks measure what the indexes buy.
#include "bestrates/besttable.h"

int PlainIndexOfValuta(const RatesDb &db, const QString &name);
int PlainIndexOfObmennik(const RatesDb &db, int id);

BestTable PlainBuildBestTable(const RatesDb &db, const QString &given, const QString &received,
                              const TableFilter &filter, const CalcState &calc);
QVector<bool> PlainMarksForReceived(const RatesDb &db, const QString &given, const QStringList &items,
                                    const TableFilter &filter);
QVector<bool> PlainMarksForGiven(const RatesDb &db, const QString &received, const QStringList &items,
                                 const TableFilter &filter);
