#pragma once
#include <QList>
#include <QObject>

class DesktopNotifier;
class QAction;
class QMainWindow;
class QMenu;
class QSystemTrayIcon;

// What the window has of the desktop: the notification area's icon (RzTrayIcon1) with its menu
// (PopupMenu1), the command that hides the window there (aMinimize), the way back out of it, and
// the desktop notifications, whose click it passes on.
class DesktopIntegration : public QObject {
    Q_OBJECT
public:
    // The tray menu holds the groups of actions in order, a separator between two groups.
    DesktopIntegration(QMainWindow *window, QAction *aMinimize, const QList<QList<QAction *>> &menu);

    DesktopNotifier *notifier() const { return m_notifier; }
    // Whether the window is in the tray now.
    bool inTray() const;

    // Shows the window in front, restored from the tray or the task bar.
    void bringToFront();
    // The icon leaves the notification area, and closing the last window ends the program again.
    void RzTrayIcon1RestoreApp();
    // What the icon's tool tip says: the pair shown and its best rate, or what went wrong.
    void setTrayToolTip(const QString &text);

signals:
    // The user clicked one of the program's desktop notifications.
    void notificationActivated();

private:
    void aMinimizeExecute();

    QMainWindow *m_window;
    QMenu *PopupMenu1;
    QAction *aTrayShow; // the tray menu's default item: the way back without a double click
    QSystemTrayIcon *RzTrayIcon1;
    DesktopNotifier *m_notifier;
    Qt::WindowStates m_stateBeforeTray; // given back when the tray icon restores the window
};
