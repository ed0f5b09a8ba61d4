// The window "Маршруты обмена": opened from the main window on its pair and amount, filled by
// searches off the window's thread that follow the fields, the pair and the reloads, and the
// hops' exchanger sites.
#include "app/routescommands.h"
#include "bestrates/formatnumber.h"
#include "dialogs/routesform.h"
#include "mainformcontrols.h"
#include "windowfixture.h"

#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// A>B directly, through C (whose cheap C>B offer has a small reserve) and through D; B>A back.
// Exchanger 3's site is no web address.
RatesDb makeDb(double directRate)
{
    RatesDb db;
    db.Valutas = {{1, u"AAA"_s, u"Alpha AAA"_s},
                  {2, u"BBB"_s, u"Beta BBB"_s},
                  {3, u"CCC"_s, u"Gamma CCC"_s},
                  {4, u"DDD"_s, u"Delta DDD"_s}};
    db.Obmenniks = {{1, u"Ex One"_s, u"http://one.example"_s, 3, 2},
                    {2, u"Ex Two"_s, u"https://two.example"_s, 3, 2},
                    {3, u"Ex Ftp"_s, u"ftp://ftp.example"_s, 3, 2}};
    db.Kurses = {{1, 2, 10000, directRate, 1}, {1, 3, 1000, 0.5, 2}, {3, 2, 300, 0.5, 1},  {3, 2, 10000, 0.8, 3},
                 {1, 4, 1000, 1, 1},           {4, 3, 1000, 1, 2},   {4, 2, 1000, 0.9, 2}, {2, 1, 1000, 0.9, 1}};
    db.SplitUsedValutas(QString());
    db.reindex();
    return db;
}

void choose(ValutaCombo *combo, const QString &name)
{
    const int at = combo->findText(name);
    QVERIFY(at >= 0);
    combo->setCurrentIndex(at);
    emit combo->activated(at);
}

QString codeOf(const RatesDb &db, int id) { return db.Valutas[db.IndexOfValuta(db.ValutaNameById(id))].code; }

// The routes as the list should show them: chain, value, total rate (its significant digits,
// not the table's decimals) and the number of hops.
QStringList expectedRows(const RatesDb &db, const RouteQuery &q, int digits)
{
    QStringList rows;
    for (const Route &r : findRoutes(db, q).routes) {
        QStringList codes;
        for (int id : r.currencies)
            codes << db.ValutaNameById(id);
        const int valueId = q.mode == RouteMode::Give ? r.currencies.constLast() : r.currencies.constFirst();
        rows << codes.join(u" → "_s) + u" | "_s + formatAmount(r.value, 12, digits, codeOf(db, valueId)) + u" | "_s +
                formatRate(r.totalRate) + u' ' + codeOf(db, r.currencies.constFirst()) + u" | "_s +
                QString::number(r.hops.size());
    }
    return rows;
}

QStringList shownRows(QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        rows << item->text(0) + u" | "_s + item->text(1) + u" | "_s + item->text(2) + u" | "_s +
                QString::number(item->childCount());
    }
    return rows;
}

} // namespace

class TstRoutesGui : public WindowTest {
    Q_OBJECT

    // The main window on the test's database, the pair Alpha → Beta chosen.
    TMainForm &mainOnPair(double directRate = 1)
    {
        TMainForm &main = fx.form();
        main.showDatabase(makeDb(directRate));
        MainFormControls c(&main);
        choose(c.ComboValuta1, u"Alpha AAA"_s);
        choose(c.ComboValuta2, u"Beta BBB"_s);
        return main;
    }

    // Opens the window and waits for its first answer.
    TRoutesForm *open(TMainForm &main)
    {
        auto *commands = Control<RoutesCommands>(&main, u"routes"_s);
        QSignalSpy shown(commands, &RoutesCommands::shown);
        Control<QAction>(&main, u"aRoutes"_s)->trigger();
        [&] { QTRY_COMPARE(shown.size(), 1); }();
        return commands->form();
    }

    // Opens the window on 100 of the given currency: its list of routes once that answer is in.
    QTreeWidget *openOn100(TMainForm &main)
    {
        TRoutesForm *form = open(main);
        QSignalSpy shown(Control<RoutesCommands>(&main, u"routes"_s), &RoutesCommands::shown);
        Control<QLineEdit>(form, u"editAmount"_s)->setText(u"100"_s);
        [&] { QTRY_COMPARE(shown.size(), 1); }();
        return Control<QTreeWidget>(form, u"tvRoutes"_s);
    }

