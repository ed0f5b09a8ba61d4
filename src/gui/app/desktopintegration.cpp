#include "desktopintegration.h"

#include "app/desktopnotify.h"
#include "app/programicon.h"
#include "app/tray.h"
#include "app/ui.h"

#include <QAction>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextDocument>

using namespace Qt::StringLiterals;

DesktopIntegration::DesktopIntegration(QMainWindow *window, QAction *aMinimize, const QList<QList<QAction *>> &menu)
    : QObject(window),
      m_window(window),
      PopupMenu1(new QMenu(window)),
      RzTrayIcon1(new QSystemTrayIcon(programIcon(), this)),
      m_notifier(new DesktopNotifier(this))
{
    setObjectName(QStringLiteral("desktop"));
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    aTrayShow = new QAction(QStringLiteral("Показать"), this);
    aTrayShow->setObjectName(QStringLiteral("aTrayShow"));
    connect(aTrayShow, &QAction::triggered, this, guarded(this, &DesktopIntegration::bringToFront));
    PopupMenu1->addAction(aTrayShow);
    PopupMenu1->setDefaultAction(aTrayShow);
    PopupMenu1->addSeparator();
    for (qsizetype i = 0; i < menu.size(); ++i) {
        if (i > 0)
            PopupMenu1->addSeparator();
        PopupMenu1->addActions(menu[i]);
    }
    RzTrayIcon1->setObjectName(QStringLiteral("RzTrayIcon1"));
    RzTrayIcon1->setContextMenu(PopupMenu1);
    connect(RzTrayIcon1, &QSystemTrayIcon::activated, this, guarded([this](QSystemTrayIcon::ActivationReason reason) {
                // A single click is how most desktops expect an icon to give its window back.
                if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
                    bringToFront();
            }));
    connect(aMinimize, &QAction::triggered, this, guarded(this, &DesktopIntegration::aMinimizeExecute));
    connect(m_notifier, &DesktopNotifier::activated, this, &DesktopIntegration::notificationActivated);
}

bool DesktopIntegration::inTray() const { return RzTrayIcon1->isVisible(); }

void DesktopIntegration::aMinimizeExecute()
{
    // Without a notification area the icon would be the only way back, and there is none.
    // Already in the tray (the command in the icon's own menu): the state kept for the way back
    // must not be taken from the hidden window.
    if (inTray())
        return;
    if (!trayAvailableHandler()()) {
        m_window->showMinimized();
        return;
    }
    m_stateBeforeTray = m_window->windowState() & ~(Qt::WindowMinimized | Qt::WindowActive);
    RzTrayIcon1->show();
    // The hidden window is no last window: a dialog closed from the tray menu must not end the program.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    m_window->hide();
}

void DesktopIntegration::bringToFront()
{
    if (RzTrayIcon1->isVisible()) {
        // Back in the state it left in: a maximised window maximised. A minimise undone by the
        // task bar (before the tray came) leaves the platform window believing it is still
        // minimised, and it would come back iconic and unmapped, with the icon gone: passing
        // through the minimised state resets that belief.
        const Qt::WindowStates state = m_stateBeforeTray & ~Qt::WindowMinimized;
        m_window->setWindowState(state | Qt::WindowMinimized);
        m_window->setWindowState(state);
    } else {
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
    RzTrayIcon1RestoreApp();
}

void DesktopIntegration::RzTrayIcon1RestoreApp()
{
    RzTrayIcon1->hide();
    QGuiApplication::setQuitOnLastWindowClosed(true);
}

void DesktopIntegration::setTrayToolTip(const QString &text)
{
    // Names come from the rates data; a tool tip that looks like markup is rendered as markup,
    // so such a text is escaped and marked as rich text to show exactly as written.
    RzTrayIcon1->setToolTip(Qt::mightBeRichText(text) ? u"<qt>"_s + text.toHtmlEscaped() + u"</qt>"_s : text);
}
