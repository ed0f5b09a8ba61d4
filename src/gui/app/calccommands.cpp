/*
 * Wraps the calculator switch and its two amount fields, turning their signals into switched and
 * changed; typing into one field clears the other.
 */
#include "calccommands.h"

#include "app/ui.h"

#include <QAction>
#include <QLineEdit>

CalcCommands::CalcCommands(QAction *calc, QLineEdit *edit1, QLineEdit *edit2, QObject *parent)
    : QObject(parent), aCalc(calc), editCalc1(edit1), editcalc2(edit2)
{
    setObjectName(QStringLiteral("calculator"));
    connect(aCalc, &QAction::triggered, this, guarded(this, &CalcCommands::aCalcExecute));
    connect(editCalc1, &QLineEdit::textChanged, this, guarded(this, &CalcCommands::editCalc1Change));
    connect(editcalc2, &QLineEdit::textChanged, this, guarded(this, &CalcCommands::editcalc2Change));
}

CalcState CalcCommands::state() const { return {aCalc->isChecked(), editCalc1->text(), editcalc2->text()}; }

bool CalcCommands::typing() const { return editCalc1->hasFocus() || editcalc2->hasFocus(); }

void CalcCommands::swapAmounts()
{
    // Both texts are read before either is set, since a non-empty setText clears the other field:
    // "5" and "" become "" and "5".
    const QString a1 = editCalc1->text();
    const QString a2 = editcalc2->text();
    editCalc1->setText(a2);
    editcalc2->setText(a1);
}

// The action has already turned its checked state over.
void CalcCommands::aCalcExecute() { emit switched(aCalc->isChecked()); }

void CalcCommands::editCalc1Change()
{
    // The cleared field's own change then clears nothing back, as it is empty, and changed comes
    // twice.
    if (!editCalc1->text().isEmpty())
        editcalc2->clear();
    emit changed();
}

void CalcCommands::editcalc2Change()
{
    if (!editcalc2->text().isEmpty())
        editCalc1->clear();
    emit changed();
}
