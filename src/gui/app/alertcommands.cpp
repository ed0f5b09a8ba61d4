/*
 * Runs the window's alert command, which stores a request locally or posts it to the rates server.
 * With method 1, the request is appended to the local request file and checked at once. Otherwise
 * it is posted as a form through the network service, and the command stays disabled until
 * notifyPosted gets the answer. A check runs runZayCheck on the request file against the database,
 * then moves both selectors to the last met pair and fills the results window. It shows each
 * unreadable line only the first time the form meets it. m_post holds the running post, so
 * AbandonPost can cancel it at close.
 */
#include "alertcommands.h"

#include "alerts/newrequest.h"
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "alerts/zayrequests.h"
#include "app/desktopnotify.h"
#include "app/ui.h"
#include "dialogs/notifyform.h"
#include "dialogs/zayform.h"
#include "net/formpost.h"
#include "net/network.h"
#include "settings/settings.h"
#include "util/deployment.h"
#include "util/textutil.h"
#include "widgets/valutacombo.h"

#include <QAction>
#include <QComboBox>
#include <QDateTime>

AlertCommands::AlertCommands(QWidget *window, const RatesDb *db, const Settings *settings, ValutaCombo *given,
                             ValutaCombo *received, QAction *notify, NetworkService &network, DesktopNotifier *notifier)
    : QObject(window),
      m_window(window),
      m_db(db),
      m_settings(settings),
      ComboValuta1(given),
      ComboValuta2(received),
      aNotify(notify),
      m_network(network),
      m_notifier(notifier),
      ZayForm(new TZayForm(window))
{
    setObjectName(QStringLiteral("alerts"));
    connect(aNotify, &QAction::triggered, this, guarded(this, &AlertCommands::aNotifyExecute));
}

// The user's setting decides here whether met requests reach the desktop; the check right after
// storing a request passes null instead.
void AlertCommands::Zay_exec() { check(m_settings->desktop_notifications ? m_notifier : nullptr); }

void AlertCommands::check(DesktopNotifier *notifier)
{
    const QString path = zayFilePath();
    const ZayCheckResult result =
        runZayCheck(path, *m_db, QDateTime::currentDateTime(), m_settings->digits, false, zayReportsPath(path));
    if (!result.error.isEmpty()) {
        showError(result.error);
        return;
    }
    if (!result.reports.isEmpty()) {
        const ZayReport &last = result.reports.last();
        const auto flags = Qt::MatchExactly | Qt::MatchCaseSensitive;
        // The match is exact and case-sensitive, so a name that differs only in case is not taken.
        ComboValuta1->setCurrentIndex(ComboValuta1->findText(last.givenName, flags));
        ComboValuta2->setCurrentIndex(ComboValuta2->findText(last.receivedName, flags));
    }
    ZayForm->setDatabase(m_db);
    ZayForm->present(result.reports);
    if (notifier)
        notifyMetRequests(*notifier, result.reports);

    QStringList fresh;
    // The form is asked about each bad line's bytes, so a line it has already met is left out. All
    // fresh errors go into one message.
    for (const ZayBadLine &bad : result.bad)
        if (ZayForm->firstMeeting(bad.bytes))
            fresh << bad.error;
    if (!fresh.isEmpty())
        showError(zayErrorsMessage(fresh));
}

void AlertCommands::showKeptZayReports()
{
    const ZayReportsFile kept = readZayReports(zayReportsPath(zayFilePath()));
    if (!kept.error.isEmpty()) {
        showError(kept.error);
        return;
    }
    ZayForm->setDatabase(m_db);
    ZayForm->present(kept.reports);
}

void AlertCommands::ShowResults()
{
    ZayForm->show();
    ZayForm->raise();
    ZayForm->activateWindow();
}

void AlertCommands::aNotifyExecute()
{
    // The selections are noted before the dialog, which is handed the selectors, so that
    // selectionMoved is emitted only when they changed.
    const int given = ComboValuta1->currentIndex();
    const int received = ComboValuta2->currentIndex();
    if (!NotifyForm)
        NotifyForm = new TNotifyForm(m_window);
    NotifyForm->showPair(m_db, ComboValuta1, ComboValuta2);
    if (NotifyForm->exec() != QDialog::Accepted)
        return;
    runHandler([this] { storeOrSend(); });
    if (ComboValuta1->currentIndex() != given || ComboValuta2->currentIndex() != received)
        emit selectionMoved();
}

void AlertCommands::storeOrSend()
{
    const TNotifyForm::Request request = NotifyForm->request();
    const RatesDb &db = *m_db;
    const int given = db.IndexOfValuta(request.given);
    const int received = db.IndexOfValuta(request.received);
    // A name not found in the database gives a negative index, and nothing is stored or sent.
    if (given < 0 || received < 0) {
        showError(QStringLiteral("Не выбрана валюта. Загрузите курсы и выберите обе валюты обмена."));
        return;
    }
    const int first = db.Valutas[given].id;
    const int change = db.Valutas[received].id;

    // Method 1 is the local way; any other method index goes to the server.
    if (request.metod == 1) {
        const TRecZay z =
            makeZay(first, change, QDateTime::currentDateTime(), request.srok, request.need, request.rezerv);
        if (QString error; !appendZayLine(zayFilePath(), zayLine(z), &error)) {
            showError(error);
            return;
        }
        // The user is looking at the results window already: no desktop notification for it.
        check(nullptr);
        return;
    }

    ::NotifyForm form; // the core's form, not the dialog
    form.first = first;
    form.change = change;
    form.account = request.adres;
    form.metodIndex = request.metod;
    form.rezervText = request.rezerv;
    form.srokIndex = request.srok;
    form.wanted = wantedRateFromText(request.need);
    // The note is built now and kept in m_postNote, because notifyPosted receives only the
    // server's result.
    m_postNote = zayMailLine(sentZay(form, QDateTime::currentDateTime()), form.account);
    NetJob *post =
        m_network.start(formPostRequest(deploymentValues().ServerBaseUrl + NotifyPath, notifyFormBody(form)));
    // The post goes on while the window answers; the command is not offered twice meanwhile.
    m_post = post;
    showSending(true);
    connect(post, &NetJob::finished, this, guarded(this, &AlertCommands::notifyPosted));
}

void AlertCommands::notifyPosted(const NetResult &result)
{
    // m_post is cleared first, so an AbandonPost after the answer has nothing to cancel.
    m_post = nullptr;
    showSending(false);
    const PostOutcome outcome = postOutcomeOf(result);
    if (outcome.accepted) {
        // Noted for the requests window; the request itself is the server's now.
        if (QString error; !noteZayMail(zayMailPath(zayFilePath()), m_postNote, QDateTime::currentDateTime(), &error))
            showError(error);
        // A failure to note the request is shown, but the acceptance is still reported, since the
        // server has the request either way.
        ShowInfo(NotifyAccepted);
    } else {
        showError(outcome.error);
    }
}

void AlertCommands::showSending(bool sending)
{
    aNotify->setEnabled(!sending);
    aNotify->setText(sending ? QStringLiteral("&Оповещения (заявка отправляется...)") : QStringLiteral("&Оповещения"));
}

void AlertCommands::keepReportsForNextStart() { ZayForm->keepReportsForNextStart(); }

void AlertCommands::AbandonPost()
{
    // m_post is a QPointer, so a job that was already deleted reads as null, and nothing is
    // cancelled or reported.
    if (NetJob *post = m_post) {
        m_post = nullptr;
        // Disconnecting before the cancel keeps notifyPosted from running for this job.
        post->disconnect(this);
        post->cancel();
        ShowInfo(MsgNotifyNotSent);
    }
}
