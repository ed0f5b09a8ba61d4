#pragma once
#include "ratesdb/ratesdb.h"

class NetJob;
class NetworkService;
class DesktopNotifier;
class QAction;
class QWidget;
struct NetResult;
class TNotifyForm;
class TZayForm;
class ValutaCombo;

// The main window's parts that the alert commands read and move.
struct AlertContext {
    QWidget *owner = nullptr;
    const RatesDb *db = nullptr;
    int digits = 3;
    ValutaCombo *ComboValuta1 = nullptr;
    ValutaCombo *ComboValuta2 = nullptr;
    TZayForm *ZayForm = nullptr;
    QAction *aNotify = nullptr;
    NetworkService *network = nullptr; // the e-mail way posts through it
    DesktopNotifier *notifier = nullptr; // met requests also go to the desktop; null: they do not
};

// The check of the stored requests against db: the reports are kept in the reports file and the
// request file is rewritten first, then the selectors move to the pair of the last met request
// (without change events) and the reports go to the results window. A line that does not read
// is shown once per session and stays in the file; a file that cannot be read or written is
// shown and nothing is reported.
void ZayExec(const AlertContext &ctx);

// The reports that an earlier session left unclosed, shown again.
void ShowKeptZayReports(const AlertContext &ctx);

// The command "Оповещения": opens the request dialog for the selected pair and stores the
// request and checks it at once, or starts its post to the rates server and returns the post,
// whose end goes to NotifyPosted. Every error is shown here; nothing is stored or sent after one.
NetJob *NotifyExecute(const AlertContext &ctx, TNotifyForm *&dialog);

// The end of a post: the server's acceptance, or why the request was not sent (raised).
void NotifyPosted(const NetResult &result);

// The command shows that a request is being sent, and is not offered again until the answer.
void ShowNotifySending(QAction *aNotify, bool sending);

// Said when the program closes before the server has answered a post.
inline const QString MsgNotifyNotSent =
    QStringLiteral("Заявка на оповещение не отправлена: программа закрыта до ответа сервера.");
