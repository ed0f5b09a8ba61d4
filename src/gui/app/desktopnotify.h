#pragma once
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QHash>
#include <QString>
#include <QVector>

struct ZayReport;
struct RateRule;
struct RuleFiring;

// Desktop notifications through the freedesktop notification service on the session bus. With
// no bus or no service a notification is simply not shown: the results window still is.
class DesktopNotifier : public QObject {
    Q_OBJECT
public:
    explicit DesktopNotifier(QObject *parent = nullptr);
    // For tests: another bus than the session's.
    DesktopNotifier(const QDBusConnection &bus, QObject *parent = nullptr);

    // An action offered beside the default one (a click on the notification).
    struct Action {
        QString key, label;
    };

    // Sends one notification with the program's icon and a default action; returns at once. The
    // body is plain text: it is escaped unless the service has said it reads no markup in
    // bodies, so that names from the data never become links, images or entities there. A
    // notification with a topic answers through actionInvoked, one without through activated.
    void notify(const QString &summary, const QString &body, const QString &topic = {},
                const QList<Action> &actions = {});

signals:
    // The user clicked one of this program's notifications that has no topic.
    void activated();
    // The user clicked a notification with a topic (key "default") or one of its actions.
    void actionInvoked(const QString &topic, const QString &key);

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onClosed(uint id, uint reason);

private:
    void listen();
    void askCapabilities();
    struct Pending {
        QString summary, body, topic;
        QList<Action> actions;
    };
    void send(const Pending &notification);

    enum class Markup { Unknown, Asking, Read, NotRead };

    QDBusConnection m_bus;
    // The notifications still open, with their topics, so that others' clicks are not ours.
    QHash<uint, QString> m_shown;
    Markup m_markup = Markup::Unknown;
    QList<Pending> m_pending; // sent once the service has said whether it reads markup
};

// The rules' notifications: the summary of many firings opens the log; a single firing's
// notification names its rule and offers to snooze it for an hour.
inline constexpr QLatin1StringView RulesLogTopic("rules-log");
inline constexpr QLatin1StringView SnoozeHourAction("snooze-hour");
QString ruleTopic(qint64 rule);
qint64 topicRule(const QString &topic); // 0: not a rule's topic

// More met requests than this in one check make one summary notification instead of one each.
inline constexpr qsizetype MaxSeparateNotifications = 5;

// The notifications of one check: one per met request, the pair in the summary and the best offer
// in the body; or, for more than MaxSeparateNotifications, one that counts them.
void notifyMetRequests(DesktopNotifier &notifier, const QVector<ZayReport> &reports);

// The notifications of one check of the rate rules: one per firing (the pair in the summary, the
// rule and its value in the body), or, for more than MaxSeparateNotifications, one that counts
// them. rules[i] is the rule of firings[i].
void notifyRuleFirings(DesktopNotifier &notifier, const QVector<RuleFiring> &firings, const QVector<RateRule> &rules);
