#include "reloadcommands.h"

#include "app/bannercommands.h"
#include "app/ui.h"
#include "dialogs/loadform.h"
#include "net/download.h"
#include "ratesdb/ratesservice.h"
#include "util/deployment.h"
#include "util/textutil.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScopeGuard>

#include <limits>
#include <utility>

ReloadCommands::ReloadCommands(RatesService *rates, BannerCommands *banner, const Settings *settings, QObject *parent)
    : QObject(parent), m_rates(rates), m_banner(banner), m_settings(settings)
{
    setObjectName(QStringLiteral("reloads"));
    connect(m_rates, &RatesService::transferStarting, this, guarded(this, &ReloadCommands::transferStarting));
    connect(m_rates, &RatesService::progress, this, guarded(this, &ReloadCommands::transferProgress));
    connect(m_rates, &RatesService::transferEnded, this, guarded(this, &ReloadCommands::transferEnded));
    connect(m_rates, &RatesService::finished, this, guarded(this, &ReloadCommands::reloadFinished));
}

// The progress window has no parent (see Reload): it goes with the window's commands.
ReloadCommands::~ReloadCommands() { delete LoadForm; }

void ReloadCommands::Reload(bool download, ReloadFrom from)
{
    // The reload runs on while the window answers, so a timer tick, F5 or an activation can ask
    // for another one meanwhile: that request does nothing.
    if (m_reloading)
        return;
    m_reloading = true;
    auto notStarted = qScopeGuard([this] { m_reloading = false; });

    if (from == ReloadFrom::FirstActivation && m_settings->run_count == 0 &&
        AskYesNo(QStringLiteral("Загрузить курсы из Интернет?")))
        download = true;
    if (m_closed)
        return;
    const Deployment &deployment = deploymentValues();
    ReloadOrder order;
    order.download = download;
    order.serverBaseUrl = deployment.ServerBaseUrl;
    order.password = deployment.ArchivePassword;
    order.priority = ParsePriority::GiveWay;
    if (download) {
        if (LoadForm)
            LoadForm->deleteLater();
        // A top-level window with no parent: once hidden, a child window can keep the keyboard
        // focus from the main window (the offscreen platform does).
        LoadForm = new TLoadForm;
        LoadOnActivate = false;
        connect(LoadForm, &TLoadForm::cancelRequested, m_rates, &RatesService::cancelTransfer);
        LoadForm->show();
    }
    m_reloadFrom = from;
    m_rates->start(order);
    notStarted.dismiss();
}

void ReloadCommands::transferStarting(qint64 size)
{
    m_progressShift = size > std::numeric_limits<int>::max() ? 10 : 0;
    if (LoadForm)
        LoadForm->setProgressRange(int(size >> m_progressShift));
}

void ReloadCommands::transferProgress(qint64 received, qint64)
{
    if (LoadForm)
        LoadForm->setProgress(received >> m_progressShift);
}

void ReloadCommands::transferEnded()
{
    if (LoadForm)
        LoadForm->hide();
}

void ReloadCommands::reloadFinished(const ReloadResult &result)
{
    m_banner->ReloadFinished(result.download.kind);
    const auto done = qScopeGuard([this] {
        m_reloading = false;
        m_banner->ReloadEnded(!m_closed);
    });
    if (m_closed)
        return;
    if (const QString message = downloadMessage(result.download); !message.isEmpty())
        ShowInfo(message);
    // The user waits for an answer; the timer's reloads stay quiet.
    if (const QString why = archiveFailureMessage(result); !why.isEmpty() && m_reloadFrom != ReloadFrom::Timer)
        ShowInfo(why);
    if (m_closed)
        return;
    if (result.outcome == ReloadResult::DataError) {
        showError(result.error);
        return;
    }
    if (result.outcome != ReloadResult::Loaded)
        return;
    QElapsedTimer clock;
    clock.start();
    // The service has put the new database in; the split follows the setting as it is now, which
    // the settings or the used-currencies window may have changed while the files were parsed.
    m_rates->setUnusedValutas(m_settings->no_used_valutas);
    // From the first database on, numbers are written and read with "."; set here, on the
    // window's thread, because the parse itself touches nothing process-wide.
    setDecimalSeparator(u'.');
    emit loaded(result);
    m_lastReloadTimes = result.times;
    m_lastReloadTimes.apply = clock.nsecsElapsed();
}

void ReloadCommands::showDatabase(RatesDb database)
{
    m_rates->putDatabase(std::move(database));
    emit databasePut();
}

void ReloadCommands::close()
{
    m_closed = true;
    // Whatever runs stops now: the transfer, the unpack, the parse; and no archive of this run
    // stays for the next one.
    m_rates->close();
    m_reloading = false;
    if (LoadForm) {
        LoadForm->hide();
        LoadForm->deleteLater();
    }
}
