#pragma once

#include "httpmessage.h"

#include <QObject>

class QTcpSocket;
class QTimer;

namespace rates_server {

// One client connection: reads one request within the size limits and a time limit, refuses
// what breaks them, and writes the one answer after which the connection closes.
//
// Answers are sent from the caller's array block by block as the client takes them, so a client
// that reads slowly or never holds a small buffer, not a copy of the archive; and a client that
// takes nothing for `answerTimeoutMs` is cut off.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes the connected `socket` over and lives as its child.
    HttpConnection(QTcpSocket *socket, int answerTimeoutMs);

    // Sends the answer, then closes.
    void answer(const HttpResponse &response, bool headOnly);
    // `head`, then the first `length` bytes of `body` (all of it when negative), then closes
    // once they are out. `body` is shared, not copied: pass the array that holds the data.
    void sendThenClose(const QByteArray &head, const QByteArray &body = {}, qsizetype length = -1);
    // The same, but the connection is left open once the bytes are out (a stall).
    void sendThenHold(const QByteArray &head, const QByteArray &body, qsizetype length);
    // `body` in small pieces with pauses between them, then closes.
    void dripThenClose(const QByteArray &head, const QByteArray &body);

signals:
    // A complete request, head and body; emitted at most once.
    void requestReceived(const rates_server::HttpRequest &request);

private:
    void onReadyRead();
    bool readHead();
    void refuse(const HttpResponse &response);
    void send(const QByteArray &head, const QByteArray &body, qsizetype length, bool close);
    void fillSendBuffer();
    void watchAnswer();

    QTcpSocket *m_socket;
    QTimer *m_timeout;
    int m_answerTimeoutMs;
    // The answer being sent: m_body[m_sent, m_end) is still to go.
    QByteArray m_body;
    qsizetype m_sent = 0;
    qsizetype m_end = 0;
    bool m_closeWhenSent = true;
    bool m_sending = false;
    bool m_answerWatched = false;
    QByteArray m_buffer;
    bool m_headRead = false;
    bool m_answered = false;
    HttpRequest m_request;
};

} // namespace rates_server
