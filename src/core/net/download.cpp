/*
 * Fetches the rates archive in two network jobs: a headers-only size query, then, if the announced
 * length is acceptable, a transfer streamed into a file. ArchiveDownload chains them through
 * sizeKnown and transferred, and end() turns each result into a single finished signal. The free
 * functions build the requests and turn outcomes into the program's Russian messages.
 */
#include "download.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QUrl>

QString ArchiveUrl(const QString &serverBaseUrl) { return serverBaseUrl + QStringLiteral("/data.dat"); }

QByteArray TransferUserAgent() { return QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8(); }

NetRequest sizeQueryRequest(const QString &url, int silenceMs)
{
    NetRequest r;
    r.url = QUrl(url);
    r.userAgent = "GetUrlSize";
    r.headersOnly = true;
    r.bypassCache = true;
    r.silenceMs = silenceMs;
    return r;
}

qint64 AnnouncedSize(const NetResult &result)
{
    // A length counts only from a completed answer that gave one above zero. Anything else is 0,
    // which falls below MinArchiveSize.
    return result.status == NetResult::Done && result.hasLength && result.length > 0 ? result.length : 0;
}

QString sizeQueryFailure(const QString &url, const NetResult &result)
{
    const QUrl address(url);
    // QUrl::port() is -1 when the address names no port, so only the host is shown then.
    const QString server = QStringLiteral("Сервер ") +
        (address.port() > 0 ? address.host() + u':' + QString::number(address.port()) : address.host());
    switch (result.status) {
    case NetResult::HttpError:
        return server + QStringLiteral(" ответил ") + QString::number(result.httpStatus) + u'.';
    case NetResult::Done:
        if (!result.hasLength)
            return server + QStringLiteral(" не сообщил размер архива курсов.");
        // A length of 500 reads "… сообщил размер архива курсов 500 байт: это не архив."
        return server + QStringLiteral(" сообщил размер архива курсов %1 байт: это не архив.").arg(result.length);
    default:
        return server + QStringLiteral(": ") + result.error + u'.';
    }
}

NetRequest transferRequest(const QString &url, const QString &path, const DownloadLimits &limits)
{
    NetRequest r;
    r.url = QUrl(url);
    r.filePath = path;
    r.maxBodySize = limits.maxSize;
    r.silenceMs = limits.silenceMs;
    return r;
}

QString downloadMessage(const DownloadOutcome &outcome)
{
    switch (outcome.kind) {
    case DownloadOutcome::NoServer:
        // "\r" is the program's line break, so the server's reason gets its own line.
        return outcome.error.isEmpty() ? MsgNoServer : MsgNoServer + u'\r' + outcome.error;
    case DownloadOutcome::NotStarted:
        return MsgNoInternet;
    case DownloadOutcome::Failed:
        return MsgTransferBroken.arg(outcome.error);
    case DownloadOutcome::TooLarge:
        return MsgTransferBroken.arg(MsgArchiveTooLarge);
    case DownloadOutcome::Done:
    case DownloadOutcome::Cancelled:
    case DownloadOutcome::NotAsked:
        break;
    }
    return {};
}

ArchiveDownload::ArchiveDownload(NetworkService &network, QObject *parent) : QObject(parent), m_network(network) { }

void ArchiveDownload::start(const QString &url, const QString &path, const QByteArray &userAgent,
                            const DownloadLimits &limits)
{
    // A new start first ends any download under way, which emits Cancelled for the old one.
    cancel();
    m_url = url;
    m_path = path;
    m_userAgent = userAgent;
    m_limits = limits;
    m_size = 0;
    m_job = m_network.start(sizeQueryRequest(url, limits.silenceMs));
    connect(m_job, &NetJob::finished, this, &ArchiveDownload::sizeKnown);
}

void ArchiveDownload::cancel()
{
    // While transferStarting is being delivered, m_job is null, so a plain cancel would do
    // nothing. The flag is checked by sizeKnown once the signal returns.
    if (m_starting) {
        m_cancelledWhileStarting = true;
        return;
    }
    if (NetJob *job = m_job) {
        m_job = nullptr;
        job->disconnect(this);
        job->cancel();
        end(DownloadOutcome::Cancelled);
    }
}

void ArchiveDownload::sizeKnown(const NetResult &result)
{
    m_job = nullptr;
    m_size = AnnouncedSize(result);
    // A failed query yields 0 and so ends here as NoServer. An oversized archive is refused before
    // any byte is written.
    if (m_size < MinArchiveSize) {
        end(DownloadOutcome::NoServer, sizeQueryFailure(m_url, result));
        return;
    }
    if (m_size > m_limits.maxSize) {
        end(DownloadOutcome::TooLarge);
        return;
    }
    m_starting = true;
    m_cancelledWhileStarting = false;
    emit transferStarting(m_size);
    m_starting = false;
    if (m_cancelledWhileStarting) {
        end(DownloadOutcome::Cancelled);
        return;
    }
    NetRequest request = transferRequest(m_url, m_path, m_limits);
    // transferRequest sets no user agent; the transfer gets the caller's, unlike the size query's
    // fixed one.
    request.userAgent = m_userAgent;
    m_job = m_network.start(request);
    // The announced size is reported as the total, not the job's own figure.
    connect(m_job, &NetJob::progress, this, [this](qint64 received, qint64) { emit progress(received, m_size); });
    connect(m_job, &NetJob::finished, this, &ArchiveDownload::transferred);
}

void ArchiveDownload::transferred(const NetResult &result)
{
    m_job = nullptr;
    switch (result.status) {
    case NetResult::Done:
        end(DownloadOutcome::Done);
        return;
    case NetResult::NoAnswer:
        // A missing answer and an error status both end as NotStarted, carrying the network's
        // reason.
        end(DownloadOutcome::NotStarted, result.error);
        return;
    case NetResult::HttpError:
        end(DownloadOutcome::NotStarted, result.error);
        return;
    case NetResult::TooLarge:
        end(DownloadOutcome::TooLarge);
        return;
    case NetResult::Cancelled:
        end(DownloadOutcome::Cancelled);
        return;
    case NetResult::Broken:
    case NetResult::WriteFailed:
        end(DownloadOutcome::Failed, result.error);
        return;
    }
}

void ArchiveDownload::end(DownloadOutcome::Kind kind, const QString &error)
{
    DownloadOutcome outcome;
    outcome.kind = kind;
    outcome.error = error;
    outcome.size = m_size;
    // m_size is cleared before emitting, so only the outcome carries the announced length.
    m_size = 0;
    emit finished(outcome);
}
