#pragma once
// What best, routes and cycles share: the pair of currencies and the filters; what routes and
// cycles share: --hops, --top and --skip, and how a chain and its hops are written.
#include "cli.h"
#include "output.h"
#include "routes/routes.h"

#include <QJsonArray>
#include <QJsonObject>

// --reserve, --no-reserve-filter, --no-bl-filter and --digits over a first run's settings, as
// best reads them: Ok, or BadUsage with its message written.
int readFilter(const Cli &cli, TableFilter &filter);
// The source checked and both --from and --to given.
int checkPairOptions(const Cli &cli);
// The currencies --from and --to name, as the database names them.
int readPair(const Cli &cli, const RatesDb &db, QString &from, QString &to);
// --format, the filters, --hops (minHops or more) and --top, checked in that order.
int readSearchOptions(const Cli &cli, int minHops, Format &format, TableFilter &filter, int &hops, int &top);
// --hops (minHops to MaxRouteHops) and --top (1 or more).
int readHopsAndTop(const Cli &cli, int minHops, int &hops, int &top);
// The currencies of every --skip, named as --from and --to are.
int readSkipped(const Cli &cli, const RatesDb &db, QList<int> &ids);

const TRecValutas &currencyOf(const RatesDb &db, int id);
QJsonObject currencyJson(const TRecValutas &v);
// "WebMoney WMZ → Bitcoin BTC → Сбербанк RUB".
QString chainText(const RatesDb &db, const QVector<int> &ids);
QJsonArray currenciesJson(const RatesDb &db, const QVector<int> &ids);
// Each hop: exchanger, exchanger_id, site, from_id, to_id, rate, reserve, amount (received).
QJsonArray hopsJson(const RatesDb &db, const QVector<RouteHop> &hops);
// The hop's fields for tsv and csv, in the order of hopFields().
QStringList hopFields();
QList<QJsonValue> hopValues(const RatesDb &db, const RouteHop &hop);
// One text line of a hop: TAB, exchanger, the amount given, the amount received and the reserve,
// as the table writes them; `tightest` adds a mark.
QString hopLine(const RatesDb &db, const RouteHop &hop, double given, int digits, bool tightest);
