// Alerts through the real windows against the reference rates server: a request filed in the
// dialog, met by a later reload, the results window and its queue, bad lines, the e-mail way.
#include "alerts/newrequest.h"
#include "dialogs/notifyform.h"
#include "alerts/zay.h"
#include "alerts/zayreports.h"
#include "alerts/zayrequests.h"
#include "dialogs/zayform.h"
#include "app/application.h"
#include "app/alertcommands.h"
#include "app/mainform.h"
#include "app/monitor.h"
#include "widgets/valutacombo.h"
#include "isolatedhome.h"
#include "mainformcontrols.h"
#include "serverprocess.h"
#include "showntext.h"
#include "testfiles.h"
#include "util/deployment.h"
#include "app/ui.h"
#include "deploymentoverride.h"
#include "testconstants.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString Wmz = u"WebMoney WMZ"_s;
const QString Sber = u"Сбербанк RUB"_s;
const QString Qiwi = u"QIWI RUB"_s;

void choose(QComboBox *combo, const QString &name)
{
    const int at = combo->findText(name);
    QVERIFY2(at >= 0, qPrintable(name));
    combo->setCurrentIndex(at);
    emit combo->activated(at);
}

QStringList rowTexts(const QTableWidget *t, int r)
{
    return {t->item(r, 0)->text(), t->item(r, 1)->text(), t->item(r, 2)->text()};
}

// The real message boxes, before the tests put their own answers in.
MessageBoxHook &RealMessageBoxes()
{
    static MessageBoxHook real = messageBoxHandler();
    return real;
}

QStringList tableTexts(const QTableWidget *t)
{
    QStringList texts;
    for (int r = 0; r < t->rowCount(); ++r)
        for (int c = 0; c < t->columnCount(); ++c)
            texts << (t->item(r, c) ? t->item(r, c)->text() : QString());
    return texts;
}

} // namespace

class TstAlertsGui : public QObject {
    Q_OBJECT

    QTemporaryDir m_data; // the server's database, changed by the tests
    QTemporaryDir m_work;
    std::unique_ptr<ServerProcess> m_server;
    const DeploymentOverride m_deployment; // puts back what initTestCase sets
    std::unique_ptr<TMainForm> m_form;
    QStringList m_errors;
    QStringList m_infos;
    QStringList m_opened;
    QString m_zay;

    // Opens the dialog by the command; `fill` runs while it is open and confirms or cancels it.
    void withDialog(const std::function<void(TNotifyForm &)> &fill)
    {
        bool ran = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = m_form->findChild<TNotifyForm *>(u"NotifyForm"_s);
            QVERIFY(dialog && dialog->isVisible());
            fill(*dialog);
            ran = true;
            if (dialog->isVisible())
                dialog->reject();
        });
        controls().aNotify->trigger();
        QVERIFY(ran);
    }
    // The server's database as the sample has it.
    void restoreSample()
    {
        for (const char *name : {"1.dat", "2.dat", "3.dat"}) {
            const QString target = m_data.filePath(QLatin1String(name));
            QFile::remove(target);
            QVERIFY(QFile::copy(QStringLiteral(PULTARO_SOURCE_DIR "/data/sample/") + QLatin1String(name), target));
            QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
        }
    }
    void addOffer(const QByteArray &line)
    {
        QFile f(m_data.filePath(u"3.dat"_s));
        QVERIFY(f.open(QIODevice::Append));
        f.write(line + "\r\n");
    }
    // An exchanger that gives 100 RUB for one WMZ, more than any in the sample, then reloaded.
    void addBetterOffer()
    {
        addOffer("1;9;100;5000;1");
        reload();
    }
    void reload()
    {
        controls().aReload->trigger();
        QTRY_VERIFY(!m_form->reloading());
    }
    MainFormControls controls() const { return MainFormControls(m_form.get()); }
    TZayForm &results() { return *m_form->findChild<TZayForm *>(u"ZayForm"_s); }

