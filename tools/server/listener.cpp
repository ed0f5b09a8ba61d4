#include "listener.h"

#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace rates_server {

namespace {

// Long enough that retrying costs nothing, short enough that nobody notices the wait.
constexpr int kAcceptPauseMs = 200;

} // namespace

Listener::Listener(QObject *parent) : QObject(parent)
{
    m_resume.setSingleShot(true);
    m_resume.setInterval(kAcceptPauseMs);
    connect(&m_resume, &QTimer::timeout, this, [this] { m_readable->setEnabled(true); });
}

bool Listener::listen(const QHostAddress &host, quint16 port, QString *error)
{
    m_server = new QTcpServer(this);
    if (!m_server->listen(host, port)) {
        *error = m_server->errorString();
        return false;
    }
    // QTcpServer stays paused for good: its own accept loop is the one that spins.
    m_server->pauseAccepting();
    m_readable = new QSocketNotifier(m_server->socketDescriptor(), QSocketNotifier::Read, this);
    connect(m_readable, &QSocketNotifier::activated, this, &Listener::acceptPending);
    return true;
}

QHostAddress Listener::address() const { return m_server->serverAddress(); }

quint16 Listener::port() const { return m_server->serverPort(); }

void Listener::acceptPending()
{
    const int listening = int(m_server->socketDescriptor());
    for (;;) {
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) {
                // Out of descriptors or memory: nothing frees them sooner for asking again.
                qWarning("accept failed, pausing: %s", strerror(errno));
                m_readable->setEnabled(false);
                m_resume.start();
            }
            return;
        }
        auto *socket = new QTcpSocket(this);
        if (!socket->setSocketDescriptor(fd)) {
            qWarning("cannot take an accepted connection: %s", qPrintable(socket->errorString()));
            ::close(fd);
            delete socket;
            continue;
        }
        emit accepted(socket);
    }
}

} // namespace rates_server
