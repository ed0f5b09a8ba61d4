#pragma once
#include <QString>
#include <QStringList>

// Values fixed for an installation, read from deployment.ini (see installedFile).
struct Deployment {
    QString ServerBaseUrl;
    QString ArchivePassword;
    QString HomePageUrl;
    QString ContactEmail;
    QString DeveloperSiteUrl;
};

Deployment readDeployment(const QString &iniPath);
// The values in effect; tests may assign to it.
Deployment &deploymentValues();

// Where an installed program keeps a file that it ships with.
enum class InstalledPlace {
    Config, // deployment.ini: the system configuration directory, e.g. /etc/pultaro-monitor
    Data,   // help.pdf, the sample data: the data directory, e.g. /usr/share/pultaro-monitor
};

// The directory of `place` of this installation; compiled in from the install prefix.
QString installedDir(InstalledPlace place);

// The path of `fileName` in the first of `dirs` that holds it as a file; empty when none does.
QString firstExisting(const QString &fileName, const QStringList &dirs);

// `fileName` beside the executable (a build tree, an unpacked copy) or else in its installed
// place; empty when it is in neither.
QString installedFile(const QString &fileName, InstalledPlace place);
