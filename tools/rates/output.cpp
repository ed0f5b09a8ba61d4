/*
 * Turns a command's answer into the chosen output. readFormat maps --format to a Format and falls
 * back to Text when the option is absent. printAnswer then calls only the callback for that
 * format. Tsv and csv go through separatedText, split by tabs or commas, and json goes through an
 * indented QJsonDocument. Both write their UTF-8 bytes straight to standard output.
 */
#include "output.h"

#include "util/textutil.h"

#include <QJsonDocument>

#include <utility>

int readFormat(const Cli &cli, Format &format)
{
    static const std::pair<QLatin1StringView, Format> names[] = {{QLatin1StringView("text"), Format::Text},
                                                                 {QLatin1StringView("tsv"), Format::Tsv},
                                                                 {QLatin1StringView("csv"), Format::Csv},
                                                                 {QLatin1StringView("json"), Format::Json}};
    // Set before any check, so the caller holds Text even when the given value is rejected.
    format = Format::Text;
    if (!cli.isSet(cli.formatOpt))
        return Ok;
    const QString value = cli.value(cli.formatOpt);
    // Matching is exact and case-sensitive: "JSON" or " json" falls through to BadUsage.
    for (const auto &[name, f] : names)
        if (value == name) {
            format = f;
            return Ok;
        }
    return fail(
        BadUsage,
        QStringLiteral("Параметр --format принимает text, tsv, csv или json, а не %1.").arg(quotedPrefix(value)));
}

void printRecords(const Records &records, Format format)
{
    // Any format other than Csv gets tabs; printAnswer reaches this only for Tsv and Csv.
    const QByteArray bytes =
        separatedText(records, format == Format::Csv ? Separated::Commas : Separated::Tabs).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printJson(const QJsonObject &document)
{
    const QByteArray bytes = QJsonDocument(document).toJson(QJsonDocument::Indented);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
}

void printAnswer(Format format, const std::function<void()> &printText, const std::function<Records()> &records,
                 const std::function<QJsonObject()> &json)
{
    switch (format) {
    case Format::Text:
        printText();
        break;
    case Format::Tsv:
    case Format::Csv:
        printRecords(records(), format);
        break;
    case Format::Json:
        printJson(json());
        break;
    }
}
