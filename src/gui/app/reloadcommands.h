#pragma once
#include "ratesdb/ratesdb.h"
#include "ratesdb/ratesservice.h"
#include "ratesdb/refresh.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>

class BannerCommands;
class TLoadForm;

// The reloads of the rates database as the main window asks for them: the start, the progress
// window of a download, the messages of a failed one, and the new database handed on to be
// shown.
class ReloadCommands : public QObject {
    Q_OBJECT
public:
    // Who asks for a reload decides two things: the first activation of a first run asks whether
    // to download, and the timer's reloads keep what went wrong quiet.
    enum class ReloadFrom { Command, FirstActivation, Activation, Timer };

    ReloadCommands(RatesService *rates, BannerCommands *banner, const Settings *settings, QObject *parent);
    ~ReloadCommands() override;

    void Reload(bool download, ReloadFrom from = ReloadFrom::Command);
    // Puts a database in as a reload does once its files parsed, without a server.
    void showDatabase(RatesDb database);
    // The window closes: whatever runs stops and shows nothing more.
    void close();

    bool reloading() const { return m_reloading; }
    // Whether an activation's reload downloads: until the first progress window.
    bool loadOnActivate() const { return LoadOnActivate; }
    const TLoadForm *progressWindow() const { return LoadForm; }
    const ReloadTimes &lastReloadTimes() const { return m_lastReloadTimes; }
    // Who asked for the running reload, or for the last one once it ended.
    ReloadFrom reloadFrom() const { return m_reloadFrom; }
    // What the timer's failed reloads have left unsaid since the last good one; empty when none.
    const QString &quietFailure() const { return m_quietFailure; }

signals:
    // A reload has put its database in; emitted before the reload counts as ended.
    void loaded(const ReloadResult &result);
    // A database was put in without a reload.
    void databasePut();
    // A reload of the timer failed (the text says what and since when), or a reload succeeded
    // after failures (the text is empty).
    void quietFailureChanged(const QString &text);

private:
    void transferStarting(qint64 size);
    void transferProgress(qint64 received, qint64 size);
    void transferEnded();
    void reloadFinished(const ReloadResult &result);

    RatesService *m_rates;
    BannerCommands *m_banner;
    const Settings *m_settings;
    bool LoadOnActivate = true;
    QPointer<TLoadForm> LoadForm; // the progress window of the last download
    bool m_reloading = false;
    bool m_closed = false;                         // a reload running when the window closes shows nothing more
    int m_progressShift = 0;                       // the bar counts kilobytes when the length does not fit its range
    ReloadFrom m_reloadFrom = ReloadFrom::Command; // who asked for the running reload
    ReloadTimes m_lastReloadTimes;
    QDateTime m_failingSince; // the first failed reload since the last good one
    QString m_quietFailure;
};
