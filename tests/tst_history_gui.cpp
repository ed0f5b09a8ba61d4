// The rate history in the windows: the chart window on a year of points, its table and csv, its
// pair selector and its size, and the commands that record after a reload, watch the shown pair
// and follow the selectors.
#include "app/historycommands.h"
#include "app/ui.h"
#include "dialogs/historyform.h"
#include "history/historystore.h"
#include "history/sqlitedb.h"
#include "isolatedhome.h"
#include "separatedtext.h"
#include "testfiles.h"
#include "showntext.h"
#include "widgets/valutacombo.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableView>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QLabel>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const HistoryPair Pair{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};

RatesDb makeDb(double rate)
{
    RatesDb db;
    db.Valutas = {{12, u"WMZ"_s, Pair.from}, {40, u"RUB"_s, Pair.to}, {5, u"EUR"_s, u"Euro EUR"_s}};
    db.Obmenniks = {{9, u"Alpha"_s, u"http://a.example"_s, 3, 2}};
    db.Kurses = {{12, 40, 500, rate, 9}, {5, 40, 300, 0.02, 9}};
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

// A year of five-minute points: a slow wave with one spike up and one dip down that last a
// single point each, and an hour without offers.
QVector<HistoryPoint> yearOfPoints(const QDateTime &last)
{
    const int count = 105120;
    QVector<HistoryPoint> points;
    points.reserve(count);
    for (int i = 0; i < count; ++i) {
        HistoryPoint p;
        p.pair = Pair;
        p.dbDate = last.addSecs(-300LL * (count - 1 - i));
        p.recorded = p.dbDate.toLocalTime();
        p.fromId = 12;
        p.toId = 40;
        p.offers = 5 + i % 7;
        p.reserveSum = 100000 + 20000 * std::sin(i / 3000.0) + (i == 80001 ? 90000 : 0);
        p.hasOffer = !(i >= 50000 && i < 50012);
        if (p.hasOffer) {
            p.rate = 90 + 3 * std::sin(i / 5000.0) + (i == 70001 ? 25 : 0) - (i == 104900 ? 30 : 0);
            p.exchangerId = 9;
            p.exchangerName = i % 2 ? u"Alpha"_s : u"Beta"_s;
            p.reserve = 500 + i % 100;
        }
        points.push_back(p);
    }
    return points;
}

// Days of five-minute points up to last, each a different rate; 09:30 of the last day without
// an offer.
QVector<StoredPoint> fiveMinutePoints(int days, const QDateTime &last)
{
    QVector<StoredPoint> points;
    for (int i = days * 288; i >= 0; --i) {
        StoredPoint &p = points.emplace_back();
        p.dbDate = last.addSecs(-300LL * i);
        p.recorded = p.dbDate;
        p.hasOffer = i != 30;
        p.rate = 90 + i % 5;
        p.exchangerName = u"Alpha"_s;
        p.reserveSum = 1000 + i % 7;
        p.offers = 1 + i % 3;
    }
    return points;
}

std::pair<double, double> extremes(const QList<QPointF> &points)
{
    double lo = INFINITY;
    double hi = -INFINITY;
    for (const QPointF &p : points) {
        lo = std::min(lo, p.y());
        hi = std::max(hi, p.y());
    }
    return {lo, hi};
}

// The series live in the chart's scene, not among the window's children.
QLineSeries *series(QWidget *form, const char *name)
{
    auto *view = form->findChild<QChartView *>(u"chartView"_s);
    auto *found = view ? view->chart()->findChild<QLineSeries *>(QLatin1String(name)) : nullptr;
    if (!found)
        qFatal("no series %s", name);
    return found;
}

// The part of the main window the commands use: the two selectors on the pair, the settings.
struct Window {
    QWidget widget;
    ValutaCombo *given = new ValutaCombo(&widget);
    ValutaCombo *received = new ValutaCombo(&widget);
    Settings settings = Settings::Defaults();
    HistoryCommands *commands = nullptr;

    explicit Window(const QString &path)
    {
        given->addItems({Pair.from, Pair.to});
        received->addItems({Pair.from, Pair.to});
        received->setCurrentIndex(1);
        commands = new HistoryCommands(&widget, given, received, &settings, path);
    }
};

// The texts of the message boxes shown while it lives.
struct Messages {
    QStringList texts;
    const MessageBoxHook before = messageBoxHandler();

    Messages()
    {
        messageBoxHandler() = [this](MessageKind, const QString &text) {
            texts << text;
            return true;
        };
    }
    ~Messages() { messageBoxHandler() = before; }
};

} // namespace

