#include "app/application.h"
#include "app/historycommands.h"
#include "app/mainform.h"
#include "app/mainlayout.h"
#include "history/historystore.h"
#include "history/sqlitedb.h"
#include "settings/regfile.h"
#include "settings/settings.h"
#include "app/statuspanel.h"
#include "widgets/valutacombo.h"
#include "dialogs/loadform.h"
#include "isolatedhome.h"
#include "net/download.h"
#include "ratesdb/ratesservice.h"
#include "util/textutil.h"
#include "mainformcontrols.h"
#include "deploymentoverride.h"
#include "sampleserver.h"
#include "serverprocess.h"
#include "showntext.h"
#include "testfiles.h"
#include "ziparchive.h"
#include "util/deployment.h"
#include "util/errors.h"
#include "util/textutil.h"
#include "app/ui.h"
#include "tablecells.h"
#include "testconstants.h"

#include <QKeySequence>
#include <QSet>
#include <QAction>
#include <QCheckBox>
#include <QPushButton>
#include <QSpinBox>
#include <QClipboard>
#include <QEnterEvent>
#include <QLayout>
#include <QStatusBar>
#include <QMenu>
#include <QToolBar>
#include <QToolTip>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QRegularExpression>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

#include <array>
#include <cstdio>
#include <unistd.h>
#include <stdexcept>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

int rowOf(const QTableWidget *lv, const QString &name)
{
    const QStringList names = ColumnTexts(lv, 0);
    return int(names.indexOf(name));
}

// The window's working folders, in the user's cache directory: the download's, and the archive
// set aside during a reload (both of this process).
QString cacheDir() { return QStandardPaths::writableLocation(QStandardPaths::CacheLocation) + u'/'; }
QString workDir() { return WorkingPlaces().tempDir; }
QString asideArchive() { return WorkingPlaces().asideArchive(); }

// The user's choice of an item, as the list raises it.
void choose(ValutaCombo *combo, const QString &name)
{
    const int at = combo->findText(name);
    QVERIFY(at >= 0);
    combo->setCurrentIndex(at);
    emit combo->activated(at);
}

// An object whose event handler fails, with nothing around it to catch the error.
class FailingReceiver : public QObject {
protected:
    bool event(QEvent *) override { throw PultaroError(u"Сбой обработчика"_s); }
};

// A rates server on this process's event loop that has the sample's archive and no banners.
class ArchiveOnlyServer : public QObject {
public:
    ArchiveOnlyServer()
    {
        QTemporaryDir dir;
        QList<ZipMember> members;
        for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
            QFile f(SampleDir + u'/' + QLatin1String(name));
            if (f.open(QIODevice::ReadOnly))
                members.append({name, f.readAll()});
        }
        const QString path = dir.filePath(u"data.dat"_s);
        if (MakeArchive(path, members, Password.toLatin1())) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                m_archive = f.readAll();
        }
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QTcpSocket::readyRead, this, [this, s] {
                    const QByteArray head = s->property("head").toByteArray() + s->readAll();
                    s->setProperty("head", head);
                    if (!head.contains("\r\n\r\n") || s->property("answered").toBool())
                        return;
                    s->setProperty("answered", true);
                    if (head.startsWith("GET /data.dat "))
                        s->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(m_archive.size()) +
                                 "\r\nConnection: close\r\n\r\n" + m_archive);
                    else
                        s->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                    s->disconnectFromHost();
                });
            }
        });
    }
    QString baseUrl() const { return u"http://127.0.0.1:%1"_s.arg(m_server.serverPort()); }
    bool ready() const { return m_archive.size() >= 1000 && m_server.isListening(); }

private:
    QTcpServer m_server;
    QByteArray m_archive;
};

} // namespace

class TstMainForm : public QObject {
    Q_OBJECT

    std::unique_ptr<ServerProcess> m_server;
    const DeploymentOverride m_deployment; // puts back what initTestCase sets
    std::unique_ptr<TMainForm> m_form;
    QStringList m_questions;
    QStringList m_infos;
    QList<bool> m_answers; // for the questions, in order; No when none is left
    QStringList m_opened;

    // The first activation: it reloads, and the progress window takes the focus for a while.
    void activate(TMainForm &form)
    {
        form.show();
        form.activateWindow();
        const QLabel *status = MainFormControls(&form).StatusPanels[0];
        QTRY_VERIFY(status->text().startsWith(u"База от "_s) && !form.reloading());
    }
    // A new window of a first run (No to both questions) whose first reload has finished.
    TMainForm &loadedForm()
    {
        m_form = std::make_unique<TMainForm>();
        activate(*m_form);
        // Back from the progress window, which took the activation for a while.
        m_form->activateWindow();
        if (!QTest::qWaitForWindowActive(m_form.get()) || !QTest::qWaitFor([this] { return !m_form->reloading(); }))
            qWarning("the main window did not come back");
        m_questions.clear();
        return *m_form;
    }
    // ... showing the pair that most tests look at.
    TMainForm &formOnThePair()
    {
        TMainForm &f = loadedForm();
        const MainFormControls c(&f);
        choose(c.ComboValuta1, u"WebMoney WMZ"_s);
        choose(c.ComboValuta2, u"Сбербанк RUB"_s);
        return f;
    }
    // Changes the settings as the user does, in the settings dialog.
    void setUp(TMainForm &f, const std::function<void(QWidget *)> &change)
    {
        WhenModal([change](QWidget *dialog) {
            change(dialog);
            Control<QPushButton>(dialog, u"btnOK"_s)->click();
        });
        MainFormControls(&f).aSetup->trigger();
    }
    // Another window of the program takes the focus and gives it back.
    void activateAgain(TMainForm &form)
    {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.close();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTRY_VERIFY(!form.reloading());
    }

    // The rates server's address points where nothing listens; its port.
    static int pointAtAClosedPort()
    {
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost))
            qWarning("no port to probe");
        deploymentValues().ServerBaseUrl = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
        return probe.serverPort();
    }
    // A new window, shown and activated, once its first reload has ended with a message.
    void showUntilAMessage()
    {
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        m_form->activateWindow();
        QTRY_VERIFY(!m_infos.isEmpty() && !m_form->reloading());
    }

    // Messages are noted, questions answered from m_answers.
    void answerMessages()
    {
        messageBoxHandler() = [this](MessageKind kind, const QString &text) {
            if (kind != MessageKind::Question) {
                m_infos << text;
                return true;
            }
            m_questions << text;
            return m_answers.isEmpty() ? false : m_answers.takeFirst();
        };
    }

