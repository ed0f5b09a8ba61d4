#include "calckeyfilter.h"

#include "bestrates/calckeys.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {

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
        else if (key->key() == Qt::Key_Delete || key->text().isEmpty())
            return false; // not a character: editing and moving keys work as usual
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

} // namespace

void InstallCalcKeyFilter(QLineEdit *edit) { edit->installEventFilter(new CalcKeyEventFilter(edit)); }
