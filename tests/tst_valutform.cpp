// The used currencies window through its real widgets.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "dialogs/valutform.h"
#include "tablecells.h"

#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;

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
        // Two currencies go unused, in this order; Bitcoin goes by a double click.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QVERIFY(v);
            QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count(), 23);
            QCOMPARE(Control<QListWidget>(v, u"list2"_s)->count(), 0);
            move(Control<QListWidget>(v, u"list1"_s), u"Сбербанк RUB"_s, Control<QToolButton>(v, u"btnAdd"_s));
            QListWidgetItem *btc =
                Control<QListWidget>(v, u"list1"_s)->findItems(u"Bitcoin BTC"_s, Qt::MatchExactly).value(0);
            Control<QListWidget>(v, u"list1"_s)->scrollToItem(btc);
            const QPoint at = Control<QListWidget>(v, u"list1"_s)->visualItemRect(btc).center();
            QTest::mouseClick(Control<QListWidget>(v, u"list1"_s)->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(Control<QListWidget>(v, u"list1"_s)->viewport(), Qt::LeftButton, {}, at);
            QCOMPARE(ItemTexts(Control<QListWidget>(v, u"list2"_s)),
                     (QStringList{u"Сбербанк RUB"_s, u"Bitcoin BTC"_s}));
            QVERIFY(Control<QListWidget>(v, u"list1"_s)->selectedItems().isEmpty());
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("9-19"));
        QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, QStringLiteral("9-19"));
        QCOMPARE(c.ComboValuta1->count(), 21);
        QCOMPARE(c.ComboValuta1->findText(u"Сбербанк RUB"_s), -1);
        QCOMPARE(c.ComboValuta2->findText(u"Bitcoin BTC"_s), -1);
        QCOMPARE(c.ComboValuta1->currentIndex(), 0);
        QCOMPARE(c.ComboValuta2->currentIndex(), 1);

        // The next opening lists them as unused; moving one back and closing without OK changes nothing.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            QCOMPARE(ItemTexts(Control<QListWidget>(v, u"list2"_s)),
                     (QStringList{u"Сбербанк RUB"_s, u"Bitcoin BTC"_s}));
            move(Control<QListWidget>(v, u"list2"_s), u"Bitcoin BTC"_s, Control<QToolButton>(v, u"btnDel"_s));
            v->close();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("9-19"));
        QCOMPARE(f.database().NoUsedValutas.size(), 2);

        // Everything back and OK: the empty text.
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            move(Control<QListWidget>(v, u"list2"_s), u"Bitcoin BTC"_s, Control<QToolButton>(v, u"btnDel"_s));
            move(Control<QListWidget>(v, u"list2"_s), u"Сбербанк RUB"_s, Control<QToolButton>(v, u"btnDel"_s));
            QCOMPARE(Control<QListWidget>(v, u"list1"_s)->count(), 23);
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QString());
        QCOMPARE(fx.storedKey().value(u"no_used_valutas"_s)->string, QString());
        QCOMPARE(c.ComboValuta1->count(), 23);
    }

    void usedCurrenciesArrowsFollowTheFocus()
    {
        TValutForm v;
        v.Fill({u"A"_s, u"B"_s}, {u"C"_s});
        v.show();
        QVERIFY(QTest::qWaitForWindowActive(&v));
        // Nothing selected: the arrow does nothing.
        Control<QToolButton>(&v, u"btnAdd"_s)->click();
        QCOMPARE(Control<QListWidget>(&v, u"list2"_s)->count(), 1);
        Control<QListWidget>(&v, u"list2"_s)->setFocus();
        QVERIFY(!Control<QToolButton>(&v, u"btnAdd"_s)->isEnabled() &&
                Control<QToolButton>(&v, u"btnDel"_s)->isEnabled());
        Control<QListWidget>(&v, u"list1"_s)->setFocus();
        QVERIFY(Control<QToolButton>(&v, u"btnAdd"_s)->isEnabled() &&
                !Control<QToolButton>(&v, u"btnDel"_s)->isEnabled());
    }

    void unusedNameGoneAfterAReloadIsLeftOut()
    {
        // The window holds names only; a reload may have replaced the currencies meanwhile.
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            Control<QListWidget>(v, u"list2"_s)->addItem(u"Исчезнувшая валюта"_s);
            Control<QListWidget>(v, u"list2"_s)->addItem(u"QIWI RUB"_s);
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QStringLiteral("8"));
        WhenModal([&](QWidget *w) {
            auto *v = qobject_cast<TValutForm *>(w);
            Control<QListWidget>(v, u"list1"_s)->insertItem(0, Control<QListWidget>(v, u"list2"_s)->takeItem(0));
            Control<QPushButton>(v, u"btnOK"_s)->click();
        });
        c.aNoUsedValutas->trigger();
        QCOMPARE(f.currentSettings().no_used_valutas, QString());
    }
};

PULTARO_WINDOW_TEST_MAIN(TstValutForm)
#include "tst_valutform.moc"
