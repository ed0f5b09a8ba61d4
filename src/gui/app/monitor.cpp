#include "monitor.h"

#include "app/application.h"
#include "app/demoserver.h"
#include "app/mainform.h"
#include "app/quitonsignals.h"
#include "app/singleinstance.h"
#include "app/ui.h"

#include "util/datadir.h"
#include "util/savefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace {

const char *const DemoOption = "demo";

// The options, with the texts of the program's language: the parser's own help and version
// options would bring their English ones.
struct Options {
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
                            QStringLiteral("Показать эту справку и выйти.")};
    QCommandLineOption helpAll{QStringLiteral("help-all"), QStringLiteral("То же, что --help.")};
    QCommandLineOption version{{QStringLiteral("v"), QStringLiteral("version")},
                               QStringLiteral("Показать версию и выйти.")};
    QCommandLineOption demo{QLatin1String(DemoOption),
                            QStringLiteral("Демонстрация: курсы образца с собственного сервера курсов этого запуска, "
                                           "какой бы сервер ни был указан в deployment.ini; настройки, заявки и "
                                           "история — свои, временные, данные пользователя не затрагиваются.")};

    explicit Options(QCommandLineParser &parser)
    {
        helpAll.setFlags(QCommandLineOption::HiddenFromHelp);
        parser.addOptions({help, helpAll, version, demo});
    }
};

QString helpText(const Options &options)
{
    QString text = QStringLiteral("Использование: pultaro-monitor [параметры]\n\n"
                                  "Монитор курсов электронных валют: лучшие предложения обменников "
                                  "по паре валют.\n\nПараметры:\n");
    QList<QPair<QString, QString>> rows;
    qsizetype width = 0;
    for (const QCommandLineOption *option : {&options.help, &options.version, &options.demo}) {
        QStringList names;
        for (const QString &name : option->names())
            names << (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
        rows.append({names.join(QStringLiteral(", ")), option->description()});
        width = std::max(width, rows.last().first.size());
    }
    for (const auto &[names, description] : rows)
        text += QStringLiteral("  ") + names.leftJustified(width + 2) + description + u'\n';
    return text;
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
    failWritesBeyondSizeLimit();
    // --help and --version answer on a terminal without a display, so no window system is
    // opened for them.
    if (hasArgument(argc, argv, {"-h", "--help", "-?", "--help-all", "-v", "--version"})) {
        QCoreApplication info(argc, argv);
        setApplicationIdentity();
        QCommandLineParser parser;
        const Options options(parser);
        // The window system's own options (-platform, -style) are no errors here.
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(options.version) && !parser.isSet(options.help) && !parser.isSet(options.helpAll)) {
            std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                        qPrintable(QCoreApplication::applicationVersion()));
            return 0;
        }
        std::fputs(helpText(options).toUtf8().constData(), stdout);
        return 0;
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
    const Options options(parser);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "pultaro-monitor: неверная командная строка: %s\nСправка: pultaro-monitor --help\n",
                     qPrintable(parser.unknownOptionNames().isEmpty() ? parser.errorText()
                                                                      : parser.unknownOptionNames().join(u", ")));
        return 1;
    }

    // Before the window exists: a second run has no use for one.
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
    // The demonstration runs on a profile of its own, removed when it ends: the sample's rates
    // must never meet the user's alert requests, history or settings.
    std::optional<DemoProfile> demoProfile;
    const auto userProfileBack = qScopeGuard([] { setProfileFolder(QString()); });
    if (parser.isSet(options.demo)) {
        // The profiles of runs killed outright.
        DemoProfile::sweepStale();
        demoProfile.emplace();
        QString error = demoProfile->error();
        if (error.isEmpty())
            setProfileFolder(demoProfile->path());
        if (!error.isEmpty() || !demo.start(&error)) {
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
