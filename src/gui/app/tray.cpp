/*
 * Holds the replaceable answer to whether a tray exists.
 */
#include "tray.h"

#include <QSystemTrayIcon>

TrayAvailableHook &trayAvailableHandler()
{
    static TrayAvailableHook hook = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return hook;
}
