// The exchangers list window through its real widgets.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "dialogs/listform.h"
#include "ratesdb/exchangerslist.h"
#include "tablecells.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <algorithm>

namespace {
// The list's reorder on a database of the test's own.
TListForm::Reorder reorderIn(RatesDb &db)
{
    // The closure keeps a reference to db, so db must outlive the form. Each sort the list asks
    // for reorders that database's own vector.
    return [&db](unsigned char mode) { ReorderObmenniks(mode, db); };
}
} // namespace

using namespace Qt::StringLiterals;

namespace {

// Exchangers whose names a byte order would misplace: Ё (0xA8 in code page 1251) and ё (0xB8)
// before А (0xC0), Latin capitals before small letters; with a name that is a prefix of another.
RatesDb exchangersFixture()
{
    // Nine rows. Two BLs are negative and two are zero, which gives the BL column and the filter
    // counts used below.
    RatesDb db;
    const struct {
        QString name;
        int bl;
        QString url;
    } rows[] = {
        {u"Zeta"_s, 5, u"https://zeta.example/"_s},  {u"alpha"_s, -1, u"HTTP://alpha.example/"_s},
        {u"Ёлка"_s, 7, u"https://yolka.example/"_s}, {u"Альфа"_s, 0, u"obmen.example.ru"_s},
        {u"9 Обмен"_s, 12, u"http://9.example/"_s},  {u"Alpha"_s, 5, u"C:\\sites\\index.html"_s},
        {u"Alph"_s, -3, u"https://alph.example/"_s}, {u"ёжик"_s, 2, u"https://ezhik.example/"_s},
        {u"Бета"_s, 0, u"https://beta.example/"_s},
    };
    // Ids follow the array order, so the ids record the file order that a reload brings back.
    int id = 1;
    for (const auto &r : rows)
        db.Obmenniks.push_back({id++, r.name, r.url, r.bl, 1});
    // Run after the records are pushed, since the name lookups checked later depend on it.
    db.reindex();
    return db;
}

// Russian collation: digits, then Cyrillic with Ё beside Е, then Latin; a small letter just
// before its capital.
const QStringList NamesAscending{u"9 Обмен"_s, u"Альфа"_s, u"Бета"_s,  u"ёжик"_s, u"Ёлка"_s,
                                 u"Alph"_s,    u"alpha"_s, u"Alpha"_s, u"Zeta"_s};

} // namespace

class TstListForm : public WindowTest {
    Q_OBJECT

private slots:
    // The modes follow from the header checks: 0 and 1 sort by name, 2 and 3 by BL, and an even
    // mode is ascending. Clicking the current column flips the direction. Clicking a new column
    // starts ascending, for example name, name, BL ends at 2. Column 0 (№) leaves the mode at 3.
    void listColumnClicks_data()
    {
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("bls");
        // Negative BLs show as "-" and sort below zero. They come last when descending and first
        // when ascending.
        const QStringList blDown{u"12"_s, u"7"_s, u"5"_s, u"5"_s, u"2"_s, u"0"_s, u"0"_s, u"-"_s, u"-"_s};
        QStringList blUp{u"-"_s, u"-"_s, u"0"_s, u"0"_s, u"2"_s, u"5"_s, u"5"_s, u"7"_s, u"12"_s};
        QStringList namesDown = NamesAscending;
        std::reverse(namesDown.begin(), namesDown.end());
        QTest::newRow("first opening: BL descending") << QList<int>{} << 3 << QStringList() << blDown;
        QTest::newRow("BL: ascending, the missing BLs first") << QList<int>{2} << 2 << QStringList() << blUp;
        QTest::newRow("BL twice: descending again") << QList<int>{2, 2} << 3 << QStringList() << blDown;
        QTest::newRow("name: Russian collation") << QList<int>{1} << 0 << NamesAscending << QStringList();
        QTest::newRow("name twice: descending") << QList<int>{1, 1} << 1 << namesDown << QStringList();
        QTest::newRow("name, name, BL: BL ascending") << QList<int>{1, 1, 2} << 2 << QStringList() << blUp;
        QTest::newRow("BL, then name: ascending names") << QList<int>{2, 1} << 0 << NamesAscending << QStringList();
        QTest::newRow("№ changes nothing") << QList<int>{0} << 3 << QStringList() << blDown;
    }

