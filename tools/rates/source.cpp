#include "source.h"

#include "net/download.h"
#include "ratesdb/refresh.h"
#include "util/deployment.h"
#include "util/errors.h"

#include <QTemporaryDir>

#include <unistd.h>

namespace {

QString archiveFailure(const QString &archive)
{
    return QStringLiteral("Архив курсов %1 не распакован: это не архив, неверный пароль "
                          "или в нем нет ровно трех файлов 1.dat, 2.dat, 3.dat.")
        .arg(archive);
}

// Fetches BASEURL/data.dat the way the monitor does: the size check, then the transfer.
bool downloadArchive(const QString &baseUrl, const QString &path, QString &message)
{
    const QString url = baseUrl + QStringLiteral("/data.dat");
    const qint64 size = GetUrlSize(url);
    if (size < MinArchiveSize) {
        message = MsgNoServer;
        return false;
    }
    if (size > MaxArchiveSize) {
        message = MsgTransferBroken.arg(MsgArchiveTooLarge);
        return false;
    }
    const bool showProgress = isatty(STDERR_FILENO);
    qint64 received = 0;
    const DownloadOutcome outcome = DownloadFile(
        url, path,
        [&](qint64 block) {
            received += block;
            if (showProgress)
                std::fprintf(stderr, "\r%lld / %lld", static_cast<long long>(received), static_cast<long long>(size));
        },
        nullptr);
    if (showProgress)
        std::fputc('\n', stderr);
    if (outcome.kind == DownloadOutcome::Done)
        return true;
    if (outcome.kind == DownloadOutcome::NotStarted)
        message = MsgNoInternet;
    else if (outcome.kind == DownloadOutcome::TooLarge)
        message = MsgTransferBroken.arg(MsgArchiveTooLarge);
    else
        message = MsgTransferBroken.arg(outcome.error);
    return false;
}

} // namespace

int checkSource(const Cli &cli)
{
    if (int(cli.isSet(cli.dirOpt)) + int(cli.isSet(cli.archiveOpt)) + int(cli.isSet(cli.urlOpt)) != 1)
        return fail(BadUsage, QStringLiteral("Укажите ровно один источник базы курсов: --dir, --archive или --url."));
    return Ok;
}

int loadDatabase(const Cli &cli, RatesDb &db)
{
    try {
        if (cli.isSet(cli.dirOpt)) {
            db = LoadDatabase(cli.value(cli.dirOpt), QString());
            return Ok;
        }
        QTemporaryDir temp;
        if (!temp.isValid())
            return fail(DataFailure, QStringLiteral("Не удается создать временный каталог."));
        QString archive = cli.value(cli.archiveOpt);
        if (cli.isSet(cli.urlOpt)) {
            QString baseUrl = cli.value(cli.urlOpt);
            while (baseUrl.endsWith(u'/'))
                baseUrl.chop(1);
            archive = temp.filePath(QStringLiteral("data.dat"));
            QString message;
            if (!downloadArchive(baseUrl, archive, message))
                return fail(DataFailure, message);
        }
        const QString password =
            cli.isSet(cli.passwordOpt) ? cli.value(cli.passwordOpt) : DeploymentValues().ArchivePassword;
        const QString members = temp.filePath(QStringLiteral("members"));
        if (!ZipUnzip(archive, members, password).isValid())
            return fail(DataFailure, archiveFailure(cli.isSet(cli.urlOpt) ? cli.value(cli.urlOpt) : archive));
        db = LoadDatabase(members, QString());
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}
