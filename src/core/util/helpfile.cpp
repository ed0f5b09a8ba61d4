/*
 * Finds the help files in a process-wide folder list that is built once on first use: the folder
 * beside the executable first, then the installed data folder.
 */
#include "helpfile.h"

#include "util/deployment.h"

#include <QCoreApplication>
#include <QFile>

QStringList &helpFileDirs()
{
    static QStringList dirs{QCoreApplication::applicationDirPath(), installedDir(InstalledPlace::Data)};
    return dirs;
}

QString findHelpFile() { return firstExisting(QStringLiteral("help.pdf"), helpFileDirs()); }

QString findHelpText()
{
    constexpr qint64 MaxHelpTextBytes = 4 * 1024 * 1024;
    QFile file(firstExisting(QStringLiteral("help.md"), helpFileDirs()));
    // A missing file, one that cannot be opened, or one over 4 MiB gives an empty text.
    if (file.fileName().isEmpty() || !file.open(QIODevice::ReadOnly) || file.size() > MaxHelpTextBytes)
        return {};
    return QString::fromUtf8(file.read(MaxHelpTextBytes));
}
