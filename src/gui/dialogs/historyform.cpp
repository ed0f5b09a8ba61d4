/*
 * Shows the rate history of a pair as a chart and as a table. showChart (or showPoints, which
 * builds the hour summaries itself) keeps the raw points and the hours and turns them into
 * ascending local-time x arrays with rate and reserve-sum y values; each hour gets two entries,
 * its low and its high. redraw picks the range's start and draws whole hours for a week or more,
 * raw points otherwise. It resets HistoryTableModel only when its rows change and hands each
 * series only the indexes thinForDrawing keeps for the plot's width in pixels. Hovering the rate
 * line describes the nearest point or hour, while the pair combo and the CSV export work on the
 * same state.
 */
#include "historyform.h"

#include "app/ui.h"
#include "bestrates/formatnumber.h"
#include "bestrates/tableexport.h"
#include "history/thin.h"
#include "util/savefile.h"
#include "widgets/plaintip.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateTimeAxis>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QShortcut>
#include <QTabWidget>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Milliseconds in a day: the base of the ranges (one, 7 or 30 days), of the empty plot's span and
// of timeAxisFormat's step limits.
constexpr qint64 DayMs = 24LL * 3600 * 1000;
// Up to this many points drawn, each is marked too.
constexpr qsizetype FewPoints = 48;

// Enough decimals for a small rate to keep its leading digits.
int rateDecimals(double rate, int digits)
{
    // Between 0 and 1, the decimals grow by the zeros after the point. Rate 0.0042 gives
    // ceil(2.38) = 3, so digits 2 becomes 5, capped at 12. Rates of 1 and above, zero and
    // negatives keep digits.
    if (rate > 0 && rate < 1)
        return std::min(12, digits + int(std::ceil(-std::log10(rate))));
    return digits;
}

QString pairText(const HistoryPair &pair) { return QStringLiteral("%1 → %2").arg(pair.from, pair.to); }

QString askSavePath(QWidget *parent, const QString &suggested)
{
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Сохранить историю курса"), suggested,
                                        QStringLiteral("Таблица CSV (*.csv);;Все файлы (*)"));
}

} // namespace

QString timeAxisFormat(qint64 spanMs, int tickCount)
{
    constexpr qint64 MinuteMs = 60 * 1000;
    // Ticks divide the span into tickCount - 1 steps, and the max keeps a count of 1 or less from
    // dividing by zero. Two days over 6 ticks gives 9.6-hour steps: that is under a day, but the
    // span is over a day, so the format is dd.MM HH:mm.
    const qint64 step = spanMs / std::max(1, tickCount - 1);
    if (step < MinuteMs)
        return QStringLiteral("HH:mm:ss");
    if (step < DayMs)
        return spanMs <= DayMs ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM HH:mm");
    // No month is longer than 31 days: ticks that far apart always fall in different months.
    if (step < 31 * DayMs)
        return spanMs < 300 * DayMs ? QStringLiteral("dd.MM") : QStringLiteral("dd.MM.yy");
    return QStringLiteral("MM.yyyy");
}

HistorySavePathHook &historySavePathHandler()
{
    // The hook starts as the file dialog and can be replaced through the returned reference;
    // aSaveExecute always asks for the path through this function.
    static HistorySavePathHook hook = askSavePath;
    return hook;
}

namespace {

// Column numbers of the two tables; the last enumerator of each is its column count.
enum PointColumn { PointTime, PointRate, PointExchanger, PointReserve, PointOffers, PointSum, PointColumns };
enum HourColumn { HourStart, HourPoints, HourFirst, HourLast, HourLow, HourHigh, HourLowSum, HourHighSum, HourColumns };

} // namespace

void HistoryTableModel::showPoints(const QVector<StoredPoint> &points, qsizetype first, int digits)
{
    show(points, {}, false, first, digits);
}

void HistoryTableModel::showHours(const QVector<HourSummary> &hours, qsizetype first, int digits)
{
    show({}, hours, true, first, digits);
}

