#include "singleinstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace {

const QByteArray Request = "activate\n";
const QByteArray Answer = "ok\n";
// The first instance may be starting (locked, not yet listening), or busy in a handler that
// does not return to the event loop for a while.
constexpr int AnswerWaitMs = 10000;

} // namespace

SingleInstance::SingleInstance(const QString &place, const QString &key, QObject *parent)
    : QObject(parent),
      m_lockPath(QDir(place).filePath(QStringLiteral("pultaro-monitor-%1.lock").arg(key))),
      m_socketPath(QDir(place).filePath(QStringLiteral("pultaro-monitor-%1.socket").arg(key)))
{
}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: a new first instance may then listen at once.
    if (m_server)
        m_server->close();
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
    QString display;
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        display = QStringLiteral("wayland-") + qEnvironmentVariable("WAYLAND_DISPLAY");
    else if (!qEnvironmentVariableIsEmpty("DISPLAY"))
        display = QStringLiteral("x") + qEnvironmentVariable("DISPLAY");
    else
        display = QStringLiteral("qpa-") + qEnvironmentVariable("QT_QPA_PLATFORM", QStringLiteral("none"));
    // ":0.0" and ":0" are one display; the screen number only picks a monitor on it.
    if (display.startsWith(u'x')) {
        const qsizetype dot = display.lastIndexOf(u'.');
        if (dot > display.lastIndexOf(u':'))
            display.truncate(dot);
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
    QDeadlineTimer deadline(AnswerWaitMs);
    while (!deadline.hasExpired()) {
        if (m_lock->tryLock(0))
            return listen() ? Role::First : Role::Unknown;
        if (m_lock->error() != QLockFile::LockFailedError)
            return Role::Unknown;
        if (askFirstToComeForward())
            return Role::Second;
        // The holder is still starting, or has just ended: try both again.
        QThread::msleep(50);
    }
    return Role::Unknown;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so a socket file left there belongs to an instance that is gone.
    QLocalServer::removeServer(m_socketPath);
    if (!m_server->listen(m_socketPath))
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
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
    });
    return true;
}

bool SingleInstance::askFirstToComeForward() const
{
    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(Request);
    if (!socket.waitForBytesWritten(1000))
        return false;
    QDeadlineTimer deadline(AnswerWaitMs);
    while (!socket.canReadLine() && !deadline.hasExpired())
        if (!socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            break;
    return socket.canReadLine() && socket.readLine(64) == Answer;
}
