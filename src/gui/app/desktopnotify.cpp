/*
 * Sends notifications to the desktop's notification service over D-Bus and routes their clicks
 * back. notify first learns whether the service reads body markup, holding notifications in
 * m_pending until GetCapabilities answers; send then posts Notify asynchronously and keeps each
 * returned id with its topic in m_shown. An ActionInvoked signal for a kept id emits actionInvoked
 * when the notification has a topic, else activated for its default action; NotificationClosed
 * forgets the id. The free functions build the texts for met requests and rule firings, collapsing
 * a large batch into one notification.
 */
#include "desktopnotify.h"

#include "alerts/zay.h"
#include "history/raterules.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <utility>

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
    // With no bus nothing is subscribed, and notify returns early too, so nothing is ever sent.
    if (!m_bus.isConnected())
        return;
    m_bus.connect(Service, Path, Interface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
}

void DesktopNotifier::notify(const QString &summary, const QString &body, const QString &topic,
                             const QList<Action> &actions)
{
    if (!m_bus.isConnected())
        return;
    // Unknown asks and queues; Asking only queues, so a burst before the answer makes one
    // GetCapabilities call.
    switch (m_markup) {
    case Markup::Read:
    case Markup::NotRead:
        send({summary, body, topic, actions});
        return;
    case Markup::Unknown:
        askCapabilities();
        break;
    case Markup::Asking:
        break;
    }
    m_pending.append({summary, body, topic, actions});
}

void DesktopNotifier::askCapabilities()
{
    m_markup = Markup::Asking;
    const QDBusMessage call =
        QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<QStringList> reply = *w;
        // Without an answer the service's way stays unknown: the waiting notifications go escaped
        // (a visible "&lt;" is ugly, markup read as such is unsafe) and the next one asks again.
        if (!reply.isValid())
            m_markup = Markup::Unknown;
        else
            m_markup = reply.value().contains(QStringLiteral("body-markup")) ? Markup::Read : Markup::NotRead;
        // The queue is sent with m_markup already set, so after a failed question (Unknown) the
        // bodies go escaped.
        for (const Pending &p : std::exchange(m_pending, {}))
            send(p);
        w->deleteLater();
    });
}

void DesktopNotifier::send(const Pending &n)
{
    // Actions go as one flat list of key and label pairs, the default action with its label first.
    QStringList actions{DefaultAction, QStringLiteral("Показать")};
    for (const Action &a : n.actions)
        actions << a.key << a.label;
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("example.pultaro.monitor")},
                            {QStringLiteral("category"), QStringLiteral("im.received")}};
    // Notify's arguments in order: application name, replaced id 0 for a new notification, icon,
    // summary, body, actions, hints and timeout -1 for the service's default. Only a service known
    // not to read markup gets the body raw.
    call << QStringLiteral("Pultaro Monitor") << uint(0) << QStringLiteral("pultaro-monitor") << n.summary
         << (m_markup == Markup::NotRead ? n.body : n.body.toHtmlEscaped()) << actions << hints << int(-1);
    // Asynchronous: no service answers with an error later, which is left unread.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, topic = n.topic](QDBusPendingCallWatcher *w) {
        const QDBusPendingReply<uint> reply = *w;
        // An id is kept only once the reply arrives; an action on the notification before then is
        // ignored.
        if (reply.isValid())
            m_shown.insert(reply.value(), topic);
        w->deleteLater();
    });
}

void DesktopNotifier::onActionInvoked(uint id, const QString &actionKey)
{
    const auto it = m_shown.constFind(id);
    if (it == m_shown.cend())
        return;
    // A notification with a topic passes on every key, the default one included.
    if (!it->isEmpty())
        emit actionInvoked(*it, actionKey);
    else if (actionKey == DefaultAction)
        emit activated();
}

QString ruleTopic(qint64 rule) { return QStringLiteral("rule:%1").arg(rule); }

qint64 topicRule(const QString &topic)
{
    if (!topic.startsWith(u"rule:"))
        return 0;
    bool ok = false;
    // "rule:42" gives 42; "rule:x", "rule:0" or "rule:-3" give 0, the result for any text that
    // names no rule.
    const qint64 id = QStringView(topic).mid(5).toLongLong(&ok);
    return ok && id > 0 ? id : 0;
}

void DesktopNotifier::onClosed(uint id, uint) { m_shown.remove(id); }

static void notifyMetRequest(DesktopNotifier &notifier, const ZayReport &report)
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

void notifyMetRequests(DesktopNotifier &notifier, const QVector<ZayReport> &reports)
{
    // A check that meets hundreds of requests would otherwise flood the desktop.
    if (reports.size() > MaxSeparateNotifications) {
        // A count above MaxSeparateNotifications gets one summary notification; it has no topic,
        // so its click emits activated.
        notifier.notify(QStringLiteral("Сработало оповещений: %1").arg(reports.size()),
                        QStringLiteral("Лучшие предложения - в окне результатов."));
        return;
    }
    for (const ZayReport &report : reports)
        notifyMetRequest(notifier, report);
}

void notifyRuleFirings(DesktopNotifier &notifier, const QVector<RuleFiring> &firings, const QVector<RateRule> &rules)
{
    if (firings.size() > MaxSeparateNotifications) {
        notifier.notify(QStringLiteral("Сработало правил: %1").arg(firings.size()),
                        QStringLiteral("Подробности - в журнале оповещений."), RulesLogTopic);
        return;
    }
    // Firings and rules pair by index and the loop stops at the shorter list; each notification
    // carries its rule's topic and a snooze action, so its clicks return through actionInvoked.
    for (qsizetype i = 0; i < firings.size() && i < rules.size(); ++i) {
        const RuleFiring &f = firings[i];
        notifier.notify(QStringLiteral("Правило: ") + f.pair.from + QStringLiteral(" → ") + f.pair.to,
                        describeRule(rules[i]) + QStringLiteral("\nЗначение: ") + describeValue(rules[i], f.value),
                        ruleTopic(f.rule), {{SnoozeHourAction, QStringLiteral("Отложить на час")}});
    }
}
