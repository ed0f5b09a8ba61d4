/*
 * Keeps alert reports in a file beside zay.dat, one escaped line per report. zayReportLine and
 * parseZayReportLine turn a report into a line and back. readLines and writeLines move the whole
 * file with a size bound and an atomic rewrite. addZayReports and removeZayReports each read every
 * line, change the list and write it all back. forgetZayReport takes zay.dat's ZayLock itself
 * before removing.
 */
#include "zayreports.h"

#include "history/errortext.h"
#include "util/boundedread.h"
#include "util/codec.h"
#include "util/savefile.h"
#include "util/textutil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QVarLengthArray>

QString zayReportsPath(const QString &zayPath)
{
    const QFileInfo info(zayPath);
    // completeBaseName drops only the last suffix, so "zay.v2.dat" gives "zay.v2-reports.dat" in
    // the same folder.
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-reports.dat"));
}

static QByteArray escaped(const QString &text)
{
    // Escaping works on the code page 1251 bytes. After it no field holds ';', CR or LF, so a
    // split on ';' and on line ends recovers the fields exactly. For example, text "a;b\" is
    // written "a\sb\\".
    const QByteArray bytes = toCp1251(text);
    QByteArray out;
    out.reserve(bytes.size());
    for (char c : bytes) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case ';':
            out += "\\s";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Reverses escaped. It refuses a field whose escaped length passes MaxZayReportFieldBytes, a lone
// trailing backslash, or any escape other than \\, \s, \r and \n, such as "\t". out is set only on
// success.
static bool unescaped(QByteArrayView field, QString &out)
{
    if (field.size() > MaxZayReportFieldBytes)
        return false;
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\') {
            bytes += c;
            continue;
        }
        if (++i == field.size())
            return false;
        switch (field[i]) {
        case '\\':
            bytes += '\\';
            break;
        case 's':
            bytes += ';';
            break;
        case 'r':
            bytes += '\r';
            break;
        case 'n':
            bytes += '\n';
            break;
        default:
            return false;
        }
    }
    out = fromCp1251(bytes);
    return true;
}

// A nonempty run of ASCII letters and digits, at most MaxZayReportIdBytes long. Ids made by
// addZayReports are lowercase hex of 1 to 16 characters. Because an id holds no ';', it needs no
// escaping.
static bool isId(QByteArrayView id)
{
    if (id.isEmpty() || id.size() > MaxZayReportIdBytes)
        return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')))
            return false;
    return true;
}

QByteArray zayReportLine(const ZayReport &report)
{
    // The row count comes before the cells so that the parser can require an exact field count.
    // One row gives 6 + 3 = 9 fields.
    QByteArray line = toCp1251(report.id) + ';' + escaped(report.givenName) + ';' + escaped(report.receivedName) + ';' +
        QByteArray::number(report.matchedOffers) + ';' + escaped(report.description) + ';' +
        QByteArray::number(report.rows.size());
    for (const auto &row : report.rows)
        for (const QString &cell : row)
            line += ';' + escaped(cell);
    return line;
}

bool parseZayReportLine(QByteArrayView line, ZayReport &out)
{
    constexpr qsizetype Head = 6;
    constexpr qsizetype MaxFields = Head + 3 * MaxZayRows;
    QVarLengthArray<QByteArrayView, MaxFields> fields;
    qsizetype from = 0;
    for (;;) {
        // A line is refused once the field list is full and more remains, so fields never grows
        // past its inline capacity.
        if (fields.size() == MaxFields)
            return false; // more fields than any report has
        qsizetype end = line.indexOf(';', from);
        if (end < 0)
            end = line.size();
        // An empty line gives one empty field, and a trailing ';' gives an empty last field:
        // "a;b;" gives "a", "b", "".
        fields.append(line.sliced(from, end - from));
        if (end == line.size())
            break;
        from = end + 1;
    }
    if (fields.size() < Head || !isId(fields[0]))
        return false;
    int matched = 0, rows = 0;
    // Both numbers must read and be nonnegative, and rows must be at most MaxZayRows. The field
    // count must then match exactly: rows 2 needs 6 + 6 = 12 fields.
    if (!parseIntBytes(fields[3], matched) || matched < 0 || !parseIntBytes(fields[5], rows) || rows < 0 ||
        rows > MaxZayRows || fields.size() != Head + 3 * rows)
        return false;
    ZayReport r;
    // Latin-1 is enough here because isId has already limited the id to ASCII.
    r.id = QString::fromLatin1(fields[0].toByteArray());
    r.matchedOffers = matched;
    if (!unescaped(fields[1], r.givenName) || !unescaped(fields[2], r.receivedName) ||
        !unescaped(fields[4], r.description))
        return false;
    for (int i = 0; i < rows; ++i) {
        std::array<QString, 3> row;
        for (int c = 0; c < 3; ++c)
            if (!unescaped(fields[Head + 3 * i + c], row[size_t(c)]))
                return false;
        r.rows << row;
    }
    // out is assigned only after every field has read, so on a false return the caller's value is
    // left as it was.
    out = std::move(r);
    return true;
}

