#include "cli.h"

#include <QCoreApplication>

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

Cli::Cli()
    : helpOpt(parser.addHelpOption()),
      versionOpt(parser.addVersionOption()),
      dirOpt(QStringLiteral("dir"), QStringLiteral("Directory with 1.dat, 2.dat, 3.dat."), QStringLiteral("DIR")),
      archiveOpt(QStringLiteral("archive"), QStringLiteral("Rates archive to unpack."), QStringLiteral("FILE")),
      urlOpt(QStringLiteral("url"), QStringLiteral("Base address of a rates server to download from."),
             QStringLiteral("BASEURL")),
      passwordOpt(QStringLiteral("password"), QStringLiteral("Archive password (default: the deployment's)."),
                  QStringLiteral("P")),
      fromOpt(QStringLiteral("from"), QStringLiteral("Currency given."), QStringLiteral("NAME")),
      toOpt(QStringLiteral("to"), QStringLiteral("Currency received."), QStringLiteral("NAME")),
      reserveOpt(QStringLiteral("reserve"), QStringLiteral("Minimum reserve (default 1.0)."), QStringLiteral("X")),
      noReserveOpt(QStringLiteral("no-reserve-filter"), QStringLiteral("Show offers whatever their reserve.")),
      noBlOpt(QStringLiteral("no-bl-filter"), QStringLiteral("Show exchangers with BL 0.")),
      digitsOpt(QStringLiteral("digits"), QStringLiteral("Decimals of rates (default 3)."), QStringLiteral("N")),
      giveOpt(QStringLiteral("give"), QStringLiteral("Calculator: amount given."), QStringLiteral("AMOUNT")),
      receiveOpt(QStringLiteral("receive"), QStringLiteral("Calculator: amount received."), QStringLiteral("AMOUNT")),
      fileOpt(QStringLiteral("file"), QStringLiteral("alerts: the request file (zay.dat)."), QStringLiteral("ZAYFILE")),
      nowOpt(QStringLiteral("now"),
             QStringLiteral("alerts: the current time, \"dd.MM.yyyy HH:mm:ss\" (default: the clock)."),
             QStringLiteral("TIME")),
      dryRunOpt(QStringLiteral("dry-run"), QStringLiteral("alerts: leave the request file as it is."))
{
    parser.setApplicationDescription(QStringLiteral("Best offers of a rates database for a pair of currencies."));
    parser.addPositionalArgument(QStringLiteral("best|alerts"),
                                 QStringLiteral("best: print the best-rates table; alerts: check alert requests."));
    parser.addOptions({dirOpt, archiveOpt, urlOpt, passwordOpt, fromOpt, toOpt, reserveOpt, noReserveOpt, noBlOpt,
                       digitsOpt, giveOpt, receiveOpt, fileOpt, nowOpt, dryRunOpt});
}
