// The module's side: the databases that come as an archive or from a rates server, and the date
// of any database.
#include "fetch.h"
#include "commands.h"
#include "module.h"

#include "net/download.h"
#include "ratesdb/refresh.h"
#include "util/deployment.h"
#include "util/errors.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

QString archiveFailure(const QString &archive)
{
    return QStringLiteral("Архив курсов %1 не распакован: это не архив, неверный пароль "
                          "или в нем нет ровно трех файлов 1.dat, 2.dat, 3.dat.")
        .arg(archive);
}

} // namespace

// Tries the sources in this order. A folder given with --dir is read in place. Otherwise the
// archive is --archive's file, or with --url a download into the temporary folder. The archive is
// unpacked into that folder's "members" subfolder and read from there. A PultaroError thrown on
// the way becomes DataFailure with its text.
int loadDatabaseInModule(const Cli &cli, RatesDb &db, QDateTime *date)
{
    try {
        if (cli.isSet(cli.dirOpt)) {
            const QDir dir(cli.value(cli.dirOpt));
            db = LoadDatabase(dir.path(), QString());
            if (date) {
                // The newest of the three files dates the database, as the archive's time would.
                QDateTime newest;
                for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
                    const QDateTime t = QFileInfo(dir.filePath(QLatin1String(name))).lastModified();
                    // The first file seeds newest, and later ones replace it only when newer, so
                    // the date is the latest of the three times.
                    if (!newest.isValid() || t > newest)
                        newest = t;
                }
                *date = DatabaseDate(newest);
            }
            return Ok;
        }
        // Needed even for --archive, because the members are unpacked here. The folder and its
        // contents are removed when it leaves scope, which is after LoadDatabase has returned.
        QTemporaryDir temp;
        if (!temp.isValid())
            return fail(DataFailure, QStringLiteral("Не удается создать временный каталог."));
        // Overwritten below when --url is set, so --url takes precedence over --archive.
        QString archive = cli.value(cli.archiveOpt);
        if (cli.isSet(cli.urlOpt)) {
            QString baseUrl = cli.value(cli.urlOpt);
            // Trailing slashes are dropped so that appending "/data.dat" gives a single slash; a
            // base ending in "//" loses both.
            while (baseUrl.endsWith(u'/'))
                baseUrl.chop(1);
            archive = temp.filePath(QStringLiteral("data.dat"));
            QString message;
            if (!downloadArchive(baseUrl, archive, message))
                return fail(DataFailure, message);
        }
        // --password overrides the deployment file's archive password.
        const QString password =
            cli.isSet(cli.passwordOpt) ? cli.value(cli.passwordOpt) : DeploymentValues().ArchivePassword;
        const QString members = temp.filePath(QStringLiteral("members"));
        const QDateTime fileTime = ZipUnzip(archive, members, password);
        // An invalid time is how ZipUnzip reports failure. When downloading, the message names the
        // URL rather than the temporary file's path.
        if (!fileTime.isValid())
            return fail(DataFailure, archiveFailure(cli.isSet(cli.urlOpt) ? cli.value(cli.urlOpt) : archive));
        db = LoadDatabase(members, QString());
        if (date)
            *date = DatabaseDate(fileTime);
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}

// Runs one download to completion in a local event loop. It returns true only for
// DownloadOutcome::Done, and message is filled from DownloadMessage whatever the outcome.
bool downloadArchive(const QString &baseUrl, const QString &path, QString &message)
{
    NetworkService network;
    ArchiveDownload download(network);
    // Progress goes to standard error only on a terminal, so redirected or piped runs get no
    // carriage-return updates.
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
    download.start(baseUrl + QStringLiteral("/data.dat"), path,
                   QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8(), DownloadLimits());
    // Returns once the finished handler has stored the outcome and quit the loop.
    loop.exec();
    // Ends the progress line with a newline, and only when a size was reported.
    if (showProgress && outcome.size > 0)
        std::fputc('\n', stderr);
    message = DownloadMessage(outcome);
    return outcome.kind == DownloadOutcome::Done;
}

// Default visibility keeps this symbol resolvable by name through QLibrary::resolve.
extern "C" __attribute__((visibility("default"))) const RatesModule *pultaro_rates_module()
{
    // A function-local static: the lambda runs on the first call only. The proxy setting is
    // therefore applied once, and every call returns the same table, whose sizes LoadRatesModule
    // compares with its own.
    static const RatesModule module = [] {
        // Set once, when the module is loaded: only its commands go on the network.
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        return RatesModule{RatesModuleVersion, sizeof(Cli), sizeof(RatesDb), loadDatabaseInModule,
                           runRecord,          runHistory,  runWatch};
    }();
    return &module;
}
