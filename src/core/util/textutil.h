#pragma once
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

// A growable array of strings: the fields of a split line.
using Astring = QStringList;

// Splits at every occurrence of sep; a trailing separator gives no empty last field,
// an empty text gives no fields. Fields are not trimmed.
Astring SplitStr(const QString &text, const QString &sep);

// Removes spaces and no-break spaces, so that grouped numbers convert back.
QString DelSpaces(QString text);

// The decimal separator of every conversion between numbers and text. The locale's (",")
// until the first database is loaded, "." for the rest of the process. The data file parsers
// never read it: they always take ".".
QChar decimalSeparator();
void setDecimalSeparator(QChar sep);

// Strict conversion with the runtime's rules: optional sign, decimal digits, the current
// separator and an optional exponent. Raises ConversionError otherwise.
double strToFloat(const QString &text);
// Converts with "." when the text holds one, else "," when it holds one, else the current
// separator, which it leaves as it is.
double StrToFloatAnySep(const QString &text);

// An amount the user typed, read the same way wherever one is typed (the calculator, the alert
// dialog): blanks and no-break spaces are left out, "." or "," is the decimal point (not both),
// and the value must be finite. False for anything else.
bool parseUserAmount(const QString &text, double &out);
// The same, raising ConversionError that quotes the text.
double userAmount(const QString &text);

// A text quoted in an error message: in single quotes, cut to its first MaxQuotedChars
// characters with "…" after them, so that a huge field cannot make a huge message. Control
// characters show escaped (NUL as \0, tab, line ends as \t, \n, \r, others as \xHH) and a
// backslash doubled, so that '3\0' never reads as '3'.
inline constexpr qsizetype MaxQuotedChars = 40;
QString quotedPrefix(QStringView text);

// Byte-level parsers for the data files: false on anything that is not a number.
bool parseIntBytes(QByteArrayView text, int &out);
bool parseFloatBytes(QByteArrayView text, char sep, double &out);

// Hours to add to UTC for the standard (non-daylight) local time, truncated toward zero.
int timeZoneHoursFromBias(int biasMinutes);
int GetTimeZoneHours();

// The file's last-write time in local time, at the two-second resolution of a file date stamp;
// an invalid date-time when the file cannot be opened.
QDateTime GetFileDateTime(const QString &path);

// Short date, a space and long time by Russian conventions; the time is left out at midnight.
QString dateTimeToStr(const QDateTime &dt);
