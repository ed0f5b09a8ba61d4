#pragma once
#include "net/download.h"

#include <QObject>
#include <QString>

#include <functional>

class BannerFetch;
class NetworkService;
class QLabel;
class QTimer;
struct BannerResult;
struct Settings;

// The banner in the window's corner: every 10 minutes (Timer_show_banner) another of the three
// is drawn, fetched into memory and shown as an animated GIF in image_banner; a left click on it
// opens the home page. A failure is said once, until a banner loads again, and waits for the
// rates: met before the first reload's end or during a reload, it is said after that reload,
// and not at all when the rates server was unreachable.
class BannerCommands : public QObject {
    Q_OBJECT
public:
    // reloading tells whether a reload of the rates runs now.
    BannerCommands(QLabel *image_banner, NetworkService &network, const Settings *settings,
                   std::function<bool()> reloading, QObject *parent);

    // Draws the next banner and starts its fetch, when the settings show it.
    void Timer_show_bannerTimer();
    // A reload has its result: whether its download found the rates server.
    void ReloadFinished(DownloadOutcome::Kind download);
    // A reload has ended: a failure that waited for it is said next, unless the window closed.
    void ReloadEnded(bool windowOpen);
    // The window closes: a fetch under way is dropped.
    void Abandon();

    // The banner drawn last (1 to 3).
    int lastBanner() const { return LastBanner; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bannerFetched(const BannerResult &result);
    void reportFailure(const QString &text);
    void image_bannerMouseDown(Qt::MouseButton button);

    QLabel *image_banner;
    const Settings *m_settings;
    std::function<bool()> m_reloading;
    QTimer *Timer_show_banner;
    BannerFetch *m_fetch;
    // Kept for the window's life, never saved: 1 before the first rotation.
    int LastBanner = 1;
    // A failure is reported once, until a banner loads again: the rotation goes on in the tray,
    // where a box every 10 minutes would pile up unseen.
    bool m_failureShown = false;
    bool m_firstReloadDone = false;
    QString m_pendingFailure;
    bool m_serverUnreachable = false; // the last download found no rates server
};
