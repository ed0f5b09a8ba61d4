#include "helpfile.h"

#include "util/deployment.h"

#include <QCoreApplication>
#include <QFile>

QStringList &HelpFileDirs()
{
    static QStringList dirs{QCoreApplication::applicationDirPath(), InstalledDir(InstalledPlace::Data)};
    return dirs;
}

QString FindHelpFile() { return FirstExisting(QStringLiteral("help.pdf"), HelpFileDirs()); }

QString FindHelpText()
{
    constexpr qint64 MaxHelpTextBytes = 4 * 1024 * 1024;
    QFile file(FirstExisting(QStringLiteral("help.md"), HelpFileDirs()));
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > MaxHelpTextBytes)
        return {};
    return QString::fromUtf8(file.read(MaxHelpTextBytes));
}
