// The used currencies window through its real widgets.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "bestrates/besttable.h"
#include "dialogs/valutform.h"
#include "fulldisk.h"
#include "settings/settings.h"
#include "tablecells.h"
#include "testfiles.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

// Builds a currency record from an id and a name, passing the name's first three characters as the
// middle field.
TRecValutas valuta(int id, const QString &name) { return TRecValutas{id, name.left(3), name}; }

} // namespace

// Drives TValutForm, which moves currencies between list1 (used) and list2 (unused). The dialog is
// tested either on its own or opened modally by the main form's aNoUsedValutas action, and the
// checks cover the settings, selectors and table afterwards.
class TstValutForm : public WindowTest {
    Q_OBJECT

private slots:
    void usedCurrenciesRoundTrip()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        QCOMPARE(c.ValutForm->windowTitle(), QStringLiteral("Используемые валюты"));
        QCOMPARE(c.ValutForm->size(), QSize(500, 256));
        // As the user does it: a click on the entry (which gives its list the focus), then the arrow.
        auto move = [](QListWidget *from, const QString &name, QToolButton *arrow) {
            QListWidgetItem *item = from->findItems(name, Qt::MatchExactly).value(0);
            QVERIFY(item);
            from->scrollToItem(item);
            QTest::mouseClick(from->viewport(), Qt::LeftButton, {}, from->visualItemRect(item).center());
            QVERIFY(arrow->isEnabled());
            arrow->click();
        };
        // A pair with offers on screen before: after OK the table must follow the selectors.
        c.ComboValuta1->setCurrentIndex(c.ComboValuta1->findText(u"WebMoney WMZ"_s));
        c.ComboValuta2->setCurrentIndex(c.ComboValuta2->findText(u"Сбербанк RUB"_s));
        c.aShow->trigger();
        // The table must already show rows, so the later check that it follows the selectors means
        // something.
        QVERIFY(c.lv->rowCount() > 0);
        // Two currencies go unused, in this order; Bitcoin goes by a double click.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QVERIFY(v);
            // With nothing stored as unused, all 23 currencies start in list1.
            QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count(), 23);
            QCOMPARE(Control<QListWidget>(v, u"list2"_s)->count(), 0);
            move(Control<QListWidget>(v, u"list1"_s), u"Сбербанк RUB"_s, Control<QToolButton>(v, u"btnAdd"_s));
            QListWidgetItem *btc =
                Control<QListWidget>(v, u"list1"_s)->findItems(u"Bitcoin BTC"_s, Qt::MatchExactly).value(0);
            Control<QListWidget>(v, u"list1"_s)->scrollToItem(btc);
            const QPoint at = Control<QListWidget>(v, u"list1"_s)->visualItemRect(btc).center();
            // The single click selects the entry and focuses list1, then the double click moves
            // it, leaving list1 with no selection.
            QTest::mouseClick(Control<QListWidget>(v, u"list1"_s)->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(Control<QListWidget>(v, u"list1"_s)->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(ItemTexts(Control<QListWidget>(v, u"list2"_s)),
                     (QStringList{u"Сбербанк RUB"_s, u"Bitcoin BTC"_s}));
            QVERIFY(Control<QListWidget>(v, u"list1"_s)->selectedItems().isEmpty());
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        // Unused ids are joined with '-' in the order they were moved: id 9 for the first move, 19
        // for the second.
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("9-19"));
        QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, QStringLiteral("9-19"));
        // Both selectors lose the two entries, so 23 - 2 = 21 remain. Because the selected pair
        // lost a currency, the selectors fall back to indexes 0 and 1.
        QCOMPARE(c.ComboValuta1->count(), 21);
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
        QCOMPARE(c.ComboValuta2->findText(u"Bitcoin BTC"_s), -1);
        QCOMPARE(c.ComboValuta1->currentIndex(), 0);
        QCOMPARE(c.ComboValuta2->currentIndex(), 1);
        const Settings &s = f.currentSettings();
        // The table is rebuilt straight from the database for the new pair with the form's current
        // filter settings. Every cell of the five columns must match what the form shows.
        const BestTable shown =
            buildBestTable(f.database(), c.ComboValuta1->currentText(), c.ComboValuta2->currentText(),
                           TableFilter{s.reservechecked, s.reserve, s.filtrblchecked, s.digits}, CalcState{});
        QCOMPARE(c.lv->rowCount(), int(shown.rows.size()));
        for (int r = 0; r < c.lv->rowCount(); ++r)
            for (int col = 0; col < 5; ++col)
                QCOMPARE(c.lv->item(r, col)->text(), shown.rows[r].texts[size_t(col)]);

        // The next opening lists them as unused; moving one back and closing without OK changes nothing.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QCOMPARE(ItemTexts(Control<QListWidget>(v, u"list2"_s)),
                     (QStringList{u"Сбербанк RUB"_s, u"Bitcoin BTC"_s}));
            move(Control<QListWidget>(v, u"list2"_s), u"Bitcoin BTC"_s, Control<QToolButton>(v, u"btnDel"_s));
            v->close();
        });
        // Closing without OK keeps both the stored text and the database's two unused entries.
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("9-19"));
        QCOMPARE(f.database().NoUsedValutas.size(), 2);

        // Everything back and OK: the empty text.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            move(Control<QListWidget>(v, u"list2"_s), u"Bitcoin BTC"_s, Control<QToolButton>(v, u"btnDel"_s));
            move(Control<QListWidget>(v, u"list2"_s), u"Сбербанк RUB"_s, Control<QToolButton>(v, u"btnDel"_s));
            // With every entry back, list1 holds all 23 again, and OK stores the empty text.
            QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count(), 23);
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QString());
        QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, QString());
        QCOMPARE(c.ComboValuta1->count(), 23);
    }

    // OK with nothing moved keeps the pair on screen; "Отмена" after a move changes nothing.
    void usedCurrenciesUnchangedOrCancelled()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        c.ComboValuta1->setCurrentIndex(c.ComboValuta1->findText(u"WebMoney WMZ"_s));
        c.ComboValuta2->setCurrentIndex(c.ComboValuta2->findText(u"Сбербанк RUB"_s));
        c.aShow->trigger();
        // Column 0 as it stands before any dialog opens is what both closings must leave
        // unchanged.
        const QStringList rows = ColumnTexts(c.lv, 0);
        QVERIFY(!rows.isEmpty());
        auto pairStays = [&] {
            QCOMPARE(c.ComboValuta1->currentText(), u"WebMoney WMZ"_s);
            QCOMPARE(c.ComboValuta2->currentText(), u"Сбербанк RUB"_s);
            QCOMPARE(ColumnTexts(c.lv, 0), rows);
            QCOMPARE(c.ComboValuta1->count(), 23);
            QCOMPARE(f.currentSettings().no_used_valutas, QString());
        };
        // OK with nothing moved must neither change the selectors nor reload a different table.
        WhenModal([](QWidget *v) { Control<QPushButton>(v, u"btnOK"_s)->click(); });
        c.aNoUsedValutas->trigger();
        pairStays();

        // list1 gets the focus before the row is chosen, since btnAdd is enabled only while its
        // own list has the focus.
        WhenModal([](QWidget *v) {
            auto *list1 = Control<QListWidget>(v, u"list1"_s);
            list1->setFocus();
            list1->setCurrentRow(0);
            Control<QToolButton>(v, u"btnAdd"_s)->click();
            QCOMPARE(Control<QListWidget>(v, u"list2"_s)->count(), 1);
            QCOMPARE(Control<QPushButton>(v, u"btnCancel"_s)->text(), u"Отмена"_s);
            Control<QPushButton>(v, u"btnCancel"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        pairStays();
        // Neither closing may show a message.
        QVERIFY(fx.messages.isEmpty());
    }

    void usedCurrenciesArrowsFollowTheFocus()
    {
        TValutForm v;
        // The first list passed to Fill goes into list1 and the second into list2.
        v.Fill({valuta(1, u"A"_s), valuta(2, u"B"_s)}, {valuta(3, u"C"_s)});
        v.show();
        QVERIFY(QTest::qWaitForWindowActive(&v));
        // Nothing selected: the arrow does nothing.
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        QCOMPARE(Control<QListWidget>(&v, u"list2"_s)->count(), 1);
        // Only the focused list's arrow is enabled, and moving the focus flips both buttons.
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
        list1->setFocus();
        // Row 1 is B. Space on btnAdd, when Tab reaches it, moves B, so the five-widget chain also
        // shows the arrow works from the keyboard.
        list1->setCurrentRow(1);
        QList<QWidget *> chain{QApplication::focusWidget()};
        for (int i = 0; i < 4; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            chain << QApplication::focusWidget();
            if (chain.last() == Control<QToolButton>(&v, u"btnAdd"_s))
                QTest::keyClick(chain.last(), Qt::Key_Space);
        }
        QCOMPARE(chain,
                 (QList<QWidget *>{list1, Control<QToolButton>(&v, u"btnAdd"_s), list2,
                                   Control<QToolButton>(&v, u"btnDel"_s), Control<QPushButton>(&v, u"btnOK"_s)}));
        // A moved entry is appended after what list2 already held.
        QCOMPARE(ItemTexts(list2), (QStringList{u"C"_s, u"B"_s}));
    }

    // Entries carry their ids: of two currencies named alike, the one moved is the one stored.
    void usedCurrenciesSameNameKeepTheirIds()
    {
        TValutForm v;
        // Two used entries and the unused one share the text WMZ, so only their ids 1, 9002 and 4
        // tell them apart. Id -1 checks that a negative id survives.
        v.Fill({valuta(1, u"WMZ"_s), valuta(9002, u"WMZ"_s), valuta(-1, u"Минус"_s)}, {valuta(4, u"WMZ"_s)});
        v.show();
        QVERIFY(QTest::qWaitForWindowActive(&v));
        auto *list1 = Control<QListWidget>(&v, u"list1"_s);
        auto *list2 = Control<QListWidget>(&v, u"list2"_s);
        // Row 1 is WMZ(9002). Once it and Минус(-1) have moved, list2 holds WMZ(4), WMZ(9002),
        // Минус(-1). Sending row 0, id 4, back leaves unused ids 9002 and -1 and two WMZ in list1.
        list1->setCurrentRow(1);
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        list1->setCurrentRow(1); // "Минус", now second
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        list2->setFocus(); // which enables its arrow
        list2->setCurrentRow(0);
        Control<QToolButton>(&v, u"btnDel"_s)->click();
        QCOMPARE(v.unusedIds(), (QVector<int>{9002, -1}));
        QCOMPARE(ItemTexts(list1), (QStringList{u"WMZ"_s, u"WMZ"_s}));
        const QVector<int> listed = v.listedIds();
        // listedIds covers both lists, and the comparison goes through sets so that only
        // membership counts, not order.
        QCOMPARE(QSet<int>(listed.cbegin(), listed.cend()), (QSet<int>{1, 9002, -1, 4}));
    }

    // OK never forgets the stored ids the window could not show: with no database loaded, and
    // an id that today's currencies lack. A negative id is stored and read back.
    void usedCurrenciesKeepWhatTheyCannotShow()
    {
        // The settings file is written before any form exists, so the forms below start from these
        // values.
        Settings stored = Settings::Defaults();
        stored.run_count = 1;
        stored.no_used_valutas = u"1-2-3"_s;
        QVERIFY(::SaveSettings(stored, settingsFilePath(), 0, 0));
        {
            // Never shown, so never activated: no reload, no database.
            TMainForm empty;
            const MainFormControls c(&empty);
            WhenModal([&](QWidget *w) {
                auto *v = qobject_cast<TValutForm *>(w);
                // With no database both lists are empty, yet OK keeps the stored ids 1, 2 and 3,
                // in memory and in the stored key alike.
                QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count() + Control<QListWidget>(v, u"list2"_s)->count(),
                         0);
                Control<QPushButton>(v, u"btnOK"_s)->click();
            });
            c.aNoUsedValutas->trigger();
            QCOMPARE(empty.currentSettings().no_used_valutas, u"1-2-3"_s);
            QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, u"1-2-3"_s);
        }
        // The stored text mixes a negative id, id 9 and a part that is not a number.
        stored.no_used_valutas = u"-77777-9-abc"_s;
        QVERIFY(::SaveSettings(stored, settingsFilePath(), 0, 0));
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        // The form reads this text when it starts, so the RUB entry is already missing from the
        // selector.
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            // Only id 9 can be shown, because -77777 matches no listed currency.
            QCOMPARE(ItemTexts(Control<QListWidget>(v, u"list2"_s)), QStringList{u"Сбербанк RUB"_s});
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        // After OK the shown id comes first and the unshown -77777 follows it, while 'abc' is not
        // kept.
        QCOMPARE(f.currentSettings().no_used_valutas, u"9--77777"_s);
        QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, u"9--77777"_s);
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
    }

    // Each opening puts the window in the same place, the middle of the screen.
    void usedCurrenciesOpenWhereTheyOpenedBefore()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        // The main form moves first, so a dialog placed from its parent would not land on the
        // screen's centre.
        f.move(f.pos() + QPoint(37, 23)); // a dialog left to itself would follow its parent
        QList<QRect> places;
        for (int i = 0; i < 3; ++i) {
            WhenModal([&](QWidget *w) {
                places << w->geometry();
                w->close();
            });
            c.aNoUsedValutas->trigger();
        }
        QCOMPARE(places.size(), 3);
        QCOMPARE(places[1], places[0]);
        QCOMPARE(places[2], places[0]);
        // Centred up to the window's frame, which the window system may add around it.
        const QPoint offCentre = places[0].center() - QApplication::primaryScreen()->availableGeometry().center();
        // Each opening's centre must lie within 8 pixels, counted as x plus y distance, of the
        // centre of the primary screen's available area.
        QVERIFY2(offCentre.manhattanLength() <= 8, qPrintable(u"%1, %2"_s.arg(offCentre.x()).arg(offCentre.y())));
    }

    // The choice is kept in the window on a full disk, not lost.
    void usedCurrenciesFullDiskAtOkSaysSo()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        // The file's bytes before the attempt, used to show that the failed save wrote nothing.
        const QByteArray before = ReadFile(settingsFilePath());
        bool stayedOpen = false;
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QVERIFY(v);
            auto *list1 = Control<QListWidget>(v, u"list1"_s);
            list1->setFocus();
            list1->setCurrentRow(0);
            Control<QToolButton>(v, u"btnAdd"_s)->click();
            // ClickOnAFullDisk presses OK while saving fails. The dialog must stay open and show
            // one message with the fixed prefix. The setting must stay empty, the file unchanged,
            // and the moved entry must remain in list2.
            ClickOnAFullDisk(Control<QPushButton>(v, u"btnOK"_s));
            stayedOpen = v->isVisible();
            QCOMPARE(fx.messages.size(), 1);
            QVERIFY2(fx.messages[0].startsWith(u"Настройки не сохранены: "_s), qPrintable(fx.messages[0]));
            QCOMPARE(f.currentSettings().no_used_valutas, QString());
            QCOMPARE(ReadFile(settingsFilePath()), before);
            QCOMPARE(Control<QListWidget>(v, u"list2"_s)->count(), 1);
            // The second OK, with no full disk, closes the window and stores the choice the window
            // kept.
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QVERIFY(stayedOpen);
        // Only the failed attempt produced a message, and the stored text now equals the one in
        // memory.
        QCOMPARE(fx.messages.size(), 1);
        QVERIFY(!f.currentSettings().no_used_valutas.isEmpty());
        QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, f.currentSettings().no_used_valutas);
    }
};

PULTARO_WINDOW_TEST_MAIN(TstValutForm)
#include "tst_valutform.moc"