// The list not being shown is passed empty; showsHours says which list the rows come from.
void HistoryTableModel::show(const QVector<StoredPoint> &points, const QVector<HourSummary> &hours, bool showsHours,
                             qsizetype first, int digits)
{
    beginResetModel();
    m_points = points; // shared, not copied
    m_hours = hours;
    m_showsHours = showsHours;
    // first is clamped to 0 through the size of the list shown, so rowCount never goes negative
    // and data's index m_first + row stays in range.
    m_first = std::clamp<qsizetype>(first, 0, showsHours ? hours.size() : points.size());
    m_digits = digits;
    endResetModel();
}

QByteArray HistoryTableModel::csv() const
{
    // The CSV holds only the rows the table shows, from m_first on, in the layout of the list in
    // view.
    if (m_showsHours)
        return csvFileBytes(historyHourRecords(std::span<const HourSummary>(m_hours).subspan(size_t(m_first))));
    return csvFileBytes(historyPointRecords(std::span<const StoredPoint>(m_points).subspan(size_t(m_first))));
}

int HistoryTableModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    // The rows are the shown list's entries from m_first on: 500 points with first 380 give 120
    // rows.
    return int((m_showsHours ? m_hours.size() : m_points.size()) - m_first);
}

int HistoryTableModel::columnCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return m_showsHours ? int(HourColumns) : int(PointColumns);
}

QString HistoryTableModel::rateText(double rate) const { return FormatNumber(rate, 12, rateDecimals(rate, m_digits)); }

QVariant HistoryTableModel::data(const QModelIndex &index, int role) const
{
    // rowCount() with no argument uses an invalid parent, that is, the model's own row count.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::TextAlignmentRole) {
        // Column 0 (the time or the hour) and the exchanger's name align left; numbers align
        // right.
        const bool text = index.column() == 0 || (!m_showsHours && index.column() == PointExchanger);
        return QVariant::fromValue(Qt::AlignVCenter | (text ? Qt::AlignLeft : Qt::AlignRight));
    }
    if (role != Qt::DisplayRole)
        return {};
    // Rows count from m_first, so row 0 is the range's first entry, not the first entry of the
    // list.
    const qsizetype at = m_first + index.row();
    const QString none = QStringLiteral("—");
    if (m_showsHours) {
        const HourSummary &h = m_hours[at];
        switch (index.column()) {
        case HourStart:
            return h.hour.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
        case HourPoints:
            return QString::number(h.points);
        case HourFirst:
            return h.hasOffer ? rateText(h.firstRate) : none;
        case HourLast:
            return h.hasOffer ? rateText(h.lastRate) : none;
        case HourLow:
            return h.hasOffer ? rateText(h.lowRate) : none;
        case HourHigh:
            return h.hasOffer ? rateText(h.highRate) : none;
        case HourLowSum:
            // The reserve sums show even when the hour had no offer, with one decimal.
            return FormatNumber(h.lowSum, 12, 1);
        case HourHighSum:
            return FormatNumber(h.highSum, 12, 1);
        default:
            return {};
        }
    }
    const StoredPoint &p = m_points[at];
    switch (index.column()) {
    case PointTime:
        return p.dbDate.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    case PointRate:
        return p.hasOffer ? rateText(p.rate) : none;
    case PointExchanger:
        return p.hasOffer ? p.exchangerName : none;
    case PointReserve:
        return p.hasOffer ? FormatNumber(p.reserve, 12, 1) : none;
    case PointOffers:
        return QString::number(p.offers);
    case PointSum:
        return FormatNumber(p.reserveSum, 12, 1);
    default:
        return {};
    }
}

QVariant HistoryTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and roles other than display keep the base model's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    // The rate is given as units received for one given, as the chart's line.
    static const char *const pointHeaders[] = {"Время", "Курс", "Обменник", "Резерв", "Предложений", "Сумма резервов"};
    static const char *const hourHeaders[] = {"Час",        "Точек",      "Курс: первый",       "последний",
                                              "наименьший", "наибольший", "Сумма резервов: от", "до"};
    if (m_showsHours)
        return section >= 0 && section < HourColumns ? QString::fromUtf8(hourHeaders[section]) : QVariant();
    return section >= 0 && section < PointColumns ? QString::fromUtf8(pointHeaders[section]) : QVariant();
}

