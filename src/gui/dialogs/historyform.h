#pragma once
#include "history/historystore.h"

#include <QAbstractTableModel>
#include <QDialog>

#include <functional>

class QButtonGroup;
class QChartView;
class QCheckBox;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QTabWidget;
class QTableView;
class QValueAxis;

// The label format of a time axis with tickCount evenly spaced ticks over spanMs: as short as
// the step between ticks allows without two adjacent labels reading the same (minutes within a
// day, days within a month, months beyond).
QString timeAxisFormat(qint64 spanMs, int tickCount);

// Where the history is saved: asked of the user with a save dialog; tests replace the answer.
// An empty text is a cancel.
using HistorySavePathHook = std::function<QString(QWidget *parent, const QString &suggested)>;
HistorySavePathHook &historySavePathHandler();

// The rows of the history window's table: the points of the range shown, or for a range drawn
// from the hours its hours. Shares the window's vectors; nothing is copied per row.
class HistoryTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows from first on; digits is the number of decimals of the texts.
    void showPoints(const QVector<StoredPoint> &points, qsizetype first, int digits);
    void showHours(const QVector<HourSummary> &hours, qsizetype first, int digits);
    bool showsHours() const { return m_showsHours; }
    // What the rows show, as "Сохранить…" writes it.
    QByteArray csv() const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    void show(const QVector<StoredPoint> &points, const QVector<HourSummary> &hours, bool showsHours, qsizetype first,
              int digits);
    QString rateText(double rate) const;

    QVector<StoredPoint> m_points;
    QVector<HourSummary> m_hours;
    qsizetype m_first = 0; // the first row's index in the vector shown
    bool m_showsHours = false;
    int m_digits = 3;
};

// "История курса": the best rate of a pair over time and, on a second axis, the sum of the
// reserves; beside the chart, a tab with the same range as a table, which "Сохранить…" writes
// as csv. Not modal; the commands fill it with what the store reads for the pair chosen in its
// selector: the main window's pair until the user picks another. Ranges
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

    // The selector's pairs: the main window's, then those the history knows.
    void setMainPair(const HistoryPair &pair);
    void setPairs(const QVector<HistoryPair> &pairs);
    // Whether the window follows the main window's pair, and the pair it shows when it does not.
    bool followsMain() const;
    HistoryPair chosenPair() const;
    // As the user picks in the selector: an invalid pair follows the main window again.
    void choosePair(const HistoryPair &pair);
    // The rows of the table tab.
    const HistoryTableModel *tableModel() const { return m_table; }
    void aSaveExecute();
    void SetRange(Range range);
    Range range() const { return m_range; }
    const HistoryPair &pair() const { return m_pair; }
    // The text of a point, and of an hour, as the tooltip under the mouse shows it.
    QString pointText(int index) const;
    QString hourText(int index) const;
    // Whether the range shown is drawn from the hours.
    bool drawsHours() const { return m_drawsHours; }

signals:
    // The user picked a pair in the selector, or the main window's again.
    void pairChosen();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void rateHovered(const QPointF &point, bool state);
    static int nearest(const std::vector<double> &xs, double x);
    QString suggestedPath() const;
    bool selectPair(const HistoryPair &pair); // true when the selector moved
    void fitTable();

    QButtonGroup *m_ranges;
    QCheckBox *boxReserveSum;
    QComboBox *comboPair;
    QLabel *labelPoint;
    QTabWidget *tabs;
    QChartView *chartView;
    QTableView *tableView;
    HistoryTableModel *m_table;
    bool m_tableFitted = false; // the columns fit the rows shown
    QLineSeries *m_rateSeries;
    QLineSeries *m_reserveSeries;
    QDateTimeAxis *m_timeAxis;
    QValueAxis *m_rateAxis;
    QValueAxis *m_reserveAxis;

    HistoryPair m_pair;
    HistoryPair m_mainPair;
    QVector<HistoryPair> m_knownPairs;
    // What the table was last filled with: the read shown, hours or points, the first row.
    struct TableRows {
        quint64 loaded = 0;
        bool hours = false;
        qsizetype first = -1;
        friend bool operator==(const TableRows &, const TableRows &) = default;
    };
    TableRows m_tableShows;
    quint64 m_loaded = 0; // counts what showChart was given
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
