#pragma once
// The main window's controls, found by their names as the user sees them: the tests reach
// nothing through the window's members.
#include "dialogs/zayform.h"
#include "app/mainform.h"
#include "widgets/valutacombo.h"
#include "net/banner.h"
#include "dialogs/loadform.h"
#include "dialogs/valutform.h"

#include <QAction>
#include <QDir>
#include <QStandardPaths>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtGlobal>

#include <functional>
#include <memory>

// The child of owner named name; a missing one is a fault of the window, not of one check.
template <typename T>
T *Control(const QObject *owner, const QString &name)
{
    T *child = owner->findChild<T *>(name);
    if (!child)
        qFatal("no %s named %s", T::staticMetaObject.className(), qPrintable(name));
    return child;
}

struct MainFormControls {
    explicit MainFormControls(const QObject *form)
        : ToolBar1(Control<QToolBar>(form, QStringLiteral("ToolBar1"))),
          ComboValuta1(Control<ValutaCombo>(form, QStringLiteral("ComboValuta1"))),
          ComboValuta2(Control<ValutaCombo>(form, QStringLiteral("ComboValuta2"))),
          editCalc1(Control<QLineEdit>(form, QStringLiteral("editCalc1"))),
          editcalc2(Control<QLineEdit>(form, QStringLiteral("editcalc2"))),
          btnObr(Control<QToolButton>(form, QStringLiteral("btnObr"))),
          image_banner(Control<QLabel>(form, QStringLiteral("image_banner"))),
          lv(Control<QTableWidget>(form, QStringLiteral("lv"))),
          StatusPanels{Control<QLabel>(form, QStringLiteral("StatusPanel0")),
                       Control<QLabel>(form, QStringLiteral("StatusPanel1")),
                       Control<QLabel>(form, QStringLiteral("StatusPanel2")),
                       Control<QLabel>(form, QStringLiteral("StatusPanel3"))},
          menuFile(Control<QMenu>(form, QStringLiteral("menuFile"))),
          PopupMenu1(Control<QMenu>(form, QStringLiteral("PopupMenu1"))),
          Timer5min(Control<QTimer>(form, QStringLiteral("Timer5min"))),
          Timer_show_banner(Control<QTimer>(form, QStringLiteral("Timer_show_banner"))),
          RzTrayIcon1(Control<QSystemTrayIcon>(form, QStringLiteral("RzTrayIcon1"))),
          ZayForm(Control<TZayForm>(form, QStringLiteral("ZayForm"))),
          ValutForm(Control<TValutForm>(form, QStringLiteral("ValutForm"))),
          bannerFetch(Control<BannerFetch>(form, QStringLiteral("bannerFetch"))),
          aReload(Control<QAction>(form, QStringLiteral("aReload"))),
          aShow(Control<QAction>(form, QStringLiteral("aShow"))),
          aHelp(Control<QAction>(form, QStringLiteral("aHelp"))),
          aSetup(Control<QAction>(form, QStringLiteral("aSetup"))),
          aHome(Control<QAction>(form, QStringLiteral("aHome"))),
          aList(Control<QAction>(form, QStringLiteral("aList"))),
          aCalc(Control<QAction>(form, QStringLiteral("aCalc"))),
          aAbout(Control<QAction>(form, QStringLiteral("aAbout"))),
          aMinimize(Control<QAction>(form, QStringLiteral("aMinimize"))),
          aNotify(Control<QAction>(form, QStringLiteral("aNotify"))),
          aNoUsedValutas(Control<QAction>(form, QStringLiteral("aNoUsedValutas"))),
          aObr(Control<QAction>(form, QStringLiteral("aObr")))
    {
    }

    QToolBar *ToolBar1;
    ValutaCombo *ComboValuta1;
    ValutaCombo *ComboValuta2;
    QLineEdit *editCalc1;
    QLineEdit *editcalc2;
    QToolButton *btnObr;
    QLabel *image_banner;
    QTableWidget *lv;
    QLabel *StatusPanels[4];
    QMenu *menuFile;
    QMenu *PopupMenu1;
    QTimer *Timer5min;
    QTimer *Timer_show_banner;
    QSystemTrayIcon *RzTrayIcon1;
    TZayForm *ZayForm;
    TValutForm *ValutForm;
    BannerFetch *bannerFetch;
    QAction *aReload, *aShow, *aHelp, *aSetup, *aHome, *aList, *aCalc, *aAbout, *aMinimize, *aNotify, *aNoUsedValutas,
        *aObr;
};

// The progress window of the window's last download, or none.
inline const TLoadForm *LastLoadForm(const TMainForm *form) { return form->progressWindow(); }

// A timer's tick, now, as the event loop would deliver it.
inline void Tick(QTimer *timer) { QMetaObject::invokeMethod(timer, "timeout"); }

// Runs interact on the next modal window once its exec() is showing it.
inline void WhenModal(std::function<void(QWidget *)> interact)
{
    auto *poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, interact] {
        if (QWidget *w = QApplication::activeModalWidget()) {
            poll->stop();
            poll->deleteLater();
            interact(w);
            // A failed check returns early: the window must not be left waiting.
            if (w->isVisible() && QApplication::activeModalWidget() == w)
                w->close();
        }
    });
    poll->start();
}

// The state every window test starts from: a first run, with no settings and no working files.
inline void RemoveSettingsAndWorkingFiles()
{
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Pultaro-Monitor"))
        .removeRecursively();
    QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).removeRecursively();
}

// Closes the main window, as the user does, and every other window a test left open.
inline void CloseWindows(std::unique_ptr<TMainForm> &form)
{
    if (form)
        form->close();
    form.reset();
    for (QWidget *w : QApplication::topLevelWidgets())
        w->close();
    QGuiApplication::setQuitOnLastWindowClosed(true);
}