THistoryForm::THistoryForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("HistoryForm"));
    setWindowTitle(QStringLiteral("История курса"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    setFont(QFont(QStringLiteral("Verdana"), 9));
    resize(760, 460);

    auto *top = new QHBoxLayout;
    m_ranges = new QButtonGroup(this);
    m_ranges->setExclusive(true);
    const struct {
        const char *name;
        const char *text;
        Range range;
    } buttons[] = {{"rangeDay", "сутки", Day},
                   {"rangeWeek", "неделя", Week},
                   {"rangeMonth", "месяц", Month},
                   {"rangeAll", "всё", All}};
    for (const auto &b : buttons) {
        auto *button = new QPushButton(QString::fromUtf8(b.text), this);
        button->setObjectName(QLatin1String(b.name));
        button->setCheckable(true);
        // Only the button of the starting m_range begins checked.
        button->setChecked(b.range == m_range);
        // Each button's id is its Range value, so idClicked maps straight to SetRange.
        m_ranges->addButton(button, b.range);
        top->addWidget(button);
    }
    connect(m_ranges, &QButtonGroup::idClicked, this, guarded([this](int id) { SetRange(Range(id)); }));
    top->addSpacing(16);
    boxReserveSum = new QCheckBox(QStringLiteral("Сумма резервов"), this);
    boxReserveSum->setObjectName(QStringLiteral("boxReserveSum"));
    // Its toggled handler shows or hides the reserve series and its right-hand axis together.
    boxReserveSum->setChecked(true);
    top->addWidget(boxReserveSum);
    top->addStretch(1);

    // The pair: the main window's (first item) until the user picks another.
    auto *pairRow = new QHBoxLayout;
    auto *labelPair = new QLabel(QStringLiteral("&Пара:"), this);
    labelPair->setObjectName(QStringLiteral("labelPair"));
    comboPair = new QComboBox(this);
    comboPair->setObjectName(QStringLiteral("comboPair"));
    // Long currency names must not widen the window.
    comboPair->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    comboPair->setMinimumContentsLength(40);
    // Item 0 always stands for the main window's pair; setPairs keeps it and replaces every item
    // after it.
    comboPair->addItem(QStringLiteral("как в главном окне"));
    labelPair->setBuddy(comboPair);
    auto *buttonSave = new QPushButton(QStringLiteral("&Сохранить…"), this);
    buttonSave->setObjectName(QStringLiteral("buttonSave"));
    buttonSave->setToolTip(QStringLiteral("Сохранить строки таблицы в файл CSV (Ctrl+S)"));
    // Without auto-default, taking the focus does not make this the button that Enter presses.
    buttonSave->setAutoDefault(false);
    pairRow->addWidget(labelPair);
    pairRow->addWidget(comboPair, 1);
    pairRow->addStretch(0);
    pairRow->addWidget(buttonSave);

    auto *chart = new QChart;
    chart->setObjectName(QStringLiteral("chart"));
    chart->legend()->setAlignment(Qt::AlignBottom);
    m_rateSeries = new QLineSeries(chart);
    m_rateSeries->setObjectName(QStringLiteral("rateSeries"));
    m_rateSeries->setName(QStringLiteral("Лучший курс"));
    m_reserveSeries = new QLineSeries(chart);
    m_reserveSeries->setObjectName(QStringLiteral("reserveSeries"));
    m_reserveSeries->setName(QStringLiteral("Сумма резервов"));
    // Only the points the thinning keeps are ever handed to the series: no other may be drawn.
    chart->addSeries(m_reserveSeries);
    chart->addSeries(m_rateSeries);
    m_timeAxis = new QDateTimeAxis(chart);
    m_timeAxis->setObjectName(QStringLiteral("timeAxis"));
    m_timeAxis->setFormat(QStringLiteral("dd.MM HH:mm"));
    // The format set above is replaced at every redraw by timeAxisFormat; six ticks mean five
    // steps.
    m_timeAxis->setTickCount(6);
    m_rateAxis = new QValueAxis(chart);
    m_rateAxis->setObjectName(QStringLiteral("rateAxis"));
    m_reserveAxis = new QValueAxis(chart);
    m_reserveAxis->setObjectName(QStringLiteral("reserveAxis"));
    chart->addAxis(m_timeAxis, Qt::AlignBottom);
    chart->addAxis(m_rateAxis, Qt::AlignLeft);
    chart->addAxis(m_reserveAxis, Qt::AlignRight);
    m_rateSeries->attachAxis(m_timeAxis);
    m_rateSeries->attachAxis(m_rateAxis);
    m_reserveSeries->attachAxis(m_timeAxis);
    m_reserveSeries->attachAxis(m_reserveAxis);
    QPen reservePen(QColor(160, 160, 160));
    reservePen.setWidth(1);
    m_reserveSeries->setPen(reservePen);
    QPen ratePen(QColor(0, 90, 180));
    ratePen.setWidth(2);
    m_rateSeries->setPen(ratePen);

    tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    chartView = new QChartView(chart, tabs);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);
    m_table = new HistoryTableModel(this);
    m_table->setObjectName(QStringLiteral("tableModel"));
    tableView = new QTableView(tabs);
    tableView->setObjectName(QStringLiteral("tableView"));
    tableView->setModel(m_table);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setTabKeyNavigation(false); // one Tab stop, as the main table
    tableView->setWordWrap(false);
    tableView->verticalHeader()->hide();
    // Fixed row heights: a year of points scrolls without measuring each row.
    tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Each row is the font's height plus 6 pixels.
    tableView->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    tableView->horizontalHeader()->setStretchLastSection(true);
    tabs->addTab(chartView, QStringLiteral("&График"));
    tabs->addTab(tableView, QStringLiteral("&Таблица"));

    labelPoint = new QLabel(this);
    labelPoint->setObjectName(QStringLiteral("labelPoint"));
    labelPoint->setTextFormat(Qt::PlainText); // names an exchanger and currencies from the data
    labelPoint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // The line of a point is as long as its names: it is cut at the window's edge (the tool tip
    // shows it whole) rather than widening the window.
    labelPoint->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(pairRow);
    layout->addLayout(top);
    layout->addWidget(tabs, 1);
    layout->addWidget(labelPoint);

    // activated fires only on the user's choice, not on setCurrentIndex, so choosePair emits
    // pairChosen itself.
    connect(comboPair, &QComboBox::activated, this, guarded([this] { emit pairChosen(); }));
    connect(buttonSave, &QPushButton::clicked, this, guarded(this, &THistoryForm::aSaveExecute));
    auto *save = new QShortcut(QKeySequence::Save, this);
    connect(save, &QShortcut::activated, this, guarded(this, &THistoryForm::aSaveExecute));
    // A fresh table fits its columns to the rows in view, once it is in view: a hidden view would
    // measure a thousand rows, more than the whole chart costs to draw.
    connect(m_table, &QAbstractItemModel::modelReset, this, guarded([this] {
                // A reset marks the columns unfitted; fitTable fits them at once if the table is
                // visible, else at the next tab switch.
                m_tableFitted = false;
                fitTable();
            }));
    connect(tabs, &QTabWidget::currentChanged, this, guarded([this] { fitTable(); }));

    connect(boxReserveSum, &QCheckBox::toggled, this, guarded([this](bool on) {
                m_reserveSeries->setVisible(on);
                m_reserveAxis->setVisible(on);
            }));
    connect(m_rateSeries, &QLineSeries::hovered, this, guarded(this, &THistoryForm::rateHovered));
    // The plot's width is known only after the chart's own layout: thin again when it changes.
    // Queued: the change comes while a redraw sets the axes, and both series must be thinned
    // for one width.
    connect(chart, &QChart::plotAreaChanged, this, guarded([this](const QRectF &area) {
                // Only a change in the whole-pixel width redraws; m_columns holds the width the
                // last redraw read.
                if (int(area.width()) != m_columns)
                    redraw();
            }),
            Qt::QueuedConnection);
}

