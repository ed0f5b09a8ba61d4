#pragma once
#include <QString>
#include <QVector>

// The stored list of unused currencies ("no_used_valutas"): decimal ids joined by "-". Ids are
// signed, so "-" also begins a negative id: "5--1" holds 5 and -1, "-1-5" holds -1 and 5.

// The ids of a stored list in order. An item that is not an integer ("abc", an empty item, an
// id beyond the integer range) is skipped: a damaged setting must never stop a reload.
QVector<int> parseValutaIds(const QString &list);
// The stored form of ids; parseValutaIds gives them back.
QString joinValutaIds(const QVector<int> &ids);

// The stored list after OK in the used-currencies window: the ids of its unused list in list
// order, then the stored ids the window did not list (their currency is missing from today's
// currencies, or no database was loaded), so that choosing never forgets what it could not show.
QString noUsedValutasAfterChoice(const QString &stored, const QVector<int> &listedIds, const QVector<int> &unusedIds);
