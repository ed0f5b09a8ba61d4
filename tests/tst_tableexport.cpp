// The best-rates table as text for other programs: the csv file "Сохранить таблицу…" writes
// and the tab-separated text of the clipboard, read back as a spreadsheet reads them.
#include "bestrates/tableexport.h"
#include "separatedtext.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Names that a careless writer breaks: a comma, quotes, a line break, a tab, markup.
const QStringList AwkwardNames{u"Обмен \"Быстрый\", Москва"_s, u"Две\r\nстроки"_s, u"<b>X</b> & Y"_s, u"Таб\tуляция"_s};

// Currencies 1 (WMZ) and 2 (RUB); one offer of 1 → 2 from each awkward exchanger, the rates
// 1/30, 2/30, ... (units given for one received) so that the first exchanger is the best.
RatesDb awkwardDatabase()
{
    RatesDb db;
    db.Valutas = {{1, u"WMZ"_s, u"WebMoney WMZ"_s}, {2, u"RUB"_s, u"Сбербанк RUB"_s}};
    db.UsedValutas = db.Valutas;
    for (int i = 0; i < AwkwardNames.size(); ++i) {
        db.Obmenniks << TRecObmenniks{10 + i, AwkwardNames[i], u"https://ex%1.example/?a=1,b=\"2\""_s.arg(i),
                                      i == 1 ? -1 : i, 2};
        db.Kurses << TRecKurses{1, 2, 1000.0 * (i + 1), (i + 1) / 30.0, 10 + i};
    }
    db.reindex();
    return db;
}

} // namespace

class TstTableExport : public QObject {
    Q_OBJECT

private slots:
    // The saved file: a byte-order mark, then csv that reads back to the exchangers' own names and
    // sites, the figures of the table and the columns of the companion's csv.
    void csvReadsBack()
    {
        const RatesDb db = awkwardDatabase();
        const BestTable table =
            buildBestTable(db, u"WebMoney WMZ"_s, u"Сбербанк RUB"_s, TableFilter{false, 0, false, 3}, CalcState{});
        QCOMPARE(table.rows.size(), AwkwardNames.size());
        const QByteArray bytes = csvFileBytes(bestTableRecords(db, table));
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const SeparatedRows rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), AwkwardNames.size() + 1);
        QCOMPARE(rows[0],
                 (QStringList{u"exchanger_id"_s, u"exchanger"_s, u"site"_s, u"bl"_s, u"give"_s, u"receive"_s, u"rate"_s,
                              u"reserve"_s, u"count"_s, u"average"_s, u"reserve_sum"_s}));
        for (int r = 1; r < rows.size(); ++r) {
            const int i = r - 1; // best first: the awkward names in their order
            QCOMPARE(rows[r].size(), rows[0].size());
            QCOMPARE(rows[r][0], QString::number(10 + i));
            QCOMPARE(rows[r][1], AwkwardNames[i]);
            QCOMPARE(rows[r][2], db.Obmenniks[i].url);
            QCOMPARE(rows[r][3], i == 1 ? QString() : QString::number(i));
            QCOMPARE(rows[r][6].toDouble(), (i + 1) / 30.0);
            QCOMPARE(rows[r][7], QString::number(1000 * (i + 1)));
            QCOMPARE(rows[r][8], QString::number(AwkwardNames.size()));
            QCOMPARE(rows[r][9].toDouble(), table.average);
            QCOMPARE(rows[r][10].toDouble(), table.reserveSum);
        }
    }

    // The clipboard's text: one line a row under the header, fields between tabs; a tab or line
    // break inside a field would start a new cell or row, so it becomes a space.
    void tabSeparatedReadsBack()
    {
        const QStringList header{u"Обменный пункт"_s, u"Резерв"_s};
        QList<QStringList> rows;
        for (const QString &name : AwkwardNames)
            rows << QStringList{name, u"1\u00A0000"_s};
        const SeparatedRows back = parseTsv(tabSeparatedText(header, rows));
        QCOMPARE(back.size(), rows.size() + 1);
        QCOMPARE(back[0], header);
        QCOMPARE(back[1], (QStringList{u"Обмен \"Быстрый\", Москва"_s, u"1\u00A0000"_s}));
        QCOMPARE(back[2], (QStringList{u"Две  строки"_s, u"1\u00A0000"_s}));
        QCOMPARE(back[3], (QStringList{u"<b>X</b> & Y"_s, u"1\u00A0000"_s}));
        QCOMPARE(back[4], (QStringList{u"Таб уляция"_s, u"1\u00A0000"_s}));
    }

    void csvFieldQuoting_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << u"Alpha"_s << u"Alpha"_s;
        QTest::newRow("markup stays as it is") << u"<b>X</b> & Y"_s << u"<b>X</b> & Y"_s;
        QTest::newRow("comma") << u"a,b"_s << u"\"a,b\""_s;
        QTest::newRow("quotes doubled") << u"say \"hi\""_s << u"\"say \"\"hi\"\"\""_s;
        QTest::newRow("line break") << u"a\nb"_s << u"\"a\nb\""_s;
        QTest::newRow("carriage return") << u"a\rb"_s << u"\"a\rb\""_s;
        QTest::newRow("empty") << QString() << QString();
    }
    void csvFieldQuoting()
    {
        QFETCH(QString, text);
        QFETCH(QString, field);
        QCOMPARE(csvField(text), field);
    }
};

QTEST_GUILESS_MAIN(TstTableExport)
#include "tst_tableexport.moc"
