// The watch list's figures: the changes and their texts, the day's line from a pair's points,
// and the best offer as the table shows it.
#include "history/watchsummary.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// The fixed moment that every spec hour counts back from. It is in UTC, and historyOfAPair expects
// both the last date and the "15.12 12:00" time text to come from it.
const QDateTime Last(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);

// x: hours before Last, y: the rate, 0 for a point without an offer; oldest first.
QVector<StoredPoint> pointsOf(const QList<QPointF> &spec)
{
    QVector<StoredPoint> points;
    for (const QPointF &s : spec) {
        StoredPoint &p = points.emplace_back();
        // An hour of 0.25 is 900 seconds. The qint64 cast cuts the product to whole seconds, so
        // any part of a second is dropped.
        p.dbDate = Last.addSecs(-qint64(s.x() * 3600));
        // recorded gets the same instant as dbDate, so these tests never tell the two dates apart.
        p.recorded = p.dbDate;
        // A rate of 0 or below makes a point without an offer. Its rate is still stored as given.
        p.hasOffer = s.y() > 0;
        p.rate = s.y();
    }
    return points;
}

} // namespace

class TstWatch : public QObject {
    Q_OBJECT

private slots:
    void changeTexts_data()
    {
        QTest::addColumn<double>("before");
        QTest::addColumn<double>("after");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        // 80 to 81 is 1/80 = +1.25 %, and 100 to 99.6 is -0.40 %. The text always has two decimals
        // and a sign, led by ▲, ▼ or = for the direction.
        QTest::newRow("up") << 80.0 << 81.0 << 1 << u"▲ +1.25 %"_s;
        QTest::newRow("down") << 100.0 << 99.6 << -1 << u"▼ -0.40 %"_s;
        QTest::newRow("same") << 92.5 << 92.5 << 0 << u"= 0.00 %"_s;
        // 100 to 100.001 is +0.001 %, which rounds to 0.00. The direction still reads up, so it is
        // taken from the rates and not from the rounded text.
        QTest::newRow("tiny up still reads up") << 100.0 << 100.001 << 1 << u"▲ +0.00 %"_s;
        // A zero rate on either side, or a NaN, gives direction 0 and the dash instead of a
        // percentage.
        QTest::newRow("no rate before") << 0.0 << 92.5 << 0 << u"—"_s;
        QTest::newRow("no rate after") << 92.5 << 0.0 << 0 << u"—"_s;
        QTest::newRow("not a number") << double(NAN) << 92.5 << 0 << u"—"_s;
    }

    void changeTexts()
    {
        QFETCH(double, before);
        QFETCH(double, after);
        QFETCH(int, direction);
        QFETCH(QString, text);
        // The direction and the text both come from the same RateChange, so each row checks both
        // readings of one computation.
        const RateChange change = rateChange(before, after);
        QCOMPARE(changeDirection(change), direction);
        QCOMPARE(changeText(change), text);
    }

