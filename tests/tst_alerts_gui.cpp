// Alerts through the real windows against the reference rates server: a request filed in the
// dialog, met by a later reload, the results window and its queue, bad lines, the e-mail way.
#include "alerts/notify.h"
#include "alerts/notifyform.h"
#include "alerts/zay.h"
#include "alerts/zayform.h"
#include "app/mainform.h"
#include "bestrates/valutacombo.h"
#include "serverprocess.h"
#include "testfiles.h"
#include "util/deployment.h"
#include "util/ui.h"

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

const QString Password = u"TestPassword0123456789abc"_s;
const QString Wmz = u"WebMoney WMZ"_s;
const QString Sber = u"Сбербанк RUB"_s;
const QString Qiwi = u"QIWI RUB"_s;
const QString NB = QString(QChar(0x00A0));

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
        m_form->aNotify->trigger();
        QVERIFY(ran);
    }
    void addOffer(const QByteArray &line)
    {
        QFile f(m_data.filePath(u"3.dat"_s));
        QVERIFY(f.open(QIODevice::Append));
        f.write(line + "\r\n");
    }
    void reload()
    {
        m_form->aReload->trigger();
        QTRY_VERIFY(!m_form->reloading());
    }
    TZayForm &results() { return *m_form->findChild<TZayForm *>(u"ZayForm"_s); }

