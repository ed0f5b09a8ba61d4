// Fuzzes the archive reader: any file either unpacks into exactly 1.dat, 2.dat and 3.dat in the
// target folder or leaves nothing there, and nothing ever lands outside it. The reload, which
// parses the members while they unpack, must end as unpacking and then loading the files does.
#include "ratesdb/refresh.h"
#include "testfiles.h"
#include "util/errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// The seeds in corpus/archive are encrypted with this password.
const QString Password = QStringLiteral("fuzz");

void check(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz_archive: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // In memory when the machine has it: every save syncs to disk, and disks are slow.
    static QTemporaryDir work(FastTempDirTemplate(QStringLiteral("pultaro-fuzz-archive")));
    const QString archive = work.filePath(QStringLiteral("data.dat"));
    const QString target = work.filePath(QStringLiteral("tmp/"));
    check(WriteFile(archive, QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size))),
          "cannot write the input");
    // A small limit keeps zip bombs quick (the blank-lines seed is one); it is what they must hit.
    const bool unpacked = ZipUnzip(archive, target, Password, 64 * 1024).isValid();

    const QStringList members = QDir(target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (unpacked)
        check(members == QStringList({QStringLiteral("1.dat"), QStringLiteral("2.dat"), QStringLiteral("3.dat")}),
              "unpacked, but not exactly the three members");
    else
        check(members.isEmpty(), "failed, but left files behind");
    const QStringList outside = QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    check(outside.size() <= 2 && outside.contains(QStringLiteral("data.dat")), "a file outside the target folder");

    // The same archive through the reload, with the same bound on the members.
    QString loadError;
    RatesDb loaded;
    if (unpacked) {
        try {
            loaded = LoadDatabase(target, QString());
        } catch (const PultaroError &e) {
            loadError = e.text();
        }
    }
    QDir(target).removeRecursively();
    const QString places = work.filePath(QStringLiteral("reload/"));
    const QString temp = places + QStringLiteral("tmp/");
    check(QDir().mkpath(temp) && QFile::copy(archive, temp + QStringLiteral("data.dat")), "cannot set up the reload");
    QString reloadError;
    ReloadFromDiskResult reloaded;
    try {
        reloaded = reloadFromDisk({places, temp}, Password, QString(), nullptr, 64 * 1024);
    } catch (const PultaroError &e) {
        reloadError = e.text();
    }
    check(reloadError == loadError, "the reload's error differs from the files' one");
    if (reloadError.isEmpty()) {
        check((reloaded.outcome == ReloadFromDiskResult::Loaded) == unpacked, "the reload unpacked otherwise");
        check(reloaded.db.Valutas.size() == loaded.Valutas.size() &&
                  reloaded.db.Obmenniks.size() == loaded.Obmenniks.size() &&
                  reloaded.db.Kurses.size() == loaded.Kurses.size() &&
                  reloaded.db.skippedOffers == loaded.skippedOffers,
              "the reload loaded other records");
    }
    check(!QFileInfo::exists(temp), "the reload left its working folder");
    QDir(places).removeRecursively();
    return 0;
}
