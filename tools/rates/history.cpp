// pultaro-rates history --from NAME --to NAME [--since T] [--until T] [--format text|tsv|csv|json]
#include "historycli.h"

#include "alerts/zay.h"
#include "bestrates/formatnumber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace historycli;
using namespace Qt::StringLiterals;

namespace {

const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// Machine formats keep every digit: the shortest text that reads back as the same double.
QString exact(double x) { return QString::number(x, 'g', QLocale::FloatingPointShortest); }

QString csvField(const QString &text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    return u'"' + QString(text).replace(u"\""_s, u"\"\""_s) + u'"';
}

QStringList machineFields(const StoredPoint &p)
{
    return {p.dbDate.toString(TimeFormat),
            p.recorded.toLocalTime().toString(TimeFormat),
            QString::number(p.fromId),
            QString::number(p.toId),
            p.hasOffer ? exact(p.rate) : QString(),
            p.hasOffer ? QString::number(p.exchangerId) : QString(),
            p.hasOffer ? p.exchangerName : QString(),
            p.hasOffer ? exact(p.reserve) : QString(),
            QString::number(p.offers),
            exact(p.reserveSum)};
}

const QStringList Header = {u"db_date"_s,      u"recorded"_s,  u"from_id"_s, u"to_id"_s,  u"rate"_s,
                            u"exchanger_id"_s, u"exchanger"_s, u"reserve"_s, u"offers"_s, u"reserve_sum"_s};

} // namespace

int RunHistory(const QStringList &args)
{
    const QString usage =
        QStringLiteral("Usage: pultaro-rates history --from NAME --to NAME [--since \"dd.MM.yyyy HH:mm:ss\"] "
                       "[--until \"dd.MM.yyyy HH:mm:ss\"] [--format text|tsv|csv|json] [--history FILE]");
    QCommandLineParser parser;
    const QCommandLineOption from = fromOption();
    const QCommandLineOption to = toOption();
    const QCommandLineOption since(QStringLiteral("since"), QStringLiteral("First database date shown."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption until(QStringLiteral("until"), QStringLiteral("Last database date shown."),
                                   QStringLiteral("TIME"));
    const QCommandLineOption format(QStringLiteral("format"), QStringLiteral("text (default), tsv, csv or json."),
                                    QStringLiteral("FORMAT"), QStringLiteral("text"));
    parser.addOptions({from, to, since, until, format, historyOption()});
    if (const int code = parse(parser, args, usage); code >= 0)
        return code;
    if (parser.positionalArguments().size() != 1)
        return fail(BadUsage, usage);
    if (parser.value(from).isEmpty() || parser.value(to).isEmpty())
        return fail(BadUsage, QStringLiteral("Give both --from and --to."));
    const QString kind = parser.value(format);
    if (kind != u"text" && kind != u"tsv" && kind != u"csv" && kind != u"json")
        return fail(BadUsage, QStringLiteral("--format takes text, tsv, csv or json."));
    QDateTime bounds[2];
    for (int i = 0; i < 2; ++i) {
        const QCommandLineOption &option = i == 0 ? since : until;
        if (!parser.isSet(option))
            continue;
        bounds[i] = ParseZayDateTime(parser.value(option));
        if (!bounds[i].isValid())
            return fail(BadUsage, QStringLiteral("--%1 takes \"dd.MM.yyyy HH:mm:ss\".").arg(option.names().first()));
    }

    HistoryStore store;
    if (const int code = openStore(store, parser); code != Ok)
        return code;
    QVector<StoredPoint> points;
    try {
        points = store.points({parser.value(from), parser.value(to)}, bounds[0], bounds[1]);
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }

    if (kind == u"json") {
        QJsonArray array;
        for (const StoredPoint &p : points) {
            QJsonObject o;
            o[u"db_date"_s] = p.dbDate.toString(TimeFormat);
            o[u"recorded"_s] = p.recorded.toLocalTime().toString(TimeFormat);
            o[u"from_id"_s] = p.fromId;
            o[u"to_id"_s] = p.toId;
            o[u"rate"_s] = p.hasOffer ? QJsonValue(p.rate) : QJsonValue();
            o[u"exchanger_id"_s] = p.hasOffer ? QJsonValue(p.exchangerId) : QJsonValue();
            o[u"exchanger"_s] = p.hasOffer ? QJsonValue(p.exchangerName) : QJsonValue();
            o[u"reserve"_s] = p.hasOffer ? QJsonValue(p.reserve) : QJsonValue();
            o[u"offers"_s] = p.offers;
            o[u"reserve_sum"_s] = p.reserveSum;
            array.append(o);
        }
        std::fputs(QJsonDocument(array).toJson(QJsonDocument::Indented).constData(), stdout);
        return Ok;
    }
    if (kind == u"tsv" || kind == u"csv") {
        const bool csv = kind == u"csv";
        auto row = [csv](QStringList fields) {
            if (csv)
                for (QString &f : fields)
                    f = csvField(f);
            else
                for (QString &f : fields) // a tab or a line end in a name would break the row
                    f.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
            return fields.join(csv ? u',' : u'\t');
        };
        printLine(stdout, row(Header));
        for (const StoredPoint &p : points)
            printLine(stdout, row(machineFields(p)));
        return Ok;
    }
    // text: for reading, numbers as the monitor writes them.
    for (const StoredPoint &p : points) {
        const QString when = p.dbDate.toString(TimeFormat);
        if (!p.hasOffer) {
            printLine(stdout, QStringLiteral("%1  нет предложений").arg(when));
            continue;
        }
        printLine(stdout,
                  QStringLiteral("%1  %2  %3  резерв %4  предложений %5  сумма резервов %6")
                      .arg(when, exact(p.rate), p.exchangerName, FormatNumber(p.reserve, 12, 1),
                           QString::number(p.offers), FormatNumber(p.reserveSum, 12, 1)));
    }
    return Ok;
}
