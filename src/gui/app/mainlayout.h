#pragma once
#include <array>

// Pixel rules of the main window's layout.

// Column widths for a table `width` pixels wide: 25 % for each of the first three, 13 % and
// 7 % for reserve and BL, rounded halves to even.
std::array<int, 5> ColumnWidths(int width);

// Left edges of the selector row's controls with the calculator on or off.
struct SelectorRowLayout {
    int editCalc1, ComboValuta1, Label2, editcalc2, ComboValuta2, btnObr;
    bool editsVisible;
};
SelectorRowLayout selectorRowFor(bool calculatorOn);