    // The query the window should be answering now.
    static RouteQuery currentQuery(const TMainForm &main, RouteMode mode, double amount, int hops)
    {
        const RatesDb &db = main.database();
        RouteQuery q;
        q.fromId = db.ValutaIdByName(u"Alpha AAA"_s);
        q.toId = db.ValutaIdByName(u"Beta BBB"_s);
        q.mode = mode;
        q.amount = amount;
        q.hops = hops;
        const Settings &s = main.currentSettings();
        q.filter = {s.reservechecked, s.reserve, s.filtrblchecked, s.digits};
        for (const TRecValutas &v : db.NoUsedValutas)
            q.hidden << v.id;
        return q;
    }

private slots:
    void opensOnPairAndAmount_data()
    {
        QTest::addColumn<QString>("editName"); // the calculator's field typed into
        QTest::addColumn<bool>("give");
        QTest::newRow("given amount") << u"editCalc1"_s << true;
        QTest::newRow("received amount") << u"editcalc2"_s << false;
    }

    void opensOnPairAndAmount()
    {
        QFETCH(QString, editName);
        QFETCH(bool, give);
        TMainForm &main = mainOnPair();
        MainFormControls c(&main);
        auto *calc = Control<QAction>(&main, u"aCalc"_s);
        if (!calc->isChecked())
            calc->trigger();
        QTest::keyClicks(Control<QLineEdit>(&main, editName), u"400"_s);

        auto *aRoutes = Control<QAction>(&main, u"aRoutes"_s);
        QCOMPARE(aRoutes->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
        QVERIFY(Control<QMenu>(&main, u"menuFile"_s)->actions().contains(aRoutes));
        QVERIFY(c.ToolBar1->actions().contains(aRoutes));

        TRoutesForm *form = open(main);
        QVERIFY(form->isVisible());
        QCOMPARE(Control<QLabel>(form, u"labelPair"_s)->text(), u"Alpha AAA → Beta BBB"_s);
        QCOMPARE(Control<QLineEdit>(form, u"editAmount"_s)->text(), u"400"_s);
        QCOMPARE(Control<QRadioButton>(form, u"rbGive"_s)->isChecked(), give);
        QCOMPARE(Control<QRadioButton>(form, u"rbReceive"_s)->isChecked(), !give);

        const RouteMode mode = give ? RouteMode::Give : RouteMode::Receive;
        const QStringList expected =
            expectedRows(main.database(), currentQuery(main, mode, 400, 3), main.currentSettings().digits);
        QVERIFY(expected.size() >= 3); // the fixture has routes through C and D
        QCOMPARE(shownRows(Control<QTreeWidget>(form, u"tvRoutes"_s)), expected);
        // Back to Alpha at 0.9 from Beta: through Gamma on the lowest rates first, then through
        // Delta, then straight.
        auto *cycles = Control<QTreeWidget>(form, u"tvCycles"_s);
        QStringList circles;
        for (int i = 0; i < cycles->topLevelItemCount(); ++i)
            circles << cycles->topLevelItem(i)->text(0) + u" "_s + cycles->topLevelItem(i)->text(4);
        const auto gain = [](double product) -> QString {
            return FormatNumber((1 / product - 1) * 100, 12, 2) + u" %"_s;
        };
        QCOMPARE(circles,
                 (QStringList{u"Alpha AAA → Gamma CCC → Beta BBB → Alpha AAA "_s + gain(0.5 * 0.5 * 0.9),
                              u"Alpha AAA → Delta DDD → Beta BBB → Alpha AAA "_s + gain(1 * 0.9 * 0.9),
                              u"Alpha AAA → Beta BBB → Alpha AAA "_s + gain(1 * 0.9)}));
    }

    // The hops field, the mode switch and the pair each ask again; the list follows.
    void fieldsRecompute()
    {
        TMainForm &main = mainOnPair();
        TRoutesForm *form = open(main);
        auto *commands = Control<RoutesCommands>(&main, u"routes"_s);
        auto *list = Control<QTreeWidget>(form, u"tvRoutes"_s);
        auto *amount = Control<QLineEdit>(form, u"editAmount"_s);
        const int digits = main.currentSettings().digits;
        QSignalSpy shown(commands, &RoutesCommands::shown);

        amount->setText(u"100"_s);
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(shownRows(list), expectedRows(main.database(), currentQuery(main, RouteMode::Give, 100, 3), digits));

        Control<QSpinBox>(form, u"spinHops"_s)->setValue(1);
        QTRY_COMPARE(shown.size(), 2);
        QCOMPARE(shownRows(list),
                 QStringList{u"Alpha AAA → Beta BBB | "_s + formatAmount(100, 12, digits, u"BBB"_s) + u" | "_s +
                             formatRate(1) + u" AAA | 1"_s});

        Control<QRadioButton>(form, u"rbReceive"_s)->setChecked(true);
        QTRY_COMPARE(shown.size(), 3);
        QCOMPARE(shownRows(list),
                 expectedRows(main.database(), currentQuery(main, RouteMode::Receive, 100, 1), digits));

        // A pair the other way round has only the direct offer B>A.
        MainFormControls c(&main);
        choose(c.ComboValuta1, u"Beta BBB"_s);
        choose(c.ComboValuta2, u"Alpha AAA"_s);
        QTRY_COMPARE(shown.size(), 4);
        QCOMPARE(Control<QLabel>(form, u"labelPair"_s)->text(), u"Beta BBB → Alpha AAA"_s);
        QCOMPARE(list->topLevelItemCount(), 1);
        QCOMPARE(list->topLevelItem(0)->text(0), u"Beta BBB → Alpha AAA"_s);
    }

    void reloadRecomputes()
    {
        TMainForm &main = mainOnPair(1);
        TRoutesForm *form = open(main);
        auto *commands = Control<RoutesCommands>(&main, u"routes"_s);
        QSignalSpy shown(commands, &RoutesCommands::shown);
        // A better direct rate: the direct route comes first and every gain changes.
        main.showDatabase(makeDb(0.1));
        QTRY_COMPARE(shown.size(), 1);
        const QStringList expected =
            expectedRows(main.database(), currentQuery(main, RouteMode::Give, 1000, 3), main.currentSettings().digits);
        QVERIFY(expected.first().startsWith(u"Alpha AAA → Beta BBB |"_s));
        QCOMPARE(shownRows(Control<QTreeWidget>(form, u"tvRoutes"_s)), expected);
    }

    // Questions asked while a search runs: only the answer to the last one is shown.
    void staleAnswersDropped()
    {
        TMainForm &main = mainOnPair();
        TRoutesForm *form = open(main);
        auto *commands = Control<RoutesCommands>(&main, u"routes"_s);
        QSignalSpy shown(commands, &RoutesCommands::shown);
        auto *hops = Control<QSpinBox>(form, u"spinHops"_s);
        hops->setValue(2); // starts a search
        hops->setValue(1); // asked while it runs
        QTRY_COMPARE(shown.size(), 1);
        QCOMPARE(Control<QTreeWidget>(form, u"tvRoutes"_s)->topLevelItemCount(), 1);
        // Nothing else is on its way.
        QTest::qWait(100);
        QCOMPARE(shown.size(), 1);
    }

    // A route opened shows its hops' figures whole: the columns follow what is shown.
    void columnsFitOpenedRoutes()
    {
        // Hops' reserves wider than anything on the routes' own rows.
        QTreeWidget *list = openOn100(mainOnPair());
        list->window()->show();
        const auto fits = [list] {
            for (int c = 1; c < list->columnCount(); ++c)
                if (list->columnWidth(c) < static_cast<QAbstractItemView *>(list)->sizeHintForColumn(c))
                    return false;
            return true;
        };
        QVERIFY(fits());
        const int reserve = list->columnWidth(3);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setExpanded(true); // as a click on its arrow does
        QVERIFY(fits());
        QVERIFY(list->columnWidth(3) > reserve);
    }

    // A hop's row opens its exchanger's site, web addresses only.
    void hopOpensSite()
    {
        QTreeWidget *list = openOn100(mainOnPair());
        QStringList opened;
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            QTreeWidgetItem *route = list->topLevelItem(i);
            for (int h = 0; h < route->childCount(); ++h) {
                QTreeWidgetItem *hop = route->child(h);
                fx.opened.clear();
                // As the view raises it: a mouse here would activate the window, and the main
                // window may then reload from the server, which holds other exchangers.
                emit list->itemDoubleClicked(hop, 1);
                opened << hop->text(0) + u" = "_s + fx.opened.join(u',');
            }
            // The route's own row opens nothing.
            fx.opened.clear();
            emit list->itemDoubleClicked(route, 0);
            QCOMPARE(fx.opened, QStringList());
        }
        QVERIFY2(opened.contains(u"Alpha AAA → Beta BBB  Ex One = http://one.example"_s),
                 qPrintable(opened.join(u"; "_s)));
        QVERIFY(opened.contains(u"Alpha AAA → Gamma CCC  Ex Two = https://two.example"_s));
        // Through C, the cheap C>B offer's reserve is too small for 200 CCC: the ftp one carries it.
        QVERIFY(opened.contains(u"Gamma CCC → Beta BBB  Ex Ftp = "_s));
    }
};

PULTARO_WINDOW_TEST_MAIN(TstRoutesGui)
#include "tst_routes_gui.moc"
