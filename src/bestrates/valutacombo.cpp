/*
 * A currency combo box whose list rows are drawn as plain text. Each row's colour comes from a
 * mark list that the combo's marks callback supplies. Each time the list is opened, dropDown is
 * emitted before the popup is shown.
 */
#include "valutacombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

void DrawValutaItem(QPainter *painter, const QWidget *control, const QString &text, const QRect &rect, bool selected,
                    bool enabled)
{
    const QPalette &pal = control->palette();
    painter->fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    // Unmarked rows are gray, and a selected row uses highlight colours whatever its mark.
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
    explicit ValutaItemDelegate(ValutaCombo *combo) : QStyledItemDelegate(combo), m_combo(combo) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QVector<bool> *marks = m_combo->marks ? m_combo->marks() : nullptr;
        // With no marks callback, or for a row beyond the marks, nothing is drawn for that row.
        if (!marks || index.row() >= marks->size())
            return;
        DrawValutaItem(painter, m_combo, index.data().toString(), option.rect,
                       option.state.testFlag(QStyle::State_Selected), marks->at(index.row()));
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Rows are a fixed 16 pixels high, and the width comes from the standard delegate.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), 16);
    }

private:
    ValutaCombo *m_combo;
};

} // namespace

ValutaCombo::ValutaCombo(QWidget *parent) : QComboBox(parent)
{
    setEditable(false);
    setMaxVisibleItems(25);
    setItemDelegate(new ValutaItemDelegate(this));
}

void ValutaCombo::showPopup()
{
    // Slots connected directly run before the list opens.
    emit dropDown();
    QComboBox::showPopup();
}
