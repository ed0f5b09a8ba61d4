#pragma once
#include "ratesdb/ratesdb.h"

#include <QString>
#include <QVector>

#include <array>

// The settings that decide which offers count and how numbers are written.
struct TableFilter {
    bool reservechecked = true;
    double reserve = 1.0;
    bool filtrblchecked = true;
    int digits = 3;
};

// The calculator's state: the checked action and the texts of its two amount fields.
struct CalcState {
    bool on = false;
    QString amountGive;    // editCalc1
    QString amountReceive; // editcalc2
};

inline const QString NoCurrencyName = QStringLiteral("Выберите валюту");

struct BestRow {
    std::array<QString, 5> texts; // exchanger, give, receive, reserve, BL
    // The figures behind the texts, for readers that want numbers rather than what is shown.
    int offer = -1;     // position in Kurses
    double give = 0;    // the amount of texts[1], unrounded
    double receive = 0; // the amount of texts[2], unrounded
};

struct BestTable {
    bool btnObrEnabled = false;
    bool pairFound = false; // false: no rows, and focus and marks stay as they were
    QVector<BestRow> rows;
    int offersShown = 0; // the offers behind the statistics, before the calculator's reserve check
    double reserveSum = 0;
    double average = 0;
    QString status1, status2, status3;
};

// Does this offer pass the filters of the table and of the selector marks (and of the routes)?
bool offerPasses(const RatesDb &db, int offerIndex, const TableFilter &filter);
// The same for an offer read from a pair's block (ratesOfPair), which a pass over many pairs reads.
bool offerPasses(const RatesDb &db, const PairOffer &offer, const TableFilter &filter);

// The whole rebuild of the best-rates table for the selected texts of the two selectors.
BestTable buildBestTable(const RatesDb &db, const QString &given, const QString &received, const TableFilter &filter,
                         const CalcState &calc);
// The status bar's texts of a table with rows: their count, the average rate, the reserves' sum.
QString rowCountStatus(qsizetype rows);
QString averageRateStatus(double average, int digits);
QString reserveSumStatus(double sum, const QString &code);

// The tray icon's tool tip for a rebuilt table: the pair shown and its best offer.
QString trayToolTipText(const QString &given, const QString &received, const BestTable &table);

// The candidates' order: ascending rate by the quicksort whose order of equal rates the
// thinning depends on. Also used by the alert check.
void quickSortByRate(QVector<TRecKurses> &items);
void quickSortByRate(QVector<int> &offerIndexes, const QVector<TRecKurses> &kurses);
// An offer, by its position in some list of offers, with its rate at hand.
struct RatedOffer {
    double rate = 0;
    int offer = 0;
};
// The first `count` places as the full quicksort leaves them (equal rates in the same order);
// the rest only partly ordered. Costs about one pass when count is small.
void quickSortByRateFirst(QVector<RatedOffer> &items, int count);

// The calculator's amount, read as every typed amount is (parseUserAmount): a pasted "70,5" too.
bool calcAmount(const QString &text, double &amount);
