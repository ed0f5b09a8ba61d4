/*
 * Turns SIGTERM and SIGINT into the Qt signal requested. The handler writes the signal's number as
 * one byte into a non-blocking socket pair. A notifier on the other end drains the pair in the
 * event loop and emits the last number read. The pair and the handlers are process-wide, so only
 * the object that set them up undoes them when it is destroyed.
 */
#include "quitonsignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_pair[2] = {-1, -1};
const int Handled[] = {SIGTERM, SIGINT};

void onSignal(int number)
{
    // The handler restores errno, so the code it interrupted never sees the write's error.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    // A full socket already holds a request to quit: losing this byte loses nothing.
    [[maybe_unused]] const ssize_t n = ::write(g_pair[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals(QObject *parent) : QObject(parent)
{
    if (g_pair[0] >= 0)
        return; // one per process: the handler writes into one pair
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pair) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pair[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        unsigned char byte = 0;
        int last = 0;
        while (::read(g_pair[0], &byte, 1) == 1)
            last = byte;
        // Signal numbers are never zero, so a zero here means the read got nothing and there is no
        // request to emit.
        if (last != 0)
            emit requested(last);
    });
    struct sigaction sa { };
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (const int number : Handled)
        sigaction(number, &sa, nullptr);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_notifier)
        return;
    struct sigaction sa { };
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (const int number : Handled)
        sigaction(number, &sa, nullptr);
    ::close(g_pair[0]);
    ::close(g_pair[1]);
    g_pair[0] = g_pair[1] = -1;
}
