// Command-line companion of the monitor: prints the best-rates table of a rates database
// exactly as the monitor's table shows it, and checks alert requests as the monitor does after
// a reload.
#include "alerts/zay.h"
#include "settings/settings.h"
#include "bestrates/besttable.h"
#include "ratesdb/ratesdb.h"
#include "net/download.h"
#include "ratesdb/refresh.h"
#include "util/deployment.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkProxyFactory>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

enum Exit { Ok = 0, DataFailure = 1, BadUsage = 2 };

void printLine(FILE *to, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), to);
    std::fputc('\n', to);
}

int fail(int code, QString message)
{
    message.replace(u'\r', u'\n');
    printLine(stderr, message);
    return code;
}

QString archiveFailure(const QString &archive)
{
    return QStringLiteral("Архив курсов %1 не распакован: это не архив, неверный пароль "
                          "или в нем нет ровно трех файлов 1.dat, 2.dat, 3.dat.")
        .arg(archive);
}

// Fetches BASEURL/data.dat the way the monitor does: the size check, then the transfer.
bool downloadArchive(const QString &baseUrl, const QString &path, QString &message)
{
    const QString url = baseUrl + QStringLiteral("/data.dat");
    const qint64 size = GetUrlSize(url);
    if (size < MinArchiveSize) {
        message = MsgNoServer;
        return false;
    }
    if (size > MaxArchiveSize) {
        message = MsgTransferBroken.arg(MsgArchiveTooLarge);
        return false;
    }
    const bool showProgress = isatty(STDERR_FILENO);
    qint64 received = 0;
    const DownloadOutcome outcome = DownloadFile(
        url, path,
        [&](qint64 block) {
            received += block;
            if (showProgress)
                std::fprintf(stderr, "\r%lld / %lld", static_cast<long long>(received), static_cast<long long>(size));
        },
        nullptr);
    if (showProgress)
        std::fputc('\n', stderr);
    if (outcome.kind == DownloadOutcome::Done)
        return true;
    if (outcome.kind == DownloadOutcome::NotStarted)
        message = MsgNoInternet;
    else if (outcome.kind == DownloadOutcome::TooLarge)
        message = MsgTransferBroken.arg(MsgArchiveTooLarge);
    else
        message = MsgTransferBroken.arg(outcome.error);
    return false;
}

