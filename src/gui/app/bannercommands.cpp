/*
 * Rotates the banner: each timer tick draws the next banner number and starts a BannerFetch, and
 * bannerFetched swaps the decoded GIF into the label. Failures pass through reportFailure, which
 * holds the latest one in m_pendingFailure during a reload or before the first reload finishes.
 * ReloadFinished records whether the rates server was reached, and ReloadEnded replays the held
 * failure. An event filter on the label turns a left press into opening the home page.
 */
#include "bannercommands.h"

#include "app/ui.h"
#include "net/banner.h"
#include "settings/settings.h"
#include "util/deployment.h"
#include "util/tolvik.h"

#include <QBuffer>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QRandomGenerator>
#include <QTimer>

#include <utility>

BannerCommands::BannerCommands(QLabel *banner, NetworkService &network, const Settings *settings,
                               std::function<bool()> reloading, QObject *parent)
    : QObject(parent),
      image_banner(banner),
      m_settings(settings),
      m_reloading(std::move(reloading)),
      Timer_show_banner(new QTimer(this)),
      m_fetch(new BannerFetch(network, this))
{
    setObjectName(QStringLiteral("banner"));
    Timer_show_banner->setObjectName(QStringLiteral("Timer_show_banner"));
    // 600000 ms is 10 minutes; start does not tick at once, so the first rotation comes one
    // interval after construction.
    Timer_show_banner->setInterval(600000);
    connect(Timer_show_banner, &QTimer::timeout, this, guarded(this, &BannerCommands::Timer_show_bannerTimer));
    Timer_show_banner->start();
    m_fetch->setObjectName(QStringLiteral("bannerFetch"));
    connect(m_fetch, &BannerFetch::finished, this, guarded(this, &BannerCommands::bannerFetched));
    image_banner->installEventFilter(this);
}

void BannerCommands::Timer_show_bannerTimer()
{
    image_banner->setVisible(m_settings->show_banner);
    if (!m_settings->show_banner)
        return;
    LastBanner = drawBanner(LastBanner, *QRandomGenerator::global());
    if (!IsInternetConnected())
        return;
    // The picture arrives later, in bannerFetched; the window stays responsive meanwhile.
    m_fetch->start(bannerUrl(deploymentValues().ServerBaseUrl, LastBanner));
}

void BannerCommands::bannerFetched(const BannerResult &result)
{
    if (result.status == BannerResult::Empty)
        return;
    if (result.status == BannerResult::Failed) {
        reportFailure(result.error);
        return;
    }
    // Decoded from memory: the banner never touches the disk.
    auto *movie = new QMovie(image_banner);
    auto *buffer = new QBuffer(movie);
    buffer->setData(result.data);
    buffer->open(QIODevice::ReadOnly);
    movie->setDevice(buffer);
    movie->setFormat("gif");
    // jumpToFrame(0) decodes the first frame, so data with a GIF header that cannot be decoded is
    // also refused; deleting the movie takes its child buffer with it.
    if (!movie->isValid() || !movie->jumpToFrame(0)) {
        delete movie;
        reportFailure(QStringLiteral("Баннер не является изображением GIF"));
        return;
    }
    // The old movie is deleted only after the label holds the new one.
    QMovie *old = image_banner->movie();
    image_banner->setMovie(movie);
    movie->start();
    delete old;
    m_failureShown = false;
}

void BannerCommands::reportFailure(const QString &text)
{
    if (m_failureShown)
        return;
    // Only the latest held failure is kept; an earlier one is overwritten.
    if (m_reloading() || !m_firstReloadDone) {
        m_pendingFailure = text;
        return;
    }
    // One message per failure: the rates' message has said that the server cannot be reached.
    if (m_serverUnreachable)
        return;
    m_failureShown = true;
    showError(text);
}

void BannerCommands::ReloadFinished(DownloadOutcome::Kind download)
{
    m_firstReloadDone = true;
    // NotAsked and Cancelled leave the last knowledge as it was; any other outcome sets it, so a
    // download that reaches the server clears an earlier unreachable.
    if (download != DownloadOutcome::NotAsked && download != DownloadOutcome::Cancelled)
        m_serverUnreachable = download == DownloadOutcome::NoServer || download == DownloadOutcome::NotStarted;
}

void BannerCommands::ReloadEnded(bool windowOpen)
{
    const QString failure = std::exchange(m_pendingFailure, QString());
    // Deferred to the next turn of the event loop, the failure passes reportFailure's checks again
    // there.
    if (!failure.isEmpty() && windowOpen)
        QTimer::singleShot(0, this, guarded([this, failure] { reportFailure(failure); }));
}

void BannerCommands::Abandon() { m_fetch->abandon(); }

bool BannerCommands::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == image_banner && event->type() == QEvent::MouseButtonPress)
        image_bannerMouseDown(static_cast<QMouseEvent *>(event)->button());
    return QObject::eventFilter(watched, event);
}

void BannerCommands::image_bannerMouseDown(Qt::MouseButton button)
{
    if (button == Qt::LeftButton)
        ShellOpen(deploymentValues().HomePageUrl);
}
