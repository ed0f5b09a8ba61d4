#include "hottrack.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QMouseEvent>

HotTrackDelegate::HotTrackDelegate(QAbstractItemView *view) : QStyledItemDelegate(view), m_viewport(view->viewport())
{
    view->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
}

void HotTrackDelegate::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    if (index.row() == m_hoveredRow)
        option->font.setUnderline(true);
}

void HotTrackDelegate::setHoveredRow(int row)
{
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    m_viewport->setCursor(row >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_viewport->update();
}

bool HotTrackDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // The viewport still gets events while the view is being destroyed, when it is no longer a
    // view: the view is found through a checked cast each time, never kept.
    if (m_viewport && watched == m_viewport) {
        if (event->type() == QEvent::Leave) {
            setHoveredRow(-1);
        } else if (event->type() == QEvent::MouseMove) {
            if (const auto *view = qobject_cast<const QAbstractItemView *>(m_viewport->parentWidget()))
                setHoveredRow(view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint()).row());
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}
