/*
 * Runs HTTP requests over one shared QNetworkAccessManager, each as a NetJob driven by its reply's
 * signals. start() creates the job and opens hop 0. metaDataChanged reaches onHeaders, which
 * either opens a fresh reply for a redirect or judges the final status, length and target file.
 * readyRead reaches onData, which takes the body in NetBlockSize blocks, and the reply's finished
 * reaches onFinished for the last checks. Every ending, including a timeout from the silence or
 * total timer, passes through finish(): it runs once, releases the reply and file, emits finished
 * and schedules the job's deletion.
 */
#include "network.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {

// Qt's own error strings are English and sometimes about files ("file to open is a directory"):
// none of them reaches a message.
QString networkErrorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("сервер отклонил соединение");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("сервер закрыл соединение");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("сервер не найден");
    case QNetworkReply::TimeoutError:
        return QStringLiteral("сервер не отвечает");
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("не удалось установить защищенное соединение");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
        return QStringLiteral("сеть недоступна");
    case QNetworkReply::TooManyRedirectsError:
        return QStringLiteral("слишком много перенаправлений");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("перенаправление на незащищенный адрес отклонено");
    case QNetworkReply::ProtocolUnknownError:
        return QStringLiteral("неподдерживаемый протокол");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return QStringLiteral("ошибка прокси-сервера");
    case QNetworkReply::ContentNotFoundError:
        return QStringLiteral("файл на сервере не найден");
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::AuthenticationRequiredError:
        return QStringLiteral("сервер отказал в доступе");
    default:
        // Codes without their own wording show Qt's enum value, so the cause can still be looked
        // up.
        return QStringLiteral("ошибка сети (код %1)").arg(int(error));
    }
}

bool redirectStatus(int status)
{
    // Only these statuses follow a Location; any other 3xx, such as 304, reaches the non-2xx check
    // and ends as HttpError.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QVariant statusOf(const QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); }

} // namespace

QString httpStatusText(int status)
{
    // Any 3xx gets the redirect wording, whether it was refused or redirects were off, as in a
    // form post.
    if (status >= 300 && status < 400)
        return QStringLiteral("сервер ответил перенаправлением (код %1)").arg(status);
    return QStringLiteral("сервер ответил кодом %1").arg(status);
}

