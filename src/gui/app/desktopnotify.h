#pragma once
#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QSet>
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

    // Sends one notification with the program's icon and a default action; returns at once. The
    // body is plain text: it is escaped unless the service has said it reads no markup in
    // bodies, so that names from the data never become links, images or entities there.
    void notify(const QString &summary, const QString &body);

signals:
    // The user clicked one of this program's notifications.
    void activated();

private slots:
    void onActionInvoked(uint id, const QString &actionKey);
    void onClosed(uint id, uint reason);

private:
    void listen();
    void askCapabilities();
    void send(const QString &summary, const QString &body);

    enum class Markup { Unknown, Asking, Read, NotRead };
    struct Pending {
        QString summary, body;
    };

    QDBusConnection m_bus;
    QSet<uint> m_shown; // ids of the notifications still open, so others' clicks are not ours
    Markup m_markup = Markup::Unknown;
    QList<Pending> m_pending; // sent once the service has said whether it reads markup
};

// More met requests than this in one check make one summary notification instead of one each.
inline constexpr qsizetype MaxSeparateNotifications = 5;

// The notifications of one check: one per met request, the pair in the summary and the best offer
// in the body; or, for more than MaxSeparateNotifications, one that counts them.
void notifyMetRequests(DesktopNotifier &notifier, const QVector<ZayReport> &reports);

// The notifications of one check of the rate rules: one per firing (the pair in the summary, the
// rule and its value in the body), or, for more than MaxSeparateNotifications, one that counts
// them. rules[i] is the rule of firings[i].
void notifyRuleFirings(DesktopNotifier &notifier, const QVector<RuleFiring> &firings, const QVector<RateRule> &rules);
