#include "calckeyfilter.h"

#include "bestrates/calckeys.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QValidator>

namespace {

// Whether a key press is a command rather than a character: moving the focus, the clipboard,
// undo and select-all, and every key held with Ctrl, Alt or Meta.
bool isCommandKey(const QKeyEvent *key)
{
    if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape)
        return true;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return true;
    return key->text().isEmpty() || !key->text().at(0).isPrint();
}

class CalcKeyEventFilter : public QObject {
public:
    explicit CalcKeyEventFilter(QLineEdit *edit) : QObject(edit), m_edit(edit) { }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_edit || event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        QChar c;
        if (key->key() == Qt::Key_Backspace)
            c = QChar(8);
        else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            c = QChar(13);
        else if (key->key() == Qt::Key_Delete || isCommandKey(key))
            return false; // not a character: editing, moving and clipboard keys work as usual
        else
            c = key->text().at(0);
        const QChar typed = calcKeyFilter(c);
        if (typed.isNull())
            return true;
        if (typed != c) {
            m_edit->insert(QString(typed));
            return true;
        }
        return false;
    }

private:
    QLineEdit *m_edit;
};

// What reaches the field other than by typing (a paste, a drop) passes the same filter as a
// whole: a text that is not an amount is refused and the field stays as it was.
class CalcTextValidator : public QValidator {
public:
    using QValidator::QValidator;

    State validate(QString &input, int &) const override { return calcFilterText(input) ? Acceptable : Invalid; }
};

} // namespace

void InstallCalcKeyFilter(QLineEdit *edit)
{
    edit->installEventFilter(new CalcKeyEventFilter(edit));
    edit->setValidator(new CalcTextValidator(edit));
}
