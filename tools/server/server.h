#pragma once

#include "ratesdata.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTcpSocket;
class QTimer;

namespace rates_server {
class Listener;
}

namespace rates_server {

struct ServerOptions {
    QString dataDir;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray password;
    bool aes = false;
    int liveSeconds = 0;
    QString logFile;
    Fault fault = Fault::None;
    qsizetype keptAlerts = 1000;  // accepted alerts held in memory when there is no log file
};

constexpr qsizetype kMaxBody = 8 * 1024;
constexpr qsizetype kMaxHead = 16 * 1024;

// A small HTTP/1.1 server that closes the connection after each response, so that
// the fault modes can shape the bytes on the wire exactly.
class RatesServer : public QObject {
    Q_OBJECT
public:
    explicit RatesServer(const ServerOptions &options, QObject *parent = nullptr);

    bool start(QString *error);
    QString baseAddress() const;
    // The newest accepted alerts as log lines, oldest first; empty when they go to a log file.
    const QList<QByteArray> &acceptedAlerts() const { return m_acceptedAlerts; }

private:
    struct Request {
        QByteArray method;
        QByteArray path;
        QByteArray contentType;
        QByteArray acceptEncoding;
        QByteArray body;
    };
    struct Response {
        int status = 200;
        QByteArray contentType = "text/plain; charset=utf-8";
        QList<QPair<QByteArray, QByteArray>> extraHeaders;
        QByteArray body;
    };

    struct Connection {
        QByteArray buffer;
        bool headRead = false;
        bool answered = false;
        qsizetype contentLength = 0;
        Request request;
    };

    void acceptConnection(QTcpSocket *socket);
    bool parseHead(const QByteArray &head, Connection &c, Response *error);
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void serveArchive(QTcpSocket *socket, bool head, const Request &request);
    Response notify(const Request &request);

    void send(QTcpSocket *socket, const Response &response, bool head);
    void sendRaw(QTcpSocket *socket, const QByteArray &bytes);
    void sendThenClose(QTcpSocket *socket, const QByteArray &bytes);
    void refuseBody(QTcpSocket *socket, const Response &response);
    void dripThenClose(QTcpSocket *socket, const QByteArray &body);

    void liveTick();

    ServerOptions m_options;
    Listener *m_listener = nullptr;
    RatesData m_data;
    QHash<QTcpSocket *, Connection> m_connections;
    QByteArray m_banners[3];
    QList<QByteArray> m_acceptedAlerts;  // kept in memory when no log file is given
};

}  // namespace rates_server