private slots:
    void initTestCase()
    {
        m_server = startSampleServer();
        QVERIFY(m_server);
        answerMessages();
        shellOpenHandler() = [this](const QString &target) {
            m_opened << target;
            return true;
        };
    }

    void init()
    {
        // Every handler catches its own errors: one that reaches the application's last
        // resort has unwound through Qt's dispatch.
        QTest::failOnWarning(QRegularExpression(u"escaped its handler"_s));
        // A first run with no window, no settings and no working files.
        RemoveSettingsAndWorkingFiles();
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        m_questions.clear();
        m_infos.clear();
        m_answers.clear();
        m_opened.clear();
    }

    void cleanup() { CloseWindows(m_form); }

    // An error stops at the handler it was raised in: shown once, the handler abandoned, and
    // nothing left for the application's last resort.
    void errorsStopAtTheirHandler()
    {
        int ran = 0;
        bool after = false;
        QTimer timer;
        timer.setSingleShot(true);
        connect(&timer, &QTimer::timeout, &timer, guarded([&] {
            ++ran;
            throw PultaroError(u"Ошибка в обработчике"_s);
            after = true;
        }));
        timer.start(0);
        QTRY_COMPARE(ran, 1);
        QVERIFY(!after);
        QCOMPARE(m_infos, QStringList{u"Ошибка в обработчике"_s});

        // A member handler takes the signal's arguments it wants; other errors are shown too.
        QLineEdit edit;
        QString seen;
        connect(&edit, &QLineEdit::textChanged, &edit, guarded(&seen, [](QString *into, const QString &text) {
            *into = text;
            throw std::runtime_error("out of range");
        }));
        edit.setText(u"12"_s);
        QCOMPARE(seen, u"12"_s);
        QCOMPARE(m_infos.last(), u"out of range"_s);
        QVERIFY(runHandler([] {}));
        QCOMPARE(m_infos.size(), 2);

        // Without a guard the error does reach the last resort, which still shows it.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"escaped its handler"_s));
        FailingReceiver receiver;
        QEvent event(QEvent::User);
        QCoreApplication::sendEvent(&receiver, &event);
        QCOMPARE(m_infos.size(), 3);
        QCOMPARE(m_infos.last(), u"Сбой обработчика"_s);
    }

    void firstRun()
    {
        m_answers = {true, false}; // refresh every 5 minutes: yes; download: no (the first activation does anyway)
        m_form = std::make_unique<TMainForm>();
        TMainForm &f = *m_form;
        const MainFormControls c(&f);
        QCOMPARE(f.windowTitle(), QStringLiteral("Tarvex Monitor - лучшие курсы валют"));
        QCOMPARE(c.StatusPanels[0]->text(), QStringLiteral("База курсов не загружена"));
        setDecimalSeparator(u','); // the locale's, until the first database
        activate(f);
        QCOMPARE(m_questions,
                 (QStringList{u"Включить загрузку курсов каждые 5 минут?"_s, u"Загрузить курсы из Интернет?"_s}));
        QVERIFY(m_infos.isEmpty());
        QCOMPARE(f.windowTitle(), MainTitle);
        QCOMPARE(applicationTitle(), MainTitle);
        // No display name: the window system would append it to every window's caption.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());
        QVERIFY(f.currentSettings().refresh5);
        // Saved right after the answer, with the stored run count already one more.
        RegKeyFile key;
        QVERIFY(key.open(settingsFilePath(), SettingsKeyName));
        QCOMPARE(key.value(u"refresh5"_s)->dword, 1u);
        QCOMPARE(key.value(u"run_count"_s)->dword, 1u);

        QVERIFY(c.StatusPanels[0]->text().startsWith(u"База от "_s));
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 405 курсов"_s));
        QCOMPARE(decimalSeparator(), QChar(u'.'));
        // No stored pair: the first pair in the lists' order that has offers, not the first
        // currency against itself.
        QCOMPARE(c.ComboValuta1->currentIndex(), 0);
        QVERIFY(c.ComboValuta2->currentIndex() > 0);
        QVERIFY(c.btnObr->isEnabled());
        QVERIFY(c.lv->rowCount() > 0);
        for (int i = 1; i < c.ComboValuta2->currentIndex(); ++i) {
            choose(c.ComboValuta2, c.ComboValuta2->itemText(i));
            QCOMPARE(c.lv->rowCount(), 0);
        }
        QVERIFY(!QFile::exists(workDir()));
        QVERIFY(!QFile::exists(asideArchive()));

        // Still the first run: the questions were asked once; coming back from the progress
        // window or any other window of the program asks nothing and downloads nothing.
        m_questions.clear();
        const TLoadForm *last = LastLoadForm(&f);
        activateAgain(f);
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(LastLoadForm(&f), last);
        QVERIFY(f.currentSettings().refresh5);
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 405 курсов"_s));

        // With refresh5 off the 5-minute tick downloads nothing; with it on it does, leaving
        // alone what the user copied, and so does a reload the user asks for.
        setUp(f, [](QWidget *d) { Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(false); });
        Tick(c.Timer5min);
        QCOMPARE(LastLoadForm(&f), last);
        setUp(f, [](QWidget *d) { Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(true); });
        QGuiApplication::clipboard()->setText(QStringLiteral("Z123456789012"));
        Tick(c.Timer5min);
        QVERIFY(LastLoadForm(&f) != last);
        QTRY_VERIFY(!f.reloading());
        QVERIFY(m_questions.isEmpty());
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 405 курсов"_s));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Z123456789012"));
        c.aReload->trigger();
        QTRY_VERIFY(!f.reloading());
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Z123456789012"));

        // Coming back from another program is no activation of the program's window.
        f.activateWindow(); // back from the progress window first: that one is
        QVERIFY(QTest::qWaitForWindowActive(&f));
        m_questions.clear();
        QWindow foreign; // a window that is none of the program's widgets
        foreign.show();
        foreign.requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(&foreign));
        QTRY_VERIFY(!f.isActiveWindow());
        foreign.hide();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QVERIFY(m_questions.isEmpty());
    }

    void tableForAPair()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        choose(c.ComboValuta2, u"Сбербанк RUB"_s);
        QVERIFY(c.btnObr->isEnabled());
        QCOMPARE(c.lv->rowCount(), 21);
        QCOMPARE(c.lv->item(0, 0)->text(), QStringLiteral("MoneyFlow"));
        QCOMPARE(c.lv->item(0, 1)->text(), QStringLiteral("1.000 WMZ"));
        QCOMPARE(c.lv->item(0, 2)->text(), QStringLiteral("91.662 RUB"));
        QCOMPARE(c.lv->item(0, 3)->text(), u"44"_s + NB + u"801.0"_s);
        QCOMPARE(c.lv->item(0, 4)->text(), QStringLiteral("410"));
        QCOMPARE(c.StatusPanels[1]->text(), QStringLiteral("Всего курсов: 21"));
        QCOMPARE(c.StatusPanels[2]->text(), QStringLiteral("Средний курс: 89.009"));
        QCOMPARE(c.StatusPanels[3]->text(), u"Сумма резервов: 114"_s + NB + u"833"_s + NB + u"142.0 RUB"_s);
        QVERIFY(c.lv->hasFocus() || !f.isActiveWindow());
    }

    void marksPaintedGrayOrNot()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        QStringList items;
        for (int i = 0; i < c.ComboValuta2->count(); ++i)
            items << c.ComboValuta2->itemText(i);
        const QVector<bool> &received = c.ComboValuta2->marks();
        const QVector<bool> &given = c.ComboValuta1->marks();
        QCOMPARE(received.size(), items.size());
        const int rub = int(items.indexOf(u"Сбербанк RUB"_s));
        const int noOffers = int(items.indexOf(u"Kaspi Gold KZT"_s));
        QVERIFY(received[rub]);
        QVERIFY(!received[noOffers]);
        QVERIFY(!given[noOffers]);

        // What the open list shows: dark text for a pair with offers, gray for one without.
        c.ComboValuta2->showPopup();
        QAbstractItemView *view = c.ComboValuta2->view();
        QTRY_VERIFY(view->isVisible());
        const QImage shot = view->viewport()->grab().toImage();
        auto darkest = [&](int row) {
            const QRect r = view->visualRect(view->model()->index(row, 0));
            int dark = 255;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    dark = std::min(dark, qGray(shot.pixel(x, y)));
            return dark;
        };
        // An available item that is not the selected one, whose colours are the highlight's.
        int plainAvailable = -1;
        for (int i = 0; i < items.size() && plainAvailable < 0; ++i)
            if (received[i] && i != c.ComboValuta2->currentIndex())
                plainAvailable = i;
        QVERIFY(plainAvailable >= 0);
        QVERIFY2(darkest(plainAvailable) < 90, qPrintable(QString::number(darkest(plainAvailable))));
        QVERIFY2(darkest(noOffers) >= 120 && darkest(noOffers) <= 140, qPrintable(QString::number(darkest(noOffers))));
        c.ComboValuta2->hidePopup();
    }

    void pressOnTheWindowTakesTheFocusFromASelector()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        c.ComboValuta1->setFocus();
        QVERIFY(c.ComboValuta1->hasFocus());
        QTest::mousePress(f.centralWidget(), Qt::LeftButton, {}, QPoint(700, 10));
        QVERIFY(c.lv->hasFocus());
        c.editCalc1->show();
        c.editCalc1->setFocus();
        QTest::mousePress(f.centralWidget(), Qt::LeftButton, {}, QPoint(700, 10));
        QVERIFY(c.editCalc1->hasFocus()); // only a selector gives the focus away
        c.editCalc1->hide();
    }

    void reversalCarriesTheAmount()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        c.aCalc->trigger();
        QVERIFY(c.editCalc1->isVisible());
        QTest::keyClicks(c.editCalc1, u"100"_s);
        QCOMPARE(c.editCalc1->text(), QStringLiteral("100"));
        QTest::mouseClick(c.btnObr, Qt::LeftButton);
        QCOMPARE(c.ComboValuta1->currentText(), QStringLiteral("Сбербанк RUB"));
        QCOMPARE(c.ComboValuta2->currentText(), QStringLiteral("WebMoney WMZ"));
        QCOMPARE(c.editCalc1->text(), QString());
        QCOMPARE(c.editcalc2->text(), QStringLiteral("100"));
        QVERIFY(c.lv->rowCount() > 0);
        QVERIFY(ColumnTexts(c.lv, 2).first().startsWith(u"100.000 WMZ"_s));
        QTest::mouseClick(c.btnObr, Qt::LeftButton);
        QCOMPARE(c.ComboValuta1->currentText(), QStringLiteral("WebMoney WMZ"));
        QCOMPARE(c.editCalc1->text(), QStringLiteral("100"));
        c.editCalc1->clear();
        c.aCalc->trigger();
        QVERIFY(!c.editCalc1->isVisible());
    }

    void calculator()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        const int unitRows = c.lv->rowCount();
        c.aCalc->trigger();
        QCOMPARE(c.ComboValuta1->x(), 144);
        QCOMPARE(c.ComboValuta2->x(), 432);
        QCOMPARE(c.btnObr->x(), 612);
        QCOMPARE(c.lv->rowCount(), unitRows); // both fields empty: only the layout changes
        c.editCalc1->setFocus();
        QTest::keyClicks(c.editCalc1, u"1a0"_s);
        QCOMPARE(c.editCalc1->text(), QStringLiteral("10"));
        QVERIFY(c.editCalc1->hasFocus());
        QCOMPARE(c.lv->item(0, 1)->text(), QStringLiteral("10.000 WMZ"));
        QCOMPARE(c.lv->item(0, 2)->text(), QStringLiteral("916.620 RUB"));
        // A typed comma is the decimal point.
        c.editCalc1->clear();
        QTest::keyClicks(c.editCalc1, u"12,5"_s);
        QCOMPARE(c.editCalc1->text(), QStringLiteral("12.5"));
        QCOMPARE(c.lv->item(0, 1)->text(), QStringLiteral("12.500 WMZ"));

        // An amount some exchangers cannot cover: their rows go, the statistics stay.
        c.editCalc1->clear();
        QTest::keyClicks(c.editCalc1, u"1500"_s);
        const int left = c.lv->rowCount();
        QVERIFY(left > 0 && left < unitRows);
        QCOMPARE(c.StatusPanels[1]->text(), QStringLiteral("Всего курсов: %1").arg(left));
        QCOMPARE(c.StatusPanels[2]->text(), QStringLiteral("Средний курс: 89.009"));
        for (int r = 0; r < left; ++r) {
            const double amount = QString(c.lv->item(r, 2)->text()).remove(NB).section(u' ', 0, 0).toDouble();
            const double reserve = QString(c.lv->item(r, 3)->text()).remove(NB).toDouble();
            QVERIFY(amount <= reserve);
        }

        c.editcalc2->setFocus();
        QTest::keyClicks(c.editcalc2, u"5"_s);
        QCOMPARE(c.editCalc1->text(), QString());
        QCOMPARE(c.lv->item(0, 2)->text(), QStringLiteral("5.000 RUB"));

        c.aCalc->trigger();
        QCOMPARE(c.ComboValuta1->x(), 64);
        QCOMPARE(c.btnObr->x(), 452);
        QCOMPARE(c.lv->item(0, 1)->text(), QStringLiteral("1.000 WMZ"));
        QCOMPARE(c.editcalc2->text(), QStringLiteral("5")); // kept for the next time
        c.editcalc2->clear();
    }

    void headerClicksAndColumnWidths()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        QCOMPARE(f.sortDirection(), 1);
        const int reserveX = c.lv->horizontalHeader()->sectionViewportPosition(3) + 5;
        QTest::mouseClick(c.lv->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(reserveX, 5));
        QCOMPARE(f.sortDirection(), -1);
        QStringList reserves = ColumnTexts(c.lv, 3);
        for (int r = 1; r < reserves.size(); ++r)
            QVERIFY(QString(reserves[r - 1]).remove(NB).toDouble() >= QString(reserves[r]).remove(NB).toDouble());
        const int blX = c.lv->horizontalHeader()->sectionViewportPosition(4) + 5;
        QTest::mouseClick(c.lv->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(blX, 5));
        QCOMPARE(f.sortDirection(), 1);
        const QStringList bl = ColumnTexts(c.lv, 4);
        QCOMPARE(bl.first(), QStringLiteral("-"));
        QCOMPARE(bl.last(), QStringLiteral("1200"));
        c.aShow->trigger();
        QCOMPARE(c.lv->item(0, 0)->text(), QStringLiteral("MoneyFlow")); // a rebuild brings back the order

        c.lv->resize(800, c.lv->height());
        QCOMPARE(c.lv->columnWidth(0), 200);
        QCOMPARE(c.lv->columnWidth(1), 200);
        QCOMPARE(c.lv->columnWidth(2), 200);
        QCOMPARE(c.lv->columnWidth(3), 104);
        QCOMPARE(c.lv->columnWidth(4), 56);
    }

    // The place, size and maximized state, the column widths the user dragged and the order the
    // table was left in come back after a run of the main loop that ended by closing the window.
    void windowComesBackAsItWasLeft_data()
    {
        QTest::addColumn<bool>("maximized");
        QTest::newRow("placed") << false;
        QTest::newRow("maximized") << true;
    }
    void windowComesBackAsItWasLeft()
    {
        QFETCH(bool, maximized);
        const QRect placed(60, 40, 720, 500);
        std::array<int, 5> widths{};
        QStringList names;
        QRect geometry;
        {
            TMainForm &f = formOnThePair();
            const MainFormControls c(&f);
            f.setGeometry(placed);
            QTRY_COMPARE(f.geometry(), placed);
            if (maximized) {
                f.showMaximized();
                QTRY_VERIFY(f.isMaximized() && f.width() > placed.width());
            }
            // What a drag on the header's dividers does.
            c.lv->horizontalHeader()->resizeSection(0, 230);
            c.lv->horizontalHeader()->resizeSection(3, 70);
            const QStringList cheapestFirst = ColumnTexts(c.lv, 0);
            const int reserveX = c.lv->horizontalHeader()->sectionViewportPosition(3) + 5;
            QTest::mouseClick(c.lv->horizontalHeader()->viewport(), Qt::LeftButton, {}, QPoint(reserveX, 5));
            QCOMPARE(f.sortDirection(), -1);
            for (int col = 0; col < 5; ++col)
                widths[size_t(col)] = c.lv->columnWidth(col);
            QCOMPARE(widths[0], 230);
            names = ColumnTexts(c.lv, 0);
            QVERIFY(names.size() > 1);
            QVERIFY(names != cheapestFirst);
            geometry = f.geometry();
            // Closed from the menu while the program's loop runs, as a user ends it.
            QTimer::singleShot(0, &f, [&] {
                Control<QAction>(&f, u"aExit"_s)->trigger();
                QCoreApplication::quit();
            });
            QCoreApplication::exec();
            QVERIFY(!f.isVisible());
            m_form.reset();
        }
        m_questions.clear();
        TMainForm next;
        const MainFormControls cn(&next);
        activate(next);
        QVERIFY(m_questions.isEmpty());
        QCOMPARE(next.isMaximized(), maximized);
        QTRY_COMPARE(next.geometry(), geometry);
        for (int col = 0; col < 5; ++col)
            QCOMPARE(cn.lv->columnWidth(col), widths[size_t(col)]);
        QCOMPARE(ColumnTexts(cn.lv, 0), names);
        QCOMPARE(next.sortDirection(), -1);
        // Out of the maximized state to the place it had before.
        next.showNormal();
        QTRY_COMPARE(next.geometry(), placed);
        // The widths keep their proportions on a wider table; a rebuild is cheapest first again.
        next.resize(next.width() + 200, next.height());
        QTRY_VERIFY(cn.lv->columnWidth(0) > widths[0]);
        QVERIFY(cn.lv->columnWidth(3) < cn.lv->columnWidth(1));
        cn.aShow->trigger();
        QCOMPARE(cn.lv->item(0, 0)->text(), u"MoneyFlow"_s);
        next.close();
    }

    // A place saved on a monitor that is gone: the window comes up on the screen there is.
    void windowOffEveryScreenComesBack()
    {
        QWidget elsewhere;
        elsewhere.setGeometry(5000, 4000, 600, 400);
        Settings stored = Settings::Defaults();
        stored.run_count = 1;
        stored.main_window = elsewhere.saveGeometry();
        QVERIFY(::SaveSettings(stored, settingsFilePath(), 0, 1));
        TMainForm f;
        activate(f);
        const QRect screen = f.screen()->availableGeometry();
        // Its title bar can be grabbed, and most of it shows.
        const QRect frame = f.frameGeometry();
        const QRect seen = frame.intersected(screen);
        QVERIFY2(screen.contains(QPoint(frame.left() + 50, frame.top() + 10)),
                 qPrintable(u"%1,%2"_s.arg(frame.left()).arg(frame.top())));
        QVERIFY(2 * seen.width() * seen.height() >= frame.width() * frame.height());
        QCOMPARE(f.size(), QSize(600, 400));
        f.close();
    }

    void placeOnScreens_data()
    {
        QTest::addColumn<QRect>("frame");
        QTest::addColumn<QList<QRect>>("screens");
        QTest::addColumn<QRect>("placed");
        const QRect one(0, 0, 1366, 768);
        const QList<QRect> two = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
        QTest::newRow("on the screen") << QRect(100, 80, 791, 586) << QList<QRect>{one} << QRect(100, 80, 791, 586);
        QTest::newRow("mostly off, title bar reachable")
            << QRect(1200, 500, 791, 586) << QList<QRect>{one} << QRect(1200, 500, 791, 586);
        QTest::newRow("right of the screen, its monitor unplugged")
            << QRect(2000, 100, 791, 586) << QList<QRect>{one} << QRect(575, 100, 791, 586);
        QTest::newRow("title bar above the top")
            << QRect(100, -30, 791, 586) << QList<QRect>{one} << QRect(100, 0, 791, 586);
        QTest::newRow("only a sliver of the title bar")
            << QRect(-760, 100, 791, 586) << QList<QRect>{one} << QRect(0, 100, 791, 586);
        QTest::newRow("larger than the screen, off it")
            << QRect(3000, 2000, 1600, 900) << QList<QRect>{one} << QRect(0, 0, 1366, 768);
        QTest::newRow("on the second monitor") << QRect(2100, 200, 791, 586) << two << QRect(2100, 200, 791, 586);
        QTest::newRow("below the second monitor, onto it")
            << QRect(2500, 1100, 791, 586) << two << QRect(2409, 438, 791, 586);
        QTest::newRow("no screens known")
            << QRect(9000, 9000, 791, 586) << QList<QRect>{} << QRect(9000, 9000, 791, 586);
    }
    void placeOnScreens()
    {
        QFETCH(QRect, frame);
        QFETCH(QList<QRect>, screens);
        QFETCH(QRect, placed);
        QCOMPARE(::placeOnScreens(frame, screens), placed);
    }

    void keptColumnWidths_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("widths");
        QTest::newRow("same width") << u"783 230 196 196 70 55"_s << 783 << QList<int>{230, 196, 196, 70, 55};
        QTest::newRow("twice as wide") << u"400 100 100 100 52 28"_s << 800 << QList<int>{200, 200, 200, 104, 56};
        QTest::newRow("narrower, rounded") << u"300 100 50 50 30 21"_s << 200 << QList<int>{67, 33, 33, 20, 14};
        QTest::newRow("missing") << QString() << 800 << QList<int>{};
        QTest::newRow("four widths") << u"400 100 100 100 52"_s << 800 << QList<int>{};
        QTest::newRow("not a number") << u"400 100 x 100 52 28"_s << 800 << QList<int>{};
        QTest::newRow("negative") << u"400 100 -5 100 52 28"_s << 800 << QList<int>{};
        QTest::newRow("table of no width") << u"0 100 100 100 52 28"_s << 800 << QList<int>{};
        QTest::newRow("absurd") << u"400 100 100 100 52 2000000000"_s << 800 << QList<int>{};
    }
    void keptColumnWidths()
    {
        QFETCH(QString, stored);
        QFETCH(int, width);
        QFETCH(QList<int>, widths);
        const auto kept = ::keptColumnWidths(stored, width);
        QCOMPARE(kept.has_value(), !widths.isEmpty());
        if (kept)
            QCOMPARE(QList<int>(kept->begin(), kept->end()), widths);
        if (kept && stored.section(u' ', 0, 0).toInt() == width)
            QCOMPARE(columnWidthsText(width, *kept), stored);
    }

    // Ten-digit figures in this platform's font: a new window is wide enough for every panel's
    // longest text, and no panel is narrower than designed.
    void statusBarHoldsTenDigitFigures()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        const QString big = u"9"_s + NB + u"999"_s + NB + u"999"_s + NB + u"999"_s;
        const QStringList texts = {u"База от 28.12.2026 23:58:58 - 4294967295 курсов"_s, u"Всего курсов: 4294967295"_s,
                                   u"Средний курс: "_s + big + u".900"_s, u"Сумма резервов: "_s + big + u".9 RUB"_s};
        const int designed[] = {270, 120, 150, 50};
        for (int i = 0; i < 4; ++i)
            c.StatusPanels[i]->setText(texts[i]);
        QVERIFY(f.width() >= 791);
        f.statusBar()->layout()->activate();
        for (int i = 0; i < 4; ++i) {
            auto *panel = static_cast<StatusPanel *>(c.StatusPanels[i]);
            panel->grab();
            QVERIFY2(panel->fontMetrics().horizontalAdvance(texts[i]) <= panel->contentsRect().width(),
                     qPrintable(u"%1: %2 px for %3 px of text"_s.arg(i)
                                    .arg(panel->contentsRect().width())
                                    .arg(panel->fontMetrics().horizontalAdvance(texts[i]))));
            QCOMPARE(panel->shownText(), texts[i]);
            QVERIFY(panel->width() >= designed[i]);
        }
    }

    void rowActions()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        m_opened.clear();
        const int web = rowOf(c.lv, u"MoneyFlow"_s);
        QTest::mouseClick(c.lv->viewport(), Qt::LeftButton, {}, c.lv->visualItemRect(c.lv->item(web, 1)).center());
        QCOMPARE(m_opened, QStringList{u"https://moneyflow.example.com/"_s});
        QVERIFY(c.lv->selectedItems().isEmpty());

        // A bare host opens as http; a local path is no site and says so.
        const qsizetype infos = m_infos.size();
        for (const QString &name : {u"Rubex"_s, u"Домашний обменник"_s}) {
            const int row = rowOf(c.lv, name);
            QVERIFY(row >= 0);
            c.lv->selectRow(row);
            c.lv->setFocus();
            QTest::keyClick(c.lv, Qt::Key_Return);
            QVERIFY(c.lv->selectedItems().isEmpty());
        }
        QCOMPARE(m_opened, (QStringList{u"https://moneyflow.example.com/"_s, u"http://www.rubex.example.ru"_s}));
        QCOMPARE(m_infos.size(), infos + 1);
        c.lv->selectRow(0);
        QTest::keyClick(c.lv, Qt::Key_A);
        QCOMPARE(m_opened.size(), 2);

        // A double-click, as the window system delivers it, is one activation.
        m_opened.clear();
        const QPoint at = c.lv->visualItemRect(c.lv->item(rowOf(c.lv, u"MoneyFlow"_s), 1)).center();
        QTest::mouseDClick(f.windowHandle(), Qt::LeftButton, {}, c.lv->viewport()->mapTo(&f, at));
        QCOMPARE(m_opened, QStringList{u"https://moneyflow.example.com/"_s});
        QTest::mouseClick(c.lv->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(m_opened.size(), 2); // and the next click is one again
    }

    // What a screen reader says for each control that takes input, and the keys of the menus.
    void accessibleNames_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("name");
        QTest::newRow("given") << u"ComboValuta1"_s << u"Обмен"_s;
        QTest::newRow("received") << u"ComboValuta2"_s << u"на"_s;
        QTest::newRow("amount given") << u"editCalc1"_s << u"Сумма, которую вы отдаете"_s;
        QTest::newRow("amount received") << u"editcalc2"_s << u"Сумма, которую вы получаете"_s;
        QTest::newRow("table") << u"lv"_s << u"Лучшие курсы обмена"_s;
        QTest::newRow("banner") << u"image_banner"_s << u"Баннер"_s;
        QTest::newRow("reversal") << u"btnObr"_s << u"Обратный обмен"_s;
    }
    void accessibleNames()
    {
        QFETCH(QString, control);
        QFETCH(QString, name);
        TMainForm f;
        QCOMPARE(Control<QWidget>(&f, control)->accessibleName(), name);
        QCOMPARE(Control<QToolBar>(&f, u"ToolBar1"_s)->windowTitle(), u"Панель инструментов"_s);
        for (const QString &menu : {u"menuFile"_s, u"menuHelp"_s}) {
            const QString title = Control<QMenu>(&f, menu)->title();
            QVERIFY2(title.startsWith(u'&') && title.size() > 1, qPrintable(title));
            // Every item of the menu has a mnemonic of its own there.
            QSet<QKeySequence> keys;
            for (const QAction *a : Control<QMenu>(&f, menu)->actions()) {
                if (a->isSeparator())
                    continue;
                const QKeySequence key = QKeySequence::mnemonic(a->text());
                QVERIFY2(!key.isEmpty() && !keys.contains(key), qPrintable(a->text()));
                keys.insert(key);
            }
        }
        f.close();
    }

    // Hints are tool tips; the status panels never give way to them.
    void hintsAreToolTips()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        QWidget *reload = c.ToolBar1->widgetForAction(c.aReload);
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), reload->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(reload, &enter);
        c.aList->showStatusText(c.menuFile); // what a menu does for the item under the mouse
        QVERIFY(f.statusBar()->currentMessage().isEmpty());
        for (const QLabel *panel : c.StatusPanels)
            QVERIFY(panel->isVisible());

        QWidget *buttons[2] = {reload, c.ToolBar1->widgetForAction(c.aMinimize)};
        QString tips[2];
        for (int i = 0; i < 2; ++i) {
            QToolTip::hideText();
            QTRY_VERIFY(!QToolTip::isVisible());
            QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), buttons[i]->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(buttons[i], &help);
            tips[i] = QToolTip::isVisible() ? QToolTip::text() : QString();
        }
        QCOMPARE(tips[0], QStringLiteral("Загрузить/обновить курсы с сервера"));
        QCOMPARE(tips[1], QString());
        QToolTip::hideText();

        // Every tool bar picture is the icon theme's.
        for (QAction *a : c.ToolBar1->actions())
            QVERIFY2(a->isSeparator() || !a->icon().name().isEmpty(), qPrintable(a->objectName()));
        QVERIFY(!c.aObr->icon().name().isEmpty());
    }

    // At the default width and at 560 pixels, with figures of a real-size database: no panel
    // overlaps the next or leaves the bar; a text cut short is the panel's tool tip.
    void statusBarFits_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("default") << 791;
        QTest::newRow("narrow") << 560;
    }
    void statusBarFits()
    {
        QFETCH(int, width);
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        const QStringList saved = {c.StatusPanels[0]->text(), c.StatusPanels[1]->text(), c.StatusPanels[2]->text(),
                                   c.StatusPanels[3]->text()};
        const QStringList texts = {u"База от 17.12.2026 04:35:12 - 268017 курсов"_s, u"Всего курсов: 100"_s,
                                   u"Средний курс: 89.009"_s,
                                   u"Сумма резервов: 153"_s + NB + u"953"_s + NB + u"622.9 RUB"_s};
        for (int i = 0; i < 4; ++i)
            c.StatusPanels[i]->setText(texts[i]);
        const QSize size = f.size();
        f.resize(width, 586);
        QTRY_COMPARE(f.width(), width);
        QStatusBar *bar = f.statusBar();
        QTRY_VERIFY(bar->width() == f.width());
        bar->layout()->activate();
        int cut = 0;
        for (int i = 0; i < 4; ++i) {
            auto *panel = static_cast<StatusPanel *>(c.StatusPanels[i]);
            const QRect r = panel->geometry();
            QVERIFY2(r.left() >= 0 && r.right() < bar->width(), qPrintable(QString::number(i)));
            if (i < 3)
                QVERIFY2(r.right() < c.StatusPanels[i + 1]->geometry().left(), qPrintable(QString::number(i)));
            panel->grab(); // painted, as the user sees it
            QCOMPARE(panel->text(), texts[i]);
            if (i == 1 || i == 2) // short texts; the long ones give way first
                QVERIFY2(panel->shownText() == texts[i],
                         qPrintable(QStringLiteral("%1: %2 px, %3 wanted")
                                        .arg(i)
                                        .arg(r.width())
                                        .arg(panel->minimumSizeHint().width())));
            if (panel->shownText() == texts[i]) {
                QVERIFY(panel->fontMetrics().horizontalAdvance(texts[i]) < r.width());
                QCOMPARE(panel->toolTip(), QString());
            } else {
                ++cut;
                QVERIFY(panel->shownText().endsWith(QStringLiteral("…")));
                QCOMPARE(shownText(panel->toolTip()), texts[i]);
            }
        }
        if (width == 560)
            QVERIFY(cut > 0);
        f.resize(size);
        for (int i = 0; i < 4; ++i)
            c.StatusPanels[i]->setText(saved[i]);
    }

    // The banner keeps to the right edge but never covers the selector row, with the
    // calculator's row or without.
    void bannerClearOfTheSelectors_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("calculator");
        for (int width : {791, 560, 520})
            for (bool calculator : {false, true})
                QTest::addRow("%d px, calculator %s", width, calculator ? "on" : "off") << width << calculator;
    }
    void bannerClearOfTheSelectors()
    {
        QFETCH(int, width);
        QFETCH(bool, calculator);
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        if (c.aCalc->isChecked() != calculator)
            c.aCalc->trigger();
        f.resize(width, 586);
        QTRY_COMPARE(f.width(), width);
        const QRect banner = c.image_banner->geometry();
        for (const QWidget *w : {static_cast<const QWidget *>(c.ComboValuta2), static_cast<const QWidget *>(c.btnObr)})
            QVERIFY2(!banner.intersects(w->geometry()), qPrintable(w->objectName()));
        if (width == 791) // room enough: at the edge as designed
            QCOMPARE(banner.right(), c.image_banner->parentWidget()->width() - 8 - 1);
        if (c.aCalc->isChecked())
            c.aCalc->trigger();
    }

    void aReloadDuringADownloadDoesNothing()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        ServerProcess slow(QStringLiteral(PULTARO_SOURCE_DIR "/data/sample"),
                           {u"--password"_s, Password, u"--fault"_s, u"slow"_s});
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = slow.baseUrl();
        const TLoadForm *during = nullptr;
        bool nestedReturned = false;
        QTimer::singleShot(150, [&] {
            during = LastLoadForm(&f);
            c.aReload->trigger(); // F5 while the first reload downloads
            Tick(c.Timer5min);
            nestedReturned = true;
        });
        c.aReload->trigger();
        QTRY_VERIFY(nestedReturned);
        QTRY_VERIFY(!f.reloading());
        QVERIFY(during != nullptr);
        QCOMPARE(LastLoadForm(&f), during);
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 405 курсов"_s));
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    // A modal dialog held open during a transfer, for longer than the transfer's silence limit,
    // changes nothing about the download: the transfer goes on under the dialog.
    void modalDialogDuringASlowTransfer()
    {
        TMainForm &f = loadedForm();
        const MainFormControls c(&f);
        ServerProcess slow(SampleDir, {u"--password"_s, Password, u"--fault"_s, u"slow"_s});
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = slow.baseUrl();
        f.findChild<RatesService *>(u"ratesService"_s)->setLimits({MaxArchiveSize, 1000});
        QFile::remove(asideArchive());

        bool dialogOpened = false;
        bool dialogClosed = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            const TLoadForm *loadForm = LastLoadForm(&f);
            if (dialogOpened || !loadForm || loadForm->findChild<QProgressBar *>(u"ProgressBar"_s)->value() == 0)
                return;
            dialogOpened = true;
            poll.stop();
            QTimer::singleShot(2500, this, [] {
                if (QWidget *dialog = QApplication::activeModalWidget())
                    dialog->close();
            });
            c.aSetup->trigger(); // the settings dialog, modal, until the timer closes it
            dialogClosed = true;
        });
        poll.start(10);
        c.aReload->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(dialogClosed && !f.reloading(), 30000);
        QVERIFY2(m_infos.isEmpty(), qPrintable(m_infos.join(u'\n')));
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 405 курсов"_s));
        QVERIFY(!QFile::exists(workDir()));
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    // The settings dialog's OK, with a reserve written with a comma, while reloads run: the
    // parsed rates are those of a reload alone, and the reserve is taken every time.
    void settingsAppliedDuringReloads()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        // Without the reserve filter the reserve changes nothing in the table either.
        setUp(f, [](QWidget *d) { Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(false); });
        c.aReload->trigger();
        QTRY_VERIFY(!f.reloading());
        const QVector<TRecKurses> alone = f.database().Kurses;
        const QStringList tableAlone = ColumnTexts(c.lv, 2);
        QVERIFY(!alone.isEmpty());
        for (int round = 0; round < 6; ++round) {
            const QString reserve = QStringLiteral("%1,5").arg(round);
            bool applied = false;
            QTimer::singleShot(round * 3, this, [&] {
                setUp(f, [reserve](QWidget *d) { Control<QLineEdit>(d, u"editReserve"_s)->setText(reserve); });
                applied = true;
            });
            c.aReload->trigger();
            QTRY_VERIFY(applied && !f.reloading());
            QVERIFY2(m_infos.isEmpty(), qPrintable(m_infos.join(u'\n')));
            QCOMPARE(f.currentSettings().reserve, round + 0.5);
            QCOMPARE(decimalSeparator(), QChar(u'.'));
            const QVector<TRecKurses> &now = f.database().Kurses;
            QCOMPARE(now.size(), alone.size());
            for (qsizetype i = 0; i < now.size(); ++i) {
                QCOMPARE(now[i].rate, alone[i].rate);
                QCOMPARE(now[i].reserve, alone[i].reserve);
                QCOMPARE(now[i].obmennik_id, alone[i].obmennik_id);
            }
            QCOMPARE(ColumnTexts(c.lv, 2), tableAlone);
        }
    }

    // A currency made unused while a reload runs stays unused in the database that reload
    // brings: the split follows the setting as it is when the result is shown.
    void unusedCurrencyChosenDuringAReload()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        ServerProcess slow(SampleDir, {u"--password"_s, Password, u"--fault"_s, u"slow"_s});
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = slow.baseUrl();
        QString moved;
        bool chosen = false;
        QTimer::singleShot(100, this, [&] {
            QVERIFY(f.reloading());
            WhenModal([&moved](QWidget *d) {
                auto *used = Control<QListWidget>(d, u"list1"_s);
                used->setCurrentRow(0);
                moved = used->currentItem()->text();
                Control<QToolButton>(d, u"btnAdd"_s)->click();
                Control<QPushButton>(d, u"btnOK"_s)->click();
            });
            c.aNoUsedValutas->trigger();
            chosen = true;
        });
        c.aReload->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(chosen && !f.reloading(), 30000);
        QVERIFY(!moved.isEmpty());
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 405 курсов"_s));
        const auto names = [](const QVector<TRecValutas> &list) {
            QStringList out;
            for (const TRecValutas &v : list)
                out << v.name;
            return out;
        };
        QVERIFY(names(f.database().NoUsedValutas).contains(moved));
        QVERIFY(!names(f.database().UsedValutas).contains(moved));
        QCOMPARE(c.ComboValuta1->findText(moved), -1);
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    // The banner never holds the rates back: a banner that fails at start-up is reported once
    // the first reload has shown the database, not before it.
    void bannerFailureAtStartUpWaitsForTheRates()
    {
        ArchiveOnlyServer server;
        QVERIFY(server.ready());
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = server.baseUrl();
        QStringList statusAtMessage;
        m_form = std::make_unique<TMainForm>();
        const MainFormControls c(m_form.get());
        messageBoxHandler() = [&](MessageKind kind, const QString &text) {
            if (kind == MessageKind::Question)
                return false;
            m_infos << text;
            statusAtMessage << c.StatusPanels[0]->text();
            return true;
        };
        activate(*m_form);
        QTRY_COMPARE(m_infos.size(), 1);
        QVERIFY2(m_infos[0].startsWith(u"Не удалось загрузить баннер "_s) && m_infos[0].contains(u"404"_s),
                 qPrintable(m_infos[0]));
        QVERIFY2(statusAtMessage[0].startsWith(u"База от "_s), qPrintable(statusAtMessage[0]));
        answerMessages();
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    // With the rates server out of reach, the user hears it once: the banner's failure is the
    // same failure.
    void unreachableServerIsOneMessage()
    {
        const DeploymentOverride deployment;
        const int port = pointAtAClosedPort();
        showUntilAMessage();
        const MainFormControls c(m_form.get());
        const QStringList said{MsgNoServer + u"\rСервер 127.0.0.1:%1: сервер отклонил соединение."_s.arg(port)};
        QCOMPARE(m_infos, said);
        // The next rotation meets the same closed port: still nothing more.
        Tick(c.Timer_show_banner);
        QTRY_VERIFY(!c.bannerFetch->busy());
        QTest::qWait(100);
        QCOMPARE(m_infos, said);
        QCOMPARE(c.StatusPanels[0]->text(), u"База курсов не загружена"_s);
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    // The rates of the last good reload come back at the next start when the server cannot be
    // reached, said to be old; the next good reload replaces them.
    void keptRatesAfterARestart()
    {
        formOnThePair();
        const QStringList rows = ColumnTexts(MainFormControls(m_form.get()).lv, 0);
        CloseWindows(m_form);
        QVERIFY(QFile::exists(WorkingPlaces().keptArchive));

        pointAtAClosedPort();
        showUntilAMessage();
        const MainFormControls c(m_form.get());
        QVERIFY2(m_infos.size() == 1 && m_infos[0].startsWith(MsgNoServer), qPrintable(m_infos.join(u'\n')));
        const QString date = dateTimeToStr(databaseDate(GetFileDateTime(WorkingPlaces().keptArchive)));
        QCOMPARE(c.StatusPanels[0]->text(), u"Курсы от "_s + date + u", не обновлены"_s);
        choose(c.ComboValuta1, u"WebMoney WMZ"_s);
        choose(c.ComboValuta2, u"Сбербанк RUB"_s);
        QCOMPARE(ColumnTexts(c.lv, 0), rows);

        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        c.aReload->trigger();
        QTRY_VERIFY(!m_form->reloading());
        QVERIFY2(c.StatusPanels[0]->text().startsWith(u"База от "_s), qPrintable(c.StatusPanels[0]->text()));
    }

    // An archive that does not open (here a wrong password) is explained when the user asked
    // for the reload, and kept quiet when the timer did; the rates stay as they were.
    void wrongPasswordSaysWhyOnRequest()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        const QString status = c.StatusPanels[0]->text();
        const DeploymentOverride deployment;
        deploymentValues().ArchivePassword = u"Wrong5678901234567890123x"_s;
        m_infos.clear();
        c.aReload->trigger();
        QTRY_VERIFY(!f.reloading());
        QVERIFY2(m_infos.size() == 1 && m_infos[0].contains(u"неверный пароль"_s), qPrintable(m_infos.join(u'\n')));
        QCOMPARE(c.StatusPanels[0]->text(), status);

        m_infos.clear();
        setUp(f, [](QWidget *d) { Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(true); });
        Tick(c.Timer5min);
        QTRY_VERIFY(!f.reloading());
        QVERIFY2(m_infos.isEmpty(), qPrintable(m_infos.join(u'\n')));
        QVERIFY2(c.StatusPanels[0]->text().startsWith(u"Курсы не обновляются с "_s) &&
                     c.StatusPanels[0]->text().contains(u"неверный пароль"_s),
                 qPrintable(c.StatusPanels[0]->text()));
    }

    // The timer's failed reloads never stack boxes: the status bar and the tray's tool tip say
    // what happened since when, a reload the user asks for still answers in a box, and the
    // first good reload puts the database's status back.
    void timerFailuresStayQuiet()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        const DeploymentOverride deployment;
        setUp(f, [](QWidget *d) { Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(true); });
        pointAtAClosedPort();
        m_infos.clear();
        QString first;
        for (int tick = 0; tick < 3; ++tick) {
            Tick(c.Timer5min);
            QTRY_VERIFY(!f.reloading());
            const QString status = c.StatusPanels[0]->text();
            QVERIFY2(status.startsWith(u"Курсы не обновляются с "_s) &&
                         status.contains(MsgNoServer.section(u'\r', 0, 0)),
                     qPrintable(status));
            // Since the first failure, not the last.
            if (tick == 0)
                first = status;
            QCOMPARE(status, first);
            QVERIFY(c.RzTrayIcon1->toolTip().contains(u"Курсы не обновляются с "_s));
        }
        QVERIFY2(m_infos.isEmpty(), qPrintable(m_infos.join(u'\n')));

        c.aReload->trigger();
        QTRY_VERIFY(!f.reloading());
        QCOMPARE(m_infos.size(), 1);
        QVERIFY(m_infos[0].startsWith(MsgNoServer));

        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        Tick(c.Timer5min);
        QTRY_VERIFY(!f.reloading());
        QVERIFY2(c.StatusPanels[0]->text().startsWith(u"База от "_s), qPrintable(c.StatusPanels[0]->text()));
        QVERIFY(!c.RzTrayIcon1->toolTip().contains(u"Курсы не обновляются"_s));
        QCOMPARE(m_infos.size(), 1);
    }

    // A history that fails while the timer's reload records says so in the status bar and the
    // tray's tool tip, with no box; a reload the user asked for shows its box; a good recording
    // takes the text back.
    void timerHistoryFailuresStayQuiet()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        setUp(f, [](QWidget *d) { Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(true); });
        HistoryRecorder *recorder = f.findChild<HistoryCommands *>(u"history"_s)->recorder();
        recorder->waitForIdle();
        QVERIFY(QFileInfo::exists(historyFilePath()));
        // Another program holds the write lock: each recording waits out its busy time and fails.
        SqliteDb holder;
        QVERIFY(!holder.open(historyFilePath(), SqliteDb::ReadWrite).failed());
        QVERIFY(!holder.exec("BEGIN EXCLUSIVE").failed());
        m_infos.clear();
        const QString busy = u"файл занят другой программой"_s;

        Tick(c.Timer5min);
        QTRY_VERIFY(!f.reloading());
        recorder->waitForIdle();
        QTRY_VERIFY2(c.StatusPanels[0]->text().contains(busy), qPrintable(c.StatusPanels[0]->text()));
        QVERIFY2(c.RzTrayIcon1->toolTip().contains(busy), qPrintable(c.RzTrayIcon1->toolTip()));
        QVERIFY2(m_infos.isEmpty(), qPrintable(m_infos.join(u'\n')));

        c.aReload->trigger();
        QTRY_VERIFY(!f.reloading());
        recorder->waitForIdle();
        QTRY_COMPARE(m_infos.size(), 1);
        QVERIFY2(m_infos[0].contains(busy), qPrintable(m_infos[0]));

        QVERIFY(!holder.exec("ROLLBACK").failed());
        Tick(c.Timer5min);
        QTRY_VERIFY(!f.reloading());
        recorder->waitForIdle();
        QTRY_VERIFY2(!c.RzTrayIcon1->toolTip().contains(busy), qPrintable(c.RzTrayIcon1->toolTip()));
        QCOMPARE(m_infos.size(), 1);
    }

    // Every text of the menus and the tool bar is written in one alphabet per word: a Latin
    // letter that looks Cyrillic inside a Russian word reads the same and finds nothing.
    void textsKeepOneAlphabetPerWord()
    {
        TMainForm &f = loadedForm();
        static const QRegularExpression mixed(u"\\b(?=\\w*[а-яёА-ЯЁ])(?=\\w*[a-zA-Z])\\w+\\b"_s,
                                              QRegularExpression::UseUnicodePropertiesOption);
        for (const QAction *action : f.findChildren<QAction *>()) {
            const QRegularExpressionMatch m = mixed.match(action->text());
            QVERIFY2(!m.hasMatch(), qPrintable(action->objectName() + u": "_s + m.captured()));
        }
    }

    // A data file that fails in the middle leaves the database, the table and the status as
    // they were; the error names the file and the line.
    void badDatabaseReplacesNothing()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        QTemporaryDir bad;
        for (const QString &name : {u"1.dat"_s, u"2.dat"_s})
            QVERIFY(QFile::copy(SampleDir + u"/"_s + name, bad.filePath(name)));
        QFile good(SampleDir + u"/3.dat"_s);
        QVERIFY(good.open(QIODevice::ReadOnly));
        QList<QByteArray> lines = good.readAll().split('\n');
        lines[200] = "1;9;1,5;100;1\r";
        QFile broken(bad.filePath(u"3.dat"_s));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(lines.join('\n'));
        broken.close();
        ServerProcess server(bad.path(), {u"--password"_s, Password});
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = server.baseUrl();

        const QString status = c.StatusPanels[0]->text();
        const QStringList rows = ColumnTexts(c.lv, 0);
        const qsizetype offers = f.database().Kurses.size();
        m_infos.clear();
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_F5); // through the shortcut and the action, whose handler shows the error
        QTRY_VERIFY(!f.reloading());
        QCOMPARE(m_infos.size(), 1);
        QVERIFY2(m_infos[0].contains(u"3.dat"_s) && m_infos[0].contains(u"строка 201"_s), qPrintable(m_infos[0]));
        QCOMPARE(c.StatusPanels[0]->text(), status);
        QCOMPARE(ColumnTexts(c.lv, 0), rows);
        QCOMPARE(f.database().Kurses.size(), offers);
        QVERIFY(!QFile::exists(workDir())); // a failed reload leaves no members behind either
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    void settingsSavedAtClose()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        choose(c.ComboValuta1, u"Сбербанк RUB"_s);
        choose(c.ComboValuta2, u"WebMoney WMZ"_s);
        setUp(f, [](QWidget *d) { Control<QSpinBox>(d, u"editDigits"_s)->setValue(5); });
        const int pos1 = c.ComboValuta1->currentIndex();
        const int pos2 = c.ComboValuta2->currentIndex();
        f.close();
        m_form.reset();
        RegKeyFile key;
        QVERIFY(key.open(settingsFilePath(), SettingsKeyName));
        QCOMPARE(int(key.value(u"valuta1itemindex"_s)->dword), pos1);
        QCOMPARE(int(key.value(u"valuta2itemindex"_s)->dword), pos2);
        QCOMPARE(key.value(u"digits"_s)->dword, 5u);
        QCOMPARE(key.value(u"run_count"_s)->dword, 1u);

        // The next run is no first run, and it comes up on the pair the user left.
        m_questions.clear();
        {
            TMainForm next;
            const MainFormControls cn(&next);
            activate(next);
            QVERIFY(m_questions.isEmpty());
            QCOMPARE(cn.ComboValuta1->currentText(), QStringLiteral("Сбербанк RUB"));
            QCOMPARE(cn.ComboValuta2->currentText(), QStringLiteral("WebMoney WMZ"));
            QVERIFY(cn.lv->rowCount() > 0);
            QCOMPARE(cn.lv->item(0, 2)->text().section(u'.', 1).section(u' ', 0, 0).size(), 5);
            next.close();
        }
        // A stored position beyond the list falls back to the first (or the second) item.
        Settings stored;
        LoadSettings(stored, settingsFilePath(), -1, -1);
        QVERIFY(::SaveSettings(stored, settingsFilePath(), 99, 2));
        TMainForm third;
        const MainFormControls ct(&third);
        activate(third);
        QCOMPARE(ct.ComboValuta1->currentIndex(), 0);
        QCOMPARE(ct.ComboValuta2->currentIndex(), 2);
        third.close();
    }

    // The lists open with 25 rows, whatever the style would do.
    void selectorListShows25Rows()
    {
        ValutaCombo combo;
        QStringList names;
        for (int i = 0; i < 60; ++i)
            names << QStringLiteral("Валюта %1").arg(i);
        combo.addItems(names);
        combo.setMarks(QVector<bool>(60, true));
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        combo.showPopup();
        QAbstractItemView *view = combo.view();
        QTRY_VERIFY(view->isVisible());
        QCOMPARE(view->indexAt(QPoint(2, 2)).row(), 0);
        QCOMPARE(view->indexAt(QPoint(2, view->viewport()->height() - 2)).row(), 24);
        combo.hidePopup();
    }

    // The program ends soon after the window is closed, whatever the transfer is doing. The
    // bound is far below the transfer's 30 s limit: a program that waits for the limit, or
    // spins with its main loop gone, fails here.
    void closingDuringADownloadEndsTheProgram_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("large");
        QTest::newRow("stalled, window closed") << "stall"
                                                << "close" << false;
        QTest::newRow("trickling, window closed") << "slow"
                                                  << "close" << false;
        QTest::newRow("stalled, application exits") << "stall"
                                                    << "exit" << false;
        QTest::newRow("trickling, window closed under a modal dialog") << "slow"
                                                                       << "dialog" << false;
        QTest::newRow("large archive, window closed while it is unpacked or parsed") << "none"
                                                                                     << "parse" << true;
    }
    void closingDuringADownloadEndsTheProgram()
    {
        QFETCH(QString, fault);
        QFETCH(QString, how);
        QFETCH(bool, large);
        QTemporaryDir largeData;
        if (large)
            QVERIFY(GenerateRates(largeData.path(), 250, 450, 300000));
        ServerProcess server(large ? largeData.path() : SampleDir, {u"--password"_s, Password, u"--fault"_s, fault});
        QProcess child; // in a home of its own (UseIsolatedHome), like every test run
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {u"--close-during-download"_s, server.baseUrl(), how});
        const bool ended = child.waitForFinished(large ? 30000 : 10000);
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        const QString out = QString::fromUtf8(child.readAllStandardOutput());
        const QString err = QString::fromUtf8(child.readAllStandardError());
        QVERIFY2(ended, qPrintable(u"still running: "_s + out + err));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);
        QVERIFY2(out.startsWith(u"closing at "_s) && out.endsWith(u"main loop ended\n"_s), qPrintable(out));
        QVERIFY2(!err.contains(u"message:"_s), qPrintable(err));
    }

    // A run that crashed mid-reload left its working folder: the next start clears it, and
    // leaves alone the folder of a run still going.
    void leftoversClearedAtStartUp()
    {
        QProcess ended;
        ended.start(u"true"_s);
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        QVERIFY(ended.waitForFinished());
        const QString dead = cacheDir() + u"$_$_tmp-%1/"_s.arg(endedPid);
        const QString running = cacheDir() + u"$_$_tmp-%1/"_s.arg(::getppid());
        for (const QString &dir : {dead, running, workDir()}) {
            QVERIFY(QDir().mkpath(dir + u"download/"_s));
            for (const QString &name : {u"data.dat"_s, u"download/data.dat"_s})
                QVERIFY(WriteFile(dir + name, QByteArray(4096, '\n')));
        }
        TMainForm f;
        QVERIFY(!QFile::exists(dead));
        QVERIFY(!QFile::exists(workDir()));
        QVERIFY(!QFile::exists(asideArchive()));
        QVERIFY(QFile::exists(running + u"download/data.dat"_s));
        QDir(running).removeRecursively();
    }

    void closingDuringADownload()
    {
        TMainForm &f = loadedForm();
        const MainFormControls c(&f);
        ServerProcess slow(SampleDir, {u"--password"_s, Password, u"--fault"_s, u"slow"_s});
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = slow.baseUrl();
        bool closed = false;
        QTimer::singleShot(150, [&] {
            QVERIFY(f.reloading());
            f.close();
            closed = true;
        });
        c.aReload->trigger();
        QTRY_VERIFY(closed);
        QVERIFY(!f.reloading());
        QVERIFY(!QFile::exists(asideArchive()));
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }

    // Unpacking and parsing a large archive leave the window answering: a keystroke in the
    // calculator rebuilds the table at once, and F5 does nothing, while the reload goes on.
    void typingWhileALargeArchiveLoads()
    {
        QTemporaryDir large;
        QVERIFY(GenerateRates(large.path(), 250, 450, 300000));
        ServerProcess server(large.path(), {u"--password"_s, Password});
        QVERIFY(!server.baseUrl().isEmpty());

        TMainForm &f = loadedForm();
        const MainFormControls c(&f);
        choose(c.ComboValuta1, u"WebMoney WMZ"_s);
        choose(c.ComboValuta2, u"Сбербанк RUB"_s);
        c.aCalc->trigger();
        c.editCalc1->setFocus();
        QVERIFY(c.lv->rowCount() > 0);
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = server.baseUrl();

        // Once the progress window has gone, what is left of the reload is the unpacking and
        // the parse.
        bool typed = false;
        QString textThen, givenThen;
        const TLoadForm *loadFormThen = nullptr;
        QTimer ticker;
        ticker.setInterval(1);
        connect(&ticker, &QTimer::timeout, [&] {
            const TLoadForm *loadForm = LastLoadForm(&f);
            if (typed || !f.reloading() || !loadForm || loadForm->isVisible())
                return;
            typed = true;
            QTest::keyClick(c.editCalc1, Qt::Key_5);
            textThen = c.editCalc1->text();
            givenThen = c.lv->rowCount() > 0 ? c.lv->item(0, 1)->text() : QString();
            loadFormThen = loadForm;
            c.aReload->trigger(); // does nothing: a reload is running
        });
        ticker.start();
        c.aReload->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!f.reloading(), 120000);
        ticker.stop();
        QVERIFY(typed);
        QCOMPARE(textThen, QStringLiteral("5"));
        QVERIFY2(givenThen.startsWith(u"5.00"_s), qPrintable(givenThen));
        QCOMPARE(LastLoadForm(&f), loadFormThen);
        // The new database is in, and the amount typed meanwhile applies to its table.
        QVERIFY(c.StatusPanels[0]->text().endsWith(u" - 300000 курсов"_s));
        QCOMPARE(f.database().Kurses.size() + f.database().skippedOffers, 300000);
        QCOMPARE(c.editCalc1->text(), QStringLiteral("5"));
        if (c.lv->rowCount() > 0)
            QVERIFY(c.lv->item(0, 1)->text().startsWith(u"5.00"_s));

        // Closing the window while the archive is parsed ends the program's event loop; the
        // reload shows nothing afterwards and leaves no archive behind.
        bool closed = false;
        QTimer closer;
        closer.setInterval(1);
        connect(&closer, &QTimer::timeout, [&] {
            const TLoadForm *loadForm = LastLoadForm(&f);
            if (closed || !f.reloading() || !loadForm || loadForm->isVisible())
                return;
            closed = true;
            f.close();
            // What closing the last window does in the program.
            QCoreApplication::quit();
        });
        QTimer::singleShot(0, &f, [&] { c.aReload->trigger(); });
        closer.start();
        QCoreApplication::exec();
        closer.stop();
        QVERIFY(closed);
        QVERIFY(!f.reloading());
        QVERIFY(f.database().Kurses.isEmpty());
        QVERIFY(!QFile::exists(asideArchive()));
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
    }
};

