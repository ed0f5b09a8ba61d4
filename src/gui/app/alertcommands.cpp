#include "alertcommands.h"

#include "alerts/newrequest.h"
#include "alerts/requestprefill.h"
#include "app/desktopnotify.h"
#include "dialogs/notifyform.h"
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "dialogs/zayform.h"
#include "net/formpost.h"
#include "net/network.h"
#include "widgets/valutacombo.h"
#include "util/deployment.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "app/ui.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

void ZayExec(const AlertContext &ctx)
{
    ZayCheckResult result;
    const QString path = ZayFilePath();
    if (!RunHandler([&] {
            result = RunZayCheck(path, *ctx.db, QDateTime::currentDateTime(), ctx.digits, false, ZayReportsPath(path));
        }))
        return;
    if (!result.reports.isEmpty()) {
        const ZayReport &last = result.reports.last();
        const auto flags = Qt::MatchExactly | Qt::MatchCaseSensitive;
        ctx.ComboValuta1->setCurrentIndex(ctx.ComboValuta1->findText(last.givenName, flags));
        ctx.ComboValuta2->setCurrentIndex(ctx.ComboValuta2->findText(last.receivedName, flags));
    }
    ctx.ZayForm->SetDatabase(ctx.db);
    ctx.ZayForm->present(result.reports);
    if (ctx.notifier)
        for (const ZayReport &report : result.reports)
            NotifyMetRequest(*ctx.notifier, report);

    QStringList fresh;
    for (const ZayBadLine &bad : result.bad)
        if (ctx.ZayForm->FirstMeeting(bad.bytes))
            fresh << bad.error;
    if (!fresh.isEmpty())
        ShowError(ZayErrorsMessage(fresh));
}

void ShowKeptZayReports(const AlertContext &ctx)
{
    QVector<ZayReport> kept;
    if (!RunHandler([&] { kept = ReadZayReports(ZayReportsPath(ZayFilePath())); }))
        return;
    ctx.ZayForm->SetDatabase(ctx.db);
    ctx.ZayForm->present(kept);
}

static NetJob *storeOrSend(const AlertContext &ctx, const TNotifyForm::Request &request)
{
    const RatesDb &db = *ctx.db;
    const int given = db.IndexOfValuta(request.given);
    const int received = db.IndexOfValuta(request.received);
    if (given < 0 || received < 0) {
        ShowError(QStringLiteral("Не выбрана валюта. Загрузите курсы и выберите обе валюты обмена."));
        return nullptr;
    }
    const int first = db.Valutas[given].id;
    const int change = db.Valutas[received].id;

    if (request.metod == 1) {
        const TRecZay z =
            MakeZay(first, change, QDateTime::currentDateTime(), request.srok, request.need, request.rezerv);
        AppendZayLine(ZayFilePath(), ZayLine(z));
        ZayExec(ctx);
        return nullptr;
    }

    NotifyForm form;
    form.first = first;
    form.change = change;
    form.account = request.adres;
    form.metodIndex = request.metod;
    form.rezervText = request.rezerv;
    form.srokIndex = request.srok;
    form.wanted = WantedRateFromText(request.need);
    return ctx.network->start(FormPostRequest(DeploymentValues().ServerBaseUrl + NotifyPath, NotifyFormBody(form)));
}

NetJob *NotifyExecute(const AlertContext &ctx, TNotifyForm *&dialog)
{
    if (!dialog)
        dialog = new TNotifyForm(ctx.owner);
    dialog->ShowPair(ctx.db, ctx.ComboValuta1, ctx.ComboValuta2);
    if (dialog->exec() != QDialog::Accepted)
        return nullptr;
    NetJob *post = nullptr;
    RunHandler([&] { post = storeOrSend(ctx, dialog->request()); });
    return post;
}

void NotifyPosted(const NetResult &result)
{
    const PostOutcome outcome = PostOutcomeOf(result);
    if (!outcome.accepted)
        throw PultaroError(outcome.error);
    ShowInfo(NotifyAccepted);
}

void ShowNotifySending(QAction *aNotify, bool sending)
{
    aNotify->setEnabled(!sending);
    aNotify->setText(sending ? QStringLiteral("&Оповещения (заявка отправляется...)") : QStringLiteral("&Оповещения"));
}