namespace {

// Local ms of clock readings kept as UTC: the zone's offset is looked up once a day of readings,
// the lookup costing more than all the rest of a year's preparation (summer time changes at
// night, a few readings drawn an hour off).
class LocalMs {
public:
    double operator()(const QDateTime &clock)
    {
        // The offset is looked up only when the date changes, and the offset at local noon of that
        // date serves every reading of the day.
        if (const qint64 day = clock.date().toJulianDay(); day != m_day) {
            m_day = day;
            // offsetFromUtc is in seconds: an offset of +3 hours gives 10800 s, that is 10,800,000
            // ms.
            m_offsetMs = qint64(QDateTime(clock.date(), QTime(12, 0), Qt::LocalTime).offsetFromUtc()) * 1000;
        }
        // The reading's ms since the epoch less the day's offset: a reading of 12:00 with a +3 h
        // offset gives the ms of 09:00 UTC.
        return double(clock.toMSecsSinceEpoch() - m_offsetMs);
    }

private:
    // The smallest qint64 is no real day, so the first call always looks the offset up.
    qint64 m_day = std::numeric_limits<qint64>::min();
    qint64 m_offsetMs = 0;
};

// A local clock turned back (the end of summer time) maps two readings to one instant: the
// times are kept ascending for the searches.
void keepAscending(std::vector<double> &xs)
{
    // Each time is raised to at least the one before it: 10, 12, 11, 13 becomes 10, 12, 12, 13, as
    // lower_bound and upper_bound require.
    for (size_t i = 1; i < xs.size(); ++i)
        xs[i] = std::max(xs[i], xs[i - 1]);
}

} // namespace

