/*
 * Command-line entry point. It checks each option into ServerOptions, taking the password from
 * deployment settings when none is given, and starts RatesServer. It then prints the server's base
 * address on stdout and runs the event loop until SIGTERM or SIGINT arrives. Any bad option or a
 * failed start ends with a message on stderr and exit status 2, before any signal handling is
 * installed.
 */
#include "server.h"
#include "util/deployment.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Self-pipe: the signal handler writes to index 1, and a notifier watches index 0. Both stay -1
// until quitOnSignals creates the pipe.
int g_signalPipe[2] = {-1, -1};

// Does nothing but write(), which may be called from a signal handler. A failed write is ignored;
// if the pipe is full, unread bytes are already there to wake the notifier.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT end the event loop through a pipe, so the exit is an ordinary return.
void quitOnSignals(QCoreApplication &app)
{
    // Without a pipe no handler is installed, so SIGTERM and SIGINT keep their default action of
    // ending the process.
    if (::pipe(g_signalPipe) != 0)
        return;
    auto *notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

// Every startup failure goes through here, so a failure is told apart from a normal exit by status
// 2.
int fail(const QString &message)
{
    std::fprintf(stderr, "pultaro-rates-server: %s\n", qPrintable(message));
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-rates-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Reference rates server: serves the rates archive, the banners and the alert endpoint."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption dataOpt(QStringLiteral("data"), QStringLiteral("Folder with 1.dat, 2.dat and 3.dat."),
                                     QStringLiteral("DIR"));
    const QCommandLineOption hostOpt(QStringLiteral("host"),
                                     QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                     QStringLiteral("ADDR"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port; 0 takes a free one (default)."),
                                     QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption passwordOpt(
        QStringLiteral("password"),
        QStringLiteral(
            "Archive password (default: ArchivePassword of deployment.ini, beside the executable or installed)."),
        QStringLiteral("P"));
    const QCommandLineOption aesOpt(QStringLiteral("aes"),
                                    QStringLiteral("Encrypt with AES-256 instead of traditional PKWARE."));
    const QCommandLineOption liveOpt(QStringLiteral("live"),
                                     QStringLiteral("Move the rates by up to 1% every SECONDS."),
                                     QStringLiteral("SECONDS"), QStringLiteral("0"));
    const QCommandLineOption logOpt(QStringLiteral("log"),
                                    QStringLiteral("Append accepted alert requests to FILE as JSON lines."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption faultOpt(
        QStringLiteral("fault"),
        QStringLiteral("Misbehave on /data.dat: %1.").arg(rates_server::faultNames().join(QStringLiteral(", "))),
        QStringLiteral("MODE"), QStringLiteral("none"));
    const QCommandLineOption answerTimeoutOpt(
        QStringLiteral("answer-timeout"),
        QStringLiteral("Cut off a client that takes no byte of its answer for this long (default 60)."),
        QStringLiteral("SECONDS"), QStringLiteral("60"));
    parser.addOptions({dataOpt, hostOpt, portOpt, passwordOpt, aesOpt, liveOpt, logOpt, faultOpt, answerTimeoutOpt});
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(parser.errorText());
    // QCommandLineParser's showHelp and showVersion print and exit the process themselves, so the
    // checks below never see those options.
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();

    rates_server::ServerOptions options;
    if (!parser.isSet(dataOpt))
        return fail(QStringLiteral("--data DIR is required"));
    options.dataDir = parser.value(dataOpt);

    const QString host = parser.value(hostOpt);
    // setAddress takes only numeric addresses, so the name "localhost" is mapped to the loopback
    // address by hand.
    if (host == u"localhost")
        options.host = QHostAddress::LocalHost;
    else if (!options.host.setAddress(host))
        return fail(QStringLiteral("bad --host: ") + host);

    bool ok = false;
    // toUInt fails on signs and non-digits; 0 is accepted and lets the system choose the port.
    const uint port = parser.value(portOpt).toUInt(&ok);
    if (!ok || port > 65535)
        return fail(QStringLiteral("bad --port: ") + parser.value(portOpt));
    options.port = quint16(port);

    const int live = parser.value(liveOpt).toInt(&ok);
    if (!ok || live < 0)
        return fail(QStringLiteral("bad --live: ") + parser.value(liveOpt));
    options.liveSeconds = live;

    const int answerTimeout = parser.value(answerTimeoutOpt).toInt(&ok);
    // From one second up to one day; 0 or a negative value would never give a client time to read.
    if (!ok || answerTimeout < 1 || answerTimeout > 24 * 3600)
        return fail(QStringLiteral("bad --answer-timeout: ") + parser.value(answerTimeoutOpt));
    options.answerTimeoutSeconds = answerTimeout;

    // Empty for a name the fault list does not know, and the error message lists the known names.
    const auto fault = rates_server::faultFromName(parser.value(faultOpt));
    if (!fault)
        return fail(QStringLiteral("unknown --fault %1; known: %2")
                        .arg(parser.value(faultOpt), rates_server::faultNames().join(QStringLiteral(", "))));
    options.fault = *fault;
    options.aes = parser.isSet(aesOpt);
    options.logFile = parser.value(logOpt);

    if (parser.isSet(passwordOpt)) {
        options.password = parser.value(passwordOpt).toUtf8();
    } else {
        options.password = deploymentValues().ArchivePassword.toUtf8();
        if (options.password.isEmpty())
            return fail(
                QStringLiteral("no --password and no ArchivePassword in deployment.ini beside the executable or in ") +
                installedDir(InstalledPlace::Config));
    }

    rates_server::RatesServer server(options);
    QString error;
    if (!server.start(&error))
        return fail(error);
    // Printed and flushed at once so that a process reading the output can connect, which matters
    // above all when port 0 left the system to choose.
    std::printf("%s\n", qPrintable(server.baseAddress()));
    std::fflush(stdout);

    // Installed only after a successful start; a signal arriving earlier still takes the default
    // action.
    quitOnSignals(app);
    return app.exec();
}
