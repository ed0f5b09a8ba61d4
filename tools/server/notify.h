#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

namespace rates_server {

using FormFields = QList<QPair<QString, QString>>;

struct NotifyResult {
    bool accepted = false;
    QString error;     // reason for the rejection, plain text
    FormFields fields; // the ten fields in order, values decoded from code page 1251
};

// Checks an alert submission body. knownCurrencyIds empty: any integer id passes.
NotifyResult parseNotifyForm(const QByteArray &contentType, const QByteArray &body, const QSet<int> &knownCurrencyIds);

// Ids in column 0 of a currencies file (1.dat); lines without an integer id are skipped.
QSet<int> currencyIds(const QByteArray &currenciesFile);

// One JSON object, without line end, holding the fields and the time of acceptance.
QByteArray notifyLogLine(const FormFields &fields, const QDateTime &acceptedUtc);

} // namespace rates_server
