/*
 * Builds the dialog that edits one alert rule: a currency pair and rule kind at the top, a stacked
 * page of fields for each kind, and the pause and command fields shared by all kinds. The widgets
 * hold only texts and positions. setFields loads a RuleFields into them and fields reads them
 * back. On Save, accept passes the fields to readRuleFields, shows each refused field's reason
 * beside it, and closes the dialog with the parsed rule only when nothing was refused. The addRow
 * helper registers each field that can be refused, together with its reason label, in m_fields and
 * m_reasons.
 */
#include "ruleeditform.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QLineEdit *makeEdit(QWidget *parent, const char *name, const QString &accessible)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setAccessibleName(accessible);
    return edit;
}

QComboBox *makeCombo(QWidget *parent, const char *name, const QString &accessible, const QStringList &items)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(QLatin1String(name));
    combo->setAccessibleName(accessible);
    combo->addItems(items);
    return combo;
}

void selectName(QComboBox *combo, const QString &name)
{
    // An empty name clears the selection to index -1, which selectedName reads back as an empty
    // name.
    if (name.isEmpty()) {
        combo->setCurrentIndex(-1);
        return;
    }
    // An exact, case-sensitive match keeps names that differ only in case from being taken for one
    // another.
    int i = combo->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (i < 0) {
        // A currency of the history that the loaded rates do not have (yet).
        combo->addItem(name);
        i = combo->count() - 1;
    }
    // Selecting the appended name lets an edited rule keep its currency, so it comes back
    // unchanged through fields.
    combo->setCurrentIndex(i);
}

QString selectedName(const QComboBox *combo) { return combo->currentIndex() < 0 ? QString() : combo->currentText(); }

// The next page of the kinds' fields: a form without margins on a widget of its own.
QFormLayout *addPage(QStackedWidget *pages)
{
    auto *page = new QWidget(pages);
    auto *form = new QFormLayout(page);
    form->setContentsMargins(QMargins());
    pages->addWidget(page);
    return form;
}

// A row whose label's mnemonic takes the focus to its field.
void addLabelledRow(QFormLayout *form, const QString &label, QWidget *field)
{
    form->addRow(label, field);
    qobject_cast<QLabel *>(form->labelForField(field))->setBuddy(field);
}

} // namespace

