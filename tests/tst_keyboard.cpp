// The main window without the mouse: the keys reach every control and leave it again, Esc
// closes what is open first, and the table copies and saves itself.
#include "app/mnemonictwins.h"
#include "app/tablecommands.h"
#include "app/tray.h"
#include "bestrates/tableexport.h"
#include "mainformcontrols.h"
#include "separatedtext.h"
#include "tablecells.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QScopeGuard>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The user's choice of an item, as the list raises it.
void choose(ValutaCombo *combo, const QString &name)
{
    const int at = combo->findText(name);
    QVERIFY(at >= 0);
    combo->setCurrentIndex(at);
    emit combo->activated(at);
}

// A key as the window system delivers it to the window that has the keyboard: shortcuts first,
// then the focused control.
void press(QWidget *window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    // A letter beyond ASCII (a Cyrillic mnemonic) comes with its text, as a keyboard gives it.
    if (key > 0x7F && key < 0x10000)
        QTest::sendKeyEvent(QTest::Click, window->windowHandle(), Qt::Key(key), QString(QChar(key)).toLower(),
                            modifiers);
    else
        QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
}

QWidget *focused() { return QApplication::focusWidget(); }

} // namespace

class TstKeyboard : public WindowTest {
    Q_OBJECT

    TMainForm &formOnThePair()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        choose(c.ComboValuta1, u"WebMoney WMZ"_s);
        choose(c.ComboValuta2, u"Сбербанк RUB"_s);
        f.activateWindow();
        if (!QTest::qWaitForWindowActive(&f))
            qWarning("the main window is not active");
        return f;
    }

