#pragma once

#include "httpmessage.h"
#include "ratesdata.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

namespace rates_server {

class HttpConnection;
class Listener;

constexpr int kBannerCount = 3;

struct ServerOptions {
    QString dataDir;
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 0;
    QByteArray password;
    bool aes = false;
    int liveSeconds = 0;
    QString logFile;
    Fault fault = Fault::None;
    qsizetype keptAlerts = 1000;   // accepted alerts held in memory when there is no log file
    int answerTimeoutSeconds = 60; // a client that takes no byte of its answer for so long is cut off
};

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
    bool loadBanners(QString *error);
    void liveTick();
    // The routes, in routes.cpp.
    void route(HttpConnection *connection, const HttpRequest &request);
    HttpResponse notify(const HttpRequest &request);

    ServerOptions m_options;
    Listener *m_listener = nullptr;
    RatesData m_data;
    QByteArray m_banners[kBannerCount];
    QList<QByteArray> m_acceptedAlerts; // kept in memory when no log file is given
};

} // namespace rates_server
