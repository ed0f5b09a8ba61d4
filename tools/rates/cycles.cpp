/*
 * Implements the cycles command. It checks the data source and the search options, then loads the
 * database and reads the items to skip into query.hidden. It then runs findCycles and prints the
 * result in the chosen format. printCycles passes printAnswer three builders: text lines, flat
 * records and a JSON object.
 */
#include "bestrates/formatnumber.h"
#include "commands.h"
#include "output.h"
#include "routeargs.h"
#include "source.h"

namespace {

void printCycles(const RatesDb &db, const QVector<Cycle> &cycles, int digits, Format format)
{
    printAnswer(
        format,
        [&] {
            int n = 0;
            for (const Cycle &c : cycles) {
                // A cycle starts and ends at its first currency, so that currency's code labels
                // the maximum amount.
                const QString start = currencyOf(db, c.currencies.constFirst()).code;
                // The chain repeats the first currency at the end to show that the loop closes.
                // The gain is a fraction shown times 100 as a percent, so a gain of 0.015 is
                // formatted from 1.5.
                printLine(stdout,
                          QString::number(++n) + QStringLiteral(". ") +
                              chainText(db, c.currencies + QVector<int>{c.currencies.constFirst()}) + u'\t' + u'+' +
                              FormatNumber(c.gain * 100, 12, 2) + QStringLiteral(" %\tне больше ") +
                              formatAmount(c.maxAmount, 12, digits, start));
                // Each hop line is given what the previous hop received, starting from the cycle's
                // maximum amount.
                double given = c.maxAmount;
                for (const RouteHop &hop : c.hops) {
                    printLine(stdout, hopLine(db, hop, given, digits, false));
                    given = hop.amount;
                }
            }
            if (cycles.isEmpty())
                printLine(stdout, QStringLiteral("Круговых обменов с выигрышем нет."));
        },
        [&] {
            Records records;
            records.fields = QStringList{QStringLiteral("cycle"), QStringLiteral("gain"), QStringLiteral("max_amount"),
                                         QStringLiteral("hop")} +
                hopFields();
            // There is one record per hop, not per cycle. Each row repeats the cycle's number
            // (from 1), its gain and its maximum amount, then the hop's number within the cycle,
            // so a cycle of three hops yields three rows.
            for (qsizetype i = 0; i < cycles.size(); ++i)
                for (qsizetype h = 0; h < cycles[i].hops.size(); ++h)
                    records.add(QList<QJsonValue>{qint64(i + 1), number(cycles[i].gain), number(cycles[i].maxAmount),
                                                  qint64(h + 1)} +
                                hopValues(db, cycles[i].hops[h]));
            return records;
        },
        [&] {
            QJsonArray array;
            for (const Cycle &c : cycles)
                array.append(QJsonObject{{QStringLiteral("gain"), number(c.gain)},
                                         {QStringLiteral("max_amount"), number(c.maxAmount)},
                                         {QStringLiteral("currencies"), currenciesJson(db, c.currencies)},
                                         {QStringLiteral("hops"), hopsJson(db, c.hops)}});
            return QJsonObject{{QStringLiteral("cycles"), array}};
        });
}

} // namespace

int runCycles(const Cli &cli)
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    CycleQuery query;
    Format format = Format::Text;
    // Options are checked before the database loads, so a usage error returns BadUsage without
    // reading any data.
    if (const int code = readSearchOptions(cli, 2, format, query.filter, query.hops, query.top); code != Ok)
        return code;

    RatesDb db;
    if (const int code = loadDatabase(cli, db); code != Ok)
        return code;
    // Skipped names are resolved against the loaded database, so this step must follow
    // loadDatabase.
    if (const int code = readSkipped(cli, db, query.hidden); code != Ok)
        return code;
    // The digits come from the filter read above and affect only amounts in the text output.
    printCycles(db, findCycles(db, query), query.filter.digits, format);
    return Ok;
}
