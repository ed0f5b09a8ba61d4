// What the lists of exchangers share: hot tracking, and the row action that opens the site of
// the exchanger a row names.
#include "app/ui.h"
#include "ratesdb/exchangersite.h"
#include "ratesdb/ratesdb.h"
#include "widgets/hottrack.h"
#include "widgets/rowsite.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Three rows, one name each, in a list tall enough to show empty space below them.
std::unique_ptr<QTableWidget> threeRows()
{
    // Three rows and two columns, with a number in column 0 and a name in column 1; at 300 by 200
    // pixels the viewport has empty space under the last row, which the hot-tracking test moves
    // into.
    auto list = std::make_unique<QTableWidget>(3, 2);
    list->resize(300, 200);
    const QString names[] = {u"Alpha"_s, u"Beta"_s, u"Gamma"_s};
    for (int r = 0; r < 3; ++r) {
        list->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
        list->setItem(r, 1, new QTableWidgetItem(names[r]));
    }
    // Whole-row selection makes selectRow select both cells of a row, so selectedItems is empty
    // only when no row is selected at all.
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    return list;
}

void moveMouse(QWidget *viewport, QPoint to)
{
    // A button-less move, as plain hovering sends it, with the global point mapped from the same
    // spot; sendEvent delivers it at once, so the delegate's state can be checked right after
    // without running the event loop.
    QMouseEvent move(QEvent::MouseMove, to, viewport->mapToGlobal(to), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
}

// Reads the hot-row mark the way painting would see it: the delegate fills a style option for the
// name cell of the row, and the underline of its font tells whether that row is hot, with no
// pixels grabbed.
bool underlined(const QTableWidget &list, HotTrackDelegate &delegate, int row)
{
    QStyleOptionViewItem option;
    // The option starts from the viewport's own font and state, so any underline comes from the
    // delegate alone.
    option.initFrom(list.viewport());
    delegate.initStyleOption(&option, list.model()->index(row, 1));
    return option.font.underline();
}

} // namespace

class TstListWidgets : public QObject {
    Q_OBJECT

    QStringList m_opened;
    QStringList m_messages;
    bool m_browser = true;

private slots:
    void initTestCase()
    {
        // Installed once for every test: the shell call is recorded instead of run, and m_browser
        // decides whether it reports success, standing for a desktop with or without a browser.
        shellOpenHandler() = [this](const QString &target) {
            m_opened << target;
            return m_browser;
        };
        messageBoxHandler() = [this](MessageKind, const QString &text) {
            m_messages << text;
            return true;
        };
    }

    void hotRowFollowsTheMouse()
    {
        auto list = threeRows();
        auto *delegate = new HotTrackDelegate(list.get());
        list->setItemDelegate(delegate);
        list->show();
        // Waiting for exposure gives the view its real geometry, which visualRect needs for the
        // mouse positions below.
        QVERIFY(QTest::qWaitForWindowExposed(list.get()));
        QWidget *viewport = list->viewport();
        const auto underlinedRows = [&] {
            QList<int> rows;
            for (int r = 0; r < 3; ++r)
                if (underlined(*list, *delegate, r))
                    rows << r;
            return rows;
        };
        QCOMPARE(underlinedRows(), QList<int>{});

        moveMouse(viewport, list->visualRect(list->model()->index(1, 1)).center());
        QCOMPARE(underlinedRows(), QList<int>{1});
        QCOMPARE(viewport->cursor().shape(), Qt::PointingHandCursor);

        // The number column of row 2: hot tracking follows the row, so row 2's name cell is
        // underlined even though the mouse is over the other column.
        moveMouse(viewport, list->visualRect(list->model()->index(2, 0)).center());
        QCOMPARE(underlinedRows(), QList<int>{2});

        // Below the last row: no row is hot and the hand goes.
        const QRect last = list->visualRect(list->model()->index(2, 1));
        // Guards the premise of the next move: 10 pixels under the last row must still be inside
        // the viewport, or the event would test leaving the view instead of empty space.
        QVERIFY(last.bottom() + 10 < viewport->height());
        moveMouse(viewport, QPoint(last.center().x(), last.bottom() + 10));
        QCOMPARE(underlinedRows(), QList<int>{});
        QCOMPARE(viewport->cursor().shape(), Qt::ArrowCursor);

        moveMouse(viewport, last.center());
        QCOMPARE(underlinedRows(), QList<int>{2});
        // Leaving the viewport clears the hot row, so hoveredRow goes back to -1 and nothing stays
        // underlined.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(viewport, &leave);
        QCOMPARE(underlinedRows(), QList<int>{});
        QCOMPARE(delegate->hoveredRow(), -1);
    }

