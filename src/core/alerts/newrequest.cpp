/*
 * Builds a new alert request from the dialog's entries, and the form body sent to the server. The
 * deadline comes from a period index, and the wanted rate is stored together with px, which tells
 * which way round it is. Form fields are converted to Windows-1251 and then percent-encoded.
 */
#include "newrequest.h"

#include "util/codec.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <cmath>

QDateTime zayDeadline(const QDateTime &now, int srokIndex)
{
    switch (srokIndex) {
    case 0:
        // Indexes 0 to 3 give 6 hours, 12 hours, a day and a week. Any other index, negative ones
        // too, gives 30 days.
        return now.addSecs(6 * 3600);
    case 1:
        return now.addSecs(12 * 3600);
    case 2:
        return now.addDays(1);
    case 3:
        return now.addDays(7);
    default:
        return now.addDays(30);
    }
}

WantedRate wantedRateFrom(double x)
{
    // Rates of at least 1 are kept as they are with px 1. Smaller ones become their reciprocal
    // with px 2, so 0.25 gives need 4. Zero and negative values stay unchanged with px 2.
    if (x >= 1)
        return {1, x};
    return {2, x > 0 ? 1 / x : x};
}

WantedRate wantedRateFromText(const QString &needText)
{
    const WantedRate w = wantedRateFrom(userAmount(needText));
    // A wish so small that its reciprocal overflows could not be written or sent as a number.
    if (!std::isfinite(w.need))
        throw ConversionError(quotedPrefix(needText) + QStringLiteral(" не является числом"));
    return w;
}

TRecZay makeZay(int first, int change, const QDateTime &now, int srokIndex, const QString &needText,
                const QString &rezervText)
{
    const WantedRate w = wantedRateFromText(needText);
    TRecZay z;
    z.first = first;
    z.change = change;
    z.srok = zayDeadline(now, srokIndex);
    z.rezerv = userAmount(rezervText);
    z.px = w.px;
    z.need = w.need;
    return z;
}

QString generalNumberText(double x) { return QString::number(x, 'g', 15); }

QList<std::pair<QString, QString>> notifyFields(const NotifyForm &form)
{
    // Method and period indexes are sent 1-based, and need is sent with up to 15 significant
    // digits.
    return {
        {QStringLiteral("q"), QStringLiteral("step2")},
        {QStringLiteral("z"), QStringLiteral("complete")},
        {QStringLiteral("first"), QString::number(form.first)},
        {QStringLiteral("change"), QString::number(form.change)},
        {QStringLiteral("account"), form.account},
        {QStringLiteral("method"), QString::number(form.metodIndex + 1)},
        {QStringLiteral("rezerv"), form.rezervText},
        {QStringLiteral("srok"), QString::number(form.srokIndex + 1)},
        {QStringLiteral("px"), QString::number(form.wanted.px)},
        {QStringLiteral("need"), generalNumberText(form.wanted.need)},
    };
}

QByteArray notifyFormBody(const NotifyForm &form)
{
    QByteArray body;
    for (const auto &[name, value] : notifyFields(form)) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are converted to Windows-1251 before percent-encoding, so Cyrillic text
        // is sent as single-byte codes. The pairs are joined with "&".
        body += toCp1251(name).toPercentEncoding() + '=' + toCp1251(value).toPercentEncoding();
    }
    return body;
}