    void listColumnClicks()
    {
        QFETCH(QList<int>, clicks);
        QFETCH(int, mode);
        QFETCH(QStringList, names);
        QFETCH(QStringList, bls);
        RatesDb db = exchangersFixture();
        // With the filter off, all nine rows are listed.
        TListForm f(db, reorderIn(db), false);
        f.show();
        for (int c : clicks)
            ClickHeader(Control<QTableWidget>(&f, u"olv"_s), c);
        QCOMPARE(int(f.sortMode()), mode);
        // The header shows that order.
        const QHeaderView *header = Control<QTableWidget>(&f, u"olv"_s)->horizontalHeader();
        QVERIFY(header->isSortIndicatorShown());
        // Name modes put the indicator on column 1 and BL modes on column 2. The mode's parity
        // picks the direction.
        QCOMPARE(header->sortIndicatorSection(), mode < 2 ? 1 : 2);
        QCOMPARE(header->sortIndicatorOrder(), mode % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        if (!names.isEmpty())
            QCOMPARE(ColumnTexts(Control<QTableWidget>(&f, u"olv"_s), 1), names);
        if (!bls.isEmpty())
            QCOMPARE(ColumnTexts(Control<QTableWidget>(&f, u"olv"_s), 2), bls);
        // The list shows the table's own order, numbered from the top.
        QStringList order, numbers;
        // The rows must match db.Obmenniks after the clicks. This shows the sort rewrote the
        // database's vector rather than only the view.
        for (int i = 0; i < db.Obmenniks.size(); ++i) {
            order << db.Obmenniks[i].name;
            numbers << QString::number(i + 1);
        }
        QCOMPARE(ColumnTexts(Control<QTableWidget>(&f, u"olv"_s), 1), order);
        QCOMPARE(ColumnTexts(Control<QTableWidget>(&f, u"olv"_s), 0), numbers);
        // Name lookups still find the reordered records.
        for (int i = 0; i < db.Obmenniks.size(); ++i)
            QCOMPARE(db.IndexOfObmennikByName(db.Obmenniks[i].name), i);
    }

    void listOrderOutlivesTheWindow()
    {
        RatesDb db = exchangersFixture();
        // The mode lives outside the window's scope, as the main window keeps it between openings.
        unsigned char mode = FirstListSortMode;
        {
            TListForm f(db, reorderIn(db), false, mode);
            f.show();
            ClickHeader(Control<QTableWidget>(&f, u"olv"_s), 1);
            // Read before the form is destroyed at the closing brace.
            mode = f.sortMode();
        }
        db = exchangersFixture(); // a reload brings the file order back
        // The mode passed in is applied at construction, without show, to a database in file
        // order.
        TListForm again(db, reorderIn(db), false, mode);
        QCOMPARE(ColumnTexts(Control<QTableWidget>(&again, u"olv"_s), 1), NamesAscending);
    }

    void listFilterCounts_data()
    {
        QTest::addColumn<bool>("filtrblchecked");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("hidden");
        // Filtering removes only the two zero-BL rows (Альфа, Бета): 9 − 2 = 7 shown. The negative
        // BLs stay.
        QTest::newRow("zero BL hidden, missing BL shown") << true << 7 << 2;
        QTest::newRow("filter off") << false << 9 << 0;
    }

    void listFilterCounts()
    {
        QFETCH(bool, filtrblchecked);
        QFETCH(int, shown);
        QFETCH(int, hidden);
        RatesDb db = exchangersFixture();
        TListForm f(db, reorderIn(db), filtrblchecked);
        QCOMPARE(f.windowTitle(), QStringLiteral("Список всех обменных пунктов"));
        QCOMPARE(f.size(), QSize(342, 571));
        QCOMPARE(Control<QTableWidget>(&f, u"olv"_s)->rowCount(), shown);
        QCOMPARE(Control<QLabel>(&f, u"status2Panel0"_s)->text(), QStringLiteral("Показано обменников: %1").arg(shown));
        QCOMPARE(Control<QLabel>(&f, u"status2Panel1"_s)->text(), QStringLiteral("Скрыто фильтром: %1").arg(hidden));
        // A "0" can appear in the BL column only when the filter is off.
        QCOMPARE(ColumnTexts(Control<QTableWidget>(&f, u"olv"_s), 2).contains(u"0"_s), !filtrblchecked);

        // An empty database still gives a zero count in both panels.
        RatesDb empty;
        TListForm none(empty, reorderIn(empty), filtrblchecked);
        QCOMPARE(Control<QTableWidget>(&none, u"olv"_s)->rowCount(), 0);
        QCOMPARE(Control<QLabel>(&none, u"status2Panel0"_s)->text(), QStringLiteral("Показано обменников: 0"));
        QCOMPARE(Control<QLabel>(&none, u"status2Panel1"_s)->text(), QStringLiteral("Скрыто фильтром: 0"));
    }

    void listRowClickOpensWebAddressesOnly()
    {
        RatesDb db = exchangersFixture();
        const QString longUrl = u"https://long.example/"_s + QString(400, u'x');
        db.Obmenniks[4].url = longUrl; // u"9 Обмен"_s
        db.reindex();
        // Mode 0 sorts by name ascending. The names read back from column 1 give each case's row.
        TListForm f(db, reorderIn(db), false, 0);
        f.show();
        const QStringList names = ColumnTexts(Control<QTableWidget>(&f, u"olv"_s), 1);
        const struct {
            QString name;
            QString opened;
        } cases[] = {
            {u"9 Обмен"_s, longUrl},
            {u"alpha"_s, u"HTTP://alpha.example/"_s},
            {u"Альфа"_s, u"http://obmen.example.ru"_s}, // a bare host name
            {u"Alpha"_s, QString()},                    // a local path: said so
        };
        for (const auto &c : cases) {
            fx.opened.clear();
            fx.messages.clear();
            ClickCell(Control<QTableWidget>(&f, u"olv"_s), int(names.indexOf(c.name)), 1);
            QCOMPARE(fx.opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
            QCOMPARE(fx.messages.size(), c.opened.isEmpty() ? 1 : 0);
            // A click leaves no row selected.
            QVERIFY(Control<QTableWidget>(&f, u"olv"_s)->selectedItems().isEmpty());
        }
        // A desktop without a browser: said so.
        fx.shellSucceeds = false;
        fx.messages.clear();
        ClickCell(Control<QTableWidget>(&f, u"olv"_s), int(names.indexOf(u"alpha"_s)), 1);
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].contains(u"HTTP://alpha.example/"_s), qPrintable(fx.messages[0]));
        // Esc closes the window.
        QTest::keyClick(&f, Qt::Key_Escape);
        QVERIFY(!f.isVisible());
    }

