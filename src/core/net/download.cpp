#include "download.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

QNetworkAccessManager &network()
{
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        // Redirects are followed hop by hop in openFollowing(), never by the manager.
        m->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        return m;
    }();
    return *manager;
}

QNetworkRequest request(const QString &url, const QByteArray &userAgent)
{
    QNetworkRequest req{QUrl(url)};
    req.setHeader(QNetworkRequest::UserAgentHeader, userAgent);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // A compressed answer has no length of the archive itself, and the size check needs one.
    req.setRawHeader("Accept-Encoding", "identity");
    return req;
}

QVariant statusOf(const QNetworkReply *reply) { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute); }

bool errorStatus(const QNetworkReply *reply)
{
    const QVariant status = statusOf(reply);
    return status.isValid() && (status.toInt() < 200 || status.toInt() >= 300);
}

// The answer's status line and headers have arrived, or the reply has ended without them.
bool headersIn(const QNetworkReply *reply) { return reply->isFinished() || statusOf(reply).isValid(); }

bool redirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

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
        return QStringLiteral("ошибка сети (код %1)").arg(int(error));
    }
}

QString statusText(const QNetworkReply *reply)
{
    return QStringLiteral("сервер ответил кодом %1").arg(statusOf(reply).toInt());
}

// One local event loop for the life of a reply. Each wait() returns when the reply has news,
// when the user has pressed Cancel, when the server has been silent for the time limit, or
// when the application quits: QCoreApplication::exit() ends every local loop at once and makes
// each later exec() return at once, so a loop that ended without our doing means "leave now".
class ReplyWait {
public:
    enum Stop { None, Cancelled, TimedOut, Leaving };

    ReplyWait(const bool *cancel, int timeoutMs) : m_cancel(cancel)
    {
        m_silence.setSingleShot(true);
        m_silence.setInterval(timeoutMs);
        QObject::connect(&m_silence, &QTimer::timeout, &m_loop, [this] { stop(TimedOut); });
        m_poll.setInterval(CancelPollMs);
        QObject::connect(&m_poll, &QTimer::timeout, &m_loop, [this] {
            if (m_cancel && *m_cancel)
                stop(Cancelled);
        });
        if (m_cancel)
            m_poll.start();
    }

    // Waits for this reply from now on (one per hop of a redirect chain); the silence counts
    // afresh.
    void watch(QNetworkReply *reply)
    {
        const auto news = [this] {
            m_silence.start();
            m_woken = true;
            m_loop.quit();
        };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &m_loop, news);
        QObject::connect(reply, &QNetworkReply::readyRead, &m_loop, news);
        QObject::connect(reply, &QNetworkReply::finished, &m_loop, news);
        m_silence.start();
    }

    // An abandoned hop's reply wakes nobody any more.
    void unwatch(QNetworkReply *reply) { QObject::disconnect(reply, nullptr, &m_loop, nullptr); }

    Stop wait()
    {
        if (m_stop == None && m_cancel && *m_cancel)
            m_stop = Cancelled;
        if (m_stop != None)
            return m_stop;
        m_woken = false;
        m_loop.exec();
        if (m_stop == None && !m_woken)
            m_stop = Leaving;
        return m_stop;
    }

    Stop stopped() const { return m_stop; }

private:
    void stop(Stop why)
    {
        m_stop = why;
        m_loop.quit();
    }

    const bool *m_cancel;
    QEventLoop m_loop;
    QTimer m_silence;
    QTimer m_poll;
    Stop m_stop = None;
    bool m_woken = false;
};

// Frees the reply however the wait ends; an unfinished transfer is dropped first.
struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const
    {
        if (!reply->isFinished())
            reply->abort();
        reply->deleteLater();
    }
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// More hops than this and the chain is taken for a loop.
constexpr int MaxRedirects = 10;

struct Opened {
    ReplyPtr reply;
    QNetworkReply::NetworkError refused = QNetworkReply::NoError; // a redirect not followed
};

// GETs the request's address and follows redirects, one fresh reply per hop, until an answer
// that is no redirect has its headers, the reply ends without them, or the wait stops. Qt's own
// following keeps one reply for the whole chain and adds each hop's headers to it; when it
// sends a hop's request again on a connection that the server is closing, the repeated answer
// arrives after the next hop has begun and its headers are merged with the last hop's, so the
// length reads "47, 6405" and is no number. Never from https to plain http, never to another
// scheme. A readBufferSize above 0 bounds what each reply holds in memory.
Opened openFollowing(QNetworkRequest req, ReplyWait &wait, qint64 readBufferSize = 0)
{
    Opened out;
    for (int hop = 0;; ++hop) {
        out.reply.reset(network().get(req));
        out.reply->setReadBufferSize(readBufferSize);
        wait.watch(out.reply.get());
        while (!headersIn(out.reply.get()))
            if (wait.wait() != ReplyWait::None)
                return out;
        const QVariant location = out.reply->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (!redirectStatus(statusOf(out.reply.get()).toInt()) || !location.isValid())
            return out;
        const QUrl from = req.url();
        const QUrl to = from.resolved(location.toUrl());
        const QString scheme = to.scheme().toLower();
        if (scheme != u"http" && scheme != u"https")
            out.refused = QNetworkReply::ProtocolUnknownError;
        else if (from.scheme().toLower() == u"https" && scheme == u"http")
            out.refused = QNetworkReply::InsecureRedirectError;
        else if (hop == MaxRedirects)
            out.refused = QNetworkReply::TooManyRedirectsError;
        if (out.refused != QNetworkReply::NoError)
            return out;
        wait.unwatch(out.reply.get());
        req.setUrl(to);
    }
}

} // namespace

