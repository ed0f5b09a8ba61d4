#pragma once
#include "history/historystore.h"

#include <QDialog>

class QButtonGroup;
class QChartView;
class QCheckBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QValueAxis;

// "История курса": the best rate of a pair over time and, on a second axis, the sum of the
// reserves. Not modal; the main window fills it with what the store reads for its pair. Ranges
// of a week and longer are drawn from the hours (each hour in the pixel column its start falls
// in), shorter ones from the points; either is thinned to the lowest and highest value of each
// pixel column before it is drawn.
class THistoryForm : public QDialog {
    Q_OBJECT
public:
    enum Range { Day, Week, Month, All };

    explicit THistoryForm(QWidget *parent = nullptr);

    // Replaces what is shown; digits is the number of decimals of the texts.
    void showChart(const HistoryPair &pair, HistoryChart chart, int digits);
    // The same for all of a pair's points, their hours worked out here.
    void showPoints(const HistoryPair &pair, QVector<StoredPoint> points, int digits);
    // The pair whose points are being read: nothing drawn, "загрузка…" below the chart.
    void showLoading(const HistoryPair &pair);
    void SetRange(Range range);
    Range range() const { return m_range; }
    const HistoryPair &pair() const { return m_pair; }
    // The text of a point, and of an hour, as the tooltip under the mouse shows it.
    QString pointText(int index) const;
    QString hourText(int index) const;
    // Whether the range shown is drawn from the hours.
    bool drawsHours() const { return m_drawsHours; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void rateHovered(const QPointF &point, bool state);
    static int nearest(const std::vector<double> &xs, double x);

    QButtonGroup *m_ranges;
    QCheckBox *boxReserveSum;
    QLabel *labelPoint;
    QChartView *chartView;
    QLineSeries *m_rateSeries;
    QLineSeries *m_reserveSeries;
    QDateTimeAxis *m_timeAxis;
    QValueAxis *m_rateAxis;
    QValueAxis *m_reserveAxis;

    HistoryPair m_pair;
    QVector<StoredPoint> m_points;
    QVector<HourSummary> m_hours;
    std::vector<double> m_x;       // the points' times, ms since the epoch of their clock readings
    std::vector<double> m_rate;    // NaN where there was no offer
    std::vector<double> m_reserve; // the reserve sums
    // Two samples an hour at its start, the lowest values then the highest: what thinning per
    // column needs of the hours.
    std::vector<double> m_hourX;
    std::vector<double> m_hourRate; // NaN where the hour had no offer
    std::vector<double> m_hourReserve;
    bool m_drawsHours = false;
    int m_digits = 3;
    int m_columns = 0; // the plot's width the series were thinned for
    Range m_range = All;
};
