#include "tray.h"

#include <QSystemTrayIcon>

TrayAvailableHook &TrayAvailableHandler()
{
    static TrayAvailableHook hook = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    return hook;
}
