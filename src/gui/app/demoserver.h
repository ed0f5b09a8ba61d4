#pragma once
#include <QProcess>
#include <QString>

// The demonstration: the reference rates server, a private helper of the package, serving the
// installed sample database on a free loopback port for this run only, its rates moving a little
// every minute. The run is pointed at
// it in memory (the deployment's server and home page); nothing under /etc changes. The server
// ends with the monitor, also when the monitor is killed.
class DemoServer {
public:
    DemoServer() = default;
    ~DemoServer();
    DemoServer(const DemoServer &) = delete;
    DemoServer &operator=(const DemoServer &) = delete;

    // Starts the server and waits for its address; false with the reason in *error.
    bool start(QString *error);
    QString baseUrl() const { return m_baseUrl; }
    qint64 processId() const { return m_process.processId(); }
    void stop();

    // Where the helper and the sample database are: beside the executable (a build tree), else
    // where the package installs them.
    static QString serverProgram();
    static QString sampleDir();

private:
    QProcess m_process;
    QString m_baseUrl;
};
