#pragma once
#include <QPointer>
#include <QStyledItemDelegate>

class QAbstractItemView;

// Underlines the row under the mouse and shows a hand over the list, as a hot-tracking list
// view does.
class HotTrackDelegate : public QStyledItemDelegate {
public:
    explicit HotTrackDelegate(QAbstractItemView *view);
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_viewport;
    int m_hoveredRow = -1;
};
