#pragma once
// The output formats: text for people (what the monitor's windows show), and for scripts tsv,
// csv and json with the figures themselves, unrounded, in one well-formed document.
#include "bestrates/tableexport.h"
#include "cli.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <functional>

enum class Format { Text, Tsv, Csv, Json };

// Reads --format: Ok, or BadUsage with its message written.
int readFormat(const Cli &cli, Format &format);

// A text line of fields separated by tabs, each field made printable.
template <typename Fields>
QString textRow(const Fields &fields)
{
    QStringList texts;
    for (const QString &field : fields)
        texts << printableField(field);
    return texts.join(u'\t');
}

// Prints records as tsv or csv.
void printRecords(const Records &records, Format format);
// Prints a json document, UTF-8, indented.
void printJson(const QJsonObject &document);

// One command's answer in the chosen format: text as printText writes it for people, tsv and csv
// from the records, json as the document json makes. Only the chosen format's part is worked out.
void printAnswer(Format format, const std::function<void()> &printText, const std::function<Records()> &records,
                 const std::function<QJsonObject()> &json);
