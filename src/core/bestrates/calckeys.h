#pragma once
#include <QChar>

// The calculator's key filter: the character a typed one becomes, or a null QChar when it is
// discarded. Backspace, Enter, "." and the digits pass; a "," is the Russian decimal point and
// becomes ".", the one the amounts are read with.
QChar calcKeyFilter(QChar c);
