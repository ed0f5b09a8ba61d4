#include "hottrack.h"

#include <QAbstractItemView>
#include <QEvent>

HotTrackDelegate::HotTrackDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_viewport(view->viewport())
{
    view->setMouseTracking(true);
    view->viewport()->setCursor(Qt::PointingHandCursor);
    view->viewport()->installEventFilter(this);
    connect(view, &QAbstractItemView::entered, this, [this](const QModelIndex &index) {
        m_hoveredRow = index.row();
        if (m_viewport)
            m_viewport->update();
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
    // The view is not asked for its viewport here: the viewport still gets events while the
    // view is being destroyed, when it is no longer a view.
    if (m_viewport && watched == m_viewport && event->type() == QEvent::Leave) {
        m_hoveredRow = -1;
        m_viewport->update();
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
