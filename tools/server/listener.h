#pragma once

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;
class QTcpServer;
class QTcpSocket;

namespace rates_server {

// Accepts TCP connections, and backs off while the process is out of descriptors: then
// accept() fails but the listening socket stays readable, and QTcpServer (Qt 6.4) takes
// that failure for a passing one and retries at once, spinning a core until a descriptor
// is free. Here the socket is left alone for a moment instead.
class Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(QObject *parent = nullptr);

    bool listen(const QHostAddress &host, quint16 port, QString *error);
    QHostAddress address() const;
    quint16 port() const;

signals:
    // The socket is connected and parented to the listener.
    void accepted(QTcpSocket *socket);

private:
    void acceptPending();

    QTcpServer *m_server = nullptr; // binds and listens; the accepting is ours
    QSocketNotifier *m_readable = nullptr;
    QTimer m_resume;
};

} // namespace rates_server
