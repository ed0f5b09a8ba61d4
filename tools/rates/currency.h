#pragma once
// Currencies named on the command line: by the full name, or by a part of it that only one
// currency's name holds, in any case.
#include "cli.h"
#include "ratesdb/ratesdb.h"

#include <QString>
#include <QStringList>

struct CurrencyMatch {
    QString name;           // the currency's full name; empty when none or several match
    QStringList candidates; // when several match: their names, in the database's order
};

// An exact full name wins; then a full name in another case; then a part of one name. Case is
// compared folded, so that Cyrillic letters match too.
CurrencyMatch MatchCurrency(const RatesDb &db, const QString &text);

// The full name of the currency that an option names, or BadUsage with the message written.
int readCurrency(const Cli &cli, const QCommandLineOption &option, const RatesDb &db, QString &name);
// The same for one value of an option that may be repeated.
int readCurrency(const QString &text, const RatesDb &db, QString &name);
