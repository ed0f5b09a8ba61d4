// Every control the program makes bears its objectName, so that tests find it by the name the code uses.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "dialogs/aboutform.h"
#include "dialogs/listform.h"
#include "dialogs/setupform.h"

#include <QAction>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

class TstControlNames : public WindowTest {
    Q_OBJECT

private slots:
    // Every control the program makes bears its name: the windows' own widgets, those of the
    // client area and the status bar, the actions and the timers.
    void everyControlIsNamed()
    {
        TMainForm &f = fx.form();
        RatesDb db;
        TListForm list(
            db, [&db](unsigned char mode) { ReorderObmenniks(mode, db); }, false);
        TSetupForm setup;
        TAboutForm about;
        const MainFormControls c(&f);
        const QList<const QWidget *> windows{&f, &list, &setup, &about, c.ValutForm, c.ZayForm};
        for (const QWidget *window : windows) {
            QList<const QObject *> owners{window};
            if (const auto *main = qobject_cast<const QMainWindow *>(window))
                owners << main->centralWidget();
            for (const QStatusBar *bar : window->findChildren<QStatusBar *>())
                owners << bar;
            for (const QObject *owner : owners)
                for (const QObject *child : owner->children()) {
                    const bool control = child->isWidgetType() || qobject_cast<const QAction *>(child) ||
                        qobject_cast<const QTimer *>(child);
                    QVERIFY2(
                        !control || !child->objectName().isEmpty(),
                        qPrintable(window->objectName() + u": a "_s + QLatin1String(child->metaObject()->className())));
                }
        }
        WhenModal([](QWidget *dialog) {
            QVERIFY(!dialog->objectName().isEmpty());
            for (const QObject *child : dialog->children())
                QVERIFY2(!child->isWidgetType() || !child->objectName().isEmpty(), child->metaObject()->className());
            dialog->close();
        });
        c.aNotify->trigger();
    }
};

PULTARO_WINDOW_TEST_MAIN(TstControlNames)
#include "tst_controlnames.moc"
