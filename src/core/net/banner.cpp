/*
 * Picks and fetches the rotating banner. drawBanner chooses a number, bannerUrl turns it into an
 * address on the server, and BannerFetch downloads it through NetworkService with a size and time
 * limit. One finished signal is emitted per download that is not cancelled.
 */
#include "banner.h"

#include <QRandomGenerator>

int drawBanner(int last, QRandomGenerator &rng)
{
    int n = 0;
    // bounded excludes its upper end, so the draw is 1 to BannerCount. It repeats until it differs
    // from last; a last outside that range is accepted at once.
    do
        n = int(rng.bounded(1, BannerCount + 1));
    while (n == last);
    return n;
}

QUrl bannerUrl(const QString &serverBaseUrl, int n)
{
    return QUrl(serverBaseUrl + QStringLiteral("/wp-content/plugins/vexboard/images/88x31_") + QString::number(n) +
                QStringLiteral(".gif"));
}

BannerFetch::BannerFetch(NetworkService &network, QObject *parent) : QObject(parent), m_network(network) { }

BannerFetch::~BannerFetch() { abandon(); }

QString BannerFetch::failureText(const QString &reason) const
{
    return QStringLiteral("Не удалось загрузить баннер %1: %2").arg(m_url.toString(), reason);
}

void BannerFetch::abandon()
{
    if (NetJob *job = m_job) {
        // The job is forgotten and disconnected before cancel, so its Cancelled answer never
        // reaches this object.
        m_job = nullptr;
        job->disconnect(this);
        job->cancel();
    }
}

void BannerFetch::start(const QUrl &url)
{
    abandon();
    m_url = url;
    NetRequest request;
    request.url = url;
    request.maxBodySize = MaxBannerBytes;
    request.silenceMs = m_timeoutMs;
    request.totalMs = m_timeoutMs;
    m_job = m_network.start(request);
    connect(m_job, &NetJob::finished, this, [this](const NetResult &result) {
        // The job is cleared first, so busy() is already false when a handler of finished starts
        // the next banner.
        m_job = nullptr;
        switch (result.status) {
        case NetResult::Done:
            emit finished({result.body.isEmpty() ? BannerResult::Empty : BannerResult::Loaded, result.body, {}});
            return;
        case NetResult::TooLarge:
            emit finished(
                {BannerResult::Failed, {}, failureText(QStringLiteral("баннер больше %1 байт").arg(MaxBannerBytes))});
            return;
        case NetResult::Cancelled:
            // An abandoned download reports nothing.
            return;
        default:
            emit finished({BannerResult::Failed, {}, failureText(result.error)});
            return;
        }
    });
}
