// history: the recorded points of one pair, oldest first; text for reading, tsv, csv and json
// with the figures themselves for scripts.
#include "commands.h"
#include "historycli.h"
#include "output.h"

#include "bestrates/formatnumber.h"

namespace {

const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

} // namespace

int runHistory(const Cli &cli)
{
    if (const int code = checkHistoryPair(cli); code != Ok)
        return code;
    Format format = Format::Text;
    if (const int code = readFormat(cli, format); code != Ok)
        return code;
    QDateTime since;
    QDateTime until;
    if (const int code = readBound(cli, cli.sinceOpt, since); code != Ok)
        return code;
    if (const int code = readBound(cli, cli.untilOpt, until); code != Ok)
        return code;

    HistoryStore store;
    if (const int code = openHistory(cli, store, HistoryUse::Read); code != Ok)
        return code;
    HistoryPair pair;
    if (const int code = readHistoryPair(cli, store, pair); code != Ok)
        return code;
    QVector<StoredPoint> points;
    try {
        points = store.points(pair, since, until);
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }

    printAnswer(
        format,
        [&] {
            // For reading: numbers as the monitor writes them; the rate to ten significant digits,
            // more than an offer's rate carries, without the last bits of a division.
            for (const StoredPoint &p : points) {
                const QString when = p.dbDate.toString(TimeFormat);
                if (!p.hasOffer) {
                    printLine(stdout, QStringLiteral("%1  нет предложений").arg(when));
                    continue;
                }
                printLine(stdout,
                          QStringLiteral("%1  %2  %3  резерв %4  предложений %5  сумма резервов %6")
                              .arg(when, QString::number(p.rate, 'g', 10), printableField(p.exchangerName),
                                   FormatNumber(p.reserve, 12, 1), QString::number(p.offers),
                                   FormatNumber(p.reserveSum, 12, 1)));
            }
        },
        [&] { return historyPointRecords(points); },
        [&] {
            return QJsonObject{{QStringLiteral("from"), pair.from},
                               {QStringLiteral("to"), pair.to},
                               {QStringLiteral("points"), historyPointRecords(points).toJson()}};
        });
    return Ok;
}
