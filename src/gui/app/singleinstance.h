#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QTimer;

// One monitor per user and display. The first instance holds a lock file and listens on a
// local socket beside it; a later one finds the lock taken, asks the first to come forward
// through the socket and ends. Two instances would share the working folder in the cache and
// break each other's reloads.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // `place` is the folder of the lock and the socket, `key` names this user's display in it.
    SingleInstance(const QString &place, const QString &key, QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        First,       // this process holds the lock and listens
        Second,      // another instance holds it and has been asked to come forward
        Unreachable, // another live process holds it but did not answer in time
        Unknown,     // neither: the lock cannot be taken for another reason, or the socket not
                     // made (a broken folder); this process runs on as if it were the first
    };
    Role claim();

    // How long a later launch tries to reach the first before it gives up.
    static constexpr int AnswerWaitMs = 2000;
    // How often the first looks that its socket is still there and still its own.
    static constexpr int SocketCheckMs = 3000;
    // How long a client may stay connected without a whole request.
    static constexpr int IdleClientMs = 1000;

    // The lock's folder: the user's runtime folder, private to the user.
    static QString defaultPlace();
    // The display this process shows its windows on, as a file-name-safe text.
    static QString displayKey();
    // The same for these values of WAYLAND_DISPLAY, DISPLAY and QT_QPA_PLATFORM.
    static QString displayKey(const QString &wayland, const QString &x11, const QString &platform);

    QString socketPath() const { return m_socketPath; }

signals:
    // A second launch asked this one to come forward.
    void activationRequested();

private:
    bool listen();
    bool listenAtPath();
    void serve();
    void checkSocket();
    // Whether the lock file at the path is still the one this process locked.
    bool holdsLock() const;
    // Whether the socket at the path is still the one this process made.
    bool ownsSocket() const;
    bool askFirstToComeForward(int waitMs) const;

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QTimer *m_socketCheck = nullptr;
    // The socket file this process made, to tell it from anything put in its place later.
    quint64 m_socketDevice = 0, m_socketInode = 0;
    // The same for the lock file.
    quint64 m_lockDevice = 0, m_lockInode = 0;
};
