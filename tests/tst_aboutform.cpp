// The About window, the home page and the help file.
#include "mainformcontrols.h"
#include "windowfixture.h"
#include "dialogs/aboutform.h"
#include "util/helpfile.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// Tests of the About window's links, the home page command and the help file, each run on the main
// window the fixture opens.
class TstAboutForm : public WindowTest {
    Q_OBJECT

private slots:
    // The checks run in the callback given to WhenModal. What they gather is copied into locals
    // and compared after trigger() returns.
    void aboutLinks()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        QStringList shownTexts, targets;
        QList<bool> visited;
        WhenModal([&](QWidget *w) {
            auto *a = qobject_cast<TAboutForm *>(w);
            QVERIFY(a);
            QCOMPARE(a->windowTitle(), QStringLiteral("О программе Pultaro Monitor"));
            QCOMPARE(a->size(), QSize(413, 234));
            QCOMPARE(Control<QLabel>(a, u"lblname"_s)->text(), QStringLiteral("Pultaro Monitor 1.3"));
            QCOMPARE(Control<QLabel>(a, u"Image1"_s)->pixmap().size(), QSize(50, 50));
            // Each of the four links is clicked once while the shell succeeds, so each one should
            // become visited and have its target recorded.
            for (LinkLabel *link : {Control<LinkLabel>(a, u"lblHome"_s), Control<LinkLabel>(a, u"lblRefresh"_s),
                                    Control<LinkLabel>(a, u"lblMail"_s), Control<LinkLabel>(a, u"lblCreator"_s)}) {
                shownTexts << link->text();
                QTest::mouseClick(link, Qt::LeftButton);
                visited << link->visited();
            }
            // A shell that cannot open the target leaves the link unvisited.
            fx.shellSucceeds = false;
            // The creator link is clicked a second time with a failing shell. The target is still
            // recorded, which is why the developer site appears twice in targets.
            QTest::mouseClick(Control<LinkLabel>(a, u"lblCreator"_s), Qt::LeftButton);
            targets = fx.opened;
            QTest::keyClick(a, Qt::Key_Escape);
        });
        c.aAbout->trigger();
        QCOMPARE(shownTexts,
                 (QStringList{u"https://home.example/"_s, u"https://home.example/"_s, u"support@pultaro.example"_s,
                              u"https://developer.example/"_s}));
        // Five targets come from four clicks plus the failed repeat. The mail link opens as a
        // mailto with a subject, although its label shows only the address.
        QCOMPARE(targets,
                 (QStringList{u"https://home.example/"_s, u"https://home.example/"_s,
                              u"mailto:support@pultaro.example?subject=\"Со страницы 'О программе Pultaro Monitor'\""_s,
                              u"https://developer.example/"_s, u"https://developer.example/"_s}));
        QCOMPARE(visited, (QList<bool>{true, true, true, true}));

