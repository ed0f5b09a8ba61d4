#include "monitor.h"

#include "app/application.h"
#include "app/demoserver.h"
#include "app/mainform.h"
#include "app/quitonsignals.h"
#include "app/singleinstance.h"
#include "app/ui.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const DemoOption = "demo";

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Monitor of e-currency exchange rates: the best offers "
                                                    "of online exchangers for a pair of currencies."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption(QCommandLineOption(QLatin1String(DemoOption),
                                        QStringLiteral("Show the sample rates from a private rates server of this "
                                                       "run, whatever the deployment's server is.")));
}

bool hasArgument(int argc, char **argv, std::initializer_list<const char *> names)
{
    for (int i = 1; i < argc; ++i)
        for (const char *name : names)
            if (std::strcmp(argv[i], name) == 0)
                return true;
    return false;
}

// Whether a window system can be asked for at all. Without one Qt would end the program with
// an abort (exit 134) before any option is looked at.
bool platformNamed(int argc, char **argv)
{
    for (const char *variable : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(variable))
            return true;
    return hasArgument(argc, argv, {"-platform", "--platform"});
}

QtMessageHandler g_previousHandler = nullptr;

// While the window system is opened, a fatal message (no such display, no plugin) ends the
// program with exit code 1 and the reason instead of an abort.
void openingMessages(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type == QtFatalMsg) {
        std::fprintf(stderr, "pultaro-monitor: не удалось открыть оконную систему: %s\n", qPrintable(text));
        std::fflush(stderr);
        std::_Exit(1);
    }
    g_previousHandler(type, context, text);
}

} // namespace

int runMonitor(int argc, char **argv, const MonitorHooks &hooks)
{
    // --help and --version answer on a terminal without a display, so no window system is
    // opened for them.
    if (hasArgument(argc, argv, {"-h", "--help", "-?", "--help-all", "-v", "--version"})) {
        QCoreApplication info(argc, argv);
        setApplicationIdentity();
        QCommandLineParser parser;
        addOptions(parser);
        // The window system's own options (-platform, -style) are no errors here.
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        parser.showHelp(0);
    }
    if (!platformNamed(argc, argv)) {
        std::fprintf(stderr,
                     "pultaro-monitor: нет графического дисплея (не заданы DISPLAY, WAYLAND_DISPLAY и "
                     "QT_QPA_PLATFORM): программе нужен графический сеанс\n");
        return 1;
    }
    g_previousHandler = qInstallMessageHandler(openingMessages);
    Application app(argc, argv);
    qInstallMessageHandler(g_previousHandler);
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(app);

    // Before the window exists: its creation clears the working folder that a first instance
    // may be downloading into.
    SingleInstance instance(SingleInstance::defaultPlace(), SingleInstance::displayKey());
    switch (instance.claim()) {
    case SingleInstance::Role::Second:
        return 0;
    case SingleInstance::Role::Unreachable:
        // A second instance beside a live first would break its reloads: better none.
        showError(QStringLiteral("Программа уже запущена, но не отвечает. Закройте её или дождитесь, пока она "
                                 "освободится, и запустите снова."));
        return 1;
    case SingleInstance::Role::First:
    case SingleInstance::Role::Unknown:
        break;
    }
    QuitOnSignals quitOnSignals;

    DemoServer demo;
    if (parser.isSet(QLatin1String(DemoOption))) {
        QString error;
        if (!demo.start(&error)) {
            showError(QStringLiteral("Демонстрация не запущена: ") + error);
            return 1;
        }
    }

    TMainForm form;
    QObject::connect(&instance, &SingleInstance::activationRequested, &form, guarded([&form, &hooks] {
        form.bringToFront();
        if (hooks.broughtForward)
            hooks.broughtForward();
    }));
    // As if the window were closed: the settings are saved, then the loop ends (also in the
    // tray, where the hidden window is no last window, and in a dialog's nested loop).
    QObject::connect(&quitOnSignals, &QuitOnSignals::requested, &form, guarded([&form] {
        form.close();
        QCoreApplication::quit();
    }));
    if (hooks.started)
        hooks.started(form);
    form.show();
    // Without a window manager nothing else would make it the active window.
    form.activateWindow();
    return app.exec();
}
