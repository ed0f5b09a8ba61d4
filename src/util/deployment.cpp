/*
 * Reads the installation's settings from the [deployment] group of an INI file. It keeps one copy,
 * read on first use, that later callers share and may change.
 */
#include "deployment.h"

#include <QCoreApplication>
#include <QSettings>

Deployment ReadDeployment(const QString &iniPath)
{
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deployment"));
    Deployment d;
    d.ServerBaseUrl = ini.value(QStringLiteral("ServerBaseUrl")).toString();
    // Trailing slashes are stripped, so a value ending in "//" loses both; a missing key gives an
    // empty string.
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
    static Deployment values = ReadDeployment(QCoreApplication::applicationDirPath() + QStringLiteral("/deployment.ini"));
    return values;
}
