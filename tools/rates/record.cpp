// record: one point of every watched pair, the pair given, the alert requests' and the rules'
// pairs, from one database, into the history the monitor keeps, then the rules' check; for a
// timer on a machine without a display.
#include "commands.h"
#include "currency.h"
#include "historycli.h"
#include "source.h"

#include "alerts/zay.h"
#include "settings/settings.h"

int runRecord(const Cli &cli)
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    if (cli.isSet(cli.fromOpt) != cli.isSet(cli.toOpt))
        return fail(BadUsage, QStringLiteral("Укажите обе валюты, --from и --to, или ни одной."));

    RatesDb db;
    QDateTime date;
    if (const int code = loadDatabase(cli, db, &date); code != Ok)
        return code;
    HistoryPair given;
    if (cli.isSet(cli.fromOpt)) {
        if (const int code = readCurrency(cli, cli.fromOpt, db, given.from); code != Ok)
            return code;
        if (const int code = readCurrency(cli, cli.toOpt, db, given.to); code != Ok)
            return code;
    }

    HistoryStore store;
    if (const int code = openHistory(cli, store, HistoryUse::Write); code != Ok)
        return code;
    try {
        // An unreadable request file has no lines: it is the alert check's to report.
        QVector<HistoryPair> alerts = alertPairs(readZayFile(zayFilePath()).lines, db);
        // The rules' pairs too: a rule reads its pair's point of this database.
        for (const RateRule &rule : store.rules())
            alerts.push_back(rule.pair);
        const QDateTime now = QDateTime::currentDateTime();
        QVector<HistoryPoint> points;
        for (const HistoryPair &pair : pairsToRecord(store.watched(), given, alerts))
            if (auto p = pointOfPair(db, pair, date, now))
                points.push_back(std::move(*p));
        const HistoryWriteResult written = store.write(points);
        store.applyRetention(storedHistoryDays(settingsFilePath()), now);
        printLine(stdout,
                  QStringLiteral("База от %1: записано курсов %2, уже были записаны %3")
                      .arg(date.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                      .arg(written.added)
                      .arg(written.unchanged));
        checkRulesAfterRecord(store, db, date, now);
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}
