#include "valutacombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>

void DrawValutaItem(QPainter *painter, const QWidget *control, const QString &text, const QRect &rect, bool selected,
                    bool enabled)
{
    const QPalette &pal = control->palette();
    painter->fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    QColor color = QColor(128, 128, 128);
    if (selected)
        color = pal.color(QPalette::HighlightedText);
    else if (enabled)
        color = pal.color(QPalette::WindowText);
    painter->setPen(color);
    painter->drawText(rect, Qt::AlignLeft | Qt::AlignTop, text);
}

namespace {

class ValutaItemDelegate : public QStyledItemDelegate {
public:
    explicit ValutaItemDelegate(ValutaCombo *combo) : QStyledItemDelegate(combo), m_combo(combo) { }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVector<bool> &marks = m_combo->marks();
        if (index.row() >= marks.size())
            return;
        DrawValutaItem(painter, m_combo, index.data().toString(), option.rect,
                       option.state.testFlag(QStyle::State_Selected), marks.at(index.row()));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 16);
    }

private:
    ValutaCombo *m_combo;
};

// Some styles (Fusion among them) open a drop-down list as a menu over the selector, as tall as
// the screen allows, and ignore the number of visible items; this one keeps the plain list.
class ListPopupStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

ValutaCombo::ValutaCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    auto *popupStyle = new ListPopupStyle;
    popupStyle->setParent(this);
    setStyle(popupStyle);
    setMaxVisibleItems(25);
    setItemDelegate(new ValutaItemDelegate(this));
    view()->installEventFilter(this);
}

bool ValutaCombo::eventFilter(QObject *watched, QEvent *event)
{
    // Esc in the open list closes the list: claimed here, before a window-wide shortcut on Esc
    // (the main window's "Свернуть") takes it and hides the whole window.
    if (watched == view() && view()->isVisible() && event->type() == QEvent::ShortcutOverride &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

void ValutaCombo::setMarks(const QVector<bool> &marks)
{
    m_marks = marks;
    update();
    view()->viewport()->update();
}

void ValutaCombo::showPopup()
{
    emit dropDown();
    QComboBox::showPopup();
}
