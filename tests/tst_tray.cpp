// Minimising to the tray and the tray menu.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "app/tray.h"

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
                 (QStringList{u"aReload"_s, u"aSetup"_s, u"aList"_s, u"aCalc"_s, u"aNotify"_s, u"-"_s, u"aHome"_s,
                              u"aAbout"_s, u"aHelp"_s, u"-"_s, u"aMinimize"_s, u"aExit"_s}));
        QCOMPARE(c.RzTrayIcon1->contextMenu(), c.PopupMenu1);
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

        c.RzTrayIcon1->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!f.isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
        QVERIFY(!c.RzTrayIcon1->isVisible());
        QVERIFY(QGuiApplication::quitOnLastWindowClosed());

        // Again: the icon comes back.
        c.aMinimize->trigger();
        QVERIFY(c.RzTrayIcon1->isVisible());
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());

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
        c.RzTrayIcon1->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(f.isVisible());
        QVERIFY(!f.isMinimized());
        QCOMPARE(f.isMaximized(), maximised);
        QVERIFY(!c.RzTrayIcon1->isVisible());
        f.showNormal();
    }
};

PULTARO_WINDOW_TEST_MAIN(TstTray)
#include "tst_tray.moc"
