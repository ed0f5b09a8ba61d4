#pragma once
#include <QString>

// Internet helpers, the e-mail check and the two standard message boxes.

struct SystemProxy {
    bool use = false;
    QString host;
    int port = 0;
};

// Reads a proxy list text such as "http=proxy1:3128;https=proxy2:443" or "proxy1:8080".
SystemProxy ParseProxyText(bool namedProxy, const QString &proxyText);
// The proxy the system names for plain HTTP, if any.
SystemProxy GetSystemProxy();
bool IsInternetConnected();

bool IsValidEmail(const QString &text);
