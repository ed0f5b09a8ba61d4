/*
 * Finds deployment.ini beside the executable or in the installed configuration folder. Its
 * deployment group is read into one Deployment that is kept for the whole process. A missing file
 * leaves every string empty, and so does a missing key.
 */
#include "deployment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

Deployment readDeployment(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deployment"));
    Deployment d;
    d.ServerBaseUrl = ini.value(QStringLiteral("ServerBaseUrl")).toString();
    // Strips every trailing slash: "base//" becomes "base".
    while (d.ServerBaseUrl.endsWith(u'/'))
        d.ServerBaseUrl.chop(1);
    d.ArchivePassword = ini.value(QStringLiteral("ArchivePassword")).toString();
    d.HomePageUrl = ini.value(QStringLiteral("HomePageUrl")).toString();
    d.ContactEmail = ini.value(QStringLiteral("ContactEmail")).toString();
    d.DeveloperSiteUrl = ini.value(QStringLiteral("DeveloperSiteUrl")).toString();
    return d;
}

Deployment &deploymentValues()
{
    // Initialized once, on the first call; later calls return the same object, which callers may
    // change.
    static Deployment values = [] {
        const QString ini = installedFile(QStringLiteral("deployment.ini"), InstalledPlace::Config);
        return ini.isEmpty() ? Deployment{} : readDeployment(ini);
    }();
    return values;
}

QString installedDir(InstalledPlace place)
{
    switch (place) {
    case InstalledPlace::Config:
        return QStringLiteral(PULTARO_INSTALLED_CONFIG_DIR);
    case InstalledPlace::Data:
        return QStringLiteral(PULTARO_INSTALLED_DATA_DIR);
    }
    // Reached only for a value outside the two enumerators; it gives an empty path.
    return {};
}

QString firstExisting(const QString &fileName, const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(fileName);
        // isFile skips directories and paths that do not exist; with no match, the result is an
        // empty string.
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString installedFile(const QString &fileName, InstalledPlace place)
{
    // The executable's own folder is searched before the installed folder.
    return firstExisting(fileName, {QCoreApplication::applicationDirPath(), installedDir(place)});
}