void THistoryForm::showPoints(const HistoryPair &pair, QVector<StoredPoint> points, int digits)
{
    HistoryChart chart;
    // The hours are summarized from the points before the points are moved into the chart.
    chart.hours = summarizeHours(points);
    chart.recent = std::move(points);
    showChart(pair, std::move(chart), digits);
}

void THistoryForm::showChart(const HistoryPair &pair, HistoryChart chart, int digits)
{
    m_pair = pair;
    // m_loaded counts the loads; TableRows carries it, so a new load resets the table even when
    // the range and first row are the same.
    ++m_loaded;
    m_points = std::move(chart.recent);
    m_hours = std::move(chart.hours);
    m_digits = digits;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    LocalMs localMs;
    m_x.resize(size_t(m_points.size()));
    m_rate.resize(size_t(m_points.size()));
    m_reserve.resize(size_t(m_points.size()));
    // Each point gives one x, one rate and one reserve sum at the same index.
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const StoredPoint &p = m_points[i];
        m_x[size_t(i)] = localMs(p.dbDate);
        // A point without an offer becomes NaN in the rate line; its reserve sum is kept either
        // way.
        m_rate[size_t(i)] = p.hasOffer ? p.rate : NaN;
        m_reserve[size_t(i)] = p.reserveSum;
    }
    keepAscending(m_x);
    // Two entries per hour at the same x, the low and then the high value: hour i sits at indexes
    // 2i and 2i + 1, which the halving in redraw and rateHovered undoes.
    m_hourX.resize(2 * size_t(m_hours.size()));
    m_hourRate.resize(m_hourX.size());
    m_hourReserve.resize(m_hourX.size());
    for (qsizetype i = 0; i < m_hours.size(); ++i) {
        const HourSummary &h = m_hours[i];
        const size_t at = 2 * size_t(i);
        m_hourX[at] = m_hourX[at + 1] = localMs(h.hour);
        m_hourRate[at] = h.hasOffer ? h.lowRate : NaN;
        m_hourRate[at + 1] = h.hasOffer ? h.highRate : NaN;
        m_hourReserve[at] = h.lowSum;
        m_hourReserve[at + 1] = h.highSum;
    }
    keepAscending(m_hourX);
    // The chart's title is always read as markup.
    chartView->chart()->setTitle(
        pair.from.isEmpty() ? QString() : QStringLiteral("%1 → %2").arg(pair.from, pair.to).toHtmlEscaped());
    labelPoint->setText(m_points.isEmpty() ? QStringLiteral("Для этой пары курсы еще не записаны.") : QString());
    redraw();
}

void THistoryForm::showLoading(const HistoryPair &pair)
{
    // The old pair's points would read as this pair's until the answer comes.
    showPoints(pair, {}, m_digits);
    // Set after showPoints, which would otherwise leave the text for a pair with no rates for the
    // empty list.
    labelPoint->setText(QStringLiteral("загрузка…"));
}

