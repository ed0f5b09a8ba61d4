#pragma once
// The reference server on the sample database, as the main window's tests reload from it: the
// tests' password, no made-up faults, and the deployment values pointed at it. Header only: the
// sample's path comes from the test's own build values.
#include "serverprocess.h"
#include "testconstants.h"
#include "util/deployment.h"

#include <memory>

// The running server, or null when it did not start.
inline std::unique_ptr<ServerProcess> startSampleServer()
{
    auto server = std::make_unique<ServerProcess>(
        SampleDir,
        QStringList{QStringLiteral("--password"), Password, QStringLiteral("--fault"), QStringLiteral("none")});
    if (server->baseUrl().isEmpty())
        return nullptr;
    deploymentValues().ServerBaseUrl = server->baseUrl();
    deploymentValues().ArchivePassword = Password;
    return server;
}
