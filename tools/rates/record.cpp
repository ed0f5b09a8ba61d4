// pultaro-rates record (--dir DIR | --archive FILE [--password P] | --url BASEURL) [--from NAME --to NAME]
#include "historycli.h"

#include "alerts/zay.h"
#include "fetch.h"
#include "ratesdb/refresh.h"
#include "settings/settings.h"
#include "util/deployment.h"
#include "util/textutil.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace historycli;

namespace {

// The database and its date, as a reload of the monitor would have them.
struct Loaded {
    RatesDb db;
    QDateTime date;
};

int load(const QCommandLineParser &parser, Loaded &out)
{
    try {
        if (parser.isSet(QStringLiteral("dir"))) {
            const QDir dir(parser.value(QStringLiteral("dir")));
            out.db = LoadDatabase(dir.path(), QString());
            // The newest of the three files dates the database, as the archive's time would.
            QDateTime newest;
            for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
                const QDateTime t = QFileInfo(dir.filePath(QLatin1String(name))).lastModified();
                if (!newest.isValid() || t > newest)
                    newest = t;
            }
            out.date = DatabaseDate(newest);
            return Ok;
        }
        QTemporaryDir temp;
        if (!temp.isValid())
            return fail(DataFailure, QStringLiteral("Не удается создать временный каталог."));
        QString archive = parser.value(QStringLiteral("archive"));
        if (parser.isSet(QStringLiteral("url"))) {
            QString baseUrl = parser.value(QStringLiteral("url"));
            while (baseUrl.endsWith(u'/'))
                baseUrl.chop(1);
            archive = temp.filePath(QStringLiteral("data.dat"));
            QString message;
            if (!downloadArchive(baseUrl, archive, message))
                return fail(DataFailure, message);
        }
        const QString password = parser.isSet(QStringLiteral("password")) ? parser.value(QStringLiteral("password"))
                                                                          : DeploymentValues().ArchivePassword;
        const QString members = temp.filePath(QStringLiteral("members"));
        const QDateTime fileTime = ZipUnzip(archive, members, password);
        if (!fileTime.isValid())
            return fail(DataFailure,
                        QStringLiteral("Архив курсов %1 не распакован: это не архив, неверный пароль "
                                       "или в нем нет ровно трех файлов 1.dat, 2.dat, 3.dat.")
                            .arg(parser.isSet(QStringLiteral("url")) ? parser.value(QStringLiteral("url")) : archive));
        out.db = LoadDatabase(members, QString());
        out.date = DatabaseDate(fileTime);
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}

} // namespace

int RunRecord(const QStringList &args)
{
    const QString usage = QStringLiteral("Usage: pultaro-rates record (--dir DIR | --archive FILE [--password P] | "
                                         "--url BASEURL) [--from NAME --to NAME] [--history FILE]");
    QCommandLineParser parser;
    const QCommandLineOption from = fromOption();
    const QCommandLineOption to = toOption();
    parser.addOptions(
        {{QStringLiteral("dir"), QStringLiteral("Directory with 1.dat, 2.dat, 3.dat."), QStringLiteral("DIR")},
         {QStringLiteral("archive"), QStringLiteral("Rates archive to unpack."), QStringLiteral("FILE")},
         {QStringLiteral("url"), QStringLiteral("Base address of a rates server to download from."),
          QStringLiteral("BASEURL")},
         {QStringLiteral("password"), QStringLiteral("Archive password (default: the deployment's)."),
          QStringLiteral("P")},
         from,
         to,
         historyOption()});
    if (const int code = parse(parser, args, usage); code >= 0)
        return code;
    if (parser.positionalArguments().size() != 1)
        return fail(BadUsage, usage);
    if (int(parser.isSet(QStringLiteral("dir"))) + int(parser.isSet(QStringLiteral("archive"))) +
            int(parser.isSet(QStringLiteral("url"))) !=
        1)
        return fail(BadUsage, QStringLiteral("Give exactly one of --dir, --archive and --url."));
    if (parser.isSet(from) != parser.isSet(to))
        return fail(BadUsage, QStringLiteral("Give both --from and --to, or neither."));

    Loaded loaded;
    if (const int code = load(parser, loaded); code != Ok)
        return code;
    const HistoryPair given{parser.value(from), parser.value(to)};
    for (const QString &name : {given.from, given.to})
        if (!name.isEmpty() && loaded.db.IndexOfValuta(name) < 0)
            return fail(BadUsage, QStringLiteral("Неизвестная валюта: %1").arg(name));

    HistoryStore store;
    if (const int code = openStore(store, parser); code != Ok)
        return code;
    try {
        QVector<HistoryPair> alerts;
        try {
            alerts = AlertPairs(ReadZayFile(MonitorDataDir() + QStringLiteral("/zay.dat")).lines, loaded.db);
        } catch (const PultaroError &) {
            // An unreadable request file is the alert check's to report.
        }
        const QDateTime now = QDateTime::currentDateTime();
        const QVector<HistoryPair> pairs = PairsToRecord(store.watched(), given, alerts);
        QVector<HistoryPoint> points;
        for (const HistoryPair &pair : pairs)
            if (auto p = PointOfPair(loaded.db, pair, loaded.date, now))
                points.push_back(std::move(*p));
        const HistoryWriteResult written = store.write(points);
        store.applyRetention(StoredHistoryDays(SettingsFilePath()), now);
        printLine(stdout,
                  QStringLiteral("База от %1: записано курсов %2, уже были записаны %3")
                      .arg(loaded.date.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                      .arg(written.added)
                      .arg(written.unchanged));
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}
