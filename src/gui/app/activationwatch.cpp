/*
 * Filters WindowActivate events for the whole application. Whenever any other top-level window is
 * activated, it records whether that window was a message box. When the main window is activated,
 * that record decides whether activated() is emitted.
 */
#include "activationwatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>
#include <QWidget>

ActivationWatch::ActivationWatch(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("activationWatch"));
    qApp->installEventFilter(this);
}

ActivationWatch::~ActivationWatch()
{
    // A window may outlive the application object (a static one in a benchmark).
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool ActivationWatch::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::WindowActivate)
        return false;
    if (watched == m_window) {
        // Main window, then a message box, then main again: no signal. Main window, then a dialog
        // of the program, then main again: signal.
        const bool counts = !m_activatedOnce || m_lastOtherWindow == OtherWindow::Own;
        m_lastOtherWindow = OtherWindow::None;
        m_activatedOnce = true;
        if (counts)
            emit activated();
    } else if (auto *w = qobject_cast<QWidget *>(watched); w && w->isWindow()) {
        m_lastOtherWindow = qobject_cast<QMessageBox *>(w) ? OtherWindow::MessageBox : OtherWindow::Own;
    }
    return false;
}
