#include "source.h"

#include "net/download.h"
#include "ratesdb/refresh.h"
#include "util/deployment.h"
#include "util/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <unistd.h>

#include <utility>

namespace {

QString archiveFailure(const QString &archive, const QString &why)
{
    return QStringLiteral("Архив курсов %1 не распакован: %2.").arg(archive, why);
}

// Fetches BASEURL/data.dat into path the way the monitor does: the same size check and transfer,
// with the same limits and messages. False with the message set on failure.
bool downloadArchive(const QString &baseUrl, const QString &path, QString &message)
{
    QNetworkProxyFactory::setUseSystemConfiguration(true);
    NetworkService network;
    ArchiveDownload download(network);
    const bool showProgress = isatty(STDERR_FILENO);
    QObject::connect(&download, &ArchiveDownload::progress, [showProgress](qint64 received, qint64 size) {
        if (showProgress)
            std::fprintf(stderr, "\r%lld / %lld", static_cast<long long>(received), static_cast<long long>(size));
    });
    DownloadOutcome outcome;
    // A command-line run has nothing else to do meanwhile: it waits here for the end.
    QEventLoop loop;
    QObject::connect(&download, &ArchiveDownload::finished, &loop, [&](const DownloadOutcome &o) {
        outcome = o;
        loop.quit();
    });
    download.start(ArchiveUrl(baseUrl), path, TransferUserAgent(), DownloadLimits());
    loop.exec();
    if (showProgress && outcome.size > 0)
        std::fputc('\n', stderr);
    message = downloadMessage(outcome);
    return outcome.kind == DownloadOutcome::Done;
}

// The monitor's own reload from a working folder of this run: the members are parsed while the
// archive unpacks, and the database is dated as the monitor dates it.
int loadArchive(const Cli &cli, RatesDb &db, QDateTime *date, const QString &monitorArchive = QString())
{
    QTemporaryDir temp;
    const ReloadPlaces places = ReloadPlacesIn(temp.path());
    if (!temp.isValid() || !QDir().mkpath(places.tempDir))
        return fail(DataFailure, QStringLiteral("Не удается создать временный каталог."));
    const QString fresh = places.freshArchive();
    const QString archive = !monitorArchive.isEmpty() ? monitorArchive
        : cli.isSet(cli.urlOpt)                       ? cli.value(cli.urlOpt)
                                                      : cli.value(cli.archiveOpt);
    if (monitorArchive.isEmpty() && cli.isSet(cli.urlOpt)) {
        QString baseUrl = archive;
        while (baseUrl.endsWith(u'/'))
            baseUrl.chop(1);
        QString message;
        if (!downloadArchive(baseUrl, fresh, message))
            return fail(DataFailure, message);
    } else if (!QFile::link(QFileInfo(archive).absoluteFilePath(), fresh)) {
        // A link rather than a copy: the archive is read once, and its time dates the database.
        return fail(DataFailure, archiveFailure(archive, QStringLiteral("не удается прочитать файл")));
    }
    const QString password =
        cli.isSet(cli.passwordOpt) ? cli.value(cli.passwordOpt) : deploymentValues().ArchivePassword;
    ReloadFromDiskResult result = reloadFromDisk(places, password, QString());
    if (result.outcome != ReloadFromDiskResult::Loaded)
        return fail(DataFailure, archiveFailure(archive, result.failure));
    db = std::move(result.db);
    if (date)
        *date = result.date;
    return Ok;
}

} // namespace

int checkSource(const Cli &cli)
{
    if (int(cli.isSet(cli.dirOpt)) + int(cli.isSet(cli.archiveOpt)) + int(cli.isSet(cli.urlOpt)) != 1)
        return fail(BadUsage, QStringLiteral("Укажите ровно один источник базы курсов: --dir, --archive или --url."));
    return Ok;
}

int loadDatabase(const Cli &cli, RatesDb &db, QDateTime *date, DbIndex index)
{
    try {
        if (!cli.isSet(cli.dirOpt))
            return loadArchive(cli, db, date);
        const QDir dir(cli.value(cli.dirOpt));
        db = LoadDatabase(dir.path(), QString(), nullptr, nullptr, index);
        if (date) {
            // The newest of the three files dates the database, as the archive's time would.
            QDateTime newest;
            for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
                const QDateTime t = QFileInfo(dir.filePath(QLatin1String(name))).lastModified();
                if (!newest.isValid() || t > newest)
                    newest = t;
            }
            *date = databaseDate(newest);
        }
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}

int loadSourceOrMonitorArchive(const Cli &cli, RatesDb &db)
{
    const int sources = int(cli.isSet(cli.dirOpt)) + int(cli.isSet(cli.archiveOpt)) + int(cli.isSet(cli.urlOpt));
    if (sources > 1)
        return checkSource(cli);
    if (sources == 1)
        return loadDatabase(cli, db);
    // The copy of the last archive the monitor loaded, kept in its cache folder.
    const QString archive = WorkingPlaces().keptArchive;
    if (!QFileInfo(archive).isFile())
        return fail(BadUsage,
                    QStringLiteral("Нет базы курсов, по которой можно узнать валюты: монитор еще не "
                                   "загружал курсы. Укажите источник: --dir, --archive или --url."));
    try {
        return loadArchive(cli, db, nullptr, archive);
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
}
