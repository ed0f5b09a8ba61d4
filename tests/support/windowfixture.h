#pragma once
// What the tests of the auxiliary windows share: the reference server with the sample database,
// the main window (opened at first use in a test, loaded from that server, closed after it)
// and the hooks of the outside answers, which record what the program asked for.
#include "app/mainform.h"
#include "app/tray.h"
#include "deploymentoverride.h"
#include "serverprocess.h"
#include "settings/regfile.h"

#include "app/application.h"
#include "isolatedhome.h"

#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

class WindowFixture {
public:
    // Starts the server and installs the hooks; false when the server did not start.
    bool start();
    // Before each test: no window, no settings, no working files, the hooks as the program has them,
    // the deployment values as start() set them.
    void init();
    // After each test: every window closed.
    void cleanup();

    // The main window, shown and done with its first reload.
    TMainForm &form();
    // The stored settings key as the program wrote it.
    RegKeyFile storedKey() const;
    QString serverUrl() const { return m_server->baseUrl(); }

    QStringList messages; // texts of the information and error boxes, in order
    QStringList opened;   // what was handed to the shell, in order
    bool shellSucceeds = true;
    int firstBanner = 0; // the banner drawn when the window was created

private:
    std::unique_ptr<ServerProcess> m_server;
    // The values before start() and the ones it sets, which every test starts from.
    const DeploymentOverride m_deploymentBefore;
    Deployment m_deployment;
    std::unique_ptr<TMainForm> m_form;
    QStringList m_helpDirs;
    TrayAvailableHook m_trayAvailable;
};

// The base of the auxiliary windows' test classes: each test starts without a window or
// settings and ends with every window closed.
class WindowTest : public QObject {
    Q_OBJECT

protected:
    WindowFixture fx;

private slots:
    void initTestCase() { QVERIFY(fx.start()); }
    void init() { fx.init(); }
    void cleanup() { fx.cleanup(); }
};

// The entry point of a window test: a home of its own, the program's own application object.
#define PULTARO_WINDOW_TEST_MAIN(TestClass)                                                                            \
    int main(int argc, char **argv)                                                                                    \
    {                                                                                                                  \
        UseIsolatedHome();                                                                                             \
        Application app(argc, argv);                                                                                   \
        TestClass test;                                                                                                \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