void THistoryForm::SetRange(Range range)
{
    m_range = range;
    // The button is checked here as well, for a range that is set from code rather than by a
    // click.
    if (QAbstractButton *b = m_ranges->button(range))
        b->setChecked(true);
    redraw();
}

void THistoryForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A new size can change the plot's width in pixels, so both series are thinned again.
    redraw();
}

void THistoryForm::redraw()
{
    if (m_x.empty()) {
        // With no points, the table is reset only once per load: exchange stores the empty state
        // and compares it with the old one.
        if (std::exchange(m_tableShows, {m_loaded, false, 0}) != TableRows{m_loaded, false, 0})
            m_table->showPoints({}, 0, m_digits);
        m_rateSeries->clear();
        m_reserveSeries->clear();
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        // The empty plot shows the last day up to now, with value axes of 0 to 1.
        m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(now) - DayMs),
                             QDateTime::fromMSecsSinceEpoch(qint64(now)));
        m_rateAxis->setRange(0, 1);
        m_reserveAxis->setRange(0, 1);
        return;
    }
    // m_x is ascending after keepAscending, so its last entry is the newest time.
    const double last = m_x.back();
    // For All, the range starts at whichever of the points and the hours begins earlier.
    double first = m_hourX.empty() ? m_x.front() : std::min(m_x.front(), m_hourX.front());
    switch (m_range) {
    case Day:
        // Ranges are counted back from the last point, not from the present time.
        first = last - DayMs;
        break;
    case Week:
        first = last - 7 * DayMs;
        break;
    case Month:
        first = last - 30 * DayMs;
        break;
    case All:
        break;
    }
    // One column per pixel of the plot; before the first layout, the view's width.
    int columns = int(chartView->chart()->plotArea().width());
    // m_columns keeps the plot's real width, 0 before the first layout, so the plotAreaChanged
    // handler redraws once a width appears.
    m_columns = columns;
    if (columns <= 0)
        columns = std::max(1, chartView->width());

    // A week and more is drawn from whole hours: the range starts with the hour it begins in.
    m_drawsHours = m_range != Day && !m_hourX.empty() && last - first >= 7 * DayMs;
    if (m_drawsHours) {
        // upper_bound finds the first hour entry after first; the one before it is the hour that
        // contains first. With first at 10:25 and hours at 10:00 and 11:00, first moves to 10:00.
        const auto after = std::upper_bound(m_hourX.begin(), m_hourX.end(), first);
        if (after != m_hourX.begin())
            first = *(after - 1);
    }
    // The table and both series read from this one list of times.
    const std::vector<double> &xs = m_drawsHours ? m_hourX : m_x;
    // The table shows the range's rows; the same rows again keep its scroll and selection.
    const qsizetype firstRow = std::lower_bound(xs.begin(), xs.end(), first) - xs.begin();
    const TableRows rows{m_loaded, m_drawsHours, m_drawsHours ? firstRow / 2 : firstRow};
    // The table is reset only when the load, the kind of list or the first row differs from what
    // it already shows.
    if (std::exchange(m_tableShows, rows) != rows) {
        if (m_drawsHours)
            m_table->showHours(m_hours, rows.first, m_digits);
        else
            m_table->showPoints(m_points, rows.first, m_digits);
    }

    auto thinned = [&](const std::vector<double> &ys, QLineSeries *series, QValueAxis *axis) {
        // kept holds indexes into xs and ys, chosen for first through last and the number of
        // columns.
        const QVector<int> kept = thinForDrawing(xs, ys, first, last, columns);
        QList<QPointF> drawn;
        drawn.reserve(kept.size());
        // lo and hi start at plus and minus infinity, so the first kept value sets both.
        double lo = std::numeric_limits<double>::infinity();
        double hi = -lo;
        for (int i : kept) {
            const double y = ys[size_t(i)];
            drawn.append(QPointF(xs[size_t(i)], y));
            lo = std::min(lo, y);
            hi = std::max(hi, y);
        }
        series->replace(drawn);
        // A line needs two points: the first minutes of a history would show an empty plot.
        series->setPointsVisible(drawn.size() <= FewPoints);
        // When nothing is drawn, the axis falls back to 0 to 1.
        if (drawn.isEmpty()) {
            axis->setRange(0, 1);
            return;
        }
        // The margin is five percent of the spread above and below; a flat line gets 1 percent of
        // its value, at least 1e-9, so values that are all 80 show from 79.2 to 80.8.
        const double margin = hi > lo ? (hi - lo) * 0.05 : std::max(std::abs(hi) * 0.01, 1e-9);
        axis->setRange(lo - margin, hi + margin);
    };
    thinned(m_drawsHours ? m_hourRate : m_rate, m_rateSeries, m_rateAxis);
    thinned(m_drawsHours ? m_hourReserve : m_reserve, m_reserveSeries, m_reserveAxis);
    // A span of zero, as with a single point under All, is widened to one minute ending at the
    // last point.
    const double span = last > first ? last - first : 60000.0;
    m_timeAxis->setFormat(timeAxisFormat(qint64(span), m_timeAxis->tickCount()));
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(last - span)),
                         QDateTime::fromMSecsSinceEpoch(qint64(last)));
}

