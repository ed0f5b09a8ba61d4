/*
 * Sets a QTableWidget up, in place, as a read-only list where one whole row is selected at a time,
 * with a hot-tracking delegate and fixed column widths.
 */
#include "rowlist.h"

#include "hottrack.h"

#include <QHeaderView>
#include <QTableWidget>

void setUpRowList(QTableWidget *list, std::initializer_list<int> columnWidths, int rowPadding, bool headerClickable)
{
    list->verticalHeader()->hide();
    // A row is one line of the list's own font plus rowPadding: a 13-pixel font with a padding of
    // 4 gives 17-pixel rows.
    list->verticalHeader()->setDefaultSectionSize(list->fontMetrics().height() + rowPadding);
    list->horizontalHeader()->setSectionsClickable(headerClickable);
    list->horizontalHeader()->setHighlightSections(false);
    list->horizontalHeader()->setStretchLastSection(false);
    list->setShowGrid(true);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // One Tab stop: Tab and Shift+Tab leave the list; the arrows move within it.
    list->setTabKeyNavigation(false);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->setWordWrap(false);
    // The delegate is parented to the list, so the list owns it and deletes it.
    list->setItemDelegate(new HotTrackDelegate(list));
    // Widths go to columns 0, 1, 2… in the order given; columns past the list's end keep the
    // default width.
    int column = 0;
    for (const int width : columnWidths)
        list->setColumnWidth(column++, width);
}
