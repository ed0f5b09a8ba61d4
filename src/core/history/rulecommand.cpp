/*
 * Starts a firing rule's program without waiting for it. The firing's values go after the rule's
 * own arguments and into the environment, all three standard streams are tied to the null device,
 * and a single-shot timer kills the process once timeoutMs has passed. The process deletes itself
 * when it finishes or fails to start.
 */
#include "rulecommand.h"

#include <QProcessEnvironment>
#include <QTimer>

namespace {

// Seventeen significant digits let the program read back the exact double.
QString valueText(double value) { return QString::number(value, 'g', 17); }

} // namespace

QStringList ruleCommandArguments(const RateRule &rule, const RuleFiring &firing)
{
    return rule.arguments +
        QStringList{QString::number(firing.rule), firing.pair.from, firing.pair.to, valueText(firing.value)};
}

QProcess *startRuleCommand(const RateRule &rule, const RuleFiring &firing, QObject *parent, int timeoutMs)
{
    if (rule.program.isEmpty())
        return nullptr;
    auto *process = new QProcess(parent);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PULTARO_RULE"), QString::number(firing.rule));
    env.insert(QStringLiteral("PULTARO_FROM"), firing.pair.from);
    env.insert(QStringLiteral("PULTARO_TO"), firing.pair.to);
    env.insert(QStringLiteral("PULTARO_VALUE"), valueText(firing.value));
    process->setProcessEnvironment(env);
    // Its output is not read: left to a pipe, a talkative command would stall once it is full.
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    process->setStandardInputFile(QProcess::nullDevice());
    // The timer is a child of the process, so it is deleted with the process and can never kill
    // one that is gone.
    auto *timer = new QTimer(process);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, process, &QProcess::kill);
    QObject::connect(process, &QProcess::finished, process, [process] {
        // Deleted later: the finished signal may still have other receivers to reach.
        process->deleteLater();
    });
    // A process that failed to start never sends finished, so this is its only chance to be
    // deleted. Other errors are followed by finished.
    QObject::connect(process, &QProcess::errorOccurred, process, [process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    process->start(rule.program, ruleCommandArguments(rule, firing));
    timer->start(timeoutMs);
    return process;
}
