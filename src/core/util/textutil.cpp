/*
 * Text helpers for splitting fields, removing grouping blanks, strict number conversion, quoting
 * bad input in error messages, and formatting file dates and the time zone. Every floating
 * conversion goes through parseFloatBytes. It first checks the shape of the text and only then
 * hands it to std::from_chars, which reads with a '.' separator. The decimal separator is an
 * atomic shared by all threads, and StrToFloatAnySep chooses its separator per call without
 * writing it. A failed conversion raises ConversionError, whose text is quoted by quotedPrefix.
 */
#include "textutil.h"

#include "errors.h"

#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>

Astring SplitStr(const QString &text, const QString &sep)
{
    Astring fields;
    if (sep.isEmpty()) {
        if (!text.isEmpty())
            fields << text;
        return fields;
    }
    // Example: "a;;b;" split at ";" gives "a", "" and "b". The empty middle field is kept, and the
    // final separator leaves from equal to the size, so no trailing field is added.
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = text.indexOf(sep, from);
        if (at < 0)
            break;
        fields << text.mid(from, at - from);
        from = at + sep.size();
    }
    if (from < text.size())
        fields << text.mid(from);
    return fields;
}

QString DelSpaces(QString text)
{
    text.remove(QChar(u' '));
    text.remove(QChar(0x00A0));
    return text;
}

// Set on the window's thread once a database has been loaded; read by the conversions for the user.
static std::atomic<char16_t> g_decimalSeparator{u','};

QChar decimalSeparator() { return QChar(g_decimalSeparator.load(std::memory_order_relaxed)); }
void setDecimalSeparator(QChar sep) { g_decimalSeparator.store(sep.unicode(), std::memory_order_relaxed); }

bool parseIntBytes(QByteArrayView text, int &out)
{
    const char *p = text.data();
    const char *end = p + text.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    if (p == end)
        return false;
    long long value = 0;
    for (; p < end; ++p) {
        if (*p < '0' || *p > '9')
            return false;
        value = value * 10 + (*p - '0');
        // The bound 2147483648 lets "-2147483648", the smallest int, through, and also keeps long
        // digit runs from overflowing long long. The positive value 2147483648 is refused below,
        // once the sign is applied.
        if (value > 2147483648LL)
            return false;
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max())
        return false;
    out = int(value);
    return true;
}

bool parseFloatBytes(QByteArrayView text, char sep, double &out)
{
    // Validate the shape first: from_chars alone would take "inf", "nan" and hex forms.
    const char *begin = text.data();
    const char *end = begin + text.size();
    const char *p = begin;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // mant starts after the sign, because from_chars does not accept a leading '+'; the sign is
    // applied only at the end.
    const char *mant = p;
    int digits = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        ++p;
        ++digits;
    }
    const char *sepPos = nullptr;
    if (p < end && *p == sep) {
        sepPos = p++;
        while (p < end && *p >= '0' && *p <= '9') {
            ++p;
            ++digits;
        }
    }
    // There must be at least one digit on either side of the separator. "5." and ".5" pass this
    // check; "." alone and "e5" do not.
    if (digits == 0)
        return false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        const char *expDigits = p;
        while (p < end && *p >= '0' && *p <= '9')
            ++p;
        if (p == expDigits)
            return false;
    }
    if (p != end)
        return false;

    double value = 0;
    // For a separator other than '.', such as "3,5" with ',', a copy "3.5" is converted, because
    // from_chars would stop at the ','.
    if (sepPos && sep != '.') {
        QByteArray copy(mant, end - mant);
        copy[qsizetype(sepPos - mant)] = '.';
        if (std::from_chars(copy.constData(), copy.constData() + copy.size(), value).ec != std::errc())
            return false;
    } else {
        const auto res = std::from_chars(mant, end, value);
        if (res.ec != std::errc() || res.ptr != end)
            return false;
    }
    out = negative ? -value : value;
    return true;
}

