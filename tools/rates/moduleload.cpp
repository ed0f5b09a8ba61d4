// The executable's side: finds and loads the module the first time a command needs it.
#include "commands.h"
#include "module.h"

#include "util/deployment.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

#include <utility>

namespace {

std::function<void()> &applicationFactory()
{
    static std::function<void()> make;
    return make;
}

} // namespace

void SetApplicationFactory(std::function<void()> make) { applicationFactory() = std::move(make); }

int loadDatabaseInModule(const Cli &cli, RatesDb &db, QDateTime *date)
{
    const RatesModule *module = LoadRatesModule();
    return module ? module->loadDatabase(cli, db, date) : DataFailure;
}

// The rate history's commands, as main() names them: the module's.
int runRecord(const Cli &cli)
{
    const RatesModule *module = LoadRatesModule();
    return module ? module->runRecord(cli) : DataFailure;
}

int runHistory(const Cli &cli)
{
    const RatesModule *module = LoadRatesModule();
    return module ? module->runHistory(cli) : DataFailure;
}

int runWatch(const Cli &cli)
{
    const RatesModule *module = LoadRatesModule();
    return module ? module->runWatch(cli) : DataFailure;
}

const RatesModule *LoadRatesModule()
{
    static const RatesModule *loaded = nullptr;
    if (loaded)
        return loaded;
    if (!QCoreApplication::instance() && applicationFactory())
        applicationFactory()();
    const QString fileName = QStringLiteral(PULTARO_RATES_MODULE_FILE);
    // Beside the executable in a build tree; installed, in the package's library folder, found
    // from the executable's own place so that an unpacked or staged copy uses its own module.
    const QString appDir = QCoreApplication::applicationDirPath();
    QString path = FirstExisting(
        fileName, {appDir, QDir::cleanPath(appDir + QStringLiteral("/" PULTARO_RATES_MODULE_DIR_FROM_BIN))});
    const QString missing = QStringLiteral("Не найден модуль %1, без которого pultaro-rates не читает архивы, "
                                           "не загружает базу с сервера и не ведет историю курсов. "
                                           "Переустановите пакет pultaro-monitor.")
                                .arg(fileName);
    if (path.isEmpty()) {
        fail(DataFailure, missing);
        return nullptr;
    }
    QLibrary library(path);
    const auto entry = reinterpret_cast<const RatesModule *(*)()>(library.resolve(PULTARO_RATES_MODULE_SYMBOL));
    if (!entry) {
        fail(DataFailure,
             QStringLiteral("Модуль %1 не загружается (%2). Переустановите пакет pultaro-monitor.")
                 .arg(QDir::toNativeSeparators(path), library.errorString()));
        return nullptr;
    }
    const RatesModule *module = entry();
    if (module->version != RatesModuleVersion || module->cliSize != sizeof(Cli) ||
        module->ratesDbSize != sizeof(RatesDb)) {
        fail(DataFailure,
             QStringLiteral("Модуль %1 от другой сборки pultaro-rates. Переустановите пакет "
                            "pultaro-monitor.")
                 .arg(QDir::toNativeSeparators(path)));
        return nullptr;
    }
    // Never unloaded: its code runs until the process ends.
    loaded = module;
    return loaded;
}
