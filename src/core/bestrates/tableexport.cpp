/*
 * Turns Records, a list of field names with rows of JSON values, into a JSON array, tab-separated
 * text or csv bytes, and fills Records from a best-rates table or from a pair's stored history.
 * Each value goes to text through fieldText and is escaped by tsvField or csvField, and
 * separatedLine joins the fields. separatedText then adds the header and the line ends. Each
 * builder fixes its field names and must add its values in the same order.
 */
#include "tableexport.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

QJsonObject jsonObject(const QStringList &fields, const QList<QJsonValue> &values)
{
    QJsonObject object;
    // A row of a different length than fields is cut to the shorter of the two, so a missing value
    // leaves its key out rather than writing null.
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

// NaN and both infinities become null, which fieldText writes as an empty field, since a null is
// neither a string nor a double.
QJsonValue number(double x) { return std::isfinite(x) ? QJsonValue(x) : QJsonValue(); }

QString fieldText(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (!value.isDouble())
        return QString();
    // Whole numbers (ids, BL, most reserves) without an exponent; below 2^53 they are exact.
    const double x = value.toDouble();
    // Below 2^53 every integer is exact, so 1500.0 is written through qint64 as 1500 and -0.0 as
    // 0; 0.25 takes the shortest form that reads back the same double.
    if (x == std::trunc(x) && std::fabs(x) < 9007199254740992.0)
        return QString::number(qint64(x));
    return QString::number(x, 'g', QLocale::FloatingPointShortest);
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F);
}

QString tsvField(const QString &text)
{
    QString out = text;
    // Tab, LF and CR are tested before isControl, which would also match them, so they become
    // spaces and every other control becomes U+FFFD.
    for (QChar &c : out)
        if (c == u'\t' || c == u'\n' || c == u'\r')
            c = u' ';
        else if (isControl(c))
            c = QChar::ReplacementCharacter;
    return out;
}

QString csvField(const QString &text)
{
    // RFC 4180: a field with a comma, a quote or a line break is quoted; so is one with any other
    // control character, which then stays inside the quotes as it is.
    if (!text.contains(u',') && !text.contains(u'"') && std::none_of(text.cbegin(), text.cend(), isControl))
        return text;
    QString quoted = text;
    // Each quote is doubled before the field is wrapped: a"b becomes "a""b".
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

QString separatedLine(const QStringList &texts, Separated by)
{
    QStringList fields;
    fields.reserve(texts.size());
    for (const QString &text : texts)
        fields << (by == Separated::Commas ? csvField(text) : tsvField(text));
    return fields.join(by == Separated::Commas ? u',' : u'\t');
}

QString separatedText(const Records &records, Separated by)
{
    const QString end = by == Separated::Commas ? QStringLiteral("\r\n") : QStringLiteral("\n");
    // The header line is escaped the same way as the values.
    QString out = separatedLine(records.fields, by) + end;
    for (const QList<QJsonValue> &row : records.rows) {
        QStringList texts;
        // Rows are not padded to the header: a row with fewer values gives a line with fewer
        // fields.
        for (const QJsonValue &value : row)
            texts << fieldText(value);
        out += separatedLine(texts, by) + end;
    }
    return out;
}

QString tabSeparatedText(const QStringList &header, const QList<QStringList> &rows)
{
    QString out = separatedLine(header, Separated::Tabs) + u'\n';
    for (const QStringList &row : rows)
        out += separatedLine(row, Separated::Tabs) + u'\n';
    return out;
}

QByteArray csvFileBytes(const Records &records)
{
    return QByteArrayLiteral("\xEF\xBB\xBF") + separatedText(records, Separated::Commas).toUtf8();
}

Records bestOfferRecords(const RatesDb &db, const BestTable &table)
{
    Records records;
    records.fields = {QStringLiteral("exchanger_id"), QStringLiteral("exchanger"), QStringLiteral("site"),
                      QStringLiteral("bl"),           QStringLiteral("give"),      QStringLiteral("receive"),
                      QStringLiteral("rate"),         QStringLiteral("reserve")};
    for (const BestRow &row : table.rows) {
        const TRecKurses &k = db.Kurses[row.offer];
        // The exchanger is found through the index exchangerOfOffer gives into Obmenniks; a
        // negative bl is written as null.
        const TRecObmenniks &ex = db.Obmenniks[db.exchangerOfOffer(row.offer)];
        records.add({ex.id, ex.name, ex.url, ex.bl < 0 ? QJsonValue() : QJsonValue(ex.bl), number(row.give),
                     number(row.receive), number(k.rate), number(k.reserve)});
    }
    return records;
}

Records bestTableRecords(const RatesDb &db, const BestTable &table)
{
    Records records = bestOfferRecords(db, table);
    // Count, average and reserve sum belong to the table, not to a row. They repeat on every row
    // after the eight offer values, in the order of the three names added to fields.
    const QJsonValue count(qint64(table.rows.size()));
    records.fields << QStringLiteral("count") << QStringLiteral("average") << QStringLiteral("reserve_sum");
    for (QList<QJsonValue> &row : records.rows)
        row << count << number(table.average) << number(table.reserveSum);
    return records;
}

namespace {

const QString HistoryTimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

} // namespace

Records historyPointRecords(std::span<const StoredPoint> points)
{
    Records records;
    records.fields = {QStringLiteral("db_date"),    QStringLiteral("recorded"), QStringLiteral("from_id"),
                      QStringLiteral("to_id"),      QStringLiteral("rate"),     QStringLiteral("exchanger_id"),
                      QStringLiteral("exchanger"),  QStringLiteral("reserve"),  QStringLiteral("offers"),
                      QStringLiteral("reserve_sum")};
    records.rows.reserve(qsizetype(points.size()));
    for (const StoredPoint &p : points) {
        // Without an offer the four offer fields are null, while offers and reserve_sum are still
        // written.
        const QJsonValue none;
        // dbDate is formatted as it is stored, while recorded is converted to local time first.
        records.add({p.dbDate.toString(HistoryTimeFormat), p.recorded.toLocalTime().toString(HistoryTimeFormat),
                     p.fromId, p.toId, p.hasOffer ? number(p.rate) : none,
                     p.hasOffer ? QJsonValue(p.exchangerId) : none, p.hasOffer ? QJsonValue(p.exchangerName) : none,
                     p.hasOffer ? number(p.reserve) : none, p.offers, number(p.reserveSum)});
    }
    return records;
}

Records historyHourRecords(std::span<const HourSummary> hours)
{
    Records records;
    records.fields = {QStringLiteral("hour"),      QStringLiteral("points"),   QStringLiteral("first_rate"),
                      QStringLiteral("last_rate"), QStringLiteral("low_rate"), QStringLiteral("high_rate"),
                      QStringLiteral("low_sum"),   QStringLiteral("high_sum"), QStringLiteral("last_sum")};
    records.rows.reserve(qsizetype(hours.size()));
    for (const HourSummary &h : hours) {
        const QJsonValue none;
        // An hour without an offer has null rates, but its three reserve sums are always written.
        records.add({h.hour.toString(HistoryTimeFormat), h.points, h.hasOffer ? number(h.firstRate) : none,
                     h.hasOffer ? number(h.lastRate) : none, h.hasOffer ? number(h.lowRate) : none,
                     h.hasOffer ? number(h.highRate) : none, number(h.lowSum), number(h.highSum), number(h.lastSum)});
    }
    return records;
}