// The file's lines; none when it does not exist. False, with the reason in *error, when it cannot
// be read or is too large.
static bool readLines(const QString &path, QList<QByteArray> &lines, QString *error)
{
    // A missing file is success with no lines, so the first addZayReports creates the file.
    lines.clear();
    QFile file(path);
    if (!file.exists())
        return true;
    const auto failed = [&] {
        if (error)
            *error = QStringLiteral("Не удается прочитать файл отчетов об оповещениях %1: %2")
                         .arg(path, fileErrorText(file));
        return false;
    };
    if (!file.open(QIODevice::ReadOnly))
        return failed();
    const QByteArray data = readBounded(file, MaxZayReportsFileSize);
    // The device error is checked before the size, so a failed read reports its cause rather than
    // a size.
    if (file.error() != QFileDevice::NoError)
        return failed();
    // Any result longer than MaxZayReportsFileSize counts as too large, and no lines are returned.
    if (data.size() > MaxZayReportsFileSize) {
        if (error)
            *error = QStringLiteral("Файл отчетов об оповещениях %1 слишком велик.").arg(path);
        return false;
    }
    lines = splitZayLines(data);
    return true;
}

static bool writeLines(const QString &path, const QList<QByteArray> &lines, QString *error)
{
    QByteArray data;
    // Every line, the last included, ends in CR LF.
    for (const QByteArray &line : lines)
        data += line + "\r\n";
    QString why;
    // Refused here rather than written and then never read back.
    if (data.size() > MaxZayReportsFileSize)
        why = QStringLiteral("Файл отчетов об оповещениях %1 слишком велик.").arg(path);
    else if (!writeFileAtomically(path, data, &why))
        why = QStringLiteral("Не удается записать файл отчетов об оповещениях %1: %2").arg(path, why);
    else
        return true;
    if (error)
        *error = why;
    return false;
}

ZayReportsFile readZayReports(const QString &path)
{
    ZayReportsFile result;
    QList<QByteArray> lines;
    // On failure the reason is in result.error and reports stays empty.
    if (!readLines(path, lines, &result.error))
        return result;
    for (const QByteArray &line : lines) {
        ZayReport r;
        // A line that does not parse is only skipped here. add and remove copy raw lines back
        // unchanged, so such a line stays in the file.
        if (parseZayReportLine(line, r))
            result.reports << std::move(r);
    }
    return result;
}

bool addZayReports(const QString &path, QVector<ZayReport> &reports, QString *error)
{
    QList<QByteArray> lines;
    if (!readLines(path, lines, error))
        return false;
    for (ZayReport &r : reports) {
        // A random 64-bit value in hex without zero padding, which always passes isId. The
        // caller's reports are updated in place, so the caller learns the new ids.
        r.id = QString::number(QRandomGenerator::system()->generate64(), 16);
        lines << zayReportLine(r);
    }
    // The old lines are written back byte for byte, with the new ones after them.
    return writeLines(path, lines, error);
}

static QByteArrayView idOf(const QByteArray &line)
{
    const qsizetype end = line.indexOf(';');
    // The text before the first ';', or the whole line when it has none.
    return QByteArrayView(line).first(end < 0 ? line.size() : end);
}

bool removeZayReports(const QString &path, const QStringList &ids, QString *error)
{
    if (ids.isEmpty())
        return true;
    QList<QByteArray> lines;
    if (!readLines(path, lines, error))
        return false;
    const qsizetype before = lines.size();
    lines.removeIf([&ids](const QByteArray &line) {
        const QByteArrayView id = idOf(line);
        // A line whose leading text is not a valid id never matches, so malformed lines survive a
        // removal.
        return isId(id) && ids.contains(QString::fromLatin1(id));
    });
    // When nothing matched, nothing is written and the file is untouched.
    return lines.size() == before || writeLines(path, lines, error);
}

bool forgetZayReport(const QString &zayPath, const QString &id, QString *error)
{
    // An empty id can never pass isId, so the call returns before taking any lock.
    if (id.isEmpty())
        return true;
    // The lock is on zay.dat's path, not the reports file, which is the lock add and remove expect
    // to be held.
    const ZayLock lock(zayPath);
    if (!lock.error().isEmpty()) {
        if (error)
            *error = lock.error();
        return false;
    }
    return removeZayReports(zayReportsPath(zayPath), {id}, error);
}
