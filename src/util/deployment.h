#pragma once
#include <QString>

// Values fixed for an installation, read from deployment.ini beside the executable.
struct Deployment {
    QString ServerBaseUrl;
    QString ArchivePassword;
    QString HomePageUrl;
    QString ContactEmail;
    QString DeveloperSiteUrl;
};

Deployment ReadDeployment(const QString &iniPath);
// The values in effect; tests may assign to it.
Deployment &DeploymentValues();
