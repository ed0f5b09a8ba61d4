#pragma once
// What the rate history's commands (record, history, watch) share: the database they open and
// the pairs they name.
#include "cli.h"

#include "history/historystore.h"

// What a command does with the history: Read never makes a file; Write may make one where none is.
enum class HistoryUse { Read, Write };

// Opens the history named by --history, or the monitor's: Ok, or an exit status with its
// message written. The monitor's own file, when damaged, is set aside and a new one begun, as the
// monitor does. A file named by --history is only ever opened as it is: one that is not this
// program's history is refused (DataFailure), never renamed, migrated or written. A missing or
// empty one (SQLite's new file, which another process may be making) is made a history only for
// Write. An empty name or ":memory:" is BadUsage.
int openHistory(const Cli &cli, HistoryStore &store, HistoryUse use);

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
