#include "formatnumber.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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
        if (i > 0 && (n - i) % 3 == 0)
            out += QChar(ThousandsSeparator);
        out += QLatin1Char(digits[i]);
    }
}

QString scientific(const char *digits, int count, int pointPos, bool negative)
{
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
    if (ae < 10)
        out += u'0';
    out += QString::number(ae);
    return out;
}

} // namespace

QString formatNumberGeneral(double x, int precision, int decimals)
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
        const int keep = std::min({precision, pointPos + decimals, all.count - 1});
        if (keep >= 0) {
            keptCount = keep;
            std::memcpy(kept, all.d, size_t(keep));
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
            const int at = pointPos + i; // index into kept of this decimal
            out += QLatin1Char(at >= 0 && at < keptCount ? kept[at] : '0');
        }
    }
    return out;
}

namespace {

// Exact fixed-point rounding of a double in 128-bit integers: x = m * 2^e, so x * 10^d is
// m * 10^d * 2^e and the bits shifted out tell exactly whether a half was passed. Covers the
// numbers the table shows (well below 2^64 once scaled); the rest goes the general way.
bool formatFast(double x, int precision, int decimals, char16_t *buf, int &len, bool grouped = true)
{
    if (!std::isfinite(x) || x == 0 || precision < 1 || decimals < 0 || decimals > 18)
        return false;
    const double ax = std::fabs(x);
    if (ax >= 1e18 || ax < 1e-18)
        return false;
    int e2 = 0;
    const double frac = std::frexp(ax, &e2); // ax = frac * 2^e2, frac in [0.5, 1)
    const auto m = static_cast<unsigned long long>(std::ldexp(frac, 53));
    const int e = e2 - 53; // ax = m * 2^e exactly

    // Integer digits of ax (pointPos for ax >= 1).
    int pointPos = 0;
    if (ax >= 1) {
        const unsigned long long ip = e >= 0 ? (m << e) : (m >> -e);
        for (unsigned long long v = ip; v; v /= 10)
            ++pointPos;
    } else if (decimals > precision) {
        return false; // significant digits may bind below 1: rare, the general way counts them
    }
    const int d = std::min(precision - pointPos, decimals);
    if (d < 0)
        return false;

    static const unsigned long long pow10[] = {1ULL,
                                               10ULL,
                                               100ULL,
                                               1000ULL,
                                               10000ULL,
                                               100000ULL,
                                               1000000ULL,
                                               10000000ULL,
                                               100000000ULL,
                                               1000000000ULL,
                                               10000000000ULL,
                                               100000000000ULL,
                                               1000000000000ULL,
                                               10000000000000ULL,
                                               100000000000000ULL,
                                               1000000000000000ULL,
                                               10000000000000000ULL,
                                               100000000000000000ULL,
                                               1000000000000000000ULL};
    // A GCC/Clang extension: 64-bit mantissa times 10^18 needs more than 64 bits.
    __extension__ using U128 = unsigned __int128;
    U128 scaled = U128{m} * pow10[d];
    U128 n;
    if (e >= 0) {
        if (e > 10)
            return false;
        n = scaled << e;
    } else {
        const int shift = -e;
        if (shift > 120)
            return false;
        n = scaled >> shift;
        const U128 rest = scaled - (n << shift);
        const U128 half = U128{1} << (shift - 1);
        if (rest >= half) // halves away from zero
            ++n;
    }
    if (n >> 64)
        return false;
    auto v = static_cast<unsigned long long>(n);
    if (v == 0)
        return false; // rounds to zero: the general way writes it

    char digits[24];
    int count = 0;
    for (unsigned long long t = v; t; t /= 10)
        digits[count++] = char('0' + t % 10);
    // digits are reversed; the value is v / 10^d.
    const int intDigits = count - d;
    if (intDigits > precision)
        return false; // scientific notation

    len = 0;
    if (std::signbit(x))
        buf[len++] = u'-';
    if (intDigits <= 0) {
        buf[len++] = u'0';
    } else {
        for (int i = 0; i < intDigits; ++i) {
            if (grouped && i > 0 && (intDigits - i) % 3 == 0)
                buf[len++] = ThousandsSeparator;
            buf[len++] = char16_t(digits[count - 1 - i]);
        }
    }
    if (decimals > 0) {
        buf[len++] = u'.';
        for (int i = 0; i < decimals; ++i) {
            const int at = intDigits + i; // position counted from the most significant digit
            buf[len++] = (i < d && at >= 0 && at < count) ? char16_t(digits[count - 1 - at]) : u'0';
        }
    }
    return true;
}

} // namespace

QString FormatNumber(double x, int precision, int decimals)
{
    return NumberText::number(x, precision, decimals).view().toString();
}

QString formatFixed(double x, int decimals) { return NumberText::fixed(x, decimals).view().toString(); }

NumberText NumberText::number(double x, int precision, int decimals)
{
    NumberText t;
    if (!formatFast(x, precision, decimals, t.m_buf, t.m_len))
        t.m_other = formatNumberGeneral(x, precision, decimals);
    return t;
}

NumberText NumberText::fixed(double x, int decimals)
{
    // Exact like QString::number: both round the binary value itself, halves away from zero.
    // Below 1e18 no integer digit is lost to the precision given; zero, "-0.00" and the rest go
    // QString::number's own way.
    NumberText t;
    if (!formatFast(x, 40, decimals, t.m_buf, t.m_len, /*grouped=*/false))
        t.m_other = QString::number(x, 'f', decimals);
    return t;
}

QString joinParts(std::initializer_list<QStringView> parts)
{
    qsizetype size = 0;
    for (QStringView part : parts)
        size += part.size();
    QString out(size, Qt::Uninitialized);
    QChar *at = out.data();
    for (QStringView part : parts) {
        if (!part.isEmpty())
            std::memcpy(at, part.data(), size_t(part.size()) * sizeof(QChar));
        at += part.size();
    }
    return out;
}

QString formatAmount(double x, int precision, int decimals, const QString &code)
{
    // One allocation per text: this runs for every row on every keystroke of the calculator.
    return joinParts({NumberText::number(x, precision, decimals).view(), u" ", code});
}

QString formatRate(double rate, int significant)
{
    significant = std::max(significant, 1);
    if (!std::isfinite(rate) || rate == 0)
        return FormatNumber(rate, 12, 0);
    // The decimal exponent once rounded to the significant digits, so that 9.999996 reads
    // 10.0000 rather than 10.00000. printf halves to even and FormatNumber away from zero, but
    // they carry into a new leading digit alike: only a run of nines carries, and 9 is odd.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", significant - 1, std::fabs(rate));
    const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
    const int decimals = std::max(0, significant - 1 - exponent);
    return FormatNumber(rate, std::max({12, significant, exponent + 1}), decimals);
}
