#include "deployment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

Deployment ReadDeployment(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deployment"));
    Deployment d;
    d.ServerBaseUrl = ini.value(QStringLiteral("ServerBaseUrl")).toString();
    while (d.ServerBaseUrl.endsWith(u'/'))
        d.ServerBaseUrl.chop(1);
    d.ArchivePassword = ini.value(QStringLiteral("ArchivePassword")).toString();
    d.HomePageUrl = ini.value(QStringLiteral("HomePageUrl")).toString();
    d.ContactEmail = ini.value(QStringLiteral("ContactEmail")).toString();
    d.DeveloperSiteUrl = ini.value(QStringLiteral("DeveloperSiteUrl")).toString();
    return d;
}

Deployment &DeploymentValues()
{
    static Deployment values = [] {
        const QString ini = InstalledFile(QStringLiteral("deployment.ini"), InstalledPlace::Config);
        return ini.isEmpty() ? Deployment{} : ReadDeployment(ini);
    }();
    return values;
}

QString InstalledDir(InstalledPlace place)
{
    switch (place) {
    case InstalledPlace::Config:
        return QStringLiteral(PULTARO_INSTALLED_CONFIG_DIR);
    case InstalledPlace::Data:
        return QStringLiteral(PULTARO_INSTALLED_DATA_DIR);
    }
    return {};
}

QString FirstExisting(const QString &fileName, const QStringList &dirs)
{
    for (const QString &dir : dirs) {
        const QString path = QDir(dir).filePath(fileName);
        if (QFileInfo(path).isFile())
            return path;
    }
    return {};
}

QString InstalledFile(const QString &fileName, InstalledPlace place)
{
    return FirstExisting(fileName, {QCoreApplication::applicationDirPath(), InstalledDir(place)});
}