NetworkService::NetworkService(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    // Redirects are followed hop by hop by each job, never by the manager.
    m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

NetworkService::~NetworkService()
{
    // Jobs first: each drops its reply while the manager still exists.
    qDeleteAll(findChildren<NetJob *>(Qt::FindDirectChildrenOnly));
}

// The job opens its first hop at once, and every ending comes from a reply signal, a timer or
// cancel(), so nothing is emitted before the event loop runs.
NetJob *NetworkService::start(const NetRequest &request)
{
    auto *job = new NetJob(m_manager, request, this);
    job->open(request.url, 0);
    return job;
}

NetJob::NetJob(QNetworkAccessManager *manager, NetRequest request, QObject *parent)
    : QObject(parent),
      m_manager(manager),
      m_request(std::move(request)),
      m_silence(new QTimer(this)),
      m_total(new QTimer(this))
{
    m_silence->setSingleShot(true);
    m_total->setSingleShot(true);
    connect(m_silence, &QTimer::timeout, this, [this] { onTimeout(false); });
    connect(m_total, &QTimer::timeout, this, [this] { onTimeout(true); });
    // Started once for the job, not per hop, so totalMs covers the whole redirect chain; the
    // silence timer is restarted in open(), onHeaders and onData instead.
    if (m_request.totalMs > 0)
        m_total->start(m_request.totalMs);
}

NetJob::~NetJob() { dropReply(); }

void NetJob::dropReply()
{
    // m_reply is cleared and the reply disconnected before abort(), so a finished signal raised by
    // the abort never reaches onFinished; deleteLater because this often runs inside that reply's
    // own signal.
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
}

// Starts one hop of the request; m_headersTaken is reset so that onHeaders judges this hop's
// answer afresh.
void NetJob::open(const QUrl &url, int hop)
{
    m_url = url;
    m_hop = hop;
    m_headersTaken = false;
    QNetworkRequest req(url);
    if (!m_request.userAgent.isEmpty())
        req.setHeader(QNetworkRequest::UserAgentHeader, m_request.userAgent);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // A compressed answer has no length of the resource itself, and the size check needs one.
    req.setRawHeader("Accept-Encoding", "identity");
    if (m_request.bypassCache) {
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setRawHeader("Cache-Control", "no-cache");
        req.setRawHeader("Pragma", "no-cache");
    }
    QNetworkReply *reply = nullptr;
    // Only hop 0 posts the body: a followed redirect is fetched with GET, so the body is never
    // sent twice.
    if (!m_request.postContentType.isEmpty() && hop == 0) {
        req.setHeader(QNetworkRequest::ContentTypeHeader, m_request.postContentType);
        reply = m_manager->post(req, m_request.postBody);
    } else {
        reply = m_manager->get(req);
    }
    m_reply = reply;
    // Bounds what the reply holds: the rest waits in the socket until it is read.
    reply->setReadBufferSize(NetBlockSize);
    connect(reply, &QNetworkReply::metaDataChanged, this, &NetJob::onHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &NetJob::onData);
    connect(reply, &QNetworkReply::finished, this, &NetJob::onFinished);
    if (m_request.silenceMs > 0)
        m_silence->start(m_request.silenceMs);
}

// Runs once per hop, on the first signal whose reply carries a status, and decides in turn:
// redirect, non-2xx status, length, headers only, size bound, target file; then it reads any body
// already waiting.
void NetJob::onHeaders()
{
    QNetworkReply *reply = m_reply;
    if (m_finished || !reply || m_headersTaken)
        return;
    const QVariant status = statusOf(reply);
    if (!status.isValid())
        return;
    if (m_request.silenceMs > 0)
        m_silence->start(m_request.silenceMs);
    m_headersTaken = true;
    m_result.httpStatus = status.toInt();

    const QVariant location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
    if (m_request.followRedirects && redirectStatus(m_result.httpStatus) && location.isValid()) {
        // Qt's own following keeps one reply for the whole chain and merges each hop's headers
        // into it; a hop sent again on a closing connection then gives a length like "47, 6405".
        // A fresh reply per hop has the final answer's headers only.
        const QUrl to = m_url.resolved(location.toUrl());
        const QString scheme = to.scheme().toLower();
        // Hop 0 is the first request, so at most MaxRedirects (10) redirects are followed; the
        // next one, or one leaving http and https or going from https to http, ends as NoAnswer.
        if (scheme != u"http" && scheme != u"https")
            finish(NetResult::NoAnswer, networkErrorText(QNetworkReply::ProtocolUnknownError));
        else if (m_url.scheme().toLower() == u"https" && scheme == u"http")
            finish(NetResult::NoAnswer, networkErrorText(QNetworkReply::InsecureRedirectError));
        else if (m_hop == MaxRedirects)
            finish(NetResult::NoAnswer, networkErrorText(QNetworkReply::TooManyRedirectsError));
        else {
            // The old reply goes first, so none of its late signals reaches this job once the next
            // hop's reply becomes m_reply.
            dropReply();
            open(to, m_hop + 1);
        }
        return;
    }
    if (m_result.httpStatus < 200 || m_result.httpStatus >= 300) {
        finish(NetResult::HttpError, httpStatusText(m_result.httpStatus));
        return;
    }
    // The raw header: a number or nothing.
    if (reply->hasRawHeader("Content-Length")) {
        bool ok = false;
        const qint64 value = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        // A value such as "abc" or "-1" leaves hasLength false, which turns off both the size
        // check up front and the short-body check.
        m_result.hasLength = ok && value >= 0;
        m_result.length = m_result.hasLength ? value : 0;
    }
    // A headers-only request ends here, before any file is created or any body byte is read.
    if (m_request.headersOnly) {
        finish(NetResult::Done);
        return;
    }
    // An announced length over the bound is refused before a single byte is read; a bound of -1
    // turns this check off.
    if (m_request.maxBodySize >= 0 && m_result.hasLength && m_result.length > m_request.maxBodySize) {
        finish(NetResult::TooLarge, QStringLiteral("ответ сервера больше %1 байт").arg(m_request.maxBodySize));
        return;
    }
    if (!m_request.filePath.isEmpty()) {
        const QString dir = QFileInfo(m_request.filePath).absolutePath();
        if (!QDir().mkpath(dir)) {
            finish(NetResult::WriteFailed,
                   QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(dir)));
            return;
        }
        m_file.setFileName(m_request.filePath);
        // Unbuffered: a full disk shows at the write that meets it, not at some later flush.
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
            finish(NetResult::WriteFailed,
                   QStringLiteral("не удалось создать файл %1").arg(QDir::toNativeSeparators(m_request.filePath)));
            return;
        }
    }
    emit progress(0, m_result.hasLength ? m_result.length : -1);
    // A progress receiver may have cancelled the job. Body bytes that arrived with the headers
    // were left by onData while m_headersTaken was false, so they are read here.
    if (!m_finished)
        onData();
}

