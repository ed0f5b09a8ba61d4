#include "httpconnection.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <sys/socket.h>

namespace rates_server {

namespace {

constexpr int kRequestTimeoutMs = 30000;
constexpr int kRefusedLingerMs = 3000;
constexpr int kDripBytes = 4096;
constexpr int kDripPauseMs = 200;
// What one connection keeps in Qt's write buffer at most; the kernel's buffer comes on top.
constexpr qsizetype kSendWindow = 64 * 1024;

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, int answerTimeoutMs)
    : QObject(socket), m_socket(socket), m_timeout(new QTimer(this)), m_answerTimeoutMs(answerTimeoutMs)
{
    // Bounds what Qt reads ahead of us, so a large body never lands in memory.
    socket->setReadBufferSize(64 * 1024);
    m_timeout->setSingleShot(true);
    connect(m_timeout, &QTimer::timeout, socket, [this, socket] {
        if (m_answerWatched)
            qInfo("answer timed out: the client took nothing for %d ms", m_answerTimeoutMs);
        socket->abort();
    });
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
    sendThenClose(responseBytes(response, true), headOnly ? QByteArray() : response.body);
}

void HttpConnection::sendThenClose(const QByteArray &head, const QByteArray &body, qsizetype length)
{
    send(head, body, length, true);
}

void HttpConnection::sendThenHold(const QByteArray &head, const QByteArray &body, qsizetype length)
{
    send(head, body, length, false);
}

void HttpConnection::send(const QByteArray &head, const QByteArray &body, qsizetype length, bool close)
{
    m_body = body; // shared with the caller's array, never detached: only read below
    m_sent = 0;
    m_end = length < 0 ? body.size() : std::min(length, body.size());
    m_closeWhenSent = close;
    m_sending = true;
    watchAnswer();
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::fillSendBuffer);
    m_socket->write(head);
    fillSendBuffer();
}

void HttpConnection::fillSendBuffer()
{
    if (!m_sending)
        return;
    while (m_sent < m_end && m_socket->bytesToWrite() < kSendWindow) {
        const qsizetype block = std::min(kSendWindow, m_end - m_sent);
        const qint64 written = m_socket->write(m_body.constData() + m_sent, block);
        if (written <= 0)
            return; // the socket is closing; its own signals end the connection
        m_sent += written;
    }
    if (m_sent < m_end)
        return;
    m_sending = false;
    m_body = QByteArray(); // let go of the shared array as soon as it is all queued
    if (m_closeWhenSent) {
        m_socket->disconnectFromHost(); // closes once the bytes are out, or at the timeout
    } else {
        // A stall holds the connection, not the data: once the bytes are out it waits for good.
        connect(m_socket, &QTcpSocket::bytesWritten, this, [this] {
            if (m_socket->bytesToWrite() == 0)
                m_timeout->stop();
        });
    }
}

// While an answer goes out, the client must take some of it within the time limit.
void HttpConnection::watchAnswer()
{
    m_answerWatched = true;
    m_timeout->start(m_answerTimeoutMs);
    connect(m_socket, &QTcpSocket::bytesWritten, m_timeout, [this] {
        if (m_timeout->isActive())
            m_timeout->start(m_answerTimeoutMs);
    });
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

void HttpConnection::dripThenClose(const QByteArray &head, const QByteArray &body)
{
    watchAnswer();
    m_socket->write(head);
    auto *timer = new QTimer(this);
    auto offset = std::make_shared<qsizetype>(0);
    QTcpSocket *socket = m_socket;
    connect(timer, &QTimer::timeout, this, [socket, timer, body, offset] {
        if (socket->bytesToWrite() >= kSendWindow)
            return; // the client is not reading: wait for it (or for the answer's timeout)
        socket->write(body.constData() + *offset, std::min<qsizetype>(kDripBytes, body.size() - *offset));
        *offset += kDripBytes;
        if (*offset >= body.size()) {
            timer->stop();
            socket->disconnectFromHost();
        }
    });
    timer->start(kDripPauseMs);
}

} // namespace rates_server
