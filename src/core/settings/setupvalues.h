#pragma once
#include "settings/settings.h"

#include <QString>

// What the settings dialog's controls hold when it ends with OK.
struct SetupValues {
    bool reservechecked = false;
    QString reserveText;
    int digits = 0;
    bool filtrblchecked = false;
    bool refresh5 = false;
    bool show_banner = false;
    int history_days = 0;
    bool desktop_notifications = true;
};

// The reserve as the dialog shows it: the shortest general form with up to 15 significant
// digits and the process's decimal separator (1 -> "1", 0.5 -> "0.5").
QString reserveText(double reserve);

// The reserve typed in the dialog: blanks around it do not count, "." or "," is the decimal
// point. Text that is not a number raises ConversionError whose message names the field.
double reserveFromText(const QString &text);
inline const QString ReserveFieldName = QStringLiteral("Величина резерва");

// Takes the dialog's values over. A reserve text that is not a number raises ConversionError
// before any setting changes, so a failed OK leaves all of them as they were.
void applySetupValues(const SetupValues &values, Settings &settings);