    void rowActionOpensWebSitesOnly_data()
    {
        QTest::addColumn<int>("row"); // -1: nothing selected
        QTest::addColumn<bool>("withDatabase");
        QTest::addColumn<bool>("browser"); // whether the desktop opens web addresses
        QTest::addColumn<bool>("acted");
        QTest::addColumn<QStringList>("opened");
        QTest::addColumn<int>("messages");
        // Expected outcomes: with no selection nothing is acted on; with a browser that fails the
        // address is still handed over and one message follows; without a database the row counts
        // as acted on, yet nothing is opened and nothing is said.
        QTest::newRow("no selection") << -1 << true << true << false << QStringList() << 0;
        QTest::newRow("web address") << 0 << true << true << true << QStringList{u"HTTPS://alpha.example/"_s} << 0;
        QTest::newRow("bare host name: http")
            << 1 << true << true << true << QStringList{u"http://beta.example"_s} << 0;
        QTest::newRow("a file path: said so") << 2 << true << true << true << QStringList() << 1;
        QTest::newRow("no browser: said so")
            << 0 << true << false << true << QStringList{u"HTTPS://alpha.example/"_s} << 1;
        QTest::newRow("no database") << 0 << false << true << true << QStringList() << 0;
    }

    void rowActionOpensWebSitesOnly()
    {
        QFETCH(int, row);
        QFETCH(bool, withDatabase);
        QFETCH(bool, browser);
        QFETCH(bool, acted);
        QFETCH(QStringList, opened);
        QFETCH(int, messages);
        RatesDb db;
        // Ids and names match the three rows of threeRows; the third field holds the address in
        // three forms: a scheme in capitals, a bare host and a local file path.
        db.Obmenniks = {{1, u"Alpha"_s, u"HTTPS://alpha.example/"_s, 5, 1},
                        {2, u"Beta"_s, u"beta.example"_s, 5, 1},
                        {3, u"Gamma"_s, u"C:\\sites\\index.html"_s, 5, 1}};
        db.reindex();
        auto list = threeRows();
        if (row >= 0)
            list->selectRow(row);
        m_opened.clear();
        m_messages.clear();
        m_browser = browser;
        QCOMPARE(openSelectedRowSite(list.get(), 1, withDatabase ? &db : nullptr), acted);
        QCOMPARE(m_opened, opened);
        QCOMPARE(m_messages.size(), messages);
        // Every case, including those that open nothing, expects the selection cleared afterwards.
        QVERIFY(list->selectedItems().isEmpty());
    }

    // Enter opens the row the cursor is on when none is selected.
    void enterOpensTheCurrentRow()
    {
        RatesDb db;
        db.Obmenniks = {{1, u"Alpha"_s, u"https://alpha.example/"_s, 5, 1},
                        {2, u"Beta"_s, u"https://b.example/"_s, 5, 1}};
        db.reindex();
        auto list = threeRows();
        // NoUpdate moves the current cell to row 1 without selecting it, so the action must fall
        // back to the current row, Beta, and open its address.
        list->setCurrentCell(1, 1, QItemSelectionModel::NoUpdate);
        QVERIFY(list->selectedItems().isEmpty());
        m_opened.clear();
        m_browser = true;
        QVERIFY(openCurrentRowSite(list.get(), 1, &db));
        QCOMPARE(m_opened, QStringList{u"https://b.example/"_s});
    }

    // What the shell is handed for an address as the rates database stores it.
    void webAddresses_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("opened"); // empty: not a site's address
        QTest::newRow("http") << u"http://a.example/x"_s << u"http://a.example/x"_s;
        QTest::newRow("https in capitals") << u"HTTPS://a.example/"_s << u"HTTPS://a.example/"_s;
        QTest::newRow("bare host") << u"example.com"_s << u"http://example.com"_s;
        QTest::newRow("bare host, path and port")
            << u"www.obmen.ru:8080/kurs?x=1"_s << u"http://www.obmen.ru:8080/kurs?x=1"_s;
        QTest::newRow("Cyrillic domain") << u"обменник.рф"_s << u"http://обменник.рф"_s;
        QTest::newRow("spaces around") << u"  example.com "_s << u"http://example.com"_s;
        QTest::newRow("another scheme") << u"ftp://a.example/"_s << QString();
        QTest::newRow("javascript") << u"javascript:alert(1)"_s << QString();
        QTest::newRow("file path") << u"C:\\sites\\index.html"_s << QString();
        QTest::newRow("one word") << u"localhost"_s << QString();
        QTest::newRow("words") << u"наш сайт"_s << QString();
        QTest::newRow("empty") << QString() << QString();
    }
    void webAddresses()
    {
        QFETCH(QString, stored);
        QFETCH(QString, opened);
        QCOMPARE(webAddress(stored), opened);
    }
};

QTEST_MAIN(TstListWidgets)
#include "tst_listwidgets.moc"
