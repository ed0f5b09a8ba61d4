/*
 * Builds a form post that ends as soon as the answer's status arrives, and turns what became of
 * that post into either acceptance or a Russian reason.
 */
#include "formpost.h"

NetRequest formPostRequest(const QString &url, const QByteArray &body, int silenceMs)
{
    NetRequest r;
    r.url = QUrl(url);
    r.postBody = body;
    r.postContentType = "application/x-www-form-urlencoded";
    // With redirects off, a 3xx answer is not followed: onHeaders ends it as HttpError with the
    // redirect wording.
    r.followRedirects = false;
    r.headersOnly = true;
    r.silenceMs = silenceMs;
    return r;
}

PostOutcome postOutcomeOf(const NetResult &result, int silenceMs)
{
    PostOutcome outcome;
    switch (result.status) {
    case NetResult::Done:
        outcome.accepted = true;
        break;
    case NetResult::Cancelled:
        outcome.error = QStringLiteral("Заявка не отправлена: отправка прервана.");
        break;
    case NetResult::HttpError:
        outcome.error = QStringLiteral("Сервер оповещений отклонил заявку: %1.").arg(result.error);
        break;
    // NoAnswer, Broken and the remaining statuses land here; a time limit is shown in seconds, so
    // 30000 ms reads as 30.
    default:
        outcome.error = result.timedOut
            ? QStringLiteral("Сервер оповещений не ответил за %1 с.").arg(silenceMs / 1000.0)
            : QStringLiteral("Заявка не отправлена: %1.").arg(result.error);
        break;
    }
    return outcome;
}
