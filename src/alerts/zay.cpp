/*
 * Keeps the file of rate alert requests and checks it against a rates database. Each request is
 * one Windows-1251 line of six semicolon-separated fields, and every line ends in CRLF when
 * written. RunZayCheck reads the file, and CheckZay parses each line and drops those past their
 * deadline. For each remaining request, firstMatches finds the matching offers through the pair
 * index, and each met request becomes a report. Unparsable and unmet lines stay in the file. The
 * file is rewritten only when the check changed something or the file did not exist.
 */
#include "zay.h"

#include "bestrates/besttable.h"
#include "bestrates/formatnumber.h"
#include "util/codec.h"
#include "util/errors.h"
#include "util/savefile.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>

double ZayThreshold(const TRecZay &z)
{
    // With px 1 the stored value is inverted, so need 4 gives threshold 0.25. Any other px, or
    // need 0, uses need unchanged.
    if (z.px == 1 && z.need != 0)
        return 1.0 / z.need;
    return z.need;
}

bool ZayMatches(const TRecZay &z, double threshold, const TRecKurses &k)
{
    // An offer must have the request's direction, a non-zero rate at or below the threshold, and a
    // reserve covering the wanted one. firstMatches applies the same test without the pair check,
    // because it walks only that pair's offers.
    return k.rate != 0 && k.from_id == z.first && k.to_id == z.change && k.rate <= threshold && k.reserve >= z.rezerv;
}

QString ZayFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/zay.dat");
}

QString ZayAmountText(double x)
{
    if (x == 0)
        x = 0; // no "-0"
    // The result has at least two decimals, and more only when the shortest exact form needs them.
    // For example, 5 gives 5.00, 2.5 gives 2.50 and 0.125 stays 0.125.
    QString text = QString::number(x, 'f', QLocale::FloatingPointShortest);
    const qsizetype dot = text.indexOf(u'.');
    if (dot < 0)
        text += QStringLiteral(".00");
    else if (text.size() - dot - 1 < 2)
        text += QString(2 - (text.size() - dot - 1), u'0');
    return text;
}

QByteArray ZayLine(const TRecZay &z)
{
    const QString text = QString::number(z.first) + u';' + QString::number(z.change) + u';' + DateTimeToStr(z.srok) +
                         u';' + ZayAmountText(z.need) + u';' + ZayAmountText(z.rezerv) + u';' +
                         QString::number(z.px);
    // Encoded in the same codepage that parseZay decodes with FromCp1251.
    return ToCp1251(text);
}

// The date and time of a deadline as written, without a time zone's rules applied.
static bool parseWallClock(const QString &text, QDate &date, QTime &time)
{
    // Accepts d.m.yyyy with optional hours:minutes and optional seconds; a missing time means
    // midnight. The regex is compiled once. Text that does not match fails, and so does an
    // impossible day such as the 31st of February.
    static const QRegularExpression re(
        QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})\\.(\\d{4})(?: (\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch())
        return false;
    date = QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    time = QTime(0, 0);
    if (m.hasCaptured(4))
        time = QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.hasCaptured(6) ? m.captured(6).toInt() : 0);
    return date.isValid() && time.isValid();
}

// Milliseconds of a local wall-clock reading: deadlines compare as the clock reads, and no
// time-zone lookup is needed for each of a thousand lines.
static qint64 wallClock(QDate date, QTime time)
{
    // Julian day times the milliseconds per day, plus the milliseconds into the day, gives one
    // number that orders readings as the clock shows them, even around a daylight-saving change.
    return date.toJulianDay() * 86400000LL + time.msecsSinceStartOfDay();
}

QDateTime ParseZayDateTime(const QString &text)
{
    QDate date;
    QTime time;
    // Bad text gives a default, invalid QDateTime.
    if (!parseWallClock(text, date, time))
        return {};
    return QDateTime(date, time);
}

static double zayAmount(const QString &text)
{
    // Written with "." whatever the process's separator is at the moment.
    double value = 0;
    const QByteArray bytes = text.toLatin1();
    // Any failure becomes a ConversionError, which CheckZay records against the line.
    if (text.size() != bytes.size() || !ParseFloatBytes(bytes, '.', value))
        throw ConversionError(QStringLiteral("'%1' не является числом").arg(text));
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
    const Astring fields = SplitStr(FromCp1251(line), QStringLiteral(";"));
    // Lines with more than six fields are accepted, and the extra fields are ignored.
    if (fields.size() < 6)
        throw ConversionError(QStringLiteral("в строке %1 полей вместо шести").arg(fields.size()));
    ParsedZay p;
    p.z.first = StrToInt(fields[0]);
    p.z.change = StrToInt(fields[1]);
    if (!parseWallClock(fields[2], p.date, p.time))
        throw ConversionError(QStringLiteral("'%1' не является датой и временем").arg(fields[2]));
    p.z.need = zayAmount(fields[3]);
    p.z.rezerv = zayAmount(fields[4]);
    p.z.px = StrToInt(fields[5]);
    return p;
}

