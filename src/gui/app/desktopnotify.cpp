#include "desktopnotify.h"

#include "alerts/zay.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
const QString Interface = QStringLiteral("org.freedesktop.Notifications");
const QString DefaultAction = QStringLiteral("default");

} // namespace

DesktopNotifier::DesktopNotifier(QObject *parent) : DesktopNotifier(QDBusConnection::sessionBus(), parent) { }

DesktopNotifier::DesktopNotifier(const QDBusConnection &bus, QObject *parent) : QObject(parent), m_bus(bus)
{
    listen();
}

void DesktopNotifier::listen()
{
    if (!m_bus.isConnected())
        return;
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString &summary, const QString &body)
{
    if (!m_bus.isConnected())
        return;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("example.pultaro.monitor")},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    call << QStringLiteral("Pultaro Monitor") << uint(0) << QStringLiteral("pultaro-monitor") << summary << body
         << QStringList{DefaultAction, QStringLiteral("Показать")} << hints << int(-1);
    // Asynchronous: no service answers with an error later, which is left unread.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            m_shown.insert(reply.value());
        w->deleteLater();
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    if (m_shown.contains(id) && actionKey == DefaultAction)
        emit activated();
}

void DesktopNotifier::onClosed(uint id, uint) { m_shown.remove(id); }

void notifyMetRequest(DesktopNotifier &notifier, const ZayReport &report)
{
    const QString summary =
        QStringLiteral("Оповещение: ") + report.givenName + QStringLiteral(" → ") + report.receivedName;
    QString body;
    if (!report.rows.isEmpty()) {
        const auto &best = report.rows.first();
        body = QStringLiteral("Лучшее предложение: ") + best[0] + QStringLiteral(", ") + best[1] +
            QStringLiteral(", резерв ") + best[2];
    }
    notifier.notify(summary, body);
}
