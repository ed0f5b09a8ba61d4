/*
 * Implements the currencies and exchangers commands. Both go through printList, which checks the
 * source and the format, loads the database and prints the Records that the given builder makes.
 * The output is text lines, the records as they are, or a JSON object keyed by the command's name.
 */
#include "commands.h"
#include "output.h"
#include "source.h"

namespace {

// What a database holds, one record per item in the file's order. Text is tab-separated
// without a header line; a missing BL reads "-" as in the table.
int printList(const Cli &cli, const QString &name, Records (*list)(const RatesDb &))
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    Format format = Format::Text;
    if (const int code = readFormat(cli, format); code != Ok)
        return code;
    RatesDb db;
    if (const int code = loadDatabase(cli, db); code != Ok)
        return code;
    const Records records = list(db);
    printAnswer(
        format,
        [&] {
            for (const QList<QJsonValue> &row : records.rows) {
                QStringList texts;
                // Fields and row values share positions, so fields[i] names row[i]. Only a null bl
                // becomes "-"; every other value goes through printableField, so a tab in a name
                // cannot shift the columns.
                for (qsizetype i = 0; i < row.size(); ++i)
                    texts << (records.fields[i] == QLatin1StringView("bl") && row[i].isNull()
                                  ? QStringLiteral("-")
                                  : printableField(fieldText(row[i])));
                printLine(stdout, texts.join(u'\t'));
            }
        },
        [&] { return records; },
        [&] {
            // The key is the name passed in, such as "currencies" for runCurrencies.
            return QJsonObject{{name, records.toJson()}};
        });
    return Ok;
}

Records currencies(const RatesDb &db)
{
    Records records;
    records.fields = {QStringLiteral("id"), QStringLiteral("code"), QStringLiteral("name")};
    for (const TRecValutas &v : db.Valutas)
        records.add({v.id, v.code, v.name});
    return records;
}

Records exchangers(const RatesDb &db)
{
    Records records;
    records.fields = {QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("bl"), QStringLiteral("site")};
    for (const TRecObmenniks &ex : db.Obmenniks)
        records.add({ex.id, ex.name, ex.bl < 0 ? QJsonValue() : QJsonValue(ex.bl), ex.url});
    return records;
}

} // namespace

int runCurrencies(const Cli &cli) { return printList(cli, QStringLiteral("currencies"), currencies); }

int runExchangers(const Cli &cli) { return printList(cli, QStringLiteral("exchangers"), exchangers); }
