/*
 * Implements the shared fixture for window tests. start() runs once per test class: it launches
 * the sample server, fixes the deployment values, saves the help folders and tray hook, and
 * installs message-box and shell hooks that record into messages and opened. init() puts each test
 * back to that state, form() builds the main window on first use and waits for its load, and
 * cleanup() closes it. start() must run before the others.
 */
#include "windowfixture.h"

#include "app/ui.h"
#include "mainformcontrols.h"
#include "net/banner.h"
#include "settings/settings.h"
#include "testconstants.h"
#include "util/deployment.h"
#include "util/helpfile.h"
#include "util/textutil.h"

#include <QTest>

using namespace Qt::StringLiterals;

bool WindowFixture::start()
{
    qRegisterMetaType<BannerResult>();
    // The help folders and tray hook are saved before any test changes them, so init() can put
    // them back.
    m_helpDirs = helpFileDirs();
    m_trayAvailable = trayAvailableHandler();
    m_server = std::make_unique<ServerProcess>(SampleDir, QStringList{u"--password"_s, Password});
    if (m_server->baseUrl().isEmpty())
        return false;
    m_deployment = {.ServerBaseUrl = m_server->baseUrl(),
                    .ArchivePassword = Password,
                    .HomePageUrl = u"https://home.example/"_s,
                    .ContactEmail = u"support@pultaro.example"_s,
                    .DeveloperSiteUrl = u"https://developer.example/"_s};
    deploymentValues() = m_deployment;
    // Questions are answered no and not recorded. The text of every other box is appended in
    // order.
    messageBoxHandler() = [this](MessageKind kind, const QString &text) {
        if (kind != MessageKind::Question)
            messages << text;
        return false; // no automatic reloads, no download question
    };
    // Each target is recorded even when shellSucceeds is false, so a test sees the attempt as well
    // as the failure.
    shellOpenHandler() = [this](const QString &target) {
        opened << target;
        return shellSucceeds;
    };
    // A desktop with a program for PDF files (tst_desktop shows the help without one).
    pdfViewerHandler() = [] { return true; };
    return true;
}

void WindowFixture::init()
{
    RemoveSettingsAndWorkingFiles();
    deploymentValues() = m_deployment;
    helpFileDirs() = m_helpDirs;
    trayAvailableHandler() = m_trayAvailable;
    // The rates have been parsed once in every test's life: numbers show with a point.
    setDecimalSeparator(u'.');
    messages.clear();
    opened.clear();
    shellSucceeds = true;
}

void WindowFixture::cleanup() { CloseWindows(m_form); }

TMainForm &WindowFixture::form()
{
    // The window is created only once per test. The test waits until the status panel shows the
    // loaded database and no reload runs. If the wait times out, qFatal ends the whole run rather
    // than failing one test.
    if (!m_form) {
        m_form = std::make_unique<TMainForm>();
        // firstBanner is read before show(), so it holds the banner chosen when the window was
        // created.
        firstBanner = m_form->lastBanner();
        m_form->show();
        m_form->activateWindow();
        const QLabel *status = MainFormControls(m_form.get()).StatusPanels[0];
        const bool loaded =
            QTest::qWaitFor([&] { return status->text().startsWith(u"База от "_s) && !m_form->reloading(); });
        if (!loaded)
            qFatal("the first reload did not finish");
    }
    return *m_form;
}

RegKeyFile WindowFixture::storedKey() const
{
    RegKeyFile key;
    // Opens the settings file the program writes, under its key name.
    key.open(settingsFilePath(), SettingsKeyName);
    return key;
}
