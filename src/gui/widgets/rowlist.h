#pragma once
#include <initializer_list>

class QTableWidget;

// What the program's lists share: whole rows selected one at a time, no editing, no row
// numbers, a grid, one line a row (the font's height plus rowPadding), the hot-tracking
// delegate, fixed column widths and one Tab stop. Only the best-rates table and the exchangers list sort by
// a header click.
void setUpRowList(QTableWidget *list, std::initializer_list<int> columnWidths, int rowPadding, bool headerClickable);
