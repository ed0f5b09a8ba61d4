#include "datadir.h"

#include <QStandardPaths>

namespace {

QString &profileFolder()
{
    static QString folder;
    return folder;
}

} // namespace

void setProfileFolder(const QString &folder) { profileFolder() = folder; }

QString UserDataDir()
{
    if (!profileFolder().isEmpty())
        return profileFolder() + QStringLiteral("/data/pultaro-monitor");
    // Not AppDataLocation: that one follows the application name, which the companion has its own.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/pultaro-monitor");
}

QString userConfigDir()
{
    if (!profileFolder().isEmpty())
        return profileFolder() + QStringLiteral("/config");
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString userCacheDir()
{
    if (!profileFolder().isEmpty())
        return profileFolder() + QStringLiteral("/cache");
    // As for the data: one folder for the monitor and the companion, whatever the application's name.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/pultaro-monitor");
}