void NetJob::onData()
{
    if (m_finished || !m_reply)
        return;
    if (!m_headersTaken) {
        onHeaders();
        return; // onHeaders reads what is there once the body may start
    }
    if (m_request.silenceMs > 0)
        m_silence->start(m_request.silenceMs);
    QNetworkReply *reply = m_reply;
    // m_finished is checked on each pass because progress receivers may cancel. Bytes are counted
    // before the bound check, so with maxBodySize 100000 a block of 102400 ends as TooLarge before
    // it is kept.
    while (!m_finished && reply->bytesAvailable() > 0) {
        const QByteArray block = reply->read(NetBlockSize);
        m_result.received += block.size();
        if (m_request.maxBodySize >= 0 && m_result.received > m_request.maxBodySize) {
            finish(NetResult::TooLarge, QStringLiteral("ответ сервера больше %1 байт").arg(m_request.maxBodySize));
            return;
        }
        if (m_file.isOpen()) {
            if (m_file.write(block) != block.size()) {
                finish(NetResult::WriteFailed,
                       QStringLiteral("не удалось записать файл %1").arg(QDir::toNativeSeparators(m_request.filePath)));
                return;
            }
        } else {
            m_result.body += block;
        }
        emit progress(m_result.received, m_result.hasLength ? m_result.length : -1);
    }
}

void NetJob::onFinished()
{
    QNetworkReply *reply = m_reply;
    if (m_finished || !reply)
        return;
    // A reply can finish without a metaDataChanged having reached onHeaders, so the status is
    // tried once more here.
    if (!m_headersTaken)
        onHeaders();
    if (m_finished || reply != m_reply)
        return; // refused, done with the headers, or gone on to the next hop
    // No status at all means the connection itself failed, so Qt's error code chooses the text.
    if (!m_headersTaken) {
        finish(NetResult::NoAnswer, networkErrorText(reply->error()));
        return;
    }
    // Body bytes still buffered in the reply are taken before the reply's error and the length are
    // judged.
    onData();
    if (m_finished)
        return;
    if (reply->error() != QNetworkReply::NoError) {
        finish(NetResult::Broken, networkErrorText(reply->error()));
        return;
    }
    // A body shorter than its announced length is broken off, not done.
    if (m_result.hasLength && m_result.received != m_result.length) {
        finish(NetResult::Broken, QStringLiteral("получено %1 байт из %2").arg(m_result.received).arg(m_result.length));
        return;
    }
    finish(NetResult::Done);
}

void NetJob::onTimeout(bool total)
{
    if (m_finished)
        return;
    m_result.timedOut = true;
    const QString text = total ? QStringLiteral("сервер не ответил за %1 с").arg(m_request.totalMs / 1000.0)
                               : networkErrorText(QNetworkReply::TimeoutError);
    // Hitting a limit before the headers gives NoAnswer and after them gives Broken; timedOut lets
    // callers word it as a time limit, and 45000 ms of total reads as 45.
    finish(m_headersTaken ? NetResult::Broken : NetResult::NoAnswer, text);
}

void NetJob::cancel()
{
    if (!m_finished)
        finish(NetResult::Cancelled);
}

void NetJob::finish(NetResult::Status status, const QString &error)
{
    // Every ending passes through here and only the first counts, so a late timer, signal or
    // cancel() changes nothing.
    if (m_finished)
        return;
    m_finished = true;
    m_silence->stop();
    m_total->stop();
    dropReply();
    if (m_file.isOpen()) {
        // What the system still holds is written now, and a failure there is a failed write.
        const bool flushed = m_file.flush();
        m_file.close();
        // Only a Done result becomes WriteFailed when the flush or close fails; any other status
        // keeps its own cause.
        if (status == NetResult::Done && (!flushed || m_file.error() != QFileDevice::NoError)) {
            status = NetResult::WriteFailed;
            m_result.error =
                QStringLiteral("не удалось записать файл %1").arg(QDir::toNativeSeparators(m_request.filePath));
        }
        // TooLarge and WriteFailed remove the file; Broken and Cancelled leave the partial file in
        // place.
        if (status == NetResult::TooLarge || status == NetResult::WriteFailed)
            m_file.remove();
    }
    m_result.status = status;
    if (m_result.error.isEmpty())
        m_result.error = error;
    if (status == NetResult::TooLarge)
        m_result.body.clear();
    emit finished(m_result);
    // The job is deleted on a later turn of the event loop, so receivers of finished can still
    // reach it while the signal is emitted.
    deleteLater();
}
