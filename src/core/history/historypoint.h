#pragma once
// What the history keeps of a reload: for one pair of currencies, the best offer as the table's
// first row shows it, and how many offers there were.
#include "ratesdb/ratesdb.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVector>

#include <optional>

// A pair of currencies by their names: ids may be reused by a later database, names are what
// the user chose.
struct HistoryPair {
    QString from; // the currency given
    QString to;   // the currency received
    friend bool operator==(const HistoryPair &, const HistoryPair &) = default;
};

struct HistoryPoint {
    HistoryPair pair;
    QDateTime dbDate;   // the database's date, a clock reading without zone, kept as Qt::UTC
    QDateTime recorded; // when it was recorded, an instant
    int fromId = 0;
    int toId = 0;
    // The best offer; absent when the pair had no offer that passes the filters.
    bool hasOffer = false;
    double rate = 0; // units received for one unit given (larger is better)
    int exchangerId = 0;
    QString exchangerName;
    double reserve = 0;    // in the received currency
    int offers = 0;        // offers that pass the filters
    double reserveSum = 0; // the sum of their reserves
};

// The point of one pair of db: the offers the best-rates table would consider with the
// black-list filter on and no reserve filter, its first row as the best offer. Nothing when
// either currency is not in db.
std::optional<HistoryPoint> pointOfPair(const RatesDb &db, const HistoryPair &pair, const QDateTime &dbDate,
                                        const QDateTime &recorded);

// The pairs of the stored alert requests, by the names db gives their ids; requests whose
// currencies db does not know, and lines that do not read, are left out.
QVector<HistoryPair> alertPairs(const QList<QByteArray> &zayLines, const RatesDb &db);

// The pairs a reload records: the watched ones, the one shown and the alert requests' pairs (with
// the alert rules' pairs after them), each once, in that order. Pairs with an empty name or a currency against itself
// are left out.
QVector<HistoryPair> pairsToRecord(const QVector<HistoryPair> &watched, const HistoryPair &shown,
                                   const QVector<HistoryPair> &alerts);