QString quotedPrefix(QStringView text)
{
    QString out;
    out += u'\'';
    // Only the first MaxQuotedChars UTF-16 units are examined, so a huge field costs no more than
    // a short one. A character such as 0x1B shows as \x1b.
    for (QChar c : text.first(std::min(text.size(), MaxQuotedChars))) {
        const char16_t u = c.unicode();
        // Control characters would vanish or break the message; a backslash is doubled so
        // that an escape never reads like the text itself.
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == 0)
            out += QStringLiteral("\\0");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (u < 0x20 || (u >= 0x7F && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    if (text.size() > MaxQuotedChars)
        out += u'…';
    out += u'\'';
    return out;
}

static QString notANumber(const QString &text) { return quotedPrefix(text) + QStringLiteral(" не является числом"); }

// Converts with the given separator; the process-wide one is neither read nor written.
static double strToFloatWith(const QString &text, char sep)
{
    double value = 0;
    bool ascii = true;
    // Non-ASCII text is refused before toLatin1, so the byte parser sees exactly the characters
    // that were given.
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (!ascii || !parseFloatBytes(text.toLatin1(), sep, value))
        throw ConversionError(notANumber(text));
    return value;
}

double strToFloat(const QString &text) { return strToFloatWith(text, char(decimalSeparator().unicode())); }

bool parseUserAmount(const QString &text, double &out)
{
    const QString bare = DelSpaces(text);
    QByteArray bytes;
    bytes.reserve(bare.size());
    for (QChar c : bare) {
        if (c.unicode() >= 0x80)
            return false;
        bytes += char(c.unicode());
    }
    // "1 234,5" becomes "1234,5" and converts with ','. "1,234.5" holds both marks and is refused
    // rather than guessed.
    const bool comma = bytes.contains(',');
    if (comma && bytes.contains('.'))
        return false;
    double value = 0;
    if (!parseFloatBytes(bytes, comma ? ',' : '.', value) || !std::isfinite(value))
        return false;
    out = value;
    return true;
}

double userAmount(const QString &text)
{
    double value = 0;
    if (!parseUserAmount(text, value))
        throw ConversionError(notANumber(text));
    return value;
}

// Example: "1.5" converts with '.', "1,5" with ',', and "15" with the current separator.
double StrToFloatAnySep(const QString &text)
{
    // The separator is chosen for this text alone: switching the process-wide one, even for a
    // moment, would change what another thread converts meanwhile.
    if (text.contains(u'.'))
        return strToFloatWith(text, '.');
    if (text.contains(u','))
        return strToFloatWith(text, ',');
    return strToFloat(text);
}

// The bias is minutes from local time to UTC, so UTC+3 has bias -180 and gives 3. Division
// truncates toward zero, so UTC+5:30 (bias -330) gives 5.
int timeZoneHoursFromBias(int biasMinutes) { return -(biasMinutes / 60); }

int GetTimeZoneHours()
{
    const QTimeZone zone = QTimeZone::systemTimeZone();
    // standardTimeOffset leaves daylight saving out, so summer and winter give the same hours.
    // Example: 10800 seconds gives bias -180, which gives 3.
    const int offsetSeconds = zone.standardTimeOffset(QDateTime::currentDateTime());
    return timeZoneHoursFromBias(-offsetSeconds / 60);
}

QDateTime GetFileDateTime(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QDateTime stamp = file.fileTime(QFileDevice::FileModificationTime).toLocalTime();
    file.close();
    const QTime t = stamp.time();
    // Seconds round down to even and milliseconds are dropped: 12:00:37.450 becomes 12:00:36.
    stamp.setTime(QTime(t.hour(), t.minute(), t.second() - t.second() % 2));
    return stamp;
}

QString dateTimeToStr(const QDateTime &dt)
{
    const QString date = dt.date().toString(QStringLiteral("dd.MM.yyyy"));
    // Only a time of exactly 00:00:00.000 drops the time part.
    if (dt.time() == QTime(0, 0))
        return date;
    return date + u' ' + dt.time().toString(QStringLiteral("HH:mm:ss"));
}
