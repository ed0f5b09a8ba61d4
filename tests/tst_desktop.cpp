// The monitor among other programs of the desktop: one instance per user and display, the
// demonstration server, the end on SIGTERM and SIGINT, desktop notifications of met alerts and
// the help without a PDF viewer. Runs of the monitor are child processes of this executable
// that go through the program's own start-up and event loop (runMonitor) and report on stdout.
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "app/application.h"
#include "history/historystore.h"
#include "app/demoserver.h"
#include "app/desktopnotify.h"
#include "app/mainform.h"
#include "app/monitor.h"
#include "app/singleinstance.h"
#include "app/tray.h"
#include "app/ui.h"
#include "dialogs/helpform.h"
#include "dialogs/rulelogform.h"
#include "isolatedhome.h"
#include "mainformcontrols.h"
#include "serverprocess.h"
#include "settings/regfile.h"
#include "settings/settings.h"
#include "deploymentoverride.h"
#include "testfiles.h"
#include "util/deployment.h"
#include "util/helpfile.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <memory>
#include <vector>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString Password = QStringLiteral("TestPassword0123456789abc");
const QString SampleDir = QStringLiteral(PULTARO_SOURCE_DIR "/data/sample");

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// A monitor run as the program runs, reporting what it does. Its arguments after the mode:
// a server's address and password, or "demo"; then what to do once the rates are loaded:
// "choose" (a pair, then wait), "tray" (go to the tray, then wait) or "stay".
int childMonitor(char **argv)
{
    const QByteArray server = argv[2];
    const QString then = QString::fromLatin1(argv[4]);
    messageBoxHandler() = [](MessageKind kind, const QString &text) {
        say((kind == MessageKind::Question ? u"question: "_s : u"message: "_s) + text);
        return false;
    };
    shellOpenHandler() = [](const QString &) { return true; };
    trayAvailableHandler() = [] { return true; };
    QByteArray demo = "--demo";
    char *args[] = {argv[0], nullptr, nullptr};
    int argc = 1;
    if (server == "demo") {
        args[argc++] = demo.data();
    } else {
        deploymentValues().ServerBaseUrl = QString::fromLatin1(server);
        deploymentValues().ArchivePassword = QString::fromLatin1(argv[3]);
    }
    MonitorHooks hooks;
    hooks.started = [then](TMainForm &form) {
        say(u"started "_s + deploymentValues().ServerBaseUrl);
        say(u"settings "_s + settingsFilePath());
        auto *poll = new QTimer(&form);
        auto seenReload = std::make_shared<bool>(false);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, poll, seenReload, then] {
            const MainFormControls c(&form);
            if (form.reloading() && !std::exchange(*seenReload, true))
                say(u"reloading"_s);
            if (form.reloading() || !c.StatusPanels[0]->text().startsWith(u"База от "_s))
                return;
            poll->stop();
            say(u"loaded "_s + c.StatusPanels[0]->text());
            if (then == u"choose") {
                const int given = c.ComboValuta1->findText(u"WebMoney WMZ"_s);
                const int received = c.ComboValuta2->findText(u"Сбербанк RUB"_s);
                c.ComboValuta1->setCurrentIndex(given);
                c.ComboValuta2->setCurrentIndex(received);
                emit c.ComboValuta2->activated(received);
                say(u"chosen %1 %2 rows %3"_s.arg(given).arg(received).arg(c.lv->rowCount()));
            } else if (then == u"tray") {
                Control<QAction>(&form, u"aMinimize"_s)->trigger();
                say(u"in tray visible=%1"_s.arg(form.isVisible()));
            }
        });
        poll->start(20);
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [] {
            // The settings as closing the window saved them, before the run's profile goes.
            RegKeyFile key;
            if (key.open(settingsFilePath(), SettingsKeyName))
                say(u"saved %1 %2"_s.arg(qint32(key.value(u"valuta1itemindex"_s)->dword))
                        .arg(qint32(key.value(u"valuta2itemindex"_s)->dword)));
            say(u"main loop ended"_s);
        });
    };
    hooks.broughtForward = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *form = qobject_cast<TMainForm *>(w))
                say(u"raised visible=%1 minimized=%2 tray=%3"_s.arg(form->isVisible())
                        .arg(form->isMinimized())
                        .arg(Control<QSystemTrayIcon>(form, u"RzTrayIcon1"_s)->isVisible()));
    };
    return runMonitor(argc, args, hooks);
}

// A monitor child process of this executable, in the test's home.
class Monitor {
public:
    explicit Monitor(const QStringList &args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        m_process.setProcessEnvironment(env);
        m_process.start(QCoreApplication::applicationFilePath(), QStringList{u"--child-monitor"_s} + args);
    }
    ~Monitor()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    // Waits for a line of its output after the last one waited for that starts with `prefix`;
    // the whole line, or empty.
    QString waitFor(const QString &prefix, int ms = 60000)
    {
        QDeadlineTimer deadline(ms);
        for (;;) {
            seen();
            while (m_next < m_seen.size()) {
                const QString &line = m_seen.at(m_next++);
                if (line.startsWith(prefix))
                    return line;
            }
            if (deadline.hasExpired() || m_process.state() == QProcess::NotRunning)
                return {};
            m_process.waitForReadyRead(100);
        }
    }
    // Every line it has written so far.
    QStringList seen()
    {
        while (m_process.canReadLine())
            m_seen << QString::fromUtf8(m_process.readLine()).trimmed();
        return m_seen;
    }
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QStringList m_seen;
    qsizetype m_next = 0;
};

