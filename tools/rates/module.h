#pragma once
// The companion's private module: everything that needs libzip, Qt Network or Qt SQL (archives,
// downloads, the rate history). The executable loads it only for a command line that needs it,
// so that a command reading a folder maps Qt Core and nothing more heavy.
#include "cli.h"
#include "ratesdb/ratesdb.h"

#include <QDateTime>

#include <functional>

// What the module offers the executable. Both are built from the same sources; the sizes guard
// against a module left over from another build whose types are laid out otherwise.
struct RatesModule {
    int version;
    size_t cliSize;
    size_t ratesDbSize;
    // loadDatabaseInModule below.
    int (*loadDatabase)(const Cli &cli, RatesDb &db, QDateTime *date);
    // The rate history's commands (commands.h).
    int (*runRecord)(const Cli &cli);
    int (*runHistory)(const Cli &cli);
    int (*runWatch)(const Cli &cli);
};

// Changed whenever RatesModule or what it passes changes its meaning.
inline constexpr int RatesModuleVersion = 1;

// The module's one exported symbol.
extern "C" const RatesModule *pultaro_rates_module();
#define PULTARO_RATES_MODULE_SYMBOL "pultaro_rates_module"

// loadDatabase (source.h) for an archive, a download, or a database whose date is asked for:
// Ok, or another exit status with its message written. Each side links its own, as it does
// runRecord, runHistory and runWatch (commands.h): the module's does the work, the executable's
// loads the module and calls the module's, so that shared code calls them alike on both sides.
int loadDatabaseInModule(const Cli &cli, RatesDb &db, QDateTime *date);

// In the executable: how to make the application object, which only the module's commands need
// (an event loop for downloads, the program's own paths). LoadRatesModule calls it first.
void SetApplicationFactory(std::function<void()> make);

// In the executable: the module, loaded on the first call; nullptr with a message written to
// standard error when it is missing or not this build's.
const RatesModule *LoadRatesModule();