TRuleEditForm::TRuleEditForm(const QStringList &names, QWidget *parent) : QDialog(parent)
{
    setObjectName(u"RuleEditForm"_s);
    setWindowTitle(u"Правило оповещения"_s);

    // Each field with its reason beside it; the reasons take the room they need, the form grows.
    auto *form = new QFormLayout;
    // Fields stretch to the dialog's width instead of keeping their size hints.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const auto addRow = [this](QFormLayout *to, const QString &label, QWidget *field, RuleField which,
                               const char *reasonName) {
        // The reason label gets the field's parent, so on a kind page it belongs to that page's
        // widget together with its field.
        auto *reason = new QLabel(field->parentWidget());
        reason->setObjectName(QLatin1String(reasonName));
        reason->setStyleSheet(u"color: #b00000"_s);
        reason->hide();
        auto *row = new QHBoxLayout;
        // Stretch factor 1 gives the spare width to the field, while the reason keeps its natural
        // width.
        row->addWidget(field, 1);
        row->addWidget(reason);
        to->addRow(label, row);
        // The row added is a layout, so the form's label is looked up for that layout and its
        // mnemonic pointed at the field inside it.
        if (auto *l = qobject_cast<QLabel *>(to->labelForField(row)))
            l->setBuddy(field);
        // Registering here is what lets a field show a reason: showReasons and accept reach fields
        // only through these two maps, keyed by RuleField.
        m_reasons.insert(which, reason);
        m_fields.insert(which, field);
    };

    cbFrom = makeCombo(this, "cbRuleFrom", u"Отдаете"_s, names);
    cbTo = makeCombo(this, "cbRuleTo", u"Получаете"_s, names);
    addRow(form, u"&Отдаете:"_s, cbFrom, RuleField::From, "reasonFrom");
    addRow(form, u"&Получаете:"_s, cbTo, RuleField::To, "reasonTo");
    cbKind = makeCombo(this, "cbKind", u"Вид правила"_s,
                       {u"курс пересек уровень"_s, u"курс изменился за время"_s, u"маршрут выгоднее прямого обмена"_s});
    // The combos added with addLabelledRow get no reason label, so showReasons never shows
    // anything beside them.
    addLabelledRow(form, u"&Вид:"_s, cbKind);

    pages = new QStackedWidget(this);
    pages->setObjectName(u"pages"_s);

    // Pages are added in the order of cbKind's items (crossing, change, route), so a kind's index
    // is also its page's index.
    QFormLayout *crossForm = addPage(pages);
    QWidget *crossing = crossForm->parentWidget();
    cbCrossWay = makeCombo(crossing, "cbCrossWay", u"Курс"_s, {u"выше уровня"_s, u"ниже уровня"_s});
    addLabelledRow(crossForm, u"Ку&рс:"_s, cbCrossWay);
    editLevel = makeEdit(crossing, "editLevel", u"Уровень"_s);
    addRow(crossForm, u"&Уровень:"_s, editLevel, RuleField::Level, "reasonLevel");
    editMargin = makeEdit(crossing, "editMargin", u"Снова взводить после возврата на, %"_s);
    addRow(crossForm, u"Снова взводить после &возврата на, %:"_s, editMargin, RuleField::Margin, "reasonMargin");

    QFormLayout *moveForm = addPage(pages);
    QWidget *move = moveForm->parentWidget();
    editMove = makeEdit(move, "editMove", u"Изменение, %"_s);
    addRow(moveForm, u"&Изменение, %:"_s, editMove, RuleField::Move, "reasonMove");
    cbMoveWay = makeCombo(move, "cbMoveWay", u"В какую сторону"_s, {u"в любую сторону"_s, u"вверх"_s, u"вниз"_s});
    addLabelledRow(moveForm, u"&Сторона:"_s, cbMoveWay);
    editHours = makeEdit(move, "editHours", u"За часов"_s);
    addRow(moveForm, u"&За, ч:"_s, editHours, RuleField::Hours, "reasonHours");

    QFormLayout *routeForm = addPage(pages);
    QWidget *route = routeForm->parentWidget();
    editGive = makeEdit(route, "editGive", u"Отдаете сумму"_s);
    addRow(routeForm, u"С&умма:"_s, editGive, RuleField::Give, "reasonGive");
    cbGainKind =
        makeCombo(route, "cbGainKind", u"Условие"_s, {u"лучше прямого обмена на, %"_s, u"получите не меньше"_s});
    addLabelledRow(routeForm, u"Усл&овие:"_s, cbGainKind);
    editGain = makeEdit(route, "editGain", u"Значение условия"_s);
    addRow(routeForm, u"З&начение:"_s, editGain, RuleField::Gain, "reasonGain");
    cbHops = makeCombo(route, "cbHops", u"Обменов не больше"_s, {u"1"_s, u"2"_s, u"3"_s});
    addLabelledRow(routeForm, u"О&бменов не больше:"_s, cbHops);

    // Changing the kind only flips the page; the other pages' fields keep their texts, so
    // switching back loses nothing.
    connect(cbKind, &QComboBox::currentIndexChanged, pages, &QStackedWidget::setCurrentIndex);

    auto *common = new QFormLayout;
    common->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    editQuiet = makeEdit(this, "editQuiet", u"Не чаще чем раз в, мин"_s);
    addRow(common, u"Не &чаще чем раз в, мин:"_s, editQuiet, RuleField::Quiet, "reasonQuiet");
    editCommand = makeEdit(this, "editCommand", u"Выполнить команду"_s);
    editCommand->setPlaceholderText(u"необязательно: программа и ее аргументы"_s);
    addRow(common, u"Выполнить &команду:"_s, editCommand, RuleField::Command, "reasonCommand");

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(u"Сохранить"_s);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(u"btnSave"_s);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Отмена"_s);
    connect(buttons, &QDialogButtonBox::accepted, this, &TRuleEditForm::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(pages);
    layout->addLayout(common);
    layout->addStretch();
    layout->addWidget(buttons);

    // Loading default RuleFields sets every control and hides every reason before the dialog is
    // first shown.
    setFields(RuleFields());
    // The width is about 80 average characters of the dialog's font, and the height is what the
    // layout asks for.
    resize(fontMetrics().averageCharWidth() * 80, sizeHint().height());
}

