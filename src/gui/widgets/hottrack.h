#pragma once
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Hot tracking for a list: the row under the mouse is underlined and the mouse shows a hand
// over it, as a hot-tracking list view does. Set as the view's item delegate; it follows the
// mouse by itself.
class HotTrackDelegate : public QStyledItemDelegate {
public:
    explicit HotTrackDelegate(QAbstractItemView *view);
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // The underlined row, -1 when the mouse is over no row.
    int hoveredRow() const { return m_hoveredRow; }

private:
    void setHoveredRow(int row);

    QPointer<QWidget> m_viewport;
    int m_hoveredRow = -1;
};
