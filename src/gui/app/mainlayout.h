#pragma once
#include <QList>
#include <QRect>
#include <QString>

#include <array>
#include <optional>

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

// The user's column widths as the settings keep them: the table's width, then the five widths.
QString columnWidthsText(int tableWidth, const std::array<int, 5> &widths);
// Those widths for a table `width` pixels wide, in proportion to the width they were set at;
// nothing when the text is no such list (missing, damaged, or a width out of reason).
std::optional<std::array<int, 5>> keptColumnWidths(const QString &text, int width);

// Where a window whose frame was at `frame` goes on the screens' available areas: where it is
// when the user can reach its title bar on one of them; otherwise, as after a monitor was
// unplugged, onto the area nearest to it, shrunk to fit when it is larger.
QRect placeOnScreens(const QRect &frame, const QList<QRect> &screens);
