#pragma once
#include <QObject>

class QSocketNotifier;

// SIGTERM (a logout, a service manager) and SIGINT (Ctrl+C in a terminal) arrive as the signal
// `requested` in the event loop, so the program ends the way closing its window ends it. The
// handler itself only writes one byte into a socket pair: nothing else is safe in it.
class QuitOnSignals : public QObject {
    Q_OBJECT
public:
    explicit QuitOnSignals(QObject *parent = nullptr);
    ~QuitOnSignals() override;
    bool installed() const { return m_notifier != nullptr; }

signals:
    void requested(int signalNumber);

private:
    QSocketNotifier *m_notifier = nullptr;
};
