/*
 * Shows the watched currency pairs in a table. WatchModel holds the rows, replaced as a whole by
 * setRows, and a separate list of rule counts per pair that outlives row replacements. data()
 * turns each row into text, colours, alignment and tool tips, and gives the 24-hour column a point
 * series under SeriesRole that SparklineDelegate draws as a small line. WatchPanel owns the model
 * and a QTreeView with a state label above it, keeps the current pair chosen across row
 * replacements, and turns double-click, Enter and Delete on the current row into showRequested and
 * unwatchRequested.
 */
#include "watchpanel.h"

#include "widgets/plaintip.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTreeView>
#include <QVBoxLayout>

#include <cmath>

namespace {

QString pairText(const HistoryPair &pair) { return pair.from + QStringLiteral(" → ") + pair.to; }

// Readable on the light and the dark palettes; the arrow and the sign say the same without them.
const QColor UpColor(0x1b, 0x7f, 0x37);
const QColor DownColor(0xc6, 0x28, 0x28);

// Any direction other than 1 or -1 gives an empty value, so the view keeps its default text
// colour.
QVariant changeColor(const RateChange &change)
{
    switch (changeDirection(change)) {
    case 1:
        return UpColor;
    case -1:
        return DownColor;
    default:
        return {};
    }
}

} // namespace

// A flat list: only the invisible root has rows.
int WatchModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

int WatchModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant WatchModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case PairColumn:
        return QStringLiteral("Пара");
    case BestColumn:
        return QStringLiteral("Лучший курс");
    case PreviousColumn:
        return QStringLiteral("С прошлой загрузки");
    case DayColumn:
        return QStringLiteral("За 24 ч");
    case LineColumn:
        return QStringLiteral("24 ч");
    case TimeColumn:
        return QStringLiteral("Время");
    case RulesColumn:
        return QStringLiteral("Правил");
    default:
        return {};
    }
}

QVariant WatchModel::data(const QModelIndex &index, int role) const
{
    // An index beyond the rows gives nothing rather than reading past m_rows.
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const WatchRow &row = m_rows[index.row()];
    const int column = index.column();
    if (role == Qt::DisplayRole) {
        switch (column) {
        case PairColumn:
            return pairText(row.pair);
        case BestColumn:
            return row.hasBest ? row.bestText : QStringLiteral("нет предложений");
        case PreviousColumn:
            return changeText(row.history.sincePrevious);
        case DayColumn:
            return changeText(row.history.overDay);
        case TimeColumn:
            return watchTimeText(row.history.lastDate);
        case RulesColumn:
            // Read from the separate rule list, so a count set before the rows arrived still
            // shows.
            return ruleCount(row.pair);
        default:
            return {};
        }
    }
    if (role == Qt::ForegroundRole) {
        if (column == PreviousColumn)
            return changeColor(row.history.sincePrevious);
        if (column == DayColumn)
            return changeColor(row.history.overDay);
        return {};
    }
    // Every column but the pair and the best rate is right-aligned.
    if (role == Qt::TextAlignmentRole && column != PairColumn && column != BestColumn)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    // The delegate reads each point's x as a fraction of the cell's width and scales y between the
    // series' own lowest and highest values.
    if (role == SeriesRole && column == LineColumn)
        return QVariant::fromValue(QList<QPointF>(row.history.daySeries));
    if (role == Qt::ToolTipRole) {
        switch (column) {
        case PairColumn:
            return plainToolTip(pairText(row.pair));
        case BestColumn:
            // The exchanger's name comes from the data, so it goes through plainToolTip to be
            // shown as plain text.
            return row.hasBest ? QVariant(plainToolTip(QStringLiteral("Обменник: ") + row.bestExchanger)) : QVariant();
        case TimeColumn:
            return row.history.lastDate.isValid() ? row.history.lastDate.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"))
                                                  : QStringLiteral("Точек истории нет");
        default:
            return {};
        }
    }
    return {};
}

