// pultaro-gen-rates: writes a random but realistic rates database
// (1.dat currencies, 2.dat exchangers, 3.dat offers) for load and speed tests.
#include "generate.h"

#include "util/savefile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace gen_rates;

namespace {

// Process exit codes: 1 when a folder or file cannot be made, 2 for anything wrong on the command
// line.
enum Exit { Ok = 0, Failure = 1, BadUsage = 2 };

// Upper bounds of the size options; readNumbers also caps the offers at what the currencies and
// exchangers can hold.
constexpr int kMaxValutas = 100000;
constexpr int kMaxObmenniks = 100000;
constexpr qint64 kMaxKurses = 20000000;

// Values used when an option is absent; outDir has no default and must be given.
struct Options {
    QString outDir;
    int valutas = 250;
    int obmenniks = 450;
    qint64 kurses = 300000;
    quint32 seed = 1;
};

// Prints the reason under the program's name and hands back the code, so a caller can return
// fail(...) directly.
int fail(int code, const QString &why)
{
    std::fprintf(stderr, "pultaro-gen-rates: %s\n", qPrintable(why));
    return code;
}

// The option's value as a whole number in [min, max]; the default when the option is absent.
std::optional<qint64> number(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 fallback,
                             qint64 min, qint64 max)
{
    if (!parser.isSet(option))
        return fallback;
    const QString text = parser.value(option);
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    // Text that does not parse as a whole number, such as "12x", fails here just as an
    // out-of-range value does, such as 1 for --valutas; the message names the option.
    if (!ok || n < min || n > max) {
        fail(BadUsage,
             QStringLiteral("--%1 wants a whole number from %2 to %3, not \"%4\"")
                 .arg(option.names().constFirst())
                 .arg(min)
                 .arg(max)
                 .arg(text));
        return std::nullopt;
    }
    return n;
}

// The command line's options, added to the parser.
struct CommandLine {
    // help comes from addHelpOption in the initializer list. The other options are members built
    // before this body runs, so addOptions sees them all.
    explicit CommandLine(QCommandLineParser &parser) : help(parser.addHelpOption())
    {
        parser.setApplicationDescription(
            QStringLiteral("Writes a random rates database: DIR/1.dat, DIR/2.dat, DIR/3.dat."));
        parser.addOptions({out, valutas, obmenniks, kurses, seed});
    }
    const QCommandLineOption help;
    const QCommandLineOption out{QStringLiteral("out"), QStringLiteral("Output folder, made if missing."),
                                 QStringLiteral("DIR")};
    const QCommandLineOption valutas{QStringLiteral("valutas"), QStringLiteral("Currencies, 2..100000 (default 250)."),
                                     QStringLiteral("N")};
    const QCommandLineOption obmenniks{QStringLiteral("obmenniks"),
                                       QStringLiteral("Exchangers, 1..100000 (default 450)."), QStringLiteral("N")};
    const QCommandLineOption kurses{QStringLiteral("kurses"), QStringLiteral("Offers, 0..20000000 (default 300000)."),
                                    QStringLiteral("N")};
    const QCommandLineOption seed{QStringLiteral("seed"), QStringLiteral("Random seed, 0..4294967295 (default 1)."),
                                  QStringLiteral("S")};
};

// The sizes and the seed, each in its range, and together no more offers than fit.
std::optional<Options> readNumbers(const QCommandLineParser &parser, const CommandLine &cl)
{
    const Options defaults;
    // Each check runs only when the earlier ones passed, so only the first bad value is reported.
    const auto valutas = number(parser, cl.valutas, defaults.valutas, 2, kMaxValutas);
    const auto obmenniks = valutas ? number(parser, cl.obmenniks, defaults.obmenniks, 1, kMaxObmenniks) : std::nullopt;
    const auto kurses = obmenniks ? number(parser, cl.kurses, defaults.kurses, 0, kMaxKurses) : std::nullopt;
    const auto seed = kurses ? number(parser, cl.seed, defaults.seed, 0, 4294967295LL) : std::nullopt;
    if (!seed)
        return std::nullopt;
    // These casts keep every value, because each number was held to a range that fits its field.
    const Options opt{parser.value(cl.out), int(*valutas), int(*obmenniks), *kurses, quint32(*seed)};

    // Each exchanger gives at most two offers for a pair.
    const qint64 v = opt.valutas;
    // With the defaults this is 250 × 249 × 337 × 2 = 41956500, far above 300000. With 2
    // currencies and 1 exchanger it is 2 × 1 × 1 × 2 = 4, so --kurses 5 is refused.
    const qint64 most = v * (v - 1) * exchangersPerPair(opt.obmenniks) * 2;
    if (opt.kurses > most) {
        fail(BadUsage,
             QStringLiteral("%1 currencies and %2 exchangers hold at most %3 offers")
                 .arg(opt.valutas)
                 .arg(opt.obmenniks)
                 .arg(most));
        return std::nullopt;
    }
    return opt;
}

// The options, or nullopt after the reason was printed.
std::optional<Options> parseOptions(QCommandLineParser &parser)
{
    const CommandLine cl(parser);
    // An unknown option is bad usage like any other (process() would exit with 1).
    if (!parser.parse(QCoreApplication::arguments())) {
        fail(BadUsage, parser.errorText() + QStringLiteral(" See --help."));
        return std::nullopt;
    }
    // showHelp prints the help and ends the process with Ok, so nothing after it runs.
    if (parser.isSet(cl.help))
        parser.showHelp(Ok);
    if (!parser.positionalArguments().isEmpty()) {
        fail(BadUsage, QStringLiteral("unknown argument \"%1\"").arg(parser.positionalArguments().constFirst()));
        return std::nullopt;
    }
    if (!parser.isSet(cl.out)) {
        fail(BadUsage, QStringLiteral("--out is required"));
        return std::nullopt;
    }
    if (parser.value(cl.out).isEmpty()) {
        fail(BadUsage, QStringLiteral("--out needs a folder"));
        return std::nullopt;
    }
    return readNumbers(parser, cl);
}

bool writeDataFile(const QDir &dir, const QString &name, const QByteArray &data)
{
    QString error;
    // On failure, this prints the path and the error text and returns false; the || chain in main
    // then skips the remaining files.
    if (writeFileAtomically(dir.filePath(name), data, &error))
        return true;
    fail(Failure, QStringLiteral("cannot write %1: %2").arg(dir.filePath(name), error));
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pultaro-gen-rates"));
    QCommandLineParser parser;
    const std::optional<Options> opt = parseOptions(parser);
    if (!opt)
        return BadUsage;
    // Timing starts after parsing, so the printed seconds cover making the folder, generating the
    // data and writing it.
    QElapsedTimer timer;
    timer.start();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(opt->outDir))
        return fail(Failure, QStringLiteral("cannot make folder %1").arg(opt->outDir));

