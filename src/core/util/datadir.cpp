#include "datadir.h"

#include <QStandardPaths>

QString UserDataDir()
{
    // Not AppDataLocation: that one follows the application name, which the companion has its own.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/pultaro-monitor");
}
