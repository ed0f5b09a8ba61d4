// rules add|list|remove and log: the alert rules the monitor checks after every reload (and
// record after it records), kept in the history file with the log of their firings.
#include "commands.h"
#include "historycli.h"
#include "output.h"

#include "history/rulecommand.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QDeadlineTimer>
#include <QPointer>

#include <cmath>

namespace {

// Day first, 24-hour clock, to the second. It is used for every time that the list, the log and
// the JSON fields print, so text and records show times alike.
const QString TimeFormat = QStringLiteral("dd.MM.yyyy HH:mm:ss");

// A number option when given: finite, and above zero unless zero is allowed. Ok, or BadUsage.
int readFigure(const Cli &cli, const QCommandLineOption &option, double &value, bool zeroAllowed = false)
{
    // An absent option leaves value untouched, so the field keeps the value the caller gave it.
    // For example, no --margin keeps rule.margin as constructed.
    if (!cli.isSet(option))
        return Ok;
    const QString text = cli.value(option);
    try {
        // A PultaroError from the conversion has its text folded into a BadUsage message that
        // names the option.
        value = StrToFloatAnySep(text);
    } catch (const PultaroError &e) {
        return fail(BadUsage, QStringLiteral("Параметр %1: %2.").arg(optionName(option), e.text()));
    }
    // NaN and infinities are refused before the sign checks. For example, --move 0 fails while
    // --margin 0 passes, because readRule reads the margin with zeroAllowed true.
    if (!std::isfinite(value) || value < 0 || (!zeroAllowed && value == 0))
        return fail(BadUsage,
                    QStringLiteral("Параметр %1 принимает число %2, а не %3.")
                        .arg(optionName(option),
                             zeroAllowed ? QStringLiteral("не меньше нуля") : QStringLiteral("больше нуля"), text));
    return Ok;
}

// Options that belong to another kind of rule than the one given.
int refuseOthers(const Cli &cli, const QString &kind, std::initializer_list<const QCommandLineOption *> options)
{
    // The loop stops at the first option that is set, so only that one is reported.
    for (const QCommandLineOption *o : options)
        if (cli.isSet(*o))
            return fail(BadUsage, QStringLiteral("Параметр %1 не относится к правилу %2.").arg(optionName(*o), kind));
    return Ok;
}

// The rule of `rules add` without its pair. Ok, or BadUsage with the message written.
int readRule(const Cli &cli, RateRule &rule)
{
    // Counts kinds, not options: --above and --below together count as one. For example, --above
    // 90 --move 2 gives 2 and fails, while --above with --below passes here and fails on the next
    // check.
    const int kinds = int(cli.isSet(cli.aboveOpt) || cli.isSet(cli.belowOpt)) + int(cli.isSet(cli.moveOpt)) +
        int(cli.isSet(cli.routeOpt));
    if (kinds != 1)
        return fail(BadUsage, QStringLiteral("Укажите ровно одно: --above или --below, --move, --route."));
    if (cli.isSet(cli.aboveOpt) && cli.isSet(cli.belowOpt))
        return fail(BadUsage, QStringLiteral("Параметры --above и --below исключают друг друга."));
    // A program, when stored, is never empty, and arguments are only taken along with one.
    if (cli.isSet(cli.argOpt) && !cli.isSet(cli.commandOpt))
        return fail(BadUsage, QStringLiteral("Параметр --arg нужен только вместе с --command."));
    if (cli.isSet(cli.commandOpt) && cli.value(cli.commandOpt).isEmpty())
        return fail(BadUsage, QStringLiteral("Параметр --command: укажите программу."));
    // --quiet applies to every kind. Zero is allowed, while negative or non-integer text fails;
    // without the option, quietMinutes keeps its constructed value.
    if (cli.isSet(cli.quietOpt)) {
        bool ok = false;
        rule.quietMinutes = cli.value(cli.quietOpt).toInt(&ok);
        if (!ok || rule.quietMinutes < 0)
            return fail(BadUsage,
                        QStringLiteral("Параметр --quiet принимает целое число минут от 0, а не %1.")
                            .arg(cli.value(cli.quietOpt)));
    }
    // When --command is absent this stores an empty program, which ruleRecords shows as null.
    rule.program = cli.value(cli.commandOpt);
    rule.arguments = cli.parser.values(cli.argOpt);

    if (cli.isSet(cli.moveOpt)) {
        rule.kind = RuleKind::Move;
        if (const int code = refuseOthers(cli, QStringLiteral("--move"),
                                          {&cli.marginOpt, &cli.giveOpt, &cli.gainOpt, &cli.atLeastOpt, &cli.hopsOpt});
            code != Ok)
            return code;
        if (cli.isSet(cli.upOpt) && cli.isSet(cli.downOpt))
            return fail(BadUsage, QStringLiteral("Параметры --up и --down исключают друг друга."));
        if (!cli.isSet(cli.hoursOpt))
            return fail(BadUsage, QStringLiteral("Правилу --move нужен параметр --hours."));
        // With neither --up nor --down the direction is Either; both at once were refused just
        // above.
        rule.way = cli.isSet(cli.upOpt) ? RuleWay::Up : cli.isSet(cli.downOpt) ? RuleWay::Down : RuleWay::Either;
        // The threshold comes from --move and the span from --hours, and both must be above zero.
        if (const int code = readFigure(cli, cli.moveOpt, rule.threshold); code != Ok)
            return code;
        return readFigure(cli, cli.hoursOpt, rule.hours);
    }
    if (cli.isSet(cli.routeOpt)) {
        rule.kind = RuleKind::Route;
        if (const int code =
                refuseOthers(cli, QStringLiteral("--route"), {&cli.marginOpt, &cli.upOpt, &cli.downOpt, &cli.hoursOpt});
            code != Ok)
            return code;
        if (!cli.isSet(cli.giveOpt))
            return fail(BadUsage, QStringLiteral("Правилу --route нужен параметр --give."));
        // Comparing the two flags catches both errors at once: neither given, or both given.
        if (cli.isSet(cli.gainOpt) == cli.isSet(cli.atLeastOpt))
            return fail(BadUsage, QStringLiteral("Правилу --route нужен ровно один из --gain и --at-least."));
        if (const int code = readFigure(cli, cli.giveOpt, rule.give); code != Ok)
            return code;
        // Whichever of --at-least and --gain was given fills threshold, and atLeast records which
        // one it was.
        rule.atLeast = cli.isSet(cli.atLeastOpt);
        if (const int code = readFigure(cli, rule.atLeast ? cli.atLeastOpt : cli.gainOpt, rule.threshold); code != Ok)
            return code;
        // Without --hops, rule.hops keeps its constructed value. When given, it must be a whole
        // number from 1 to MaxRouteHops.
        if (cli.isSet(cli.hopsOpt)) {
            bool ok = false;
            rule.hops = cli.value(cli.hopsOpt).toInt(&ok);
            if (!ok || rule.hops < 1 || rule.hops > MaxRouteHops)
                return fail(BadUsage,
                            QStringLiteral("Параметр --hops принимает число от 1 до %1, а не %2.")
                                .arg(MaxRouteHops)
                                .arg(cli.value(cli.hopsOpt)));
        }
        return Ok;
    }
    // Only --above or --below can remain here, because kinds is 1 and the other two branches have
    // returned.
    rule.kind = RuleKind::Crossing;
    if (const int code = refuseOthers(
            cli, cli.isSet(cli.aboveOpt) ? QStringLiteral("--above") : QStringLiteral("--below"),
            {&cli.upOpt, &cli.downOpt, &cli.hoursOpt, &cli.giveOpt, &cli.gainOpt, &cli.atLeastOpt, &cli.hopsOpt});
        code != Ok)
        return code;
    rule.way = cli.isSet(cli.aboveOpt) ? RuleWay::Up : RuleWay::Down;
    if (const int code = readFigure(cli, rule.way == RuleWay::Up ? cli.aboveOpt : cli.belowOpt, rule.threshold);
        code != Ok)
        return code;
    // The margin is the only figure read with zero allowed.
    return readFigure(cli, cli.marginOpt, rule.margin, true);
}

// A crossing is named by its way, so Down gives "below" and anything else "above". A value outside
// the switch gets an empty string.
QString kindName(const RateRule &r)
{
    switch (r.kind) {
    case RuleKind::Crossing:
        return r.way == RuleWay::Down ? QStringLiteral("below") : QStringLiteral("above");
    case RuleKind::Move:
        return QStringLiteral("move");
    case RuleKind::Route:
        return QStringLiteral("route");
    }
    return QString();
}

QJsonValue timeValue(const QDateTime &t)
{
    // A time that is not valid, such as a rule never snoozed or never fired, becomes JSON null
    // rather than text.
    return t.isValid() ? QJsonValue(t.toLocalTime().toString(TimeFormat)) : QJsonValue();
}

Records ruleRecords(const QVector<RateRule> &rules)
{
    Records records;
    // The order of these names must match the order of the values added below.
    records.fields = {QStringLiteral("id"),         QStringLiteral("from"),          QStringLiteral("to"),
                      QStringLiteral("kind"),       QStringLiteral("way"),           QStringLiteral("threshold"),
                      QStringLiteral("margin"),     QStringLiteral("hours"),         QStringLiteral("give"),
                      QStringLiteral("hops"),       QStringLiteral("at_least"),      QStringLiteral("quiet_minutes"),
                      QStringLiteral("enabled"),    QStringLiteral("snoozed_until"), QStringLiteral("armed"),
                      QStringLiteral("last_fired"), QStringLiteral("command")};
    const QJsonValue none;
    for (const RateRule &r : rules) {
        const bool move = r.kind == RuleKind::Move;
        const bool route = r.kind == RuleKind::Route;
        const QString way = r.way == RuleWay::Up ? QStringLiteral("up")
            : r.way == RuleWay::Down             ? QStringLiteral("down")
                                                 : QStringLiteral("either");
        // Fields outside the rule's kind are null. For example, a Move rule gets way and hours but
        // null margin, give, hops and at_least. The command field is the program followed by its
        // arguments, joined with single spaces.
        records.add({r.id, r.pair.from, r.pair.to, kindName(r), move ? QJsonValue(way) : none, number(r.threshold),
                     r.kind == RuleKind::Crossing ? number(r.margin) : none, move ? number(r.hours) : none,
                     route ? number(r.give) : none, route ? QJsonValue(r.hops) : none,
                     route ? QJsonValue(r.atLeast) : none, r.quietMinutes, r.enabled, timeValue(r.snoozedUntil),
                     r.armed, timeValue(r.lastFired),
                     r.program.isEmpty() ? none : QJsonValue((QStringList{r.program} + r.arguments).join(u' '))});
    }
    return records;
}

// Reads every rule before printing, so a HistoryError gives DataFailure with nothing printed.
// printAnswer gets the text printer, the records and the JSON object, one for each form of output.
int listRules(HistoryStore &store, Format format)
{
    QVector<RateRule> rules;
    try {
        rules = store.rules();
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    printAnswer(
        format,
        [&] {
            for (const RateRule &r : std::as_const(rules)) {
                QString line = QString::number(r.id) + u'\t' + printableField(describeRule(r));
                // A disabled rule is marked as such. An enabled one shows its snooze only while
                // that lies in the future; a past snooze adds nothing.
                if (!r.enabled)
                    line += QStringLiteral("\tвыключено");
                else if (r.snoozedUntil.isValid() && r.snoozedUntil > QDateTime::currentDateTimeUtc())
                    line += QStringLiteral("\tотложено до ") + r.snoozedUntil.toLocalTime().toString(TimeFormat);
                printLine(stdout, line);
            }
        },
        [&] { return ruleRecords(rules); },
        [&] {
            return QJsonObject{{QStringLiteral("rules"), ruleRecords(rules).toJson()}};
        });
    return Ok;
}

} // namespace

// Every check that needs no history runs first: action, stray words, format, and for add the pair
// options and the rule. Only after that is the store opened, and only add asks for write use.
int runRules(const Cli &cli)
{
    QString action;
    if (const int code = readAction(cli, QStringLiteral("rules"), action); code != Ok)
        return code;
    const QStringList words = cli.parser.positionalArguments();
    // The third word is the rule number, and only remove takes one; for example, `rules list 7`
    // fails here.
    if (words.size() > 2 && action != u"remove")
        return fail(BadUsage, QStringLiteral("Лишний аргумент: %1.").arg(words[2]));
    Format format = Format::Text;
    if (const int code = readFormat(cli, format); code != Ok)
        return code;
    RateRule rule;
    qint64 id = 0;
    if (action == u"add") {
        if (const int code = checkHistoryPair(cli); code != Ok)
            return code;
        if (const int code = readRule(cli, rule); code != Ok)
            return code;
    } else if (action == u"remove") {
        bool ok = false;
        // A missing number gives an empty string, which fails the conversion and is reported as
        // ""; zero and negatives are refused too.
        id = words.value(2).toLongLong(&ok);
        if (!ok || id <= 0)
            return fail(BadUsage,
                        QStringLiteral("Команде rules remove нужен номер правила, а не \"%1\".").arg(words.value(2)));
    }

    HistoryStore store;
    if (const int code = openHistory(cli, store, action == u"add" ? HistoryUse::Write : HistoryUse::Read); code != Ok)
        return code;
    if (action == u"list")
        return listRules(store, format);
    try {
        if (action == u"remove") {
            if (!store.removeRule(id))
                return fail(DataFailure, QStringLiteral("Правила %1 нет.").arg(id));
            return Ok;
        }
        // Only add reaches this point. Its pair is resolved against the open store, and any
        // failure returns that helper's code.
        if (const int code = readHistoryPair(cli, store, rule.pair); code != Ok)
            return code;
        // addRule gives the new rule's number, which the confirmation line shows.
        rule.id = store.addRule(rule);
        printLine(stdout, QStringLiteral("Правило %1: %2").arg(rule.id).arg(describeRule(rule)));
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}

int runLog(const Cli &cli)
{
    Format format = Format::Text;
    if (const int code = readFormat(cli, format); code != Ok)
        return code;
    // readBound fills the --since bound passed to store.firings.
    QDateTime since;
    if (const int code = readBound(cli, cli.sinceOpt, since); code != Ok)
        return code;
    HistoryStore store;
    if (const int code = openHistory(cli, store, HistoryUse::Read); code != Ok)
        return code;
    QVector<RuleFiring> log;
    QHash<qint64, RateRule> rules;
    try {
        log = store.firings(since);
        // Every rule is loaded by its number so that each firing can be described with its rule.
        for (const RateRule &r : store.rules())
            rules.insert(r.id, r);
    } catch (const HistoryError &e) {
        return fail(DataFailure, e.text());
    }
    Records records;
    records.fields = {QStringLiteral("time"), QStringLiteral("rule"), QStringLiteral("from"), QStringLiteral("to"),
                      QStringLiteral("value")};
    // Records carry the bare value; only the text output uses the rule to describe it.
    for (const RuleFiring &f : std::as_const(log))
        records.add({f.time.toLocalTime().toString(TimeFormat), f.rule, f.pair.from, f.pair.to, number(f.value)});
    printAnswer(
        format,
        [&] {
            for (const RuleFiring &f : std::as_const(log)) {
                // A removed rule's firings stay: its number and the bare value are all there is.
                const auto it = rules.constFind(f.rule);
                const QString value =
                    it == rules.constEnd() ? QString::number(f.value, 'g', 10) : describeValue(*it, f.value);
                printLine(stdout,
                          textRow(QStringList{f.time.toLocalTime().toString(TimeFormat), QString::number(f.rule),
                                              f.pair.from + QStringLiteral(" → ") + f.pair.to, value}));
            }
        },
        [&] { return records; },
        [&] {
            return QJsonObject{{QStringLiteral("firings"), records.toJson()}};
        });
    return Ok;
}

// Checks the stored rules against the freshly loaded database, prints one line per firing and
// starts each firing's command, then waits for those commands. The result is the number of
// firings, not of commands started.
int checkRulesAfterRecord(HistoryStore &store, const RatesDb &db, const QDateTime &dbDate, const QDateTime &now)
{
    const RuleCheck check = checkStoredRules(store, db, dbDate, now);
    QHash<qint64, const RateRule *> byId;
    // byId points into check.rules, so the pointers stay valid only while check lives.
    for (const RateRule &r : check.rules)
        byId.insert(r.id, &r);
    QObject commands;
    QList<QPointer<QProcess>> started;
    for (const RuleFiring &f : check.firings) {
        const RateRule &rule = *byId.value(f.rule);
        printLine(stdout,
                  QStringLiteral("Сработало правило %1: %2 — %3")
                      .arg(QString::number(f.rule), describeRule(rule), describeValue(rule, f.value)));
        if (QProcess *p = startRuleCommand(rule, f, &commands))
            started << p;
    }
    // The companion has no event loop to keep the commands' time: it waits for them here, as long
    // as the monitor would let them run.
    const QDeadlineTimer deadline(RuleCommandTimeoutMs);
    // One deadline covers all the commands, and each wait gets what remains of it, at least 1 ms.
    // With a 3000 ms timeout and a first command taking 2000 ms, the second waits at most 1000 ms.
    // A command still running then is killed; the QPointer checks skip a process object that has
    // been deleted.
    for (const QPointer<QProcess> &p : std::as_const(started))
        if (p && !p->waitForFinished(int(std::max<qint64>(deadline.remainingTime(), 1))) && p)
            p->kill();
    return int(check.firings.size());
}