int THistoryForm::nearest(const std::vector<double> &xs, double x)
{
    // Returns -1 when there are no times at all.
    if (xs.empty())
        return -1;
    const auto it = std::lower_bound(xs.begin(), xs.end(), x);
    int i = int(it - xs.begin());
    // A position past the last time takes the last index.
    if (i >= int(xs.size()))
        i = int(xs.size()) - 1;
    // Of the two neighbours, the earlier wins a tie: with times 10 and 20, x = 15 gives the index
    // of 10.
    if (i > 0 && std::abs(xs[size_t(i - 1)] - x) <= std::abs(xs[size_t(i)] - x))
        --i;
    return i;
}

QString THistoryForm::pointText(int index) const
{
    if (index < 0 || index >= m_points.size())
        return QString();
    const StoredPoint &p = m_points[index];
    const QString when = p.dbDate.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    // The lines are joined by \r; rateHovered turns them into "; " for the label and into newlines
    // for the tool tip.
    if (!p.hasOffer)
        return QStringLiteral("%1\rПредложений нет").arg(when);
    const int decimals = rateDecimals(p.rate, m_digits);
    return QStringLiteral("%1\rКурс: %2 %3 за 1 %4\rОбменник: %5\rРезерв: %6\rПредложений: %7, сумма резервов: %8")
        .arg(when, FormatNumber(p.rate, 12, decimals), m_pair.to, m_pair.from, p.exchangerName,
             FormatNumber(p.reserve, 12, 1), QString::number(p.offers), FormatNumber(p.reserveSum, 12, 1));
}

QString THistoryForm::hourText(int index) const
{
    if (index < 0 || index >= m_hours.size())
        return QString();
    const HourSummary &h = m_hours[index];
    const QString when = h.hour.toString(QStringLiteral("dd.MM.yyyy HH:mm")) + QStringLiteral("–") +
        h.hour.addSecs(3600).toString(QStringLiteral("HH:mm"));
    const QString sums = QStringLiteral("Сумма резервов: от %1 до %2")
                             .arg(FormatNumber(h.lowSum, 12, 1), FormatNumber(h.highSum, 12, 1));
    if (!h.hasOffer)
        return QStringLiteral("%1\rПредложений нет\r%2").arg(when, sums);
    // Both rates of the hour use the decimals that suit the low rate.
    const int decimals = rateDecimals(h.lowRate, m_digits);
    return QStringLiteral("%1\rКурс: от %2 до %3 %4 за 1 %5\r%6")
        .arg(when, FormatNumber(h.lowRate, 12, decimals), FormatNumber(h.highRate, 12, decimals), m_pair.to,
             m_pair.from, sums);
}

