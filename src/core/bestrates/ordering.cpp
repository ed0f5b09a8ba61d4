/*
 * Compares two cells of one column for sorting the best-rates table, and multiplies the resulting
 * sign by direction.
 */
#include "ordering.h"

#include "bestrates/besttable.h"
#include "util/codec.h"
#include "util/textutil.h"

#include <algorithm>
#include <cstring>

namespace {

double numberOf(const QString &text, bool businessLevel)
{
    // A dash in the BL column reads as -1, below any BL of 0 or more; any text calcAmount rejects
    // counts as 0.
    if (businessLevel && text == QLatin1String("-"))
        return -1;
    double value = 0;
    return calcAmount(DelSpaces(text), value) ? value : 0;
}

int sign(int v) { return (v > 0) - (v < 0); }

} // namespace

int compareRowTexts(int column, const QString &a, const QString &b, int direction)
{
    int order = 0;
    if (column <= 2) {
        // The character codes of the program's own code page decide, as they always have.
        const QByteArray ua = toCp1251(a.toUpper());
        const QByteArray ub = toCp1251(b.toUpper());
        // When one text is a prefix of the other, the shorter one sorts first: "AB" comes before
        // "ABC".
        order = sign(std::memcmp(ua.constData(), ub.constData(), size_t(std::min(ua.size(), ub.size()))));
        if (order == 0)
            order = sign(int(ua.size() - ub.size()));
    } else {
        const double x = numberOf(a, column == 4);
        const double y = numberOf(b, column == 4);
        order = x < y ? -1 : (x > y ? 1 : 0);
    }
    return order * direction;
}
