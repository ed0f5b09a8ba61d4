// Fuzzes the settings file: any content loads without a memory error, every value loaded is one
// the program can use, and what is then saved loads back to the same settings.
#include "ratesdb/valutaids.h"
#include "settings/settings.h"
#include "testfiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_settings: %s\n", what);
        std::abort();
    }
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // In memory when the machine has it: every save syncs to disk, and disks are slow.
    static QTemporaryDir work(FastTempDirTemplate(QStringLiteral("pultaro-fuzz-settings")));
    const QString file = work.filePath(QStringLiteral("Zirmon.reg"));
    check(WriteFile(file, QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))),
          "cannot write the input");
    Settings s;
    LoadSettings(s, file);
    check(s.digits >= MinDigits && s.digits <= MaxDigits, "digits out of range");
    check(std::isfinite(s.reserve), "reserve not finite");
    check(s.run_count >= 0, "run_count negative");
    // Whatever the stored list holds, the ids read from it are written and read back the same.
    const QVector<int> ids = parseValutaIds(s.no_used_valutas);
    check(parseValutaIds(joinValutaIds(ids)) == ids, "unused currency ids changed");

    check(SaveSettings(s, file, s.valuta1itemindex, s.valuta2itemindex), "save failed");
    Settings back;
    LoadSettings(back, file);
    const int nextRun = s.run_count == std::numeric_limits<int>::max() ? s.run_count : s.run_count + 1;
    check(back.valuta1itemindex == s.valuta1itemindex && back.valuta2itemindex == s.valuta2itemindex,
          "selector positions changed");
    check(sameDouble(back.reserve, s.reserve), "reserve changed");
    check(back.reservechecked == s.reservechecked && back.filtrblchecked == s.filtrblchecked &&
              back.refresh5 == s.refresh5 && back.show_banner == s.show_banner,
          "a switch changed");
    check(back.digits == s.digits, "digits changed");
    check(back.run_count == nextRun, "run_count not one more");
    check(back.no_used_valutas == s.no_used_valutas, "no_used_valutas changed");
    return 0;
}
