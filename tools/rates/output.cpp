#include "output.h"

#include "util/textutil.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <cmath>
#include <utility>

int readFormat(const Cli &cli, Format &format)
{
    static const std::pair<QLatin1StringView, Format> names[] = {{QLatin1StringView("text"), Format::Text},
                                                                 {QLatin1StringView("tsv"), Format::Tsv},
                                                                 {QLatin1StringView("csv"), Format::Csv},
                                                                 {QLatin1StringView("json"), Format::Json}};
    format = Format::Text;
    if (!cli.isSet(cli.formatOpt))
        return Ok;
    const QString value = cli.value(cli.formatOpt);
    for (const auto &[name, f] : names)
        if (value == name) {
            format = f;
            return Ok;
        }
    return fail(
        BadUsage,
        QStringLiteral("Параметр --format принимает text, tsv, csv или json, а не %1.").arg(quotedPrefix(value)));
}

QJsonObject jsonObject(const QStringList &fields, const QList<QJsonValue> &values)
{
    QJsonObject object;
    for (qsizetype i = 0; i < fields.size() && i < values.size(); ++i)
        object.insert(fields[i], values[i]);
    return object;
}

QJsonArray Records::toJson() const
{
    QJsonArray array;
    for (const QList<QJsonValue> &row : rows)
        array.append(jsonObject(fields, row));
    return array;
}

QJsonValue number(double x) { return std::isfinite(x) ? QJsonValue(x) : QJsonValue(); }

QString fieldText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return QString();
    // Whole numbers (ids, BL, most reserves) without an exponent; below 2^53 they are exact.
    const double x = value.toDouble();
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0)
        return QString::number(qint64(x));
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

namespace {

// Tab-separated values have no quoting.
QString tsvField(const QJsonValue &value) { return printableField(fieldText(value)); }

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled; so is
// one with any other control character, which then stays inside the quotes as it is.
QString csvField(const QJsonValue &value)
{
    QString text = fieldText(value);
    if (!text.contains(u',') && !text.contains(u'"') && std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    text.replace(u'"', QStringLiteral("\"\""));
    return u'"' + text + u'"';
}

void printRecord(const QList<QJsonValue> &values, Format format)
{
    QStringList texts;
    for (const QJsonValue &value : values)
        texts << (format == Format::Csv ? csvField(value) : tsvField(value));
    QString line = texts.join(format == Format::Csv ? u',' : u'\t');
    if (format == Format::Csv) {
        line += u'\r'; // RFC 4180 ends records with CR LF
        printRawLine(stdout, line);
    } else {
        printLine(stdout, line);
    }
}

} // namespace

void printRecords(const Records &records, Format format)
{
    QList<QJsonValue> header;
    for (const QString &field : records.fields)
        header << field;
    printRecord(header, format);
    for (const QList<QJsonValue> &row : records.rows)
        printRecord(row, format);
}

void printJson(const QJsonObject &document)
{
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}