    void historyOfAPair_data()
    {
        // In a series, x is a point's place in the day: 0 is 24 hours before Last and 1 is Last
        // itself.
        QTest::addColumn<QList<QPointF>>("spec");
        QTest::addColumn<QString>("previous");
        QTest::addColumn<QString>("day");
        QTest::addColumn<QList<QPointF>>("series"); // NaN as -1

        // With no points, neither change has a text and the series is empty.
        QTest::newRow("none") << QList<QPointF>{} << u"—"_s << u"—"_s << QList<QPointF>{};
        // One point is drawn at x 1 with nothing to compare it to. In the next row, the previous
        // change is 70 to 84 = +20 %. The day's change is 80 (exactly 24 hours back, so the edge
        // is still in the day) to 84 = +5 %. The point 30 hours back is left out of the series.
        QTest::newRow("one point") << QList<QPointF>{{0, 90}} << u"—"_s << u"—"_s << QList<QPointF>{{1, 90}};
        // The day's change counts from the oldest point of the day, not from one before it.
        QTest::newRow("a day and more") << QList<QPointF>{{30, 50}, {24, 80}, {12, 90}, {6, 70}, {0, 84}}
                                        << u"▲ +20.00 %"_s << u"▲ +5.00 %"_s
                                        << QList<QPointF>{{0, 80}, {0.5, 90}, {0.75, 70}, {1, 84}};
        // 18 hours back sits at x = 1 - 18/24 = 0.25. The previous change is 98 to 97.02 = -1.00
        // %, and the day's change is 100 to 97.02 = -2.98 %.
        QTest::newRow("falling") << QList<QPointF>{{18, 100}, {0.25, 98}, {0, 97.02}} << u"▼ -1.00 %"_s
                                 << u"▼ -2.98 %"_s << QList<QPointF>{{0.25, 100}, {1 - 0.25 / 24, 98}, {1, 97.02}};
        // A point without an offer is a gap in the line and no rate to compare with.
        QTest::newRow("last without offer") << QList<QPointF>{{12, 90}, {6, 91}, {0, 0}} << u"—"_s << u"—"_s
                                            << QList<QPointF>{{0.5, 90}, {0.75, 91}, {1, -1}};
        // The point 3 hours back has no offer, so the change since the previous reload has no
        // text. The day's change still reads 90 to 99 = +10 %, measured from the oldest point of
        // the day that has an offer. The offerless points stay in the series as NaN.
        QTest::newRow("previous without offer")
            << QList<QPointF>{{12, 0}, {6, 90}, {3, 0}, {0, 99}} << u"—"_s << u"▲ +10.00 %"_s
            << QList<QPointF>{{0.5, -1}, {0.75, 90}, {0.875, -1}, {1, 99}};
        // The previous reload's point counts even when it is older than the day.
        QTest::newRow("previous older than a day")
            << QList<QPointF>{{26, 100}, {0, 110}} << u"▲ +10.00 %"_s << u"—"_s << QList<QPointF>{{1, 110}};
    }

    void historyOfAPair()
    {
        QFETCH(QList<QPointF>, spec);
        QFETCH(QString, previous);
        QFETCH(QString, day);
        QFETCH(QList<QPointF>, series);
        const QVector<StoredPoint> points = pointsOf(spec);
        // summarizeWatchHistory is given the points oldest first, as pointsOf builds them.
        const WatchHistory h = summarizeWatchHistory(points);
        // lastDate is the newest point's date even when that point has no offer, and it is invalid
        // when there are no points.
        QCOMPARE(h.lastDate, spec.isEmpty() ? QDateTime() : Last);
        QCOMPARE(changeText(h.sincePrevious), previous);
        QCOMPARE(changeText(h.overDay), day);
        QCOMPARE(h.daySeries.size(), series.size());
        for (int i = 0; i < series.size(); ++i) {
            // x is compared within 1e-9 because fractions such as 1 - 0.25/24 are not exact in
            // binary. The index goes into the failure message.
            QVERIFY2(qAbs(h.daySeries[i].x() - series[i].x()) < 1e-9, qPrintable(QString::number(i)));
            // NaN never equals itself, so a gap is checked with isnan and not with QCOMPARE.
            if (series[i].y() < 0)
                QVERIFY(std::isnan(h.daySeries[i].y()));
            else
                QCOMPARE(h.daySeries[i].y(), series[i].y());
        }
        // An invalid date gives an empty time text.
        QCOMPARE(watchTimeText(h.lastDate), spec.isEmpty() ? QString() : u"15.12 12:00"_s);
    }