        // A fresh dialog with the shell failing from the start: the home link is tried once and
        // must stay unvisited.
        fx.shellSucceeds = false;
        fx.opened.clear();
        WhenModal([&](QWidget *w) {
            auto *a = qobject_cast<TAboutForm *>(w);
            QTest::mouseClick(Control<LinkLabel>(a, u"lblHome"_s), Qt::LeftButton);
            visited = {Control<LinkLabel>(a, u"lblHome"_s)->visited()};
            Control<QPushButton>(a, u"btnOK"_s)->click();
        });
        c.aAbout->trigger();
        QCOMPARE(visited, QList<bool>{false});
        QCOMPARE(fx.opened.size(), 1);
    }

    // A link reacts on its text only, and the keyboard reaches and opens each of them.
    void aboutLinksOnTheirTextAndByKeyboard()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        QStringList keyed;
        QStringList chain; // the names: the window is gone when they are compared
        WhenModal([&](QWidget *w) {
            auto *a = qobject_cast<TAboutForm *>(w);
            QVERIFY(a);
            QVERIFY(QTest::qWaitForWindowActive(a));
            // Where the row's label used to reach: right of the home page's text.
            const QPoint beside = Control<LinkLabel>(a, u"lblHome"_s)->geometry().topRight() + QPoint(30, 5);
            // The point beside the home link hits no child widget. A click there must open
            // nothing, and focus must stay on the OK button.
            QCOMPARE(a->childAt(beside), nullptr);
            QTest::mouseClick(a, Qt::LeftButton, {}, beside);
            QVERIFY(fx.opened.isEmpty());
            QCOMPARE(QApplication::focusWidget(), Control<QPushButton>(a, u"btnOK"_s));
            // Four Tab presses should walk the links in order. Return (even i) and Space (odd i)
            // alternate, so each key is shown to open a link.
            for (int i = 0; i < 4; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QVERIFY(QApplication::focusWidget());
                chain << QApplication::focusWidget()->objectName();
                QTest::keyClick(QApplication::focusWidget(), i % 2 ? Qt::Key_Space : Qt::Key_Return);
            }
            keyed = fx.opened;
            QVERIFY(a->isVisible()); // Enter on a link opens it, it does not end the dialog
            Control<QPushButton>(a, u"btnOK"_s)->click();
        });
        c.aAbout->trigger();
        QCOMPARE(chain, (QStringList{u"lblHome"_s, u"lblRefresh"_s, u"lblMail"_s, u"lblCreator"_s}));
        // There must be four opens by keyboard. Index 2 is the mail link, whose target carries its
        // subject after the address.
        QCOMPARE(keyed.size(), 4);
        QCOMPARE(keyed[0], u"https://home.example/"_s);
        QVERIFY(keyed[2].startsWith(u"mailto:support@pultaro.example"_s));
    }

    void homeAndHelp()
    {
        TMainForm &f = fx.form();
        const MainFormControls c(&f);
        c.aHome->trigger();
        QCOMPARE(fx.opened, QStringList{u"https://home.example/"_s});

        // The build writes help.pdf beside the executables.
        const QStringList saved = helpFileDirs();
        helpFileDirs() = {QStringLiteral(PULTARO_BIN_DIR)};
        fx.opened.clear();
        // F1, whatever the current folder is.
        const QString current = QDir::currentPath();
        QTemporaryDir elsewhere;
        // The current folder is moved to an empty one, so any lookup relative to it would fail. It
        // is put back right after F1.
        QDir::setCurrent(elsewhere.path());
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QTest::keyClick(&f, Qt::Key_F1);
        QDir::setCurrent(current);
        const QString help = QDir(QStringLiteral(PULTARO_BIN_DIR)).filePath(u"help.pdf"_s);
        QCOMPARE(fx.opened, QStringList{help});
        QVERIFY(fx.messages.isEmpty());
        QFile pdf(help);
        QVERIFY(pdf.open(QIODevice::ReadOnly));
        const QByteArray bytes = pdf.readAll();
        QVERIFY(bytes.startsWith("%PDF-"));
        // Counting "/Type /Page" also counts each "/Type /Pages", so the difference is the number
        // of pages, which must be at least three.
        QVERIFY(bytes.count("/Type /Page") - bytes.count("/Type /Pages") >= 3);

        // An empty folder listed first must be passed over in favour of the next folder that holds
        // the file.
        QTemporaryDir empty;
        helpFileDirs() = {empty.path(), QStringLiteral(PULTARO_BIN_DIR)};
        fx.opened.clear();
        c.aHelp->trigger();
        QCOMPARE(fx.opened, QStringList{help}); // the first folder that holds it

        // With no listed folder holding the file, nothing is opened and one message names the path
        // looked for. The \r separates its two lines.
        helpFileDirs() = {empty.path()};
        fx.opened.clear();
        c.aHelp->trigger();
        QVERIFY(fx.opened.isEmpty());
        QCOMPARE(fx.messages,
                 QStringList{u"Файл справки help.pdf не найден:\r"_s + QDir(empty.path()).filePath(u"help.pdf"_s)});
        helpFileDirs() = saved;
    }
};

// Runs the tests in an isolated home with the program's own application object.
PULTARO_WINDOW_TEST_MAIN(TstAboutForm)
#include "tst_aboutform.moc"
