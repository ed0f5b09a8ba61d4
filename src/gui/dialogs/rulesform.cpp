/*
 * Shows the alert rules in a two-column list of state and description. It turns buttons, double
 * clicks and keys into request signals and never changes a rule itself. showRules keeps a copy of
 * the rules, and each row carries its rule's id so that currentRule can find the matching copy.
 * Every action goes through currentRule, so an action taken with no row current does nothing.
 * updateButtons runs after each change of the current row and after each refill, to enable the
 * buttons and set the text of the switch button.
 */
#include "rulesform.h"

#include "history/ruleform.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// This is the data role under which column 0 of each row holds its rule's id.
constexpr int IdRole = Qt::UserRole;

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    // The button is not auto-default, so focusing it does not make Enter press it.
    button->setAutoDefault(false);
    return button;
}

} // namespace

TRulesForm::TRulesForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"RulesForm"_s);
    setWindowTitle(u"Правила оповещений"_s);

    lvRules = new QTreeWidget(this);
    lvRules->setObjectName(u"lvRules"_s);
    lvRules->setAccessibleName(u"Правила"_s);
    // The state first: a rule's line may be wider than the window.
    lvRules->setHeaderLabels({u"Состояние"_s, u"Правило"_s});
    lvRules->setRootIsDecorated(false);
    lvRules->setUniformRowHeights(true);
    lvRules->setAllColumnsShowFocus(true);
    lvRules->setSelectionMode(QAbstractItemView::SingleSelection);
    lvRules->header()->setStretchLastSection(true);
    // The filter takes Delete, Enter and Insert on the list (see eventFilter).
    lvRules->installEventFilter(this);
    labelState = new QLabel(this);
    labelState->setObjectName(u"labelState"_s);
    labelState->setWordWrap(true);

    btnAdd = makeButton(this, "btnAdd", u"&Добавить…"_s);
    btnEdit = makeButton(this, "btnEdit", u"&Изменить…"_s);
    btnRemove = makeButton(this, "btnRemove", u"&Удалить"_s);
    btnEnable = makeButton(this, "btnEnable", u"В&ыключить"_s);
    btnSnooze = makeButton(this, "btnSnooze", u"&Отложить на час"_s);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(u"&Закрыть"_s);
    // Enter belongs to the list, where it opens the row.
    close->button(QDialogButtonBox::Close)->setAutoDefault(false);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btnAdd, btnEdit, btnRemove, btnEnable, btnSnooze})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *row = new QHBoxLayout;
    row->addWidget(lvRules, 1);
    row->addLayout(buttons);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(labelState);
    layout->addWidget(close);

    connect(btnAdd, &QPushButton::clicked, this, &TRulesForm::addRequested);
    connect(btnEdit, &QPushButton::clicked, this, &TRulesForm::editCurrent);
    connect(lvRules, &QTreeWidget::itemDoubleClicked, this, &TRulesForm::editCurrent);
    connect(btnRemove, &QPushButton::clicked, this, [this] {
        if (const auto rule = currentRule())
            emit removeRequested(*rule);
    });
    connect(btnEnable, &QPushButton::clicked, this, [this] {
        if (const auto rule = currentRule())
            emit enableRequested(rule->id, !rule->enabled);
    });
    connect(btnSnooze, &QPushButton::clicked, this, [this] {
        if (const auto rule = currentRule())
            emit snoozeRequested(rule->id);
    });
    connect(lvRules, &QTreeWidget::currentItemChanged, this, &TRulesForm::updateButtons);
    // This first call runs while the list is empty, so every button that needs a rule starts
    // disabled.
    updateButtons();

    // Room for a rule's line and its state at the font's size.
    const QFontMetrics fm = fontMetrics();
    resize(fm.averageCharWidth() * 110, fm.height() * 22);
}

void TRulesForm::showLoading() { labelState->setText(u"Загрузка…"_s); }

void TRulesForm::showRules(const QVector<RateRule> &rules, const QDateTime &now)
{
    // This is read before m_rules and the rows are replaced, so it still finds the selected rule
    // among the old ones; its id is then looked up among the new rows.
    const auto kept = currentRule();
    m_rules = rules;
    lvRules->clear();
    for (const RateRule &rule : rules) {
        auto *item = new QTreeWidgetItem(lvRules, {ruleStateText(rule, now), describeRule(rule)});
        item->setData(0, IdRole, rule.id);
        if (!rule.enabled)
            item->setForeground(1, palette().brush(QPalette::Disabled, QPalette::Text));
    }
    lvRules->resizeColumnToContents(0);
    labelState->setText(rules.isEmpty() ? u"Правил нет. Добавьте первое кнопкой «Добавить…»."_s
                                        : u"Правил: %1"_s.arg(rules.size()));
    if (kept)
        selectRule(kept->id);
    // If the kept rule is gone or none was selected, the first row becomes current; an empty list
    // leaves no row current.
    if (!lvRules->currentItem() && lvRules->topLevelItemCount() > 0)
        lvRules->setCurrentItem(lvRules->topLevelItem(0));
    updateButtons();
}

void TRulesForm::showMessage(const QString &text) { labelState->setText(text); }

std::optional<RateRule> TRulesForm::currentRule() const
{
    const QTreeWidgetItem *item = lvRules->currentItem();
    if (!item)
        return std::nullopt;
    // The result is a copy from m_rules as of the last showRules; a row whose id is not there
    // yields nothing.
    const qint64 id = item->data(0, IdRole).toLongLong();
    for (const RateRule &rule : m_rules)
        if (rule.id == id)
            return rule;
    return std::nullopt;
}

void TRulesForm::selectRule(qint64 id)
{
    // Each row with a matching id is made current in turn. An id that is not listed leaves the
    // current row as it was.
    for (int i = 0; i < lvRules->topLevelItemCount(); ++i)
        if (lvRules->topLevelItem(i)->data(0, IdRole).toLongLong() == id)
            lvRules->setCurrentItem(lvRules->topLevelItem(i));
}

void TRulesForm::updateButtons()
{
    const auto rule = currentRule();
    for (QPushButton *b : {btnEdit, btnRemove, btnEnable, btnSnooze})
        b->setEnabled(rule.has_value());
    // The snooze line below must stay after the loop, because it overrides the loop's state for a
    // rule that is switched off. The switch button reads "Включить" only for a rule that is off.
    btnEnable->setText(rule && !rule->enabled ? u"В&ключить"_s : u"В&ыключить"_s);
    // A snooze of a rule that is off would change nothing the user sees.
    btnSnooze->setEnabled(rule && rule->enabled);
}

void TRulesForm::editCurrent()
{
    if (const auto rule = currentRule())
        emit editRequested(*rule);
}

bool TRulesForm::eventFilter(QObject *watched, QEvent *event)
{
    // Only the list's key presses are handled here; everything else goes on to QDialog.
    if (watched == lvRules && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete) {
            if (const auto rule = currentRule())
                emit removeRequested(*rule);
            // Delete is consumed even when no rule is selected, so it never reaches the dialog.
            return true;
        }
        // Enter opens the rule here, not the dialog's default button.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            editCurrent();
            return true;
        }
        if (key == Qt::Key_Insert) {
            // Insert adds a rule whether or not a row is current.
            emit addRequested();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
