#include "zay.h"

#include "alerts/zayreports.h"
#include "bestrates/besttable.h"
#include "bestrates/formatnumber.h"
#include "history/errortext.h"
#include "util/boundedread.h"
#include "util/codec.h"
#include "util/datadir.h"
#include "util/errors.h"
#include "util/savefile.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

double zayThreshold(const TRecZay &z)
{
    if (z.px == 1 && z.need != 0)
        return 1.0 / z.need;
    return z.need;
}

// Both comparisons include equality; a rate of 0 never matches.
static bool meetsRequest(const TRecZay &z, double threshold, double rate, double reserve)
{
    return (rate != 0) & (rate <= threshold) & (reserve >= z.rezerv);
}

QString zayFilePath() { return UserDataDir() + QStringLiteral("/zay.dat"); }

QString zayAmountText(double x)
{
    if (x == 0)
        x = 0; // no "-0"
    QString text = QString::number(x, 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        text += QStringLiteral(".00");
    else if (text.size() - dot - 1 < 2)
        text += QString(2 - (text.size() - dot - 1), u'0');
    return text;
}

QByteArray zayLine(const TRecZay &z)
{
    const QString text = QString::number(z.first) + u';' + QString::number(z.change) + u';' + dateTimeToStr(z.srok) +
        u';' + zayAmountText(z.need) + u';' + zayAmountText(z.rezerv) + u';' + QString::number(z.px);
    return toCp1251(text);
}

// The date and time of a deadline as written, without a time zone's rules applied:
// "d.M.yyyy" with an optional " H:mm" or " H:mm:ss", each day, month and hour of one or two digits.
static bool parseWallClock(QByteArrayView text, QDate &date, QTime &time)
{
    qsizetype at = 0;
    const auto number = [&](int minDigits, int maxDigits, int &value) {
        int digits = 0;
        value = 0;
        while (at < text.size() && digits < maxDigits && text[at] >= '0' && text[at] <= '9') {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        return digits >= minDigits;
    };
    const auto skip = [&](char c) {
        if (at >= text.size() || text[at] != c)
            return false;
        ++at;
        return true;
    };
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!number(1, 2, day) || !skip('.') || !number(1, 2, month) || !skip('.') || !number(4, 4, year))
        return false;
    if (at < text.size()) {
        if (!skip(' ') || !number(1, 2, hour) || !skip(':') || !number(2, 2, minute))
            return false;
        if (at < text.size() && (!skip(':') || !number(2, 2, second)))
            return false;
    }
    if (at != text.size())
        return false;
    date = QDate(year, month, day);
    time = QTime(hour, minute, second);
    return date.isValid() && time.isValid();
}

// Milliseconds of a local wall-clock reading: deadlines compare as the clock reads, and no
// time-zone lookup is needed for each of a thousand lines.
static qint64 wallClock(QDate date, QTime time)
{
    return date.toJulianDay() * 86400000LL + time.msecsSinceStartOfDay();
}

QDateTime parseZayDateTime(const QString &text)
{
    QDate date;
    QTime time;
    for (QChar c : text)
        if (c.unicode() >= 0x80)
            return {};
    if (!parseWallClock(text.toLatin1(), date, time))
        return {};
    return QDateTime(date, time);
}

QString zayDeadlineText(const QDateTime &srok) { return srok.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

// The fields are read from the line's bytes: digits, signs, "." and ":" are the same bytes in code
// page 1251, and any other byte fails the number readers as its character would. Only a message
// needs the field as text.
static QString fieldText(QByteArrayView field) { return quotedPrefix(fromCp1251(field.toByteArray())); }

static int zayInteger(QByteArrayView field)
{
    int value = 0;
    if (!parseIntBytes(field, value))
        throw ConversionError(fieldText(field) + QStringLiteral(" не является целым числом"));
    return value;
}

static double zayAmount(QByteArrayView field)
{
    // Written with "." whatever the process's separator is at the moment.
    double value = 0;
    if (!parseFloatBytes(field, '.', value))
        throw ConversionError(fieldText(field) + QStringLiteral(" не является числом"));
    return value;
}

namespace {
struct ParsedZay {
    TRecZay z; // without srok
    QDate date;
    QTime time;
};
} // namespace

static ParsedZay parseZay(const QByteArray &line)
{
    // Split as SplitStr splits: a last empty field does not count.
    std::array<QByteArrayView, 6> fields;
    qsizetype count = 0, from = 0;
    while (from < line.size() && count < 6) {
        qsizetype end = line.indexOf(';', from);
        if (end < 0)
            end = line.size();
        fields[size_t(count++)] = QByteArrayView(line).sliced(from, end - from);
        from = end + 1;
    }
    if (count < 6)
        throw ConversionError(QStringLiteral("в строке %1 полей вместо шести").arg(count));
    ParsedZay p;
    p.z.first = zayInteger(fields[0]);
    p.z.change = zayInteger(fields[1]);
    if (!parseWallClock(fields[2], p.date, p.time))
        throw ConversionError(fieldText(fields[2]) + QStringLiteral(" не является датой и временем"));
    p.z.need = zayAmount(fields[3]);
    p.z.rezerv = zayAmount(fields[4]);
    p.z.px = zayInteger(fields[5]);
    return p;
}

TRecZay parseZayLine(const QByteArray &line)
{
    ParsedZay p = parseZay(line);
    p.z.srok = QDateTime(p.date, p.time);
    return p.z;
}

// Sets *error when there is a place for it; false, so that a failure returns in one line.
static bool failWith(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

ZayFile readZayFile(const QString &path)
{
    ZayFile result;
    QFile file(path);
    if (!file.exists())
        return result;
    result.existed = true;
    const auto unreadable = [&] {
        result.error = QStringLiteral("Не удается прочитать файл заявок %1: %2").arg(path, fileErrorText(file));
        return result;
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable();
    if (file.size() > MaxZayFileSize) {
        result.error = QStringLiteral("Файл заявок %1 слишком велик (%2 байт).").arg(path).arg(file.size());
        return result;
    }
    const QByteArray data = readBounded(file, MaxZayFileSize);
    if (data.size() > MaxZayFileSize) {
        result.error = QStringLiteral("Файл заявок %1 слишком велик.").arg(path);
        return result;
    }
    if (file.error() != QFileDevice::NoError)
        return unreadable();

    result.lines = splitZayLines(data);
    result.data = data;
    return result;
}

QList<ZayLineSpan> zayLineSpans(const QByteArray &data)
{
    QList<ZayLineSpan> spans;
    qsizetype from = 0;
    const qsizetype n = data.size();
    while (from < n) {
        qsizetype at = from;
        while (at < n && data[at] != '\r' && data[at] != '\n')
            ++at;
        const qsizetype length = at - from;
        if (at < n && data[at] == '\r' && at + 1 < n && data[at + 1] == '\n')
            ++at;
        spans << ZayLineSpan{from, length, std::min(at + 1, n)};
        from = at + 1;
    }
    return spans;
}

QList<QByteArray> splitZayLines(const QByteArray &data)
{
    QList<QByteArray> lines;
    for (const ZayLineSpan &span : zayLineSpans(data))
        lines << data.mid(span.start, span.length);
    return lines;
}

bool writeZayFile(const QString &path, const QList<QByteArray> &lines, QString *error)
{
    const auto failed = [&](const QString &why) {
        return failWith(error, QStringLiteral("Не удается записать файл заявок %1: %2").arg(path, why));
    };
    QByteArray data;
    for (const QByteArray &line : lines)
        data += line + "\r\n";
    QString why;
    if (!writeFileAtomically(path, data, &why))
        return failed(why);
    return true;
}

ZayLock::ZayLock(const QString &zayPath, int waitMs) : m_lock(zayPath + QStringLiteral(".lock"))
{
    const QString folder = QFileInfo(zayPath).absolutePath();
    if (!QDir().mkpath(folder))
        m_error = QStringLiteral("Не удается создать папку файла заявок %1.").arg(folder);
    else if (m_lock.tryLock(waitMs))
        return;
    else if (m_lock.error() == QLockFile::LockFailedError)
        m_error = QStringLiteral("Файл заявок %1 занят другой программой; попробуйте еще раз.").arg(zayPath);
    else
        m_error = QStringLiteral("Не удается заблокировать файл заявок %1 (нет доступа к %2).")
                      .arg(zayPath, m_lock.fileName());
}

bool appendZayLine(const QString &path, const QByteArray &line, QString *error)
{
    const ZayLock lock(path);
    if (!lock.error().isEmpty())
        return failWith(error, lock.error());
    ZayFile file = readZayFile(path);
    if (!file.error.isEmpty())
        return failWith(error, file.error);
    file.lines << line;
    return writeZayFile(path, file.lines, error);
}

static NumberText twoDecimals(double x) { return NumberText::fixed(x, 2); }

ZayReport makeZayReport(const TRecZay &z, std::span<const PairOffer> shown, int matchedOffers, const RatesDb &db,
                        int digits)
{
    ZayReport report;
    report.matchedOffers = matchedOffers;
    report.request = z;
    const QString n1 = db.ValutaNameById(z.first);
    const QString n2 = db.ValutaNameById(z.change);
    report.givenName = n1;
    report.receivedName = n2;

    const double t = zayThreshold(z);
    double a = t, b = 1;
    if (t > 0 && t < 1) {
        a = 1;
        b = 1 / t;
    }
    // The letter before "необходимым" is a Latin c, as the program has always written it.
    report.description = joinParts({u"Вы подавали заявку на оповещение:обменять валюту по курсу ",
                                     twoDecimals(a).view(), u" ", n1, u" за ", twoDecimals(b).view(), u" ", n2,
                                     u" с необходимым резервом ", twoDecimals(z.rezerv).view(), u" ", n2,
                                     u".\rНиже приведен список обменников, которые удовлетворяют Вашим условиям."});

    report.rows.reserve(qsizetype(std::min<size_t>(shown.size(), MaxZayRows)));
    report.offers.reserve(report.rows.capacity());
    // Each text in one allocation, and the unit written once: a check of a thousand requests
    // builds thousands of rows.
    std::optional<NumberText> one[2]; // 1 with 12 and with 10 significant digits
    for (const PairOffer &k : shown.first(std::min<size_t>(shown.size(), MaxZayRows))) {
        std::array<QString, 3> row;
        row[0] = k.exchanger >= 0 ? db.Obmenniks[k.exchanger].name : QString();
        const double r = k.rate;
        const bool inverted = r > 0 && r < 1;
        const int precision = inverted ? 10 : 12;
        std::optional<NumberText> &unit = one[inverted];
        if (!unit)
            unit = NumberText::number(1, precision, digits);
        const NumberText other = NumberText::number(inverted ? 1 / r : r, precision, digits);
        const QStringView given = inverted ? unit->view() : other.view();
        const QStringView received = inverted ? other.view() : unit->view();
        row[1] = joinParts({given, u" ", n1, u"->", received, u" ", n2});
        row[2] = FormatNumber(k.reserve, 12, 1);
        report.rows << std::move(row);
        report.offers << k;
    }
    return report;
}

// The number of offers of the request's pair that meet it, and the first MaxZayRows of them in the
// order of the best-rates quicksort by rate. Only the pair's offers are looked at, through the
// database's index and the rates kept beside it; the sort stops once the first places are final.
static int firstMatches(const TRecZay &z, const RatesDb &db, QVector<RatedOffer> &matched, QVector<PairOffer> &first)
{
    const double t = zayThreshold(z);
    const std::span<const PairOffer> offers = db.ratesOfPair(z.first, z.change);
    // One pass keeps the lowest rates met, one more than shown. When they are all different,
    // any sort puts the same offers first and the quicksort is not needed; equal rates among
    // them take the quicksort's own order.
    constexpr int Keep = MaxZayRows + 1;
    RatedOffer low[Keep];
    int kept = 0;
    int count = 0;
    double highestKept = std::numeric_limits<double>::infinity(); // once Keep are kept
    for (size_t i = 0; i < offers.size(); ++i) {
        const double rate = offers[i].rate;
        // Without branches: whether an offer meets a request is a coin toss to the processor.
        const bool met = meetsRequest(z, t, rate, offers[i].reserve);
        count += int(met);
        if (!(met & (rate < highestKept)))
            continue;
        int at = kept < Keep ? kept++ : Keep - 1;
        for (; at > 0 && rate < low[at - 1].rate; --at)
            low[at] = low[at - 1];
        low[at] = {rate, int(i)};
        if (kept == Keep)
            highestKept = low[Keep - 1].rate;
    }
    bool distinct = true;
    for (int i = 1; i < kept; ++i)
        distinct = distinct && low[i - 1].rate < low[i].rate;
    first.clear();
    if (distinct) {
        for (int i = 0; i < std::min(kept, MaxZayRows); ++i)
            first << offers[size_t(low[i].offer)];
        return count;
    }
    // Positions within the pair stand in for the offers: they sort alike.
    matched.resize(qsizetype(offers.size()));
    count = 0;
    for (size_t i = 0; i < offers.size(); ++i)
        if (meetsRequest(z, t, offers[i].rate, offers[i].reserve))
            matched[count++] = {offers[i].rate, int(i)};
    matched.resize(count);
    quickSortByRateFirst(matched, MaxZayRows);
    for (int i = 0; i < std::min(count, MaxZayRows); ++i)
        first << offers[size_t(matched[i].offer)];
    return count;
}

namespace {
// The local deadlines of one check, through one read of the zone's rules: a local QDateTime
// would look the zone up again (a stat and a read of the zone file) for every met request. A
// reading the clock shows twice is its earlier instant, and one the clock skips is no time at
// all, as a local QDateTime has them.
class LocalDeadlines {
public:
    QDateTime operator()(QDate date, QTime time)
    {
        constexpr qint64 DayMs = 86400000;
        const qint64 wallMs = QDateTime(date, time, Qt::UTC).toMSecsSinceEpoch();
        // Many requests share a deadline (the end of one day): each is converted once.
        if (const auto it = m_known.constFind(wallMs); it != m_known.constEnd())
            return *it;
        QDateTime found;
        // The offsets a day before and a day after: a transition between them is the only one.
        for (const qint64 probe : {wallMs - DayMs, wallMs + DayMs}) {
            const int offset = m_zone.offsetFromUtc(QDateTime::fromMSecsSinceEpoch(probe, Qt::UTC));
            const QDateTime t = QDateTime::fromMSecsSinceEpoch(wallMs - offset * 1000LL, m_zone);
            if (t.date() == date && t.time() == time && (!found.isValid() || t < found))
                found = t;
        }
        m_known.insert(wallMs, found);
        return found;
    }

private:
    const QTimeZone m_zone = QTimeZone::systemTimeZone();
    QHash<qint64, QDateTime> m_known;
};
} // namespace

ZayCheckResult checkZay(const QList<QByteArray> &lines, const RatesDb &db, const QDateTime &now, int digits,
                        const QString &fileName)
{
    ZayCheckResult result;
    const qint64 nowWall = wallClock(now.date(), now.time());
    LocalDeadlines deadline;
    // Reused by every request.
    QVector<RatedOffer> matched;
    QVector<PairOffer> first;
    // Most requests of a large file are met at once, when the rates move their way.
    result.reports.reserve(lines.size());
    for (int i = 0; i < lines.size(); ++i) {
        ParsedZay p;
        try {
            p = parseZay(lines[i]);
        } catch (const PultaroError &e) {
            result.bad << ZayBadLine{
                i + 1, lines[i],
                QStringLiteral("Файл заявок %1, строка %2: %3").arg(fileName).arg(i + 1).arg(e.text())};
            result.kept << lines[i];
            continue;
        }
        if (nowWall > wallClock(p.date, p.time)) {
            ++result.lapsed;
            continue;
        }
        TRecZay &z = p.z;
        const int count = firstMatches(z, db, matched, first);
        if (count == 0) {
            result.kept << lines[i];
            continue;
        }
        ZayReport report = makeZayReport(z, first, count, db, digits);
        report.lineNumber = i + 1;
        report.request.srok = deadline(p.date, p.time);
        result.reports << std::move(report);
    }
    return result;
}

ZayCheckResult runZayCheck(const QString &path, const RatesDb &db, const QDateTime &now, int digits, bool dryRun,
                           const QString &reportsPath)
{
    const auto failed = [](const QString &error) {
        ZayCheckResult result;
        result.error = error;
        return result;
    };
    if (dryRun) {
        // The writers replace the file whole, so a read alone needs no lock.
        const ZayFile file = readZayFile(path);
        if (!file.error.isEmpty())
            return failed(file.error);
        return checkZay(file.lines, db, now, digits, path);
    }
    // Most reloads find no request at all: then nothing is met and nothing written, and the
    // lock, a millisecond of the window's time at every reload, is not needed. The writers
    // replace the file whole, so a read alone sees it whole.
    if (const ZayFile peek = readZayFile(path); !peek.error.isEmpty())
        return failed(peek.error);
    else if (peek.existed && peek.lines.isEmpty())
        return checkZay(peek.lines, db, now, digits, path);
    const ZayLock lock(path);
    if (!lock.error().isEmpty())
        return failed(lock.error());
    const ZayFile file = readZayFile(path);
    if (!file.error.isEmpty())
        return failed(file.error);
    ZayCheckResult result = checkZay(file.lines, db, now, digits, path);
    const bool keepReports = !reportsPath.isEmpty() && !result.reports.isEmpty();
    QString error;
    if (keepReports && !addZayReports(reportsPath, result.reports, &error))
        return failed(error);
    if ((result.changed() || !file.existed) && !writeZayFile(path, result.kept, &error)) {
        // The requests stay in zay.dat and will be met again: their reports must not come
        // twice. Should this fail as well, a report twice is better than one lost.
        if (keepReports) {
            QStringList ids;
            for (const ZayReport &r : result.reports)
                ids << r.id;
            (void)removeZayReports(reportsPath, ids);
        }
        return failed(error);
    }
    return result;
}

QString zayErrorsMessage(const QStringList &errors)
{
    QStringList shown = errors.mid(0, MaxZayErrorsShown);
    if (errors.size() > MaxZayErrorsShown)
        shown << QStringLiteral("и ещё %1").arg(errors.size() - MaxZayErrorsShown);
    return shown.join(u'\r');
}
