// The auxiliary windows through their real widgets: the exchangers list, the used currencies,
// the settings dialog, the banner, About, help, home page and the tray.
#include "app/application.h"
#include "app/mainform.h"
#include "settings/regfile.h"
#include "widgets/valutacombo.h"
#include "isolatedhome.h"
#include "mainformcontrols.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "util/deployment.h"
#include "util/helpfile.h"
#include "util/textutil.h"
#include "app/ui.h"
#include "dialogs/aboutform.h"
#include "net/banner.h"
#include "ratesdb/exchangerslist.h"
#include "dialogs/listform.h"
#include "dialogs/setupform.h"
#include "app/tray.h"
#include "bestrates/besttable.h"
#include "dialogs/valutform.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMovie>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <csignal>
#include <functional>
#include <memory>

#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

// The same text reaches the server's --password option and the program's ArchivePassword, so both
// sides use one value.
const QString Password = QStringLiteral("TestPassword0123456789abc");
// Folder of sample data that the reference server is started on.
const QString SampleDir = QStringLiteral(PULTARO_SOURCE_DIR "/data/sample");

// Every row must hold an item in column c, because QTableWidget::item gives null for an empty cell
// and this loop dereferences it.
QStringList column(const QTableWidget *t, int c)
{
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r)
        out << t->item(r, c)->text();
    return out;
}

// Entry texts from top to bottom, in the order the window shows them.
QStringList texts(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Clicks the middle of the section in viewport coordinates. A section starting at x 100 with width
// 80 is clicked at x 140, half the header's height down.
void clickHeader(QTableWidget *t, int section)
{
    QHeaderView *h = t->horizontalHeader();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
}

// Clicks the centre of the cell's visual rectangle, which lies inside the viewport only while the
// row is scrolled into view.
void clickRow(QTableWidget *t, int row, int col)
{
    const QRect cell = t->visualRect(t->model()->index(row, col));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, cell.center());
}

// Exchangers whose names cover the code page 1251 order: digits, Latin capitals, Latin small
// letters, Ё (0xA8), ё (0xB8), А (0xC0), and a name that is a prefix of another.
RatesDb exchangersFixture()
{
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
    // Ids run from 1 in array order, so a fresh fixture always comes in this order.
    int id = 1;
    for (const auto &r : rows)
        db.Obmenniks.push_back({id++, r.name, r.url, r.bl, 1});
    // Reindex follows the filling, as it follows later changes to the rows in these tests, before
    // any lookup by name.
    db.Reindex();
    return db;
}

// The second field takes the first three characters of the name: "Минус" gives "Мин", and a
// one-letter name stays whole.
TRecValutas valuta(int id, const QString &name) { return TRecValutas{id, name.left(3), name}; }

// In UTF-16 order, small ё lies above every Cyrillic capital, so "ёжик" would sort after "Бета".
// Placing it before "Альфа" lets this list tell the two orders apart.
const QStringList NamesAscending{u"9 Обмен"_s, u"Alph"_s, u"Alpha"_s, u"Zeta"_s, u"alpha"_s,
                                 u"Ёлка"_s,    u"ёжик"_s, u"Альфа"_s, u"Бета"_s};

// A server that answers every request with one fixed reply (or none at all).
class FixedServer : public QTcpServer {
public:
    // Raw bytes written back, status line and headers included, so a test can send a malformed or
    // oversized answer.
    QByteArray reply;
    // When set, requests are counted but never answered, which leaves the client to its own
    // timeout.
    bool silent = false;
    // Counts requests whose header block has arrived. The banner test waits on it to know that a
    // fetch reached this server.
    int requests = 0;

