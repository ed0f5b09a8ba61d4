// The rules window, a rule's form and the log in a main window: rules added through the form of
// each kind, a refused field with its reason beside it, edit, switch off, snooze and remove as
// the store then holds them, the watch list's counts, and a reload's check shown everywhere.
#include "app/rulescommands.h"
#include "app/ui.h"
#include "app/watchcommands.h"
#include "dialogs/ruleeditform.h"
#include "dialogs/rulelogform.h"
#include "dialogs/rulesform.h"
#include "history/historyrecorder.h"
#include "isolatedhome.h"
#include "widgets/valutacombo.h"
#include "watchwindow.h"
#include "widgets/watchpanel.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace Qt::StringLiterals;

namespace {

// Rub is the main window's own pair (the first argument to WatchWindow below), so a new rule's
// form starts on it; Eur is the second watched pair, whose watch-list row is row 1.
const HistoryPair Rub{u"WebMoney WMZ"_s, u"Сбербанк RUB"_s};
const HistoryPair Eur{u"Euro EUR"_s, u"Сбербанк RUB"_s};
// A fixed database date, given both to the firings the log test writes and to the record request
// in the reload test.
const QDateTime Last(QDate(2024, 12, 15), QTime(12, 0), Qt::UTC);

// Sets only the pair and the level. Every other field keeps RateRule's defaults, which the log
// test's expected text describes as "курс выше 90 (снова после 0.5 %), не чаще чем раз в 30 мин"
// for a level of 90.
RateRule crossing(const HistoryPair &pair, double level)
{
    RateRule rule;
    rule.pair = pair;
    rule.threshold = level;
    return rule;
}

// A real main window on an isolated home, with the rules commands attached. Modal questions are
// answered by the `answer` field and collected in `questions`, so delete confirmations can be
// counted and checked without a dialog.
struct Fixture : WatchWindow {
    RulesCommands *commands = nullptr;
    bool answer = true; // to "Удалить правило …?"
    QStringList questions;
    // This is a member initializer, so it runs before the constructor body replaces the handler;
    // it holds the handler the destructor puts back.
    const MessageBoxHook before = messageBoxHandler();

    // Rules are seeded into the store before start(), so the window and the rules commands find
    // them already there on first load.
    explicit Fixture(const QVector<RateRule> &rules = {}) : WatchWindow(Rub, Eur)
    {
        {
            // Scoped so this store is closed before the window opens the same path.
            HistoryStore store;
            store.open(path);
            for (const HistoryPair &pair : {Rub, Eur})
                store.addWatched(pair);
            for (const RateRule &rule : rules)
                store.addRule(rule);
        }
        messageBoxHandler() = [this](MessageKind, const QString &text) {
            questions << text;
            return answer;
        };
        received->setCurrentIndex(1);
        start();
        // Created after start() and given its recorder, watch commands, both currency combos and
        // the store path.
        commands = new RulesCommands(&window, recorder.get(), watch, given, received, path);
        window.show();
    }
    ~Fixture()
    {
        delete commands; // before the watch list's commands it uses
        messageBoxHandler() = before;
    }

