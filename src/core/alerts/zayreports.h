#pragma once
#include "alerts/zay.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

// Reports of met requests that the user has not closed yet, kept in a file beside zay.dat. A met
// request leaves zay.dat only after its report is safely here, and the report leaves this file
// only when the user closes its window: a report waiting behind another, or on screen when the
// session ends, is shown again at the next start.
//
// One report a line, code page 1251, CR LF: "id;given;received;matched;description;rows;" then
// three fields per row. Inside a field "\" is written "\\", ";" "\s", CR "\r" and LF "\n".

// zay.dat's folder, its base name and "-reports.dat": "zay.dat" gives "zay-reports.dat".
QString ZayReportsPath(const QString &zayPath);

// A larger reports file is not read; a report line is far shorter than either bound.
inline constexpr qint64 MaxZayReportsFileSize = 16LL * 1024 * 1024;
inline constexpr qsizetype MaxZayReportFieldBytes = 64 * 1024;
inline constexpr qsizetype MaxZayReportIdBytes = 32;

QByteArray ZayReportLine(const ZayReport &report);
// False for a line that is not a report written by ZayReportLine (out is then unspecified).
bool ParseZayReportLine(QByteArrayView line, ZayReport &out);

// The reports in the file, in file order; lines that do not read are skipped (and kept in the
// file). Raises PultaroError naming the file when it exists but cannot be read or is too large.
QVector<ZayReport> ReadZayReports(const QString &path);

// These two rewrite the file atomically and expect the caller to hold zay.dat's ZayLock.
// Gives each report a new id and appends them.
void AddZayReports(const QString &path, QVector<ZayReport> &reports);
// Removes the reports with these ids; other lines stay byte for byte.
void RemoveZayReports(const QString &path, const QStringList &ids);

// The report's window was closed: it leaves the reports file of zayPath, under zay.dat's lock.
void ForgetZayReport(const QString &zayPath, const QString &id);