    FixedServer()
    {
        // Port 0 lets the system pick a free port, and baseUrl reads it back with serverPort.
        listen(QHostAddress::LocalHost, 0);
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // A chunk without the blank line that ends the headers is dropped unanswered.
                    // Only a read that contains that line triggers the reply.
                    if (!s->readAll().contains("\r\n\r\n"))
                        return;
                    ++requests;
                    if (silent)
                        return;
                    s->write(reply);
                    // disconnectFromHost closes only once the written reply has been sent. That
                    // close marks the end of the body for replies that give no Content-Length.
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
};

// Clicks as if the disk were full: no file can grow while the click runs.
void clickOnAFullDisk(QAbstractButton *button)
{
    // The current limits are kept so they can be put back exactly after the click.
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. With the
    // signal ignored, the write fails with EFBIG instead.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    // Only the soft limit drops to 0 bytes, so no file may grow, while the hard limit stays and
    // the old soft limit can be restored.
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
    // click() runs its handlers synchronously, so the whole save happens under the limit.
    button->click();
    // The limit is restored first, then the signal, the reverse of how they were set up.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}

QByteArray httpOk(const QByteArray &body)
{
    // Content-Length is the body's size, for example 0 for an empty body. The type is always
    // image/gif, so a non-picture must be caught by its bytes, not its header.
    return "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " + QByteArray::number(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
}

} // namespace

// The slots share one reference server, the hooks set in initTestCase and a main window made on
// demand. init resets the per-test state, and cleanup closes windows.
class TstAuxWindows : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    // Made on first use by form() and handed to CloseWindows after each test.
    std::unique_ptr<TMainForm> m_form;
    QStringList m_messages; // texts of the information and error boxes, in order
    // Targets given to the shell hook, in the order asked; init clears them.
    QStringList m_opened;
    // What the shell hook reports. Setting it to false lets a test see how the program treats a
    // target it could not open.
    bool m_shellSucceeds = true;
    // LastBanner as it stands just after the main window's constructor, before the window is
    // shown.
    int m_firstBanner = 0;
    // The program's help folders and tray check as they were at start, kept so init can undo tests
    // that replace them.
    QStringList m_helpDirs;
    TrayAvailableHook m_trayAvailable;

    TMainForm &form()
    {
        // The first call in a test builds, shows and activates the window, then waits for its
        // first reload.
        if (!m_form) {
            m_form = std::make_unique<TMainForm>();
            m_firstBanner = LastBanner;
            m_form->show();
            m_form->activateWindow();
            const QLabel *status = MainFormControls(m_form.get()).StatusPanels[0];
            // The window counts as loaded once the first status panel shows the database-date
            // prefix and no reload is running. qWaitFor gives up after its default five seconds.
            const bool loaded =
                QTest::qWaitFor([&] { return status->text().startsWith(u"База от "_s) && !m_form->reloading(); });
            // qFatal ends the whole run, since every later check on this window would fail for the
            // same reason.
            if (!loaded)
                qFatal("the first reload did not finish");
        }
        return *m_form;
    }

    // A fresh read of the settings file, so checks see what reached the disk, not what is held in
    // memory.
    RegKeyFile storedKey()
    {
        RegKeyFile key;
        key.open(SettingsFilePath(), SettingsKeyName);
        return key;
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can keep a BannerResult argument only once the type is registered.
        qRegisterMetaType<BannerResult>();
        m_helpDirs = HelpFileDirs();
        m_trayAvailable = TrayAvailableHandler();
        // One server process serves the sample data for every test. An empty base URL means it
        // failed to start.
        m_server = std::make_unique<ServerProcess>(SampleDir, QStringList{u"--password"_s, Password});
        QVERIFY(!m_server->baseUrl().isEmpty());
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
        DeploymentValues().ArchivePassword = Password;
        DeploymentValues().HomePageUrl = u"https://home.example/"_s;
        DeploymentValues().ContactEmail = u"support@pultaro.example"_s;
        DeploymentValues().DeveloperSiteUrl = u"https://developer.example/"_s;
        // Every box except a question is recorded. Returning false answers each question no.
        MessageBoxHandler() = [this](MessageKind kind, const QString &text) {
            if (kind != MessageKind::Question)
                m_messages << text;
            return false; // no automatic reloads, no download question
        };
        // Nothing is launched: each target is recorded, and the outcome comes from
        // m_shellSucceeds.
        ShellOpenHandler() = [this](const QString &target) {
            m_opened << target;
            return m_shellSucceeds;
        };
    }

    void init()
    {
        // No window, no settings, no working files, the hooks as the program has them.
        RemoveSettingsAndWorkingFiles();
        // The banner test points the base URL at other servers, so each test starts from the
        // reference server again.
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
        HelpFileDirs() = m_helpDirs;
        TrayAvailableHandler() = m_trayAvailable;
        // The rates have been parsed once in every test's life: numbers show with a point.
        SetDecimalSeparator(u'.');
        m_messages.clear();
        m_opened.clear();
        m_shellSucceeds = true;
    }

    // QTest calls cleanup after each test function, failed ones included.
    void cleanup() { CloseWindows(m_form); }

    // Every control the program makes bears its name: the windows' own widgets, those of the
    // client area and the status bar, the actions and the timers.
    void everyControlIsNamed()
    {
        TMainForm &f = form();
        RatesDb db = exchangersFixture();
        // Each window kind is built here directly, not opened through the main window's actions.
        TListForm list(db, false);
        TSetupForm setup;
        TAboutForm about;
        const MainFormControls c(&f);
        const QList<const QWidget *> windows{&f, &list, &setup, &about, c.ValutForm, c.ZayForm};
        for (const QWidget *window : windows) {
            // Only direct children of the window, its central widget and its status bars are
            // checked, not deeper descendants.
            QList<const QObject *> owners{window};
            if (const auto *main = qobject_cast<const QMainWindow *>(window))
                owners << main->centralWidget();
            for (const QStatusBar *bar : window->findChildren<QStatusBar *>())
                owners << bar;
            for (const QObject *owner : owners)
                for (const QObject *child : owner->children()) {
                    // Widgets, actions and timers must carry a name; other objects, such as
                    // layouts, may stay unnamed.
                    const bool control = child->isWidgetType() || qobject_cast<const QAction *>(child) ||
                        qobject_cast<const QTimer *>(child);
                    QVERIFY2(
                        !control || !child->objectName().isEmpty(),
                        qPrintable(window->objectName() + u": a "_s + QLatin1String(child->metaObject()->className())));
                }
        }
        // The notification dialog is modal, so its check runs from WhenModal while the trigger
        // below is blocked inside the dialog.
        WhenModal([](QWidget *dialog) {
            QVERIFY(!dialog->objectName().isEmpty());
            for (const QObject *child : dialog->children())
                QVERIFY2(!child->isWidgetType() || !child->objectName().isEmpty(), child->metaObject()->className());
            // Closing the dialog ends the modal loop, so the trigger returns.
            dialog->close();
        });
        c.aNotify->trigger();
    }

    // ---- Exchangers list ----------------------------------------------------------------

    void listColumnClicks_data()
    {
        // The header checks read the modes this way: 0 and 1 sort by name, 2 and 3 by the third
        // column; even values are ascending and odd values descending.
        QTest::addColumn<QList<int>>("clicks");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("bls");
        // The fixture's two negative values show as "-". They come last when descending and first
        // when ascending.
        const QStringList blDown{u"12"_s, u"7"_s, u"5"_s, u"5"_s, u"2"_s, u"0"_s, u"0"_s, u"-"_s, u"-"_s};
        QStringList blUp{u"-"_s, u"-"_s, u"0"_s, u"0"_s, u"2"_s, u"5"_s, u"5"_s, u"7"_s, u"12"_s};
        QStringList namesDown = NamesAscending;
        std::reverse(namesDown.begin(), namesDown.end());
        // Starting from mode 3, a click on the sorted column flips the order, a click on the other
        // column starts it ascending, and the № column leaves the mode alone. For example, name,
        // name, then the third column gives 0, 1, then 2.
        QTest::newRow("first opening: BL descending") << QList<int>{} << 3 << QStringList() << blDown;
        QTest::newRow("BL: ascending, the missing BLs first") << QList<int>{2} << 2 << QStringList() << blUp;
        QTest::newRow("BL twice: descending again") << QList<int>{2, 2} << 3 << QStringList() << blDown;
        QTest::newRow("name: 1251 byte order") << QList<int>{1} << 0 << NamesAscending << QStringList();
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
        // ListSortMode is global and outlives each window, so it is set before the window reads
        // it.
        ListSortMode = 3;
        RatesDb db = exchangersFixture();
        TListForm f(db, false);
        f.show();
        for (int c : clicks)
            clickHeader(Control<QTableWidget>(&f, u"olv"_s), c);
        // The mode is checked by its number first, then by what the header shows, then by the
        // rows.
        QCOMPARE(int(ListSortMode), mode);
        // The header shows that order.
        const QHeaderView *header = Control<QTableWidget>(&f, u"olv"_s)->horizontalHeader();
        QVERIFY(header->isSortIndicatorShown());
        // Section 1 for modes 0 and 1, section 2 for modes 2 and 3.
        QCOMPARE(header->sortIndicatorSection(), mode < 2 ? 1 : 2);
        QCOMPARE(header->sortIndicatorOrder(), mode % 2 == 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
        if (!names.isEmpty())
            QCOMPARE(column(Control<QTableWidget>(&f, u"olv"_s), 1), names);
        if (!bls.isEmpty())
            QCOMPARE(column(Control<QTableWidget>(&f, u"olv"_s), 2), bls);
        // The list shows the table's own order, numbered from the top.
        QStringList order, numbers;
        // The window sorts db.Obmenniks itself, so its rows must match the records in their new
        // order, numbered 1 to n.
        for (int i = 0; i < db.Obmenniks.size(); ++i) {
            order << db.Obmenniks[i].name;
            numbers << QString::number(i + 1);
        }
        QCOMPARE(column(Control<QTableWidget>(&f, u"olv"_s), 1), order);
        QCOMPARE(column(Control<QTableWidget>(&f, u"olv"_s), 0), numbers);
        // Name lookups still find the reordered records.
        for (int i = 0; i < db.Obmenniks.size(); ++i)
            QCOMPARE(db.IndexOfObmennikByName(db.Obmenniks[i].name), i);
    }

    void listOrderOutlivesTheWindow()
    {
        // Mode 3 first, so the name click below changes the global mode to 0.
        ListSortMode = 3;
        RatesDb db = exchangersFixture();
        {
            TListForm f(db, false);
            f.show();
            clickHeader(Control<QTableWidget>(&f, u"olv"_s), 1);
        }
        db = exchangersFixture(); // a reload brings the file order back
        // The new window still lists names ascending: the order lives in the mode set by the
        // click, not in the rows of the closed window.
        TListForm again(db, false);
        QCOMPARE(column(Control<QTableWidget>(&again, u"olv"_s), 1), NamesAscending);
    }

    void listFilterCounts_data()
    {
        QTest::addColumn<bool>("filtrblchecked");
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("hidden");
        // The fixture has two zero values and two negative ones. The filter hides only the zeros,
        // leaving 7 of 9.
        QTest::newRow("zero BL hidden, missing BL shown") << true << 7 << 2;
        QTest::newRow("filter off") << false << 9 << 0;
    }

    void listFilterCounts()
    {
        QFETCH(bool, filtrblchecked);
        QFETCH(int, shown);
        QFETCH(int, hidden);
        ListSortMode = 3;
        RatesDb db = exchangersFixture();
        TListForm f(db, filtrblchecked);
        // Title and size are checked without showing the window.
        QCOMPARE(f.windowTitle(), QStringLiteral("Список всех обменных пунктов"));
        QCOMPARE(f.size(), QSize(342, 571));
        QCOMPARE(Control<QTableWidget>(&f, u"olv"_s)->rowCount(), shown);
        QCOMPARE(Control<QLabel>(&f, u"status2Panel0"_s)->text(), QStringLiteral("Показано обменников: %1").arg(shown));
        QCOMPARE(Control<QLabel>(&f, u"status2Panel1"_s)->text(), QStringLiteral("Скрыто фильтром: %1").arg(hidden));
        // With the filter on, no row in the third column reads "0"; with it off, some do.
        QCOMPARE(column(Control<QTableWidget>(&f, u"olv"_s), 2).contains(u"0"_s), !filtrblchecked);

        // An empty database gives no rows and both counts at zero, whatever the filter.
        RatesDb empty;
        TListForm none(empty, filtrblchecked);
        QCOMPARE(Control<QTableWidget>(&none, u"olv"_s)->rowCount(), 0);
        QCOMPARE(Control<QLabel>(&none, u"status2Panel0"_s)->text(), QStringLiteral("Показано обменников: 0"));
        QCOMPARE(Control<QLabel>(&none, u"status2Panel1"_s)->text(), QStringLiteral("Скрыто фильтром: 0"));
    }

    void listRowClickOpensWebAddressesOnly()
    {
        // Mode 0 sorts by name. The rows below are still found by name rather than by a fixed
        // index.
        ListSortMode = 0;
        RatesDb db = exchangersFixture();
        // 21 characters of address plus 400 x's, to check that a long address reaches the shell
        // whole.
        const QString longUrl = u"https://long.example/"_s + QString(400, u'x');
        db.Obmenniks[4].url = longUrl; // u"9 Обмен"_s
        db.Reindex();
        TListForm f(db, false);
        f.show();
        const QStringList names = column(Control<QTableWidget>(&f, u"olv"_s), 1);
        const struct {
            QString name;
            QString opened;
        } cases[] = {
            {u"9 Обмен"_s, longUrl},
            {u"alpha"_s, u"HTTP://alpha.example/"_s},
            {u"Альфа"_s, QString()}, // a bare host name
            {u"Alpha"_s, QString()}, // a local path
        };
        for (const auto &c : cases) {
            m_opened.clear();
            // Each click goes to the name column of that exchanger's row, wherever sorting put it.
            clickRow(Control<QTableWidget>(&f, u"olv"_s), int(names.indexOf(c.name)), 1);
            // The https address and the upper-case HTTP address are passed on unchanged. The bare
            // host and the local path are not passed at all.
            QCOMPARE(m_opened, c.opened.isEmpty() ? QStringList() : QStringList{c.opened});
            // A click leaves no row selected.
            QVERIFY(Control<QTableWidget>(&f, u"olv"_s)->selectedItems().isEmpty());
        }
        // Esc closes the window.
        QTest::keyClick(&f, Qt::Key_Escape);
        QVERIFY(!f.isVisible());
    }

    void aListOpensTheSampleExchangers()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        // The global mode is reset, since an earlier test may have changed it.
        ListSortMode = 3;
        int rows = -1;
        QString hidden;
        // The list window is modal: WhenModal reads it while the trigger is blocked, and the Close
        // button ends it.
        WhenModal([&](QWidget *w) {
            auto *list = qobject_cast<TListForm *>(w);
            QVERIFY(list);
            rows = Control<QTableWidget>(list, u"olv"_s)->rowCount();
            hidden = Control<QLabel>(list, u"status2Panel1"_s)->text();
            Control<QPushButton>(list, u"btnClose"_s)->click();
        });
        c.aList->trigger();
        // The zero-BL filter is on by default.
        const auto zero = std::count_if(f.database().Obmenniks.cbegin(), f.database().Obmenniks.cend(),
                                        [](const TRecObmenniks &o) { return o.bl == 0; });
        // Zeros are counted in the loaded sample database, so the expected numbers follow the
        // data. Without zeros, the check would not show the filter at work.
        QVERIFY(zero > 0);
        QCOMPARE(rows, f.database().Obmenniks.size() - zero);
        QCOMPARE(hidden, u"Скрыто фильтром: "_s + QString::number(zero));
    }

    // ---- Used currencies ----------------------------------------------------------------

    void usedCurrenciesRoundTrip()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        QCOMPARE(c.ValutForm->windowTitle(), QStringLiteral("Используемые валюты"));
        QCOMPARE(c.ValutForm->size(), QSize(500, 256));
        // As the user does it: a click on the entry (which gives its list the focus), then the arrow.
        auto move = [](QListWidget *from, const QString &name, QToolButton *arrow) {
            // The list must have focus for its arrow to be enabled, so the entry is clicked rather
            // than just made current.
            QListWidgetItem *item = from->findItems(name, Qt::MatchExactly).value(0);
            QVERIFY(item);
            from->scrollToItem(item);
            QTest::mouseClick(from->viewport(), Qt::LeftButton, {}, from->visualItemRect(item).center());
            QVERIFY(arrow->isEnabled());
            arrow->click();
        };
        // A pair with offers on screen before: after OK the table must follow the selectors.
        c.ComboValuta1->setCurrentIndex(c.ComboValuta1->findText(u"WebMoney WMZ"_s));
        // A pair is shown before the change, so the test can see the table rebuilt after OK.
        c.ComboValuta2->setCurrentIndex(c.ComboValuta2->findText(u"Сбербанк RUB"_s));
        c.aShow->trigger();
        QVERIFY(c.lv->rowCount() > 0);
        // Two currencies go unused, in this order; Bitcoin goes by a double click.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QVERIFY(v);
            // The sample offers 23 currencies, all in use at the start.
            QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count(), 23);
            QCOMPARE(Control<QListWidget>(v, u"list2"_s)->count(), 0);
            move(Control<QListWidget>(v, u"list1"_s), u"Сбербанк RUB"_s, Control<QToolButton>(v, u"btnAdd"_s));
            QListWidgetItem *btc =
                Control<QListWidget>(v, u"list1"_s)->findItems(u"Bitcoin BTC"_s, Qt::MatchExactly).value(0);
            Control<QListWidget>(v, u"list1"_s)->scrollToItem(btc);
            const QPoint at = Control<QListWidget>(v, u"list1"_s)->visualItemRect(btc).center();
            QTest::mouseClick(Control<QListWidget>(v, u"list1"_s)->viewport(), Qt::LeftButton, {}, at);
            // The first click selects the entry, and the double click on it moves it across.
            QTest::mouseDClick(Control<QListWidget>(v, u"list1"_s)->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(texts(Control<QListWidget>(v, u"list2"_s)), (QStringList{u"Сбербанк RUB"_s, u"Bitcoin BTC"_s}));
            QVERIFY(Control<QListWidget>(v, u"list1"_s)->selectedItems().isEmpty());
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        // Unused ids are joined by hyphens in the order moved. By this expectation, the first
        // currency moved has id 9 and the second has id 19.
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("9-19"));
        QCOMPARE(storedKey().value(u"no_used_valutas"_s)->string, QStringLiteral("9-19"));
        // 23 less the two unused currencies.
        QCOMPARE(c.ComboValuta1->count(), 21);
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
        QCOMPARE(c.ComboValuta2->findText(u"Bitcoin BTC"_s), -1);
        // The second currency picked is gone, so both selectors fall back to the first two
        // entries.
        QCOMPARE(c.ComboValuta1->currentIndex(), 0);
        QCOMPARE(c.ComboValuta2->currentIndex(), 1);
        const Settings &s = f.currentSettings();
        // The expected table is built from the same database, selectors and settings. Each of its
        // five columns is compared cell by cell.
        const BestTable shown =
            BuildBestTable(f.database(), c.ComboValuta1->currentText(), c.ComboValuta2->currentText(),
                           TableFilter{s.reservechecked, s.reserve, s.filtrblchecked, s.digits}, CalcState{});
        QCOMPARE(c.lv->rowCount(), int(shown.rows.size()));
        for (int r = 0; r < c.lv->rowCount(); ++r)
            for (int col = 0; col < 5; ++col)
                QCOMPARE(c.lv->item(r, col)->text(), shown.rows[r].texts[size_t(col)]);

