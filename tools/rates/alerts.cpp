/*
 * Implements the alerts command: it checks the options, loads the rates database, runs the same
 * request check the monitor runs after a reload, and prints each reported request with its
 * matching offers. The check result is rendered three ways from one set of field lists: a text
 * block per request, flat records with one row per offer, and nested JSON. requestValues and
 * offerValues produce values in the same order as RequestFields and OfferFields, which is how the
 * fields and values stay aligned in every format. Lines of the request file that fail to parse go
 * to stderr and turn the exit code into DataFailure.
 */
#include "alerts/zay.h"
#include "commands.h"
#include "output.h"
#include "settings/settings.h"
#include "source.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

// The fields of a met request (its line in the file, the pair, its figures and deadline), then
// those of each offer shown for it.
const QStringList RequestFields = {
    QStringLiteral("line"),     QStringLiteral("from_id"),   QStringLiteral("from"),
    QStringLiteral("to_id"),    QStringLiteral("to"),        QStringLiteral("need"),
    QStringLiteral("px"),       QStringLiteral("threshold"), QStringLiteral("reserve_needed"),
    QStringLiteral("deadline"), QStringLiteral("matched")};
// The offer columns; offerValues must return its values in exactly this order and count.
const QStringList OfferFields = {QStringLiteral("exchanger_id"), QStringLiteral("exchanger"), QStringLiteral("site"),
                                 QStringLiteral("give"),         QStringLiteral("receive"),   QStringLiteral("rate"),
                                 QStringLiteral("reserve")};

// Values in RequestFields order; the threshold is derived from the request by zayThreshold, not
// stored in it.
QList<QJsonValue> requestValues(const ZayReport &report)
{
    const TRecZay &z = report.request;
    // The deadline is written as text through zayDeadlineText, while the amounts go through number
    // so they are kept unrounded.
    return {report.lineNumber,   z.first, report.givenName,        z.change,         report.receivedName,
            number(z.need),      z.px,    number(zayThreshold(z)), number(z.rezerv), zayDeadlineText(z.srok),
            report.matchedOffers};
}

// One offer as values in OfferFields order.
QList<QJsonValue> offerValues(const RatesDb &db, const PairOffer &offer)
{
    // A negative exchanger index has no exchanger record: id, name and site then become JSON null
    // while the figures are still filled in.
    const TRecObmenniks *ex = offer.exchanger >= 0 ? &db.Obmenniks[offer.exchanger] : nullptr;
    // The amounts as the report's row shows them: one unit on the side that is worth less.
    const bool oneGiven = offer.rate > 0 && offer.rate < 1;
    return {ex ? QJsonValue(ex->id) : QJsonValue(),
            ex ? QJsonValue(ex->name) : QJsonValue(),
            ex ? QJsonValue(ex->url) : QJsonValue(),
            number(oneGiven ? 1 : offer.rate),
            number(oneGiven ? 1 / offer.rate : 1),
            number(offer.rate),
            number(offer.reserve)};
}

// The same reports rendered as text, as flat records and as JSON, with format passed along to
// printAnswer.
void printReports(const RatesDb &db, const ZayCheckResult &result, Format format)
{
    printAnswer(
        format,
        [&] {
            for (const ZayReport &report : result.reports) {
                // A carriage return inside the description becomes a line break, because printLine
                // would otherwise replace it as a control character.
                printLine(stdout, QString(report.description).replace(u'\r', u'\n'));
                for (const auto &row : report.rows)
                    printLine(stdout, textRow(row));
                printLine(stdout, QString());
            }
        },
        [&] {
            Records records;
            // Flat rows repeat the request's fields before every offer, so a request with no
            // offers produces no row at all.
            records.fields = RequestFields + OfferFields;
            for (const ZayReport &report : result.reports)
                for (const PairOffer &offer : report.offers)
                    records.add(requestValues(report) + offerValues(db, offer));
            return records;
        },
        [&] {
            QJsonArray requests;
            for (const ZayReport &report : result.reports) {
                Records offers;
                offers.fields = OfferFields;
                for (const PairOffer &offer : report.offers)
                    offers.add(offerValues(db, offer));
                // In JSON each request is one object, with its offers nested under "offers"
                // instead of being repeated per row.
                QJsonObject request = jsonObject(RequestFields, requestValues(report));
                request.insert(QStringLiteral("offers"), offers.toJson());
                requests.append(request);
            }
            QJsonArray bad;
            for (const ZayBadLine &line : result.bad)
                bad.append(
                    QJsonObject{{QStringLiteral("line"), line.lineNumber}, {QStringLiteral("error"), line.error}});
            // Only the JSON form carries the lapsed and kept counts and the bad lines; the text
            // and flat forms leave bad lines to stderr.
            return QJsonObject{{QStringLiteral("requests"), requests},
                               {QStringLiteral("lapsed"), result.lapsed},
                               {QStringLiteral("kept"), qint64(result.kept.size())},
                               {QStringLiteral("bad"), bad}};
        });
}

} // namespace

// Option errors are reported before the database is loaded, so a bad --format, --digits or --now
// costs no load.
int runAlerts(const Cli &cli)
{
    if (const int code = checkSource(cli); code != Ok)
        return code;
    if (!cli.isSet(cli.fileOpt))
        return fail(BadUsage, QStringLiteral("Команде alerts нужен файл заявок: --file ZAYFILE."));
    Format format = Format::Text;
    if (const int code = readFormat(cli, format); code != Ok)
        return code;
    int digits = Settings::Defaults().digits;
    if (const int code = readDigits(cli, digits); code != Ok)
        return code;
    // Without --now the check uses the system clock; with it, the value must parse in the request
    // file's own date format.
    QDateTime now = QDateTime::currentDateTime();
    if (cli.isSet(cli.nowOpt)) {
        now = parseZayDateTime(cli.value(cli.nowOpt));
        if (!now.isValid())
            return fail(BadUsage,
                        QStringLiteral("Параметр --now принимает время \"дд.мм.гггг чч:мм:сс\", а не %1.")
                            .arg(cli.value(cli.nowOpt)));
    }
    RatesDb db;
    if (const int code = loadDatabase(cli, db); code != Ok)
        return code;

    // The monitor starts without requests; a file named here that is not there is a mistake.
    if (!QFileInfo(cli.value(cli.fileOpt)).isFile())
        return fail(DataFailure, QStringLiteral("Файл заявок %1: файл не найден.").arg(cli.value(cli.fileOpt)));
    // The monitor's check after a reload: each reported request as the results window shows it.
    const ZayCheckResult result = runZayCheck(cli.value(cli.fileOpt), db, now, digits, cli.isSet(cli.dryRunOpt));
    if (!result.error.isEmpty())
        return fail(DataFailure, result.error);
    printReports(db, result, format);
    // Bad lines are printed after the report, so any valid requests are still shown, but one bad
    // line is enough to make the exit code DataFailure.
    for (const ZayBadLine &bad : result.bad)
        printLine(stderr, bad.error);
    return result.bad.isEmpty() ? Ok : DataFailure;
}
