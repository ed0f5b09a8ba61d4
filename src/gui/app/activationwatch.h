#pragma once
#include <QObject>

class QWidget;

// Tells which activations of the main window count as coming back to it: its first one, and a
// return from another window of the program. Coming back from a message box or from another
// program does not count. It watches every window's activation, application-wide.
class ActivationWatch : public QObject {
    Q_OBJECT
public:
    explicit ActivationWatch(QWidget *window);
    ~ActivationWatch() override;

signals:
    // The window was activated, and the activation counts.
    void activated();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_window;
    // Which window of the program was active since the main window last was.
    enum class OtherWindow { None, Own, MessageBox } m_lastOtherWindow = OtherWindow::None;
    bool m_activatedOnce = false;
};
