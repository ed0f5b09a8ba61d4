/*
 * Sends the e-mail way's form as an url-encoded POST through one network manager shared by the
 * process, and waits for the reply in a local event loop. A single-shot timer bounds the wait: it
 * marks the request as timed out and aborts the reply. The outcome is then chosen in order: a
 * timeout first, then a status outside 2xx, then a transport error or a reply with no status; only
 * what remains is accepted.
 */
#include "notify.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

PostOutcome PostNotifyForm(const QString &url, const QByteArray &body, int timeoutMs)
{
    // One manager for the process; it takes the proxy the application configured (the system's).
    static QNetworkAccessManager *manager = [] {
        auto *m = new QNetworkAccessManager(QCoreApplication::instance());
        // Redirects are followed, except those from HTTPS to plain HTTP.
        m->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        return m;
    }();
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    QNetworkReply *reply = manager->post(request, body);

    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(&limit, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    limit.start(timeoutMs);
    // Entering the loop only while the reply is unfinished keeps it from waiting for a finished
    // signal that has already passed.
    if (!reply->isFinished())
        loop.exec();

    PostOutcome outcome;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (timedOut) {
        // With the default 30000 ms, the message reads "30 с.".
        outcome.error = QStringLiteral("Сервер оповещений не ответил за %1 с.").arg(timeoutMs / 1000.0);
    } else if (status.isValid() && (status.toInt() < 200 || status.toInt() >= 300)) {
        outcome.error = QStringLiteral("Сервер оповещений отклонил заявку: HTTP %1 %2")
                            .arg(status.toInt())
                            .arg(reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
    } else if (reply->error() != QNetworkReply::NoError || !status.isValid()) {
        outcome.error = QStringLiteral("Заявка не отправлена: %1").arg(reply->errorString());
    } else {
        outcome.accepted = true;
    }
    // The reply is freed later by the event loop, not here.
    reply->deleteLater();
    return outcome;
}
