#pragma once
#include "bestrates/besttable.h"

#include <QObject>
#include <QVector>

class QTableWidget;

// Writes rows into the best-rates table: the one way it is filled, so that a new table and a
// reordered one look the same.
void fillBestRows(QTableWidget *lv, const QVector<BestRow> &rows);

// The best-rates table's order: a rebuild shows the rows cheapest first, a header click orders
// them by the clicked column, each click the other way round. The order the table was left in
// comes back at the next start.
class SortCommands : public QObject {
    Q_OBJECT
public:
    SortCommands(QTableWidget *lv, QObject *parent);

    // The direction of the next ordering.
    int sortDirection() const { return SortDirection; }
    // The column the rows are ordered by now; -1 while they are cheapest first.
    int orderedBy() const { return m_orderedBy; }
    void lvColumnClick(int column);
    // The table rebuilt: its rows, cheapest first.
    void showRows(const QVector<BestRow> &rows);

    // The order of the last run: the direction now, the column at the first table of the
    // loaded rates (restoreOrder), once.
    void keepOrderOfLastRun(int column, int direction);
    void restoreOrder();

private:
    void orderBy(int column);

    QTableWidget *lv;
    // +1 at the first start, then as the last run left it; never reset by a rebuild.
    int SortDirection = 1;
    int m_orderedBy = -1;
    int m_orderToRestore = -1;
};
