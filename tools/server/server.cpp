#include "server.h"

#include "gif.h"
#include "listener.h"
#include "notify.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <memory>

#include <sys/socket.h>

namespace rates_server {

namespace {

const QByteArray kArchivePath = "/data.dat";
// Where --fault redirect sends /data.dat: the first answer is relative, the second absolute.
const QByteArray kMovedPath = "/moved/data.dat";
const QByteArray kServedPath = "/files/data.dat";
const QByteArray kNotifyPath = "/wp-content/plugins/vexboard/_notify.php";
const QRegularExpression kBannerPath(QStringLiteral("^/wp-content/plugins/vexboard/images/88x31_([0-9]{1,3})\\.gif$"));

constexpr int kRequestTimeoutMs = 30000;
constexpr int kDripBytes = 4096;
constexpr int kDripPauseMs = 200;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Unknown";
    }
}

QByteArray statusLine(int status, const QByteArray &version = "HTTP/1.1")
{
    return version + ' ' + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
}

bool isToken(const QByteArray &s)
{
    if (s.isEmpty())
        return false;
    for (char c : s)
        if (c <= ' ' || c >= 127 || QByteArray("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    return true;
}

}  // namespace

RatesServer::RatesServer(const ServerOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_data(options.dataDir, options.password, options.aes ? ZipCipher::Aes256 : ZipCipher::Pkware,
             options.fault)
{
}

bool RatesServer::start(QString *error)
{
    if (!m_data.refresh(error))
        return false;
    for (int n = 1; n <= kBannerCount; ++n) {
        m_banners[n - 1] = bannerGif(n);
        if (m_banners[n - 1].isEmpty()) {
            *error = QStringLiteral("cannot draw banner %1").arg(n);
            return false;
        }
    }
    m_listener = new Listener(this);
    if (!m_listener->listen(m_options.host, m_options.port, error))
        return false;
    connect(m_listener, &Listener::accepted, this, &RatesServer::acceptConnection);
    if (m_options.liveSeconds > 0) {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &RatesServer::liveTick);
        timer->start(m_options.liveSeconds * 1000);
    }
    return true;
}

QString RatesServer::baseAddress() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(m_listener->address().toString());
    url.setPort(m_listener->port());
    return url.toString();
}

void RatesServer::liveTick()
{
    QString error;
    // Files changed on disk win over the drift of earlier ticks.
    if (!m_data.refresh(&error) || !m_data.applyLiveChange(&error))
        qWarning("live update failed: %s", qPrintable(error));
}

void RatesServer::acceptConnection(QTcpSocket *socket)
{
    // Bounds what Qt reads ahead of us, so a large body never lands in memory.
    socket->setReadBufferSize(64 * 1024);
    m_connections.insert(socket, Connection());
    auto *timeout = new QTimer(socket);
    timeout->setObjectName(QStringLiteral("requestTimeout"));
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    timeout->start(kRequestTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        m_connections.remove(socket);
        socket->deleteLater();
    });
    connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError) {
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
    onReadyRead(socket);
}

bool RatesServer::parseHead(const QByteArray &head, Connection &c, Response *error)
{
    error->status = 400;
    const QList<QByteArray> lines = head.split('\n');
    QList<QByteArray> requestLine = lines.first().chopped(lines.first().endsWith('\r') ? 1 : 0).split(' ');
    if (requestLine.size() != 3 || !isToken(requestLine[0]) || requestLine[1].isEmpty()
        || (requestLine[2] != "HTTP/1.1" && requestLine[2] != "HTTP/1.0")) {
        error->body = "malformed request line\n";
        return false;
    }
    c.request.method = requestLine[0];
    QByteArray target = requestLine[1];
    if (target.startsWith("http://") || target.startsWith("https://"))
        target = QUrl::fromEncoded(target).path(QUrl::FullyEncoded).toLatin1();
    if (!target.startsWith('/')) {
        error->body = "malformed request target\n";
        return false;
    }
    const qsizetype query = target.indexOf('?');
    c.request.path = query < 0 ? target : target.left(query);

    bool haveLength = false;
    int hosts = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QByteArray line = lines[i];
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0 || !isToken(line.left(colon))) {
            error->body = "malformed header line\n";
            return false;
        }
        const QByteArray name = line.left(colon).toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = value.size() <= 15 && !value.isEmpty();
            for (char ch : value)
                ok = ok && ch >= '0' && ch <= '9';
            const qsizetype length = ok ? value.toLongLong() : -1;
            if (!ok || (haveLength && length != c.contentLength)) {
                error->body = "bad Content-Length\n";
                return false;
            }
            haveLength = true;
            c.contentLength = length;
        } else if (name == "transfer-encoding") {
            error->status = 411;
            error->body = "send the body with a Content-Length\n";
            return false;
        } else if (name == "host") {
            ++hosts;
        } else if (name == "content-type") {
            c.request.contentType = value;
        } else if (name == "accept-encoding") {
            c.request.acceptEncoding = value;
        }
    }
    // HTTP/1.1 names the host exactly once; without it a proxy could not tell sites apart.
    if (requestLine[2] == "HTTP/1.1" && hosts != 1) {
        error->body = "HTTP/1.1 needs exactly one Host header\n";
        return false;
    }
    return true;
}

void RatesServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end()) {
        socket->readAll();  // answered already: drop whatever else arrives
        return;
    }
    Connection &c = it.value();
    if (c.answered) {
        socket->readAll();
        return;
    }
    c.buffer += socket->readAll();
    if (!c.headRead) {
        qsizetype end = c.buffer.indexOf("\r\n\r\n");
        qsizetype sep = 4;
        if (end < 0) {
            end = c.buffer.indexOf("\n\n");
            sep = 2;
        }
        // The limit holds whether the head came in one read or in many.
        if (end < 0 ? c.buffer.size() > kMaxHead : end + sep > kMaxHead) {
            Response r;
            r.status = 431;
            r.body = "request head too large\n";
            refuseBody(socket, r);
            return;
        }
        if (end < 0)
            return;
        Response error;
        const QByteArray head = c.buffer.left(end);
        c.buffer.remove(0, end + sep);
        c.headRead = true;
        if (!parseHead(head, c, &error)) {
            refuseBody(socket, error);
            return;
        }
        if (c.contentLength > kMaxBody) {
            Response r;
            r.status = 413;
            r.body = "request body over 8 KiB\n";
            refuseBody(socket, r);
            return;
        }
    }
    if (c.buffer.size() < c.contentLength)
        return;
    c.request.body = c.buffer.left(c.contentLength);
    c.buffer.clear();
    c.answered = true;
    if (auto *timeout = socket->findChild<QTimer *>(QStringLiteral("requestTimeout")))
        timeout->stop();
    const Request request = c.request;
    handle(socket, request);
}

void RatesServer::handle(QTcpSocket *socket, const Request &request)
{
    const bool head = request.method == "HEAD";
    const bool get = request.method == "GET" || head;
    Response r;
    const bool redirect = m_options.fault == Fault::Redirect;
    if (redirect && get && (request.path == kArchivePath || request.path == kMovedPath)) {
        r.status = request.path == kArchivePath ? 301 : 302;
        const QByteArray to = request.path == kArchivePath ? kMovedPath : baseAddress().toLatin1() + kServedPath;
        r.extraHeaders.append(qMakePair(QByteArray("Location"), to));
        r.body = "moved to " + to + "\n";
    } else if (request.path == (redirect ? kServedPath : kArchivePath)) {
        if (get) {
            serveArchive(socket, head, request);
            return;
        }
        r.status = 405;
        r.extraHeaders.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
        r.body = "use GET or HEAD\n";
    } else if (const auto m = kBannerPath.match(QString::fromLatin1(request.path)); m.hasMatch()) {
        const int n = m.captured(1).toInt();
        if (n < 1 || n > kBannerCount) {
            r.status = 404;
            r.body = "no such banner\n";
        } else if (!get) {
            r.status = 405;
            r.extraHeaders.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD")));
            r.body = "use GET or HEAD\n";
        } else {
            r.contentType = "image/gif";
            r.body = m_banners[n - 1];
        }
    } else if (request.path == kNotifyPath) {
        if (request.method == "POST") {
            r = notify(request);
        } else {
            r.status = 405;
            r.extraHeaders.append(qMakePair(QByteArray("Allow"), QByteArray("POST")));
            r.body = "use POST\n";
        }
    } else {
        r.status = 404;
        r.body = "not found\n";
    }
    qInfo("%s %s %d", request.method.constData(), request.path.constData(), r.status);
    send(socket, r, head);
}

RatesServer::Response RatesServer::notify(const Request &request)
{
    QString ignored;
    m_data.refresh(&ignored);  // fresh currency ids; the last good ones serve otherwise
    const NotifyResult parsed = parseNotifyForm(request.contentType, request.body, m_data.currencyIds());
    Response r;
    if (!parsed.accepted) {
        r.status = 400;
        r.body = parsed.error.toUtf8() + '\n';
        return r;
    }
    const QByteArray line = notifyLogLine(parsed.fields, QDateTime::currentDateTimeUtc());
    if (m_options.logFile.isEmpty()) {
        m_acceptedAlerts.append(line);
        // A long run must not grow without bound: the newest ones are the ones worth seeing.
        if (m_acceptedAlerts.size() > m_options.keptAlerts)
            m_acceptedAlerts.remove(0, m_acceptedAlerts.size() - m_options.keptAlerts);
    } else {
        QFile log(m_options.logFile);
        if (!log.open(QIODevice::WriteOnly | QIODevice::Append) || log.write(line + '\n') != line.size() + 1) {
            r.status = 500;
            r.body = "cannot write the log\n";
            return r;
        }
    }
    r.body = "OK";
    return r;
}

