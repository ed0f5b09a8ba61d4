#pragma once
#include <QChar>
#include <QString>

// The calculator's key filter: the character a typed one becomes, or a null QChar when it is
// discarded. Backspace, Enter, "." and the digits pass; a "," is the Russian decimal point and
// becomes ".", the one the amounts are read with.
QChar calcKeyFilter(QChar c);

// A text put into an amount field whole (pasted, dropped): accepted only when typing it would
// keep every character, and then written as typing would leave it ("," as "."). Returns false,
// leaving text alone, for anything else.
bool calcFilterText(QString &text);
