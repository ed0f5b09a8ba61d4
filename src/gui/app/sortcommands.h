#pragma once
#include "bestrates/besttable.h"

#include <QObject>
#include <QVector>

class QTableWidget;

// Writes rows into the best-rates table: the one way it is filled, so that a new table and a
// reordered one look the same.
void fillBestRows(QTableWidget *lv, const QVector<BestRow> &rows);

// The best-rates table's header click: orders the rows shown by the clicked column, each click
// the other way round.
class SortCommands : public QObject {
    Q_OBJECT
public:
    SortCommands(QTableWidget *lv, QObject *parent);

    // The direction of the next ordering.
    int sortDirection() const { return SortDirection; }
    void lvColumnClick(int column);

private:
    QTableWidget *lv;
    // Kept for the window's life, never saved: +1 at start, never reset.
    int SortDirection = 1;
};
