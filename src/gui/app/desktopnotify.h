#pragma once
#include <QDBusConnection>
#include <QObject>
#include <QSet>
#include <QString>

struct ZayReport;

// Desktop notifications through the freedesktop notification service on the session bus. With
// no bus or no service a notification is simply not shown: the results window still is.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    // For tests: another bus than the session's.
    DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // Sends one notification with the program's icon and a default action; returns at once.
    void notify(const QString &summary, const QString &body);

signals:
    // The user clicked one of this program's notifications.
    void activated();

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onClosed(uint id, uint reason);

private:
    void listen();

    QDBusConnection m_bus;
    QSet<uint> m_shown; // ids of the notifications still open, so others' clicks are not ours
};

// One notification for a met request: the pair in the summary, the best offer in the body.
void notifyMetRequest(DesktopNotifier &notifier, const ZayReport &report);
