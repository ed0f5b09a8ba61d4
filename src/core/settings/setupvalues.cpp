/*
 * Converts the reserve between a number and the dialog's text and copies the dialog's values into
 * the settings. The reserve is read first, so a bad text changes nothing.
 */
#include "setupvalues.h"

#include "util/errors.h"
#include "util/textutil.h"

#include <algorithm>

QString reserveText(double reserve)
{
    // Fifteen significant digits hide binary noise: 0.1 shows as "0.1", not 0.10000000000000001.
    QString text = QString::number(reserve, 'g', 15);
    if (decimalSeparator() != u'.')
        text.replace(u'.', decimalSeparator());
    return text;
}

double reserveFromText(const QString &text)
{
    try {
        return StrToFloatAnySep(text.trimmed());
    } catch (const ConversionError &e) {
        // Rethrown with ReserveFieldName and ": " in front of the parser's message.
        throw ConversionError(ReserveFieldName + QStringLiteral(": ") + e.text());
    }
}

void applySetupValues(const SetupValues &values, Settings &settings)
{
    // The only step that can fail comes first.
    const double reserve = reserveFromText(values.reserveText);
    settings.reservechecked = values.reservechecked;
    settings.filtrblchecked = values.filtrblchecked;
    settings.reserve = reserve;
    // Clamped: a digits of 12 is stored as MaxDigits, 10, and history_days is likewise kept within
    // 0..36500.
    settings.digits = std::clamp(values.digits, MinDigits, MaxDigits);
    settings.refresh5 = values.refresh5;
    settings.show_banner = values.show_banner;
    settings.history_days = std::clamp(values.history_days, 0, MaxHistoryDaysSetting);
    settings.desktop_notifications = values.desktop_notifications;
}
