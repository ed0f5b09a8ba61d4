#include "demoserver.h"

#include "util/deployment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int StartWaitMs = 15000;
constexpr qint64 MaxAddressLine = 200;
constexpr int LiveSeconds = 60;

// A password of this run only: the sample is public, but the archive is made as a real
// server makes it.
QString freshPassword()
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString password;
    for (int i = 0; i < 25; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::system()->bounded(int(sizeof alphabet) - 1)]);
    return password;
}

} // namespace

DemoServer::~DemoServer() { stop(); }

QString DemoServer::serverProgram()
{
    const QString name = QStringLiteral("pultaro-rates-server");
    for (const QString &dir : {QCoreApplication::applicationDirPath(), QStringLiteral(PULTARO_INSTALLED_HELPER_DIR)}) {
        const QFileInfo program(QDir(dir).filePath(name));
        if (program.isFile() && program.isExecutable())
            return program.filePath();
    }
    return {};
}

QString DemoServer::sampleDir()
{
    for (const QString &dir : {QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("sample")),
                               QDir(installedDir(InstalledPlace::Data)).filePath(QStringLiteral("sample"))})
        if (QFileInfo(QDir(dir).filePath(QStringLiteral("3.dat"))).isFile())
            return dir;
    return {};
}

bool DemoServer::start(QString *error)
{
    const QString program = serverProgram();
    const QString sample = sampleDir();
    if (program.isEmpty() || sample.isEmpty()) {
        *error = program.isEmpty() ? QStringLiteral("не найден демонстрационный сервер курсов pultaro-rates-server")
                                   : QStringLiteral("не найдена демонстрационная база курсов");
        return false;
    }
    const QString password = freshPassword();
    m_process.setProgram(program);
    m_process.setArguments({QStringLiteral("--data"), sample, QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                            QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--password"), password,
                            // The sample's rates move, as a real server's do, so that a reload shows change.
                            QStringLiteral("--live"), QString::number(LiveSeconds)});
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The kernel ends the server when the monitor ends, however it ends.
    const pid_t parent = ::getpid();
    m_process.setChildProcessModifier([parent] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent)
            ::_exit(1);
    });
    m_process.start();
    if (!m_process.waitForStarted(StartWaitMs)) {
        *error = QStringLiteral("не удалось запустить ") + program + QStringLiteral(": ") + m_process.errorString();
        return false;
    }
    // The server's first line is the address it serves.
    const QDeadlineTimer deadline(StartWaitMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired() &&
           m_process.bytesAvailable() < MaxAddressLine)
        m_process.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    const QString line = QString::fromUtf8(m_process.readLine(MaxAddressLine)).trimmed();
    const QUrl url(line);
    if (!url.isValid() || url.scheme() != u"http" || url.port() <= 0) {
        *error = QStringLiteral("демонстрационный сервер курсов не сообщил свой адрес");
        stop();
        return false;
    }
    m_baseUrl = line;
    Deployment &deployment = deploymentValues();
    deployment.ServerBaseUrl = m_baseUrl;
    deployment.ArchivePassword = password;
    deployment.HomePageUrl = m_baseUrl + u'/';
    return true;
}

void DemoServer::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(3000)) {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
}
