#pragma once
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

class DesktopNotifier;
class NetJob;
class NetworkService;
class QAction;
class QWidget;
class RatesDb;
class TNotifyForm;
class TZayForm;
class ValutaCombo;
struct NetResult;
struct Settings;

// The alert requests as the main window offers them: the command "Оповещения" (aNotify) with its
// dialog and the e-mail way's post, the check of the stored requests after a reload, the results
// window (ZayForm) and the reports an earlier session left unclosed.
class AlertCommands : public QObject {
    Q_OBJECT
public:
    // The database, the settings and the selectors are the window's, read at each command; met
    // requests also go to notifier when the settings ask for it (null: never).
    AlertCommands(QWidget *window, const RatesDb *db, const Settings *settings, ValutaCombo *given,
                  ValutaCombo *received, QAction *aNotify, NetworkService &network, DesktopNotifier *notifier);

    // The check of the stored requests against the database: the reports are kept in the reports
    // file and the request file is rewritten first, then the selectors move to the pair of the
    // last met request (without change events) and the reports go to the results window. A line
    // that does not read is shown once per session and stays in the file; a file that cannot be
    // read or written is shown and nothing is reported.
    void Zay_exec();
    // The reports that an earlier session left unclosed, shown again.
    void showKeptZayReports();
    // The results window in front (a click on a desktop notification asks for it).
    void ShowResults();
    // The program closes: a post still waiting for the server's answer is abandoned, and the user
    // told that the request was not sent.
    void AbandonPost();
    // The program closes: the results window closes with it, and the reports it shows or holds
    // stay for the next start.
    void keepReportsForNextStart();

    TZayForm *results() const { return ZayForm; }

signals:
    // A request met at once moved the selectors to its pair: the table should follow them.
    void selectionMoved();

private:
    // The command: opens the request dialog for the selected pair and stores the request and
    // checks it at once, or starts its post to the rates server. Every error is shown here;
    // nothing is stored or sent after one.
    void aNotifyExecute();
    void storeOrSend();
    // The check; met requests go to the desktop too when notifier is not null.
    void check(DesktopNotifier *notifier);
    void notifyPosted(const NetResult &result);
    // The command shows that a request is being sent, and is not offered again until the answer.
    void showSending(bool sending);

    QWidget *m_window;
    const RatesDb *m_db;
    const Settings *m_settings;
    ValutaCombo *ComboValuta1;
    ValutaCombo *ComboValuta2;
    QAction *aNotify;
    NetworkService &m_network;
    DesktopNotifier *m_notifier;
    TZayForm *ZayForm;                 // the alert results window, created once
    TNotifyForm *NotifyForm = nullptr; // the alert dialog, created at its first opening
    QPointer<NetJob> m_post;           // the request being posted
    QByteArray m_postNote;             // its note for the requests window, kept once it is accepted
};

// Said when the program closes before the server has answered a post.
inline const QString MsgNotifyNotSent =
    QStringLiteral("Заявка на оповещение не отправлена: программа закрыта до ответа сервера.");
