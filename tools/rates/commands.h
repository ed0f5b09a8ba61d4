#pragma once
// The companion's commands, one file each; main() picks one by the first argument.
#include "cli.h"

// best: the best-rates table of one pair, as the monitor's table shows it.
int runBest(const Cli &cli);
// routes: the best chains of exchanges from one currency to another; cycles: circular exchanges.
int runRoutes(const Cli &cli);
int runCycles(const Cli &cli);
// alerts: the monitor's check of the alert requests after a reload.
int runAlerts(const Cli &cli);
// currencies, exchangers: what a database holds.
int runCurrencies(const Cli &cli);
int runExchangers(const Cli &cli);
// record, history, watch: the rate history the monitor keeps.
int runRecord(const Cli &cli);
int runHistory(const Cli &cli);
int runWatch(const Cli &cli);
// rules, log: the alert rules checked after each reload and the log of their firings.
int runRules(const Cli &cli);
int runLog(const Cli &cli);

class HistoryStore;
class RatesDb;
class QDateTime;
// After record: checks the rules, prints each firing, runs the rules' commands and waits for
// them (within their time). Returns the firings; raises HistoryError.
int checkRulesAfterRecord(HistoryStore &store, const RatesDb &db, const QDateTime &dbDate, const QDateTime &now);