    // From the keyboard: the arrows move in the list, Enter opens the site and the window stays.
    void listEnterOpensTheSite()
    {
        RatesDb db = exchangersFixture();
        TListForm f(db, reorderIn(db), false, 0);
        f.show();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        auto *olv = Control<QTableWidget>(&f, u"olv"_s);
        QCOMPARE(QApplication::focusWidget(), olv);
        // Places the cursor on Бета (index 2 in name order) without selecting it. Down then moves
        // it to ёжик at index 3, whose site Enter opens.
        olv->setCurrentCell(int(NamesAscending.indexOf(u"Бета"_s)), 1, QItemSelectionModel::NoUpdate);
        QTest::keyClick(f.windowHandle(), Qt::Key_Down);
        QTest::keyClick(f.windowHandle(), Qt::Key_Return);
        QCOMPARE(fx.opened, QStringList{u"https://ezhik.example/"_s});
        QVERIFY(f.isVisible());
        // Opening a site neither accepts nor rejects the dialog.
        QCOMPARE(f.result(), 0);
        // Enter on the row the cursor rests on, not selected since the last opening.
        QTest::keyClick(f.windowHandle(), Qt::Key_Enter);
        QCOMPARE(fx.opened, (QStringList{u"https://ezhik.example/"_s, u"https://ezhik.example/"_s}));
    }

    void aListOpensTheSampleExchangers()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        int rows = -1;
        QString hidden;
        // Runs once the list is shown modally. It reads the first state, sorts by name, then
        // closes, so the trigger below returns.
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TListForm *>(w);
            QVERIFY(list);
            QCOMPARE(list->sortMode(), FirstListSortMode);
            rows = Control<QTableWidget>(list, u"olv"_s)->rowCount();
            hidden = Control<QLabel>(list, u"status2Panel1"_s)->text();
            ClickHeader(Control<QTableWidget>(list, u"olv"_s), 1);
            Control<QPushButton>(list, u"btnClose"_s)->click();
        });
        c.aList->trigger();
        // The next opening keeps the order chosen last.
        unsigned char reopened = FirstListSortMode;
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TListForm *>(w);
            QVERIFY(list);
            reopened = list->sortMode();
            Control<QPushButton>(list, u"btnClose"_s)->click();
        });
        c.aList->trigger();
        // The second opening must show the mode that one name click makes from the first mode.
        QCOMPARE(int(reopened), int(listSortModeAfterClick(FirstListSortMode, 1)));
        // The zero-BL filter is on by default.
        const auto zero = std::count_if(f.database().Obmenniks.cbegin(), f.database().Obmenniks.cend(),
                                        [](const TRecObmenniks &o) { return o.bl == 0; });
        QVERIFY(zero > 0);
        QCOMPARE(rows, f.database().Obmenniks.size() - zero);
        QCOMPARE(hidden, u"Скрыто фильтром: "_s + QString::number(zero));
    }
};

PULTARO_WINDOW_TEST_MAIN(TstListForm)
#include "tst_listform.moc"
