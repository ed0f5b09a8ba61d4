#pragma once
#include "net/network.h"

#include <QByteArray>
#include <QString>

// The alert endpoint's silence limit: a server that sends nothing for this long has failed.
inline constexpr int NotifyTimeoutMs = 30000;

// The post of a form (application/x-www-form-urlencoded). Its answer is decided by the status
// of the answer to the post itself: redirects are not followed, and the body is never read, so
// neither a huge nor an endless answer costs memory or time.
NetRequest formPostRequest(const QString &url, const QByteArray &body, int silenceMs = NotifyTimeoutMs);

struct PostOutcome {
    bool accepted = false; // the server answered the post with a 2xx status
    QString error;         // otherwise: what went wrong, in Russian
};
PostOutcome postOutcomeOf(const NetResult &result, int silenceMs = NotifyTimeoutMs);
