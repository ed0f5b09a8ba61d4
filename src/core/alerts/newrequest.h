#pragma once
#include "alerts/zay.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

// A new alert request from the dialog's values: kept locally as a zay.dat record, or sent as
// the e-mail way's form.

// The periods of box_srok: "6ч.", "12ч.", "24ч.", "неделю", "месяц".
inline constexpr int SrokCount = 5;
QDateTime zayDeadline(const QDateTime &now, int srokIndex);

// The wanted amount X (units received per unit given) in the direction that keeps it at least 1.
struct WantedRate {
    int px = 1;
    double need = 0;
};
WantedRate wantedRateFrom(double x);
// The wanted amount as typed in edit_need, read the same way for both ways of a request (kept
// here or sent by e-mail): userAmount, then the direction. Raises ConversionError for a text
// that is no amount, or one so small that its reciprocal overflows (no number to store or send).
WantedRate wantedRateFromText(const QString &needText);

// The request of the local way; raises ConversionError for an amount that is not a number.
TRecZay makeZay(int first, int change, const QDateTime &now, int srokIndex, const QString &needText,
                const QString &rezervText);

// The amount in the general number format: at most 15 significant digits, no trailing zeros.
QString generalNumberText(double x);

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
QList<std::pair<QString, QString>> notifyFields(const NotifyForm &form);
// application/x-www-form-urlencoded, values percent-encoded from code page 1251.
QByteArray notifyFormBody(const NotifyForm &form);

// Where the form goes on the rates server, and what the user is told once it is accepted.
inline const QString NotifyPath = QStringLiteral("/wp-content/plugins/vexboard/_notify.php");
inline const QString NotifyAccepted = QStringLiteral(
    "Ваша заявка была успешно принята! Как только появится предложение, удовлетворяющее вашим требованиям, "
    "Вы получите письмо на e-mail или сообщение в ICQ с полной информацией. При возникновении сбоев или "
    "ошибок в работе оповещателя, просим сообщить нам.");