private slots:
    void initTestCase()
    {
        RealMessageBoxes();
        m_zay = zayFilePath();
        restoreSample();
        m_server = std::make_unique<ServerProcess>(
            m_data.path(), QStringList{u"--password"_s, Password, u"--log"_s, m_work.filePath(u"notify.log"_s)});
        QVERIFY(!m_server->baseUrl().isEmpty());
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        deploymentValues().ArchivePassword = Password;
        messageBoxHandler() = [this](MessageKind kind, const QString &text) {
            if (kind == MessageKind::Question)
                return true; // first run: yes to the 5-minute reload and to the download
            (kind == MessageKind::Error ? m_errors : m_infos) << text;
            return true;
        };
        shellOpenHandler() = [this](const QString &target) {
            m_opened << target;
            return true;
        };
    }

    // Each test starts from a first run (Yes to both questions) on the sample database, with
    // no requests stored.
    void init()
    {
        QTest::failOnWarning(QRegularExpression(u"escaped its handler"_s));
        restoreSample();
        RemoveSettingsAndWorkingFiles();
        QFile::remove(m_zay);
        QFile::remove(zayReportsPath(m_zay));
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        m_errors.clear();
        m_infos.clear();
        m_opened.clear();
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        m_form->activateWindow();
        const MainFormControls c(m_form.get());
        QTRY_VERIFY(c.StatusPanels[0]->text().startsWith(u"База от "_s) && !m_form->reloading());
    }

    void cleanup() { CloseWindows(m_form); }

    void firstActivation()
    {
        const MainFormControls c(m_form.get());
        QVERIFY(m_form->currentSettings().refresh5);
        // The first check of the session found no file and left an empty one.
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QVERIFY(m_errors.isEmpty());
        QVERIFY(c.aNotify->isEnabled());
        QCOMPARE(c.aNotify->shortcut(), QKeySequence(u"Ctrl+N"_s));
    }

    void requestStoredThenMetByReload()
    {
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        // The best offer today gives 91.662 RUB for one WMZ; ask for more than 95.
        withDialog([](TNotifyForm &d) {
            QCOMPARE(Control<ValutaCombo>(&d, u"box1"_s)->currentText(), Wmz);
            QCOMPARE(Control<ValutaCombo>(&d, u"box2"_s)->currentText(), Sber);
            QCOMPARE(Control<QLabel>(&d, u"label_need"_s)->text(), u"Если за 1 WMZ можно будет получить более"_s);
            QCOMPARE(Control<QLabel>(&d, u"label_val1"_s)->text(), u"RUB"_s);
            QCOMPARE(Control<QLineEdit>(&d, u"edit_need"_s)->text(), u"91.6620"_s);
            QCOMPARE(Control<QLineEdit>(&d, u"edit_rezerv"_s)->text(), u"44"_s + NB + u"801.0000"_s);
            QVERIFY(Control<QPushButton>(&d, u"btnOK"_s)->isEnabled());
            QVERIFY(!Control<QLineEdit>(&d, u"edit_adres"_s)->isVisible());
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(u"95"_s);
            Control<QLineEdit>(&d, u"edit_rezerv"_s)->setText(u"1 000"_s);
            choose(Control<QComboBox>(&d, u"box_srok"_s), u"24ч."_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        const QByteArray stored = ReadFile(m_zay);
        QVERIFY2(
            QRegularExpression(u"^1;9;\\d\\d\\.\\d\\d\\.\\d{4}( \\d\\d:\\d\\d:\\d\\d)?;95\\.00;1000\\.00;1\\r\\n$"_s)
                .match(QString::fromLatin1(stored))
                .hasMatch(),
            stored.constData());
        const TRecZay z = parseZayLine(stored.trimmed());
        QVERIFY(qAbs(QDateTime::currentDateTime().addDays(1).secsTo(z.srok)) < 60);
        QVERIFY(!results().isVisible());
        QVERIFY(m_infos.isEmpty() && m_errors.isEmpty());

        // Another pair on screen; the server now has an exchanger giving 100 RUB for one WMZ.
        choose(controls().ComboValuta2, Qiwi);
        addOffer("1;9;100;5000;1");
        reload();
        QTRY_VERIFY(results().isVisible());
        QCOMPARE(Control<QLabel>(&results(), u"Label1"_s)->text(),
                 u"Вы подавали заявку на оповещение:обменять валюту по курсу 1.00 WebMoney WMZ за 95.00 Сбербанк RUB "
                 "с необходимым резервом 1000.00 Сбербанк RUB.\n"
                 "Ниже приведен список обменников, которые удовлетворяют Вашим условиям."_s);
        QCOMPARE(Control<QTableWidget>(&results(), u"zlv"_s)->rowCount(), 1);
        QCOMPARE(
            rowTexts(Control<QTableWidget>(&results(), u"zlv"_s), 0),
            (QStringList{u"Обменка24"_s, u"1.000 WebMoney WMZ->100.000 Сбербанк RUB"_s, u"5"_s + NB + u"000.0"_s}));
        QCOMPARE(ReadFile(m_zay), QByteArray());
        // The selectors moved to the met pair, and the table behind was rebuilt for it.
        QCOMPARE(controls().ComboValuta2->currentText(), Sber);
        QCOMPARE(controls().lv->item(0, 0)->text(), u"Обменка24"_s);

        // A click on a row opens the exchanger's site and clears the selection.
        const QRect cell = Control<QTableWidget>(&results(), u"zlv"_s)
                               ->visualItemRect(Control<QTableWidget>(&results(), u"zlv"_s)->item(0, 1));
        QTest::mouseClick(Control<QTableWidget>(&results(), u"zlv"_s)->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_opened, QStringList{u"https://obmenka24.example.ru/"_s});
        QVERIFY(Control<QTableWidget>(&results(), u"zlv"_s)->selectedItems().isEmpty());
        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);
        QVERIFY(!results().isVisible());
        QVERIFY(m_errors.isEmpty());
    }

    void timerReloadWhileResultsOpen()
    {
        // A request met at once: its window opens right after storing, and stays open.
        addBetterOffer();
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        withDialog([](TNotifyForm &d) {
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(u"99"_s);
            Control<QLineEdit>(&d, u"edit_rezerv"_s)->setText(u"0"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        QTRY_VERIFY(results().isVisible());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 99.00 Сбербанк RUB"_s));
        QCOMPARE(ReadFile(m_zay), QByteArray());

        // Meanwhile a second request waits for QIWI, which the next download brings.
        QVERIFY(appendZayLine(m_zay, "1;8;01.01.2099;95.00;0.00;1"));
        addOffer("1;8;96;700;1");
        // The 5-minute timer fires while the window is open.
        controls().Timer5min->start(1);
        QTRY_VERIFY(m_form->reloading());
        controls().Timer5min->start(300000);
        QTRY_VERIFY(!m_form->reloading() && controls().StatusPanels[0]->text().contains(u"407 курсов"_s));
        QCOMPARE(ReadFile(m_zay), QByteArray());
        // The first report stays on screen; the second waits its turn.
        QVERIFY(results().isVisible());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 99.00 Сбербанк RUB"_s));
        QCOMPARE(results().waiting(), 1);
        QCOMPARE(controls().ComboValuta2->currentText(), Qiwi);

        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);
        QVERIFY(results().isVisible());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 95.00 QIWI RUB"_s));
        QCOMPARE(rowTexts(Control<QTableWidget>(&results(), u"zlv"_s), 0)[1], u"1.000 WebMoney WMZ->96.000 QIWI RUB"_s);
        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);
        QVERIFY(!results().isVisible());
        QCOMPARE(results().waiting(), 0);

        // Neither comes back.
        reload();
        QVERIFY(!results().isVisible());
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QVERIFY(m_errors.isEmpty());
    }

    void badLineSkippedAndShownOnce()
    {
        const QByteArray bad = "1;9;\xE7\xE0\xE2\xF2\xF0\xE0;95.00;0.00;1"; // "завтра" in 1251
        const QByteArray pending = "1;9;01.01.2099;500.00;0.00;1";
        QVERIFY(WriteFile(m_zay, bad + "\n" + "1;9;01.01.2099;90.00;0.00;1\r\n" + pending + "\r\n"));
        reload();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(m_zay) && m_errors[0].contains(u"строка 1"_s) &&
                     m_errors[0].contains(u"завтра"_s),
                 qPrintable(m_errors[0]));
        // The other request was reported and removed; the table was rebuilt all the same.
        QTRY_VERIFY(results().isVisible());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 90.00 Сбербанк RUB"_s));
        QCOMPARE(ReadFile(m_zay), bad + "\r\n" + pending + "\r\n");
        QCOMPARE(controls().ComboValuta2->currentText(), Sber);
        QVERIFY(controls().lv->rowCount() > 0);
        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);

        // Not shown again for the same line; nothing reported twice.
        reload();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(!results().isVisible());
        QCOMPARE(ReadFile(m_zay), bad + "\r\n" + pending + "\r\n");
        m_errors.clear();
        QVERIFY(WriteFile(m_zay, QByteArray()));
    }

    // A request file that cannot be read is said in one box at each check, nothing is reported,
    // and the reload goes on: the table is rebuilt and the file stays as it was.
    void unreadableRequestFileShown()
    {
        QFile file(m_zay);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.resize(MaxZayFileSize + 1));
        file.close();
        reload();
        QCOMPARE(m_errors,
                 QStringList{u"Файл заявок %1 слишком велик (%2 байт)."_s.arg(m_zay).arg(MaxZayFileSize + 1)});
        QVERIFY(!results().isVisible());
        QVERIFY(controls().lv->rowCount() > 0);
        QCOMPARE(QFileInfo(m_zay).size(), MaxZayFileSize + 1);
        m_errors.clear();
    }

    void badInputStoresNothing()
    {
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        withDialog([](TNotifyForm &d) {
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(u"много"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(u"много"_s) && m_errors[0].contains(u"не является числом"_s),
                 qPrintable(m_errors[0]));
        QCOMPARE(ReadFile(m_zay), QByteArray());

        // No currency selected: a clear message, nothing stored.
        m_errors.clear();
        controls().ComboValuta1->setCurrentIndex(-1);
        withDialog([](TNotifyForm &d) {
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(u"1"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains(u"Не выбрана валюта"_s));
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QVERIFY(!results().isVisible());
        m_errors.clear();
        choose(controls().ComboValuta1, Wmz);
    }

    void emailWay()
    {
        // Today's best offer has the reserve that the dialog fills in.
        addBetterOffer();
        const QString logPath = m_work.filePath(u"notify.log"_s);
        const qsizetype posted = ReadFile(logPath).count('\n'); // by the tests that ran before
        const QString notes = zayMailPath(m_zay);
        const auto notesNow = [&] { return zayMailEntries(splitZayLines(ReadFile(notes))); };
        const qsizetype noted = QFile::exists(notes) ? notesNow().size() : 0;
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        withDialog([](TNotifyForm &d) {
            choose(Control<QComboBox>(&d, u"box_metod"_s), u"E-mail"_s);
            QVERIFY(Control<QLineEdit>(&d, u"edit_adres"_s)->isVisible());
            QVERIFY(!Control<QPushButton>(&d, u"btnOK"_s)->isEnabled());
            QTest::keyClicks(Control<QLineEdit>(&d, u"edit_adres"_s), u"user@mail.e"_s);
            QVERIFY(!Control<QPushButton>(&d, u"btnOK"_s)->isEnabled());
            QTest::keyClicks(Control<QLineEdit>(&d, u"edit_adres"_s), u"x"_s);
            QVERIFY(Control<QPushButton>(&d, u"btnOK"_s)->isEnabled()); // at the keystroke that makes the address valid
            QTest::keyClick(Control<QLineEdit>(&d, u"edit_adres"_s), Qt::Key_Backspace);
            QVERIFY(!Control<QPushButton>(&d, u"btnOK"_s)->isEnabled());
            QTest::keyClicks(Control<QLineEdit>(&d, u"edit_adres"_s), u"xample"_s);
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(u"0.5"_s);
            choose(Control<QComboBox>(&d, u"box_srok"_s), u"неделю"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        // While the request is on its way the command says so, and is not offered again.
        QVERIFY(!controls().aNotify->isEnabled());
        QCOMPARE(controls().aNotify->text().remove(u'&'), u"Оповещения (заявка отправляется...)"_s);
        QTRY_COMPARE(m_infos, QStringList{NotifyAccepted});
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(controls().aNotify->text().remove(u'&'), u"Оповещения"_s);
        QCOMPARE(ReadFile(m_zay), QByteArray());
        // The requests window has a note of it: the request as the server took it.
        QCOMPARE(notesNow().size(), noted + 1);
        const ZayEntry note = notesNow().constLast();
        QVERIFY(note.readable);
        QCOMPARE(note.address, u"user@mail.example"_s);
        QCOMPARE(note.request.first, 1);
        QCOMPARE(note.request.change, 9);
        QCOMPARE(note.request.px, 2);
        QCOMPARE(note.request.need, 2.0);
        QCOMPARE(note.request.rezerv, 5000.0);
        QVERIFY(qAbs(QDateTime::currentDateTime().addDays(7).secsTo(note.request.srok)) < 60);
        const QList<QByteArray> log = ReadFile(logPath).split('\n');
        QCOMPARE(log.size(), posted + 2); // this post's line, and the empty end
        const QJsonObject o = QJsonDocument::fromJson(log[posted]).object();
        QCOMPARE(o.value(u"q"_s).toString(), u"step2"_s);
        QCOMPARE(o.value(u"first"_s).toString(), u"1"_s);
        QCOMPARE(o.value(u"change"_s).toString(), u"9"_s);
        QCOMPARE(o.value(u"account"_s).toString(), u"user@mail.example"_s);
        QCOMPARE(o.value(u"method"_s).toString(), u"1"_s);
        // The reserve as pre-filled from today's best offer, separator and all.
        QCOMPARE(o.value(u"rezerv"_s).toString(), u"5"_s + NB + u"000.0000"_s);
        QCOMPARE(o.value(u"srok"_s).toString(), u"4"_s);
        QCOMPARE(o.value(u"px"_s).toString(), u"2"_s);
        QCOMPARE(o.value(u"need"_s).toString(), u"2"_s);
        QVERIFY(controls().aNotify->isEnabled());

        // The server unreachable: the error, no success text, nothing stored. The dialog kept the
        // way and the address.
        m_infos.clear();
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
        probe.close();
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = closed;
        withDialog([](TNotifyForm &d) {
            QCOMPARE(Control<QComboBox>(&d, u"box_metod"_s)->currentIndex(), 0);
            QCOMPARE(Control<QLineEdit>(&d, u"edit_adres"_s)->text(), u"user@mail.example"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        deploymentValues().ServerBaseUrl = m_server->baseUrl();
        QTRY_COMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(u"не отправлена"_s), qPrintable(m_errors[0]));
        QVERIFY(m_infos.isEmpty());
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QCOMPARE(ReadFile(logPath).count('\n'), posted + 1);
        QCOMPARE(notesNow().size(), noted + 1); // a request not sent is not noted
        QVERIFY(controls().aNotify->isEnabled());
        m_errors.clear();
    }

    // Closing the program while the server has not answered the post says it was not sent, and
    // nothing else.
    void closingDuringThePost()
    {
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost));
        QList<QTcpSocket *> held;
        connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        const DeploymentOverride deployment;
        deploymentValues().ServerBaseUrl = u"http://127.0.0.1:%1"_s.arg(silent.serverPort());
        withDialog([](TNotifyForm &d) {
            choose(Control<QComboBox>(&d, u"box_metod"_s), u"E-mail"_s);
            Control<QLineEdit>(&d, u"edit_adres"_s)->setText(u"user@mail.example"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        QTRY_COMPARE(held.size(), 1);
        QVERIFY(m_infos.isEmpty());
        m_form->close();
        QCOMPARE(m_infos, QStringList{MsgNotifyNotSent});
        QTest::qWait(100);
        QCOMPARE(m_infos.size(), 1);
        QVERIFY(m_errors.isEmpty());
    }

    // Two requests met by one reload, the first on screen, and the process killed or ended by
    // a logout's SIGTERM: at the next start both reports are shown again, and each leaves the
    // reports file once closed.
    void reportsSurviveAKill_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGKILL") << int(SIGKILL);
        QTest::newRow("SIGTERM") << int(SIGTERM);
    }
    void reportsSurviveAKill()
    {
        QFETCH(int, signal);
        addOffer("1;9;100;5000;1");
        addOffer("1;8;96;700;1");
        QVERIFY(WriteFile(m_zay, "1;9;01.01.2099;99.00;0.00;1\r\n1;8;01.01.2099;95.00;0.00;1\r\n"));
        m_form.reset();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"PULTARO_ALERTS_CHILD"_s, m_server->baseUrl());
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForStarted());
        QByteArray said;
        QTRY_VERIFY_WITH_TIMEOUT((said += child.readAllStandardOutput()).contains("shown"), 60000);
        // The first report on screen, the second waiting: both kept, neither request left.
        const QString reports = zayReportsPath(m_zay);
        QCOMPARE(readZayReports(reports).reports.size(), 2);
        QCOMPARE(ReadFile(m_zay), QByteArray());
        ::kill(pid_t(child.processId()), signal);
        QVERIFY(child.waitForFinished(30000));
        if (signal == SIGTERM)
            QCOMPARE(child.exitCode(), 0); // ended cleanly, not killed
        QCOMPARE(readZayReports(reports).reports.size(), 2);

        m_form = std::make_unique<TMainForm>();
        m_form->show();
        m_form->activateWindow();
        QTRY_VERIFY(results().isVisible());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 99.00 Сбербанк RUB"_s));
        QCOMPARE(results().waiting(), 1);
        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);
        QCOMPARE(readZayReports(reports).reports.size(), 1);
        QVERIFY(results().isVisible());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 95.00 QIWI RUB"_s));
        QTRY_VERIFY(!m_form->reloading());
        QVERIFY(Control<QLabel>(&results(), u"Label1"_s)->text().contains(u"за 95.00 QIWI RUB"_s));
        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);
        QVERIFY(!results().isVisible());
        QCOMPARE(ReadFile(reports), QByteArray());

        // Closed once, never again.
        CloseWindows(m_form);
        m_form = std::make_unique<TMainForm>();
        m_form->show();
        m_form->activateWindow();
        QTRY_VERIFY(controls().StatusPanels[0]->text().startsWith(u"База от "_s) && !m_form->reloading());
        QVERIFY(!results().isVisible());
        QVERIFY(m_errors.isEmpty());
    }

    // The error box of a bad line comes while a results window stays on top: it must be above it.
    void messageAboveTheResults()
    {
        addBetterOffer();
        QVERIFY(WriteFile(m_zay, "1;9;01.01.2099;99.00;0.00;1\r\n1;9;bad;99.00;0.00;1\r\n"));
        QPointer<QWidget> owner;
        bool onTop = false;
        QString text;
        QTimer answer;
        connect(&answer, &QTimer::timeout, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            owner = box->parentWidget();
            onTop = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            text = box->text();
            box->buttons().first()->click();
        });
        answer.start(20);
        messageBoxHandler().swap(RealMessageBoxes());
        reload();
        messageBoxHandler().swap(RealMessageBoxes());
        answer.stop();
        QVERIFY2(text.contains(u"строка 2"_s), qPrintable(text));
        QCOMPARE(owner.data(), &results());
        QVERIFY(onTop);
        QVERIFY(results().isVisible());
    }

    // A request file of garbage gives one box of a few lines; the lines stay in the file.
    void manyBadLines_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray garbage;
        for (int i = 0; i < 100000; ++i)
            garbage += "garbage line " + QByteArray::number(i) + "\r\n";
        QTest::newRow("100,000 lines") << garbage;
        QByteArray random(1024 * 1024, Qt::Uninitialized);
        QRandomGenerator generator(18);
        for (char &c : random)
            c = char(generator.bounded(256));
        QTest::newRow("1 MiB of random bytes") << random;
    }
    void manyBadLines()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(WriteFile(m_zay, bytes));
        reload();
        QCOMPARE(m_errors.size(), 1);
        const QStringList lines = m_errors[0].split(u'\r');
        QCOMPARE(lines.size(), MaxZayErrorsShown + 1);
        QVERIFY2(lines.last().startsWith(u"и ещё "_s), qPrintable(lines.last()));
        for (const QString &line : lines)
            QVERIFY2(line.size() < m_zay.size() + 200, qPrintable(line));
        QCOMPARE(ReadFile(m_zay), bytes);
        m_errors.clear();
    }

    // Both ways read the wanted amount alike: a comma is a decimal point, and an amount whose
    // reciprocal overflows is refused before anything is stored or sent.
    void amountsReadAlikeBothWays_data()
    {
        QTest::addColumn<bool>("email");
        QTest::addColumn<QString>("need");
        QTest::addColumn<QByteArray>("stored"); // the amount in zay.dat, or the "need" sent
        QTest::newRow("local, comma") << false << u"170,5"_s << QByteArray("170.50");
        QTest::newRow("e-mail, comma") << true << u"170,5"_s << QByteArray("170.5");
        QTest::newRow("local, 1e-309") << false << u"1e-309"_s << QByteArray();
        QTest::newRow("e-mail, 1e-309") << true << u"1e-309"_s << QByteArray();
    }
    void amountsReadAlikeBothWays()
    {
        QFETCH(bool, email);
        QFETCH(QString, need);
        QFETCH(QByteArray, stored);
        const QString log = m_work.filePath(u"notify.log"_s);
        const qsizetype posted = ReadFile(log).count('\n');
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        withDialog([&](TNotifyForm &d) {
            if (email) {
                choose(Control<QComboBox>(&d, u"box_metod"_s), u"E-mail"_s);
                Control<QLineEdit>(&d, u"edit_adres"_s)->setText(u"user@mail.example"_s);
            } else {
                choose(Control<QComboBox>(&d, u"box_metod"_s), u"Внутри программы"_s);
            }
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(need);
            // The e-mail way sends the reserve as typed, and the server reads it with a point.
            Control<QLineEdit>(&d, u"edit_rezerv"_s)->setText(email ? u"1.5"_s : u"1,5"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        // The post goes on while the window answers: its line is in the log once the server took it.
        if (email && !stored.isEmpty())
            QTRY_COMPARE(ReadFile(log).count('\n'), posted + 1);
        const QList<QByteArray> lines = ReadFile(log).split('\n');
        if (stored.isEmpty()) {
            QCOMPARE(m_errors.size(), 1);
            QVERIFY2(m_errors[0].contains(need) && m_errors[0].contains(u"не является числом"_s),
                     qPrintable(m_errors[0]));
            QCOMPARE(ReadFile(m_zay), QByteArray());
            QCOMPARE(lines.size() - 1, posted);
        } else if (email) {
            QVERIFY2(m_errors.isEmpty(), qPrintable(m_errors.join(u'\n')));
            QCOMPARE(lines.size() - 1, posted + 1);
            const QJsonObject o = QJsonDocument::fromJson(lines[lines.size() - 2]).object();
            QCOMPARE(o.value(u"need"_s).toString().toLatin1(), stored);
            QCOMPARE(o.value(u"rezerv"_s).toString(), u"1.5"_s);
        } else {
            QVERIFY(m_errors.isEmpty());
            QVERIFY2(ReadFile(m_zay).contains(QByteArray(";" + stored + ";1.50;1\r\n")), ReadFile(m_zay).constData());
        }
        m_errors.clear();
        m_infos.clear();
    }

    // A request for another pair met at once moves the selectors, and the table follows them.
    void metAtOnceMovesTheTable()
    {
        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, Sber);
        const QStringList sberTable = tableTexts(controls().lv);
        const QString sberCount = controls().StatusPanels[1]->text();
        choose(controls().ComboValuta2, Qiwi);
        QVERIFY(tableTexts(controls().lv) != sberTable);
        withDialog([](TNotifyForm &d) {
            choose(Control<QComboBox>(&d, u"box_metod"_s), u"Внутри программы"_s);
            choose(Control<ValutaCombo>(&d, u"box2"_s), Sber);
            Control<QLineEdit>(&d, u"edit_need"_s)->setText(u"50"_s);
            Control<QLineEdit>(&d, u"edit_rezerv"_s)->setText(u"0"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        QTRY_VERIFY(results().isVisible());
        QCOMPARE(controls().ComboValuta2->currentText(), Sber);
        QCOMPARE(tableTexts(controls().lv), sberTable);
        QCOMPARE(controls().StatusPanels[1]->text(), sberCount);
        QVERIFY(m_errors.isEmpty());
    }

    // Names from the data that look like markup show as they are written wherever they appear:
    // the alert dialog's labels, the results window, the status bar and its tool tip.
    void namesAreShownAsText()
    {
        const QString code = u"<i>C</i>"_s;
        const QString name = u"<b>Coin</b> &amp <img src=\"/tmp/x.png\">"_s;
        const QString exchanger = u"<a href=\"http://e.example\">Ex</a> & Co"_s;
        {
            QFile currencies(m_data.filePath(u"1.dat"_s));
            QVERIFY(currencies.open(QIODevice::Append));
            currencies.write("90;" + code.toLatin1() + ';' + name.toLatin1() + "\r\n");
            QFile exchangers(m_data.filePath(u"2.dat"_s));
            QVERIFY(exchangers.open(QIODevice::Append));
            exchangers.write("99;" + exchanger.toLatin1() + ";http://e.example;;;;;;;;;5;2\r\n");
        }
        addOffer("1;90;0.5;1000;99"); // two coins for one WMZ
        QVERIFY(WriteFile(m_zay, "1;90;01.01.2099;1.00;0.00;1\r\n"));
        reload();
        QTRY_VERIFY(results().isVisible());
        const auto shownLabels = [](QWidget *window, const QString &part) {
            QStringList texts;
            for (const QLabel *label : window->findChildren<QLabel *>())
                if (label->text().contains(part))
                    texts << shownText(label->text(), label->textFormat());
            return texts;
        };
        QVERIFY(!shownLabels(&results(), name).isEmpty());
        for (const QString &text : shownLabels(&results(), name))
            QVERIFY2(text.contains(name), qPrintable(text));
        QCOMPARE(Control<QTableWidget>(&results(), u"zlv"_s)->item(0, 0)->text(), exchanger);
        results().accept();

        choose(controls().ComboValuta1, Wmz);
        choose(controls().ComboValuta2, name);
        withDialog([&](TNotifyForm &d) {
            const QStringList texts = shownLabels(&d, code);
            QVERIFY(!texts.isEmpty());
            for (const QString &text : texts)
                QVERIFY2(text.contains(code), qPrintable(text));
        });
        QLabel *reserves = controls().StatusPanels[3];
        QVERIFY2(reserves->text().contains(code), qPrintable(reserves->text()));
        QCOMPARE(shownText(reserves->text(), reserves->textFormat()), reserves->text());
        // Too narrow for its text, the panel shows the whole of it in its tool tip.
        reserves->setFixedWidth(40);
        reserves->repaint();
        QVERIFY(!reserves->toolTip().isEmpty());
        QCOMPARE(shownText(reserves->toolTip()), reserves->text());
        QVERIFY(m_errors.isEmpty());
    }

    // Before a pair is chosen the dialog names no currency: no sample texts of the form.
    void dialogWithoutAPair()
    {
        const RatesDb none;
        QComboBox given, received;
        TNotifyForm dialog;
        dialog.showPair(&none, &given, &received);
        for (const char *name : {"label_need", "label_val1", "label_rezerv"})
            QVERIFY2(Control<QLabel>(&dialog, QLatin1String(name))->text().isEmpty(), name);
        // A database, but no currency chosen in one selector.
        given.addItems({Wmz, Sber});
        received.addItems({Wmz, Sber});
        given.setCurrentIndex(0);
        received.setCurrentIndex(-1);
        dialog.showPair(&m_form->database(), &given, &received);
        for (const char *name : {"label_need", "label_val1", "label_rezerv"})
            QVERIFY2(Control<QLabel>(&dialog, QLatin1String(name))->text().isEmpty(), name);
        received.setCurrentIndex(1);
        dialog.showPair(&m_form->database(), &given, &received);
        QCOMPARE(Control<QLabel>(&dialog, u"label_val1"_s)->text(), u"RUB"_s);
    }

    // An amount of 300 digits in a description wraps inside the window instead of being cut.
    void longNumberWraps()
    {
        ZayReport report;
        report.description = u"Вы подавали заявку на оповещение:обменять валюту по курсу "_s + QString(300, u'9') +
            u".00 WebMoney WMZ за 1.00 Сбербанк RUB с необходимым резервом 0.00 Сбербанк RUB.\r"_s
            u"Ниже приведен список обменников, которые удовлетворяют Вашим условиям."_s;
        results().present({report});
        QVERIFY(results().isVisible());
        const QLabel *label = Control<QLabel>(&results(), u"Label1"_s);
        QVERIFY2(label->minimumSizeHint().width() <= label->width(),
                 qPrintable(u"%1 > %2"_s.arg(label->minimumSizeHint().width()).arg(label->width())));
        QVERIFY(label->height() >= label->heightForWidth(label->width()));
        QVERIFY(results().width() <= QGuiApplication::primaryScreen()->availableGeometry().width());
        QTest::mouseClick(Control<QPushButton>(&results(), u"Button1"_s), Qt::LeftButton);
    }

    void cleanupTestCase() { m_server.reset(); }
};

// The monitor as a child process of the test, in the test's home, against the server whose
// address the variable holds: it says "shown" once a results window is up, then waits to be
// killed.
// A monitor run as the program runs (its end on signals too), saying "shown" once the results
// window is on screen after the first reload.
static int runMonitorChild(int argc, char **argv, const QString &serverBaseUrl)
{
    deploymentValues().ServerBaseUrl = serverBaseUrl;
    deploymentValues().ArchivePassword = Password;
    messageBoxHandler() = [](MessageKind kind, const QString &text) {
        if (kind != MessageKind::Question)
            std::fprintf(stderr, "%s\n", qPrintable(text));
        return true;
    };
    MonitorHooks hooks;
    hooks.started = [](TMainForm &form) {
        auto *poll = new QTimer(&form);
        QObject::connect(poll, &QTimer::timeout, &form, [&form, poll] {
            auto *results = form.findChild<TZayForm *>(u"ZayForm"_s);
            if (results && results->isVisible() && !form.reloading()) {
                std::fputs("shown\n", stdout);
                std::fflush(stdout);
                poll->stop();
            }
        });
        poll->start(20);
    };
    return runMonitor(argc, argv, hooks);
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("PULTARO_ALERTS_CHILD"))
        return runMonitorChild(argc, argv, qEnvironmentVariable("PULTARO_ALERTS_CHILD"));
    UseIsolatedHome();
    Application app(argc, argv);
    TstAlertsGui test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_alerts_gui.moc"
