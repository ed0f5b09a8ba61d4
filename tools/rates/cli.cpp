/*
 * Shared command-line plumbing for pultaro-rates: output that writes UTF-8 lines, error reporting
 * that returns an exit code, the option set, parsing with specific error messages, help and usage
 * text, and reading --digits. Cli owns the options and a parser loaded with options() in its
 * constructor. parse reports unknown options first and otherwise searches options() for a value
 * problem. helpText aligns commands and options into one column width. printLine is the filtered
 * path used for messages and data, while printRawLine writes text unchanged.
 */
#include "cli.h"

#include "settings/settings.h"

#include <QCoreApplication>

#include <algorithm>

// Writes the UTF-8 bytes as they are plus one '\n', with no filtering; printLine is the filtered
// variant.
void printRawLine(FILE *to, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), to);
    std::fputc('\n', to);
}

// Every control character except tab and newline becomes U+FFFD, so stray characters such as a
// carriage return or an escape cannot reach the terminal.
void printLine(FILE *to, const QString &text)
{
    QString shown = text;
    for (QChar &c : shown)
        if (isControl(c) && c != u'\t' && c != u'\n')
            c = QChar::ReplacementCharacter;
    printRawLine(to, shown);
}

// Field text goes through tsvField, the same transformation the tab-separated output uses.
QString printableField(QString text) { return tsvField(text); }

int fail(int code, QString message)
{
    // A carriage return is turned into a line break first, so printLine keeps the line break
    // instead of replacing it.
    message.replace(u'\r', u'\n');
    printLine(stderr, message);
    return code;
}

