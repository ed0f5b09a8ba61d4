#pragma once
// A rule as the rules window's form holds it: the texts typed, checked field by field into a
// rule or into the reason each refused field shows beside it. Plain values, no widgets, so that
// the checks are tested without a window. And the words the window shows of a rule's state.
#include "raterules.h"

#include <QDateTime>
#include <QMap>
#include <QString>

// The form's fields that can be refused.
enum class RuleField { From, To, Level, Margin, Move, Hours, Give, Gain, Quiet, Command };

// Every kind's fields are kept, so that switching the kind back and forth loses nothing typed.
struct RuleFields {
    RuleKind kind = RuleKind::Crossing;
    QString from, to; // the currencies' names, as the selectors show them
    // Crossing.
    bool below = false;
    QString level;
    QString margin = QStringLiteral("0.5");
    // Move.
    RuleWay moveWay = RuleWay::Either;
    QString move; // percent
    QString hours;
    // Route.
    QString give;
    bool atLeast = false;
    QString gain; // percent over the direct offer, or with atLeast the amount received
    int hops = MaxRouteHops;
    // All kinds.
    QString quiet = QStringLiteral("30"); // minutes
    QString command;                      // the program and its arguments, quoted as a shell would
    bool enabled = true;
};

// The longest move window a rule may ask for: a year of hours.
inline constexpr double MaxMoveHours = 366 * 24;

struct RuleFieldsCheck {
    RateRule rule;                    // the rule when nothing was refused (no id, a new rule's state)
    QMap<RuleField, QString> reasons; // in Russian, short enough to stand beside the field
    bool ok() const { return reasons.isEmpty(); }
};

// Reads the fields of the kind chosen (the other kinds' fields are not looked at).
RuleFieldsCheck readRuleFields(const RuleFields &fields);
// The fields that show a rule for editing; readRuleFields gives the rule back.
RuleFields ruleFields(const RateRule &rule);
// A command as one line: words with blanks or quotes are quoted so that it splits back the same
// (an empty word is lost: a line cannot hold one).
QString commandLine(const QString &program, const QStringList &arguments);

// What the rules window says of a rule at now: "выключено", "отложено до …", "сработало в …",
// "взведено".
QString ruleStateText(const RateRule &rule, const QDateTime &now);
// A rule is snoozed while its snooze ends after now.
bool isSnoozed(const RateRule &rule, const QDateTime &now);