class TstHistoryGui : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void chartOfAYearIsThinnedToItsExtremes()
    {
        const QDateTime last(QDate(2024, 12, 15), QTime(12, 0, 0), Qt::UTC);
        const QVector<HistoryPoint> year = yearOfPoints(last);
        HistoryStore store;
        store.open(m_dir.filePath(u"year/history.sqlite"_s));
        QCOMPARE(store.write(year).added, int(year.size()));
        const QVector<StoredPoint> points = store.points(Pair);
        QCOMPARE(points.size(), year.size());

        THistoryForm form;
        form.showPoints(Pair, points, 3);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        auto *view = form.findChild<QChartView *>(u"chartView"_s);
        QVERIFY(view);
        auto *rate = series(&form, "rateSeries");
        auto *reserve = series(&form, "reserveSeries");
        QCOMPARE(form.windowTitle(), u"История курса"_s);

        auto check = [&](qint64 spanSecs) {
            // The data's extremes within the range shown, against what is drawn.
            double rateLo = INFINITY, rateHi = -INFINITY, sumLo = INFINITY, sumHi = -INFINITY;
            for (const StoredPoint &p : points) {
                if (spanSecs > 0 && p.dbDate < last.addSecs(-spanSecs))
                    continue;
                if (p.hasOffer) {
                    rateLo = std::min(rateLo, p.rate);
                    rateHi = std::max(rateHi, p.rate);
                }
                sumLo = std::min(sumLo, p.reserveSum);
                sumHi = std::max(sumHi, p.reserveSum);
            }
            // Two points at most per pixel column of the plot, once its layout has settled.
            QTRY_VERIFY2(rate->count() <= 2 * int(view->chart()->plotArea().width()) + 2,
                         qPrintable(QString::number(rate->count())));
            const int columns = int(view->chart()->plotArea().width());
            QVERIFY(columns > 100);
            QVERIFY(reserve->count() <= 2 * columns + 2);
            QCOMPARE(extremes(rate->points()), std::make_pair(rateLo, rateHi));
            QCOMPARE(extremes(reserve->points()), std::make_pair(sumLo, sumHi));
        };
        check(0);
        QTest::mouseClick(form.findChild<QPushButton *>(u"rangeDay"_s), Qt::LeftButton);
        QCOMPARE(form.range(), THistoryForm::Day);
        check(24 * 3600);
        QVERIFY(rate->count() <= 289); // a day's points, both ends included
        QTest::mouseClick(form.findChild<QPushButton *>(u"rangeMonth"_s), Qt::LeftButton);
        check(30 * 24 * 3600);
        QTest::mouseClick(form.findChild<QPushButton *>(u"rangeAll"_s), Qt::LeftButton);
        check(0);

        // The reserve sum can be hidden.
        auto *box = form.findChild<QCheckBox *>(u"boxReserveSum"_s);
        QVERIFY(reserve->isVisible());
        box->click();
        QVERIFY(!reserve->isVisible());

        // What the mouse shows of a point.
        const QString text = form.pointText(int(points.size()) - 1);
        QVERIFY2(text.contains(u"15.12.2024 12:00:00"_s) && text.contains(u"Alpha"_s) && text.contains(u"Резерв"_s),
                 qPrintable(text));
        QVERIFY(form.pointText(50003).contains(u"Предложений нет"_s));
    }

    // Names from the data show as they are written: in the chart's title (always read as
    // markup), in the line under the chart and in the tool tip of a point.
    void namesShowAsText()
    {
        const HistoryPair pair{u"<b>WMZ</b>"_s, u"R&amp;B <img src=\"/tmp/x.png\">"_s};
        StoredPoint p;
        p.dbDate = QDateTime(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);
        p.recorded = p.dbDate;
        p.hasOffer = true;
        p.rate = 90;
        p.exchangerName = u"<a href=\"http://e.example\">Ex</a> &"_s;
        p.reserve = 500;
        p.offers = 1;
        p.reserveSum = 500;
        StoredPoint q = p;
        q.dbDate = q.recorded = p.dbDate.addSecs(300);
        THistoryForm form;
        form.showPoints(pair, {p, q}, 3);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const auto *view = form.findChild<QChartView *>(u"chartView"_s);
        QCOMPARE(shownText(view->chart()->title(), Qt::RichText), pair.from + u" → "_s + pair.to);

        QLineSeries *rate = series(&form, "rateSeries");
        QVERIFY(rate->count() > 0);
        emit rate->hovered(rate->at(0), true);
        const auto *label = form.findChild<QLabel *>(u"labelPoint"_s);
        const QString shown = shownText(label->text(), label->textFormat());
        const QString text =
            shown == QString(form.pointText(0)).replace(u'\r', u"; "_s) ? form.pointText(0) : form.pointText(1);
        QCOMPARE(shown, QString(text).replace(u'\r', u"; "_s));
        QVERIFY(text.contains(p.exchangerName));
        QCOMPARE(shownText(QToolTip::text()), QString(text).replace(u'\r', u'\n'));
    }

    void rangesOfAWeekAndMoreDrawHours_data()
    {
        QTest::addColumn<int>("days"); // of five-minute points
        QTest::addColumn<int>("range");
        QTest::addColumn<bool>("hours");
        QTest::newRow("a day of nine") << 9 << int(THistoryForm::Day) << false;
        QTest::newRow("a week of nine") << 9 << int(THistoryForm::Week) << true;
        QTest::newRow("all of nine") << 9 << int(THistoryForm::All) << true;
        QTest::newRow("all of three") << 3 << int(THistoryForm::All) << false;
    }

    void rangesOfAWeekAndMoreDrawHours()
    {
        QFETCH(int, days);
        QFETCH(int, range);
        QFETCH(bool, hours);
        const QDateTime last(QDate(2024, 12, 15), QTime(12, 0, 0), Qt::UTC);
        const QVector<StoredPoint> points = fiveMinutePoints(days, last);
        THistoryForm form;
        form.showPoints(Pair, points, 3);
        form.SetRange(THistoryForm::Range(range));
        QCOMPARE(form.drawsHours(), hours);
        // Drawn from hours, every value stands at an hour's start; from points, at its point's time.
        const QList<QPointF> drawn = series(&form, "rateSeries")->points();
        QVERIFY(drawn.size() > 10);
        QCOMPARE(std::all_of(drawn.begin(), drawn.end(), [](QPointF p) { return qint64(p.x()) % 3600000 == 0; }),
                 hours);
        const QString hour = form.hourText(days * 24 - 3);
        QVERIFY2(hour.startsWith(u"15.12.2024 09:00–10:00\r"_s) && hour.contains(u"от 90.000 до 94.000"_s),
                 qPrintable(hour));
    }

    // The table tab shows the rows of the range the chart shows, the points of a day, the hours
    // of a week; "Сохранить…" (Ctrl+S) writes them as csv that reads back to the same figures.
    void tableAndCsvOfTheRangeShown()
    {
        const QDateTime last(QDate(2024, 12, 15), QTime(12, 0, 0), Qt::UTC);
        QVector<StoredPoint> points = fiveMinutePoints(9, last);
        points[points.size() - 2].exchangerName = u"Обмен, \"Альфа\""_s; // quoted in csv
        THistoryForm form;
        form.showPoints(Pair, points, 3);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form)); // for its Ctrl+S
        auto *tabs = form.findChild<QTabWidget *>(u"tabs"_s);
        auto *view = form.findChild<QTableView *>(u"tableView"_s);
        QVERIFY(tabs && view);
        tabs->setCurrentWidget(view);
        const QAbstractItemModel *model = view->model();
        QCOMPARE(model, form.tableModel());

        QString savedPath;
        QString offered;
        const HistorySavePathHook before = historySavePathHandler();
        auto restore = qScopeGuard([&] { historySavePathHandler() = before; });
        historySavePathHandler() = [&](QWidget *, const QString &suggested) {
            offered = suggested;
            savedPath = m_dir.filePath(u"saved/"_s + QFileInfo(suggested).fileName());
            return savedPath;
        };
        auto saved = [&] {
            savedPath.clear();
            QTest::keyClick(&form, Qt::Key_S, Qt::ControlModifier);
            QFile file(savedPath);
            if (savedPath.isEmpty() || !file.open(QIODevice::ReadOnly))
                return SeparatedRows();
            const QByteArray bytes = file.readAll();
            if (!bytes.startsWith("\xEF\xBB\xBF"))
                return SeparatedRows();
            return parseCsv(QString::fromUtf8(bytes.mid(3)));
        };

        // A day: its points, both ends included, as the chart draws them.
        form.SetRange(THistoryForm::Day);
        QCOMPARE(model->rowCount(), 289);
        QCOMPARE(model->headerData(1, Qt::Horizontal).toString(), u"Курс"_s);
        QCOMPARE(model->index(0, 0).data().toString(), u"14.12.2024 12:00:00"_s);
        const int noOffer = 288 - 30;
        QCOMPARE(model->index(noOffer, 0).data().toString(), u"15.12.2024 09:30:00"_s);
        QCOMPARE(model->index(noOffer, 1).data().toString(), u"—"_s);
        QCOMPARE(model->index(288, 1).data().toString(), u"90.000"_s);
        SeparatedRows rows = saved();
        QVERIFY(savedPath.endsWith(u"история WebMoney WMZ - Сбербанк RUB.csv"_s));
        // The dialog opens where the file is offered: a folder that exists (the isolated home has
        // no documents folder).
        QVERIFY2(QFileInfo(offered).absoluteDir().exists(), qPrintable(offered));
        QCOMPARE(rows.size(), 1 + 289);
        QCOMPARE(rows[0],
                 (QStringList{u"db_date"_s, u"recorded"_s, u"from_id"_s, u"to_id"_s, u"rate"_s, u"exchanger_id"_s,
                              u"exchanger"_s, u"reserve"_s, u"offers"_s, u"reserve_sum"_s}));
        for (int r = 0; r < 289; ++r) {
            const StoredPoint &p = points[points.size() - 289 + r];
            const QStringList &f = rows[1 + r];
            QCOMPARE(f[0], p.dbDate.toString(u"dd.MM.yyyy HH:mm:ss"_s));
            QCOMPARE(f[4], p.hasOffer ? QString::number(p.rate) : QString());
            QCOMPARE(f[6], p.hasOffer ? p.exchangerName : QString());
            QCOMPARE(f[8].toInt(), p.offers);
            QCOMPARE(f[9].toDouble(), p.reserveSum);
        }

        // A week: its hours, from the hour the range starts in.
        form.SetRange(THistoryForm::Week);
        QVERIFY(form.tableModel()->showsHours());
        const QVector<HourSummary> hours = summarizeHours(points);
        const int weekHours = 7 * 24 + 1;
        QCOMPARE(model->rowCount(), weekHours);
        QCOMPARE(model->index(0, 0).data().toString(), u"08.12.2024 12:00"_s);
        QCOMPARE(model->headerData(4, Qt::Horizontal).toString(), u"наименьший"_s);
        rows = saved();
        QCOMPARE(rows.size(), 1 + weekHours);
        QCOMPARE(rows[0].mid(0, 3), (QStringList{u"hour"_s, u"points"_s, u"first_rate"_s}));
        for (int r = 0; r < weekHours; ++r) {
            const HourSummary &h = hours[hours.size() - weekHours + r];
            const QStringList &f = rows[1 + r];
            QCOMPARE(f[0], h.hour.toString(u"dd.MM.yyyy HH:mm:ss"_s));
            QCOMPARE(f[1].toInt(), h.points);
            QCOMPARE(f[4].toDouble(), h.lowRate);
            QCOMPARE(f[5].toDouble(), h.highRate);
            QCOMPARE(f[6].toDouble(), h.lowSum);
        }
        // Cancelled: nothing written.
        historySavePathHandler() = [](QWidget *, const QString &) { return QString(); };
        QVERIFY(saved().isEmpty());
    }

    // The time axis labels its ticks as briefly as their step allows, and never two alike side
    // by side: the ticks are spread evenly between the range's ends, whatever they are.
    void timeAxisLabelsDoNotRepeat_data()
    {
        QTest::addColumn<qint64>("spanSecs");
        QTest::addColumn<QString>("format"); // with the window's six ticks
        const qint64 h = 3600;
        const qint64 d = 24 * h;
        QTest::newRow("a minute") << qint64(60) << u"HH:mm:ss"_s;
        QTest::newRow("four minutes") << 4 * 60LL << u"HH:mm:ss"_s;
        QTest::newRow("ten minutes") << 10 * 60LL << u"HH:mm"_s;
        QTest::newRow("an hour") << h << u"HH:mm"_s;
        QTest::newRow("a day") << d << u"HH:mm"_s;
        QTest::newRow("a day and a minute") << d + 60 << u"dd.MM HH:mm"_s;
        QTest::newRow("three days") << 3 * d << u"dd.MM HH:mm"_s;
        QTest::newRow("five days") << 5 * d << u"dd.MM"_s;
        QTest::newRow("a week") << 7 * d << u"dd.MM"_s;
        QTest::newRow("a month") << 30 * d << u"dd.MM"_s;
        QTest::newRow("five months") << 150 * d << u"dd.MM"_s;
        QTest::newRow("five months and a day") << 156 * d << u"MM.yyyy"_s;
        QTest::newRow("a year") << 365 * d << u"MM.yyyy"_s;
        QTest::newRow("three years") << 3 * 365 * d << u"MM.yyyy"_s;
    }

    void timeAxisLabelsDoNotRepeat()
    {
        QFETCH(qint64, spanSecs);
        QFETCH(QString, format);
        QCOMPARE(timeAxisFormat(spanSecs * 1000, 6), format);
        // Ends at awkward places: a month's last day, a year's last minute, a leap day.
        const QDateTime ends[] = {QDateTime(QDate(2024, 1, 31), QTime(23, 59, 30), Qt::LocalTime),
                                  QDateTime(QDate(2024, 12, 31), QTime(23, 59), Qt::LocalTime),
                                  QDateTime(QDate(2024, 2, 29), QTime(0, 0, 1), Qt::LocalTime)};
        for (int ticks = 2; ticks <= 12; ++ticks) {
            const qint64 spanMs = spanSecs * 1000;
            const QString tickFormat = timeAxisFormat(spanMs, ticks);
            for (const QDateTime &end : ends) {
                const qint64 first = end.toMSecsSinceEpoch() - spanMs;
                QString previous;
                for (int i = 0; i < ticks; ++i) {
                    const QString label =
                        QDateTime::fromMSecsSinceEpoch(first + spanMs * i / (ticks - 1)).toString(tickFormat);
                    QVERIFY2(label != previous,
                             qPrintable(u"%1 ticks to %2: %3 twice"_s.arg(ticks).arg(end.toString()).arg(label)));
                    previous = label;
                }
            }
        }
    }

    void axisFormatFollowsTheRange()
    {
        const QDateTime last(QDate(2024, 12, 15), QTime(12, 0, 0), Qt::UTC);
        THistoryForm form;
        auto *axis = form.findChild<QChartView *>(u"chartView"_s)->chart()->findChild<QDateTimeAxis *>(u"timeAxis"_s);
        QVERIFY(axis);
        form.showPoints(Pair, fiveMinutePoints(9, last), 3);
        form.SetRange(THistoryForm::Day);
        QCOMPARE(axis->format(), u"HH:mm"_s);
        form.SetRange(THistoryForm::All);
        QCOMPARE(axis->format(), u"dd.MM"_s);
        // The first minutes of a history.
        form.showPoints(Pair, fiveMinutePoints(0, last), 3);
        QCOMPARE(axis->format(), u"HH:mm:ss"_s);
    }

    // The window follows the main window's pair until the user picks another in its selector;
    // that one stays while the main window moves on, until the user picks the main window's again.
    void pickedPairStaysWhileTheMainWindowMoves()
    {
        const QString path = m_dir.filePath(u"picked/history.sqlite"_s);
        const HistoryPair euro{u"Euro EUR"_s, Pair.to};
        // Within the default retention: a reload below applies it.
        const QDateTime date(QDate::currentDate().addDays(-1), QTime(10, 0), Qt::UTC);
        {
            HistoryStore store;
            store.open(path);
            store.write({*pointOfPair(makeDb(0.0125), Pair, date, QDateTime::currentDateTime())});
            QVector<HistoryPoint> euroPoints;
            for (int i = 0; i < 3; ++i)
                euroPoints << *pointOfPair(makeDb(0.0125), euro, date.addSecs(300 * i), QDateTime::currentDateTime());
            store.write(euroPoints);
        }
        Window window(path);
        window.given->addItem(euro.from);
        window.received->addItem(euro.from);
        window.widget.findChild<QAction *>(u"aHistory"_s)->trigger();
        THistoryForm *form = window.commands->form();
        QTRY_COMPARE(series(form, "rateSeries")->count(), 1);
        QCOMPARE(form->pair(), Pair);
        auto *combo = form->findChild<QComboBox *>(u"comboPair"_s);
        QCOMPARE(combo->count(), 3);
        QCOMPARE(combo->itemText(0), u"как в главном окне: WebMoney WMZ → Сбербанк RUB"_s);
        QCOMPARE(combo->itemText(1), u"Euro EUR → Сбербанк RUB"_s);

        // Picked by keyboard: Alt+П reaches the selector, Down picks the next pair.
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        // As the window system delivers a Cyrillic letter: with its text, to the window.
        QTest::sendKeyEvent(QTest::Click, form->windowHandle(), Qt::Key(u'П'), u"п"_s, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), combo);
        QTest::keyClick(combo, Qt::Key_Down);
        QVERIFY(!form->followsMain());
        QCOMPARE(form->pair(), euro);
        QTRY_COMPARE(series(form, "rateSeries")->count(), 3);

        // The main window moves on: the pick stays, the first item names the main window's pair.
        window.received->setCurrentIndex(2);
        window.commands->Reloaded(makeDb(0.0110), date.addSecs(3600));
        window.commands->recorder()->waitForIdle();
        QTRY_VERIFY(combo->itemText(0).endsWith(u"WebMoney WMZ → Euro EUR"_s));
        QTest::qWait(50);
        QCOMPARE(form->pair(), euro);
        QCOMPARE(combo->currentText(), u"Euro EUR → Сбербанк RUB"_s);
        // The pair recorded meanwhile is offered too, the pick kept.
        QTRY_VERIFY(combo->findText(u"WebMoney WMZ → Euro EUR"_s) > 0);
        QCOMPARE(form->pair(), euro);

        // Back to the main window's pair: it follows again.
        QTest::keyClick(combo, Qt::Key_Home);
        QVERIFY(form->followsMain());
        QCOMPARE(form->pair(), (HistoryPair{Pair.from, euro.from}));
        window.received->setCurrentIndex(1);
        QCOMPARE(form->pair(), Pair);
        QTRY_COMPARE(series(form, "rateSeries")->count(), 1);
        form->close();
    }

    // The window comes back at the size it was closed at, and a long line under the chart or a
    // long pair name does not widen it.
    void windowKeepsItsSize()
    {
        const QString path = m_dir.filePath(u"size/history.sqlite"_s);
        const QSize size(700, 455);
        {
            Window window(path);
            window.widget.findChild<QAction *>(u"aHistory"_s)->trigger();
            THistoryForm *form = window.commands->form();
            QVERIFY(QTest::qWaitForWindowExposed(form));
            QVERIFY(form->size() != size);
            form->resize(size);
            QTRY_COMPARE(form->size(), size);
            QTest::keyClick(form, Qt::Key_Escape);
            QVERIFY(!form->isVisible());
        }
        Window window(path);
        window.widget.findChild<QAction *>(u"aHistory"_s)->trigger();
        THistoryForm *form = window.commands->form();
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QCOMPARE(form->size(), size);

        StoredPoint p;
        p.dbDate = p.recorded = QDateTime(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);
        p.hasOffer = true;
        p.rate = 90;
        p.exchangerName = u"Обменник с очень длинным названием "_s.repeated(20);
        StoredPoint q = p;
        q.dbDate = q.recorded = p.dbDate.addSecs(300);
        const HistoryPair longPair{u"Валюта с длинным названием "_s.repeated(10), Pair.to};
        form->setPairs({Pair, longPair});
        form->choosePair(longPair);
        // The read of the pair picked answers first: nothing recorded.
        QTRY_COMPARE(form->findChild<QLabel *>(u"labelPoint"_s)->text(), u"Для этой пары курсы еще не записаны."_s);
        form->showPoints(longPair, {p, q}, 3);
        QLineSeries *rate = series(form, "rateSeries");
        QTRY_VERIFY(rate->count() == 2);
        emit rate->hovered(rate->at(0), true);
        QVERIFY(form->findChild<QLabel *>(u"labelPoint"_s)->text().contains(p.exchangerName));
        QTest::qWait(50);
        QCOMPARE(form->size(), size);
        QVERIFY2(form->minimumSizeHint().width() <= size.width(),
                 qPrintable(QString::number(form->minimumSizeHint().width())));
        form->close();
    }

    void commandsRecordWatchAndFollowThePair()
    {
        const QString path = m_dir.filePath(u"commands/history.sqlite"_s);
        QWidget window;
        auto *given = new ValutaCombo(&window);
        auto *received = new ValutaCombo(&window);
        given->addItems({Pair.from, Pair.to, u"Euro EUR"_s});
        received->addItems({Pair.from, Pair.to, u"Euro EUR"_s});
        given->setCurrentIndex(0);
        received->setCurrentIndex(1);
        Settings settings = Settings::Defaults();
        auto *commands = new HistoryCommands(&window, given, received, &settings, path);
        QAction *watch = window.findChild<QAction *>(u"aWatch"_s);
        QAction *chart = window.findChild<QAction *>(u"aHistory"_s);
        QVERIFY(watch && chart);
        QCOMPARE(chart->shortcut(), QKeySequence(u"Ctrl+H"_s));
        QVERIFY(!watch->isChecked());

        // Two reloads of the shown pair; the chart shows both points.
        const QDateTime date(QDate::currentDate().addDays(-1), QTime(10, 0), Qt::UTC);
        commands->Reloaded(makeDb(0.0125), date);
        commands->Reloaded(makeDb(0.0100), date.addSecs(300));
        commands->recorder()->waitForIdle();
        chart->trigger();
        THistoryForm *form = commands->form();
        QVERIFY(form && form->isVisible());
        QTRY_COMPARE(series(form, "rateSeries")->count(), 2);
        QCOMPARE(form->pair(), Pair);

        // The toggle keeps the pair in the file, where the companion sees it too.
        watch->trigger();
        commands->recorder()->waitForIdle();
        QTRY_VERIFY(watch->isChecked());
        {
            HistoryStore store;
            store.open(path);
            QCOMPARE(store.watched(), QVector<HistoryPair>{Pair});
        }
        // Another pair: the toggle and the chart follow it; the watched pair is still recorded.
        received->setCurrentIndex(2);
        QVERIFY(!watch->isChecked());
        QCOMPARE(form->pair(), (HistoryPair{Pair.from, u"Euro EUR"_s}));
        QCOMPARE(series(form, "rateSeries")->count(), 0);
        given->setCurrentIndex(2);
        watch->trigger(); // a currency against itself is no pair to watch
        QVERIFY(!watch->isChecked());
        given->setCurrentIndex(0);
        commands->Reloaded(makeDb(0.0110), date.addSecs(600));
        commands->recorder()->waitForIdle();
        HistoryStore store;
        store.open(path);
        QCOMPARE(store.points(Pair).size(), 3);
        QTRY_COMPARE(series(form, "rateSeries")->count(), 0); // no offers WMZ -> EUR
        QCOMPARE(store.points({Pair.from, u"Euro EUR"_s}).size(), 1);
        watch->trigger(); // WMZ -> EUR watched too
        commands->recorder()->waitForIdle();
        QTRY_VERIFY(watch->isChecked());
        received->setCurrentIndex(1);
        QVERIFY(watch->isChecked());
        watch->trigger(); // WMZ -> RUB no longer
        commands->recorder()->waitForIdle();
        QTRY_COMPARE(store.watched(), (QVector<HistoryPair>{{Pair.from, u"Euro EUR"_s}}));
        QVERIFY(!watch->isChecked());
    }

    // With another process holding the file's write lock, opening the chart returns at once:
    // the window says "загрузка…" and the points come when the read answers.
    void chartReadsOffTheWindowsThread()
    {
        const QString path = m_dir.filePath(u"locked/history.sqlite"_s);
        {
            HistoryStore store;
            store.open(path);
            store.write({*pointOfPair(makeDb(0.0125), Pair, QDateTime(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC),
                                      QDateTime::currentDateTime())});
        }
        SqliteDb holder;
        QVERIFY(!holder.open(path, SqliteDb::ReadWrite).failed());
        QVERIFY(!holder.exec("BEGIN EXCLUSIVE").failed());
        QVERIFY(!holder.exec("INSERT INTO watched(from_name, to_name) VALUES('a', 'b')").failed());

        Window window(path);
        window.widget.findChild<QAction *>(u"aHistory"_s)->trigger();
        THistoryForm *form = window.commands->form();
        QVERIFY(form);
        auto *label = form->findChild<QLabel *>(u"labelPoint"_s);
        QCOMPARE(label->text(), u"загрузка…"_s);
        QCOMPARE(series(form, "rateSeries")->count(), 0);
        QTRY_COMPARE(series(form, "rateSeries")->count(), 1);
        QCOMPARE(form->pair(), Pair);
        QCOMPARE(label->text(), QString());
        QVERIFY(!holder.exec("ROLLBACK").failed());
        form->close();
    }

    // Every file set aside is told, each time; other failures once a session.
    void eachFileSetAsideIsTold()
    {
        const QString path = m_dir.filePath(u"damaged/history.sqlite"_s);
        QVERIFY(WriteFile(path, QByteArray("not a database\n").repeated(300)));
        Messages shown;
        QStringList &messages = shown.texts;
        Window window(path);
        HistoryCommands *commands = window.commands;
        commands->Reloaded(makeDb(0.0125), QDateTime(QDate::currentDate(), QTime(10, 0), Qt::UTC));
        commands->recorder()->waitForIdle();
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(u"сохранен как"_s), qPrintable(messages[0]));
        // Later in the session: another file set aside, and failures of another kind.
        emit commands->recorder()->setAside(u"второй"_s);
        emit commands->recorder()->failed(u"сбой 1"_s);
        emit commands->recorder()->failed(u"сбой 2"_s);
        emit commands->recorder()->setAside(u"третий"_s);
        QCOMPARE(messages.mid(1), (QStringList{u"второй"_s, u"сбой 1"_s, u"третий"_s}));
    }

    // Until the window is ready, the history is not even opened, and nothing is shown.
    void nothingBeforeTheWindowIsReady()
    {
        const QString path = m_dir.filePath(u"early/history.sqlite"_s);
        QVERIFY(QDir().mkpath(path)); // a folder in the file's place
        Messages shown;
        QStringList &messages = shown.texts;
        Window window(path);
        HistoryCommands *commands = window.commands;
        commands->recorder()->waitForIdle();
        QTest::qWait(50);
        QVERIFY(messages.isEmpty());
        commands->windowReady();
        commands->recorder()->waitForIdle();
        QTRY_COMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(u"каталог"_s), qPrintable(messages[0]));
    }

    void failuresShowOneMessagePerSession()
    {
        // A folder where the file should be: every recording fails, and the reloads go on.
        const QString path = m_dir.filePath(u"blocked/history.sqlite"_s);
        QVERIFY(QDir().mkpath(path));
        Messages shown;
        QStringList &messages = shown.texts;
        Window window(path);
        HistoryCommands *commands = window.commands;
        const QDateTime date(QDate::currentDate(), QTime(10, 0), Qt::UTC);
        commands->Reloaded(makeDb(0.0125), date);
        commands->Reloaded(makeDb(0.0125), date.addSecs(300));
        commands->recorder()->waitForIdle();
        QTRY_VERIFY(!messages.isEmpty());
        QTest::qWait(100);
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages.front().contains(u"history.sqlite"_s), qPrintable(messages.front()));
    }
};

int main(int argc, char **argv)
{
    UseIsolatedHome();
    QApplication app(argc, argv);
    TstHistoryGui test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_history_gui.moc"
