#pragma once
#include "alerts/zay.h"
#include "ratesdb/ratesdb.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

// ---- The request dialog ------------------------------------------------------------------

// Position in db.Kurses of the offer with the smallest positive rate for the pair (the first of
// equal ones), or -1. A rate of 9999999999 or more is never chosen. No table filter applies.
int IndexOfBestKurs(const RatesDb &db, int fromId, int toId);

// What the dialog shows for a pair: labels and the best offer's amounts.
struct NotifyPrefill {
    QString labelNeed; // "Если за 1 " + code of the given currency + " можно будет получить более"
    QString labelVal1; // code of the received currency
    QString labelRezerv;
    QString editNeed;   // units received for one unit given, four decimals, grouped
    QString editRezerv; // the best offer's reserve, four decimals, grouped
};
NotifyPrefill PrefillFor(const RatesDb &db, const QString &given, const QString &received);

// The dialog's marks: for every item, whether an offer with a positive rate exists between it
// and the currency chosen in the other list; reserve and BL play no part.
QVector<bool> NotifyMarksForReceived(const RatesDb &db, const QString &given, const QStringList &items);
QVector<bool> NotifyMarksForGiven(const RatesDb &db, const QString &received, const QStringList &items);

// ---- The request -------------------------------------------------------------------------

// The periods of box_srok: "6ч.", "12ч.", "24ч.", "неделю", "месяц".
inline constexpr int SrokCount = 5;
QDateTime ZayDeadline(const QDateTime &now, int srokIndex);

// The wanted amount X (units received per unit given) in the direction that keeps it at least 1.
struct WantedRate {
    int px = 1;
    double need = 0;
};
WantedRate WantedRateFrom(double x);
// The wanted amount as typed in edit_need, read the same way for both ways of a request (kept
// here or sent by e-mail): UserAmount, then the direction. Raises ConversionError for a text
// that is no amount, or one so small that its reciprocal overflows (no number to store or send).
WantedRate WantedRateFromText(const QString &needText);

// The request of the local way; raises ConversionError for an amount that is not a number
// (WantedRateFromText, UserAmount).
TRecZay MakeZay(int first, int change, const QDateTime &now, int srokIndex, const QString &needText,
                const QString &rezervText);

// The amount in the general number format: at most 15 significant digits, no trailing zeros.
QString GeneralNumberText(double x);

// The ten fields of the e-mail way, in order, as name and value.
struct NotifyForm {
    int first = 0;
    int change = 0;
    QString account; // the e-mail address, as typed
    int metodIndex = 0;
    QString rezervText; // as typed, separators and all
    int srokIndex = 0;
    WantedRate wanted;
};
QList<std::pair<QString, QString>> NotifyFields(const NotifyForm &form);
// application/x-www-form-urlencoded, values percent-encoded from code page 1251.
QByteArray NotifyFormBody(const NotifyForm &form);

inline const QString NotifyPath = QStringLiteral("/wp-content/plugins/vexboard/_notify.php");
inline const QString NotifyAccepted = QStringLiteral(
    "Ваша заявка была успешно принята! Как только появится предложение, удовлетворяющее вашим требованиям, "
    "Вы получите письмо на e-mail или сообщение в ICQ с полной информацией. При возникновении сбоев или "
    "ошибок в работе оповещателя, просим сообщить нам.");