void TRuleEditForm::setFields(const RuleFields &f)
{
    selectName(cbFrom, f.from);
    selectName(cbTo, f.to);
    // The kind's enum value serves directly as the combo index and, through the connection above,
    // as the page index.
    cbKind->setCurrentIndex(int(f.kind));
    cbCrossWay->setCurrentIndex(f.below ? 1 : 0);
    editLevel->setText(f.level);
    editMargin->setText(f.margin);
    cbMoveWay->setCurrentIndex(int(f.moveWay));
    editMove->setText(f.move);
    editHours->setText(f.hours);
    editGive->setText(f.give);
    cbGainKind->setCurrentIndex(f.atLeast ? 1 : 0);
    editGain->setText(f.gain);
    // Hops are clamped to 1..MaxRouteHops and shifted to a zero-based index; if MaxRouteHops is 3,
    // a stored 0 selects "1" and a stored 5 selects "3".
    cbHops->setCurrentIndex(std::clamp(f.hops, 1, MaxRouteHops) - 1);
    editQuiet->setText(f.quiet);
    editCommand->setText(f.command);
    // m_enabled has no control of its own; it is carried from setFields to fields unchanged, so
    // saving keeps the rule's on/off state.
    m_enabled = f.enabled;
    // An empty map hides every reason and clears every accessible description.
    showReasons({});
}

RuleFields TRuleEditForm::fields() const
{
    RuleFields f;
    f.kind = RuleKind(cbKind->currentIndex());
    f.from = selectedName(cbFrom);
    f.to = selectedName(cbTo);
    f.below = cbCrossWay->currentIndex() == 1;
    f.level = editLevel->text();
    f.margin = editMargin->text();
    f.moveWay = RuleWay(cbMoveWay->currentIndex());
    f.move = editMove->text();
    f.hours = editHours->text();
    f.give = editGive->text();
    f.atLeast = cbGainKind->currentIndex() == 1;
    f.gain = editGain->text();
    // This reverses the minus-one shift made in setFields.
    f.hops = cbHops->currentIndex() + 1;
    f.quiet = editQuiet->text();
    f.command = editCommand->text();
    f.enabled = m_enabled;
    return f;
}

void TRuleEditForm::showReasons(const QMap<RuleField, QString> &reasons)
{
    for (auto it = m_reasons.cbegin(); it != m_reasons.cend(); ++it) {
        // A field with no entry in the map gets an empty reason, so reasons from an earlier
        // attempt disappear.
        const QString reason = reasons.value(it.key());
        it.value()->setText(reason);
        it.value()->setVisible(!reason.isEmpty());
        // Said by a screen reader with the field, not only drawn in red beside it.
        fieldWidget(it.key())->setAccessibleDescription(reason);
    }
}

void TRuleEditForm::accept()
{
    // The whole form is read again on every attempt, including the fields of the kind pages not
    // shown.
    const RuleFieldsCheck check = readRuleFields(fields());
    showReasons(check.reasons);
    if (!check.ok()) {
        // The first refused field takes the focus: the fields are numbered in the form's order.
        fieldWidget(check.reasons.firstKey())->setFocus();
        return;
    }
    // m_rule changes only on success, so a cancelled or refused attempt leaves it as it was.
    m_rule = check.rule;
    QDialog::accept();
}
