#pragma once
// The companion's rate history commands: record, history and watch. Each takes the command
// line from its command word on and returns the exit code.
#include <QStringList>

int RunRecord(const QStringList &args);
int RunHistory(const QStringList &args);
int RunWatch(const QStringList &args);

// What the three share.
#include "history/historystore.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <cstdio>

// The companion's one line writer and failure report (cli.cpp), declared here without the
// rest of its command line so that its exit codes and these stay apart.
void printLine(FILE *to, const QString &text);
int fail(int code, QString message);

namespace historycli {

enum Exit { Ok = 0, DataFailure = 1, BadUsage = 2 };

using ::printLine;
using ::fail;

// --history FILE: the database the monitor uses unless a test names another.
QCommandLineOption historyOption();
QCommandLineOption fromOption();
QCommandLineOption toOption();
// Parses; an exit code when the line is bad (help printed for --help), or -1 to go on.
int parse(QCommandLineParser &parser, const QStringList &args, const QString &usage);
// Opens the history named by --history or the monitor's.
int openStore(HistoryStore &store, const QCommandLineParser &parser);

} // namespace historycli
