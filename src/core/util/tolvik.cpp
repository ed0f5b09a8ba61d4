/*
 * Proxy discovery, a connection check and an e-mail shape check. GetSystemProxy asks Qt for the
 * system proxy of a plain HTTP address and formats the first HTTP proxy that has a host as
 * "host:port". It then passes that text to parseProxyText, which splits host and port.
 * IsInternetConnected gathers the interface flags and the deployment's server address and hands
 * them to internetConnectedGiven, so that both decisions can be tested apart from the machine's
 * state.
 */
#include "tolvik.h"

#include "util/deployment.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QUrl>

SystemProxy parseProxyText(bool namedProxy, const QString &proxyText)
{
    SystemProxy result;
    if (!namedProxy)
        return result;
    result.use = true;
    QString host = proxyText;
    if (!host.isEmpty()) {
        // From "http=proxy1:3128;https=proxy2:443" only "proxy1:3128" is kept; a text without
        // "http=" is read whole.
        const QString tag = QStringLiteral("http=");
        const qsizetype at = host.indexOf(tag);
        if (at >= 0) {
            host = host.mid(at + tag.size());
            const qsizetype semi = host.indexOf(u';');
            if (semi >= 0)
                host = host.left(semi);
        }
        const qsizetype colon = host.indexOf(u':');
        if (colon >= 0) {
            bool ok = false;
            const int port = host.mid(colon + 1).toInt(&ok);
            // A port that is not a number, as in "proxy1:abc", gives port 0, while the host part
            // is still kept.
            result.port = ok ? port : 0;
            host = host.left(colon);
        }
    }
    result.host = host;
    return result;
}

SystemProxy GetSystemProxy()
{
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.com/"))));
    for (const QNetworkProxy &proxy : proxies) {
        if (proxy.type() == QNetworkProxy::HttpProxy && !proxy.hostName().isEmpty()) {
            QString text = proxy.hostName();
            if (proxy.port() > 0)
                text += u':' + QString::number(proxy.port());
            return parseProxyText(true, text);
        }
    }
    return parseProxyText(false, QString());
}

bool internetConnectedGiven(const QList<QFlags<QNetworkInterface::InterfaceFlag>> &interfaces,
                            const QString &serverBaseUrl)
{
    // The loopback interface is up on every machine: it says nothing about the Internet, only
    // that a server on this machine can be reached.
    const QString host = QUrl(serverBaseUrl).host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
        return true;
    for (const auto flags : interfaces) {
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning) &&
            !flags.testFlag(QNetworkInterface::IsLoopBack))
            return true;
    }
    return false;
}

bool IsInternetConnected()
{
    QList<QFlags<QNetworkInterface::InterfaceFlag>> flags;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &iface : interfaces)
        flags << iface.flags();
    return internetConnectedGiven(flags, deploymentValues().ServerBaseUrl);
}

static bool emailChars(QStringView part)
{
    for (QChar c : part) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '-' ||
            u == '.' || u == '_';
        if (!ok)
            return false;
    }
    return true;
}

bool IsValidEmail(const QString &text)
{
    const qsizetype at = text.indexOf(u'@');
    if (at < 0)
        return false;
    const QStringView local = QStringView(text).left(at);
    const QStringView domain = QStringView(text).mid(at + 1);
    if (local.isEmpty())
        return false;
    // The domain needs at least five characters, such as "ab.cd".
    if (domain.size() < 5)
        return false;
    const qsizetype dot = domain.indexOf(u'.');
    // Position counted from 1 must be at most length - 2: at least two characters follow it.
    if (dot < 0 || dot + 1 > domain.size() - 2)
        return false;
    // Only letters, digits, '-', '.' and '_' are allowed on either side, so a second '@' lands in
    // the domain and fails there.
    return emailChars(local) && emailChars(domain);
}