bool portAnswers(const QString &baseUrl)
{
    QTcpSocket socket;
    socket.connectToHost(u"127.0.0.1"_s, quint16(QUrl(baseUrl).port()));
    return socket.waitForConnected(2000);
}

// The notification service of a desktop, as far as the monitor uses it.
class StandInNotifications : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString icon, summary, body;
        QStringList actions;
    };
    QList<Call> calls;
    QStringList capabilities{u"actions"_s, u"body"_s};
    bool capabilitiesFail = false; // GetCapabilities answers with an error
    int capabilityQuestions = 0;

public slots:
    QStringList GetCapabilities()
    {
        ++capabilityQuestions;
        if (capabilitiesFail)
            sendErrorReply(QDBusError::Failed, u"not now"_s);
        return capabilities;
    }
    uint Notify(const QString &, uint, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &, int)
    {
        calls.append({icon, summary, body, actions});
        return uint(calls.size());
    }
};

// The stand-in, registered on the private bus for as long as this lives.
class StandInService {
public:
    StandInService(const QString &busAddress, StandInNotifications *standIn)
        : m_bus(QDBusConnection::connectToBus(busAddress, ConnectionName))
    {
        if (standIn)
            m_registered =
                m_bus.registerObject(u"/org/freedesktop/Notifications"_s, standIn, QDBusConnection::ExportAllSlots) &&
                m_bus.registerService(u"org.freedesktop.Notifications"_s);
    }
    ~StandInService()
    {
        m_bus.unregisterService(u"org.freedesktop.Notifications"_s);
        QDBusConnection::disconnectFromBus(ConnectionName);
    }
    bool registered() const { return m_registered; }
    QDBusConnection &bus() { return m_bus; }

private:
    static inline const QString ConnectionName = u"stand-in"_s;
    QDBusConnection m_bus;
    bool m_registered = false;
};

// The lock or the socket of the monitor runs of this test (on the offscreen platform).
QString monitorInstanceFile(const QString &suffix)
{
    const QString key = SingleInstance::displayKey(qEnvironmentVariable("WAYLAND_DISPLAY"),
                                                   qEnvironmentVariable("DISPLAY"), u"offscreen"_s);
    return QDir(SingleInstance::defaultPlace()).filePath(u"pultaro-monitor-%1.%2"_s.arg(key, suffix));
}

// Whether a socket is at path (not a file or folder put in its place).
bool isSocket(const QString &path)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISSOCK(st.st_mode);
}

} // namespace

class TstDesktop : public QObject {
    Q_OBJECT

    QProcess m_bus;
    QString m_busAddress;
    std::unique_ptr<ServerProcess> m_server;
    const DeploymentOverride m_deployment; // puts back what initTestCase sets
    QStringList m_messages;

    // A window of a run after the first, with its first reload done.
    std::unique_ptr<TMainForm> loadedForm(bool notifications)
    {
        Settings s = Settings::Defaults();
        s.run_count = 1;
        s.desktop_notifications = notifications;
        SaveSettings(s, settingsFilePath(), 0, 1);
        auto form = std::make_unique<TMainForm>();
        form->show();
        form->activateWindow();
        const QLabel *status = MainFormControls(form.get()).StatusPanels[0];
        if (!QTest::qWaitFor([&] { return status->text().startsWith(u"База от "_s) && !form->reloading(); }))
            qWarning("the first reload did not end");
        return form;
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<ServerProcess>(SampleDir, QStringList{u"--password"_s, Password});
        QVERIFY(!m_server->baseUrl().isEmpty());
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        deploymentValues().ArchivePassword = Password;
        messageBoxHandler() = [this](MessageKind, const QString &text) {
            m_messages << text;
            return false;
        };
        shellOpenHandler() = [](const QString &) { return true; };
        // A private session bus, before any window's notifier opens the session bus: Qt reads
        // the address once, at that first use.
        m_bus.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        QVERIFY2(m_bus.waitForStarted(10000), "dbus-daemon is not installed");
        QVERIFY(m_bus.waitForReadyRead(10000));
        m_busAddress = QString::fromUtf8(m_bus.readLine()).trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    }

    void init()
    {
        RemoveSettingsAndWorkingFiles();
        // Requests and the reports a test left unread would come up in the next one's window.
        QFile::remove(zayFilePath());
        QFile::remove(zayReportsPath(zayFilePath()));
        m_messages.clear();
    }

