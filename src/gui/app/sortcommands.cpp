/*
 * Keeps the best-rates table's order. A rebuild fills the rows through fillBestRows and marks them
 * as unordered; a header click turns the shared direction, then orderBy reads the shown texts back
 * out of the table, stable-sorts them by the clicked column with compareRowTexts and refills the
 * table the same way. keepOrderOfLastRun stores a column that restoreOrder applies once.
 */
#include "sortcommands.h"

#include "app/ui.h"
#include "bestrates/ordering.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

void fillBestRows(QTableWidget *lv, const QVector<BestRow> &rows)
{
    // Updates are off while the rows are replaced, so the table repaints once, after every item is
    // in place.
    lv->setUpdatesEnabled(false);
    lv->clearContents();
    lv->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 5; ++c) {
            auto *item = new QTableWidgetItem(rows[r].texts[c]);
            if (c >= 3)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            lv->setItem(r, c, item);
        }
    }
    lv->setUpdatesEnabled(true);
}

SortCommands::SortCommands(QTableWidget *table, QObject *parent) : QObject(parent), lv(table)
{
    setObjectName(QStringLiteral("headerSort"));
    connect(lv->horizontalHeader(), &QHeaderView::sectionClicked, this, guarded(this, &SortCommands::lvColumnClick));
}

void SortCommands::lvColumnClick(int column)
{
    // The direction turns before ordering: from the starting +1, the first click orders with -1,
    // and the second orders with +1 again.
    SortDirection = -SortDirection;
    orderBy(column);
}

void SortCommands::showRows(const QVector<BestRow> &rows)
{
    fillBestRows(lv, rows);
    // The rebuilt rows keep the caller's order, and -1 records that; the direction is not reset.
    m_orderedBy = -1;
}

void SortCommands::keepOrderOfLastRun(int column, int direction)
{
    // Any other value leaves the present direction, and a column outside 0 to 4 means there is
    // nothing to restore.
    if (direction == 1 || direction == -1)
        SortDirection = direction;
    m_orderToRestore = column >= 0 && column < 5 ? column : -1;
}

// It acts once: the column is cleared before ordering. It calls orderBy directly, not
// lvColumnClick, so the direction is not turned a second time.
void SortCommands::restoreOrder()
{
    // The click that ordered the rows last time has already turned the direction.
    if (const int column = std::exchange(m_orderToRestore, -1); column >= 0)
        orderBy(column);
}

void SortCommands::orderBy(int column)
{
    // A cell without an item is read as empty text.
    std::vector<std::array<QString, 5>> rows(size_t(lv->rowCount()));
    for (int r = 0; r < lv->rowCount(); ++r)
        for (int c = 0; c < 5; ++c)
            rows[size_t(r)][size_t(c)] = lv->item(r, c) ? lv->item(r, c)->text() : QString();
    const int direction = SortDirection;
    // The sort is stable, so rows that compare equal keep the order they were shown in.
    std::stable_sort(rows.begin(), rows.end(), [column, direction](const auto &a, const auto &b) {
        return compareRowTexts(column, a[size_t(column)], b[size_t(column)], direction) < 0;
    });
    QVector<BestRow> sorted;
    for (const auto &texts : rows)
        sorted.push_back(BestRow{texts});
    fillBestRows(lv, sorted);
    m_orderedBy = column;
}
