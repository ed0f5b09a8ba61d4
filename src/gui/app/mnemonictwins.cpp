#include "mnemonictwins.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

#include <iterator>

namespace {

// The two layouts, key by key: the Russian letter and the Latin character on the same key.
constexpr char16_t Cyrillic[] = u"ЙЦУКЕНГШЩЗХЪФЫВАПРОЛДЖЭЯЧСМИТЬБЮЁ";
constexpr char Latin[] = "QWERTYUIOP[]ASDFGHJKL;'ZXCVBNM,.`";
static_assert(std::size(Cyrillic) == std::size(Latin));

// The letter after the text's mnemonic mark, upper case; a null character when there is none.
QChar mnemonicLetter(const QString &text)
{
    const QKeySequence mnemonic = QKeySequence::mnemonic(text);
    if (mnemonic.isEmpty())
        return {};
    return QChar(char16_t(mnemonic[0].key())).toUpper();
}

bool usable(const QWidget *w) { return w && w->isVisible() && w->isEnabled(); }

} // namespace

QChar latinKeyOfCyrillic(QChar letter)
{
    const QChar upper = letter.toUpper();
    for (size_t i = 0; i + 1 < std::size(Cyrillic); ++i)
        if (Cyrillic[i] == upper.unicode())
            return QLatin1Char(Latin[i]);
    return {};
}

MnemonicTwins::MnemonicTwins(QWidget *window) : QObject(window), m_window(window)
{
    setObjectName(QStringLiteral("mnemonicTwins"));
    // Whatever the window answers to already: its commands' keys and its controls' mnemonics.
    QList<QKeySequence> taken;
    for (const QAction *a : window->findChildren<QAction *>())
        taken << a->shortcuts();
    for (const QShortcut *s : window->findChildren<QShortcut *>())
        taken << s->keys();
    // The window's own controls, not those of the dialogs it owns.
    QList<QLabel *> labels = window->findChildren<QLabel *>();
    labels.removeIf([window](const QWidget *w) { return w->window() != window; });
    QList<QAbstractButton *> buttons = window->findChildren<QAbstractButton *>();
    buttons.removeIf([window](const QWidget *w) { return w->window() != window; });
    auto *main = qobject_cast<QMainWindow *>(window);
    QMenuBar *bar = main ? qobject_cast<QMenuBar *>(main->menuWidget()) : nullptr;
    const QList<QAction *> titles = bar ? bar->actions() : QList<QAction *>();
    for (const QLabel *l : labels)
        if (l->buddy())
            taken << QKeySequence::mnemonic(l->text());
    for (const QAbstractButton *b : buttons)
        taken << QKeySequence::mnemonic(b->text());
    for (const QAction *a : titles)
        taken << QKeySequence::mnemonic(a->text());

    for (QLabel *label : labels) {
        if (!label->buddy())
            continue;
        // What the label's own mnemonic does: the buddy takes the focus, a button is pressed.
        addTwin(
            QKeySequence::mnemonic(label->text()), label,
            [label] {
                QWidget *buddy = label->buddy();
                if (!usable(label) || !usable(buddy))
                    return;
                buddy->setFocus(Qt::ShortcutFocusReason);
                if (auto *button = qobject_cast<QAbstractButton *>(buddy))
                    button->animateClick();
            },
            taken);
    }
    for (QAbstractButton *button : buttons)
        addTwin(
            QKeySequence::mnemonic(button->text()), button,
            [button] {
                if (!usable(button))
                    return;
                button->setFocus(Qt::ShortcutFocusReason);
                button->animateClick();
            },
            taken);
    for (QAction *title : titles) {
        addTwin(
            QKeySequence::mnemonic(title->text()), title,
            [bar, title] {
                if (!usable(bar) || !title->isVisible() || !title->isEnabled())
                    return;
                // Opened with its first item lit, as by its own mnemonic.
                bar->setActiveAction(title);
                if (QMenu *menu = title->menu(); menu && menu->isVisible())
                    for (QAction *item : menu->actions())
                        if (!item->isSeparator() && item->isVisible() && item->isEnabled()) {
                            menu->setActiveAction(item);
                            break;
                        }
            },
            taken);
        if (QMenu *menu = title->menu()) {
            menu->installEventFilter(this);
            for (QMenu *sub : menu->findChildren<QMenu *>())
                sub->installEventFilter(this);
        }
    }
}

void MnemonicTwins::addTwin(const QKeySequence &original, QObject *owner, const std::function<void()> &activate,
                            QList<QKeySequence> &taken)
{
    if (original.isEmpty())
        return;
    const QChar latin = latinKeyOfCyrillic(QChar(char16_t(original[0].key())));
    if (latin.isNull())
        return;
    const QKeySequence twin(QKeyCombination(Qt::AltModifier, Qt::Key(latin.unicode())));
    if (taken.contains(twin))
        return;
    taken << twin;
    auto *shortcut = new QShortcut(twin, m_window);
    shortcut->setObjectName(QStringLiteral("twin ") + twin.toString());
    connect(shortcut, &QShortcut::activated, this, activate);
    m_twins.append({original, shortcut, owner});
}

bool MnemonicTwins::eventFilter(QObject *watched, QEvent *event)
{
    // In an open menu a mnemonic is the letter alone. A Latin key that no item claims but a
    // Cyrillic item's letter sits on is handed to the menu as that letter.
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *menu = qobject_cast<QMenu *>(watched);
    const auto *key = static_cast<QKeyEvent *>(event);
    if (!menu || (key->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier)) || key->text().size() != 1)
        return false;
    const QChar typed = key->text().at(0).toUpper();
    QChar cyrillic;
    for (const QAction *a : menu->actions()) {
        const QChar letter = mnemonicLetter(a->text());
        if (letter == typed)
            return false; // the menu's own
        if (!letter.isNull() && latinKeyOfCyrillic(letter) == typed)
            cyrillic = letter;
    }
    if (cyrillic.isNull())
        return false;
    QKeyEvent translated(QEvent::KeyPress, cyrillic.unicode(), key->modifiers(), QString(cyrillic.toLower()));
    QCoreApplication::sendEvent(menu, &translated);
    return true;
}
