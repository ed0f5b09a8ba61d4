#pragma once
#include <QList>
#include <QNetworkInterface>
#include <QString>

// Internet helpers: the system proxy, the connection check and the e-mail address check.

struct SystemProxy {
    bool use = false;
    QString host;
    int port = 0;
};

// Reads a proxy list text such as "http=proxy1:3128;https=proxy2:443" or "proxy1:8080".
SystemProxy parseProxyText(bool namedProxy, const QString &proxyText);
// The proxy the system names for plain HTTP, if any.
SystemProxy GetSystemProxy();
// Whether a connection exists: an interface other than loopback is up and running, or the rates
// server itself (serverBaseUrl) is on this machine's loopback.
bool internetConnectedGiven(const QList<QFlags<QNetworkInterface::InterfaceFlag>> &interfaces,
                            const QString &serverBaseUrl);
// The same for this machine's interfaces and the deployment's server.
bool IsInternetConnected();

bool IsValidEmail(const QString &text);