        // The next opening lists them as unused; moving one back and closing without OK changes nothing.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QCOMPARE(texts(Control<QListWidget>(v, u"list2"_s)), (QStringList{u"Сбербанк RUB"_s, u"Bitcoin BTC"_s}));
            move(Control<QListWidget>(v, u"list2"_s), u"Bitcoin BTC"_s, Control<QToolButton>(v, u"btnDel"_s));
            v->close();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("9-19"));
        // The database still holds exactly the two unused currencies.
        QCOMPARE(f.database().NoUsedValutas.size(), 2);

        // Everything back and OK: the empty text.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            move(Control<QListWidget>(v, u"list2"_s), u"Bitcoin BTC"_s, Control<QToolButton>(v, u"btnDel"_s));
            move(Control<QListWidget>(v, u"list2"_s), u"Сбербанк RUB"_s, Control<QToolButton>(v, u"btnDel"_s));
            // All 23 are back in the first list before OK.
            QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count(), 23);
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        // No unused currencies are stored as the empty text, in memory and on disk, and the
        // selectors list all 23 again.
        QCOMPARE(f.currentSettings().no_used_valutas, QString());
        QCOMPARE(storedKey().value(u"no_used_valutas"_s)->string, QString());
        QCOMPARE(c.ComboValuta1->count(), 23);
    }

    void usedCurrenciesArrowsFollowTheFocus()
    {
        // Fill's first list goes to list1 and the second to list2: A and B on the left, C on the
        // right.
        TValutForm v;
        v.Fill({valuta(1, u"A"_s), valuta(2, u"B"_s)}, {valuta(3, u"C"_s)});
        v.show();
        QVERIFY(QTest::qWaitForWindowActive(&v));
        // Nothing selected: the arrow does nothing.
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        QCOMPARE(Control<QListWidget>(&v, u"list2"_s)->count(), 1);
        // Focus alone decides which arrow is enabled: list2's focus enables only the remove arrow,
        // list1's only the add arrow.
        Control<QListWidget>(&v, u"list2"_s)->setFocus();
        QVERIFY(!Control<QToolButton>(&v, u"btnAdd"_s)->isEnabled() &&
                Control<QToolButton>(&v, u"btnDel"_s)->isEnabled());
        Control<QListWidget>(&v, u"list1"_s)->setFocus();
        QVERIFY(Control<QToolButton>(&v, u"btnAdd"_s)->isEnabled() &&
                !Control<QToolButton>(&v, u"btnDel"_s)->isEnabled());
    }

    // Forwards with Tab every control comes in turn, each arrow right after the list it moves
    // out of, and works from the keyboard.
    void usedCurrenciesKeyboard()
    {
        TValutForm v;
        v.Fill({valuta(1, u"A"_s), valuta(2, u"B"_s)}, {valuta(3, u"C"_s)});
        v.show();
        QVERIFY(QTest::qWaitForWindowActive(&v));
        auto *list1 = Control<QListWidget>(&v, u"list1"_s);
        auto *list2 = Control<QListWidget>(&v, u"list2"_s);
        // list1 starts focused on row 1, entry B.
        list1->setFocus();
        list1->setCurrentRow(1);
        QList<QWidget *> chain{QApplication::focusWidget()};
        // Four Tabs visit five widgets. Space pressed on the add arrow moves B, the current entry
        // of list1.
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            chain << QApplication::focusWidget();
            if (chain.last() == Control<QToolButton>(&v, u"btnAdd"_s))
                QTest::keyClick(chain.last(), Qt::Key_Space);
        }
        QCOMPARE(chain,
                 (QList<QWidget *>{list1, Control<QToolButton>(&v, u"btnAdd"_s), list2,
                                   Control<QToolButton>(&v, u"btnDel"_s), Control<QPushButton>(&v, u"btnOK"_s)}));
        // B follows C, because moved entries are appended.
        QCOMPARE(texts(list2), (QStringList{u"C"_s, u"B"_s}));
    }

    // Entries carry their ids: of two currencies named alike, the one moved is the one stored.
    void usedCurrenciesSameNameKeepTheirIds()
    {
        TValutForm v;
        v.Fill({valuta(1, u"WMZ"_s), valuta(9002, u"WMZ"_s), valuta(-1, u"Минус"_s)}, {valuta(4, u"WMZ"_s)});
        v.show();
        QVERIFY(QTest::qWaitForWindowActive(&v));
        auto *list1 = Control<QListWidget>(&v, u"list1"_s);
        auto *list2 = Control<QListWidget>(&v, u"list2"_s);
        // Row 1 is the WMZ with id 9002. Once it moves, list1 reads WMZ(1), Минус, so row 1 is
        // then Минус.
        list1->setCurrentRow(1);
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        list1->setCurrentRow(1); // "Минус", now second
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        list2->setFocus(); // which enables its arrow
        // Row 0 of list2 is the WMZ with id 4 filled there at the start, and moved entries follow
        // it. After it goes back, list2 holds 9002 then -1.
        list2->setCurrentRow(0);
        Control<QToolButton>(&v, u"btnDel"_s)->click();
        QCOMPARE(v.unusedIds(), (QVector<int>{9002, -1}));
        // The two WMZ entries left in list1, ids 1 and 4, look alike; only the ids tell them
        // apart.
        QCOMPARE(texts(list1), (QStringList{u"WMZ"_s, u"WMZ"_s}));
        const QVector<int> listed = v.listedIds();
        // listedIds is compared as a set, so every one of the four ids must survive the moves, in
        // any order.
        QCOMPARE(QSet<int>(listed.cbegin(), listed.cend()), (QSet<int>{1, 9002, -1, 4}));
    }

    // OK never forgets the stored ids the window could not show: with no database loaded, and
    // an id that today's currencies lack. A negative id is stored and read back.
    void usedCurrenciesKeepWhatTheyCannotShow()
    {
        Settings stored = Settings::Defaults();
        stored.run_count = 1;
        stored.no_used_valutas = u"1-2-3"_s;
        // The stored text lists three ids before any window is made.
        QVERIFY(::SaveSettings(stored, SettingsFilePath(), 0, 0));
        {
            // Never shown, so never activated: no reload, no database.
            TMainForm empty;
            const MainFormControls c(&empty);
            WhenModal([&](QWidget *w) {
                auto *v = qobject_cast<TValutForm *>(w);
                // With no database, both lists are empty, yet OK must keep the stored ids.
                QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count() + Control<QListWidget>(v, u"list2"_s)->count(),
                         0);
                Control<QPushButton>(v, u"btnOK"_s)->click();
            });
            c.aNoUsedValutas->trigger();
            QCOMPARE(empty.currentSettings().no_used_valutas, u"1-2-3"_s);
            QCOMPARE(storedKey().value(u"no_used_valutas"_s)->string, u"1-2-3"_s);
        }
        // A negative id, a known id and a piece that is not a number.
        stored.no_used_valutas = u"-77777-9-abc"_s;
        QVERIFY(::SaveSettings(stored, SettingsFilePath(), 0, 0));
        TMainForm &f = form();
        const MainFormControls c(&f);
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QCOMPARE(texts(Control<QListWidget>(v, u"list2"_s)), QStringList{u"Сбербанк RUB"_s});
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        // The shown unused id comes first, then the stored id the database lacks, and the
        // non-number is dropped. 9, a hyphen, then -77777 gives "9--77777".
        QCOMPARE(f.currentSettings().no_used_valutas, u"9--77777"_s);
        QCOMPARE(storedKey().value(u"no_used_valutas"_s)->string, u"9--77777"_s);
        // The unused currency stays out of the selectors after OK.
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
    }

    // Each opening puts the window in the same place, the middle of the screen.
    void usedCurrenciesOpenWhereTheyOpenedBefore()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        f.move(f.pos() + QPoint(37, 23)); // a dialog left to itself would follow its parent
        QList<QRect> places;
        // Three openings, each closed at once, record the dialog's geometry.
        for (int i = 0; i < 3; ++i) {
            WhenModal([&](QWidget *w) {
                places << w->geometry();
                w->close();
            });
            c.aNoUsedValutas->trigger();
        }
        QCOMPARE(places.size(), 3);
        // Moving the main window must not move the dialog between openings.
        QCOMPARE(places[1], places[0]);
        QCOMPARE(places[2], places[0]);
        // Centred up to the window's frame, which the window system may add around it.
        const QPoint offCentre = places[0].center() - QApplication::primaryScreen()->availableGeometry().center();
        // The x and y offsets together may add up to 8 pixels.
        QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(u"%1, %2"_s.arg(offCentre.x()).arg(offCentre.y())));
    }

    // ---- Settings dialog ----------------------------------------------------------------

    void setupDialogLayoutAndLoad()
    {
        Settings s = Settings::Defaults();
        s.reserve = 0;
        s.reservechecked = true;
        TSetupForm d;
        d.Load(s);
        QCOMPARE(d.windowTitle(), QStringLiteral("Настройки"));
        QCOMPARE(d.size(), QSize(411, 263));
        // A threshold of 0 takes the filter's tick away at once.
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral("0"));
        QVERIFY(!Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
        QCOMPARE(Control<QSpinBox>(&d, u"editDigits"_s)->minimum(), 0);
        QCOMPARE(Control<QSpinBox>(&d, u"editDigits"_s)->maximum(), 10);
        // QSpinBox clamps to its range, so 15 becomes the maximum, 10.
        Control<QSpinBox>(&d, u"editDigits"_s)->setValue(15);
        QCOMPARE(Control<QSpinBox>(&d, u"editDigits"_s)->value(), 10);
        QCOMPARE(Control<QCheckBox>(&d, u"boxFiltr"_s)->text(), QStringLiteral("Фильтровать по размеру резерва"));
        QCOMPARE(Control<QCheckBox>(&d, u"box_refresh5"_s)->text(),
                 QStringLiteral("Обновлять курсы автоматически (каждые 5 минут)"));
        // Focus order: OK, Отмена, then the controls from the top.
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // Starting from OK, seven Tabs visit eight widgets.
        Control<QPushButton>(&d, u"btnOK"_s)->setFocus();
        QList<QWidget *> chain{QApplication::focusWidget()};
        for (int i = 0; i < 7; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            chain << QApplication::focusWidget();
        }
        QCOMPARE(chain,
                 (QList<QWidget *>{Control<QPushButton>(&d, u"btnOK"_s), Control<QPushButton>(&d, u"btnCancel"_s),
                                   Control<QCheckBox>(&d, u"boxFiltr"_s), Control<QLineEdit>(&d, u"editReserve"_s),
                                   Control<QSpinBox>(&d, u"editDigits"_s), Control<QCheckBox>(&d, u"boxFiltrZero"_s),
                                   Control<QCheckBox>(&d, u"box_refresh5"_s),
                                   Control<QCheckBox>(&d, u"box_show_banner"_s)}));
    }

    void setupReserveRules()
    {
        Settings s = Settings::Defaults();
        s.reserve = 1.5;
        s.reservechecked = true;
        TSetupForm d;
        d.Load(s);
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        // The threshold shows with a point, the separator that init sets.
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral("1.5"));
        QVERIFY(Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
        // Typing 0.5: the first keystroke makes the text exactly u"0"_s.
        Control<QLineEdit>(&d, u"editReserve"_s)->setFocus();
        Control<QLineEdit>(&d, u"editReserve"_s)->clear();
        // After "0" the filter is unticked, and the ".5" that follows does not tick it again.
        QTest::keyClicks(Control<QLineEdit>(&d, u"editReserve"_s), u"0.5"_s);
        QVERIFY(!Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
        Control<QCheckBox>(&d, u"boxFiltr"_s)->setChecked(true);
        QTest::keyClicks(Control<QLineEdit>(&d, u"editReserve"_s), u"0"_s);
        QVERIFY(Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked()); // u"0.50"_s: only the exact text counts
        // Leaving an empty edit writes 0; blanks are not empty.
        Control<QLineEdit>(&d, u"editReserve"_s)->setText(u" "_s);
        Control<QSpinBox>(&d, u"editDigits"_s)->setFocus();
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral(" "));
        Control<QLineEdit>(&d, u"editReserve"_s)->setFocus();
        // Cleared and left, the edit reads "0", which unticks the filter just as a typed zero
        // does.
        Control<QLineEdit>(&d, u"editReserve"_s)->clear();
        Control<QSpinBox>(&d, u"editDigits"_s)->setFocus();
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral("0"));
        QVERIFY(!Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
    }

    void setupOkSavesAndApplies_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("reserve");
        // Each text must parse: a point or a comma as separator, an exponent, and blanks around
        // the number.
        QTest::newRow("point") << u"1.5"_s << 1.5;
        QTest::newRow("comma") << u"1,5"_s << 1.5;
        QTest::newRow("exponent") << u"2e3"_s << 2000.0;
        QTest::newRow("blanks around") << u" 5 "_s << 5.0;
    }

    void setupOkSavesAndApplies()
    {
        QFETCH(QString, typed);
        QFETCH(double, reserve);
        TMainForm &f = form();
        const MainFormControls c(&f);
        c.ComboValuta1->setCurrentIndex(c.ComboValuta1->findText(u"WebMoney WMZ"_s));
        c.ComboValuta2->setCurrentIndex(c.ComboValuta2->findText(u"Сбербанк RUB"_s));
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            QVERIFY(d);
            Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(false);
            Control<QLineEdit>(d, u"editReserve"_s)->setText(typed);
            Control<QSpinBox>(d, u"editDigits"_s)->setValue(5);
            Control<QCheckBox>(d, u"boxFiltrZero"_s)->setChecked(false);
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        c.aSetup->trigger();
        // The reserve is parsed from the typed text; for example, "2e3" gives 2000.
        QCOMPARE(f.currentSettings().reserve, reserve);
        QVERIFY(!f.currentSettings().reservechecked);
        QVERIFY(!f.currentSettings().filtrblchecked);
        QCOMPARE(f.currentSettings().digits, 5);
        RegKeyFile key = storedKey();
        // The numbers reach the file as dwords: digits as 5 and the unticked zero filter as 0.
        QCOMPARE(key.value(u"digits"_s)->dword, 5u);
        QCOMPARE(key.value(u"filtrblchecked"_s)->dword, 0u);
        // The table was rebuilt with five digits.
        QVERIFY(c.lv->rowCount() > 0);
        // Takes cell (0,2)'s text after the first point, up to a blank. "12.34567 x" gives
        // "34567", five digits.
        QCOMPARE(c.lv->item(0, 2)->text().section(u'.', 1).section(u' ', 0, 0).size(), 5);
    }

    void setupEnterInTheEmptyReserveIsOk()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            // Return in the cleared edit accepts the dialog. The empty reserve counts as 0, which
            // also clears the filter's tick.
            Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(true);
            Control<QLineEdit>(d, u"editReserve"_s)->clear();
            QTest::keyClick(Control<QLineEdit>(d, u"editReserve"_s), Qt::Key_Return);
        });
        c.aSetup->trigger();
        QCOMPARE(f.currentSettings().reserve, 0.0);
        QVERIFY(!f.currentSettings().reservechecked);
        QCOMPARE(storedKey().value(u"reservechecked"_s)->dword, 0u);
    }

    void setupCancelEscAndBadReserveChangeNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        // Three ways to dismiss, plus an OK rejected for an unparsable reserve followed by Отмена.
        // Only the last case raises a message.
        QTest::newRow("Отмена") << u"cancel"_s << QString();
        QTest::newRow("Esc") << u"esc"_s << QString();
        QTest::newRow("close box") << u"close"_s << QString();
        QTest::newRow("reserve not a number, then Отмена")
            << u"bad"_s << u"Величина резерва: '1.5x' не является числом"_s;
    }

    void setupCancelEscAndBadReserveChangeNothing()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        Settings stored = Settings::Defaults();
        stored.reservechecked = true;
        stored.filtrblchecked = true;
        // Non-default values are stored first, so any leak of the dialog's edits would show
        // against them.
        stored.reserve = 3;
        stored.digits = 4;
        // The folder is made first in case it does not exist.
        QVERIFY(QDir().mkpath(QFileInfo(SettingsFilePath()).absolutePath()));
        QVERIFY(::SaveSettings(stored, SettingsFilePath(), 0, 0));
        TMainForm &f = form();
        const MainFormControls c(&f);
        // The file's bytes before the dialog; they must come out identical.
        const QByteArray before = [] {
            QFile file(SettingsFilePath());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        const Settings old = f.currentSettings();
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            // Every field is changed, the reserve to text that is not a number, so each way of
            // leaving must drop all of them.
            Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(false);
            Control<QCheckBox>(d, u"boxFiltrZero"_s)->setChecked(false);
            Control<QSpinBox>(d, u"editDigits"_s)->setValue(7);
            Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(true);
            Control<QLineEdit>(d, u"editReserve"_s)->setText(u"1.5x"_s);
            if (how == u"cancel"_s)
                Control<QPushButton>(d, u"btnCancel"_s)->click();
            else if (how == u"esc"_s)
                QTest::keyClick(d, Qt::Key_Escape);
            else if (how == u"close"_s)
                d->close();
            else {
                // The dialog stays, every edit in it, the field marked and in focus.
                Control<QPushButton>(d, u"btnOK"_s)->click();
                QVERIFY(d->isVisible());
                QCOMPARE(QApplication::activeModalWidget(), d);
                QLineEdit *edit = Control<QLineEdit>(d, u"editReserve"_s);
                QVERIFY(edit->property("invalid").toBool());
                QVERIFY(edit->hasFocus());
                QCOMPARE(edit->selectedText(), u"1.5x"_s);
                QCOMPARE(Control<QSpinBox>(d, u"editDigits"_s)->value(), 7);
                QVERIFY(!Control<QCheckBox>(d, u"boxFiltrZero"_s)->isChecked());
                QVERIFY(Control<QCheckBox>(d, u"box_refresh5"_s)->isChecked());
                // Typing takes the mark away.
                QTest::keyClicks(edit, u"y"_s);
                QVERIFY(!edit->property("invalid").toBool());
                Control<QPushButton>(d, u"btnCancel"_s)->click();
            }
        });
        c.aSetup->trigger();
        // Only the rejected OK shows a box, and its text names the bad value.
        QCOMPARE(m_messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(f.currentSettings().reservechecked, old.reservechecked);
        QCOMPARE(f.currentSettings().filtrblchecked, old.filtrblchecked);
        QCOMPARE(f.currentSettings().reserve, old.reserve);
        QCOMPARE(f.currentSettings().digits, old.digits);
        QCOMPARE(f.currentSettings().refresh5, old.refresh5);
        QFile file(SettingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // A full disk at OK (made real with the file size limit): the message says so, the dialog
    // stays with its edits and the settings in memory stay as they were; OK again, once the
    // disk has room, saves and closes.
    void setupFullDiskAtOkSaysSo()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        const Settings old = f.currentSettings();
        const QByteArray before = ReadFile(SettingsFilePath());
        bool stayedOpen = false;
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            QVERIFY(d);
            // Digits become 7 if they are 6, and 6 otherwise, so OK always has a change to save.
            Control<QSpinBox>(d, u"editDigits"_s)->setValue(old.digits == 6 ? 7 : 6);
            // The save fails under the zero file-size limit.
            clickOnAFullDisk(Control<QPushButton>(d, u"btnOK"_s));
            stayedOpen = d->isVisible();
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages[0].startsWith(u"Настройки не сохранены: "_s), qPrintable(m_messages[0]));
            QCOMPARE(f.currentSettings().digits, old.digits);
            QCOMPARE(ReadFile(SettingsFilePath()), before);
            // With the limit lifted, the second OK saves and closes, which lets the trigger below
            // return.
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        c.aSetup->trigger();
        QVERIFY(stayedOpen);
        // Still one message: the successful save reports nothing.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(f.currentSettings().digits, old.digits == 6 ? 7 : 6);
        QCOMPARE(storedKey().value(u"digits"_s)->dword, quint32(f.currentSettings().digits));
    }

    // The same for the used currencies: the choice is kept in the window, not lost.
    void usedCurrenciesFullDiskAtOkSaysSo()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        const QByteArray before = ReadFile(SettingsFilePath());
        bool stayedOpen = false;
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QVERIFY(v);
            auto *list1 = Control<QListWidget>(v, u"list1"_s);
            list1->setFocus();
            // The first entry goes to the unused list, so OK has something to save.
            list1->setCurrentRow(0);
            Control<QToolButton>(v, u"btnAdd"_s)->click();
            clickOnAFullDisk(Control<QPushButton>(v, u"btnOK"_s));
            stayedOpen = v->isVisible();
            QCOMPARE(m_messages.size(), 1);
            QVERIFY2(m_messages[0].startsWith(u"Настройки не сохранены: "_s), qPrintable(m_messages[0]));
            // Nothing reached memory or disk, and the move is still shown in the window.
            QCOMPARE(f.currentSettings().no_used_valutas, QString());
            QCOMPARE(ReadFile(SettingsFilePath()), before);
            QCOMPARE(Control<QListWidget>(v, u"list2"_s)->count(), 1);
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QVERIFY(stayedOpen);
        QCOMPARE(m_messages.size(), 1);
        // After the second OK, the text is set and matches the file.
        QVERIFY(!f.currentSettings().no_used_valutas.isEmpty());
        QCOMPARE(storedKey().value(u"no_used_valutas"_s)->string, f.currentSettings().no_used_valutas);
    }

    // ---- Banner -------------------------------------------------------------------------

    void bannerDrawsNeverRepeat()
    {
        // A fixed seed gives the same draws on every run.
        QRandomGenerator rng(20261217);
        int last = 1;
        QSet<int> firsts, seen;
        // Drawing from 1, 200 draws must give 2 and 3 and nothing else.
        for (int run = 0; run < 200; ++run)
            firsts << DrawBanner(1, rng);
        QCOMPARE(firsts, (QSet<int>{2, 3}));
        // Chained draws stay in 1 to 3, never repeat the previous number, and reach all three
        // values.
        for (int i = 0; i < 300; ++i) {
            const int n = DrawBanner(last, rng);
            QVERIFY(n >= 1 && n <= 3);
            QVERIFY(n != last);
            seen << n;
            last = n;
        }
        QCOMPARE(seen.size(), 3);
        // The drawn number goes into the image's file name under the base URL.
        QCOMPARE(BannerUrl(u"http://h:1"_s, 2).toString(),
                 QStringLiteral("http://h:1/wp-content/plugins/vexboard/images/88x31_2.gif"));
    }

    void bannerFetchOutcomes_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorPart");
        // An empty 200 reply is an outcome of its own, with no error text.
        QTest::newRow("empty body") << httpOk({}) << false << int(BannerResult::Empty) << QString();
        QTest::newRow("error status") << QByteArray(
                                             "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                                      << false << int(BannerResult::Failed) << QString(u"сервер ответил кодом 404"_s);
        // The announced length is one byte over the limit, yet only six bytes follow, so the
        // refusal must come from the header.
        QTest::newRow("announced too large")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1048577\r\nConnection: close\r\n\r\nGIF89a") << false
            << int(BannerResult::Failed) << QString(u"больше 1048576 байт"_s);
        // No length is given: the body streams ten bytes past the limit before the server closes.
        QTest::newRow("too large without a length")
            << QByteArray("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + QByteArray(MaxBannerBytes + 10, 'x'))
            << false << int(BannerResult::Failed) << QString(u"больше 1048576 байт"_s);
        // The silent server lets the 300 ms timeout set in the test run out.
        QTest::newRow("no answer in time")
            << QByteArray() << true << int(BannerResult::Failed) << QString(u"не ответил за 0.3 с"_s);
    }

    void bannerFetchOutcomes()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, silent);
        QFETCH(int, status);
        QFETCH(QString, errorPart);
        FixedServer server;
        server.reply = reply;
        server.silent = silent;
        NetworkService network;
        BannerFetch fetch(network);
        fetch.setTimeoutMs(300);
        QSignalSpy done(&fetch, &BannerFetch::finished);
        fetch.start(BannerUrl(server.baseUrl(), 2));
        // Ten seconds is only an upper bound on the wait.
        QVERIFY(done.wait(10000));
        // The first argument of the first emission.
        const auto result = done.at(0).at(0).value<BannerResult>();
        QCOMPARE(int(result.status), status);
        // An empty part is contained in any text, so those rows check only the status.
        QVERIFY2(result.error.contains(errorPart), qPrintable(result.error));
        if (!errorPart.isEmpty())
            QVERIFY(result.error.contains(server.baseUrl()));
        QVERIFY(!fetch.busy());
    }

    void bannerInTheMainWindow()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        // The creation's rotation fetched a banner from the reference server: 2 or 3.
        QVERIFY(f.currentSettings().show_banner);
        // The creation's fetch may still be running, so the check retries until a movie is set and
        // no fetch is busy.
        QTRY_VERIFY(c.image_banner->movie() && !c.bannerFetch->busy());
        QVERIFY(c.image_banner->isVisible());
        QCOMPARE(c.image_banner->size(), QSize(88, 31));
        // The movie is 88 by 31, has more than one frame and is playing.
        QCOMPARE(c.image_banner->movie()->frameRect().size(), QSize(88, 31));
        QVERIFY(c.image_banner->movie()->frameCount() > 1);
        QCOMPARE(c.image_banner->movie()->state(), QMovie::Running);
        QVERIFY2(m_firstBanner == 2 || m_firstBanner == 3, qPrintable(QString::number(m_firstBanner)));

        // Each tick another number and another picture.
        for (int i = 0; i < 4; ++i) {
            // Each of the four ticks must draw a number other than the last one and swap in a new
            // movie.
            const int before = LastBanner;
            QMovie *old = c.image_banner->movie();
            Tick(c.Timer_show_banner);
            QVERIFY(LastBanner != before);
            QTRY_VERIFY(c.image_banner->movie() != old);
        }
        QVERIFY(m_messages.isEmpty());

        // A closed port: the picture stays, and the failure is reported once, not at every tick.
        QMovie *kept = c.image_banner->movie();
        // Listening then closing leaves a port that refuses connections.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const QString closedUrl = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        closed.close();
        DeploymentValues().ServerBaseUrl = closedUrl;
        // Three failing ticks, each awaited, give one message.
        for (int i = 0; i < 3; ++i) {
            Tick(c.Timer_show_banner);
            QTRY_VERIFY(!c.bannerFetch->busy());
        }
        QCOMPARE(m_messages.size(), 1);
        QVERIFY2(m_messages[0].startsWith(u"Не удалось загрузить баннер "_s + closedUrl), qPrintable(m_messages[0]));
        QCOMPARE(c.image_banner->movie(), kept);

        // A body that is no GIF is a failure too, still not shown again.
        FixedServer garbage;
        garbage.reply = httpOk("this is not a picture");
        DeploymentValues().ServerBaseUrl = garbage.baseUrl();
        Tick(c.Timer_show_banner);
        // The request count proves the fetch reached the garbage server before the messages are
        // checked.
        QTRY_VERIFY(garbage.requests == 1 && !c.bannerFetch->busy());
        // The failure streak carries on across failure kinds, so there is no second message.
        QCOMPARE(m_messages.size(), 1);
        QCOMPARE(c.image_banner->movie(), kept);

        // Once a banner loads again, the next failure is shown again.
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
        Tick(c.Timer_show_banner);
        QTRY_VERIFY(c.image_banner->movie() != kept);
        DeploymentValues().ServerBaseUrl = garbage.baseUrl();
        Tick(c.Timer_show_banner);
        QTRY_COMPARE(m_messages.size(), 2);
        // The exact text for a body that is not a GIF.
        QCOMPARE(m_messages[1], QStringLiteral("Баннер не является изображением GIF"));
        // The reference server again for the rest of the test.
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();

        // Switched off: hidden, and a tick neither draws nor fetches.
        WhenModal([](QWidget *d) {
            Control<QCheckBox>(d, u"box_show_banner"_s)->setChecked(false);
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        c.aSetup->trigger();
        // LastBanner staying the same and no busy fetch show that the tick did nothing.
        const int last = LastBanner;
        Tick(c.Timer_show_banner);
        QVERIFY(!c.image_banner->isVisible());
        QCOMPARE(LastBanner, last);
        QVERIFY(!c.bannerFetch->busy());

        // Switched on in the settings dialog: shown and fetched at once.
        WhenModal([](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            Control<QCheckBox>(d, u"box_show_banner"_s)->setChecked(true);
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        // The current movie is kept, to see a new one arrive.
        QMovie *before = c.image_banner->movie();
        c.aSetup->trigger();
        QVERIFY(c.image_banner->isVisible());
        QVERIFY(LastBanner != last);
        QTRY_VERIFY(c.image_banner->movie() != before);
    }

    void bannerClick()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        // Only the left button opens the home page.
        QTest::mouseClick(c.image_banner, Qt::RightButton);
        QVERIFY(m_opened.isEmpty());
        QTest::mouseClick(c.image_banner, Qt::LeftButton);
        QCOMPARE(m_opened, QStringList{u"https://home.example/"_s});
    }

    // ---- About, home, help --------------------------------------------------------------

    void aboutLinks()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        QStringList shownTexts, targets;
        QList<bool> visited;
        WhenModal([&](QWidget *w) {
            auto *a = qobject_cast<TAboutForm *>(w);
            QVERIFY(a);
            QCOMPARE(a->windowTitle(), QStringLiteral("О программе Pultaro Monitor"));
            QCOMPARE(a->size(), QSize(413, 234));
            QCOMPARE(Control<QLabel>(a, u"lblname"_s)->text(), QStringLiteral("Pultaro Monitor 1.3"));
            QCOMPARE(Control<QLabel>(a, u"Image1"_s)->pixmap().size(), QSize(50, 50));
            // The four links are clicked in turn, recording each one's text and whether it then
            // counts as visited.
            for (LinkLabel *link : {Control<LinkLabel>(a, u"lblHome"_s), Control<LinkLabel>(a, u"lblRefresh"_s),
                                    Control<LinkLabel>(a, u"lblMail"_s), Control<LinkLabel>(a, u"lblCreator"_s)}) {
                shownTexts << link->text();
                QTest::mouseClick(link, Qt::LeftButton);
                visited << link->visited();
            }
            // A shell that cannot open the target leaves the link unvisited.
            m_shellSucceeds = false;
            // The creator link is clicked again with the shell failing. Targets then holds five
            // entries, the creator's twice, while visited was recorded before this click.
            QTest::mouseClick(Control<LinkLabel>(a, u"lblCreator"_s), Qt::LeftButton);
            targets = m_opened;
            QTest::keyClick(a, Qt::Key_Escape);
        });
        c.aAbout->trigger();
        QCOMPARE(shownTexts,
                 (QStringList{u"https://home.example/"_s, u"https://home.example/"_s, u"support@pultaro.example"_s,
                              u"https://developer.example/"_s}));
        // Home and refresh share one target; the mail link gets a mailto target with a subject.
        QCOMPARE(targets,
                 (QStringList{u"https://home.example/"_s, u"https://home.example/"_s,
                              u"mailto:support@pultaro.example?subject=\"Со страницы 'О программе Pultaro Monitor'\""_s,
                              u"https://developer.example/"_s, u"https://developer.example/"_s}));
        QCOMPARE(visited, (QList<bool>{true, true, true, true}));

        // A fresh dialog, with the shell failing from the start.
        m_shellSucceeds = false;
        m_opened.clear();
        WhenModal([&](QWidget *w) {
            auto *a = qobject_cast<TAboutForm *>(w);
            QTest::mouseClick(Control<LinkLabel>(a, u"lblHome"_s), Qt::LeftButton);
            visited = {Control<LinkLabel>(a, u"lblHome"_s)->visited()};
            Control<QPushButton>(a, u"btnOK"_s)->click();
        });
        c.aAbout->trigger();
        // The shell was asked once, yet the link stays unvisited.
        QCOMPARE(visited, QList<bool>{false});
        QCOMPARE(m_opened.size(), 1);
    }

    // A link reacts on its text only, and the keyboard reaches and opens each of them.
    void aboutLinksOnTheirTextAndByKeyboard()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        QStringList keyed;
        QStringList chain; // the names: the window is gone when they are compared
        WhenModal([&](QWidget *w) {
            auto *a = qobject_cast<TAboutForm *>(w);
            QVERIFY(a);
            QVERIFY(QTest::qWaitForWindowActive(a));
            // Where the row's label used to reach: right of the home page's text.
            const QPoint beside = Control<LinkLabel>(a, u"lblHome"_s)->geometry().topRight() + QPoint(30, 5);
            // No widget sits beside the text, so the click lands on the dialog itself.
            QCOMPARE(a->childAt(beside), nullptr);
            QTest::mouseClick(a, Qt::LeftButton, {}, beside);
            QVERIFY(m_opened.isEmpty());
            // OK keeps the focus, and the click opened nothing.
            QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(a, u"btnOK"_s));
            // Four Tabs reach the links in turn. Return and Space alternate, and each key opens
            // its link.
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QVERIFY(QApplication::focusWidget());
                chain << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Space : Qt::Key_Return);
            }
            keyed = m_opened;
            QVERIFY(a->isVisible()); // Enter on a link opens it, it does not end the dialog
            Control<QPushButton>(a, u"btnOK"_s)->click();
        });
        c.aAbout->trigger();
        QCOMPARE(chain, (QStringList{u"lblHome"_s, u"lblRefresh"_s, u"lblMail"_s, u"lblCreator"_s}));
        QCOMPARE(keyed.size(), 4);
        QCOMPARE(keyed[0], u"https://home.example/"_s);
        QVERIFY(keyed[2].startsWith(u"mailto:support@pultaro.example"_s));
    }

    void homeAndHelp()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        // The home action opens the deployment's home page.
        c.aHome->trigger();
        QCOMPARE(m_opened, QStringList{u"https://home.example/"_s});

        // The build writes help.pdf beside the executables.
        const QStringList saved = HelpFileDirs();
        HelpFileDirs() = {QStringLiteral(PULTARO_BIN_DIR)};
        m_opened.clear();
        // F1, whatever the current folder is.
        const QString current = QDir::currentPath();
        // The working folder moves to a temporary one for F1 and is put back right after, so the
        // lookup cannot lean on a relative path.
        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_F1);
        QDir::setCurrent(current);
        const QString help = QDir(QStringLiteral(PULTARO_BIN_DIR)).filePath(u"help.pdf"_s);
        QCOMPARE(m_opened, QStringList{help});
        QVERIFY(m_messages.isEmpty());
        QFile pdf(help);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // Each "/Type /Pages" also matches "/Type /Page", so those are subtracted, leaving at
        // least three page objects.
        QVERIFY(bytes.count("/Type /Page") - bytes.count("/Type /Pages") >= 3);

        QTemporaryDir empty;
        HelpFileDirs() = {empty.path(), QStringLiteral(PULTARO_BIN_DIR)};
        m_opened.clear();
        c.aHelp->trigger();
        QCOMPARE(m_opened, QStringList{help}); // the first folder that holds it

        // No folder holds the file, so nothing opens, and one message names the path tried, after
        // a colon and a carriage return.
        HelpFileDirs() = {empty.path()};
        m_opened.clear();
        c.aHelp->trigger();
        QVERIFY(m_opened.isEmpty());
        QCOMPARE(m_messages,
                 QStringList{u"Файл справки help.pdf не найден:\r"_s + QDir(empty.path()).filePath(u"help.pdf"_s)});
        HelpFileDirs() = saved;
    }

    // ---- Tray ---------------------------------------------------------------------------

    void trayMenuAndActions()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        QStringList names;
        // Separators are recorded as "-", so the menu's layout is compared as one list.
        for (QAction *a : c.PopupMenu1->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        QCOMPARE(names,
                 (QStringList{u"aReload"_s, u"aSetup"_s, u"aList"_s, u"aCalc"_s, u"aNotify"_s, u"-"_s, u"aHome"_s,
                              u"aAbout"_s, u"aHelp"_s, u"-"_s, u"aMinimize"_s, u"aExit"_s}));
        QCOMPARE(c.RzTrayIcon1->contextMenu(), c.PopupMenu1);
        // The icon stays hidden while the window is shown.
        QVERIFY(!c.RzTrayIcon1->isVisible());
        // Nothing stands disabled for want of a window.
        for (QAction *a : f.findChildren<QAction *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }

    void minimiseToTheTrayAndBack()
    {
        TMainForm &f = form();
        const MainFormControls c(&f);
        // The tray is declared available, whatever the desktop offers.
        TrayAvailableHandler() = [] { return true; };
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        // Esc sends the window to the tray: the icon shows, the window hides, and closing the last
        // window no longer quits.
        QTest::keyClick(&f, Qt::Key_Escape);
        QVERIFY(c.RzTrayIcon1->isVisible());
        QVERIFY(!f.isVisible());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        // The timers go on in the tray.
        QVERIFY(c.Timer5min->isActive() && c.Timer_show_banner->isActive());

        // A single click leaves the window hidden. A double click brings it back, hides the icon
        // and turns quitting on the last window back on.
        c.RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!f.isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
        QVERIFY(!c.RzTrayIcon1->isVisible());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());

        // Again: the icon comes back.
        c.aMinimize->trigger();
        QVERIFY(c.RzTrayIcon1->isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());

        // No notification area: only minimised, never hidden without a way back.
        TrayAvailableHandler() = [] { return false; };
        c.aMinimize->trigger();
        QVERIFY(f.isVisible());
        QVERIFY(f.isMinimized());
        QVERIFY(!c.RzTrayIcon1->isVisible());
        // The window is restored from the minimised state before the test ends.
        f.showNormal();
    }
};

int main(int argc, char **argv)
{
    // The isolated home is set up before the application object is made.
    UseIsolatedHome();
    Application app(argc, argv);
    TstAuxWindows test;
    // qExec runs initTestCase first, then each test function between init and cleanup.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_auxwindows.moc"
