// The window "Заявки на оповещение": the requests of zay.dat listed through the real window, the
// removal of one under the check's lock, adding through the alert dialog, and the keys.
#include "alerts/zay.h"
#include "alerts/zayrequests.h"
#include "app/ui.h"
#include "app/zaylistcommands.h"
#include "dialogs/notifyform.h"
#include "dialogs/zaylistform.h"
#include "mainformcontrols.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QString NB = QString(QChar(0x00A0));
// WebMoney WMZ is 1 and Сбербанк RUB 9 in the sample; no currency is 77.
const QByteArray A = "1;9;20.12.2030 10:00:00;1000000.00;5000.00;1";
const QByteArray B = "9;1;21.12.2030;0.0001;0.00;2";
const QByteArray C = "77;9;22.12.2030 12:00:00;2.50;0.00;1";

// The window gets the keyboard: shortcuts go by the application's active window, which follows
// the window system's (a modal dialog that closed gave it back to the main window).
void activate(QWidget *window)
{
    window->activateWindow();
    if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
        qFatal("the window does not get the keyboard");
}

// A key as the window system delivers it to the window that has the keyboard.
void press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    activate(window);
    QTest::keyClick(window->windowHandle(), key, modifiers);
}

QStringList rowsOf(const QTreeWidget *list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << list->topLevelItem(i)->text(c);
        rows << cells.join(u" | "_s);
    }
    return rows;
}

} // namespace

class TstZayListGui : public QObject {
    Q_OBJECT

    WindowFixture fx;
    QString m_path;
    bool m_yes = true;       // the answer to a question
    QStringList m_questions; // what was asked, in order

    // The main window loaded, zay.dat holding data (written after the first check, which would
    // drop what it meets), and the requests window opened by its key.
    TZayListForm &openWith(const QByteArray &data, const QByteArray &mailNotes = QByteArray())
    {
        TMainForm &f = fx.form();
        if (!WriteFile(m_path, data) || (!mailNotes.isEmpty() && !WriteFile(zayMailPath(m_path), mailNotes)))
            qFatal("zay.dat not written");
        press(&f, Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier);
        auto *form = f.findChild<TZayListForm *>(u"ZayListForm"_s);
        if (!form || !form->isVisible())
            qFatal("the requests window did not open");
        return *form;
    }
    QTreeWidget *list(TZayListForm &form) { return Control<QTreeWidget>(&form, u"lvZay"_s); }
    QString status(TZayListForm &form) { return Control<QLabel>(&form, u"labelStatus"_s)->text(); }
    ZayListCommands *commands() { return fx.form().findChild<ZayListCommands *>(u"zayList"_s); }

private slots:
    void initTestCase()
    {
        QVERIFY(fx.start());
        const MessageBoxHook boxes = messageBoxHandler();
        messageBoxHandler() = [this, boxes](MessageKind kind, const QString &text) {
            // The program's own questions at a first start keep the fixture's answers.
            if (kind != MessageKind::Question || !text.contains(u"заявк"_s))
                return boxes(kind, text);
            m_questions << text;
            return m_yes;
        };
        m_path = zayFilePath();
    }
    void init()
    {
        fx.init();
        QFile::remove(m_path);
        QFile::remove(zayMailPath(m_path));
        m_yes = true;
        m_questions.clear();
    }
    void cleanup() { fx.cleanup(); }

    // Next to the command that adds a request, with a key of its own.
    void menuItem()
    {
        const MainFormControls c(&fx.form());
        const QList<QAction *> items = c.menuFile->actions();
        QAction *item = commands()->action();
        QCOMPARE(items.indexOf(item), items.indexOf(c.aNotify) + 1);
        QCOMPARE(item->text(), u"Заявки на о&повещение…"_s);
        QCOMPARE(item->shortcut(), QKeySequence(u"Ctrl+Shift+N"_s));
    }