// The child process of closingDuringADownloadEndsTheProgram: the real main loop, the first
// activation's download from a server that stalls or trickles, and once bytes have arrived,
// the window closed (or the application told to exit) while the transfer waits.
static int closeDuringDownload(char **argv)
{
    const QString baseUrl = QString::fromUtf8(argv[2]);
    const QByteArray how = argv[3];
    UseIsolatedHome();
    int appArgc = 1;
    Application app(appArgc, argv);
    deploymentValues().ServerBaseUrl = baseUrl;
    deploymentValues().ArchivePassword = Password;
    // The first-run questions are answered No; any other message is a fault.
    messageBoxHandler() = [](MessageKind kind, const QString &text) {
        if (kind != MessageKind::Question)
            std::fprintf(stderr, "message: %s\n", qPrintable(text));
        return false;
    };
    {
        TMainForm form;
        form.show();
        form.activateWindow();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const TLoadForm *loadForm = LastLoadForm(&form);
            if (!loadForm || loadForm->findChild<QProgressBar *>(u"ProgressBar"_s)->value() == 0)
                return;
            // The large archive: once the transfer is over, while it is unpacked and parsed.
            if (how == "parse" && (loadForm->isVisible() || !form.reloading()))
                return;
            poll.stop();
            std::printf("closing at %d bytes\n", loadForm->findChild<QProgressBar *>(u"ProgressBar"_s)->value());
            std::fflush(stdout);
            if (how == "exit") {
                QTimer::singleShot(300, [] { QCoreApplication::exit(0); });
            } else if (how == "parse") {
                form.close();
            } else {
                if (how == "dialog")
                    QTimer::singleShot(0, &form, [&form] { form.findChild<QAction *>(u"aSetup"_s)->trigger(); });
                QTimer::singleShot(300, &form, &QWidget::close);
            }
        });
        poll.start(how == "parse" ? 1 : 20);
        const int rc = app.exec();
        if (rc != 0)
            return rc;
    }
    // The window is gone too, with all it ran.
    std::printf("main loop ended\n");
    return 0;
}

int main(int argc, char **argv)
{
    if (argc == 4 && qstrcmp(argv[1], "--close-during-download") == 0)
        return closeDuringDownload(argv);
    UseIsolatedHome();
    Application app(argc, argv);
    TstMainForm test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_mainform.moc"
