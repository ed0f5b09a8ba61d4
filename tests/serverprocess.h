/*
 * The server runs as a child process for exactly as long as this object: the constructor starts it
 * and takes the first line it prints as the base address, and the destructor stops it.
 */
#pragma once
// Starts the reference rates server on an ephemeral loopback port for one test.
#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <QString>
#include <QStringList>

class ServerProcess {
public:
    ServerProcess(const QString &dataDir, const QStringList &extra = {})
    {
        m_process.setProgram(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates-server"));
        m_process.setArguments(QStringList{QStringLiteral("--data"), dataDir, QStringLiteral("--port"), QStringLiteral("0")} + extra);
        // A test that crashes must not leave its server running.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start();
        if (m_process.waitForStarted(10000)) {
            // Waits until a whole line is out, ten seconds per wait; if one passes with nothing
            // new, whatever is buffered is read as it is. If the start fails, the base address
            // stays empty.
            while (!m_process.canReadLine() && m_process.waitForReadyRead(10000)) {
            }
            m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
        }
    }
    ~ServerProcess()
    {
        m_process.terminate();
        // A polite SIGTERM first; a server still running five seconds later is killed, and the
        // last wait reaps it.
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString baseUrl() const { return m_baseUrl; }
    QString archiveUrl() const { return m_baseUrl + QStringLiteral("/data.dat"); }

private:
    QProcess m_process;
    QString m_baseUrl;
};
