#include "banner.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QTimer>

int LastBanner = 1;

int DrawBanner(int last, QRandomGenerator &rng)
{
    int n = 0;
    do
        n = int(rng.bounded(1, BannerCount + 1));
    while (n == last);
    return n;
}

QUrl BannerUrl(const QString &serverBaseUrl, int n)
{
    return QUrl(serverBaseUrl + QStringLiteral("/wp-content/plugins/vexboard/images/88x31_") + QString::number(n) +
                QStringLiteral(".gif"));
}

BannerFetch::BannerFetch(QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] {
        finish({BannerResult::Failed,
                {},
                failureText(QStringLiteral("сервер не ответил за %1 с").arg(m_timeoutMs / 1000.0))});
    });
}

BannerFetch::~BannerFetch() { abandon(); }

QString BannerFetch::failureText(const QString &reason) const
{
    return QStringLiteral("Не удалось загрузить баннер %1: %2").arg(m_url.toString(), reason);
}

void BannerFetch::abandon()
{
    m_timer->stop();
    if (QNetworkReply *reply = m_reply) {
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
    m_data.clear();
}

void BannerFetch::finish(BannerResult result)
{
    abandon();
    emit finished(result);
}

void BannerFetch::start(const QUrl &url)
{
    abandon();
    m_url = url;
    QNetworkRequest request(url);
    m_reply = m_nam->get(request);
    m_timer->start(m_timeoutMs);
    QNetworkReply *reply = m_reply;
    const auto tooLarge = [this] {
        finish({BannerResult::Failed, {}, failureText(QStringLiteral("баннер больше %1 байт").arg(MaxBannerBytes))});
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > MaxBannerBytes)
            tooLarge();
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply, tooLarge] {
        m_data += reply->read(MaxBannerBytes + 1 - m_data.size());
        if (m_data.size() > MaxBannerBytes)
            tooLarge();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, tooLarge] {
        if (reply->error() != QNetworkReply::NoError) {
            finish({BannerResult::Failed, {}, failureText(reply->errorString())});
            return;
        }
        m_data += reply->read(MaxBannerBytes + 1 - m_data.size());
        if (m_data.size() > MaxBannerBytes) {
            tooLarge();
            return;
        }
        QByteArray data = std::move(m_data);
        finish({data.isEmpty() ? BannerResult::Empty : BannerResult::Loaded, std::move(data), {}});
    });
}
