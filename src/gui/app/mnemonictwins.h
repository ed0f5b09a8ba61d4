#pragma once
#include <QKeySequence>
#include <QList>
#include <QObject>

#include <functional>

class QMenu;
class QShortcut;
class QWidget;

// The key that gives a Cyrillic letter in the standard Russian layout, as the Latin layout names
// it (Й on Q, Ф on A, Х on [ ...), upper case; a null character for anything else.
QChar latinKeyOfCyrillic(QChar letter);

// With the Latin layout active, Alt+О cannot be typed: each Cyrillic mnemonic of a window (a
// label's with its buddy, a button's, a menu bar title's) also answers to Alt and the Latin key
// on the same place, and a Cyrillic item of an open menu to that key alone. A twin that would
// take a key something in the window already answers to is left out.
class MnemonicTwins : public QObject {
    Q_OBJECT
public:
    struct Twin {
        QKeySequence original; // Alt and the Cyrillic letter
        QShortcut *shortcut;   // Alt and the Latin key
        QObject *owner;        // the label, button or menu bar title (its action) it stands for
    };

    // Walks the window's controls as they are now: call once the window is set up.
    explicit MnemonicTwins(QWidget *window);

    const QList<Twin> &twins() const { return m_twins; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void addTwin(const QKeySequence &original, QObject *owner, const std::function<void()> &activate,
                 QList<QKeySequence> &taken);

    QWidget *m_window;
    QList<Twin> m_twins;
};
