#pragma once
// The watch list's panel: one row per watched pair with its best offer, its changes, a line of
// its last day and its rules; Enter or a double click asks to show the pair, Delete to stop
// watching it.
#include "history/watchsummary.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QWidget>

#include <optional>

class QLabel;
class QTreeView;

class WatchModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { PairColumn, BestColumn, PreviousColumn, DayColumn, LineColumn, TimeColumn, RulesColumn, ColumnCount };
    // The day's line of a row, as QList<QPointF> (see WatchHistory::daySeries).
    static constexpr int SeriesRole = Qt::UserRole + 1;

    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    void setRows(QVector<WatchRow> rows);
    const QVector<WatchRow> &rows() const { return m_rows; }
    void setRuleCount(const HistoryPair &pair, int count);

private:
    int ruleCount(const HistoryPair &pair) const;
    QVector<WatchRow> m_rows;
    // Kept apart from the rows: the counts outlive a refresh of the figures.
    QVector<std::pair<HistoryPair, int>> m_rules;
};

// Draws a row's day as a small line, scaled to the row's own lowest and highest rate.
class SparklineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

class WatchPanel : public QWidget {
    Q_OBJECT
public:
    explicit WatchPanel(QWidget *parent = nullptr);

    // "загрузка…" until the next rows or message come.
    void showLoading();
    void showRows(QVector<WatchRow> rows);
    void showMessage(const QString &text);
    void setRuleCount(const HistoryPair &pair, int count);

    std::optional<HistoryPair> currentPair() const;
    QTreeView *view() const { return m_view; }
    WatchModel *model() const { return m_model; }

signals:
    void showRequested(const HistoryPair &pair);
    void unwatchRequested(const HistoryPair &pair);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLabel *m_state;
    QTreeView *m_view;
    WatchModel *m_model;
};
