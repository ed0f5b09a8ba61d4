#pragma once
#include <QString>

// A tool tip that shows text exactly: Qt reads a tool tip as markup when it looks like markup,
// and names from the data (an exchanger called "<b>X</b>", or "<img src=...>") must not be.
// Empty stays empty, which shows no tip.
QString plainToolTip(const QString &text);
