/*
 * Thins a sorted series for a chart. Two binary searches find the points inside [x0, x1], and one
 * pass over them tracks the lowest and highest finite point of the current pixel column. Each
 * column's pair is written out when the column changes, and once more at the end.
 */
#include "thin.h"

#include <algorithm>
#include <cmath>

QVector<int> thinForDrawing(std::span<const double> xs, std::span<const double> ys, double x0, double x1, int columns)
{
    QVector<int> kept;
    // No columns, mismatched lengths, or x1 below x0 (or NaN) yield no points.
    if (columns <= 0 || xs.size() != ys.size() || !(x1 >= x0))
        return kept;
    const auto first = std::lower_bound(xs.begin(), xs.end(), x0);
    const auto last = std::upper_bound(first, xs.end(), x1);
    const double width = x1 - x0;
    auto columnOf = [&](double x) {
        if (!(width > 0))
            return 0;
        // With x0 = 0, x1 = 10 and columns = 5, x = 4 gives 4 / 10 * 5 = column 2. x = 10 gives 5,
        // clamped to 4, so the right edge joins the last column.
        return std::min(columns - 1, int((x - x0) / width * columns));
    };
    int column = -1;
    int lowest = -1;
    int highest = -1;
    auto flush = [&] {
        if (lowest < 0)
            return;
        // Writing the smaller index first keeps the output in input order.
        kept.push_back(std::min(lowest, highest));
        if (lowest != highest)
            kept.push_back(std::max(lowest, highest));
    };
    for (auto it = first; it != last; ++it) {
        const int i = int(it - xs.begin());
        if (!std::isfinite(ys[size_t(i)]))
            continue;
        const int c = columnOf(*it);
        if (c != column) {
            flush();
            column = c;
            lowest = highest = i;
            continue;
        }
        if (ys[size_t(i)] < ys[size_t(lowest)])
            lowest = i;
        if (ys[size_t(i)] > ys[size_t(highest)])
            highest = i;
    }
    flush();
    return kept;
}
