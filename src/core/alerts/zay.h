#pragma once
#include "ratesdb/ratesdb.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QLockFile>
#include <QString>
#include <QStringList>
#include <QVector>

#include <array>

// One alert request, one line of zay.dat.
struct TRecZay {
    int first = 0;  // id of the currency given (from_id of the offers sought)
    int change = 0; // id of the currency received (to_id)
    QDateTime srok; // local deadline: lapsed once now is later
    double need = 0;
    double rezerv = 0; // smallest acceptable reserve, in the received currency
    int px = 1;        // 1: need is units of change per unit of first; otherwise units of first per unit of change
};

// The rate (units given per unit received, smaller is better) that an offer must not exceed.
double zayThreshold(const TRecZay &z);

// ---- zay.dat -------------------------------------------------------------------------------

// The request file in the user's data directory, so that it does not depend on the folder the
// program was started from.
QString zayFilePath();

// Amounts keep every digit needed to read back the same double (at least two decimals), so that
// the check never fires for an offer worse than the one asked for.
QString zayAmountText(double x);
// "first;change;srok;need;rezerv;px" in code page 1251, without line end.
QByteArray zayLine(const TRecZay &z);
// Reads one line; raises ConversionError saying what did not read.
TRecZay parseZayLine(const QByteArray &line);
// "dd.MM.yyyy" with an optional " HH:mm:ss" (or " HH:mm"), local time; invalid when it does not read.
QDateTime parseZayDateTime(const QString &text);
// A deadline as "yyyy-MM-ddTHH:mm:ss", the clock reading in its own zone without an offset, as
// ISO text of a local time reads (a deadline of the check is kept with the system's zone).
QString zayDeadlineText(const QDateTime &srok);

// A larger request file is not read: a real one holds a few hundred short lines.
inline constexpr qint64 MaxZayFileSize = 16LL * 1024 * 1024;

struct ZayFile {
    bool existed = false;
    QByteArray data;         // the file's bytes as read
    QList<QByteArray> lines; // without line ends; CR LF, lone CR and lone LF all end a line
    QString error;           // why the file was not read, naming it (no lines then); empty when it was
};
// Sets error when the file exists but cannot be read or is too large.
ZayFile readZayFile(const QString &path);
// The lines of a file's bytes, without their ends: CR LF, lone CR and lone LF all end a line, and
// the last line needs none.
QList<QByteArray> splitZayLines(const QByteArray &data);
// Where each of those lines stands in the bytes: the line from start for length bytes, its end
// (when it has one) up to next, where the following line starts.
struct ZayLineSpan {
    qsizetype start = 0;
    qsizetype length = 0;
    qsizetype next = 0;
};
QList<ZayLineSpan> zayLineSpans(const QByteArray &data);
// Replaces the file atomically, every line ended by CR LF. False when it cannot be written, with
// the reason naming the file in *error when given; the old file then stays as it was.
[[nodiscard]] bool writeZayFile(const QString &path, const QList<QByteArray> &lines, QString *error = nullptr);
// Reads the file, appends one line and writes it back, holding the file's lock. False, with the
// reason in *error when given, when the lock, the read or the write fails.
[[nodiscard]] bool appendZayLine(const QString &path, const QByteArray &line, QString *error = nullptr);

// The monitor and the companion both rewrite zay.dat (and the monitor its reports file): each
// read-modify-write holds this lock, a file beside zay.dat, so that neither loses what the other
// wrote in between. A lock left by a process that died is taken over.
class ZayLock {
public:
    // Tries for waitMs; see error().
    explicit ZayLock(const QString &zayPath, int waitMs = 10000);
    // Empty when the lock is held; otherwise why it is not, naming the file.
    const QString &error() const { return m_error; }

private:
    QLockFile m_lock;
    QString m_error;
};

// ---- The check -----------------------------------------------------------------------------

// One request met by offers: what the results window shows for it.
struct ZayReport {
    QString id;                           // its key in the reports file; empty when not kept there
    int lineNumber = 0;                   // 1-based, in the file as read
    QString givenName;                    // ValutaNameById(first)
    QString receivedName;                 // ValutaNameById(change)
    QString description;                  // Label1's text; its two lines are separated by one CR
    QVector<std::array<QString, 3>> rows; // at most 5: exchanger, rate, reserve
    int matchedOffers = 0;
    // The figures behind the texts, for readers that want numbers rather than what is shown.
    TRecZay request;           // its srok in the system's zone (Qt::TimeZone), the same instant as a local one
    QVector<PairOffer> offers; // the offers of the rows, in the same order
};

struct ZayBadLine {
    int lineNumber = 0;
    QByteArray bytes; // the line as it stands in the file
    QString error;    // names the file and the line
};

struct ZayCheckResult {
    QList<QByteArray> kept;     // lines that stay: pending requests and lines that did not read
    QVector<ZayReport> reports; // in file order
    QVector<ZayBadLine> bad;
    int lapsed = 0;
    // A file could not be read or written, named here: nothing is reported and zay.dat stays as
    // it was. Empty when the check ran.
    QString error;
    bool changed() const { return !reports.isEmpty() || lapsed > 0; }
};

inline constexpr int MaxZayRows = 5;

// Compares every request with the offers of db: a lapsed request is dropped, a met one reported
// and dropped, a line that does not read kept as it is and listed. fileName is for messages.
ZayCheckResult checkZay(const QList<QByteArray> &lines, const RatesDb &db, const QDateTime &now, int digits,
                        const QString &fileName);

// The report of a met request: `shown` holds the offers shown, in order (at most MaxZayRows), out
// of matchedOffers that met it.
ZayReport makeZayReport(const TRecZay &z, std::span<const PairOffer> shown, int matchedOffers, const RatesDb &db,
                        int digits);

// The whole check on the file: read, compare, write back (not when dryRun), under the file's
// lock. The file is written only when a request left it or it did not exist, so that an unchanged
// file is not touched. With a reportsPath, the reports get their ids and are added to that file
// before the met requests leave zay.dat, so that a report outlives the process until its window
// is closed (see zayreports.h). A file that cannot be read or written gives a result with only
// its error.
ZayCheckResult runZayCheck(const QString &path, const RatesDb &db, const QDateTime &now, int digits,
                           bool dryRun = false, const QString &reportsPath = QString());

// The message for lines that did not read: the first few errors, then "и ещё N", so that a file
// of garbage still gives a box that fits the screen.
inline constexpr int MaxZayErrorsShown = 5;
QString zayErrorsMessage(const QStringList &errors);
