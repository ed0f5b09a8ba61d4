#pragma once
// What every command of the companion shares: the exit statuses, the options and the way
// lines and messages are written.
#include "bestrates/tableexport.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>

#include <cstdio>
#include <span>

enum Exit { Ok = 0, DataFailure = 1, BadUsage = 2 };

// Writes one line in UTF-8. Tabs and line breaks stay; any other control character (C0, DEL,
// C1) becomes U+FFFD, so that a name from the data cannot drive the terminal.
void printLine(FILE *to, const QString &text);
// Writes the bytes and a line break as they are: for formats that quote their fields.
void printRawLine(FILE *to, const QString &text);
// One field of a line whose fields are separated by tabs: a tab or line break in it becomes a
// space, any other control character U+FFFD.
QString printableField(QString text);
// Writes the message to standard error (a CR of a core message becomes a line break) and
// returns code, so that a command can `return fail(...)`.
int fail(int code, QString message);

// A command: its name, the line of the usage text, what --help says of it, and the work.
struct Cli;
struct Command {
    QString name;
    QString synopsis; // after "pultaro-rates NAME "
    QString summary;
    int (*run)(const Cli &);
    int words = 1; // the most words of the command itself (watch: "watch add")
};

// The command line: every option, whichever command reads it. The parser's own help, version
// and error texts are English, so the companion writes its own.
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
    const QCommandLineOption formatOpt;
    const QCommandLineOption fileOpt;
    const QCommandLineOption nowOpt;
    const QCommandLineOption dryRunOpt;
    const QCommandLineOption sinceOpt;
    const QCommandLineOption untilOpt;
    const QCommandLineOption historyOpt;
    const QCommandLineOption hopsOpt;
    const QCommandLineOption topOpt;
    const QCommandLineOption skipOpt;
    const QCommandLineOption aboveOpt;
    const QCommandLineOption belowOpt;
    const QCommandLineOption marginOpt;
    const QCommandLineOption moveOpt;
    const QCommandLineOption upOpt;
    const QCommandLineOption downOpt;
    const QCommandLineOption hoursOpt;
    const QCommandLineOption routeOpt;
    const QCommandLineOption gainOpt;
    const QCommandLineOption atLeastOpt;
    const QCommandLineOption quietOpt;
    const QCommandLineOption commandOpt;
    const QCommandLineOption argOpt;

    // In the order --help lists them.
    QList<QCommandLineOption> options() const;

    // Parses the arguments; false with a message for the user in `error`.
    bool parse(const QStringList &arguments, QString &error);

    bool isSet(const QCommandLineOption &option) const { return parser.isSet(option); }
    QString value(const QCommandLineOption &option) const { return parser.value(option); }
};

// "--name" of an option (its last, longest name), for messages; "-n" for a name of one letter.
QString optionName(const QCommandLineOption &option);
QString dashedName(const QString &name);

// The text of --help and the usage text of a command line that names no command.
QString helpText(const Cli &cli, std::span<const Command> commands);
QString usageText(std::span<const Command> commands);

// --digits when given: Ok, or BadUsage with its message written.
int readDigits(const Cli &cli, int &digits);
