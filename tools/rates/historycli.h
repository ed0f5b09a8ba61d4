#pragma once
// What the rate history's commands (record, history, watch) share: the database they open and
// the pairs they name.
#include "cli.h"

#include "history/historystore.h"

// Opens the history named by --history, or the monitor's: Ok, or DataFailure with its message
// written. A damaged file is set aside and a new one begun, as the monitor does.
int openHistory(const Cli &cli, HistoryStore &store);

// Bad usage unless both --from and --to are given, and differ, before any file is opened: Ok, or
// BadUsage with its message written.
int checkHistoryPair(const Cli &cli);

// The pair of --from and --to, each named as best names currencies, among the names the history
// knows; a name it does not know is taken as it is (a pair not yet recorded). Ok, BadUsage with
// the message written (ambiguous names, one currency twice), or DataFailure.
int readHistoryPair(const Cli &cli, HistoryStore &store, HistoryPair &pair);

// --since or --until when given: Ok, or BadUsage with its message written.
int readBound(const Cli &cli, const QCommandLineOption &option, QDateTime &bound);

// The action of watch or rules (add, remove or list) into action: Ok, or BadUsage with the
// message written.
int readAction(const Cli &cli, const QString &command, QString &action);
