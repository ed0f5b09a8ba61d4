#pragma once
#include <QString>

#include <array>

// Ordering of the best-rates table by a header click, and the other small rules of the table
// and the calculator that its window applies.

// Compares two rows' texts of one column: `direction` if a comes after b in ascending order,
// -direction if before, 0 if equal. Columns 0 to 2 compare upper-cased texts code by code in
// code page 1251; columns 3 and 4 compare numbers ("-" in the BL column counts as -1).
int CompareRowTexts(int column, const QString &a, const QString &b, int direction);

// Only these are handed to the shell from the rates database.
bool IsWebAddress(const QString &url);

// Column widths for a table `width` pixels wide: 25 % for each of the first three, 13 % and
// 7 % for reserve and BL, rounded halves to even.
std::array<int, 5> ColumnWidths(int width);

// The calculator's key filter: the character a typed one becomes, or a null QChar when it is
// discarded. Backspace, Enter, "." and the digits pass; a "," is the Russian decimal point and
// becomes ".", the one the amounts are read with.
QChar CalcKeyFilter(QChar c);

// Left edges of the selector row's controls with the calculator on or off.
struct SelectorRowLayout {
    int editCalc1, ComboValuta1, Label2, editcalc2, ComboValuta2, btnObr;
    bool editsVisible;
};
SelectorRowLayout SelectorRowFor(bool calculatorOn);
