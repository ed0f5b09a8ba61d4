#include "historyform.h"

#include "app/ui.h"
#include "bestrates/formatnumber.h"
#include "history/thin.h"
#include "widgets/plaintip.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QCursor>
#include <QDateTimeAxis>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr qint64 DayMs = 24LL * 3600 * 1000;
// Up to this many points drawn, each is marked too.
constexpr qsizetype FewPoints = 48;

} // namespace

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
        button->setChecked(b.range == m_range);
        m_ranges->addButton(button, b.range);
        top->addWidget(button);
    }
    connect(m_ranges, &QButtonGroup::idClicked, this, guarded([this](int id) { SetRange(Range(id)); }));
    top->addSpacing(16);
    boxReserveSum = new QCheckBox(QStringLiteral("Сумма резервов"), this);
    boxReserveSum->setObjectName(QStringLiteral("boxReserveSum"));
    boxReserveSum->setChecked(true);
    top->addWidget(boxReserveSum);
    top->addStretch(1);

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

    chartView = new QChartView(chart, this);
    chartView->setObjectName(QStringLiteral("chartView"));
    chartView->setRenderHint(QPainter::Antialiasing);

    labelPoint = new QLabel(this);
    labelPoint->setObjectName(QStringLiteral("labelPoint"));
    labelPoint->setTextFormat(Qt::PlainText); // names an exchanger and currencies from the data
    labelPoint->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(chartView, 1);
    layout->addWidget(labelPoint);

    connect(boxReserveSum, &QCheckBox::toggled, this, guarded([this](bool on) {
                m_reserveSeries->setVisible(on);
                m_reserveAxis->setVisible(on);
            }));
    connect(m_rateSeries, &QLineSeries::hovered, this, guarded(this, &THistoryForm::rateHovered));
    // The plot's width is known only after the chart's own layout: thin again when it changes.
    // Queued: the change comes while a redraw sets the axes, and both series must be thinned
    // for one width.
    connect(chart, &QChart::plotAreaChanged, this, guarded([this](const QRectF &area) {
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
        if (const qint64 day = clock.date().toJulianDay(); day != m_day) {
            m_day = day;
            m_offsetMs = qint64(QDateTime(clock.date(), QTime(12, 0), Qt::LocalTime).offsetFromUtc()) * 1000;
        }
        return double(clock.toMSecsSinceEpoch() - m_offsetMs);
    }

private:
    qint64 m_day = std::numeric_limits<qint64>::min();
    qint64 m_offsetMs = 0;
};

// A local clock turned back (the end of summer time) maps two readings to one instant: the
// times are kept ascending for the searches.
void keepAscending(std::vector<double> &xs)
{
    for (size_t i = 1; i < xs.size(); ++i)
        xs[i] = std::max(xs[i], xs[i - 1]);
}

} // namespace

void THistoryForm::showPoints(const HistoryPair &pair, QVector<StoredPoint> points, int digits)
{
    HistoryChart chart;
    chart.hours = summarizeHours(points);
    chart.recent = std::move(points);
    showChart(pair, std::move(chart), digits);
}

void THistoryForm::showChart(const HistoryPair &pair, HistoryChart chart, int digits)
{
    m_pair = pair;
    m_points = std::move(chart.recent);
    m_hours = std::move(chart.hours);
    m_digits = digits;
    constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
    LocalMs localMs;
    m_x.resize(size_t(m_points.size()));
    m_rate.resize(size_t(m_points.size()));
    m_reserve.resize(size_t(m_points.size()));
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        const StoredPoint &p = m_points[i];
        m_x[size_t(i)] = localMs(p.dbDate);
        m_rate[size_t(i)] = p.hasOffer ? p.rate : NaN;
        m_reserve[size_t(i)] = p.reserveSum;
    }
    keepAscending(m_x);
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
    labelPoint->setText(QStringLiteral("загрузка…"));
}

void THistoryForm::SetRange(Range range)
{
    m_range = range;
    if (QAbstractButton *b = m_ranges->button(range))
        b->setChecked(true);
    redraw();
}

void THistoryForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    redraw();
}

void THistoryForm::redraw()
{
    if (m_x.empty()) {
        m_rateSeries->clear();
        m_reserveSeries->clear();
        const double now = double(QDateTime::currentMSecsSinceEpoch());
        m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(now) - DayMs),
                             QDateTime::fromMSecsSinceEpoch(qint64(now)));
        m_rateAxis->setRange(0, 1);
        m_reserveAxis->setRange(0, 1);
        return;
    }
    const double last = m_x.back();
    double first = m_hourX.empty() ? m_x.front() : std::min(m_x.front(), m_hourX.front());
    switch (m_range) {
    case Day:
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
    m_columns = columns;
    if (columns <= 0)
        columns = std::max(1, chartView->width());

    // A week and more is drawn from whole hours: the range starts with the hour it begins in.
    m_drawsHours = m_range != Day && !m_hourX.empty() && last - first >= 7 * DayMs;
    if (m_drawsHours) {
        const auto after = std::upper_bound(m_hourX.begin(), m_hourX.end(), first);
        if (after != m_hourX.begin())
            first = *(after - 1);
    }
    const std::vector<double> &xs = m_drawsHours ? m_hourX : m_x;

    auto thinned = [&](const std::vector<double> &ys, QLineSeries *series, QValueAxis *axis) {
        const QVector<int> kept = thinForDrawing(xs, ys, first, last, columns);
        QList<QPointF> drawn;
        drawn.reserve(kept.size());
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
        if (drawn.isEmpty()) {
            axis->setRange(0, 1);
            return;
        }
        const double margin = hi > lo ? (hi - lo) * 0.05 : std::max(std::abs(hi) * 0.01, 1e-9);
        axis->setRange(lo - margin, hi + margin);
    };
    thinned(m_drawsHours ? m_hourRate : m_rate, m_rateSeries, m_rateAxis);
    thinned(m_drawsHours ? m_hourReserve : m_reserve, m_reserveSeries, m_reserveAxis);
    m_timeAxis->setFormat(m_range == Day ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM.yy HH:mm"));
    const double span = last > first ? last - first : 60000.0;
    m_timeAxis->setRange(QDateTime::fromMSecsSinceEpoch(qint64(last - span)),
                         QDateTime::fromMSecsSinceEpoch(qint64(last)));
}

int THistoryForm::nearest(const std::vector<double> &xs, double x)
{
    if (xs.empty())
        return -1;
    const auto it = std::lower_bound(xs.begin(), xs.end(), x);
    int i = int(it - xs.begin());
    if (i >= int(xs.size()))
        i = int(xs.size()) - 1;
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
    if (!p.hasOffer)
        return QStringLiteral("%1\rПредложений нет").arg(when);
    // Enough decimals for a small rate to keep its leading digits.
    int decimals = m_digits;
    if (p.rate > 0 && p.rate < 1)
        decimals = std::min(12, m_digits + int(std::ceil(-std::log10(p.rate))));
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
    int decimals = m_digits;
    if (h.lowRate > 0 && h.lowRate < 1)
        decimals = std::min(12, m_digits + int(std::ceil(-std::log10(h.lowRate))));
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
    const QString text = m_drawsHours ? hourText(nearest(m_hourX, point.x()) / 2) : pointText(nearest(m_x, point.x()));
    labelPoint->setText(QString(text).replace(u'\r', QStringLiteral("; ")));
    QToolTip::showText(QCursor::pos(), plainToolTip(QString(text).replace(u'\r', u'\n')), chartView);
}
