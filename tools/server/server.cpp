#include "server.h"

#include "gif.h"
#include "httpconnection.h"
#include "listener.h"

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace rates_server {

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
    connect(m_listener, &Listener::accepted, this, [this](QTcpSocket *socket) {
        auto *connection = new HttpConnection(socket);
        connect(connection, &HttpConnection::requestReceived, this,
                [this, connection](const HttpRequest &request) { route(connection, request); });
    });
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

}  // namespace rates_server