TRecZay ParseZayLine(const QByteArray &line)
{
    ParsedZay p = parseZay(line);
    // The deadline becomes a local QDateTime built from the wall-clock reading.
    p.z.srok = QDateTime(p.date, p.time);
    return p.z;
}

ZayFile ReadZayFile(const QString &path)
{
    ZayFile result;
    QFile file(path);
    // A missing file is not an error. It gives no lines with existed false, which makes
    // RunZayCheck create the file.
    if (!file.exists())
        return result;
    result.existed = true;
    if (!file.open(QIODevice::ReadOnly))
        throw PultaroError(QStringLiteral("Не удается прочитать файл заявок %1: %2").arg(path, file.errorString()));
    // The size is checked before reading, and the read stops one byte past the limit. A file that
    // grows in between is still refused without being read whole.
    if (file.size() > MaxZayFileSize)
        throw PultaroError(QStringLiteral("Файл заявок %1 слишком велик (%2 байт).").arg(path).arg(file.size()));
    const QByteArray data = file.read(MaxZayFileSize + 1);
    if (data.size() > MaxZayFileSize)
        throw PultaroError(QStringLiteral("Файл заявок %1 слишком велик.").arg(path));
    if (file.error() != QFileDevice::NoError)
        throw PultaroError(QStringLiteral("Не удается прочитать файл заявок %1: %2").arg(path, file.errorString()));

    qsizetype from = 0;
    const qsizetype n = data.size();
    // Splits on CRLF, on a lone CR or on a lone LF: "a\r\nb\nc" gives a, b and c. A final
    // terminator adds no empty line, but a blank line between two terminators is kept as an empty
    // line.
    while (from < n) {
        qsizetype at = from;
        while (at < n && data[at] != '\r' && data[at] != '\n')
            ++at;
        result.lines << data.mid(from, at - from);
        if (at < n && data[at] == '\r' && at + 1 < n && data[at + 1] == '\n')
            ++at;
        from = at + 1;
    }
    return result;
}

void WriteZayFile(const QString &path, const QList<QByteArray> &lines)
{
    const auto failed = [&path](const QString &why) {
        return PultaroError(QStringLiteral("Не удается записать файл заявок %1: %2").arg(path, why));
    };
    // The folder is created first because the app-data location may not exist before the first
    // write.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        throw failed(QStringLiteral("не создается папка %1").arg(QFileInfo(path).absolutePath()));
    QByteArray data;
    for (const QByteArray &line : lines)
        data += line + "\r\n";
    QString why;
    if (!WriteFileAtomically(path, data, &why))
        throw failed(why);
}

void AppendZayLine(const QString &path, const QByteArray &line)
{
    // The whole file is read, extended and rewritten. A read error throws before anything is
    // written.
    ZayFile file = ReadZayFile(path);
    file.lines << line;
    WriteZayFile(path, file.lines);
}

static QString twoDecimals(double x)
{
    return QString::number(x, 'f', 2);
}

ZayReport MakeZayReport(const TRecZay &z, const QVector<int> &offers, int matchedOffers, const RatesDb &db, int digits)
{
    ZayReport report;
    report.matchedOffers = matchedOffers;
    const QString n1 = db.ValutaNameById(z.first);
    const QString n2 = db.ValutaNameById(z.change);
    report.givenName = n1;
    report.receivedName = n2;

    const double t = ZayThreshold(z);
    double a = t, b = 1;
    // A threshold below 1 reads as 1 of the given currency for 1/t of the received one. For
    // example, t 0.25 reads "1.00 … за 4.00 …". Any other threshold reads as t for 1.
    if (t > 0 && t < 1) {
        a = 1;
        b = 1 / t;
    }
    // The letter before "необходимым" is a Latin c, as the program has always written it.
    report.description = QStringLiteral("Вы подавали заявку на оповещение:обменять валюту по курсу ") + twoDecimals(a) +
                         u' ' + n1 + QStringLiteral(" за ") + twoDecimals(b) + u' ' + n2 +
                         QStringLiteral(" c необходимым резервом ") + twoDecimals(z.rezerv) + u' ' + n2 +
                         QStringLiteral(".\rНиже приведен список обменников, которые удовлетворяют Вашим условиям.");

    // Only the first MaxZayRows offers become rows, while matchedOffers keeps the full count.
    const int shown = std::min<int>(int(offers.size()), MaxZayRows);
    report.rows.reserve(shown);
    for (int i = 0; i < shown; ++i) {
        const TRecKurses &k = db.Kurses[offers[i]];
        const int obm = db.ExchangerOfOffer(offers[i]);
        std::array<QString, 3> row;
        // A negative exchanger index leaves the name empty.
        row[0] = obm >= 0 ? db.Obmenniks[obm].name : QString();
        const double r = k.rate;
        // Rates below 1 are shown inverted so both sides read at least 1: rate 0.5 shows "1 n1->2
        // n2".
        if (r > 0 && r < 1)
            row[1] = FormatNumber(1, 10, digits) + u' ' + n1 + QStringLiteral("->") + FormatNumber(1 / r, 10, digits) +
                     u' ' + n2;
        else
            row[1] = FormatNumber(r, 12, digits) + u' ' + n1 + QStringLiteral("->") + FormatNumber(1, 12, digits) +
                     u' ' + n2;
        row[2] = FormatNumber(k.reserve, 12, 1);
        report.rows << row;
    }
    return report;
}

