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
QString zayReportsPath(const QString &zayPath);

// A larger reports file is not read; a report line is far shorter than either bound.
inline constexpr qint64 MaxZayReportsFileSize = 16LL * 1024 * 1024;
inline constexpr qsizetype MaxZayReportFieldBytes = 64 * 1024;
inline constexpr qsizetype MaxZayReportIdBytes = 32;

QByteArray zayReportLine(const ZayReport &report);
// False for a line that is not a report written by zayReportLine (out is then unspecified).
bool parseZayReportLine(QByteArrayView line, ZayReport &out);

struct ZayReportsFile {
    QVector<ZayReport> reports;
    QString error; // why the file was not read, naming it (no reports then); empty when it was
};
// The reports in the file, in file order; lines that do not read are skipped (and kept in the
// file). Sets error when the file exists but cannot be read or is too large.
ZayReportsFile readZayReports(const QString &path);

// These two rewrite the file atomically and expect the caller to hold zay.dat's ZayLock. Each
// returns false, with the reason naming the file in *error when given, and the file as it was,
// when the file cannot be read or written.
// Gives each report a new id and appends them.
[[nodiscard]] bool addZayReports(const QString &path, QVector<ZayReport> &reports, QString *error = nullptr);
// Removes the reports with these ids; other lines stay byte for byte.
[[nodiscard]] bool removeZayReports(const QString &path, const QStringList &ids, QString *error = nullptr);

// The report's window was closed: it leaves the reports file of zayPath, under zay.dat's lock.
// False as above, also when the lock is not had.
[[nodiscard]] bool forgetZayReport(const QString &zayPath, const QString &id, QString *error = nullptr);