    // Every line of the file, in its order: pairs by name, the wish the way round it was kept,
    // odd lines and currencies the rates do not know as they are.
    void listsTheFile()
    {
        const QByteArray lapsed = "1;9;01.01.2020 08:30:00;95.00;1000.00;1";
        TZayListForm &form = openWith(A + "\r\n" + B + "\r\noops;1;2\n" + C + "\r\n" + lapsed + "\r\n",
                                      "9;1;23.12.2030 18:00:00;90.00;100.00;2;user@mail.example\r\n");
        QCOMPARE(form.windowTitle(), u"Заявки на оповещение"_s);
        const QString inProgram = u" | в программе"_s;
        const QStringList expected{
            u"WebMoney WMZ | Сбербанк RUB | 1 WMZ → 1"_s + NB + u"000"_s + NB + u"000.00 RUB | 5"_s + NB +
                u"000.00 RUB | 20.12.2030 10:00:00"_s + inProgram,
            u"Сбербанк RUB | WebMoney WMZ | 0.0001 RUB → 1 WMZ | 0.00 WMZ | 21.12.2030"_s + inProgram,
            u"oops;1;2 |  | строка не читается |  |  | "_s,
            u"валюта № 77 | Сбербанк RUB | 1 № 77 → 2.50 RUB | 0.00 RUB | 22.12.2030 12:00:00"_s + inProgram,
            u"WebMoney WMZ | Сбербанк RUB | 1 WMZ → 95.00 RUB | 1"_s + NB +
                u"000.00 RUB | 01.01.2020 08:30:00 (истекла)"_s + inProgram,
            u"Сбербанк RUB | WebMoney WMZ | 90.00 RUB → 1 WMZ | 100.00 WMZ | 23.12.2030 18:00:00 | "
            u"e-mail user@mail.example, отправлена"_s,
        };
        QCOMPARE(rowsOf(list(form)), expected);
        QVERIFY(!list(form)->topLevelItem(2)->toolTip(0).isEmpty());
        QCOMPARE(form.focusWidget(), list(form));
    }

    // A check holds the lock while the user removes the middle one of three: the window goes
    // on, says the file is busy, and the removal ends once the lock is free; the other two lines
    // stay byte for byte.
    void removeWhileTheCheckHoldsTheLock()
    {
        TZayListForm &form = openWith(A + "\r\n" + B + "\r\n" + C + "\r\n");
        QTreeWidget *lv = list(form);
        QCOMPARE(lv->topLevelItemCount(), 3);
        press(&form, Qt::Key_Down);
        QCOMPARE(lv->indexOfTopLevelItem(lv->currentItem()), 1);

        auto check = std::make_unique<ZayLock>(m_path);
        QVERIFY(check->error().isEmpty());
        press(&form, Qt::Key_Delete);
        QCOMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions[0].contains(u"0.0001 RUB → 1 WMZ"_s), qPrintable(m_questions[0]));
        QTRY_VERIFY2(status(form).contains(u"занят"_s), qPrintable(status(form)));
        QCOMPARE(commands()->pendingRemovals(), 1);
        QCOMPARE(ReadFile(m_path), A + "\r\n" + B + "\r\n" + C + "\r\n");
        QCOMPARE(lv->topLevelItemCount(), 3);