private slots:
    void initTestCase()
    {
        // A home of its own: the settings key is shared by every program of the user, and other
        // window tests run at the same time.
        qputenv("HOME", m_work.filePath(u"home"_s).toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Pultaro-Monitor"_s)
            .removeRecursively();
        m_zay = ZayFilePath();
        QFile::remove(m_zay);
        for (const char *name : {"1.dat", "2.dat", "3.dat"})
            QVERIFY(QFile::copy(QStringLiteral(PULTARO_SOURCE_DIR "/data/sample/") + QLatin1String(name),
                                m_data.filePath(QLatin1String(name))));
        for (const char *name : {"1.dat", "2.dat", "3.dat"})
            QFile(m_data.filePath(QLatin1String(name))).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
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

        m_form = std::make_unique<TMainForm>();
        m_form->show();
        m_form->activateWindow();
        QTRY_VERIFY(m_form->StatusPanels[0]->text().startsWith(u"База от "_s) && !m_form->reloading());
        QVERIFY(m_form->settings.refresh5);
        // The first check of the session found no file and left an empty one.
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QVERIFY(m_errors.isEmpty());
        QVERIFY(m_form->aNotify->isEnabled());
        QCOMPARE(m_form->aNotify->shortcut(), QKeySequence(u"Ctrl+N"_s));
    }

    void requestStoredThenMetByReload()
    {
        choose(m_form->ComboValuta1, Wmz);
        choose(m_form->ComboValuta2, Sber);
        // The best offer today gives 91.662 RUB for one WMZ; ask for more than 95.
        withDialog([](TNotifyForm &d) {
            QCOMPARE(d.box1->currentText(), Wmz);
            QCOMPARE(d.box2->currentText(), Sber);
            QCOMPARE(d.label_need->text(), u"Если за 1 WMZ можно будет получить более"_s);
            QCOMPARE(d.label_val1->text(), u"RUB"_s);
            QCOMPARE(d.edit_need->text(), u"91.6620"_s);
            QCOMPARE(d.edit_rezerv->text(), u"44"_s + NB + u"801.0000"_s);
            QVERIFY(d.btnOK->isEnabled());
            QVERIFY(!d.edit_adres->isVisible());
            d.edit_need->setText(u"95"_s);
            d.edit_rezerv->setText(u"1 000"_s);
            choose(d.box_srok, u"24ч."_s);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        const QByteArray stored = ReadFile(m_zay);
        QVERIFY2(QRegularExpression(u"^1;9;\\d\\d\\.\\d\\d\\.\\d{4}( \\d\\d:\\d\\d:\\d\\d)?;95\\.00;1000\\.00;1\\r\\n$"_s)
                     .match(QString::fromLatin1(stored))
                     .hasMatch(),
                 stored.constData());
        const TRecZay z = ParseZayLine(stored.trimmed());
        QVERIFY(qAbs(QDateTime::currentDateTime().addDays(1).secsTo(z.srok)) < 60);
        QVERIFY(!results().isVisible());
        QVERIFY(m_infos.isEmpty() && m_errors.isEmpty());

        // Another pair on screen; the server now has an exchanger giving 100 RUB for one WMZ.
        choose(m_form->ComboValuta2, Qiwi);
        addOffer("1;9;100;5000;1");
        reload();
        QTRY_VERIFY(results().isVisible());
        QCOMPARE(results().Label1->text(),
                 u"Вы подавали заявку на оповещение:обменять валюту по курсу 1.00 WebMoney WMZ за 95.00 Сбербанк RUB "
                 "c необходимым резервом 1000.00 Сбербанк RUB.\n"
                 "Ниже приведен список обменников, которые удовлетворяют Вашим условиям."_s);
        QCOMPARE(results().zlv->rowCount(), 1);
        QCOMPARE(rowTexts(results().zlv, 0),
                 (QStringList{u"Обменка24"_s, u"1.000 WebMoney WMZ->100.000 Сбербанк RUB"_s, u"5"_s + NB + u"000.0"_s}));
        QCOMPARE(ReadFile(m_zay), QByteArray());
        // The selectors moved to the met pair, and the table behind was rebuilt for it.
        QCOMPARE(m_form->ComboValuta2->currentText(), Sber);
        QCOMPARE(m_form->lv->item(0, 0)->text(), u"Обменка24"_s);

        // A click on a row opens the exchanger's site and clears the selection.
        const QRect cell = results().zlv->visualItemRect(results().zlv->item(0, 1));
        QTest::mouseClick(results().zlv->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(m_opened, QStringList{u"https://obmenka24.example.ru/"_s});
        QVERIFY(results().zlv->selectedItems().isEmpty());
        QTest::mouseClick(results().Button1, Qt::LeftButton);
        QVERIFY(!results().isVisible());
        QVERIFY(m_errors.isEmpty());
    }

    void timerReloadWhileResultsOpen()
    {
        // A request met at once: its window opens right after storing, and stays open.
        choose(m_form->ComboValuta1, Wmz);
        choose(m_form->ComboValuta2, Sber);
        withDialog([](TNotifyForm &d) {
            d.edit_need->setText(u"99"_s);
            d.edit_rezerv->setText(u"0"_s);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        QTRY_VERIFY(results().isVisible());
        QVERIFY(results().Label1->text().contains(u"за 99.00 Сбербанк RUB"_s));
        QCOMPARE(ReadFile(m_zay), QByteArray());

        // Meanwhile a second request waits for QIWI, which the next download brings.
        AppendZayLine(m_zay, "1;8;01.01.2099;95.00;0.00;1");
        addOffer("1;8;96;700;1");
        // The 5-minute timer fires while the window is open.
        m_form->Timer5min->start(1);
        QTRY_VERIFY(!m_form->reloading() && m_form->StatusPanels[0]->text().contains(u"407 курсов"_s));
        m_form->Timer5min->start(300000);
        QCOMPARE(ReadFile(m_zay), QByteArray());
        // The first report stays on screen; the second waits its turn.
        QVERIFY(results().isVisible());
        QVERIFY(results().Label1->text().contains(u"за 99.00 Сбербанк RUB"_s));
        QCOMPARE(results().waiting(), 1);
        QCOMPARE(m_form->ComboValuta2->currentText(), Qiwi);

        QTest::mouseClick(results().Button1, Qt::LeftButton);
        QVERIFY(results().isVisible());
        QVERIFY(results().Label1->text().contains(u"за 95.00 QIWI RUB"_s));
        QCOMPARE(rowTexts(results().zlv, 0)[1], u"1.000 WebMoney WMZ->96.000 QIWI RUB"_s);
        QTest::mouseClick(results().Button1, Qt::LeftButton);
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
        QVERIFY2(m_errors[0].contains(m_zay) && m_errors[0].contains(u"строка 1"_s) && m_errors[0].contains(u"завтра"_s),
                 qPrintable(m_errors[0]));
        // The other request was reported and removed; the table was rebuilt all the same.
        QTRY_VERIFY(results().isVisible());
        QVERIFY(results().Label1->text().contains(u"за 90.00 Сбербанк RUB"_s));
        QCOMPARE(ReadFile(m_zay), bad + "\r\n" + pending + "\r\n");
        QCOMPARE(m_form->ComboValuta2->currentText(), Sber);
        QVERIFY(m_form->lv->rowCount() > 0);
        QTest::mouseClick(results().Button1, Qt::LeftButton);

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
        choose(m_form->ComboValuta1, Wmz);
        choose(m_form->ComboValuta2, Sber);
        withDialog([](TNotifyForm &d) {
            d.edit_need->setText(u"много"_s);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(u"много"_s) && m_errors[0].contains(u"не является числом"_s), qPrintable(m_errors[0]));
        QCOMPARE(ReadFile(m_zay), QByteArray());

        // No currency selected: a clear message, nothing stored.
        m_errors.clear();
        m_form->ComboValuta1->setCurrentIndex(-1);
        withDialog([](TNotifyForm &d) {
            d.edit_need->setText(u"1"_s);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        QCOMPARE(m_errors.size(), 1);
        QVERIFY(m_errors[0].contains(u"Не выбрана валюта"_s));
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QVERIFY(!results().isVisible());
        m_errors.clear();
        choose(m_form->ComboValuta1, Wmz);
    }

    void emailWay()
    {
        choose(m_form->ComboValuta1, Wmz);
        choose(m_form->ComboValuta2, Sber);
        withDialog([](TNotifyForm &d) {
            choose(d.box_metod, u"E-mail"_s);
            QVERIFY(d.edit_adres->isVisible());
            QVERIFY(!d.btnOK->isEnabled());
            QTest::keyClicks(d.edit_adres, u"user@mail.e"_s);
            QVERIFY(!d.btnOK->isEnabled());
            QTest::keyClicks(d.edit_adres, u"x"_s);
            QVERIFY(d.btnOK->isEnabled()); // at the keystroke that makes the address valid
            QTest::keyClick(d.edit_adres, Qt::Key_Backspace);
            QVERIFY(!d.btnOK->isEnabled());
            QTest::keyClicks(d.edit_adres, u"xample"_s);
            d.edit_need->setText(u"0.5"_s);
            choose(d.box_srok, u"неделю"_s);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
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
        QVERIFY(m_form->aNotify->isEnabled());

        // The server unreachable: the error, no success text, nothing stored. The dialog kept the
        // way and the address.
        m_infos.clear();
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString closed = u"http://127.0.0.1:%1"_s.arg(probe.serverPort());
        probe.close();
        DeploymentValues().ServerBaseUrl = closed;
        withDialog([](TNotifyForm &d) {
            QCOMPARE(d.box_metod->currentIndex(), 0);
            QCOMPARE(d.edit_adres->text(), u"user@mail.example"_s);
            QTest::mouseClick(d.btnOK, Qt::LeftButton);
        });
        DeploymentValues().ServerBaseUrl = m_server->baseUrl();
        QCOMPARE(m_errors.size(), 1);
        QVERIFY2(m_errors[0].contains(u"не отправлена"_s), qPrintable(m_errors[0]));
        QVERIFY(m_infos.isEmpty());
        QCOMPARE(ReadFile(m_zay), QByteArray());
        QCOMPARE(ReadFile(m_work.filePath(u"notify.log"_s)).count('\n'), 1);
        QVERIFY(m_form->aNotify->isEnabled());
        m_errors.clear();
    }

    void cleanupTestCase()
    {
        m_form.reset();
        m_server.reset();
    }
};

QTEST_MAIN(TstAlertsGui)
#include "tst_alerts_gui.moc"
