// Fuzzes the alert request file and the file of reports not yet closed: any bytes must end in
// requests checked or lines kept as they were, and in reports that write back to lines that
// read the same, never in a crash. Seeds: tests/fuzz/corpus/zay/.
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "util/errors.h"
#include "util/textutil.h"
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const RatesDb db = [] {
        setDecimalSeparator(u'.');
        RatesDb d;
        d.Valutas = {{12, QStringLiteral("WMZ"), QStringLiteral("WebMoney WMZ")},
                     {40, QStringLiteral("RUB"), QStringLiteral("RUB")}};
        d.Obmenniks = {{9, QStringLiteral("a"), QStringLiteral("http://a"), 1, 1}};
        d.Kurses = {{12, 40, 1500, 1 / 30.0, 9}, {12, 40, 10, 0.025, 9}, {40, 12, 5, 2.5, 9}};
        d.SplitUsedValutas(QString());
        d.reindex();
        return d;
    }();
    // An exact-size copy, so that the address sanitizer sees any read past the end.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QList<QByteArray> lines;
    for (const QByteArray &line : bytes.split('\n'))
        lines << line;
    for (const QByteArray &line : splitZayLines(bytes)) {
        ZayReport report;
        if (!parseZayReportLine(line, report))
            continue;
        ZayReport back;
        if (!parseZayReportLine(zayReportLine(report), back) || back.id != report.id ||
            back.description != report.description || back.givenName != report.givenName ||
            back.receivedName != report.receivedName || back.rows != report.rows ||
            back.matchedOffers != report.matchedOffers)
            __builtin_trap();
    }
    for (const QByteArray &line : lines) {
        try {
            const TRecZay z = parseZayLine(line);
            // What reads must write back to a line that reads the same.
            if (parseZayLine(zayLine(z)).need != z.need && z.need == z.need)
                __builtin_trap();
        } catch (const PultaroError &) {
        }
    }
    const ZayCheckResult r =
        checkZay(lines, db, QDateTime(QDate(2024, 12, 15), QTime(12, 0)), 3, QStringLiteral("zay.dat"));
    if (r.kept.size() + r.reports.size() + r.lapsed != lines.size())
        __builtin_trap();
    return 0;
}
