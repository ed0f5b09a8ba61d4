#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray Request = "activate\n";
const QByteArray Answer = "ok\n";

// The socket file at path, if a socket is there: its device and inode.
bool socketAt(const QString &path, quint64 &device, quint64 &inode)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

// The file at path, of whatever kind: its device and inode.
bool fileAt(const QString &path, quint64 &device, quint64 &inode)
{
    struct stat st { };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = quint64(st.st_dev);
    inode = quint64(st.st_ino);
    return true;
}

// QLockFile's unlock removes its path whoever's lock is there by then. A lock lost to a newer
// instance stays open here, untouched, until the process ends.
void keepLostLock(std::unique_ptr<QLockFile> lock)
{
    static auto *const lost = new std::vector<std::unique_ptr<QLockFile>>;
    lost->push_back(std::move(lock));
}

// Whatever is at path goes: a file or socket is removed, a folder (which may hold someone's
// files) is moved aside.
void clearPath(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        QDir().rename(
            path,
            path + QStringLiteral(".moved-%1").arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
    else
        QFile::remove(path);
}

} // namespace

SingleInstance::SingleInstance(const QString &place, const QString &key, QObject *parent)
    : QObject(parent),
      m_lockPath(QDir(place).filePath(QStringLiteral("pultaro-monitor-%1.lock").arg(key))),
      m_socketPath(QDir(place).filePath(QStringLiteral("pultaro-monitor-%1.socket").arg(key)))
{
}

SingleInstance::~SingleInstance()
{
    // An instance whose lock and socket were taken over (its runtime folder cleaned, a newer
    // first instance started) leaves the newer one's paths alone.
    const bool holding = holdsLock();
    if (m_server) {
        const bool socketOurs = holding && ownsSocket();
        // Removes only the name the server was made at, renamed into place long ago.
        m_server->close();
        // The socket goes before the lock: a new first instance may then listen at once.
        if (socketOurs)
            QFile::remove(m_socketPath);
    }
    if (m_lock && m_lock->isLocked() && !holding)
        keepLostLock(std::move(m_lock));
}

QString SingleInstance::defaultPlace()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/pultaro-monitor-%1").arg(::getuid());
    QDir().mkpath(runtime);
    return runtime;
}

QString SingleInstance::displayKey()
{
    return displayKey(qEnvironmentVariable("WAYLAND_DISPLAY"), qEnvironmentVariable("DISPLAY"),
                      qEnvironmentVariable("QT_QPA_PLATFORM"));
}

QString SingleInstance::displayKey(const QString &wayland, const QString &x11, const QString &platform)
{
    QString display;
    if (!wayland.isEmpty()) {
        display = QStringLiteral("wayland-") + wayland;
    } else if (!x11.isEmpty()) {
        // [host]:number[.screen]. The screen only picks a monitor of the display, and "unix" is
        // the local host spelt out; any other host is another machine's display.
        const qsizetype colon = x11.lastIndexOf(u':');
        QString host = colon < 0 ? QString() : x11.first(colon);
        QString number = colon < 0 ? x11 : x11.sliced(colon + 1);
        if (const qsizetype dot = number.indexOf(u'.'); dot >= 0)
            number.truncate(dot);
        if (host == u"unix")
            host.clear();
        display = QStringLiteral("x") + host + u':' + number;
    } else {
        display = QStringLiteral("qpa-") + (platform.isEmpty() ? QStringLiteral("none") : platform);
    }
    QString key;
    for (const QChar c : display)
        key += c.isLetterOrNumber() || c == u'-' ? c : u'_';
    return key.left(64);
}

