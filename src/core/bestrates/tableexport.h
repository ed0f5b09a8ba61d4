#pragma once
// Rows of figures as text for other programs: tab-separated (what a spreadsheet pastes and the
// companion's tsv) and comma-separated (RFC 4180), and the columns of the best-rates table's
// export, which the monitor's "Сохранить таблицу…" and the companion's `best` share.
#include "bestrates/besttable.h"
#include "history/historystore.h"
#include "ratesdb/ratesdb.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>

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

// Whether c is a C0 control, DEL or a C1 control: what a name from the data must not bring
// into a terminal or a separated field as it is.
bool isControl(QChar c);
// Tab-separated values have no quoting: a tab or line break inside a field becomes a space.
QString tsvField(const QString &text);
// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
QString csvField(const QString &text);

enum class Separated { Tabs, Commas };
// One line of fields, without its line end.
QString separatedLine(const QStringList &texts, Separated by);
// The header line and one line per record, each ended by LF (tabs) or CR LF (commas, as
// RFC 4180 has it).
QString separatedText(const Records &records, Separated by);
// Lines of texts as a spreadsheet pastes them: the header, then the rows, tab-separated.
QString tabSeparatedText(const QStringList &header, const QList<QStringList> &rows);
// A csv file's bytes: UTF-8 with a byte-order mark, which spreadsheets need to read it as UTF-8.
QByteArray csvFileBytes(const Records &records);

// The offers of a best-rates table, one record per row in the table's order: the exchanger's
// id, name, site and BL (null for none), the two amounts of the row, the offer's own rate
// (units given for one received) and its reserve.
Records bestOfferRecords(const RatesDb &db, const BestTable &table);
// The same with the status bar's figures (count, average, reserve sum) on every record, so that
// every line has the same fields: the columns of a saved table and of the companion's csv.
Records bestTableRecords(const RatesDb &db, const BestTable &table);

// A pair's points, one record each, oldest first: the columns of the companion's history csv
// and of the history window's "Сохранить…". The times are clock readings as dd.MM.yyyy HH:mm:ss.
Records historyPointRecords(std::span<const StoredPoint> points);
// A pair's hours as the history window shows a long range: the start of each hour, its count of
// points, its first, last, lowest and highest best rates (null for an hour without an offer),
// and its lowest, highest and last reserve sums.
Records historyHourRecords(std::span<const HourSummary> hours);
