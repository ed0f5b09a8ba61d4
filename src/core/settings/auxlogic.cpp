/*
 * Turns the settings window's inputs into stored values: currency names into the id list, a
 * reserve into text with the local separator, and the setup fields into Settings.
 */
#include "auxlogic.h"

#include "util/textutil.h"

#include <algorithm>

QString NoUsedValutasFromNames(const QStringList &unusedNames, const RatesDb &db)
{
    QStringList ids;
    for (const QString &name : unusedNames) {
        // Names the database does not know are dropped.
        if (const int at = db.IndexOfValuta(name); at >= 0)
            ids << QString::number(db.Valutas[at].id);
    }
    return ids.join(u'-');
}

QString ReserveText(double reserve)
{
    QString text = QString::number(reserve, 'g', 15);
    // QString::number always writes ".", so it is swapped for the local separator.
    if (DecimalSeparator() != u'.')
        text.replace(u'.', DecimalSeparator());
    return text;
}

void ApplySetupValues(const SetupValues &values, Settings &settings)
{
    // The only step that can fail comes first.
    const double reserve = StrToFloatAnySep(values.reserveText);
    settings.reservechecked = values.reservechecked;
    settings.filtrblchecked = values.filtrblchecked;
    settings.reserve = reserve;
    // Digits outside MinDigits to MaxDigits are moved to the nearer bound.
    settings.digits = std::clamp(values.digits, MinDigits, MaxDigits);
    settings.refresh5 = values.refresh5;
    settings.show_banner = values.show_banner;
    settings.desktop_notifications = values.desktop_notifications;
}
