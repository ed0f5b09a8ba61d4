#include "app/application.h"
#include "app/mainform.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

namespace {

// The monitor has no options of its own; --help and --version follow the other programs.
void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(QStringLiteral("Monitor of e-currency exchange rates: the best offers "
                                                    "of online exchangers for a pair of currencies."));
    parser.addHelpOption();
    parser.addVersionOption();
}

bool asksForInfo(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i)
        for (const char *info : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], info) == 0)
                return true;
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    // --help and --version answer on a terminal without a display, so no window system is
    // opened for them.
    if (asksForInfo(argc, argv)) {
        QCoreApplication info(argc, argv);
        SetApplicationIdentity();
        QCommandLineParser parser;
        addOptions(parser);
        // The window system's own options (-platform, -style) are no errors here.
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        parser.showHelp(0);
    }
    Application app(argc, argv);
    QCommandLineParser parser;
    addOptions(parser);
    parser.process(app);

    TMainForm form;
    form.show();
    // Without a window manager nothing else would make it the active window.
    form.activateWindow();
    return app.exec();
}
