#pragma once
#include <QObject>

class QLineEdit;

// The calculator's amount fields take the keys that make an amount: each typed character goes
// through calcKeyFilter, which lets it in, replaces it or drops it. Editing and moving keys,
// Tab and the clipboard's keys work as usual; a pasted or dropped text that typing would not
// keep whole is refused. The filter lives as long as the field.
void InstallCalcKeyFilter(QLineEdit *edit);
