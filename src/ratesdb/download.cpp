/*
 * Fetches over HTTP with blocking waits: each call sends a GET through one shared network manager
 * and runs a local event loop until the headers or the end arrive. GetUrlSize reads only the
 * announced length and then aborts. DownloadFile streams the body to a file in blocks, reports
 * each block and polls a cancel flag. It sorts the result into not started, failed, cancelled or
 * done.
 */
#include "download.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace {

// The manager is made on the first call and parented to the application object. Redirects are
// followed, except from HTTPS to plain HTTP.
QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    return *manager;
}

// Every request is kept to HTTP/1.1, and the transfer timeout is in milliseconds.
QNetworkRequest request(const QString &url, const QByteArray &userAgent, int timeoutMs)
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    req.setTransferTimeout(timeoutMs);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return req;
}

// True only for a received status outside 200–299. A reply with no status at all counts as no
// error, so callers test for the status separately.
bool errorStatus(QNetworkReply *reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() && (status.toInt() < 200 || status.toInt() >= 300);
}

} // namespace

qint64 GetUrlSize(const QString &url, int timeoutMs)
{
    // Returns the announced Content-Length, or 0 for no status, a non-2xx status, a missing
    // header, non-numeric text, or a value of 0 or less.
    QNetworkRequest req = request(url, "GetUrlSize", timeoutMs);
    // Bypass every cache: the size must be the server's own.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setRawHeader("Cache-Control", "no-cache");
    req.setRawHeader("Pragma", "no-cache");
    QNetworkReply *reply = network().get(req);
    QEventLoop loop;
    // The headers are all that is needed; the body is never read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished())
        loop.exec();
    qint64 size = 0;
    if (!errorStatus(reply) && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() &&
        reply->hasRawHeader("Content-Length")) {
        bool ok = false;
        const qint64 value = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        size = ok && value > 0 ? value : 0;
    }
    // Aborting keeps the body from being downloaded.
    reply->abort();
    reply->deleteLater();
    return size;
}

DownloadOutcome DownloadFile(const QString &url, const QString &path, const std::function<void(qint64)> &onBlock,
                             const bool *cancel, int timeoutMs)
{
    DownloadOutcome outcome;
    const QByteArray agent = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    QNetworkReply *reply = network().get(request(url, agent, timeoutMs));
    // The reply buffers about one block at a time while the file is written.
    reply->setReadBufferSize(DownloadBlockSize);

    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    if (!reply->isFinished() && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        loop.exec();
    // An error with no data and no status means no server answered, so nothing was transferred.
    if (reply->error() != QNetworkReply::NoError && reply->bytesAvailable() == 0 &&
        !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        outcome.kind = DownloadOutcome::NotStarted;
        outcome.error = reply->errorString();
        reply->deleteLater();
        return outcome;
    }
    // A 404, for example, gives "HTTP 404" plus the reason phrase, and no file is touched.
    if (errorStatus(reply)) {
        outcome.kind = DownloadOutcome::NotStarted;
        outcome.error = QStringLiteral("HTTP %1 %2")
                            .arg(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        reply->abort();
        reply->deleteLater();
        return outcome;
    }

    const QString dir = QFileInfo(path).absolutePath();
    QFile file(path);
    // Missing parent folders are created, and an existing file at the path is emptied.
    if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = file.errorString();
        reply->abort();
        reply->deleteLater();
        return outcome;
    }

    bool cancelled = false;
    bool writeFailed = false;
    // From here on, each new chunk of body also wakes the loop.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, &QEventLoop::quit);
    for (;;) {
        // The cancel flag is read only after a block is written. While no data arrives, a cancel
        // waits for the next chunk or the end.
        while (reply->bytesAvailable() > 0 && !cancelled && !writeFailed) {
            const QByteArray block = reply->read(DownloadBlockSize);
            if (file.write(block) != block.size()) {
                writeFailed = true;
                break;
            }
            if (onBlock)
                onBlock(block.size());
            // Seen after the block in hand has been written.
            cancelled = cancel && *cancel;
        }
        if (cancelled || writeFailed || (reply->isFinished() && reply->bytesAvailable() == 0))
            break;
        loop.exec();
    }
    file.close();

    // Bytes already written stay in the file when the download is cancelled or fails.
    if (cancelled) {
        outcome.kind = DownloadOutcome::Cancelled;
        reply->abort();
    } else if (writeFailed) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = file.errorString();
        reply->abort();
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = reply->errorString();
    } else {
        // A body shorter than its announced length is broken off, not done.
        const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
        // For example, 1000 bytes announced with 600 on disk gives "600 of 1000 bytes". With no
        // Content-Length, any length counts as done.
        if (announced.isValid() && announced.toLongLong() != file.size()) {
            outcome.kind = DownloadOutcome::Failed;
            outcome.error = QStringLiteral("%1 of %2 bytes").arg(file.size()).arg(announced.toLongLong());
        } else {
            outcome.kind = DownloadOutcome::Done;
        }
    }
    reply->deleteLater();
    return outcome;
}
