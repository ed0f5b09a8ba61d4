/*
 * Shows the log of rule firings as a read-only table, newest first. The constructor builds the
 * list, a state line and a Close button. showLoading and showMessage only set the state line,
 * while showLog replaces every row and the state line together. showLog needs the current rules
 * only to name each firing, and a firing whose rule is gone still gets a row, named by the rule's
 * number.
 */
#include "rulelogform.h"

#include <QDialogButtonBox>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TRuleLogForm::TRuleLogForm(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"RuleLogForm"_s);
    setWindowTitle(u"Журнал оповещений"_s);
    lvLog = new QTreeWidget(this);
    lvLog->setObjectName(u"lvLog"_s);
    lvLog->setAccessibleName(u"Журнал оповещений"_s);
    // The rule's line last: it may be wider than the window.
    lvLog->setHeaderLabels({u"Время"_s, u"Пара"_s, u"Значение"_s, u"Правило"_s});
    lvLog->setRootIsDecorated(false);
    lvLog->setUniformRowHeights(true);
    lvLog->setAllColumnsShowFocus(true);
    labelState = new QLabel(this);
    labelState->setObjectName(u"labelState"_s);
    labelState->setWordWrap(true);
    auto *close = new QDialogButtonBox(QDialogButtonBox::Close, this);
    close->button(QDialogButtonBox::Close)->setText(u"&Закрыть"_s);
    connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lvLog, 1);
    layout->addWidget(labelState);
    layout->addWidget(close);
    const QFontMetrics fm = fontMetrics();
    // The size is measured in the dialog's font, about 120 average characters wide and 24 lines
    // tall, so it grows with the font.
    resize(fm.averageCharWidth() * 120, fm.height() * 24);
}

void TRuleLogForm::showLoading() { labelState->setText(u"Загрузка…"_s); }

void TRuleLogForm::showLog(const QVector<RuleFiring> &firings, const QVector<RateRule> &rules)
{
    // The pointers point into the caller's rules vector and are used only within this call.
    QHash<qint64, const RateRule *> byId;
    for (const RateRule &rule : rules)
        byId.insert(rule.id, &rule);
    lvLog->clear();
    QList<QTreeWidgetItem *> items;
    items.reserve(firings.size());
    // Walking backwards turns the store's oldest-first order into newest first.
    for (auto it = firings.crbegin(); it != firings.crend(); ++it) {
        const RuleFiring &f = *it;
        const RateRule *rule = byId.value(f.rule);
        // A removed rule's firings stay in the log: its number says which it was.
        const QString what = rule ? describeRule(*rule) : u"правило %1 (удалено)"_s.arg(f.rule);
        // Without the rule, the raw value is printed with up to 10 significant digits, so
        // 1234.5678901 shows as 1234.56789.
        const QString value = rule ? describeValue(*rule, f.value) : QString::number(f.value, 'g', 10);
        items << new QTreeWidgetItem(
            {f.time.toLocalTime().toString(u"dd.MM.yyyy HH:mm:ss"_s), f.pair.from + u" → "_s + f.pair.to, value, what});
    }
    // All rows are built first and then added in a single call.
    lvLog->addTopLevelItems(items);
    for (int c = 0; c < lvLog->columnCount(); ++c)
        lvLog->resizeColumnToContents(c);
    // The first row holds the newest firing.
    if (!items.isEmpty())
        lvLog->setCurrentItem(items.first());
    labelState->setText(firings.isEmpty() ? u"Правила еще не срабатывали."_s
                                          : u"Срабатываний: %1"_s.arg(firings.size()));
}

void TRuleLogForm::showMessage(const QString &text) { labelState->setText(text); }
