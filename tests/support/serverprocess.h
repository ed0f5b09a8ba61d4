#pragma once
// The reference rates server, run as a child process on an ephemeral loopback port.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

class ServerProcess {
public:
    ServerProcess() = default;
    // Starts the server on `dataDir` with `extra` arguments; baseUrl() is empty when it failed.
    explicit ServerProcess(const QString &dataDir, const QStringList &extra = {});
    ~ServerProcess();
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Starts the server with exactly `args`; true once it has announced a usable base address.
    bool start(const QStringList &args);
    void stop();

    QString baseUrl() const { return m_baseUrl; }
    QString archiveUrl() const { return m_baseUrl + QStringLiteral("/data.dat"); }
    QString url(const QByteArray &path) const { return m_baseUrl + QString::fromLatin1(path); }
    quint16 port() const;
    QProcess &process() { return m_process; }

private:
    QProcess m_process;
    QString m_baseUrl;
};

// Runs the generator into `dir` with that many currencies, exchangers and offers; true when it
// finished well.
bool GenerateRates(const QString &dir, int valutas, int obmenniks, int kurses);
