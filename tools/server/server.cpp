/*
 * Starts the rates server and keeps it running. The constructor picks the zip cipher from the aes
 * option. start loads the data, loads the banners and begins listening, then hooks each accepted
 * socket up to route through an HttpConnection. An optional timer calls liveTick to refresh and
 * drift the rates. baseAddress reads the listener created in start, so start must have run first.
 */
#include "server.h"

#include "httpconnection.h"
#include "listener.h"
#include "util/deployment.h"

#include <QFile>

#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace rates_server {

RatesServer::RatesServer(const ServerOptions &options, QObject *parent)
    : QObject(parent),
      m_options(options),
      m_data(options.dataDir, options.password, options.aes ? ZipCipher::Aes256 : ZipCipher::Pkware, options.fault)
{
}

bool RatesServer::start(QString *error)
{
    // The data is loaded first so that a missing data file or a failed archive build stops startup
    // before any port is opened.
    if (!m_data.refresh(error))
        return false;
    if (!loadBanners(error))
        return false;
    m_listener = new Listener(this);
    if (!m_listener->listen(m_options.host, m_options.port, error))
        return false;
    connect(m_listener, &Listener::accepted, this, [this](QTcpSocket *socket) {
        // The timeout option is given in seconds, and HttpConnection receives it in milliseconds.
        auto *connection = new HttpConnection(socket, m_options.answerTimeoutSeconds * 1000);
        connect(connection, &HttpConnection::requestReceived, this,
                [this, connection](const HttpRequest &request) { route(connection, request); });
    });
    // A zero or negative liveSeconds leaves the rates fixed.
    if (m_options.liveSeconds > 0) {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, &RatesServer::liveTick);
        timer->start(m_options.liveSeconds * 1000);
    }
    return true;
}

// The banners drawn by data/banners/draw.sh, beside the executable or in the installed data.
bool RatesServer::loadBanners(QString *error)
{
    constexpr qint64 kMaxBannerBytes = 1024 * 1024;
    for (int n = 1; n <= kBannerCount; ++n) {
        const QString name = QStringLiteral("banners/88x31_%1.gif").arg(n);
        QFile file(installedFile(name, InstalledPlace::Data));
        // An empty path is treated as the file being found in neither place.
        if (file.fileName().isEmpty()) {
            *error =
                name + QStringLiteral(" is neither beside the executable nor in ") + installedDir(InstalledPlace::Data);
            return false;
        }
        if (!file.open(QIODevice::ReadOnly)) {
            *error = file.fileName() + QStringLiteral(": ") + file.errorString();
            return false;
        }
        // Reading one byte past the limit tells an oversized file apart from one of exactly 1 MiB
        // without reading the rest.
        m_banners[n - 1] = file.read(kMaxBannerBytes + 1);
        if (m_banners[n - 1].isEmpty() || m_banners[n - 1].size() > kMaxBannerBytes) {
            *error = file.fileName() + QStringLiteral(": empty or over 1 MiB");
            return false;
        }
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
    // applyLiveChange runs only after a successful refresh. Either failure produces a warning, and
    // the archive in use stays.
    QString error;
    // Files changed on disk win over the drift of earlier ticks.
    if (!m_data.refresh(&error) || !m_data.applyLiveChange(&error))
        qWarning("live update failed: %s", qPrintable(error));
}

} // namespace rates_server
