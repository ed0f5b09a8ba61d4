/*
 * Looks for help.pdf in each folder of a shared, changeable list, in order, and returns the first
 * regular file found, or an empty string.
 */
#include "helpfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

QStringList &HelpFileDirs()
{
    static QStringList dirs{QCoreApplication::applicationDirPath()};
    return dirs;
}

QString FindHelpFile()
{
    for (const QString &dir : HelpFileDirs()) {
        const QString path = QDir(dir).filePath(QStringLiteral("help.pdf"));
        if (QFileInfo(path).isFile())
            return path;
    }
    return QString();
}