SingleInstance::Role SingleInstance::claim()
{
    m_lock = std::make_unique<QLockFile>(m_lockPath);
    // A lock whose process is gone is taken over by tryLock itself; a live one is never stale.
    m_lock->setStaleLockTime(0);
    // The first instance may be starting (locked, not yet listening) or have just ended; a live
    // one that does not answer in this time will not, and the user is told so.
    const QDeadlineTimer deadline(AnswerWaitMs);
    for (;;) {
        if (m_lock->tryLock(0)) {
            fileAt(m_lockPath, m_lockDevice, m_lockInode);
            return listen() ? Role::First : Role::Unknown;
        }
        if (m_lock->error() != QLockFile::LockFailedError)
            return Role::Unknown;
        if (askFirstToComeForward(int(std::max<qint64>(1, deadline.remainingTime()))))
            return Role::Second;
        if (deadline.hasExpired())
            return Role::Unreachable;
        QThread::msleep(50);
    }
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::serve);
    // A clean-up of the runtime folder, or a file put in the socket's place, would otherwise
    // leave every later launch without an answer; so would a socket that could not be made now.
    m_socketCheck = new QTimer(this);
    connect(m_socketCheck, &QTimer::timeout, this, &SingleInstance::checkSocket);
    m_socketCheck->start(SocketCheckMs);
    return listenAtPath();
}

bool SingleInstance::listenAtPath()
{
    // We hold the lock, so a socket file left there belongs to an instance that is gone.
    QDir().mkpath(QFileInfo(m_socketPath).path());
    clearPath(m_socketPath);
    // QLocalServer::close() removes the path it listened at, whoever's socket is there by then:
    // it listens at a name of this process's own, renamed into place at once, and what is at the
    // real path is removed only while it is still this socket.
    const QString own = m_socketPath +
        QStringLiteral(".%1-%2")
            .arg(QCoreApplication::applicationPid())
            .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (!m_server->listen(own))
        return false;
    if (::rename(QFile::encodeName(own).constData(), QFile::encodeName(m_socketPath).constData()) != 0) {
        m_server->close();
        return false;
    }
    return socketAt(m_socketPath, m_socketDevice, m_socketInode);
}

bool SingleInstance::holdsLock() const
{
    // The file this process locked, not one of the same name made since by another instance.
    quint64 device = 0, inode = 0;
    return m_lock && m_lock->isLocked() && fileAt(m_lockPath, device, inode) && device == m_lockDevice &&
        inode == m_lockInode;
}

bool SingleInstance::ownsSocket() const
{
    quint64 device = 0, inode = 0;
    return m_socketInode != 0 && socketAt(m_socketPath, device, inode) && device == m_socketDevice &&
        inode == m_socketInode;
}

void SingleInstance::checkSocket()
{
    // A lock file that names another process (the runtime folder was cleaned and a new first
    // instance came): the path is that one's now, and two that took it in turns would both run.
    if (!holdsLock()) {
        m_socketCheck->stop();
        return;
    }
    if (ownsSocket())
        return;
    m_server->close();
    if (!listenAtPath())
        m_socketDevice = m_socketInode = 0; // tried again at the next check
}

void SingleInstance::serve()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that holds the connection without asking would hold a descriptor for good.
        QTimer::singleShot(IdleClientMs, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // Bounded: a peer that sends more than the request is no instance of ours.
            if (socket->bytesAvailable() > 64) {
                socket->abort();
                return;
            }
            if (!socket->canReadLine())
                return;
            const QByteArray line = socket->readLine(64);
            if (line == Request) {
                socket->write(Answer);
                socket->flush();
                emit activationRequested();
            }
            socket->disconnectFromServer();
        });
    }
}

bool SingleInstance::askFirstToComeForward(int waitMs) const
{
    const QDeadlineTimer deadline(waitMs);
    const auto remaining = [&deadline] { return int(std::max<qint64>(1, deadline.remainingTime())); };
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(remaining()))
        return false;
    socket.write(Request);
    if (!socket.waitForBytesWritten(remaining()))
        return false;
    while (!socket.canReadLine() && !deadline.hasExpired())
        if (!socket.waitForReadyRead(remaining()))
            break;
    return socket.canReadLine() && socket.readLine(64) == Answer;
}