// Loads the database named by --dir, --archive or --url; an exit code on failure.
int loadDatabase(const QCommandLineParser &parser, const QCommandLineOption &dirOpt,
                 const QCommandLineOption &archiveOpt, const QCommandLineOption &urlOpt,
                 const QCommandLineOption &passwordOpt, RatesDb &db)
{
    try {
        if (parser.isSet(dirOpt)) {
            db = LoadDatabase(parser.value(dirOpt), QString());
            return Ok;
        }
        QTemporaryDir temp;
        if (!temp.isValid())
            return fail(DataFailure, QStringLiteral("Не удается создать временный каталог."));
        QString archive = parser.value(archiveOpt);
        if (parser.isSet(urlOpt)) {
            QString baseUrl = parser.value(urlOpt);
            while (baseUrl.endsWith(u'/'))
                baseUrl.chop(1);
            archive = temp.filePath(QStringLiteral("data.dat"));
            QString message;
            if (!downloadArchive(baseUrl, archive, message))
                return fail(DataFailure, message);
        }
        const QString password =
            parser.isSet(passwordOpt) ? parser.value(passwordOpt) : DeploymentValues().ArchivePassword;
        const QString members = temp.filePath(QStringLiteral("members"));
        if (!ZipUnzip(archive, members, password).isValid())
            return fail(DataFailure, archiveFailure(parser.isSet(urlOpt) ? parser.value(urlOpt) : archive));
        db = LoadDatabase(members, QString());
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    return Ok;
}

// The monitor's check after a reload: each reported request as the results window shows it.
int checkAlerts(const RatesDb &db, const QString &file, const QDateTime &now, int digits, bool dryRun)
{
    ZayCheckResult result;
    try {
        result = RunZayCheck(file, db, now, digits, dryRun);
    } catch (const PultaroError &e) {
        return fail(DataFailure, e.text());
    }
    for (const ZayReport &report : result.reports) {
        printLine(stdout, QString(report.description).replace(u'\r', u'\n'));
        for (const auto &row : report.rows)
            printLine(stdout, QStringList(row.begin(), row.end()).join(u'\t'));
        printLine(stdout, QString());
    }
    for (const ZayBadLine &bad : result.bad)
        printLine(stderr, bad.error);
    return result.bad.isEmpty() ? Ok : DataFailure;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-rates"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PULTARO_VERSION));
    QNetworkProxyFactory::setUseSystemConfiguration(true);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Best offers of a rates database for a pair of currencies."));
    const QCommandLineOption helpOpt = parser.addHelpOption();
    const QCommandLineOption versionOpt = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("best|alerts"),
                                 QStringLiteral("best: print the best-rates table; alerts: check alert requests."));
    const QCommandLineOption dirOpt(QStringLiteral("dir"), QStringLiteral("Directory with 1.dat, 2.dat, 3.dat."),
                                    QStringLiteral("DIR"));
    const QCommandLineOption archiveOpt(QStringLiteral("archive"), QStringLiteral("Rates archive to unpack."),
                                        QStringLiteral("FILE"));
    const QCommandLineOption urlOpt(QStringLiteral("url"),
                                    QStringLiteral("Base address of a rates server to download from."),
                                    QStringLiteral("BASEURL"));
    const QCommandLineOption passwordOpt(QStringLiteral("password"),
                                         QStringLiteral("Archive password (default: the deployment's)."),
                                         QStringLiteral("P"));
    const QCommandLineOption fromOpt(QStringLiteral("from"), QStringLiteral("Currency given."), QStringLiteral("NAME"));
    const QCommandLineOption toOpt(QStringLiteral("to"), QStringLiteral("Currency received."), QStringLiteral("NAME"));
    const QCommandLineOption reserveOpt(QStringLiteral("reserve"), QStringLiteral("Minimum reserve (default 1.0)."),
                                        QStringLiteral("X"));
    const QCommandLineOption noReserveOpt(QStringLiteral("no-reserve-filter"),
                                          QStringLiteral("Show offers whatever their reserve."));
    const QCommandLineOption noBlOpt(QStringLiteral("no-bl-filter"), QStringLiteral("Show exchangers with BL 0."));
    const QCommandLineOption digitsOpt(QStringLiteral("digits"), QStringLiteral("Decimals of rates (default 3)."),
                                       QStringLiteral("N"));
    const QCommandLineOption giveOpt(QStringLiteral("give"), QStringLiteral("Calculator: amount given."),
                                     QStringLiteral("AMOUNT"));
    const QCommandLineOption receiveOpt(QStringLiteral("receive"), QStringLiteral("Calculator: amount received."),
                                        QStringLiteral("AMOUNT"));
    const QCommandLineOption fileOpt(QStringLiteral("file"), QStringLiteral("alerts: the request file (zay.dat)."),
                                     QStringLiteral("ZAYFILE"));
    const QCommandLineOption nowOpt(
        QStringLiteral("now"),
        QStringLiteral("alerts: the current time, \"dd.MM.yyyy HH:mm:ss\" (default: the clock)."),
        QStringLiteral("TIME"));
    const QCommandLineOption dryRunOpt(QStringLiteral("dry-run"),
                                       QStringLiteral("alerts: leave the request file as it is."));
    parser.addOptions({dirOpt, archiveOpt, urlOpt, passwordOpt, fromOpt, toOpt, reserveOpt, noReserveOpt, noBlOpt,
                       digitsOpt, giveOpt, receiveOpt, fileOpt, nowOpt, dryRunOpt});
    // An unknown option is bad usage like any other (process() would exit with 1).
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(BadUsage, parser.errorText() + QStringLiteral(" See --help."));
    if (parser.isSet(helpOpt))
        parser.showHelp(Ok);
    if (parser.isSet(versionOpt))
        parser.showVersion();

    const QStringList args = parser.positionalArguments();
    const bool alerts = args.size() == 1 && args[0] == QLatin1String("alerts");
    if (args.size() != 1 || (args[0] != QLatin1String("best") && !alerts))
        return fail(BadUsage,
                    QStringLiteral("Usage: pultaro-rates best (--dir DIR | --archive FILE | --url BASEURL) "
                                   "[--password P] --from NAME --to NAME [options]\n"
                                   "       pultaro-rates alerts (--dir DIR | --archive FILE | --url BASEURL) "
                                   "[--password P] --file ZAYFILE [--now TIME] [--digits N] [--dry-run]"));
    if (int(parser.isSet(dirOpt)) + int(parser.isSet(archiveOpt)) + int(parser.isSet(urlOpt)) != 1)
        return fail(BadUsage, QStringLiteral("Give exactly one of --dir, --archive and --url."));
    if (alerts) {
        if (!parser.isSet(fileOpt))
            return fail(BadUsage, QStringLiteral("Give --file."));
        int digits = Settings::Defaults().digits;
        try {
            if (parser.isSet(digitsOpt))
                digits = StrToInt(parser.value(digitsOpt));
        } catch (const PultaroError &e) {
            return fail(BadUsage, e.text());
        }
        if (digits < 0 || digits > 10)
            return fail(BadUsage, QStringLiteral("--digits takes 0 to 10."));
        QDateTime now = QDateTime::currentDateTime();
        if (parser.isSet(nowOpt)) {
            now = ParseZayDateTime(parser.value(nowOpt));
            if (!now.isValid())
                return fail(BadUsage, QStringLiteral("--now takes \"dd.MM.yyyy HH:mm:ss\"."));
        }
        RatesDb db;
        if (const int code = loadDatabase(parser, dirOpt, archiveOpt, urlOpt, passwordOpt, db); code != Ok)
            return code;
        return checkAlerts(db, parser.value(fileOpt), now, digits, parser.isSet(dryRunOpt));
    }
    if (!parser.isSet(fromOpt) || !parser.isSet(toOpt))
        return fail(BadUsage, QStringLiteral("Give both --from and --to."));
    if (parser.isSet(giveOpt) && parser.isSet(receiveOpt))
        return fail(BadUsage, QStringLiteral("Give at most one of --give and --receive."));

    // A first run's settings, changed by the options.
    const Settings defaults = Settings::Defaults();
    TableFilter filter{defaults.reservechecked, defaults.reserve, defaults.filtrblchecked, defaults.digits};
    try {
        if (parser.isSet(reserveOpt))
            filter.reserve = StrToFloatAnySep(parser.value(reserveOpt));
        if (parser.isSet(digitsOpt)) {
            filter.digits = StrToInt(parser.value(digitsOpt));
            if (filter.digits < 0 || filter.digits > 10)
                return fail(BadUsage, QStringLiteral("--digits takes 0 to 10."));
        }
    } catch (const PultaroError &e) {
        return fail(BadUsage, e.text());
    }
    filter.reservechecked = !parser.isSet(noReserveOpt);
    filter.filtrblchecked = !parser.isSet(noBlOpt);

    CalcState calc;
    calc.on = parser.isSet(giveOpt) || parser.isSet(receiveOpt);
    calc.amountGive = parser.value(giveOpt);
    calc.amountReceive = parser.value(receiveOpt);

    RatesDb db;
    if (const int code = loadDatabase(parser, dirOpt, archiveOpt, urlOpt, passwordOpt, db); code != Ok)
        return code;

    const QString from = parser.value(fromOpt);
    const QString to = parser.value(toOpt);
    for (const QString &name : {from, to})
        if (db.IndexOfValuta(name) < 0)
            return fail(BadUsage, QStringLiteral("Неизвестная валюта: %1").arg(name));

    const BestTable table = BuildBestTable(db, from, to, filter, calc);
    for (const BestRow &row : table.rows)
        printLine(stdout, QStringList(row.texts.begin(), row.texts.end()).join(u'\t'));
    printLine(stdout, table.status1);
    printLine(stdout, table.status2);
    printLine(stdout, table.status3);
    return Ok;
}
