#pragma once
#include <QByteArray>
#include <QString>

// The alert request's e-mail way: the form's POST to the rates server.

inline constexpr int NotifyTimeoutMs = 30000;

struct PostOutcome {
    bool accepted = false; // the server answered with a 2xx status
    QString error;         // otherwise: what went wrong
};
// POSTs the form through the application's proxy settings. Runs a local event loop, so windows
// stay responsive; gives up after timeoutMs without progress.
PostOutcome PostNotifyForm(const QString &url, const QByteArray &body, int timeoutMs = NotifyTimeoutMs);
