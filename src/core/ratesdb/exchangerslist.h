#pragma once
#include "ratesdb/ratesdb.h"

#include <QString>
#include <QVector>

#include <array>

// Order of the exchangers list: 0 name ascending, 1 name descending (in Russian collation),
// 2 BL ascending, 3 BL descending (the order of a new run).
inline constexpr unsigned char FirstListSortMode = 3;

// Sorts the exchangers in place by the mode. Not stable: equal keys end in the order this
// quicksort leaves them, which the list shows, so the algorithm itself is fixed.
void SortObmenniks(unsigned char mode, QVector<TRecObmenniks> &table);

// The same on a database's exchangers, with the lookups that hold their positions renewed.
void ReorderObmenniks(unsigned char mode, RatesDb &db);

// The mode after a click on a column of the list; the "№" column keeps it (and sorts nothing).
unsigned char listSortModeAfterClick(unsigned char mode, int column);

struct ExchangerRows {
    QVector<std::array<QString, 3>> rows; // "№", name, BL ("-" when there is none)
    int hidden = 0;                       // exchangers left out by the zero-BL filter
};
ExchangerRows buildExchangerRows(const QVector<TRecObmenniks> &table, bool hideZeroBl);
