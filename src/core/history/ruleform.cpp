/*
 * Converts between the rule form's text fields and a RateRule. readRuleFields parses and checks
 * the fields of the chosen kind, fills the rule as far as it can and collects one Russian reason
 * per bad field; the rule is only usable when no reason is left. ruleFields does the reverse for
 * editing. commandLine quotes a program and its arguments so that QProcess::splitCommand reads
 * back the same words.
 */
#include "ruleform.h"

#include "util/textutil.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>

namespace {

const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// A figure typed in a field; an empty text for a missing one.
QString readFigure(const QString &text, bool zeroAllowed, double &value)
{
    // The checks run in this order: blank, then not a number, then out of range. value means
    // something only when the returned reason is empty.
    if (text.trimmed().isEmpty())
        return QStringLiteral("введите число");
    if (!parseUserAmount(text, value))
        return QStringLiteral("это не число");
    if (value < 0 || (!zeroAllowed && value == 0))
        return zeroAllowed ? QStringLiteral("число не меньше нуля") : QStringLiteral("число больше нуля");
    return QString();
}

QString figureText(double x) { return QString::number(x, 'g', 10); }

QString timeText(const QDateTime &t) { return t.toLocalTime().toString(TimeFormat); }

} // namespace

RuleFieldsCheck readRuleFields(const RuleFields &f)
{
    RuleFieldsCheck check;
    RateRule &rule = check.rule;
    auto &reasons = check.reasons;
    // A reason is recorded under its field only when the text fails. A later insert for the same
    // field replaces the earlier one.
    const auto figure = [&](RuleField field, const QString &text, double &value, bool zeroAllowed = false) {
        if (const QString reason = readFigure(text, zeroAllowed, value); !reason.isEmpty())
            reasons.insert(field, reason);
    };

    rule.pair = {f.from.trimmed(), f.to.trimmed()};
    if (rule.pair.from.isEmpty())
        reasons.insert(RuleField::From, QStringLiteral("выберите валюту"));
    // When both currencies are blank, each gets its own reason. The same-currency check runs only
    // when the receiving one is filled.
    if (rule.pair.to.isEmpty())
        reasons.insert(RuleField::To, QStringLiteral("выберите валюту"));
    else if (rule.pair.to == rule.pair.from)
        reasons.insert(RuleField::To, QStringLiteral("та же валюта, что отдаете"));

    rule.kind = f.kind;
    switch (f.kind) {
    case RuleKind::Crossing:
        rule.way = f.below ? RuleWay::Down : RuleWay::Up;
        figure(RuleField::Level, f.level, rule.threshold);
        figure(RuleField::Margin, f.margin, rule.margin, true);
        // Checked only once the margin parsed. At 100 % or more, the re-arm level of an above rule
        // would be 0 or less, so the rule could fire once and never re-arm.
        if (!reasons.contains(RuleField::Margin) && rule.margin >= 100)
            reasons.insert(RuleField::Margin, QStringLiteral("меньше 100 %"));
        break;
    case RuleKind::Move:
        rule.way = f.moveWay;
        figure(RuleField::Move, f.move, rule.threshold);
        figure(RuleField::Hours, f.hours, rule.hours);
        if (!reasons.contains(RuleField::Hours) && rule.hours > MaxMoveHours)
            reasons.insert(RuleField::Hours, QStringLiteral("не больше %1 ч (год)").arg(MaxMoveHours));
        break;
    case RuleKind::Route:
        figure(RuleField::Give, f.give, rule.give);
        rule.atLeast = f.atLeast;
        figure(RuleField::Gain, f.gain, rule.threshold);
        // A hop count out of range is clamped silently, not reported.
        rule.hops = std::clamp(f.hops, 1, MaxRouteHops);
        break;
    }

    bool ok = false;
    // toInt fails on an empty or fractional text, so a blank quiet field is an error, not 0.
    rule.quietMinutes = f.quiet.trimmed().toInt(&ok);
    if (!ok || rule.quietMinutes < 0)
        reasons.insert(RuleField::Quiet, QStringLiteral("целое число минут, от 0"));

    // A blank command gives no words and leaves the rule without a program.
    const QStringList words = QProcess::splitCommand(f.command);
    if (!words.isEmpty()) {
        rule.program = words.first();
        rule.arguments = words.mid(1);
        // Started without a shell: a name the system cannot find would only fail at the firing.
        if (QStandardPaths::findExecutable(rule.program).isEmpty())
            reasons.insert(RuleField::Command, QStringLiteral("программа не найдена"));
    }
    rule.enabled = f.enabled;
    return check;
}

// Fills only the fields of the rule's kind, and the others keep RuleFields' defaults. Figures are
// written with 10 significant digits.
RuleFields ruleFields(const RateRule &rule)
{
    RuleFields f;
    f.kind = rule.kind;
    f.from = rule.pair.from;
    f.to = rule.pair.to;
    switch (rule.kind) {
    case RuleKind::Crossing:
        f.below = rule.way == RuleWay::Down;
        f.level = figureText(rule.threshold);
        f.margin = figureText(rule.margin);
        break;
    case RuleKind::Move:
        f.moveWay = rule.way;
        f.move = figureText(rule.threshold);
        f.hours = figureText(rule.hours);
        break;
    case RuleKind::Route:
        f.give = figureText(rule.give);
        f.atLeast = rule.atLeast;
        f.gain = figureText(rule.threshold);
        f.hops = rule.hops;
        break;
    }
    f.quiet = QString::number(rule.quietMinutes);
    if (!rule.program.isEmpty())
        f.command = commandLine(rule.program, rule.arguments);
    f.enabled = rule.enabled;
    return f;
}

QString commandLine(const QString &program, const QStringList &arguments)
{
    QStringList words;
    for (const QString &word : QStringList{program} + arguments) {
        // splitCommand reads "" as one quote inside a quoted word, and keeps the rest as it is.
        if (!word.isEmpty() && !word.contains(u' ') && !word.contains(u'\t') && !word.contains(u'"'))
            words << word;
        else
            words << QStringLiteral("\"") + QString(word).replace(QStringLiteral("\""), QStringLiteral("\"\"\"")) +
                    QStringLiteral("\"");
    }
    return words.join(u' ');
}

bool isSnoozed(const RateRule &rule, const QDateTime &now)
{
    // Strict, as in heldBack: a snooze that ends exactly now is over.
    return rule.snoozedUntil.isValid() && rule.snoozedUntil > now;
}

QString ruleStateText(const RateRule &rule, const QDateTime &now)
{
    // Precedence is off, then snoozed, then fired and not re-armed, then armed. checkRules disarms
    // only crossing rules, so move and route rules show as armed along with their last firing.
    if (!rule.enabled)
        return QStringLiteral("выключено");
    if (isSnoozed(rule, now))
        return QStringLiteral("отложено до ") + timeText(rule.snoozedUntil);
    if (!rule.armed)
        return rule.lastFired.isValid() ? QStringLiteral("сработало в ") + timeText(rule.lastFired)
                                        : QStringLiteral("сработало");
    if (rule.lastFired.isValid())
        return QStringLiteral("взведено, сработало в ") + timeText(rule.lastFired);
    return QStringLiteral("взведено");
}