void RatesServer::serveArchive(QTcpSocket *socket, bool head, const Request &request)
{
    QString error;
    if (!m_data.refresh(&error))
        qWarning("serving the previous archive: %s", qPrintable(error));
    const QByteArray &zip = m_data.archive();
    const Fault fault = m_options.fault;
    qInfo("%s /data.dat %d", head ? "HEAD" : "GET", fault == Fault::ErrorStatus ? 500 : 200);

    const QByteArray type = "Content-Type: application/octet-stream\r\n";
    const QByteArray close = "Connection: close\r\n";
    auto headers = [&](qsizetype length) -> QByteArray {
        return statusLine(200) + type + "Content-Length: " + QByteArray::number(length) + "\r\n" + close + "\r\n";
    };

    switch (fault) {
    case Fault::ShortLength:
        sendThenClose(socket, headers(999) + (head ? QByteArray() : zip.left(999)));
        return;
    case Fault::NoLength:
        sendThenClose(socket, statusLine(200, "HTTP/1.0") + type + close + "\r\n" + (head ? QByteArray() : zip));
        return;
    case Fault::BadLength:
        sendThenClose(socket, statusLine(200) + type + "Content-Length: abc\r\n" + close + "\r\n"
                                  + (head ? QByteArray() : zip));
        return;
    case Fault::Slow:
        if (head) {
            sendThenClose(socket, headers(zip.size()));
        } else {
            sendRaw(socket, headers(zip.size()));
            dripThenClose(socket, zip);
        }
        return;
    case Fault::Stall:
        if (head)
            sendThenClose(socket, headers(zip.size()));
        else
            sendRaw(socket, headers(zip.size()) + zip.left(zip.size() / 2));  // and then silence
        return;
    case Fault::Cut:
        sendThenClose(socket, headers(zip.size()) + (head ? QByteArray() : zip.left(zip.size() / 2)));
        return;
    case Fault::ErrorStatus: {
        Response r;
        r.status = 500;
        r.body = "rates database temporarily unavailable\n";
        while (r.body.size() < 2000)
            r.body += "padding so the announced size passes the client's minimum\n";
        r.body.truncate(2000);
        send(socket, r, head);
        return;
    }
    case Fault::Compress:
        // Compressed on the fly: the length of what is sent is not known up front.
        if (request.acceptEncoding.contains("deflate")) {
            sendThenClose(socket, statusLine(200, "HTTP/1.0") + type + "Content-Encoding: deflate\r\n" + close
                                      + "\r\n" + (head ? QByteArray() : qCompress(zip).mid(4)));
            return;
        }
        sendThenClose(socket, headers(zip.size()) + (head ? QByteArray() : zip));
        return;
    case Fault::NotZip: {
        QByteArray junk;
        while (junk.size() < 5000)
            junk += "This is not a ZIP archive. ";
        junk.truncate(5000);
        sendThenClose(socket, headers(junk.size()) + (head ? QByteArray() : junk));
        return;
    }
    default:
        sendThenClose(socket, headers(zip.size()) + (head ? QByteArray() : zip));
        return;
    }
}

void RatesServer::send(QTcpSocket *socket, const Response &response, bool head)
{
    QByteArray out = statusLine(response.status);
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    for (const auto &h : response.extraHeaders)
        out += h.first + ": " + h.second + "\r\n";
    out += "Connection: close\r\n\r\n";
    if (!head)
        out += response.body;
    sendThenClose(socket, out);
}

void RatesServer::sendRaw(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
}

void RatesServer::sendThenClose(QTcpSocket *socket, const QByteArray &bytes)
{
    socket->write(bytes);
    socket->disconnectFromHost();  // closes once the bytes are out
}

void RatesServer::refuseBody(QTcpSocket *socket, const Response &response)
{
    qInfo("refused request: %d", response.status);
    auto it = m_connections.find(socket);
    if (it != m_connections.end())
        it->answered = true;
    QByteArray out = statusLine(response.status);
    out += "Content-Type: " + response.contentType + "\r\n";
    out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    out += "Connection: close\r\n\r\n" + response.body;
    socket->write(out);
    // Closing with unread input would reset the connection and the client might never see
    // the answer: end our side once it is sent, then drop input until the client hangs up.
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket](qint64) {
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    if (auto *timeout = socket->findChild<QTimer *>(QStringLiteral("requestTimeout")))
        timeout->start(3000);
}

void RatesServer::dripThenClose(QTcpSocket *socket, const QByteArray &body)
{
    auto *timer = new QTimer(socket);
    auto offset = std::make_shared<qsizetype>(0);
    connect(timer, &QTimer::timeout, socket, [socket, timer, body, offset] {
        socket->write(body.mid(*offset, kDripBytes));
        *offset += kDripBytes;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(kDripPauseMs);
}

}  // namespace rates_server
