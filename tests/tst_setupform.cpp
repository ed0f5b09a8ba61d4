// The settings dialog through its real widgets.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "dialogs/setupform.h"
#include "fulldisk.h"
#include "settings/settings.h"
#include "testfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>

using namespace Qt::StringLiterals;

// WindowTest supplies fx, whose form() is the main window, storedKey() the saved key, and messages
// the messages shown. It also supplies WhenModal, which hands the opened dialog to a callback, and
// settingsFilePath().
class TstSetupForm : public WindowTest {
    Q_OBJECT

private slots:
    void setupDialogLayoutAndLoad()
    {
        Settings s = Settings::Defaults();
        s.reserve = 0;
        s.reservechecked = true;
        TSetupForm d;
        // With a threshold of 0 loaded and reservechecked true, the filter box still comes up
        // unticked, as checked below.
        d.Load(s);
        QCOMPARE(d.windowTitle(), QStringLiteral("Настройки"));
        // The designed 411 by 263 with two rows more: desktop notifications and the history's
        // retention.
        QCOMPARE(d.size(), QSize(411, 325));
        QCOMPARE(Control<QCheckBox>(&d, u"box_notifications"_s)->text(), QStringLiteral("Уведомления рабочего стола"));
        QVERIFY(Control<QCheckBox>(&d, u"box_notifications"_s)->isChecked());
        QCOMPARE(Control<QSpinBox>(&d, u"editHistoryDays"_s)->value(), 365);
        // A threshold of 0 takes the filter's tick away at once.
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral("0"));
        QVERIFY(!Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
        QCOMPARE(Control<QSpinBox>(&d, u"editDigits"_s)->minimum(), 0);
        QCOMPARE(Control<QSpinBox>(&d, u"editDigits"_s)->maximum(), 10);
        // The spin box clamps 15 to its maximum of 10, the same range LoadSettings accepts for
        // digits.
        Control<QSpinBox>(&d, u"editDigits"_s)->setValue(15);
        QCOMPARE(Control<QSpinBox>(&d, u"editDigits"_s)->value(), 10);
        QCOMPARE(Control<QCheckBox>(&d, u"boxFiltr"_s)->text(), QStringLiteral("Фильтровать по размеру резерва"));
        QCOMPARE(Control<QCheckBox>(&d, u"box_refresh5"_s)->text(),
                 QStringLiteral("Обновлять курсы автоматически (каждые 5 минут)"));
        // Focus order: OK, Отмена, then the controls from the top.
        d.show();
        QVERIFY(QTest::qWaitForWindowActive(&d));
        Control<QPushButton>(&d, u"btnOK"_s)->setFocus();
        QList<QWidget *> chain{QApplication::focusWidget()};
        // Nine Tab presses after OK visit the other nine widgets, so the list holds all ten in
        // focus order.
        for (int i = 0; i < 9; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            chain << QApplication::focusWidget();
        }
        QCOMPARE(chain,
                 (QList<QWidget *>{
                     Control<QPushButton>(&d, u"btnOK"_s), Control<QPushButton>(&d, u"btnCancel"_s),
                     Control<QCheckBox>(&d, u"boxFiltr"_s), Control<QLineEdit>(&d, u"editReserve"_s),
                     Control<QSpinBox>(&d, u"editDigits"_s), Control<QCheckBox>(&d, u"boxFiltrZero"_s),
                     Control<QCheckBox>(&d, u"box_refresh5"_s), Control<QCheckBox>(&d, u"box_show_banner"_s),
                     Control<QCheckBox>(&d, u"box_notifications"_s), Control<QSpinBox>(&d, u"editHistoryDays"_s)}));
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
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral("1.5"));
        QVERIFY(Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
        // Typing 0.5: the first keystroke makes the text exactly u"0"_s.
        Control<QLineEdit>(&d, u"editReserve"_s)->setFocus();
        // Cleared first, so the first typed key leaves the text exactly "0".
        Control<QLineEdit>(&d, u"editReserve"_s)->clear();
        QTest::keyClicks(Control<QLineEdit>(&d, u"editReserve"_s), u"0.5"_s);
        QVERIFY(!Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
        // Ticked again by hand, then "0" is typed to make "0.50": only the exact text "0" removes
        // the tick.
        Control<QCheckBox>(&d, u"boxFiltr"_s)->setChecked(true);
        QTest::keyClicks(Control<QLineEdit>(&d, u"editReserve"_s), u"0"_s);
        QVERIFY(Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked()); // u"0.50"_s: only the exact text counts
        // Leaving an empty edit writes 0; blanks are not empty.
        Control<QLineEdit>(&d, u"editReserve"_s)->setText(u" "_s);
        Control<QSpinBox>(&d, u"editDigits"_s)->setFocus();
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral(" "));
        Control<QLineEdit>(&d, u"editReserve"_s)->setFocus();
        // An empty edit becomes "0" when focus leaves, and that "0" removes the filter's tick as
        // typing it does.
        Control<QLineEdit>(&d, u"editReserve"_s)->clear();
        Control<QSpinBox>(&d, u"editDigits"_s)->setFocus();
        QCOMPARE(Control<QLineEdit>(&d, u"editReserve"_s)->text(), QStringLiteral("0"));
        QVERIFY(!Control<QCheckBox>(&d, u"boxFiltr"_s)->isChecked());
    }