// Options built with a third argument, the value name, take a value, while those without one are
// flags; parse and optionColumn both rely on that difference.
Cli::Cli()
    : helpOpt({QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")},
              QStringLiteral("Показать эту справку и выйти.")),
      versionOpt({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Показать версию и выйти.")),
      dirOpt(QStringLiteral("dir"), QStringLiteral("Каталог с файлами 1.dat, 2.dat, 3.dat."), QStringLiteral("DIR")),
      archiveOpt(QStringLiteral("archive"), QStringLiteral("Архив курсов, который нужно распаковать."),
                 QStringLiteral("FILE")),
      urlOpt(QStringLiteral("url"), QStringLiteral("Адрес сервера курсов, с которого загрузить архив."),
             QStringLiteral("BASEURL")),
      passwordOpt(QStringLiteral("password"),
                  QStringLiteral("Пароль архива (по умолчанию пароль из файла deployment.ini)."), QStringLiteral("P")),
      fromOpt(QStringLiteral("from"),
              QStringLiteral("Отдаваемая валюта: полное название или его однозначная часть, "
                             "в любом регистре."),
              QStringLiteral("NAME")),
      toOpt(QStringLiteral("to"), QStringLiteral("Получаемая валюта, так же."), QStringLiteral("NAME")),
      reserveOpt(QStringLiteral("reserve"), QStringLiteral("Минимальный резерв (по умолчанию 1.0)."),
                 QStringLiteral("X")),
      noReserveOpt(QStringLiteral("no-reserve-filter"), QStringLiteral("Показывать предложения с любым резервом.")),
      noBlOpt(QStringLiteral("no-bl-filter"), QStringLiteral("Показывать и обменники с BL 0.")),
      digitsOpt(QStringLiteral("digits"), QStringLiteral("Знаков после точки в курсах, от 0 до 10 (по умолчанию 3)."),
                QStringLiteral("N")),
      giveOpt(QStringLiteral("give"),
              QStringLiteral("Калькулятор, routes и rules add --route: отдаваемая сумма, больше нуля."),
              QStringLiteral("AMOUNT")),
      receiveOpt(QStringLiteral("receive"), QStringLiteral("Калькулятор и routes: получаемая сумма, больше нуля."),
                 QStringLiteral("AMOUNT")),
      formatOpt(QStringLiteral("format"),
                QStringLiteral("Вид вывода: text (как в окне программы), tsv, csv или json "
                               "(числа без округления). По умолчанию text."),
                QStringLiteral("FORMAT")),
      fileOpt(QStringLiteral("file"), QStringLiteral("alerts: файл заявок на оповещение (zay.dat)."),
              QStringLiteral("ZAYFILE")),
      nowOpt(QStringLiteral("now"),
             QStringLiteral("alerts: текущее время, \"дд.мм.гггг чч:мм:сс\" (по умолчанию время системы)."),
             QStringLiteral("TIME")),
      dryRunOpt(QStringLiteral("dry-run"), QStringLiteral("alerts: не изменять файл заявок.")),
      sinceOpt(QStringLiteral("since"),
               QStringLiteral(
                   "history: первая дата базы, log: первое время, \"дд.мм.гггг чч:мм:сс\" (по умолчанию с начала)."),
               QStringLiteral("TIME")),
      untilOpt(QStringLiteral("until"), QStringLiteral("history: последняя дата базы (по умолчанию до конца)."),
               QStringLiteral("TIME")),
      historyOpt(QStringLiteral("history"),
                 QStringLiteral("record, history, watch, rules, log: файл истории курсов (по умолчанию history.sqlite "
                                "монитора)."),
                 QStringLiteral("FILE")),
      hopsOpt(QStringLiteral("hops"),
              QStringLiteral(
                  "routes, cycles, rules add --route: обменов в цепочке не больше H, от 1 до 3 (по умолчанию 3)."),
              QStringLiteral("H")),
      topOpt(QStringLiteral("top"), QStringLiteral("routes, cycles: показать N лучших (по умолчанию 10)."),
             QStringLiteral("N")),
      skipOpt(QStringLiteral("skip"),
              QStringLiteral("routes, cycles: не вести цепочки через эту валюту (можно повторять)."),
              QStringLiteral("NAME")),
      aboveOpt(QStringLiteral("above"), QStringLiteral("rules add: курс поднялся выше уровня X."), QStringLiteral("X")),
      belowOpt(QStringLiteral("below"), QStringLiteral("rules add: курс опустился ниже уровня X."),
               QStringLiteral("X")),
      marginOpt(QStringLiteral("margin"),
                QStringLiteral("rules add: снова следить, когда курс вернется за уровень на P % "
                               "(по умолчанию 0.5)."),
                QStringLiteral("P")),
      moveOpt(QStringLiteral("move"), QStringLiteral("rules add: курс изменился не меньше чем на P %."),
              QStringLiteral("P")),
      upOpt(QStringLiteral("up"), QStringLiteral("rules add --move: только рост.")),
      downOpt(QStringLiteral("down"), QStringLiteral("rules add --move: только падение.")),
      hoursOpt(QStringLiteral("hours"), QStringLiteral("rules add --move: за последние T часов."), QStringLiteral("T")),
      routeOpt(QStringLiteral("route"),
               QStringLiteral("rules add: лучший маршрут за сумму --give (см. --gain, --at-least, --hops).")),
      gainOpt(QStringLiteral("gain"), QStringLiteral("rules add --route: маршрут лучше прямого обмена на G %."),
              QStringLiteral("G")),
      atLeastOpt(QStringLiteral("at-least"), QStringLiteral("rules add --route: маршрут дает не меньше Z."),
                 QStringLiteral("Z")),
      quietOpt(QStringLiteral("quiet"),
               QStringLiteral("rules add: не чаще чем раз в MINUTES минут (по умолчанию 30, 0 — без ограничения)."),
               QStringLiteral("MINUTES")),
      commandOpt(QStringLiteral("command"),
                 QStringLiteral("rules add: выполнить команду при срабатывании (без оболочки; значения — "
                                "последними аргументами и в PULTARO_RULE, PULTARO_FROM, PULTARO_TO, PULTARO_VALUE)."),
                 QStringLiteral("PROGRAM")),
      argOpt(QStringLiteral("arg"), QStringLiteral("rules add --command: аргумент команды (можно повторять)."),
             QStringLiteral("A"))
{
    // Registers the options in options() order; parse reads that same list back to explain
    // failures.
    parser.addOptions(options());
}

// The order here is the order of the Parameters section in helpText, with help and version last.
QList<QCommandLineOption> Cli::options() const
{
    return {dirOpt,    archiveOpt, urlOpt,     passwordOpt, fromOpt,   toOpt,    reserveOpt, noReserveOpt,
            noBlOpt,   digitsOpt,  giveOpt,    receiveOpt,  formatOpt, fileOpt,  nowOpt,     dryRunOpt,
            sinceOpt,  untilOpt,   historyOpt, hopsOpt,     topOpt,    skipOpt,  aboveOpt,   belowOpt,
            marginOpt, moveOpt,    upOpt,      downOpt,     hoursOpt,  routeOpt, gainOpt,    atLeastOpt,
            quietOpt,  commandOpt, argOpt,     helpOpt,     versionOpt};
}

// A one-letter name gets one dash and any longer name gets two, so "h" becomes "-h" and "dir"
// becomes "--dir".
QString dashedName(const QString &name)
{
    return (name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name;
}

// Uses the option's last name, so giveOpt yields "--give", while helpOpt, whose last name is "?",
// yields "-?".
QString optionName(const QCommandLineOption &option) { return dashedName(option.names().constLast()); }

// On failure it fills error with a Russian message ending in a pointer to --help, and returns
// false.
bool Cli::parse(const QStringList &arguments, QString &error)
{
    if (parser.parse(arguments))
        return true;
    const QString seeHelp = QStringLiteral(" Справка: pultaro-rates --help");
    // Unknown options take precedence; all of them are listed together, each with its dashes.
    if (const QStringList unknown = parser.unknownOptionNames(); !unknown.isEmpty()) {
        QStringList names;
        for (const QString &name : unknown)
            names << dashedName(name);
        error = QStringLiteral("Неизвестный параметр: %1.").arg(names.join(QStringLiteral(", "))) + seeHelp;
        return false;
    }
    // Otherwise the parser fails only on a value: one missing at the end, or one given with "="
    // to an option that takes none.
    for (const QCommandLineOption &o : options()) {
        for (const QString &name : o.names()) {
            const QString dashed = dashedName(name);
            const bool takesValue = !o.valueName().isEmpty();
            // A missing value is detected only when the option is the final argument; size() > 1
            // stops the program name alone from matching.
            if (takesValue && arguments.size() > 1 && arguments.constLast() == dashed) {
                error = QStringLiteral("После параметра %1 нужно значение %2.").arg(dashed, o.valueName()) + seeHelp;
                return false;
            }
            const auto withValue = [&](const QString &a) { return a.startsWith(dashed + u'='); };
            // Starts after the program name; for example, "--dry-run=1" matches here because
            // dry-run is a flag.
            if (!takesValue && std::any_of(arguments.begin() + 1, arguments.end(), withValue)) {
                error = QStringLiteral("Параметр %1 не принимает значения.").arg(dashed) + seeHelp;
                return false;
            }
        }
    }
    // Used when neither case explains the parser's failure.
    error = QStringLiteral("Неверная командная строка.") + seeHelp;
    return false;
}

namespace {

// For example, "-v, --version" for a flag, or "--dir DIR" for an option that takes a value.
QString optionColumn(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names << dashedName(name);
    QString column = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        column += u' ' + option.valueName();
    return column;
}

// The first synopsis line opens with the usage label and later lines are indented with spaces so
// they line up under it; the SOURCE note follows the last line.
QString synopses(std::span<const Command> commands)
{
    QString text;
    for (const Command &command : commands) {
        text += text.isEmpty() ? QStringLiteral("Использование: ") : QStringLiteral("               ");
        text += QStringLiteral("pultaro-rates ") + command.name + u' ' + command.synopsis + u'\n';
    }
    text += QStringLiteral("Здесь SOURCE — источник базы курсов, ровно один из --dir DIR, --archive FILE "
                           "и --url BASEURL (к двум последним можно добавить --password P).");
    return text;
}

} // namespace

// The short form: synopses only, plus a pointer to --help.
QString usageText(std::span<const Command> commands)
{
    return synopses(commands) + QStringLiteral("\nСправка: pultaro-rates --help");
}

// One width serves both tables: the longest of all command names and option columns, plus two
// spaces, so descriptions start in the same column.
QString helpText(const Cli &cli, std::span<const Command> commands)
{
    QString text = synopses(commands);
    text += QStringLiteral("\n\nКомпаньон монитора курсов: лучшие предложения базы курсов по паре валют, "
                           "маршруты обмена через другие валюты и круговые обмены, "
                           "проверка заявок на оповещение, списки валют и обменников базы, история курсов "
                           "и правила оповещений с журналом, общие с монитором.\n\nКоманды:\n");
    qsizetype width = 0;
    for (const Command &command : commands)
        width = std::max(width, command.name.size());
    for (const QCommandLineOption &option : cli.options())
        width = std::max(width, optionColumn(option).size());
    width += 2;
    for (const Command &command : commands)
        text += QStringLiteral("  ") + command.name.leftJustified(width) + command.summary + u'\n';
    text += QStringLiteral("\nПараметры:\n");
    for (const QCommandLineOption &option : cli.options())
        text += QStringLiteral("  ") + optionColumn(option).leftJustified(width) + option.description() + u'\n';
    text += QStringLiteral("\nКоды выхода: 0 — готово, 1 — ошибка данных, архива или загрузки, "
                           "2 — неверная командная строка или валюта.");
    return text;
}

// Leaves digits unchanged when --digits is absent, so the caller's default stands.
int readDigits(const Cli &cli, int &digits)
{
    if (!cli.isSet(cli.digitsOpt))
        return Ok;
    const QString text = cli.value(cli.digitsOpt);
    bool ok = false;
    const int value = text.toInt(&ok);
    // toInt rejects text such as "3.5" or "3x", which fails the same way as an out-of-range value
    // like 11.
    if (!ok || value < MinDigits || value > MaxDigits)
        return fail(BadUsage,
                    QStringLiteral("Параметр --digits принимает число от %1 до %2, а не %3.")
                        .arg(MinDigits)
                        .arg(MaxDigits)
                        .arg(text));
    digits = value;
    return Ok;
}
