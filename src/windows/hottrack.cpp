/*
 * Underlines the row under the mouse in an item view. The view's entered signal records the
 * hovered row and repaints, and leaving the viewport resets it to -1.
 */
#include "hottrack.h"

#include <QAbstractItemView>
#include <QEvent>

HotTrackDelegate::HotTrackDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_view(view)
{
    // Mouse tracking lets entered fire without a pressed button.
    view->setMouseTracking(true);
    view->viewport()->setCursor(Qt::PointingHandCursor);
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::entered, this, [this](const QModelIndex &index) {
        m_hoveredRow = index.row();
        m_view->viewport()->update();
    });
}

void HotTrackDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.row() == m_hoveredRow)
        option->font.setUnderline(true);
}

bool HotTrackDelegate::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view->viewport() && event->type() == QEvent::Leave) {
        m_hoveredRow = -1;
        m_view->viewport()->update();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