    void setupOkSavesAndApplies_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("reserve");
        QTest::newRow("point") << u"1.5"_s << 1.5;
        QTest::newRow("comma") << u"1,5"_s << 1.5;
        QTest::newRow("exponent") << u"2e3"_s << 2000.0;
        QTest::newRow("blanks around") << u" 5 "_s << 5.0;
    }

    void setupOkSavesAndApplies()
    {
        QFETCH(QString, typed);
        QFETCH(double, reserve);
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        // These two currencies give the table rows, so the digits setting can be checked in a cell
        // after OK.
        c.ComboValuta1->setCurrentIndex(c.ComboValuta1->findText(u"WebMoney WMZ"_s));
        c.ComboValuta2->setCurrentIndex(c.ComboValuta2->findText(u"Сбербанк RUB"_s));
        // Set up before trigger(): the callback edits the dialog and presses OK, and the checks
        // after trigger() see the result applied to the form and saved.
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            QVERIFY(d);
            Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(false);
            // Each typed form goes through the same parsing rules as reserveFromText, including
            // the comma and blanks around the number.
            Control<QLineEdit>(d, u"editReserve"_s)->setText(typed);
            Control<QSpinBox>(d, u"editDigits"_s)->setValue(5);
            Control<QCheckBox>(d, u"box_notifications"_s)->setChecked(false);
            // Unticking boxFiltrZero is what turns filtrblchecked off, in memory and in the stored
            // key.
            Control<QCheckBox>(d, u"boxFiltrZero"_s)->setChecked(false);
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        c.aSetup->trigger();
        QCOMPARE(f.currentSettings().reserve, reserve);
        QVERIFY(!f.currentSettings().reservechecked);
        QVERIFY(!f.currentSettings().filtrblchecked);
        QCOMPARE(f.currentSettings().digits, 5);
        RegKeyFile key = fx.storedKey();
        QCOMPARE(key.value(u"digits"_s)->dword, 5u);
        QCOMPARE(key.value(u"filtrblchecked"_s)->dword, 0u);
        QCOMPARE(key.value(u"desktop_notifications"_s)->dword, 0u);
        QVERIFY(!f.currentSettings().desktop_notifications);
        // The table was rebuilt with five digits.
        QVERIFY(c.lv->rowCount() > 0);
        // Column 2's text after the decimal point, up to the first space, has as many characters
        // as the digits setting, here 5.
        QCOMPARE(c.lv->item(0, 2)->text().section(u'.', 1).section(u' ', 0, 0).size(), 5);
    }

    void setupEnterInTheEmptyReserveIsOk()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(true);
            Control<QLineEdit>(d, u"editReserve"_s)->clear();
            // Return in the cleared edit accepts the dialog. The empty text becomes 0, and that
            // removes the tick the callback had just set.
            QTest::keyClick(Control<QLineEdit>(d, u"editReserve"_s), Qt::Key_Return);
        });
        c.aSetup->trigger();
        QCOMPARE(f.currentSettings().reserve, 0.0);
        QVERIFY(!f.currentSettings().reservechecked);
        QCOMPARE(fx.storedKey().value(u"reservechecked"_s)->dword, 0u);
    }

    void setupCancelEscAndBadReserveChangeNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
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
        stored.reserve = 3;
        stored.digits = 4;
        // A known non-default file is written before the form is used, so the file can be compared
        // byte for byte after the dialog.
        QVERIFY(QDir().mkpath(QFileInfo(settingsFilePath()).absolutePath()));
        QVERIFY(::SaveSettings(stored, settingsFilePath(), 0, 0));
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        const QByteArray before = [] {
            QFile file(settingsFilePath());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        const Settings old = f.currentSettings();
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            Control<QCheckBox>(d, u"boxFiltr"_s)->setChecked(false);
            Control<QCheckBox>(d, u"boxFiltrZero"_s)->setChecked(false);
            Control<QSpinBox>(d, u"editDigits"_s)->setValue(7);
            Control<QCheckBox>(d, u"box_refresh5"_s)->setChecked(true);
            // Every row types an invalid threshold. Only the row that presses OK parses it, so
            // only that row produces a message.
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
                // After the failed OK the dialog is still visible and still the active modal
                // widget, with all edits in place.
                QCOMPARE(QApplication::activeModalWidget(), d);
                QLineEdit *edit = Control<QLineEdit>(d, u"editReserve"_s);
                // The edit carries an invalid property as its mark; typing in it clears the mark.
                QVERIFY(edit->property("invalid").toBool());
                // The dialog's focus, whether or not the window system has made it active yet.
                QCOMPARE(d->focusWidget(), edit);
                // The whole bad text is selected, so typing replaces it.
                QCOMPARE(edit->selectedText(), u"1.5x"_s);
                QCOMPARE(Control<QSpinBox>(d, u"editDigits"_s)->value(), 7);
                QVERIFY(!Control<QCheckBox>(d, u"boxFiltrZero"_s)->isChecked());
                QVERIFY(Control<QCheckBox>(d, u"box_refresh5"_s)->isChecked());
                // Typing takes the mark away.
                QTest::keyClicks(edit, u"y"_s);
                QVERIFY(!edit->property("invalid").toBool());
                // Cancel after the failed OK must leave memory and file as they were, just like
                // the other rows.
                Control<QPushButton>(d, u"btnCancel"_s)->click();
            }
        });
        c.aSetup->trigger();
        // Only the bad-threshold row expects a message, exactly one, with the field's name.
        QCOMPARE(fx.messages, message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(f.currentSettings().reservechecked, old.reservechecked);
        QCOMPARE(f.currentSettings().filtrblchecked, old.filtrblchecked);
        QCOMPARE(f.currentSettings().reserve, old.reserve);
        QCOMPARE(f.currentSettings().digits, old.digits);
        QCOMPARE(f.currentSettings().refresh5, old.refresh5);
        QFile file(settingsFilePath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), before);
    }

    // A full disk at OK (made real with the file size limit): the message says so, the dialog
    // stays with its edits and the settings in memory stay as they were; OK again, once the
    // disk has room, saves and closes.
    void setupFullDiskAtOkSaysSo()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        const Settings old = f.currentSettings();
        const QByteArray before = ReadFile(settingsFilePath());
        bool stayedOpen = false;
        WhenModal([&](QWidget *w) {
            auto *d = qobject_cast<TSetupForm *>(w);
            QVERIFY(d);
            // A digits value that differs from the current one, so the save has a real change to
            // write.
            Control<QSpinBox>(d, u"editDigits"_s)->setValue(old.digits == 6 ? 7 : 6);
            // This OK runs while writes fail: the save fails, a single message starting with the
            // "not saved" text appears, and memory and file keep their old state.
            ClickOnAFullDisk(Control<QPushButton>(d, u"btnOK"_s));
            // Recorded in the callback and checked after trigger(), once the dialog has closed.
            stayedOpen = d->isVisible();
            QCOMPARE(fx.messages.size(), 1);
            QVERIFY2(fx.messages[0].startsWith(u"Настройки не сохранены: "_s), qPrintable(fx.messages[0]));
            QCOMPARE(f.currentSettings().digits, old.digits);
            QCOMPARE(ReadFile(settingsFilePath()), before);
            // The second OK, with room on the disk, saves and closes the dialog.
            Control<QPushButton>(d, u"btnOK"_s)->click();
        });
        c.aSetup->trigger();
        QVERIFY(stayedOpen);
        // Still one message: the successful second save adds none.
        QCOMPARE(fx.messages.size(), 1);
        QCOMPARE(f.currentSettings().digits, old.digits == 6 ? 7 : 6);
        QCOMPARE(fx.storedKey().value(u"digits"_s)->dword, quint32(f.currentSettings().digits));
    }
};

PULTARO_WINDOW_TEST_MAIN(TstSetupForm)
#include "tst_setupform.moc"
