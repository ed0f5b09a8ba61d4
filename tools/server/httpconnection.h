#pragma once

#include "httpmessage.h"

#include <QObject>

class QTcpSocket;
class QTimer;

namespace rates_server {

// One client connection: reads one request within the size limits and a time limit, refuses
// what breaks them, and writes the one answer after which the connection closes.
class HttpConnection : public QObject {
    Q_OBJECT
public:
    // Takes the connected `socket` over and lives as its child.
    explicit HttpConnection(QTcpSocket *socket);

    // Sends the answer, then closes.
    void answer(const HttpResponse &response, bool headOnly);
    // Bytes as they are, the connection left open (a stall).
    void write(const QByteArray &bytes);
    // Bytes as they are, then closes once they are out.
    void writeThenClose(const QByteArray &bytes);
    // `body` in small pieces with pauses between them, then closes.
    void dripThenClose(const QByteArray &body);

signals:
    // A complete request, head and body; emitted at most once.
    void requestReceived(const rates_server::HttpRequest &request);

private:
    void onReadyRead();
    bool readHead();
    void refuse(const HttpResponse &response);

    QTcpSocket *m_socket;
    QTimer *m_timeout;
    QByteArray m_buffer;
    bool m_headRead = false;
    bool m_answered = false;
    HttpRequest m_request;
};

} // namespace rates_server
