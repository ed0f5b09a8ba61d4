/*
 * Runs the main window's two alert commands: checking stored requests against the loaded rates,
 * and filing a new request from the notify dialog. ZayExec runs the check on the request file,
 * points both currency combos at the pair of the last met request, passes every report to the
 * results window and shows each unreadable line's error once per session. NotifyExecute fills the
 * reused dialog with the main window's currency lists. When the dialog is accepted, storeOrSend
 * either appends a request line and checks again at once, or posts the form to the server. The
 * check and the store-or-send step both run inside RunHandler.
 */
#include "alertcommands.h"

#include "alerts/notify.h"
#include "alerts/notifyform.h"
#include "alerts/zay.h"
#include "alerts/zayform.h"
#include "bestrates/valutacombo.h"
#include "util/deployment.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "util/ui.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QScopeGuard>

void ZayExec(const AlertContext &ctx)
{
    ZayCheckResult result;
    // When RunHandler reports failure, ZayExec stops before it touches the combos or the results
    // window.
    if (!RunHandler([&] { result = RunZayCheck(ZayFilePath(), *ctx.db, QDateTime::currentDateTime(), ctx.digits); }))
        return;
    if (!result.reports.isEmpty()) {
        const ZayReport &last = result.reports.last();
        const auto flags = Qt::MatchExactly | Qt::MatchCaseSensitive;
        // findText gives -1 for a name the combo lacks, and setting index -1 leaves the combo with
        // no selection.
        ctx.ComboValuta1->setCurrentIndex(ctx.ComboValuta1->findText(last.givenName, flags));
        ctx.ComboValuta2->setCurrentIndex(ctx.ComboValuta2->findText(last.receivedName, flags));
    }
    ctx.ZayForm->database = ctx.db;
    ctx.ZayForm->present(result.reports);

    // Bad lines are keyed by their exact bytes, so the same broken line met by later checks stays
    // silent. New errors are joined with carriage returns into one message box.
    QStringList fresh;
    for (const ZayBadLine &bad : result.bad)
        if (!ctx.ZayForm->shownBadLines.contains(bad.bytes)) {
            ctx.ZayForm->shownBadLines.insert(bad.bytes);
            fresh << bad.error;
        }
    if (!fresh.isEmpty())
        ShowError(fresh.join(u'\r'));
}

static void copyItems(const QComboBox *from, QComboBox *to)
{
    to->clear();
    for (int i = 0; i < from->count(); ++i)
        to->addItem(from->itemText(i));
    // The index is set only after the items exist, so the dialog opens on the same currency as the
    // main window.
    to->setCurrentIndex(from->currentIndex());
}

static void storeOrSend(const AlertContext &ctx, const TNotifyForm &dialog)
{
    const RatesDb &db = *ctx.db;
    const int given = db.IndexOfValuta(dialog.box1->selectedText());
    const int received = db.IndexOfValuta(dialog.box2->selectedText());
    // A negative index means the selected name is not among the database's currencies.
    if (given < 0 || received < 0) {
        ShowError(QStringLiteral("Не выбрана валюта. Загрузите курсы и выберите обе валюты обмена."));
        return;
    }
    const int first = db.Valutas[given].id;
    const int change = db.Valutas[received].id;

    // Method index 1 files the request locally and runs the check at once, so a request that is
    // already met is reported straight away.
    if (dialog.box_metod->currentIndex() == 1) {
        const TRecZay z = MakeZay(first, change, QDateTime::currentDateTime(), dialog.box_srok->currentIndex(),
                                  dialog.edit_need->text(), dialog.edit_rezerv->text());
        AppendZayLine(ZayFilePath(), ZayLine(z));
        ZayExec(ctx);
        return;
    }

    NotifyForm form;
    form.first = first;
    form.change = change;
    form.account = dialog.edit_adres->text();
    form.metodIndex = dialog.box_metod->currentIndex();
    form.rezervText = dialog.edit_rezerv->text();
    form.srokIndex = dialog.box_srok->currentIndex();
    form.wanted = WantedRateFrom(StrToFloat(DelSpaces(dialog.edit_need->text())));
    // The post keeps the windows responsive: the command waits for it and is not offered twice.
    ctx.aNotify->setEnabled(false);
    // The guard re-enables the command however the post ends, including the throw below.
    const auto reenable = qScopeGuard([&ctx] { ctx.aNotify->setEnabled(true); });
    const PostOutcome outcome = PostNotifyForm(DeploymentValues().ServerBaseUrl + NotifyPath, NotifyFormBody(form));
    // The throw carries the server's error out to the RunHandler in NotifyExecute, which reports
    // it.
    if (!outcome.accepted)
        throw PultaroError(outcome.error);
    ShowInfo(NotifyAccepted);
}

void NotifyExecute(const AlertContext &ctx, TNotifyForm *&dialog)
{
    // The dialog is created on first use and kept through the caller's pointer for later calls.
    if (!dialog)
        dialog = new TNotifyForm(ctx.owner);
    dialog->database = ctx.db;
    copyItems(ctx.ComboValuta1, dialog->box1);
    copyItems(ctx.ComboValuta2, dialog->box2);
    dialog->box1Change();
    if (dialog->exec() != QDialog::Accepted)
        return;
    RunHandler([&] { storeOrSend(ctx, *dialog); });
}