private slots:
    // Esc in an open list closes the list; the window stays. With the list closed, Esc is
    // "Свернуть" again.
    void escClosesTheDropDownOnly()
    {
        trayAvailableHandler() = [] { return true; };
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        c.ComboValuta1->setFocus();
        c.ComboValuta1->showPopup();
        QWidget *popup = c.ComboValuta1->view()->window();
        QTRY_VERIFY(popup->isVisible() && QApplication::activePopupWidget() == popup);
        press(popup, Qt::Key_Escape);
        QTRY_VERIFY(!popup->isVisible());
        QVERIFY(f.isVisible());
        QVERIFY(!c.RzTrayIcon1->isVisible());

        // The offscreen platform leaves the keyboard with the closed list's window; a desktop hands
        // it back to the main window.
        f.activateWindow();
        QTRY_COMPARE(QGuiApplication::focusWindow(), f.windowHandle());
        press(&f, Qt::Key_Escape);
        QTRY_VERIFY(!f.isVisible());
        QVERIFY(c.RzTrayIcon1->isVisible());
    }

    // The labels' mnemonics reach the selectors; the reversal has its key, shown in its tool tip.
    void mnemonicsAndTheReversalKey()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        c.lv->setFocus();
        press(&f, QKeySequence::mnemonic(Control<QLabel>(&f, u"Label1"_s)->text())[0].key(), Qt::AltModifier);
        QCOMPARE(focused(), c.ComboValuta1);
        press(&f, QKeySequence::mnemonic(Control<QLabel>(&f, u"Label2"_s)->text())[0].key(), Qt::AltModifier);
        QCOMPARE(focused(), c.ComboValuta2);
        QCOMPARE(Control<QLabel>(&f, u"Label1"_s)->text(), u"&Обмен"_s);
        QCOMPARE(Control<QLabel>(&f, u"Label2"_s)->text(), u"&на"_s);

        QVERIFY(c.btnObr->isEnabled());
        const QString key = c.aObr->shortcut().toString(QKeySequence::NativeText);
        QVERIFY(!key.isEmpty());
        QVERIFY2(c.btnObr->toolTip().contains(key), qPrintable(c.btnObr->toolTip()));
        press(&f, c.aObr->shortcut()[0].key(), c.aObr->shortcut()[0].keyboardModifiers());
        QCOMPARE(c.ComboValuta1->currentText(), u"Сбербанк RUB"_s);
        QCOMPARE(c.ComboValuta2->currentText(), u"WebMoney WMZ"_s);
    }

    void latinKeyOfCyrillic_data()
    {
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("latin"); // empty: no twin
        const char *rows[][2] = {{"О", "J"}, {"о", "J"}, {"Н", "Y"}, {"н", "Y"}, {"Ф", "A"}, {"П", "G"}, {"Й", "Q"},
                                 {"Щ", "O"}, {"З", "P"}, {"Х", "["}, {"Ъ", "]"}, {"Ж", ";"}, {"Э", "'"}, {"Я", "Z"},
                                 {"Б", ","}, {"Ю", "."}, {"ё", "`"}, {"J", ""},  {"1", ""},  {"Ї", ""},  {"&", ""}};
        for (const auto &[letter, latin] : rows)
            QTest::newRow(letter) << QString::fromUtf8(letter) << QString::fromUtf8(latin);
    }
    void latinKeyOfCyrillic()
    {
        QFETCH(QString, letter);
        QFETCH(QString, latin);
        const QChar key = ::latinKeyOfCyrillic(letter.at(0));
        QCOMPARE(key.isNull() ? QString() : QString(key), latin);
    }

    // With the Latin layout, Alt and the key under a Cyrillic mnemonic does what the mnemonic
    // does: the selectors' labels, the menu bar's titles. No twin takes a key the window
    // answers to already, and no two twins share one.
    void latinTwinsOfTheMnemonics()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        const auto *twins = Control<MnemonicTwins>(&f, u"mnemonicTwins"_s);
        QList<QKeySequence> taken;
        for (const QAction *a : f.findChildren<QAction *>())
            taken << a->shortcuts();
        QMap<QString, QString> twinOf; // the mnemonic's letter: its twin's key
        for (const MnemonicTwins::Twin &twin : twins->twins()) {
            const QKeySequence key = twin.shortcut->key();
            QVERIFY2(!taken.contains(key), qPrintable(key.toString()));
            taken << key;
            const QChar letter(char16_t(twin.original[0].key()));
            twinOf.insert(letter, key.toString());
        }
        QCOMPARE(twinOf.value(u"О"_s), u"Alt+J"_s);
        QCOMPARE(twinOf.value(u"Н"_s), u"Alt+Y"_s);
        QCOMPARE(twinOf.value(u"Ф"_s), u"Alt+A"_s);
        QCOMPARE(twinOf.value(u"П"_s), u"Alt+G"_s);

        // What a key does: which menu opens, with which item lit, or else where the focus goes
        // (a menu bar title's own mnemonic also gives the bar the focus for its arrow keys).
        auto outcome = [&f, &c](const std::function<void()> &key) {
            c.lv->setFocus();
            key();
            std::pair<QObject *, QObject *> result{focused(), nullptr};
            if (auto *popup = qobject_cast<QMenu *>(QApplication::activePopupWidget())) {
                result = {popup, popup->activeAction()};
                popup->close();
            }
            f.activateWindow();
            c.lv->setFocus();
            return result;
        };
        for (const MnemonicTwins::Twin &twin : twins->twins()) {
            const QString name = twin.shortcut->key().toString();
            const auto byMnemonic = outcome([&] { press(&f, twin.original[0].key(), Qt::AltModifier); });
            const auto byTwin = outcome([&] { press(&f, twin.shortcut->key()[0].key(), Qt::AltModifier); });
            // A hidden control's mnemonic does nothing, and its twin nothing either.
            const auto *owner = qobject_cast<const QWidget *>(twin.owner);
            if (!owner || owner->isVisible())
                QVERIFY2(byMnemonic != std::make_pair(static_cast<QObject *>(c.lv), static_cast<QObject *>(nullptr)),
                         qPrintable(name));
            QVERIFY2(byTwin == byMnemonic, qPrintable(name));
        }

        // Through the window as a Latin keyboard types it.
        c.lv->setFocus();
        press(&f, Qt::Key_J, Qt::AltModifier);
        QCOMPARE(focused(), c.ComboValuta1);
        press(&f, Qt::Key_Y, Qt::AltModifier);
        QCOMPARE(focused(), c.ComboValuta2);
        press(&f, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(QApplication::activePopupWidget(), c.menuFile);
        // In the open menu an item's Cyrillic letter answers to its Latin key too: К is on R.
        QVERIFY(!c.aCalc->isChecked());
        QVERIFY(c.aCalc->text().contains(u"&К"_s));
        press(c.menuFile, Qt::Key_R);
        QTRY_VERIFY(!c.menuFile->isVisible());
        QVERIFY(c.aCalc->isChecked());
    }

    // Tab goes round the row left to right and into the table and out of it, the calculator's
    // fields included; the table is one stop, and Shift+Tab leaves it from its first row.
    void tabGoesRound()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        c.aCalc->trigger();
        QVERIFY(c.btnObr->isEnabled());
        c.editCalc1->setFocus();
        QList<QWidget *> chain{focused()};
        for (int i = 0; i < 6; ++i) {
            press(&f, Qt::Key_Tab);
            chain << focused();
        }
        const QList<QWidget *> row{c.editCalc1, c.ComboValuta1, c.editcalc2, c.ComboValuta2, c.btnObr, c.lv};
        QCOMPARE(chain, row + QList<QWidget *>{c.editCalc1});

        c.lv->setFocus();
        c.lv->setCurrentCell(0, 0);
        press(&f, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(focused(), c.btnObr);
        QCOMPARE(c.lv->currentRow(), 0);
    }

    // The amount fields drop what is no amount but let the editing commands through.
    void calculatorEditingKeys()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        c.aCalc->trigger();
        c.editCalc1->setFocus();
        press(&f, Qt::Key_1);
        press(&f, Qt::Key_2);
        press(&f, Qt::Key_Comma, Qt::NoModifier);
        press(&f, Qt::Key_5);
        QCOMPARE(c.editCalc1->text(), u"12.5"_s);
        press(&f, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(c.editCalc1->selectedText(), u"12.5"_s);
        press(&f, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"12.5"_s);
        press(&f, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(c.editCalc1->text(), QString());
        press(&f, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(c.editCalc1->text(), u"12.5"_s);
        press(&f, Qt::Key_End);
        press(&f, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(c.editCalc1->text(), u"12.512.5"_s);
    }

    void pasteIntoAnAmount_data()
    {
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("after"); // the field held "5", the cursor at its end
        QTest::newRow("digits") << u"00"_s << u"500"_s;
        QTest::newRow("a comma becomes the point") << u",25"_s << u"5.25"_s;
        QTest::newRow("a letter: refused whole") << u"0a"_s << u"5"_s;
        QTest::newRow("a space: refused") << u"1 000"_s << u"5"_s;
        QTest::newRow("a line break: refused") << u"1\n"_s << u"5"_s;
        QTest::newRow("a minus: refused") << u"-1"_s << u"5"_s;
    }
    void pasteIntoAnAmount()
    {
        QFETCH(QString, pasted);
        QFETCH(QString, after);
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        c.aCalc->trigger();
        c.editcalc2->setFocus();
        press(&f, Qt::Key_5);
        QGuiApplication::clipboard()->setText(pasted);
        press(&f, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(c.editcalc2->text(), after);
    }

    // Ctrl+C on the table: the selected row under the header, as shown; with no row selected,
    // every row.
    void tableCopiesItsRows()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        QVERIFY(c.lv->rowCount() >= 3);
        QStringList header;
        for (int col = 0; col < c.lv->columnCount(); ++col)
            header << c.lv->horizontalHeaderItem(col)->text();
        auto rowTexts = [&c](int r) {
            QStringList texts;
            for (int col = 0; col < c.lv->columnCount(); ++col)
                texts << c.lv->item(r, col)->text();
            return texts;
        };

        c.lv->setFocus();
        c.lv->selectRow(2);
        press(&f, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(parseTsv(QGuiApplication::clipboard()->text()), (SeparatedRows{header, rowTexts(2)}));

        c.lv->clearSelection();
        press(&f, Qt::Key_C, Qt::ControlModifier);
        SeparatedRows all{header};
        for (int r = 0; r < c.lv->rowCount(); ++r)
            all << rowTexts(r);
        QCOMPARE(parseTsv(QGuiApplication::clipboard()->text()), all);
    }

    // "Сохранить таблицу…": the shown pair's offers as csv, best first, in the companion's
    // columns; a file that cannot be written says so and leaves nothing behind.
    void tableSavedAsCsv()
    {
        TMainForm &f = formOnThePair();
        const MainFormControls c(&f);
        QTemporaryDir dir;
        QString suggested;
        QString answer = dir.filePath(u"best.csv"_s);
        const auto restore = qScopeGuard([dialog = tableSavePathHandler()] { tableSavePathHandler() = dialog; });
        tableSavePathHandler() = [&](QWidget *, const QString &offered) {
            suggested = offered;
            return answer;
        };
        QAction *save = Control<QAction>(&f, u"aSaveTable"_s);
        QVERIFY(c.menuFile->actions().contains(save));
        save->trigger();
        QVERIFY2(suggested.endsWith(u"WMZ-RUB.csv"_s), qPrintable(suggested));
        const QByteArray bytes = ReadFile(answer);
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const SeparatedRows rows = parseCsv(QString::fromUtf8(bytes.mid(3)));
        QCOMPARE(rows.size(), c.lv->rowCount() + 1);
        QCOMPARE(rows[0].mid(0, 4), (QStringList{u"exchanger_id"_s, u"exchanger"_s, u"site"_s, u"bl"_s}));
        QCOMPARE(rows[0].size(), 11);
        QStringList names;
        for (qsizetype r = 1; r < rows.size(); ++r)
            names << rows[r][1];
        QCOMPARE(names, ColumnTexts(c.lv, 0));
        QVERIFY(fx.messages.isEmpty());

        answer = dir.filePath(u"best.csv/inside.csv"_s); // a file where the folder would be
        save->trigger();
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY2(fx.messages[0].startsWith(u"Не удалось сохранить таблицу"_s), qPrintable(fx.messages[0]));
        QCOMPARE(ReadFile(dir.filePath(u"best.csv"_s)), bytes);

        answer.clear(); // the dialog cancelled
        save->trigger();
        QCOMPARE(fx.messages.size(), 1);
    }
};

PULTARO_WINDOW_TEST_MAIN(TstKeyboard)
#include "tst_keyboard.moc"
