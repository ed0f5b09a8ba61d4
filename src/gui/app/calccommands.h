#pragma once
#include "bestrates/besttable.h"

#include <QObject>

class QAction;
class QLineEdit;

// The exchange calculator: its switch and its two amounts, of which one at a time holds a
// number.
class CalcCommands : public QObject {
    Q_OBJECT
public:
    CalcCommands(QAction *aCalc, QLineEdit *editCalc1, QLineEdit *editcalc2, QObject *parent);

    // What the best-rates table computes with.
    CalcState state() const;
    // Whether the user is typing an amount.
    bool typing() const;
    // An amount follows its currency when the pair turns round.
    void swapAmounts();

signals:
    // The switch turned: the selector row changes its layout and the table follows.
    void switched(bool on);
    // An amount changed: the table follows.
    void changed();

private:
    void aCalcExecute();
    void editCalc1Change();
    void editcalc2Change();

    QAction *aCalc;
    QLineEdit *editCalc1;
    QLineEdit *editcalc2;
};
