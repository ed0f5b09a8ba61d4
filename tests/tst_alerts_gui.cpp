// Alerts through the real windows against the reference rates server: a request filed in the
// dialog, met by a later reload, the results window and its queue, bad lines, the e-mail way.
#include "alerts/newrequest.h"
#include "dialogs/notifyform.h"
#include "alerts/zay.h"
#include "dialogs/zayform.h"
#include "app/application.h"
#include "app/mainform.h"
#include "widgets/valutacombo.h"
#include "isolatedhome.h"
#include "mainformcontrols.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "util/deployment.h"
#include "app/ui.h"
#include "testconstants.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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

} // namespace

class TstAlertsGui : public QObject {
    Q_OBJECT

    QTemporaryDir m_data; // the server's database, changed by the tests
    QTemporaryDir m_work;
    std::unique_ptr<ServerProcess> m_server;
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
        m_zay = ZayFilePath();
        restoreSample();
        m_server = std::make_unique<ServerProcess>(
            m_data.path(), QStringList{u"--password"_s, Password, u"--log"_s, m_work.filePath(u"notify.log"_s)});
        QVERIFY(!m_server->baseUrl().isEmpty());
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
        DeploymentValues().ArchivePassword = Password;
        MessageBoxHandler() = [this](MessageKind kind, const QString &text) {
            if (kind == MessageKind::Question)
                return true; // first run: yes to the 5-minute reload and to the download
            (kind == MessageKind::Error ? m_errors : m_infos) << text;
            return true;
        };
        ShellOpenHandler() = [this](const QString &target) {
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
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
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
        const TRecZay z = ParseZayLine(stored.trimmed());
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
                 "c необходимым резервом 1000.00 Сбербанк RUB.\n"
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
        AppendZayLine(m_zay, "1;8;01.01.2099;95.00;0.00;1");
        addOffer("1;8;96;700;1");
        // The 5-minute timer fires while the window is open.
        controls().Timer5min->start(1);
        QTRY_VERIFY(!m_form->reloading() && controls().StatusPanels[0]->text().contains(u"407 курсов"_s));
        controls().Timer5min->start(300000);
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
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(m_infos, QStringList{NotifyAccepted});
        QCOMPARE(ReadFile(m_zay), QByteArray());
        const QList<QByteArray> log = ReadFile(m_work.filePath(u"notify.log"_s)).split('\n');
        const QJsonObject o = QJsonDocument::fromJson(log.first()).object();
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
        DeploymentValues().ServerBaseUrl = closed;
        withDialog([](TNotifyForm &d) {
            QCOMPARE(Control<QComboBox>(&d, u"box_metod"_s)->currentIndex(), 0);
            QCOMPARE(Control<QLineEdit>(&d, u"edit_adres"_s)->text(), u"user@mail.example"_s);
            QTest::mouseClick(Control<QPushButton>(&d, u"btnOK"_s), Qt::LeftButton);
        });
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(u"не отправлена"_s), qPrintable(m_errors[0]));
        QVERIFY(m_infos.isEmpty());
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QCOMPARE(ReadFile(m_work.filePath(u"notify.log"_s)).count('\n'), 1);
        QVERIFY(controls().aNotify->isEnabled());
        m_errors.clear();
    }

    void cleanupTestCase() { m_server.reset(); }
};

int main(int argc, char **argv)
{
    UseIsolatedHome();
    Application app(argc, argv);
    TstAlertsGui test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_alerts_gui.moc"
