#pragma once
// The output formats: text for people (what the monitor's windows show), and for scripts tsv,
// csv and json with the figures themselves, unrounded, in one well-formed document.
#include "cli.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QStringList>

enum class Format { Text, Tsv, Csv, Json };

// Reads --format: Ok, or BadUsage with its message written.
int readFormat(const Cli &cli, Format &format);

// Records with the same fields, for tsv and csv (a header line of the field names, then one
// line per record) and for json (an array of objects). A value is a string, a number, or null
// for a figure that does not exist (an empty field).
struct Records {
    QStringList fields;
    QList<QList<QJsonValue>> rows;

    void add(QList<QJsonValue> row) { rows << std::move(row); }
    QJsonArray toJson() const;
};

// The object of one record.
QJsonObject jsonObject(const QStringList &fields, const QList<QJsonValue> &values);

// A number as it is, in the fewest digits that read back the same double; null when it is not
// finite (JSON has no infinity).
QJsonValue number(double x);
// The text of a value in a tsv or csv field.
QString fieldText(const QJsonValue &value);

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
