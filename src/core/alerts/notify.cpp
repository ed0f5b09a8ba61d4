#include "notify.h"

#include "bestrates/formatnumber.h"
#include "util/codec.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <cmath>

int IndexOfBestKurs(const RatesDb &db, int fromId, int toId)
{
    double best = 9999999999.0;
    int result = -1;
    // The pair's offers in file order: the first of equal best rates wins.
    for (int i : db.OffersOfPair(fromId, toId)) {
        const double rate = db.Kurses[i].rate;
        if (rate > 0 && rate < best) {
            best = rate;
            result = i;
        }
    }
    return result;
}

NotifyPrefill PrefillFor(const RatesDb &db, const QString &given, const QString &received)
{
    NotifyPrefill p;
    const int g = db.IndexOfValuta(given);
    const int r = db.IndexOfValuta(received);
    const QString gCode = g >= 0 ? db.Valutas[g].code : QString();
    const QString rCode = r >= 0 ? db.Valutas[r].code : QString();
    p.labelRezerv = rCode;
    p.labelVal1 = rCode;
    p.labelNeed = QStringLiteral("Если за 1 ") + gCode + QStringLiteral(" можно будет получить более");
    const int k = g >= 0 && r >= 0 ? IndexOfBestKurs(db, db.Valutas[g].id, db.Valutas[r].id) : -1;
    if (k < 0 || db.Kurses[k].rate < 0.00000001) {
        p.editNeed = QStringLiteral("0");
        p.editRezerv = QStringLiteral("0");
    } else {
        p.editNeed = FormatNumber(1 / db.Kurses[k].rate, 10, 4);
        p.editRezerv = FormatNumber(db.Kurses[k].reserve, 10, 4);
    }
    return p;
}

static bool anyPositiveOffer(const RatesDb &db, int fromId, int toId)
{
    for (int i : db.OffersOfPair(fromId, toId))
        if (db.Kurses[i].rate > 0)
            return true;
    return false;
}

QVector<bool> NotifyMarksForReceived(const RatesDb &db, const QString &given, const QStringList &items)
{
    QVector<bool> marks;
    marks.reserve(items.size());
    const int a = db.ValutaIdByName(given);
    for (const QString &item : items)
        marks << anyPositiveOffer(db, a, db.ValutaIdByName(item));
    return marks;
}

QVector<bool> NotifyMarksForGiven(const RatesDb &db, const QString &received, const QStringList &items)
{
    QVector<bool> marks;
    marks.reserve(items.size());
    const int b = db.ValutaIdByName(received);
    for (const QString &item : items)
        marks << anyPositiveOffer(db, db.ValutaIdByName(item), b);
    return marks;
}

QDateTime ZayDeadline(const QDateTime &now, int srokIndex)
{
    switch (srokIndex) {
    case 0:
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

WantedRate WantedRateFrom(double x)
{
    if (x >= 1)
        return {1, x};
    return {2, x > 0 ? 1 / x : x};
}

WantedRate WantedRateFromText(const QString &needText)
{
    const WantedRate w = WantedRateFrom(UserAmount(needText));
    // A wish so small that its reciprocal overflows could not be written or sent as a number.
    if (!std::isfinite(w.need))
        throw ConversionError(QuotedPrefix(needText) + QStringLiteral(" не является числом"));
    return w;
}

TRecZay MakeZay(int first, int change, const QDateTime &now, int srokIndex, const QString &needText,
                const QString &rezervText)
{
    const WantedRate w = WantedRateFromText(needText);
    TRecZay z;
    z.first = first;
    z.change = change;
    z.srok = ZayDeadline(now, srokIndex);
    z.rezerv = UserAmount(rezervText);
    z.px = w.px;
    z.need = w.need;
    return z;
}

QString GeneralNumberText(double x) { return QString::number(x, 'g', 15); }

QList<std::pair<QString, QString>> NotifyFields(const NotifyForm &form)
{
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
        {QStringLiteral("need"), GeneralNumberText(form.wanted.need)},
    };
}

QByteArray NotifyFormBody(const NotifyForm &form)
{
    QByteArray body;
    for (const auto &[name, value] : NotifyFields(form)) {
        if (!body.isEmpty())
            body += '&';
        body += ToCp1251(name).toPercentEncoding() + '=' + ToCp1251(value).toPercentEncoding();
    }
    return body;
}