    // Opens a fresh store on the same path each time, so tests check what was actually written,
    // not the form's copy.
    QVector<RateRule> stored() const
    {
        HistoryStore store;
        store.open(path);
        return store.rules();
    }
    // Waits on all three workers, so a store read or widget check after a click sees the finished
    // work.
    void idle()
    {
        recorder->waitForIdle();
        commands->waitForIdle();
        watch->waitForIdle();
    }
    // May return null if the action made no form; callers check it.
    TRulesForm *openRules()
    {
        window.findChild<QAction *>(u"aRules"_s)->trigger();
        idle();
        return commands->form();
    }
    // Both lookups go through the current rules form, so they need openRules() first.
    QTreeWidget *list() const { return commands->form()->findChild<QTreeWidget *>(u"lvRules"_s); }
    QPushButton *button(const char *name) const
    {
        return commands->form()->findChild<QPushButton *>(QLatin1String(name));
    }
    // Returns without waiting: the editor is expected to exist as soon as the click is handled.
    TRuleEditForm *clickAdd()
    {
        QTest::mouseClick(button("btnAdd"), Qt::LeftButton);
        return commands->editor();
    }
    // Only clicks and waits. A refused field leaves the editor open, and the caller checks either
    // case.
    void save()
    {
        TRuleEditForm *editor = commands->editor();
        QTest::mouseClick(editor->findChild<QPushButton *>(u"btnSave"_s), Qt::LeftButton);
        idle();
    }
    // Matches rows by the start of the pair cell, e.g. "WebMoney WMZ" for Rub. The "no row" result
    // makes a missing row fail the comparison with readable text.
    QString watchCount(const HistoryPair &pair) const
    {
        const QAbstractItemModel *model = watch->panel()->view()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            if (model->index(r, WatchModel::PairColumn).data().toString().startsWith(pair.from))
                return model->index(r, WatchModel::RulesColumn).data().toString();
        return u"no row"_s;
    }
};

// Types "name=text" into line edits and moves "name=steps" combos by the arrow keys (below 0: up).
void fill(QWidget *editor, const QStringList &edits, const QStringList &combos)
{
    // Combos are moved before any typing, so a kind chosen with cbKind is set before the fields
    // the row types for it. "cbHops=-1" presses Up once.
    for (const QString &entry : combos) {
        const QStringList parts = entry.split(u'=');
        auto *combo = editor->findChild<QComboBox *>(parts[0]);
        QVERIFY2(combo, qPrintable(parts[0]));
        const int steps = parts[1].toInt();
        for (int i = 0; i < std::abs(steps); ++i)
            QTest::keyClick(combo, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
    for (const QString &entry : edits) {
        // Splits at the first '=' only, so a value with its own '=' or spaces (the command row) is
        // typed whole.
        const qsizetype eq = entry.indexOf(u'=');
        auto *edit = editor->findChild<QLineEdit *>(entry.left(eq));
        QVERIFY2(edit, qPrintable(entry.left(eq)));
        // Clearing first replaces a prefilled value, such as an edited rule's level of 90, instead
        // of appending to it.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, entry.mid(eq + 1));
    }
}

} // namespace

// Drives the real widgets by clicks and keys. Each test builds its own Fixture, and results are
// checked both on screen and by reading the store back.
class TstRulesGui : public QObject {
    Q_OBJECT

private slots:
    // Each kind through the form, on the main window's pair; the store holds what was typed.
    void formAddsEachKind_data()
    {
        QTest::addColumn<QStringList>("combos");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("described");
        QTest::addColumn<QStringList>("command");
        const QString pair = u"WebMoney WMZ → Сбербанк RUB: "_s;
        // cbCrossWay=1 switches to "below". The level is typed with a comma and must come back
        // described as 95.5.
        QTest::newRow("crossing below, comma")
            << QStringList{u"cbCrossWay=1"_s} << QStringList{u"editLevel=95,5"_s, u"editMargin=1"_s, u"editQuiet=10"_s}
            << pair + u"курс ниже 95.5 (снова после 1 %), не чаще чем раз в 10 мин"_s << QStringList{};
        // A quiet period of 0 drops the "не чаще" clause from the description entirely.
        QTest::newRow("move up, no quiet period") << QStringList{u"cbKind=1"_s, u"cbMoveWay=1"_s}
                                                  << QStringList{u"editMove=2.5"_s, u"editHours=6"_s, u"editQuiet=0"_s}
                                                  << pair + u"курс вырос на 2.5 % за 6 ч"_s << QStringList{};
        // Moving cbHops up once takes the default of 3 hops, seen in the last row, down to 2.
        QTest::newRow("route at least, two hops")
            << QStringList{u"cbKind=2"_s, u"cbGainKind=1"_s, u"cbHops=-1"_s}
            << QStringList{u"editGive=100"_s, u"editGain=9500"_s}
            << pair + u"маршрут за 100 дает не меньше 9500 (обменов до 2), не чаще чем раз в 30 мин"_s << QStringList{};
        // The quoted "a b" must stay one argument. The first word becomes the program and the rest
        // the arguments.
        QTest::newRow("route gain, with a command")
            << QStringList{u"cbKind=2"_s}
            << QStringList{u"editGive=50"_s, u"editGain=1.5"_s, u"editCommand=/bin/echo \"a b\" c"_s}
            << pair + u"маршрут за 50 лучше прямого на 1.5 % (обменов до 3), не чаще чем раз в 30 мин"_s
            << QStringList{u"/bin/echo"_s, u"a b"_s, u"c"_s};
    }
    // Rows without a command expect an empty program, because value(0) on an empty list gives an
    // empty string.
    void formAddsEachKind()
    {
        QFETCH(QStringList, combos);
        QFETCH(QStringList, edits);
        QFETCH(QString, described);
        QFETCH(QStringList, command);
        Fixture f;
        TRulesForm *form = f.openRules();
        QVERIFY(form && form->isVisible());
        QCOMPARE(f.list()->topLevelItemCount(), 0);
        TRuleEditForm *editor = f.clickAdd();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->findChild<QComboBox *>(u"cbRuleFrom"_s)->currentText(), Rub.from);
        QCOMPARE(editor->findChild<QComboBox *>(u"cbRuleTo"_s)->currentText(), Rub.to);
        fill(editor, edits, combos);
        f.save();
        // The editor closes only after the save has gone through, so this polls instead of
        // checking once.
        QTRY_VERIFY(!f.commands->editor());
        const QVector<RateRule> rules = f.stored();
        QCOMPARE(rules.size(), 1);
        QCOMPARE(describeRule(rules[0]), described);
        QCOMPARE(command.value(0), rules[0].program);
        QCOMPARE(command.mid(1), rules[0].arguments);
        // A new rule starts both armed and enabled, shown as "взведено" in the state column.
        QVERIFY(rules[0].armed && rules[0].enabled);
        QCOMPARE(f.list()->topLevelItemCount(), 1);
        QCOMPARE(f.list()->topLevelItem(0)->text(1), described);
        QCOMPARE(f.list()->topLevelItem(0)->text(0), u"взведено"_s);
    }

    // A refused field keeps the form open with its reason beside it and the focus on it;
    // nothing reaches the store until it reads.
    void refusedFieldShowsItsReason_data()
    {
        QTest::addColumn<QStringList>("combos");
        QTest::addColumn<QStringList>("edits");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("reason");
        QTest::newRow("level not a number")
            << QStringList{} << QStringList{u"editLevel=abc"_s} << u"Level"_s << u"это не число"_s;
        QTest::newRow("same currency twice") << QStringList{u"cbRuleTo=-1"_s} << QStringList{u"editLevel=90"_s}
                                             << u"RuleTo"_s << u"та же валюта, что отдаете"_s;
        QTest::newRow("hours beyond a year")
            << QStringList{u"cbKind=1"_s} << QStringList{u"editMove=1"_s, u"editHours=9000"_s} << u"Hours"_s
            << u"не больше 8784 ч (год)"_s;
    }
    void refusedFieldShowsItsReason()
    {
        QFETCH(QStringList, combos);
        QFETCH(QStringList, edits);
        QFETCH(QString, field);
        QFETCH(QString, reason);
        Fixture f;
        f.openRules();
        TRuleEditForm *editor = f.clickAdd();
        // The window must be active before typing, or the focus checks below could not pass.
        QVERIFY(QTest::qWaitForWindowActive(editor));
        fill(editor, edits, combos);
        f.save();
        QVERIFY(editor->isVisible());
        // Reason labels are "reason" plus the field name, except the target currency, whose label
        // is "reasonTo".
        const QString reasonName = u"reason"_s + (field == u"RuleTo" ? u"To"_s : field);
        auto *label = editor->findChild<QLabel *>(reasonName);
        QVERIFY2(label, qPrintable(reasonName));
        QVERIFY(label->isVisible());
        QCOMPARE(label->text(), reason);
        // Beside its field, on its row.
        QWidget *input = field == u"RuleTo" ? static_cast<QWidget *>(editor->findChild<QComboBox *>(u"cbRuleTo"_s))
                                            : editor->findChild<QLineEdit *>(u"edit"_s + field);
        QVERIFY(input);
        QTRY_VERIFY(input->hasFocus());
        // Both rectangles are mapped into the editor's coordinates. The label must start right of
        // the input and overlap it vertically, i.e. sit on its row.
        const QRect labelRect(label->mapTo(editor, QPoint()), label->size());
        const QRect inputRect(input->mapTo(editor, QPoint()), input->size());
        QVERIFY(labelRect.left() >= inputRect.right());
        QVERIFY(labelRect.top() < inputRect.bottom() && labelRect.bottom() > inputRect.top());
        // A refused save writes nothing.
        QVERIFY(f.stored().isEmpty());
        // Once mended, the reason goes and the rule is kept.
        fill(editor, {u"editLevel=90"_s, u"editHours=24"_s},
             field == u"RuleTo" ? QStringList{u"cbRuleTo=1"_s} : QStringList{});
        f.save();
        QTRY_VERIFY(!f.commands->editor());
        QCOMPARE(f.stored().size(), 1);
    }

    // Edit, switch off and on, snooze and remove, each as the store then holds it, with the
    // list's state and the watch list's count following.
    void editSwitchSnoozeRemove()
    {
        // Disarmed and fired ten minutes ago, so its state cell reads "сработало в …".
        RateRule fired = crossing(Rub, 90);
        fired.armed = false;
        fired.lastFired = QDateTime::currentDateTimeUtc().addSecs(-600);
        Fixture f({fired, crossing(Eur, 0.5)});
        // The watch list is opened so its per-pair rule counts can be read.
        f.window.findChild<QAction *>(u"aWatchList"_s)->trigger();
        f.openRules();
        QCOMPARE(f.watchCount(Rub), u"1"_s);
        QCOMPARE(f.watchCount(Eur), u"1"_s);
        QTreeWidget *list = f.list();
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY2(list->topLevelItem(0)->text(0).startsWith(u"сработало в "_s),
                 qPrintable(list->topLevelItem(0)->text(0)));
        // The first stored rule is the Rub one. Its id must survive the edit, proving the edit
        // updates the rule in place instead of adding a new one.
        const qint64 id = f.stored()[0].id;

        // Enter on the rule opens its form with its values; a new level re-arms it.
        list->setFocus();
        list->setCurrentItem(list->topLevelItem(0));
        QTest::keyClick(list, Qt::Key_Return);
        TRuleEditForm *editor = f.commands->editor();
        QVERIFY(editor && editor->isVisible());
        QCOMPARE(editor->findChild<QLineEdit *>(u"editLevel"_s)->text(), u"90"_s);
        fill(editor, {u"editLevel=95"_s}, {});
        f.save();
        QTRY_VERIFY(!f.commands->editor());
        RateRule rule = f.stored()[0];
        QCOMPARE(rule.id, id);
        // A changed level re-arms the rule, but its last firing time is kept. That time is
        // compared in whole seconds.
        QCOMPARE(rule.threshold, 95.0);
        QVERIFY(rule.armed);
        QCOMPARE(rule.lastFired.toSecsSinceEpoch(), fired.lastFired.toSecsSinceEpoch());

        // Off and on again.
        QCOMPARE(list->currentItem()->data(0, Qt::UserRole).toLongLong(), id);
        QTest::mouseClick(f.button("btnEnable"), Qt::LeftButton);
        f.idle();
        QVERIFY(!f.stored()[0].enabled);
        QCOMPARE(list->topLevelItem(0)->text(0), u"выключено"_s);
        // The button's text flips to "enable" while the rule is off, and snoozing is not offered
        // then.
        QCOMPARE(f.button("btnEnable")->text(), u"В&ключить"_s);
        QVERIFY(!f.button("btnSnooze")->isEnabled());
        QTest::mouseClick(f.button("btnEnable"), Qt::LeftButton);
        f.idle();
        QVERIFY(f.stored()[0].enabled);

        // An hour's snooze.
        const QDateTime asked = QDateTime::currentDateTimeUtc();
        QTest::mouseClick(f.button("btnSnooze"), Qt::LeftButton);
        f.idle();
        const QDateTime until = f.stored()[0].snoozedUntil;
        QVERIFY2(until >= asked.addSecs(3599) && until <= QDateTime::currentDateTimeUtc().addSecs(3601),
                 qPrintable(until.toString(Qt::ISODate)));
        QVERIFY(list->topLevelItem(0)->text(0).startsWith(u"отложено до "_s));

        // Delete asks once; "no" keeps the rule.
        f.answer = false;
        QTest::keyClick(list, Qt::Key_Delete);
        f.idle();
        QCOMPARE(f.questions.size(), 1);
        // The question names the rule by its description, which now shows the edited level of 95.
        QVERIFY(f.questions[0].contains(u"курс выше 95"_s));
        QCOMPARE(f.stored().size(), 2);
        f.answer = true;
        QTest::keyClick(list, Qt::Key_Delete);
        f.idle();
        QCOMPARE(f.stored().size(), 1);
        QCOMPARE(f.stored()[0].pair, Eur);
        QCOMPARE(list->topLevelItemCount(), 1);
        // Removing Rub's only rule drops its watch-list count to 0, while Eur's is untouched.
        QCOMPARE(f.watchCount(Rub), u"0"_s);
        QCOMPARE(f.watchCount(Eur), u"1"_s);
    }

    // From the watch list's context a new rule starts on the row's pair.
    void watchListOpensTheRulesOnItsPair()
    {
        Fixture f;
        f.window.findChild<QAction *>(u"aWatchList"_s)->trigger();
        f.idle();
        QTreeView *view = f.watch->panel()->view();
        // Row 1 is Eur, the pair the new rule must then start on.
        view->setCurrentIndex(view->model()->index(1, 0));
        QAction *pairRules = f.window.findChild<QAction *>(u"aPairRules"_s);
        QVERIFY(pairRules && view->actions().contains(pairRules));
        // With this policy the view's actions, aPairRules among them, form its right-click menu.
        QCOMPARE(view->contextMenuPolicy(), Qt::ActionsContextMenu);
        pairRules->trigger();
        f.idle();
        QVERIFY(f.commands->form()->isVisible());
        TRuleEditForm *editor = f.clickAdd();
        QCOMPARE(editor->findChild<QComboBox *>(u"cbRuleFrom"_s)->currentText(), Eur.from);
        QCOMPARE(editor->findChild<QComboBox *>(u"cbRuleTo"_s)->currentText(), Eur.to);
    }

    // The log, newest first, a removed rule's firings named by their number.
    void logShowsFiringsNewestFirst()
    {
        Fixture f({crossing(Rub, 90)});
        // Two hours back, so all three firings lie in the past and a minute apart.
        const QDateTime t0 = QDateTime::currentDateTimeUtc().addSecs(-7200);
        {
            HistoryStore store;
            store.open(f.path);
            const QVector<RateRule> rules = store.rules();
            RuleCheck check;
            check.rules = rules;
            // Id 77 belongs to no stored rule, so its row must name it by number as removed.
            check.firings = {{t0, rules[0].id, Rub, 91.25, Last},
                             {t0.addSecs(60), 77, Eur, 0.75, Last},
                             {t0.addSecs(120), rules[0].id, Rub, 92.5, Last}};
            store.saveRuleCheck(rules, check);
        }
        f.window.findChild<QAction *>(u"aRulesLog"_s)->trigger();
        f.idle();
        TRuleLogForm *log = f.commands->logForm();
        QVERIFY(log && log->isVisible());
        auto *list = log->findChild<QTreeWidget *>(u"lvLog"_s);
        QCOMPARE(list->topLevelItemCount(), 3);
        // Reads the four cells of a row: local time, pair, rate and the rule's description.
        const auto row = [&](int i) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << list->topLevelItem(i)->text(c);
            return cells;
        };
        const auto time = [](const QDateTime &t) { return t.toLocalTime().toString(u"dd.MM.yyyy HH:mm:ss"_s); };
        const QString rule =
            u"WebMoney WMZ → Сбербанк RUB: курс выше 90 (снова после 0.5 %), не чаще чем раз в 30 мин"_s;
        QCOMPARE(row(0), (QStringList{time(t0.addSecs(120)), u"WebMoney WMZ → Сбербанк RUB"_s, u"92.5"_s, rule}));
        QCOMPARE(
            row(1),
            (QStringList{time(t0.addSecs(60)), u"Euro EUR → Сбербанк RUB"_s, u"0.75"_s, u"правило 77 (удалено)"_s}));
        // The oldest firing comes last.
        QCOMPARE(row(2).value(2), u"91.25"_s);
    }

