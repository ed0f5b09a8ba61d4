#pragma once
#include "settings/settings.h"
#include "ratesdb/ratesdb.h"

#include <QString>
#include <QStringList>

// ---- Used currencies -------------------------------------------------------------------------

// The stored form of the unused currencies: their ids, in the list's order, joined by "-".
// A name no longer among the currencies (a reload replaced them while the window was open)
// is left out rather than stored as id 0.
QString NoUsedValutasFromNames(const QStringList &unusedNames, const RatesDb &db);

// ---- Settings dialog -------------------------------------------------------------------------

// What the settings dialog's controls hold when it ends with OK.
struct SetupValues {
    bool reservechecked = false;
    QString reserveText;
    int digits = 0;
    bool filtrblchecked = false;
    bool refresh5 = false;
    bool show_banner = false;
    bool desktop_notifications = true;
};

// The reserve as the dialog shows it: the shortest general form with up to 15 significant
// digits and the process's decimal separator (1 -> "1", 0.5 -> "0.5").
QString ReserveText(double reserve);

// Takes the dialog's values over. A reserve text that is not a number raises ConversionError
// before any setting changes, so a failed OK leaves all of them as they were.
void ApplySetupValues(const SetupValues &values, Settings &settings);
