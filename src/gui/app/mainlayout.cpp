#include "mainlayout.h"

#include <cmath>

std::array<int, 5> ColumnWidths(int width)
{
    auto part = [width](double share) { return int(std::nearbyint(width * share)); };
    return {part(0.25), part(0.25), part(0.25), part(0.13), part(0.07)};
}

SelectorRowLayout selectorRowFor(bool calculatorOn)
{
    if (calculatorOn)
        return {64, 144, 331, 352, 432, 612, true};
    return {64, 64, 251, 352, 272, 452, false};
}
