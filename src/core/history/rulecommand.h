#pragma once
// A rule's command ("выполнить команду"): started without a shell, so that nothing in a value
// or a name is read as shell syntax, with the firing's values as its last arguments (rule id,
// given and received currency, value) and as PULTARO_RULE, PULTARO_FROM, PULTARO_TO and
// PULTARO_VALUE. It never blocks the caller: it runs on its own and is killed when it outlives
// its time.
#include "raterules.h"

#include <QProcess>

inline constexpr int RuleCommandTimeoutMs = 30000;

// The arguments the program gets: the rule's own, then the values.
QStringList ruleCommandArguments(const RateRule &rule, const RuleFiring &firing);

// Starts the rule's program (nothing when it has none) as a child of parent, which may be gone
// before it ends: the process goes with it. The process deletes itself when it has ended.
QProcess *startRuleCommand(const RateRule &rule, const RuleFiring &firing, QObject *parent,
                           int timeoutMs = RuleCommandTimeoutMs);
