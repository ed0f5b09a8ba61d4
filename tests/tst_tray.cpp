// Minimising to the tray and the tray menu.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "app/desktopnotify.h"
#include "app/tray.h"
#include "bestrates/besttable.h"

#include <QAction>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TstTray : public WindowTest {
    Q_OBJECT

private slots:
    void trayMenuAndActions()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        QStringList names;
        for (QAction *a : c.PopupMenu1->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        QCOMPARE(names,
                 (QStringList{u"aTrayShow"_s, u"-"_s, u"aReload"_s, u"aSetup"_s, u"aList"_s, u"aCalc"_s, u"aNotify"_s,
                              u"-"_s, u"aHome"_s, u"aAbout"_s, u"aHelp"_s, u"-"_s, u"aMinimize"_s, u"aExit"_s}));
        QCOMPARE(c.RzTrayIcon1->contextMenu(), c.PopupMenu1);
        QCOMPARE(c.PopupMenu1->defaultAction()->objectName(), u"aTrayShow"_s);
        QCOMPARE(c.PopupMenu1->defaultAction()->text(), u"Показать"_s);
        QVERIFY(!c.RzTrayIcon1->isVisible());
        // Nothing stands disabled for want of a window.
        for (QAction *a : f.findChildren<QAction *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
    }

    void minimiseToTheTrayAndBack()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        trayAvailableHandler() = [] { return true; };
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_Escape);
        QVERIFY(c.RzTrayIcon1->isVisible());
        QVERIFY(!f.isVisible());
        QVERIFY(!QGuiApplication::quitOnLastWindowClosed());
        // The timers go on in the tray.
        QVERIFY(c.Timer5min->isActive() && c.Timer_show_banner->isActive());

        // The context menu's own click changes nothing.
        c.RzTrayIcon1->activated(QSystemTrayIcon::Context);
        QVERIFY(!f.isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
        QVERIFY(!c.RzTrayIcon1->isVisible());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());

        // Again: the icon comes back, and each way back works.
        c.aMinimize->trigger();
        QVERIFY(c.RzTrayIcon1->isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());
        c.aMinimize->trigger();
        c.PopupMenu1->defaultAction()->trigger();
        QVERIFY(f.isVisible());
        QVERIFY(!c.RzTrayIcon1->isVisible());
        // A click on a notification shows the results over the main window, not over nothing.
        c.aMinimize->trigger();
        emit f.findChild<DesktopNotifier *>()->activated();
        QVERIFY(f.isVisible());
        QVERIFY(!c.RzTrayIcon1->isVisible());

        // No notification area: only minimised, never hidden without a way back.
        trayAvailableHandler() = [] { return false; };
        c.aMinimize->trigger();
        QVERIFY(f.isVisible());
        QVERIFY(f.isMinimized());
        QVERIFY(!c.RzTrayIcon1->isVisible());
        f.showNormal();
    }

    // The icon gives the window back as it left: maximised if it was, and shown and not
    // minimised even when a minimise from a time without a tray is still on record.
    void trayRestoresTheState_data()
    {
        QTest::addColumn<bool>("maximised");
        QTest::addColumn<bool>("minimisedBefore");
        QTest::newRow("normal") << false << false;
        QTest::newRow("maximised") << true << false;
        QTest::newRow("minimised without a tray before") << false << true;
        QTest::newRow("maximised, minimised without a tray before") << true << true;
    }
    void trayRestoresTheState()
    {
        QFETCH(bool, maximised);
        QFETCH(bool, minimisedBefore);
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        if (maximised)
            f.showMaximized();
        else
            f.showNormal();
        if (minimisedBefore) {
            trayAvailableHandler() = [] { return false; };
            c.aMinimize->trigger();
            QVERIFY(f.isMinimized());
        }
        trayAvailableHandler() = [] { return true; };
        c.aMinimize->trigger();
        QVERIFY(!f.isVisible());
        QVERIFY(c.RzTrayIcon1->isVisible());
        // "Свернуть" in the icon's menu, while in the tray, must not forget how the window left.
        c.aMinimize->trigger();
        QVERIFY(c.RzTrayIcon1->isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
        QCOMPARE(f.isMaximized(), maximised);
        QVERIFY(!c.RzTrayIcon1->isVisible());
        f.showNormal();
    }

    // The icon's tool tip names the pair shown and its best offer, and a name from the data that
    // looks like markup is shown as written.
    void toolTipNamesThePair()
    {
        BestTable table;
        table.rows.append(BestRow{{u"<b>X</b> & Y"_s, u"1"_s, u"92.5"_s, u"1000"_s, u"5"_s}});
        QCOMPARE(trayToolTipText(u"WMZ"_s, u"WMR"_s, table), u"WMZ \u2192 WMR\n1 WMZ \u2192 92.5 WMR (<b>X</b> & Y)"_s);
        QCOMPARE(trayToolTipText(u"WMZ"_s, u"WMR"_s, BestTable{}), u"WMZ \u2192 WMR: нет предложений"_s);

        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        const QString tip = c.RzTrayIcon1->toolTip();
        QVERIFY2(tip.contains(c.ComboValuta1->selectedText()) && tip.contains(c.ComboValuta2->selectedText()),
                 qPrintable(tip));
    }
};

PULTARO_WINDOW_TEST_MAIN(TstTray)
#include "tst_tray.moc"
