#pragma once
#include <QLockFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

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

// The demonstration's profile: a temporary folder of its own (settings, alert requests, reports,
// history) removed when the run ends. A run killed outright cannot remove it, so each folder
// holds a lock while its run lives, and the next demonstration removes the folders of this user
// whose lock no live run holds.
class DemoProfile {
public:
    // Makes the folder under parent (the system's temporary folder when empty) and locks it.
    explicit DemoProfile(const QString &parent = QString());
    ~DemoProfile();
    DemoProfile(const DemoProfile &) = delete;
    DemoProfile &operator=(const DemoProfile &) = delete;

    bool isValid() const { return m_lock != nullptr; }
    QString path() const { return m_folder.path(); }
    // Why the folder could not be made or locked, in Russian.
    const QString &error() const { return m_error; }

    // Removes the folders of earlier runs under parent that no live run holds: only real folders
    // of this user named as ours and holding our lock file, never through a symbolic link.
    // Returns how many went.
    static int sweepStale(const QString &parent = QString());

    static constexpr const char *NamePrefix = "pultaro-demo-";
    static constexpr const char *LockName = "demo.lock";

private:
    QTemporaryDir m_folder;
    std::unique_ptr<QLockFile> m_lock; // goes before the folder
    QString m_error;
};
