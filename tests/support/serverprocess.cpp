#include "serverprocess.h"

#include <QUrl>

#include <csignal>
#include <sys/prctl.h>

using namespace Qt::StringLiterals;

namespace {
// A server loading a generated archive of 300,000 offers on a busy 2-core machine, or a
// sanitized one, takes seconds to say it listens.
constexpr int StartTimeoutMs = 60000;
constexpr int StopTimeoutMs = 5000;
} // namespace

ServerProcess::ServerProcess(const QString &dataDir, const QStringList &extra)
{
    start(QStringList{u"--data"_s, dataDir, u"--port"_s, u"0"_s} + extra);
}

ServerProcess::~ServerProcess() { stop(); }

bool ServerProcess::start(const QStringList &args)
{
    m_process.setProgram(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates-server"));
    m_process.setArguments(args);
    // A test that crashes must not leave its server running. A modifier the test set stays.
    m_process.setChildProcessModifier([testModifier = m_process.childProcessModifier()] {
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (testModifier)
            testModifier();
    });
    m_process.start();
    if (!m_process.waitForStarted(StartTimeoutMs))
        return false;
    while (!m_process.canReadLine())
        if (!m_process.waitForReadyRead(StartTimeoutMs))
            return false;
    m_baseUrl = QString::fromUtf8(m_process.readLine()).trimmed();
    return m_baseUrl.startsWith(u"http://"_s) && !m_baseUrl.endsWith(u'/');
}

void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    if (!m_process.waitForFinished(StopTimeoutMs)) {
        m_process.kill();
        m_process.waitForFinished(StopTimeoutMs);
    }
}

quint16 ServerProcess::port() const { return quint16(QUrl(m_baseUrl).port()); }

bool GenerateRates(const QString &dir, int valutas, int obmenniks, int kurses)
{
    QProcess gen;
    gen.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-gen-rates"),
              {u"--out"_s, dir, u"--valutas"_s, QString::number(valutas), u"--obmenniks"_s, QString::number(obmenniks),
               u"--kurses"_s, QString::number(kurses)});
    return gen.waitForFinished(120000) && gen.exitStatus() == QProcess::NormalExit && gen.exitCode() == 0;
}
