/*
 * Formats a double with at most precision significant digits and exactly decimals places, rounding
 * half up on the stored value's exact decimal digits. Integer digits are grouped in threes. E
 * notation is used when the integer part needs more digits than precision allows. decimalDigits
 * produces the digits, FormatNumber cuts and rounds them, and appendGrouped or scientific writes
 * the result.
 */
#include "formatnumber.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Significant decimal digits of |x| (no leading zeros) and the position of the decimal point:
// |x| = 0.d1d2d3... * 10^pointPos. Forty digits are far beyond a double's own precision, so
// rounding them once more by hand decides halves on the stored value.
struct Digits {
    char d[64];
    int count = 0;
    int pointPos = 0;
};

Digits decimalDigits(double ax)
{
    Digits out;
    char buf[96];
    // %.40e gives one digit before the point and forty after. For example, 1234.5 gives digits
    // 12345000… with exponent 3, so pointPos is 4.
    std::snprintf(buf, sizeof buf, "%.40e", ax);
    // buf: d.dddd...e[+-]xx
    const char *e = std::strchr(buf, 'e');
    out.d[out.count++] = buf[0];
    for (const char *p = buf + 2; p < e; ++p)
        out.d[out.count++] = *p;
    out.pointPos = std::atoi(e + 1) + 1;
    return out;
}

void appendGrouped(QString &out, const char *digits, int n)
{
    for (int i = 0; i < n; ++i) {
        // A separator goes before each digit that starts a group of three counted from the right:
        // 1234567 becomes 1, 234, 567 with separators.
        if (i > 0 && (n - i) % 3 == 0)
            out += QChar(ThousandsSeparator);
        out += QLatin1Char(digits[i]);
    }
}

QString scientific(const char *digits, int count, int pointPos, bool negative)
{
    // Trailing zeros are dropped, but the first digit always stays.
    while (count > 1 && digits[count - 1] == '0')
        --count;
    QString out;
    if (negative)
        out += u'-';
    out += QLatin1Char(digits[0]);
    if (count > 1) {
        out += u'.';
        out += QLatin1String(digits + 1, count - 1);
    }
    const int exponent = pointPos - 1;
    out += exponent < 0 ? QStringLiteral("E-") : QStringLiteral("E+");
    const int ae = std::abs(exponent);
    // The exponent has at least two digits: pointPos 13 gives E+12.
    if (ae < 10)
        out += u'0';
    out += QString::number(ae);
    return out;
}

} // namespace

QString FormatNumber(double x, int precision, int decimals)
{
    if (std::isnan(x))
        return QStringLiteral("NAN");
    if (std::isinf(x))
        return x < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    if (precision < 1)
        precision = 1;
    if (decimals < 0)
        decimals = 0;

    const bool negative = std::signbit(x);
    char kept[64];
    int keptCount = 0;
    int pointPos = 0;
    if (x != 0) {
        const Digits all = decimalDigits(std::fabs(x));
        pointPos = all.pointPos;
        // Keeps the fewest of three counts: the significant digits allowed, the digits up to the
        // last decimal place, and all generated digits but one, because that one decides rounding.
        // For example, 3.14159 with 2 decimals has pointPos 1, so 3 digits are kept and it prints
        // as 3.14.
        const int keep = std::min({precision, pointPos + decimals, all.count - 1});
        if (keep >= 0) {
            keptCount = keep;
            std::memcpy(kept, all.d, size_t(keep));
            // Rounding is half up on the next digit. Stored 2.675 lies just below 2.675, so with 2
            // decimals its next digit is 4 and it prints 2.67.
            if (all.d[keep] >= '5') {
                int i = keep - 1;
                while (i >= 0 && kept[i] == '9')
                    kept[i--] = '0';
                if (i >= 0) {
                    ++kept[i];
                } else {
                    // Carried past the first digit: one more integer digit.
                    std::memmove(kept + 1, kept, size_t(keptCount));
                    kept[0] = '1';
                    ++keptCount;
                    ++pointPos;
                }
            }
        }
        // A value rounded away entirely prints as unsigned zero: -0.0004 with 2 decimals gives
        // 0.00. When keep is 0, rounding can still produce a digit: 0.006 with 2 decimals gives
        // 0.01.
        bool zero = true;
        for (int i = 0; i < keptCount; ++i)
            zero = zero && kept[i] == '0';
        if (zero)
            keptCount = 0;
    }

    if (keptCount == 0) {
        QString out = QStringLiteral("0");
        if (decimals > 0) {
            out += u'.';
            out += QString(decimals, u'0');
        }
        return out;
    }
    // For example, 1e15 with precision 12 has pointPos 16 and is written as 1E+15.
    if (pointPos > precision)
        return scientific(kept, std::min(keptCount, precision), pointPos, negative);

    QString out;
    out.reserve(pointPos + decimals + pointPos / 3 + 3);
    if (negative)
        out += u'-';
    if (pointPos <= 0) {
        out += u'0';
    } else {
        char intDigits[64];
        for (int i = 0; i < pointPos; ++i)
            intDigits[i] = i < keptCount ? kept[i] : '0';
        appendGrouped(out, intDigits, pointPos);
    }
    if (decimals > 0) {
        out += u'.';
        for (int i = 0; i < decimals; ++i) {
            // Places before the first kept digit or after the last print as 0. With precision 2
            // and 4 decimals, 1.5 gives 1.5000.
            const int at = pointPos + i; // index into kept of this decimal
            out += QLatin1Char(at >= 0 && at < keptCount ? kept[at] : '0');
        }
    }
    return out;
}