    // A second launch on the same display, while the first downloads, brings the first forward
    // and ends with 0 without touching its working folder; so does a third while the first is
    // in the tray.
    void secondLaunchBringsTheFirstForward()
    {
        // An archive that takes the slow server a few seconds to send.
        QTemporaryDir large;
        QVERIFY(GenerateRates(large.path(), 60, 120, 6000));
        ServerProcess slow(large.path(), {u"--password"_s, Password, u"--fault"_s, u"slow"_s});
        QVERIFY(!slow.baseUrl().isEmpty());

        Monitor first({slow.baseUrl(), Password, u"tray"_s});
        QVERIFY2(!first.waitFor(u"reloading"_s).isEmpty(), qPrintable(first.seen().join(u'\n')));
        Monitor second({slow.baseUrl(), Password, u"stay"_s});
        QVERIFY(second.process().waitForFinished(30000));
        QCOMPARE(second.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.seen().filter(u"started"_s).isEmpty(), qPrintable(second.seen().join(u'\n')));
        QCOMPARE(first.waitFor(u"raised"_s), u"raised visible=1 minimized=0 tray=0"_s);
        // The first's download went on undisturbed.
        const QString loaded = first.waitFor(u"loaded"_s);
        QVERIFY2(loaded.startsWith(u"loaded База от "_s), qPrintable(first.seen().join(u'\n')));
        QVERIFY2(first.seen().filter(u"message:"_s).isEmpty(), qPrintable(first.seen().join(u'\n')));

        QCOMPARE(first.waitFor(u"in tray"_s), u"in tray visible=0"_s);
        Monitor third({slow.baseUrl(), Password, u"stay"_s});
        QVERIFY(third.process().waitForFinished(30000));
        QCOMPARE(third.process().exitCode(), 0);
        QCOMPARE(first.waitFor(u"raised"_s), u"raised visible=1 minimized=0 tray=0"_s);
        ::kill(pid_t(first.process().processId()), SIGTERM);
        QVERIFY(first.process().waitForFinished(30000));
        QCOMPARE(first.process().exitCode(), 0);
    }

    // Both signals end the demonstration run as closing its window does: the settings saved
    // with the pair chosen, the main loop ended, the exit code 0, the server of the run gone.
    // The run's settings, requests and history were its own: the user's request that the
    // sample meets stays, no history or settings of the user's appear, and the profile is gone.
    void signalsEndTheRunCleanly_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void signalsEndTheRunCleanly()
    {
        QFETCH(int, signal);
        const QByteArray requests = "1;9;01.01.2099;90.00;0.00;1\r\n";
        QVERIFY(WriteFile(zayFilePath(), requests));
        QFile::remove(historyFilePath());
        Monitor monitor({u"demo"_s, QString(), u"choose"_s});
        const QString started = monitor.waitFor(u"started "_s);
        const QString demoUrl = started.mid(8);
        QVERIFY2(demoUrl.startsWith(u"http://127.0.0.1:"_s), qPrintable(monitor.seen().join(u'\n')));
        QVERIFY(demoUrl != deploymentValues().ServerBaseUrl);
        const QString settings = monitor.waitFor(u"settings "_s).mid(9);
        QVERIFY2(!settings.isEmpty() && settings != settingsFilePath(), qPrintable(settings));
        // The sample's rates, from the server of this run; the first-run questions asked.
        QVERIFY2(monitor.waitFor(u"loaded"_s).endsWith(u" - 405 курсов"_s), qPrintable(monitor.seen().join(u'\n')));
        const QString chosen = monitor.waitFor(u"chosen"_s);
        const QStringList parts = chosen.split(u' ');
        QCOMPARE(parts.size(), 5);
        QVERIFY(parts[4].toInt() > 0);
        QVERIFY(portAnswers(demoUrl));

        ::kill(pid_t(monitor.process().processId()), signal);
        QVERIFY(monitor.process().waitForFinished(30000));
        QCOMPARE(monitor.process().exitStatus(), QProcess::NormalExit);
        QCOMPARE(monitor.process().exitCode(), 0);
        QVERIFY(monitor.seen().contains(u"main loop ended"_s));
        QVERIFY2(monitor.seen().contains(u"saved %1 %2"_s.arg(parts[1], parts[2])),
                 qPrintable(monitor.seen().join(u'\n')));
        QTRY_VERIFY_WITH_TIMEOUT(!portAnswers(demoUrl), 10000);
        QCOMPARE(ReadFile(zayFilePath()), requests);
        QVERIFY(!QFile::exists(historyFilePath()));
        QVERIFY(!QFile::exists(settingsFilePath()));
        QVERIFY(!QFile::exists(settings));
    }

    // Killed outright, the monitor cannot stop its server: the kernel does.
    void demoServerEndsWithAKilledMonitor()
    {
        Monitor monitor({u"demo"_s, QString(), u"stay"_s});
        const QString demoUrl = monitor.waitFor(u"started "_s).mid(8);
        QVERIFY(!monitor.waitFor(u"loaded"_s).isEmpty());
        QVERIFY(portAnswers(demoUrl));
        monitor.process().kill();
        QVERIFY(monitor.process().waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!portAnswers(demoUrl), 10000);
    }

