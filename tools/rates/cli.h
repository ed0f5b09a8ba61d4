#pragma once
// What every command of the companion shares: the exit statuses, the options and the way
// lines and messages are written.
#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>

#include <cstdio>

enum Exit { Ok = 0, DataFailure = 1, BadUsage = 2 };

// Writes one line in UTF-8.
void printLine(FILE *to, const QString &text);
// Writes the message to standard error (a CR of a core message becomes a line break) and
// returns code, so that a command can `return fail(...)`.
int fail(int code, QString message);

// The command line: every option, whichever command reads it.
struct Cli {
    Cli();
    QCommandLineParser parser;
    const QCommandLineOption helpOpt;
    const QCommandLineOption versionOpt;
    const QCommandLineOption dirOpt;
    const QCommandLineOption archiveOpt;
    const QCommandLineOption urlOpt;
    const QCommandLineOption passwordOpt;
    const QCommandLineOption fromOpt;
    const QCommandLineOption toOpt;
    const QCommandLineOption reserveOpt;
    const QCommandLineOption noReserveOpt;
    const QCommandLineOption noBlOpt;
    const QCommandLineOption digitsOpt;
    const QCommandLineOption giveOpt;
    const QCommandLineOption receiveOpt;
    const QCommandLineOption fileOpt;
    const QCommandLineOption nowOpt;
    const QCommandLineOption dryRunOpt;

    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return parser.value(option); }
};
