#pragma once
#include "bestrates/besttable.h"
#include "ratesdb/ratesdb.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Availability marks: for every item (a currency name) of one selector, whether some offer
// between it and the currency selected in the other selector counts. A selection or an item
// that names no currency is marked false.

// The main window's selectors: offers that pass the table's filters count.
// marksForReceived: items of ComboValuta2, offers from `given`. marksForGiven: items of
// ComboValuta1, offers to `received`.
QVector<bool> marksForReceived(const RatesDb &db, const QString &given, const QStringList &items,
                               const TableFilter &filter);
QVector<bool> marksForGiven(const RatesDb &db, const QString &received, const QStringList &items,
                            const TableFilter &filter);

// The alert request dialog's selectors: any offer with a positive rate counts; reserve and BL
// play no part.
QVector<bool> notifyMarksForReceived(const RatesDb &db, const QString &given, const QStringList &items);
QVector<bool> notifyMarksForGiven(const RatesDb &db, const QString &received, const QStringList &items);
