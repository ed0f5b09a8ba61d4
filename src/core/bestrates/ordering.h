#pragma once
#include <QString>

// Ordering of the best-rates table by a header click.

// Compares two rows' texts of one column: `direction` if a comes after b in ascending order,
// -direction if before, 0 if equal. Columns 0 to 2 compare upper-cased texts code by code in
// code page 1251; columns 3 and 4 compare numbers ("-" in the BL column counts as -1).
int compareRowTexts(int column, const QString &a, const QString &b, int direction);
