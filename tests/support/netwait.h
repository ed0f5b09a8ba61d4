#pragma once
// Runs one request of the network service to its end, with the event loop running meanwhile.
#include "net/network.h"

#include <QSignalSpy>

inline NetResult RunRequest(NetworkService &network, const NetRequest &request, int waitMs = 60000)
{
    NetJob *job = network.start(request);
    QSignalSpy finished(job, &NetJob::finished);
    if (!finished.wait(waitMs)) {
        job->cancel();
        NetResult none;
        none.error = QStringLiteral("no end within the test's wait");
        return none;
    }
    return finished.at(0).at(0).value<NetResult>();
}

#include <QFile>

// The resident memory of this process, in bytes (Linux), or -1.
inline qint64 ResidentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}