UrlSize QueryUrlSize(const QString &url, int timeoutMs, const bool *cancel)
{
    QNetworkRequest req = request(url, "GetUrlSize");
    // Bypass every cache: the size must be the server's own.
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setRawHeader("Cache-Control", "no-cache");
    req.setRawHeader("Pragma", "no-cache");
    ReplyWait wait(cancel, timeoutMs);
    // The headers are all that is needed; the body is never read.
    const Opened opened = openFollowing(req, wait, DownloadBlockSize);
    const QNetworkReply *reply = opened.reply.get();
    UrlSize result;
    const ReplyWait::Stop stop = wait.stopped();
    result.stopped = stop == ReplyWait::Cancelled || stop == ReplyWait::Leaving;
    if (stop == ReplyWait::None && opened.refused == QNetworkReply::NoError && !errorStatus(reply) &&
        statusOf(reply).isValid() && reply->hasRawHeader("Content-Length")) {
        bool ok = false;
        const qint64 value = reply->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        result.size = ok && value > 0 ? value : 0;
    }
    return result;
}

DownloadOutcome DownloadFile(const QString &url, const QString &path, const std::function<void(qint64)> &onBlock,
                             const bool *cancel, int timeoutMs, qint64 maxSize)
{
    DownloadOutcome outcome;
    const QByteArray agent = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8();
    ReplyWait wait(cancel, timeoutMs);
    const Opened opened = openFollowing(request(url, agent), wait, DownloadBlockSize);
    QNetworkReply *reply = opened.reply.get();

    switch (wait.stopped()) {
    case ReplyWait::Cancelled:
    case ReplyWait::Leaving:
        outcome.kind = DownloadOutcome::Cancelled;
        return outcome;
    case ReplyWait::TimedOut:
        outcome.kind = DownloadOutcome::NotStarted;
        outcome.error = networkErrorText(QNetworkReply::TimeoutError);
        return outcome;
    case ReplyWait::None:
        break;
    }
    if (opened.refused != QNetworkReply::NoError) {
        outcome.kind = DownloadOutcome::NotStarted;
        outcome.error = networkErrorText(opened.refused);
        return outcome;
    }
    if (!statusOf(reply).isValid()) {
        outcome.kind = DownloadOutcome::NotStarted;
        outcome.error = networkErrorText(reply->error());
        return outcome;
    }
    if (errorStatus(reply)) {
        outcome.kind = DownloadOutcome::NotStarted;
        outcome.error = statusText(reply);
        return outcome;
    }
    const QVariant announced = reply->header(QNetworkRequest::ContentLengthHeader);
    if (announced.isValid() && announced.toLongLong() > maxSize) {
        outcome.kind = DownloadOutcome::TooLarge;
        return outcome;
    }

    const QString dir = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(dir)) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = QStringLiteral("не удалось создать папку %1").arg(QDir::toNativeSeparators(dir));
        return outcome;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = QStringLiteral("не удалось создать файл %1").arg(QDir::toNativeSeparators(path));
        return outcome;
    }

    bool writeFailed = false;
    bool tooLarge = false;
    qint64 received = 0;
    ReplyWait::Stop stop = ReplyWait::None;
    for (;;) {
        while (reply->bytesAvailable() > 0) {
            const QByteArray block = reply->read(DownloadBlockSize);
            received += block.size();
            if (received > maxSize) {
                tooLarge = true;
                break;
            }
            if (file.write(block) != block.size()) {
                writeFailed = true;
                break;
            }
            if (onBlock)
                onBlock(block.size());
            if (cancel && *cancel)
                break;
        }
        if (writeFailed || tooLarge || (reply->isFinished() && reply->bytesAvailable() == 0))
            break;
        stop = wait.wait();
        if (stop != ReplyWait::None)
            break;
    }
    file.close();

    if (tooLarge) {
        outcome.kind = DownloadOutcome::TooLarge;
        file.remove();
    } else if (stop == ReplyWait::Cancelled || stop == ReplyWait::Leaving) {
        outcome.kind = DownloadOutcome::Cancelled;
    } else if (writeFailed) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = QStringLiteral("ошибка записи файла %1").arg(QDir::toNativeSeparators(path));
    } else if (stop == ReplyWait::TimedOut) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = networkErrorText(QNetworkReply::TimeoutError);
    } else if (reply->error() != QNetworkReply::NoError) {
        outcome.kind = DownloadOutcome::Failed;
        outcome.error = networkErrorText(reply->error());
    } else {
        // A body shorter than its announced length is broken off, not done.
        if (announced.isValid() && announced.toLongLong() != file.size()) {
            outcome.kind = DownloadOutcome::Failed;
            outcome.error = QStringLiteral("получено %1 байт из %2").arg(file.size()).arg(announced.toLongLong());
        } else {
            outcome.kind = DownloadOutcome::Done;
        }
    }
    return outcome;
}
