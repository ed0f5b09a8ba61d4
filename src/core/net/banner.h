#pragma once
#include "net/network.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QRandomGenerator;

inline constexpr int BannerCount = 3;

// Draws a banner number from 1 to 3 that differs from the last one.
int drawBanner(int last, QRandomGenerator &rng);
QUrl bannerUrl(const QString &serverBaseUrl, int n);

inline constexpr qint64 MaxBannerBytes = 1024 * 1024;
inline constexpr int BannerTimeoutMs = 30000;

// The outcome of one banner download.
struct BannerResult {
    enum Status {
        Loaded, // data holds the body
        Empty,  // the server answered with no body: the old picture stays, nothing to report
        Failed  // error says why: no answer, an error status, too large, too slow
    } status = Failed;
    QByteArray data;
    QString error;
};
Q_DECLARE_METATYPE(BannerResult)

// Downloads one banner into memory while the event loop runs on, with a time and a size limit.
// A new start abandons a download still under way.
class BannerFetch : public QObject {
    Q_OBJECT
public:
    explicit BannerFetch(NetworkService &network, QObject *parent = nullptr);
    ~BannerFetch() override;
    void start(const QUrl &url);
    void abandon();
    bool busy() const { return m_job != nullptr; }
    void setTimeoutMs(int ms) { m_timeoutMs = ms; }

signals:
    void finished(const BannerResult &result);

private:
    QString failureText(const QString &reason) const;

    NetworkService &m_network;
    QPointer<NetJob> m_job;
    QUrl m_url;
    int m_timeoutMs = BannerTimeoutMs;
};
