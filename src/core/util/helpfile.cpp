#include "helpfile.h"

#include "util/deployment.h"

#include <QCoreApplication>

QStringList &HelpFileDirs()
{
    static QStringList dirs{QCoreApplication::applicationDirPath(), InstalledDir(InstalledPlace::Data)};
    return dirs;
}

QString FindHelpFile() { return FirstExisting(QStringLiteral("help.pdf"), HelpFileDirs()); }
