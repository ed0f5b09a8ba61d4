#include "demoserver.h"

#include "history/errortext.h"
#include "util/deployment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <cerrno>
#include <csignal>
#include <sys/prctl.h>
#include <sys/stat.h>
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
        *error = QStringLiteral("не удалось запустить ") + program + QStringLiteral(": ") +
            (QFileInfo(program).isExecutable() ? QStringLiteral("программа не запускается") : systemErrorText(EACCES));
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

namespace {

QString tempParent(const QString &parent) { return parent.isEmpty() ? QDir::tempPath() : parent; }

// lstat's view: the entry itself, never what a symbolic link points to.
bool entryIs(const QString &path, mode_t type, uid_t owner)
{
    struct stat st { };
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && (st.st_mode & S_IFMT) == type &&
        st.st_uid == owner;
}

} // namespace

DemoProfile::DemoProfile(const QString &parent)
    : m_folder(tempParent(parent) + u'/' + QLatin1String(NamePrefix) + QStringLiteral("XXXXXX"))
{
    if (!m_folder.isValid()) {
        const int why = errno;
        m_error = QStringLiteral("не удалось создать временный каталог в %1")
                      .arg(QDir::toNativeSeparators(tempParent(parent)));
        if (why != 0)
            m_error += QStringLiteral(": ") + systemErrorText(why);
        return;
    }
    auto lock = std::make_unique<QLockFile>(QDir(m_folder.path()).filePath(QLatin1String(LockName)));
    // A live run's lock is never stale: only a run that is gone leaves its lock to be taken.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0)) {
        m_error = QStringLiteral("не удалось занять временный каталог %1").arg(QDir::toNativeSeparators(path()));
        return;
    }
    m_lock = std::move(lock);
}

DemoProfile::~DemoProfile() = default;

int DemoProfile::sweepStale(const QString &parent)
{
    const QDir dir(tempParent(parent));
    const uid_t me = ::getuid();
    int removed = 0;
    const QStringList names = dir.entryList({QLatin1String(NamePrefix) + u'*'},
                                            QDir::Dirs | QDir::NoSymLinks | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &name : names) {
        const QString folder = dir.filePath(name);
        const QString lockPath = QDir(folder).filePath(QLatin1String(LockName));
        // A folder without our lock file is not one of ours, or one still being made.
        if (!entryIs(folder, S_IFDIR, me) || !entryIs(lockPath, S_IFREG, me))
            continue;
        QLockFile lock(lockPath);
        lock.setStaleLockTime(0);
        if (!lock.tryLock(0))
            continue; // its run lives
        // The run is gone: the lock is ours now, and nobody else makes files in its folder.
        // removeRecursively removes symbolic links, never what they point to.
        lock.unlock();
        if (QDir(folder).removeRecursively())
            ++removed;
    }
    return removed;
}