// The offers of the request's pair that meet it (count) and the first MaxZayRows of them in the
// order of the best-rates quicksort by rate. Only the pair's offers are looked at, through the
// database's index, and only the cheapest few are kept: the smallest rates go into a small sorted
// buffer. When those are all different and every other match is dearer, any correct sort puts
// exactly them first, in that order; only equal rates need the quicksort itself, whose order of
// equals is the one the user has always seen.
static QVector<int> firstMatches(const TRecZay &z, const RatesDb &db, int &count)
{
    const double t = ZayThreshold(z);
    const TRecKurses *kurses = db.Kurses.constData();
    const std::span<const int> pair = db.OffersOfPair(z.first, z.change);
    const auto meets = [&](const TRecKurses &k) { return k.rate != 0 && k.rate <= t && k.reserve >= z.rezerv; };

    // Holds up to MaxZayRows offer indices in ascending rate order. The extra slot receives the
    // entry shifted out when a cheaper offer is inserted into a full buffer.
    int best[MaxZayRows + 1];
    int kept = 0;
    count = 0;
    for (int offer : pair) {
        const TRecKurses &k = kurses[offer];
        if (!meets(k))
            continue;
        ++count;
        // A full buffer ignores offers that are not strictly cheaper than its dearest, so an equal
        // rate never pushes out an earlier offer.
        if (kept == MaxZayRows && !(k.rate < kurses[best[kept - 1]].rate))
            continue;
        int at = kept;
        // The strict comparison places a new offer after any equal rates, which keeps arrival
        // order among equals.
        while (at > 0 && k.rate < kurses[best[at - 1]].rate) {
            best[at] = best[at - 1];
            --at;
        }
        best[at] = offer;
        kept = std::min(kept + 1, MaxZayRows);
    }
    bool ambiguous = false;
    for (int i = 1; i < kept; ++i)
        ambiguous = ambiguous || !(kurses[best[i - 1]].rate < kurses[best[i]].rate);
    // If some matches were dropped, a second pass counts the matches no dearer than the dearest
    // kept one. A dropped offer tying with it makes that count exceed kept.
    if (!ambiguous && count > kept) {
        const double last = kurses[best[kept - 1]].rate;
        int notDearer = 0;
        for (int offer : pair)
            notDearer += meets(kurses[offer]) && kurses[offer].rate <= last ? 1 : 0;
        ambiguous = notDearer != kept;
    }
    if (!ambiguous)
        return QVector<int>(best, best + kept);
    // In the fallback, every match is collected and sorted with the best-rates quicksort, so equal
    // rates come out in its order.
    QVector<int> all;
    all.reserve(count);
    for (int offer : pair)
        if (meets(kurses[offer]))
            all << offer;
    QuickSortByRate(all, db.Kurses);
    all.resize(std::min<qsizetype>(all.size(), MaxZayRows));
    return all;
}

ZayCheckResult CheckZay(const QList<QByteArray> &lines, const RatesDb &db, const QDateTime &now, int digits,
                        const QString &fileName)
{
    ZayCheckResult result;
    // The current time is also read as a wall clock, so both sides compare by what the clock
    // shows.
    const qint64 nowWall = wallClock(now.date(), now.time());
    for (int i = 0; i < lines.size(); ++i) {
        ParsedZay p;
        try {
            p = parseZay(lines[i]);
        } catch (const PultaroError &e) {
            // A bad line is reported with its 1-based number and kept in the file unchanged.
            result.bad << ZayBadLine{i + 1, lines[i],
                                     QStringLiteral("Файл заявок %1, строка %2: %3").arg(fileName).arg(i + 1).arg(e.text())};
            result.kept << lines[i];
            continue;
        }
        // Lines past their deadline are counted and left out of kept. A deadline equal to now is
        // still checked.
        if (nowWall > wallClock(p.date, p.time)) {
            ++result.lapsed;
            continue;
        }
        TRecZay &z = p.z;
        int count = 0;
        const QVector<int> first = firstMatches(z, db, count);
        // Unmet requests stay in the file. Met ones produce a report and leave the file.
        if (count == 0) {
            result.kept << lines[i];
            continue;
        }
        ZayReport report = MakeZayReport(z, first, count, db, digits);
        report.lineNumber = i + 1;
        result.reports << std::move(report);
    }
    return result;
}

ZayCheckResult RunZayCheck(const QString &path, const RatesDb &db, const QDateTime &now, int digits, bool dryRun)
{
    const ZayFile file = ReadZayFile(path);
    ZayCheckResult result = CheckZay(file.lines, db, now, digits, path);
    // dryRun leaves the file alone. Otherwise the file is written when changed() says so, or
    // created when it did not exist.
    if (!dryRun && (result.changed() || !file.existed))
        WriteZayFile(path, result.kept);
    return result;
}
