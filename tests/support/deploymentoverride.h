#pragma once
// The deployment values changed for a scope: the whole set is saved when the guard is made and
// put back when it goes, however the scope ends (a failed QVERIFY returns from the test), so
// that no test hands its server address or password on to the tests that run after it.
#include "util/deployment.h"

class DeploymentOverride {
public:
    DeploymentOverride() : m_saved(deploymentValues()) { }
    ~DeploymentOverride() { deploymentValues() = m_saved; }
    DeploymentOverride(const DeploymentOverride &) = delete;
    DeploymentOverride &operator=(const DeploymentOverride &) = delete;

private:
    const Deployment m_saved;
};