    // A reload's check: the window's state, the watch list's count and an open log follow it
    // without reading the rules again.
    void reloadsCheckReachesEveryView()
    {
        // A level of 1e-9 should fire on the recorded rates, while the 1e9 rule added below stays
        // armed, as the expected states show.
        Fixture f({crossing(Rub, 1e-9)});
        f.window.findChild<QAction *>(u"aWatchList"_s)->trigger();
        f.openRules();
        f.window.findChild<QAction *>(u"aRulesLog"_s)->trigger();
        f.idle();
        auto *log = f.commands->logForm()->findChild<QTreeWidget *>(u"lvLog"_s);
        QCOMPARE(log->topLevelItemCount(), 0);
        // Another process adds a rule meanwhile: the check's answer counts it.
        {
            HistoryStore store;
            store.open(f.path);
            store.addRule(crossing(Rub, 1e9));
        }
        // Recording runs the rules check, whose result must reach the log, the rules list and the
        // watch list.
        HistoryRecordRequest request;
        request.db = f.db;
        request.dbDate = Last;
        request.recorded = QDateTime::currentDateTime();
        request.shown = Rub;
        f.recorder->record(std::move(request));
        f.idle();
        // Only the low-level rule fires, giving exactly one log row.
        QTRY_COMPARE(log->topLevelItemCount(), 1);
        QCOMPARE(log->topLevelItem(0)->text(1), u"WebMoney WMZ → Сбербанк RUB"_s);
        QTreeWidget *list = f.list();
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(list->topLevelItem(0)->text(0).startsWith(u"сработало в "_s));
        QCOMPARE(list->topLevelItem(1)->text(0), u"взведено"_s);
        // Both rules, including the one added by the other store, are counted for Rub.
        QTRY_COMPARE(f.watchCount(Rub), u"2"_s);
    }
};

int main(int argc, char **argv)
{
    // Called before the QApplication and any window are created.
    UseIsolatedHome();
    QApplication app(argc, argv);
    TstRulesGui test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_rules_gui.moc"
