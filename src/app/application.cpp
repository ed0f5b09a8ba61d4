/*
 * Gives the program its name and version, and turns exceptions thrown by event handlers into an
 * error box so that the program carries on.
 */
#include "application.h"

#include "util/errors.h"
#include "util/ui.h"

#include <QNetworkProxyFactory>

void SetApplicationIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));
}

Application::Application(int &argc, char **argv) : QApplication(argc, argv)
{
    SetApplicationIdentity();
    // Ties the windows to the menu entry, its name and icon (Wayland's app id, the taskbar's group).
    setDesktopFileName(QStringLiteral("example.pultaro.monitor"));
    setApplicationDisplayName(StartTitle);
    // Network requests follow the system's proxy settings.
    QNetworkProxyFactory::setUseSystemConfiguration(true);
}

bool Application::notify(QObject *receiver, QEvent *event)
{
    // The program's own errors and standard exceptions are caught; any other exception propagates.
    // After a caught error the event counts as not handled.
    try {
        return QApplication::notify(receiver, event);
    } catch (const PultaroError &e) {
        ShowError(e.text());
    } catch (const std::exception &e) {
        ShowError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}