    // The store's read gives each pair its day, and the point before it when the day has one.
    void rowsReadFromTheStore()
    {
        // The temporary directory, and the database in it, are removed when the test returns.
        QTemporaryDir dir;
        HistoryStore store;
        store.open(dir.filePath(u"history.sqlite"_s));
        const HistoryPair busy{u"A"_s, u"B"_s};
        const HistoryPair sparse{u"A"_s, u"C"_s};
        QVector<HistoryPoint> written;
        auto add = [&](const HistoryPair &pair, const QList<QPointF> &spec) {
            for (const StoredPoint &s : pointsOf(spec)) {
                HistoryPoint &p = written.emplace_back();
                p.pair = pair;
                p.dbDate = p.recorded = s.dbDate;
                p.hasOffer = s.hasOffer;
                p.rate = s.rate;
            }
        };
        // Of busy's points, only those 20, 10 and 0 hours back fall within the day, so its series
        // has 3 points. The day reads 90 to 90 = 0.00 %, and the previous reload reads 99 to 90 =
        // -9.09 %.
        add(busy, {{40, 10}, {30, 50}, {20, 90}, {10, 99}, {0, 90}});
        // sparse's older point is 60 hours back, outside the day, yet it is still the previous
        // point: 20 to 25 = +25.00 %, with a one-point series.
        add(sparse, {{60, 20}, {0, 25}});
        store.write(written);
        // The rows come back in the order the pairs are asked for. This includes A → D, which was
        // never written.
        const QVector<WatchRow> rows =
            readWatchRows(store, RatesDb(), TableFilter(), {busy, sparse, HistoryPair{u"A"_s, u"D"_s}});
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].history.daySeries.size(), 3);
        QCOMPARE(changeText(rows[0].history.overDay), u"= 0.00 %"_s);
        QCOMPARE(changeText(rows[0].history.sincePrevious), u"▼ -9.09 %"_s);
        QCOMPARE(rows[1].history.daySeries.size(), 1);
        QCOMPARE(changeText(rows[1].history.sincePrevious), u"▲ +25.00 %"_s);
        // A pair with no stored points has no date. With an empty RatesDb it has no best offer
        // either.
        QVERIFY(!rows[2].history.lastDate.isValid());
        QVERIFY(!rows[2].hasBest);
    }

    // The best offer is the table's first row under the settings' filters.
    void bestOfferFollowsTheFilters_data()
    {
        QTest::addColumn<bool>("blFilter");
        QTest::addColumn<double>("reserve");
        QTest::addColumn<QString>("exchanger");
        // The rates are units given per unit received: Zero 0.0100, Small 0.0105 and Big 0.0110.
        // With no filter, Zero is first. With the black-list filter on, Small is first. A reserve
        // of 1000 then drops Small's 50 and leaves Big's 5000.
        QTest::newRow("all filters off: the best rate") << false << 0.0 << u"<b>Zero</b>"_s;
        QTest::newRow("black list hides BL 0") << true << 0.0 << u"Small"_s;
        QTest::newRow("reserve hides the small one") << true << 1000.0 << u"Big"_s;
        // A reserve of 1e9 leaves no offer, which shows as no best and an empty exchanger name.
        QTest::newRow("nothing passes") << true << 1e9 << QString();
    }

    void bestOfferFollowsTheFilters()
    {
        QFETCH(bool, blFilter);
        QFETCH(double, reserve);
        QFETCH(QString, exchanger);
        RatesDb db;
        db.Valutas = {{12, u"WMZ"_s, u"WebMoney WMZ"_s}, {40, u"RUB"_s, u"Сбербанк RUB"_s}};
        db.Obmenniks = {{1, u"<b>Zero</b>"_s, u"http://z.example"_s, 0, 2},
                        {2, u"Small"_s, u"http://s.example"_s, 5, 2},
                        {3, u"Big"_s, u"http://b.example"_s, 5, 2}};
        // Rates as units given for one received: smaller is better.
        db.Kurses = {{12, 40, 5000, 0.0100, 1}, {12, 40, 50, 0.0105, 2}, {12, 40, 5000, 0.0110, 3}};
        // The database is split and reindexed after it is filled, before anything reads it.
        db.SplitUsedValutas(QString());
        db.reindex();
        // The reserve filter is switched on only when a reserve above zero is asked for.
        const TableFilter filter{reserve > 0, reserve, blFilter, 3};
        const HistoryPair pair{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};
        const WatchRow row = watchRow(db, filter, pair, pointsOf({{1, 90}, {0, 91}}));
        QCOMPARE(row.pair, pair);
        QCOMPARE(row.hasBest, !exchanger.isEmpty());
        QCOMPARE(row.bestExchanger, exchanger);
        if (row.hasBest) {
            // The best text is rebuilt from the first row of a table built with the same filter,
            // so the watch row must agree with what the table shows.
            const BestTable table = buildBestTable(db, pair.from, pair.to, filter, {});
            QCOMPARE(row.bestText, table.rows[0].texts[1].trimmed() + u" → "_s + table.rows[0].texts[2].trimmed());
            QVERIFY2(row.bestText.contains(u"WMZ"_s) && row.bestText.contains(u"RUB"_s), qPrintable(row.bestText));
        }
        // 90 to 91 is +1.11 % in every row, since the points do not depend on the filters.
        QCOMPARE(changeText(row.history.sincePrevious), u"▲ +1.11 %"_s);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TstWatch)
#include "tst_watch.moc"