    // The order of these calls decides which draws each step gets; moving one changes everything
    // after it for the same seed.
    Rng rng(opt->seed);
    const std::vector<Currency> currencies = makeCurrencies(opt->valutas, rng);
    const std::vector<Exchanger> exchangers = makeExchangers(opt->obmenniks, rng);
    const std::vector<Offer> offers = makeOffers(currencies, exchangers, opt->kurses, rng);

    const QDir dir(opt->outDir);
    // Building 1.dat and 2.dat draws nothing, while 3.dat takes its rate and reserve draws here,
    // after makeOffers. A failure stops the chain before any later file is built.
    if (!writeDataFile(dir, QStringLiteral("1.dat"), currenciesFile(currencies)) ||
        !writeDataFile(dir, QStringLiteral("2.dat"), exchangersFile(exchangers)) ||
        !writeDataFile(dir, QStringLiteral("3.dat"), offersFile(offers, currencies, exchangers, rng)))
        return Failure;

    std::fprintf(stderr, "pultaro-gen-rates: %zu currencies, %zu exchangers, %zu offers in %s (%.2f s)\n",
                 currencies.size(), exchangers.size(), offers.size(), qPrintable(QDir::toNativeSeparators(opt->outDir)),
                 double(timer.elapsed()) / 1000.0);
    return Ok;
}
