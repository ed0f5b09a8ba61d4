#pragma once
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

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
        First,   // this process holds the lock and listens
        Second,  // another instance holds it and has been asked to come forward
        Unknown, // neither: the lock cannot be taken and nobody answers (a broken folder);
                 // this process runs on as if it were the first, without listening
    };
    Role claim();

    // The lock's folder: the user's runtime folder, private to the user.
    static QString defaultPlace();
    // The display this process shows its windows on, as a file-name-safe text.
    static QString displayKey();

signals:
    // A second launch asked this one to come forward.
    void activationRequested();

private:
    bool listen();
    bool askFirstToComeForward() const;

    QString m_lockPath;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