void THistoryForm::rateHovered(const QPointF &point, bool state)
{
    if (!state) {
        QToolTip::hideText();
        return;
    }
    // In hour mode the nearest index is halved to find its hour, as each hour has two entries.
    const QString text = m_drawsHours ? hourText(nearest(m_hourX, point.x()) / 2) : pointText(nearest(m_x, point.x()));
    labelPoint->setText(QString(text).replace(u'\r', QStringLiteral("; ")));
    QToolTip::showText(QCursor::pos(), plainToolTip(QString(text).replace(u'\r', u'\n')), chartView);
}

void THistoryForm::fitTable()
{
    // The columns are fitted once per reset, and only while the view is visible.
    if (m_tableFitted || !tableView->isVisible())
        return;
    m_tableFitted = true;
    tableView->resizeColumnsToContents();
    // The view scrolls to the newest rows, which are at the bottom.
    tableView->scrollToBottom();
}

void THistoryForm::setMainPair(const HistoryPair &pair)
{
    // Only item 0's text changes; while it is current, chosenPair already returns this pair.
    m_mainPair = pair;
    comboPair->setItemText(0,
                           pair.from.isEmpty() ? QStringLiteral("как в главном окне")
                                               : QStringLiteral("как в главном окне: ") + pairText(pair));
}

void THistoryForm::setPairs(const QVector<HistoryPair> &pairs)
{
    // An unchanged list leaves the combo and its selection alone.
    if (pairs == m_knownPairs)
        return;
    m_knownPairs = pairs;
    // The follow state and the choice are read before the items are removed, since removing items
    // moves the current index.
    const bool follows = followsMain();
    const HistoryPair chosen = chosenPair();
    // Blocking keeps the item changes below from emitting the combo's signals.
    const QSignalBlocker blocker(comboPair);
    while (comboPair->count() > 1)
        comboPair->removeItem(comboPair->count() - 1);
    for (const HistoryPair &p : pairs)
        comboPair->addItem(pairText(p), QStringList{p.from, p.to});
    // The pair picked stays, whether or not the history knows it.
    if (!follows)
        selectPair(chosen);
}

// Index 0, or -1 for an empty combo, means the main window's pair.
bool THistoryForm::followsMain() const { return comboPair->currentIndex() <= 0; }

HistoryPair THistoryForm::chosenPair() const
{
    if (followsMain())
        return m_mainPair;
    const QStringList names = comboPair->currentData().toStringList();
    // An item without a list of two names falls back to the main window's pair.
    return names.size() == 2 ? HistoryPair{names[0], names[1]} : m_mainPair;
}

void THistoryForm::choosePair(const HistoryPair &pair)
{
    // pairChosen is emitted only when the selection actually moved.
    if (selectPair(pair))
        emit pairChosen();
}

bool THistoryForm::selectPair(const HistoryPair &pair)
{
    int at = 0;
    // An empty pair selects item 0, which follows the main window; a pair not in the list is
    // appended as a new item.
    if (!pair.from.isEmpty()) {
        at = comboPair->findData(QStringList{pair.from, pair.to});
        if (at < 0) {
            comboPair->addItem(pairText(pair), QStringList{pair.from, pair.to});
            at = comboPair->count() - 1;
        }
    }
    if (at == comboPair->currentIndex())
        return false;
    comboPair->setCurrentIndex(at);
    return true;
}

QString THistoryForm::suggestedPath() const
{
    QString name = QStringLiteral("история");
    if (!m_pair.from.isEmpty())
        name += QStringLiteral(" %1 - %2").arg(m_pair.from, m_pair.to);
    // For the pair A and B, the name is "история A - B.csv" in the folder documentsFilePath gives.
    return documentsFilePath(name + QStringLiteral(".csv"));
}

void THistoryForm::aSaveExecute()
{
    // Taken before the dialog: the file holds the rows the user asked to save, whatever a
    // reload brings meanwhile.
    const QByteArray bytes = m_table->csv();
    const QString path = historySavePathHandler()(this, suggestedPath());
    // An empty path writes nothing.
    if (path.isEmpty())
        return;
    // writeFileAtomically puts its reason in error, which is shown after the path in native form.
    if (QString error; !writeFileAtomically(path, bytes, &error))
        showError(QStringLiteral("Не удалось сохранить историю курса в файл %1:\r%2")
                      .arg(QDir::toNativeSeparators(path), error));
}