    // A demonstration killed outright leaves its profile; the next one removes it, and only it:
    // a live run's profile, a folder no run made and a symbolic link stay, and so does what the
    // link points to.
    void killedDemoProfileIsSweptByTheNext()
    {
        QTemporaryDir tmp;
        QTemporaryDir elsewhere;
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        const auto back = qScopeGuard([&] {
            if (oldTmp.isNull())
                qunsetenv("TMPDIR");
            else
                qputenv("TMPDIR", oldTmp);
        });
        const QStringList demoFilter{u"pultaro-demo-*"_s};
        const QDir dir(tmp.path());
        {
            Monitor killed({u"demo"_s, QString(), u"stay"_s});
            QVERIFY2(!killed.waitFor(u"settings "_s).isEmpty(), qPrintable(killed.seen().join(u'\n')));
            killed.process().kill();
            QVERIFY(killed.process().waitForFinished(10000));
        }
        const QStringList left = dir.entryList(demoFilter, QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(left.size(), 1);
        const QString stale = dir.filePath(left[0]);
        // What a stale lock looks like, behind a link.
        QVERIFY(QFile::copy(stale + u"/demo.lock"_s, elsewhere.filePath(u"demo.lock"_s)));
        QVERIFY(QFile::link(elsewhere.path(), dir.filePath(u"pultaro-demo-link"_s)));
        QVERIFY(dir.mkpath(u"pultaro-demo-notours/inside"_s));
        DemoProfile live(tmp.path());
        QVERIFY(live.isValid());

        Monitor next({u"demo"_s, QString(), u"stay"_s});
        QVERIFY2(!next.waitFor(u"started "_s).isEmpty(), qPrintable(next.seen().join(u'\n')));
        QVERIFY(!QFileInfo::exists(stale));
        QVERIFY(QFileInfo::exists(live.path() + u"/demo.lock"_s));
        QVERIFY(QFileInfo::exists(dir.filePath(u"pultaro-demo-notours/inside"_s)));
        QVERIFY(QFileInfo(dir.filePath(u"pultaro-demo-link"_s)).isSymLink());
        QVERIFY(QFileInfo::exists(elsewhere.filePath(u"demo.lock"_s)));
        ::kill(pid_t(next.process().processId()), SIGTERM);
        QVERIFY(next.process().waitForFinished(30000));
        // The next run's own profile went with it.
        QStringList kept = dir.entryList(demoFilter, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
        QStringList expected{QFileInfo(live.path()).fileName(), u"pultaro-demo-notours"_s};
        kept.sort();
        expected.sort();
        QCOMPARE(kept, expected);
    }

    // One notification per met request, with the pair and the best offer; one that counts them
    // when a check meets more than five; none when the setting is off; no error and the results
    // window as ever when no service is on the bus.
    void metRequestsNotifyTheDesktop_data()
    {
        QTest::addColumn<bool>("service");
        QTest::addColumn<bool>("setting");
        QTest::addColumn<int>("met");
        QTest::addColumn<int>("expected");
        QTest::newRow("service, on") << true << true << 2 << 2;
        QTest::newRow("service, off") << true << false << 2 << 0;
        QTest::newRow("no service, on") << false << true << 2 << 0;
        QTest::newRow("five met") << true << true << 5 << 5;
        QTest::newRow("six met, one summary") << true << true << 6 << 1;
    }
    void metRequestsNotifyTheDesktop()
    {
        QFETCH(bool, service);
        QFETCH(bool, setting);
        QFETCH(int, met);
        QFETCH(int, expected);
        StandInNotifications standIn;
        StandInService standInService(m_busAddress, service ? &standIn : nullptr);
        QDBusConnection &standInBus = standInService.bus();
        QVERIFY(standInBus.isConnected());
        QCOMPARE(standInService.registered(), service);
        // Requests the sample meets (more than 85, 86... RUB for one WMZ), and one it does not.
        QByteArray requests;
        for (int i = 0; i < met; ++i)
            requests += "1;9;01.01.2099;" + QByteArray::number(85 + i) + ".00;0.00;1\r\n";
        QVERIFY(WriteFile(zayFilePath(), requests + "1;9;01.01.2099;500.00;0.00;1\r\n"));
        std::unique_ptr<TMainForm> form = loadedForm(setting);
        TZayForm *results = MainFormControls(form.get()).ZayForm;
        QVERIFY2(results->isVisible(),
                 qPrintable(QString::fromLatin1(ReadFile(zayFilePath())) + u" %1"_s.arg(results->waiting())));
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
        if (!service)
            return;
        // A notification sent now arrives after any the reload sent: the same connection keeps
        // their order. So once it is there, the calls before it are all there were.
        DesktopNotifier probe;
        probe.notify(u"probe"_s, QString());
        QTRY_VERIFY(!standIn.calls.isEmpty() && standIn.calls.last().summary == u"probe"_s);
        QCOMPARE(standIn.calls.size(), expected + 1);
        standIn.calls.removeLast();
        for (const auto &call : standIn.calls) {
            if (met > MaxSeparateNotifications) {
                QCOMPARE(call.summary, u"Сработало оповещений: %1"_s.arg(met));
            } else {
                QCOMPARE(call.summary, u"Оповещение: WebMoney WMZ → Сбербанк RUB"_s);
                QVERIFY2(call.body.startsWith(u"Лучшее предложение: MoneyFlow, "_s), qPrintable(call.body));
            }
            QCOMPARE(call.icon, u"pultaro-monitor"_s);
            QCOMPARE(call.actions.value(0), u"default"_s);
        }
        if (expected == 0)
            return;
        // A click on the notification brings the results window back.
        results->hide();
        QDBusMessage click = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                        u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        click << uint(1) << u"default"_s;
        QVERIFY(standInBus.send(click));
        QTRY_VERIFY(results->isVisible());
        form->close();
    }

    // Names from the data reach a notification's body as text: escaped for a service that reads
    // markup in bodies, as they are for one that does not.
    void notificationBodiesAreText_data()
    {
        QTest::addColumn<QStringList>("capabilities");
        QTest::addColumn<QString>("body");
        const QString name = u"A&B <a href=\"http://evil.example\">x</a><img src=\"/tmp/i.png\">"_s;
        const QString plain = u"Лучшее предложение: "_s + name + u", 90, резерв 1 000"_s;
        QTest::newRow("markup") << QStringList{u"actions"_s, u"body"_s, u"body-markup"_s} << plain.toHtmlEscaped();
        QTest::newRow("no markup") << QStringList{u"actions"_s, u"body"_s} << plain;
        QTest::newRow("no capabilities") << QStringList{} << plain;
    }
    void notificationBodiesAreText()
    {
        QFETCH(QStringList, capabilities);
        QFETCH(QString, body);
        StandInNotifications standIn;
        standIn.capabilities = capabilities;
        StandInService service(m_busAddress, &standIn);
        QVERIFY(service.registered());
        ZayReport report;
        report.givenName = u"<b>WMZ</b>"_s;
        report.receivedName = u"RUB & Co"_s;
        report.rows = {{u"A&B <a href=\"http://evil.example\">x</a><img src=\"/tmp/i.png\">"_s, u"90"_s, u"1 000"_s}};
        DesktopNotifier notifier;
        notifyMetRequests(notifier, {report});
        QTRY_COMPARE(standIn.calls.size(), 1);
        QCOMPARE(standIn.calls[0].body, body);
        // A summary is never markup.
        QCOMPARE(standIn.calls[0].summary, u"Оповещение: <b>WMZ</b> → RUB & Co"_s);
    }

    // A service that fails to say whether it reads markup gets escaped bodies, and is asked
    // again at the next notification.
    void unknownMarkupIsEscaped()
    {
        StandInNotifications standIn;
        standIn.capabilitiesFail = true;
        StandInService service(m_busAddress, &standIn);
        QVERIFY(service.registered());
        DesktopNotifier notifier;
        const QString body = u"A&B <a href=\"http://evil.example\">x</a>"_s;
        notifier.notify(u"first"_s, body);
        QTRY_COMPARE(standIn.calls.size(), 1);
        QCOMPARE(standIn.calls[0].body, body.toHtmlEscaped());

        standIn.capabilitiesFail = false; // it answers now, without markup
        notifier.notify(u"second"_s, body);
        QTRY_COMPARE(standIn.calls.size(), 2);
        QCOMPARE(standIn.calls[1].body, body);
        QCOMPARE(standIn.capabilityQuestions, 2);
    }

    // One notification per firing of the rate rules, the rule and its value in a text body; one
    // that counts them beyond five.
    void ruleFiringsNotifyTheDesktop_data()
    {
        QTest::addColumn<int>("fired");
        QTest::addColumn<int>("expected");
        QTest::newRow("one") << 1 << 1;
        QTest::newRow("five") << 5 << 5;
        QTest::newRow("six, one summary") << 6 << 1;
        QTest::newRow("twelve, one summary") << 12 << 1;
    }
    void ruleFiringsNotifyTheDesktop()
    {
        QFETCH(int, fired);
        QFETCH(int, expected);
        StandInNotifications standIn;
        standIn.capabilities = {u"actions"_s, u"body"_s, u"body-markup"_s};
        StandInService service(m_busAddress, &standIn);
        QVERIFY(service.registered());
        QVector<RuleFiring> firings;
        QVector<RateRule> rules;
        for (int i = 0; i < fired; ++i) {
            RateRule &rule = rules.emplace_back();
            rule.id = i + 1;
            rule.pair = {u"<b>WMZ</b>"_s, u"RUB & Co"_s};
            rule.threshold = 90;
            firings.push_back({QDateTime::currentDateTimeUtc(), rule.id, rule.pair, 91.5, QDateTime()});
        }
        DesktopNotifier notifier;
        notifyRuleFirings(notifier, firings, rules);
        notifier.notify(u"probe"_s, QString());
        QTRY_VERIFY(!standIn.calls.isEmpty() && standIn.calls.last().summary == u"probe"_s);
        standIn.calls.removeLast();
        QCOMPARE(standIn.calls.size(), expected);
        if (fired > MaxSeparateNotifications) {
            QCOMPARE(standIn.calls[0].summary, u"Сработало правил: %1"_s.arg(fired));
            return;
        }
        for (const auto &call : std::as_const(standIn.calls)) {
            QCOMPARE(call.summary, u"Правило: <b>WMZ</b> → RUB & Co"_s);
            QCOMPARE(
                call.body,
                u"<b>WMZ</b> → RUB & Co: курс выше 90 (снова после 0.5 %), не чаще чем раз в 30 мин\nЗначение: 91.5"_s
                    .toHtmlEscaped());
        }
    }

    // After a reload has been recorded, the rules are checked and a firing reaches the desktop.
    void rulesAreCheckedAfterAReload()
    {
        StandInNotifications standIn;
        StandInService service(m_busAddress, &standIn);
        QVERIFY(service.registered());
        const HistoryPair pair{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};
        {
            HistoryStore store;
            store.open(historyFilePath());
            store.addWatched(pair);
            RateRule rule;
            rule.pair = pair;
            rule.threshold = 1; // the sample gives about 90
            store.addRule(rule);
        }
        const auto cleanup = qScopeGuard([] {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(historyFilePath() + QLatin1String(suffix));
        });
        std::unique_ptr<TMainForm> form = loadedForm(true);
        QTRY_VERIFY_WITH_TIMEOUT(
            std::any_of(standIn.calls.cbegin(), standIn.calls.cend(),
                        [](const auto &call) { return call.summary == u"Правило: WebMoney WMZ → Сбербанк RUB"_s; }),
            20000);
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
        HistoryStore store;
        store.open(historyFilePath());
        QCOMPARE(store.firings().size(), 1);
        form->close();
    }

    // A firing's notification offers "Отложить на час", which snoozes its rule; a click on it or
    // on the summary of many opens the log, not the results of the requests.
    void ruleNotificationsAnswerTheirActions_data()
    {
        QTest::addColumn<int>("rules");
        QTest::addColumn<QString>("action");
        QTest::newRow("one firing, snoozed") << 1 << QString(SnoozeHourAction);
        QTest::newRow("one firing, clicked") << 1 << u"default"_s;
        QTest::newRow("six firings, summary clicked") << 6 << u"default"_s;
    }
    void ruleNotificationsAnswerTheirActions()
    {
        QFETCH(int, rules);
        QFETCH(QString, action);
        StandInNotifications standIn;
        StandInService service(m_busAddress, &standIn);
        QVERIFY(service.registered());
        const HistoryPair pair{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};
        {
            HistoryStore store;
            store.open(historyFilePath());
            for (int i = 0; i < rules; ++i) {
                RateRule rule;
                rule.pair = pair;
                rule.threshold = 1 + i; // the sample gives about 90
                store.addRule(rule);
            }
        }
        const auto cleanup = qScopeGuard([] {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(historyFilePath() + QLatin1String(suffix));
        });
        std::unique_ptr<TMainForm> form = loadedForm(true);
        const QString summary = rules == 1 ? u"Правило: WebMoney WMZ → Сбербанк RUB"_s : u"Сработало правил: 6"_s;
        const auto find = [&] {
            for (qsizetype i = 0; i < standIn.calls.size(); ++i)
                if (standIn.calls[i].summary == summary)
                    return i;
            return qsizetype(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(find() >= 0, 20000);
        const qsizetype index = find();
        const QStringList snooze{QString(SnoozeHourAction), u"Отложить на час"_s};
        QCOMPARE(standIn.calls[index].actions.mid(2), rules == 1 ? snooze : QStringList{});
        QDBusMessage click = QDBusMessage::createSignal(u"/org/freedesktop/Notifications"_s,
                                                        u"org.freedesktop.Notifications"_s, u"ActionInvoked"_s);
        click << uint(index + 1) << action;
        QVERIFY(service.bus().send(click));
        const auto logShown = [&] {
            const auto *log = form->findChild<TRuleLogForm *>(u"RuleLogForm"_s);
            return log && log->isVisible();
        };
        if (action == SnoozeHourAction) {
            const QDateTime clicked = QDateTime::currentDateTimeUtc();
            QTRY_VERIFY([&] {
                HistoryStore store;
                store.open(historyFilePath());
                const QDateTime until = store.rules().value(0).snoozedUntil;
                return until.isValid() && until >= clicked.addSecs(3599);
            }());
            QVERIFY(!logShown());
        } else {
            QTRY_VERIFY(logShown());
            auto *list = form->findChild<TRuleLogForm *>(u"RuleLogForm"_s)->findChild<QTreeWidget *>(u"lvLog"_s);
            QTRY_COMPARE(list->topLevelItemCount(), rules);
        }
        // Neither brings up the results of the requests.
        QVERIFY(!MainFormControls(form.get()).ZayForm->isVisible());
        QVERIFY2(m_messages.isEmpty(), qPrintable(m_messages.join(u'\n')));
        form->close();
    }

    // Every spelling of the local display's number is one display; another host's is another.
    void displayKey_data()
    {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("same");
        QTest::addColumn<bool>("equal");
        QTest::newRow(":0 and :0.0") << u":0"_s << u":0.0"_s << true;
        QTest::newRow(":0 and unix:0") << u":0"_s << u"unix:0"_s << true;
        QTest::newRow(":0 and unix:0.1") << u":0"_s << u"unix:0.1"_s << true;
        QTest::newRow(":0 and :1") << u":0"_s << u":1"_s << false;
        QTest::newRow(":0 and localhost:0") << u":0"_s << u"localhost:0"_s << false;
        QTest::newRow("localhost:10.0 and localhost:10") << u"localhost:10.0"_s << u"localhost:10"_s << true;
        QTest::newRow("localhost:10 and otherhost:10") << u"localhost:10"_s << u"otherhost:10"_s << false;
    }
    void displayKey()
    {
        QFETCH(QString, display);
        QFETCH(QString, same);
        QFETCH(bool, equal);
        const QString a = SingleInstance::displayKey(QString(), display, u"xcb"_s);
        const QString b = SingleInstance::displayKey(QString(), same, u"xcb"_s);
        QCOMPARE(a == b, equal);
        for (const QString &key : {a, b})
            QVERIFY2(!key.contains(u'/') && !key.contains(u':') && !key.contains(u'.'), qPrintable(key));
    }

    // Clients that connect and say nothing are dropped, so that they hold no descriptors; one
    // that asks is still answered.
    void idleClientsAreDropped()
    {
        QTemporaryDir place;
        SingleInstance first(place.path(), u"idle"_s);
        QCOMPARE(first.claim(), SingleInstance::Role::First);
        int activations = 0;
        connect(&first, &SingleInstance::activationRequested, this, [&activations] { ++activations; });
        std::vector<std::unique_ptr<QLocalSocket>> idle;
        for (int i = 0; i < 20; ++i) {
            idle.push_back(std::make_unique<QLocalSocket>());
            idle.back()->connectToServer(first.socketPath());
            QVERIFY(idle.back()->waitForConnected(2000));
        }
        QTRY_VERIFY_WITH_TIMEOUT(
            std::all_of(idle.begin(), idle.end(),
                        [](const auto &s) { return s->state() == QLocalSocket::UnconnectedState; }),
            10000);
        QLocalSocket asking;
        asking.connectToServer(first.socketPath());
        QVERIFY(asking.waitForConnected(2000));
        asking.write("activate\n");
        QTRY_VERIFY(asking.canReadLine());
        QCOMPARE(asking.readLine(), QByteArray("ok\n"));
        QCOMPARE(activations, 1);
    }

    // An instance whose lock and socket were taken over by a newer one (the runtime folder was
    // cleaned) leaves the newer one's paths when it ends; the newer one removes its own.
    void lostInstanceLeavesTheNewerOnesPaths()
    {
        QTemporaryDir place;
        auto older = std::make_unique<SingleInstance>(place.path(), u"lost"_s);
        QCOMPARE(older->claim(), SingleInstance::Role::First);
        const QString socket = older->socketPath();
        const QString lock = place.filePath(u"pultaro-monitor-lost.lock"_s);
        QVERIFY(isSocket(socket));
        QVERIFY(QFile::remove(socket));
        QVERIFY(QFile::remove(lock));
        {
            SingleInstance newer(place.path(), u"lost"_s);
            QCOMPARE(newer.claim(), SingleInstance::Role::First);
            int activations = 0;
            connect(&newer, &SingleInstance::activationRequested, this, [&activations] { ++activations; });
            older.reset();
            QVERIFY(isSocket(socket));
            QVERIFY(QFileInfo::exists(lock));
            QLocalSocket asking;
            asking.connectToServer(socket);
            QVERIFY(asking.waitForConnected(2000));
            asking.write("activate\n");
            QTRY_VERIFY(asking.canReadLine());
            QCOMPARE(activations, 1);
        }
        QVERIFY(!QFileInfo::exists(socket));
        QVERIFY(!QFileInfo::exists(lock));
        QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
    }

    // A live holder of the lock that does not answer: a later launch gives up instead of
    // running beside it, and says so.
    void unansweringFirstIsNotJoined()
    {
        QTemporaryDir place;
        SingleInstance probe(place.path(), u"mute"_s);
        QLockFile held(place.filePath(u"pultaro-monitor-mute.lock"_s));
        QVERIFY(held.tryLock(0));
        QCOMPARE(probe.claim(), SingleInstance::Role::Unreachable);

        QLockFile monitorLock(monitorInstanceFile(u"lock"_s));
        QVERIFY(monitorLock.tryLock(0));
        Monitor second({m_server->baseUrl(), Password, u"stay"_s});
        QVERIFY(second.process().waitForFinished(30000));
        QCOMPARE(second.process().exitCode(), 1);
        QVERIFY2(second.seen().filter(u"started"_s).isEmpty(), qPrintable(second.seen().join(u'\n')));
        QCOMPARE(second.seen().filter(u"message: Программа уже запущена"_s).size(), 1);
    }

    // Whatever takes the first's socket path, the first listens there again, and a later launch
    // brings it forward; the lock of a killed first is taken over by the next start.
    void firstListensAgain_data()
    {
        QTest::addColumn<QString>("intruder");
        QTest::newRow("file") << u"file"_s;
        QTest::newRow("folder") << u"folder"_s;
        QTest::newRow("nothing") << u"nothing"_s;
    }
    void firstListensAgain()
    {
        QFETCH(QString, intruder);
        Monitor first({m_server->baseUrl(), Password, u"stay"_s});
        QVERIFY2(!first.waitFor(u"started"_s).isEmpty(), qPrintable(first.seen().join(u'\n')));
        const QString socket = monitorInstanceFile(u"socket"_s);
        QVERIFY(isSocket(socket));
        QVERIFY(QFile::remove(socket));
        if (intruder == u"file")
            QVERIFY(WriteFile(socket, "not a socket"));
        else if (intruder == u"folder")
            QVERIFY(QDir().mkpath(socket + u"/inside"_s));
        QTRY_VERIFY_WITH_TIMEOUT(isSocket(socket), 20000);

        Monitor second({m_server->baseUrl(), Password, u"stay"_s});
        QVERIFY(second.process().waitForFinished(30000));
        QCOMPARE(second.process().exitCode(), 0);
        QVERIFY2(second.seen().filter(u"started"_s).isEmpty(), qPrintable(second.seen().join(u'\n')));
        QVERIFY(!first.waitFor(u"raised"_s).isEmpty());

        first.process().kill();
        QVERIFY(first.process().waitForFinished(10000));
        Monitor next({m_server->baseUrl(), Password, u"stay"_s});
        QVERIFY2(!next.waitFor(u"started"_s).isEmpty(), qPrintable(next.seen().join(u'\n')));
        // The folder was moved aside, not deleted.
        const QDir runtime(SingleInstance::defaultPlace());
        const QStringList moved = runtime.entryList({u"*.moved-*"_s}, QDir::Dirs);
        QCOMPARE(moved.size(), intruder == u"folder" ? 1 : 0);
        for (const QString &name : moved) {
            QVERIFY(QFileInfo::exists(runtime.filePath(name + u"/inside"_s)));
            QVERIFY(QDir(runtime.filePath(name)).removeRecursively());
        }
    }

    // A server that cannot be reached is reported once, by the reload: the banner fetched at
    // start-up fails the same way and says nothing more.
    void unreachableServerIsOneMessage()
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
        probe.close();
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = closed;
        Settings s = Settings::Defaults();
        s.run_count = 1;
        QVERIFY(s.show_banner);
        SaveSettings(s, settingsFilePath(), 0, 1);
        TMainForm form;
        const BannerFetch *banner = MainFormControls(&form).bannerFetch;
        form.show();
        form.activateWindow();
        QTRY_VERIFY(!m_messages.isEmpty() && !form.reloading() && !banner->busy());
        QCOMPARE(m_messages.size(), 1);
        form.close();
    }

    // Without a program for PDF files, F1 shows the help text in a window of the program's own.
    void helpWithoutAPdfViewer_data()
    {
        QTest::addColumn<bool>("viewer");
        QTest::newRow("viewer") << true;
        QTest::newRow("no viewer") << false;
    }
    void helpWithoutAPdfViewer()
    {
        QFETCH(bool, viewer);
        QTemporaryDir dir;
        QVERIFY(WriteFile(dir.filePath(u"help.pdf"_s), "%PDF-1.4\n"));
        QVERIFY(WriteFile(dir.filePath(u"help.md"_s), "# Справка\n\nТекст **справки**.\n"));
        const QStringList oldDirs = helpFileDirs();
        helpFileDirs() = {dir.path()};
        const auto restore = qScopeGuard([&] {
            helpFileDirs() = oldDirs;
            pdfViewerHandler() = [] { return true; };
            shellOpenHandler() = [](const QString &) { return true; };
        });
        pdfViewerHandler() = [viewer] { return viewer; };
        QStringList opened;
        shellOpenHandler() = [&opened](const QString &target) {
            opened << target;
            return true;
        };
        std::unique_ptr<TMainForm> form = loadedForm(true);
        QString shown;
        if (!viewer)
            WhenModal([&shown](QWidget *w) {
                if (auto *help = qobject_cast<THelpForm *>(w)) {
                    shown = Control<QTextBrowser>(help, u"text"_s)->toPlainText();
                    help->accept();
                }
            });
        MainFormControls(form.get()).aHelp->trigger();
        QCOMPARE(opened, viewer ? QStringList{dir.filePath(u"help.pdf"_s)} : QStringList{});
        QCOMPARE(shown, viewer ? QString() : u"Справка\nТекст справки."_s);
        QVERIFY(m_messages.isEmpty());
        form->close();
    }

    void cleanupTestCase()
    {
        if (m_bus.state() != QProcess::NotRunning) {
            m_bus.terminate();
            m_bus.waitForFinished(5000);
        }
    }
};

int main(int argc, char **argv)
{
    // A child shares the home of the test that started it.
    if (argc == 5 && qstrcmp(argv[1], "--child-monitor") == 0)
        return childMonitor(argv);
    UseIsolatedHome();
    Application app(argc, argv);
    TstDesktop test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_desktop.moc"