void WatchModel::setRows(QVector<WatchRow> rows)
{
    // A reset drops the view's current index; showRows chooses a row again afterwards.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

int WatchModel::ruleCount(const HistoryPair &pair) const
{
    for (const auto &[p, count] : m_rules)
        if (p == pair)
            return count;
    return 0;
}

void WatchModel::setRuleCount(const HistoryPair &pair, int count)
{
    // Updates the pair's count or appends one; the count is kept even when no row shows the pair
    // yet.
    auto it = std::find_if(m_rules.begin(), m_rules.end(), [&](const auto &entry) { return entry.first == pair; });
    if (it != m_rules.end())
        it->second = count;
    else
        m_rules.push_back({pair, count});
    // Only rows showing this pair are repainted, and only their rules cell.
    for (int r = 0; r < m_rows.size(); ++r)
        if (m_rows[r].pair == pair)
            emit dataChanged(index(r, RulesColumn), index(r, RulesColumn), {Qt::DisplayRole});
}

void SparklineDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The style draws background, selection and focus first; the line goes on top.
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = opt.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);

    const QList<QPointF> series = index.data(WatchModel::SeriesRole).value<QList<QPointF>>();
    // Bounds over points that have a value: y of 1.0, NaN and 1.2 gives lo 1.0 and hi 1.2.
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const QPointF &p : series)
        if (!std::isnan(p.y())) {
            lo = std::min(lo, p.y());
            hi = std::max(hi, p.y());
        }
    // An empty or all-NaN series leaves lo at infinity and hi at minus infinity, so only the
    // background is drawn.
    if (!(lo <= hi))
        return;
    const QRectF area = QRectF(opt.rect).adjusted(3, 4, -4, -4);
    auto at = [&](const QPointF &p) {
        // A flat day is drawn across the middle.
        const double y = hi > lo ? (p.y() - lo) / (hi - lo) : 0.5;
        // Y grows upward from the bottom: with lo 1.0 and hi 1.2, a point at 1.1 sits halfway up.
        return QPointF(area.left() + p.x() * area.width(), area.bottom() - y * area.height());
    };
    QPainterPath path;
    bool drawing = false;
    QPointF last;
    // A NaN point ends the current stroke; the next point with a value starts a new one with
    // moveTo.
    for (const QPointF &p : series) {
        if (std::isnan(p.y())) {
            drawing = false; // no offer: a gap
            continue;
        }
        last = at(p);
        if (drawing)
            path.lineTo(last);
        else
            path.moveTo(last);
        drawing = true;
    }
    const bool selected = opt.state & QStyle::State_Selected;
    // The line takes the selected row's text colour so it stays visible on the highlight.
    const QColor ink = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(ink, 1.2));
    painter->drawPath(path);
    painter->setBrush(ink);
    painter->drawEllipse(last, 1.8, 1.8); // the last point: a lone point is seen too
    painter->restore();
}

QSize SparklineDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The line cell is at least 100 by 20 pixels, wider if the base hint asks.
    return QStyledItemDelegate::sizeHint(option, index).expandedTo(QSize(100, 20));
}

WatchPanel::WatchPanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WatchPanel"));
    m_state = new QLabel(this);
    m_state->setObjectName(QStringLiteral("labelWatchState"));
    m_state->setTextFormat(Qt::PlainText);
    m_state->setWordWrap(true);
    // The state label is hidden until showLoading or showMessage gives it text.
    m_state->hide();
    m_model = new WatchModel(this);
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("watchList"));
    m_view->setAccessibleName(QStringLiteral("Наблюдение"));
    m_view->setModel(m_model);
    m_view->setRootIsDecorated(false);
    m_view->setUniformRowHeights(true);
    m_view->setAllColumnsShowFocus(true);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The sparkline delegate is parented to the view and used only for the 24-hour column.
    m_view->setItemDelegateForColumn(WatchModel::LineColumn, new SparklineDelegate(m_view));
    m_view->header()->setStretchLastSection(false);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Only the pair column can be resized by the user, starting at 200 pixels; the others follow
    // their contents.
    m_view->header()->setSectionResizeMode(WatchModel::PairColumn, QHeaderView::Interactive);
    m_view->header()->resizeSection(WatchModel::PairColumn, 200);
    m_view->installEventFilter(this);
    connect(m_view, &QAbstractItemView::doubleClicked, this, [this] {
        if (const auto pair = currentPair())
            emit showRequested(*pair);
    });
    // Focusing the panel focuses the list.
    setFocusProxy(m_view);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_state);
    layout->addWidget(m_view);
}

void WatchPanel::showLoading()
{
    m_state->setText(QStringLiteral("загрузка…"));
    m_state->show();
}

void WatchPanel::showMessage(const QString &text)
{
    m_state->setText(text);
    // Empty text hides the label, so a cleared message takes no room.
    m_state->setVisible(!text.isEmpty());
}

void WatchPanel::showRows(QVector<WatchRow> rows)
{
    // The row under the cursor stays under it when the figures change.
    const std::optional<HistoryPair> current = currentPair();
    // The current pair is read before this call because the reset clears the current index.
    m_model->setRows(std::move(rows));
    int keep = 0;
    // If the pair is gone, or none was current, the first row becomes current.
    if (current)
        for (int r = 0; r < m_model->rows().size(); ++r)
            if (m_model->rows()[r].pair == *current)
                keep = r;
    if (m_model->rowCount() > 0)
        m_view->setCurrentIndex(m_model->index(keep, 0));
    // Rows present clear any message, including a loading one.
    showMessage(m_model->rowCount() > 0
                    ? QString()
                    : QStringLiteral("Нет пар под наблюдением: отметьте пару командой «Следить за курсом»."));
}

void WatchPanel::setRuleCount(const HistoryPair &pair, int count) { m_model->setRuleCount(pair, count); }

std::optional<HistoryPair> WatchPanel::currentPair() const
{
    const QModelIndex index = m_view->currentIndex();
    if (!index.isValid() || index.row() >= m_model->rows().size())
        return std::nullopt;
    return m_model->rows()[index.row()].pair;
}

bool WatchPanel::eventFilter(QObject *watched, QEvent *event)
{
    // Enter and Delete are taken only when a row is current; without one they reach the view as
    // usual.
    if (watched == m_view && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        const auto pair = currentPair();
        if (pair && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            emit showRequested(*pair);
            return true;
        }
        if (pair && key == Qt::Key_Delete) {
            emit unwatchRequested(*pair);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
