/*
 * Checks each request line against every offer by a linear scan and sorts the lines into four
 * groups: unparsable, lapsed, unmet and met. Each line is parsed first, then its deadline is
 * tested, then all offers are scanned with zayMatches. A met request becomes a report carrying its
 * 1-based line number. Bad and unmet lines go to kept, while lapsed lines are only counted.
 */
#include "plain_zay.h"

#include "bestrates/besttable.h"
#include "util/errors.h"

#include <algorithm>

bool zayMatches(const TRecZay &z, double threshold, const TRecKurses &k)
{
    return k.from_id == z.first && k.to_id == z.change && k.rate != 0 && k.rate <= threshold && k.reserve >= z.rezerv;
}

ZayCheckResult PlainCheckZay(const QList<QByteArray> &lines, const RatesDb &db, const QDateTime &now, int digits,
                             const QString &fileName)
{
    ZayCheckResult result;
    for (int i = 0; i < lines.size(); ++i) {
        TRecZay z;
        try {
            z = parseZayLine(lines[i]);
        } catch (const PultaroError &e) {
            // A line that cannot be parsed is both reported, with its 1-based number and the parse
            // error, and kept, so the file loses no line it could not read.
            result.bad << ZayBadLine{
                i + 1, lines[i],
                QStringLiteral("Файл заявок %1, строка %2: %3").arg(fileName).arg(i + 1).arg(e.text())};
            result.kept << lines[i];
            continue;
        }
        const double t = zayThreshold(z);
        // Only a deadline strictly before now lapses, so a request whose deadline equals now is
        // still checked. A lapsed line is neither kept nor reported.
        if (now > z.srok) {
            ++result.lapsed;
            continue;
        }
        QVector<int> matched;
        for (int k = 0; k < db.Kurses.size(); ++k)
            if (zayMatches(z, t, db.Kurses[k]))
                matched << k;
        if (matched.isEmpty()) {
            result.kept << lines[i];
            continue;
        }
        // The count is taken before the cut to MaxZayRows, so a report can tell how many offers
        // matched while listing only the first ones after the sort. For example, with 12 matches
        // and a limit of 10, it shows 10 rows and a count of 12.
        const int count = int(matched.size());
        quickSortByRate(matched, db.Kurses);
        matched.resize(std::min<qsizetype>(matched.size(), MaxZayRows));
        QVector<PairOffer> shown;
        for (int k : matched)
            shown << db.pairOfferAt(k);
        ZayReport report = makeZayReport(z, shown, count, db, digits);
        report.lineNumber = i + 1;
        result.reports << report;
    }
    return result;
}
