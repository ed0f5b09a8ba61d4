#include "httpconnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <memory>

#include <sys/socket.h>

namespace rates_server {

namespace {

constexpr int kRequestTimeoutMs = 30000;
constexpr int kRefusedLingerMs = 3000;
constexpr int kDripBytes = 4096;
constexpr int kDripPauseMs = 200;

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket) : QObject(socket), m_socket(socket), m_timeout(new QTimer(this))
{
    // Bounds what Qt reads ahead of us, so a large body never lands in memory.
    socket->setReadBufferSize(64 * 1024);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
    m_timeout->start(kRequestTimeoutMs);
    connect(socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, this, [socket](QAbstractSocket::SocketError) {
        if (socket->state() != QAbstractSocket::UnconnectedState)
            socket->abort();
    });
}

void HttpConnection::onReadyRead()
{
    if (m_answered) {
        m_socket->readAll(); // drop whatever else arrives
        return;
    }
    m_buffer += m_socket->readAll();
    if (!m_headRead && !readHead())
        return;
    if (m_buffer.size() < m_request.contentLength)
        return;
    m_request.body = m_buffer.left(m_request.contentLength);
    m_buffer.clear();
    m_answered = true;
    m_timeout->stop();
    emit requestReceived(m_request);
}

// True once the head is read and accepted; false while it is incomplete or when it was refused.
bool HttpConnection::readHead()
{
    qsizetype end = m_buffer.indexOf("\r\n\r\n");
    qsizetype sep = 4;
    if (end < 0) {
        end = m_buffer.indexOf("\n\n");
        sep = 2;
    }
    // The limit holds whether the head came in one read or in many.
    if (end < 0 ? m_buffer.size() > kMaxHead : end + sep > kMaxHead) {
        HttpResponse r;
        r.status = 431;
        r.body = "request head too large\n";
        refuse(r);
        return false;
    }
    if (end < 0)
        return false;
    HttpResponse error;
    const QByteArray head = m_buffer.left(end);
    m_buffer.remove(0, end + sep);
    m_headRead = true;
    if (!parseRequestHead(head, &m_request, &error)) {
        refuse(error);
        return false;
    }
    if (m_request.contentLength > kMaxBody) {
        HttpResponse r;
        r.status = 413;
        r.body = "request body over 8 KiB\n";
        refuse(r);
        return false;
    }
    return true;
}

void HttpConnection::answer(const HttpResponse &response, bool headOnly)
{
    writeThenClose(responseBytes(response, headOnly));
}

void HttpConnection::write(const QByteArray &bytes) { m_socket->write(bytes); }

void HttpConnection::writeThenClose(const QByteArray &bytes)
{
    m_socket->write(bytes);
    m_socket->disconnectFromHost(); // closes once the bytes are out
}

void HttpConnection::refuse(const HttpResponse &response)
{
    qInfo("refused request: %d", response.status);
    m_answered = true;
    m_socket->write(responseBytes(response, false));
    // Closing with unread input would reset the connection and the client might never see
    // the answer: end our side once it is sent, then drop input until the client hangs up.
    QTcpSocket *socket = m_socket;
    connect(socket, &QTcpSocket::bytesWritten, this, [socket](qint64) {
        if (socket->bytesToWrite() == 0 && socket->socketDescriptor() >= 0)
            ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
    });
    m_timeout->start(kRefusedLingerMs);
}

void HttpConnection::dripThenClose(const QByteArray &body)
{
    auto *timer = new QTimer(this);
    auto offset = std::make_shared<qsizetype>(0);
    QTcpSocket *socket = m_socket;
    connect(timer, &QTimer::timeout, this, [socket, timer, body, offset] {
        socket->write(body.mid(*offset, kDripBytes));
        *offset += kDripBytes;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(kDripPauseMs);
}

} // namespace rates_server