        check.reset();
        QTRY_COMPARE(commands()->pendingRemovals(), 0);
        QCOMPARE(ReadFile(m_path), A + "\r\n" + C + "\r\n");
        QCOMPARE(status(form), u"Заявка удалена."_s);
        QCOMPARE(lv->topLevelItemCount(), 2);
        // The row after the removed one is chosen, so that Delete goes on down the list.
        QCOMPARE(lv->currentItem()->text(0), u"валюта № 77"_s);
    }

    // Insert and Enter open the alert dialog and the request it stores shows; Delete asks once,
    // No keeps the request; Esc closes the window.
    void keyboardOnly()
    {
        TZayListForm &form = openWith(QByteArray());
        QTreeWidget *lv = list(form);
        QCOMPARE(lv->topLevelItemCount(), 0);
        QVERIFY(status(form).contains(u"Заявок нет"_s));

        // The dialog is modal: it is answered from the event loop it runs.
        activate(&form);
        bool filled = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = fx.form().findChild<TNotifyForm *>(u"NotifyForm"_s);
            QVERIFY(dialog && dialog->isVisible());
            Control<QLineEdit>(dialog, u"edit_need"_s)->setText(u"1000000"_s);
            Control<QLineEdit>(dialog, u"edit_rezerv"_s)->setText(u"0"_s);
            Control<QPushButton>(dialog, u"btnOK"_s)->click();
            filled = true;
        });
        QTest::keyClick(form.windowHandle(), Qt::Key_Insert);
        QVERIFY(filled);
        QCOMPARE(lv->topLevelItemCount(), 1);
        QVERIFY2(lv->topLevelItem(0)->text(2).contains(u"1"_s + NB + u"000"_s + NB + u"000.00"_s),
                 qPrintable(lv->topLevelItem(0)->text(2)));
        QVERIFY(!status(form).contains(u"Заявок нет"_s));
        const QByteArray stored = ReadFile(m_path);
        QCOMPARE(splitZayLines(stored).size(), 1);

        // Enter opens the dialog too; cancelled, nothing is added.
        lv->setFocus();
        activate(&form);
        bool opened = false;
        QTimer::singleShot(0, this, [&] {
            auto *dialog = fx.form().findChild<TNotifyForm *>(u"NotifyForm"_s);
            opened = dialog && dialog->isVisible();
            if (dialog)
                dialog->reject();
        });
        QTest::keyClick(form.windowHandle(), Qt::Key_Return);
        QVERIFY(opened);
        QCOMPARE(ReadFile(m_path), stored);

        m_yes = false;
        press(&form, Qt::Key_Delete);
        QCOMPARE(m_questions.size(), 1);
        QCOMPARE(commands()->pendingRemovals(), 0);
        QCOMPARE(lv->topLevelItemCount(), 1);

        m_yes = true;
        press(&form, Qt::Key_Delete);
        QCOMPARE(m_questions.size(), 2);
        QTRY_COMPARE(lv->topLevelItemCount(), 0);
        QCOMPARE(ReadFile(m_path), QByteArray());

        press(&form, Qt::Key_Escape);
        QVERIFY(!form.isVisible());
    }

    // Another writer (a check, the companion) changes the file: the open window follows it.
    void followsTheFile()
    {
        TZayListForm &form = openWith(A + "\r\n");
        QCOMPARE(list(form)->topLevelItemCount(), 1);
        QVERIFY(writeZayFile(m_path, {A, C}));
        QTRY_COMPARE(list(form)->topLevelItemCount(), 2);
        QVERIFY(writeZayFile(m_path, {}));
        QTRY_COMPARE(list(form)->topLevelItemCount(), 0);
        QVERIFY(QFile::remove(m_path));
        QVERIFY(appendZayLine(m_path, B));
        QTRY_COMPARE(list(form)->topLevelItemCount(), 1);
    }

    // A check met the chosen request between the listing and the removal: nothing is written and
    // the user is told.
    void requestGoneMeanwhile()
    {
        TZayListForm &form = openWith(A + "\r\n" + B + "\r\n");
        press(&form, Qt::Key_Down);
        QVERIFY(WriteFile(m_path, A + "\r\n"));
        press(&form, Qt::Key_Delete);
        QTRY_COMPARE(commands()->pendingRemovals(), 0);
        QVERIFY2(status(form).contains(u"уже нет"_s), qPrintable(status(form)));
        QCOMPARE(ReadFile(m_path), A + "\r\n");
        QTRY_COMPARE(list(form)->topLevelItemCount(), 1);
    }

    // A request sent by e-mail is the server's: removing it forgets the note, after saying so,
    // and zay.dat is not touched.
    void removingAMailNote()
    {
        const QByteArray note = "9;1;23.12.2030 18:00:00;90.00;100.00;2;user@mail.example";
        TZayListForm &form = openWith(A + "\r\n", C + ";c@mail.example\r\n" + note + "\r\n");
        QCOMPARE(list(form)->topLevelItemCount(), 3);
        press(&form, Qt::Key_End);
        press(&form, Qt::Key_Delete);
        QCOMPARE(m_questions.size(), 1);
        QVERIFY2(m_questions[0].contains(u"Сервер"_s) && m_questions[0].contains(u"user@mail.example"_s),
                 qPrintable(m_questions[0]));
        QTRY_COMPARE(commands()->pendingRemovals(), 0);
        QCOMPARE(ReadFile(zayMailPath(m_path)), C + ";c@mail.example\r\n");
        QCOMPARE(ReadFile(m_path), A + "\r\n");
        QCOMPARE(list(form)->topLevelItemCount(), 2);
    }
};

int main(int argc, char **argv)
{
    UseIsolatedHome();
    Application app(argc, argv);
    TstZayListGui test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_zaylist_gui.moc"
