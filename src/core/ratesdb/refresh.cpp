#include "refresh.h"

#include "util/textutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <zip.h>

#include <memory>

namespace {

const char *const MemberNames[] = {"1.dat", "2.dat", "3.dat"};

// The member's place among 1.dat, 2.dat, 3.dat, or -1 for any other or unsafe name.
int memberSlot(const QByteArray &name)
{
    if (name.contains('/') || name.contains('\\') || name.contains("..") || name.contains(':'))
        return -1;
    const QByteArray lower = name.toLower();
    for (int i = 0; i < 3; ++i)
        if (lower == MemberNames[i])
            return i;
    return -1;
}

struct ZipCloser {
    void operator()(zip_t *z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t *f) const { zip_fclose(f); }
};

bool extractMember(zip_t *archive, zip_uint64_t index, const QString &target, qint64 limit, const StopFlag *stop)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive, index, 0));
    if (!member)
        return false;
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    char buffer[65536];
    qint64 total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(member.get(), buffer, sizeof buffer);
        if (n < 0)
            return false; // wrong password, damaged data or a failed checksum
        if (n == 0)
            break;
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        total += n;
        // The stored size may lie; the bytes actually unpacked decide.
        if (total > limit || out.write(buffer, n) != n)
            return false;
    }
    return out.flush();
}

} // namespace

QDateTime ZipUnzip(const QString &archive, const QString &tempDir, const QString &password, qint64 maxMemberSize,
                   const StopFlag *stop)
{
    if (!QFileInfo(archive).isFile())
        return {};
    int error = 0;
    std::unique_ptr<zip_t, ZipCloser> za(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error));
    if (!za)
        return {};
    const QByteArray pw = password.toUtf8();
    zip_set_default_password(za.get(), pw.constData());

    const zip_int64_t entries = zip_get_num_entries(za.get(), 0);
    if (entries != 3)
        return {};
    zip_uint64_t indexOf[3];
    bool seen[3] = {false, false, false};
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return {};
        const int slot = memberSlot(QByteArray(st.name));
        if (slot < 0 || seen[slot])
            return {};
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxMemberSize))
            return {};
        seen[slot] = true;
        indexOf[slot] = i;
    }

    const QString dir = tempDir.endsWith(u'/') ? tempDir : tempDir + u'/';
    if (!QDir().mkpath(dir))
        return {};
    for (int slot = 0; slot < 3; ++slot) {
        if (!extractMember(za.get(), indexOf[slot], dir + QLatin1String(MemberNames[slot]), maxMemberSize, stop)) {
            for (const char *name : MemberNames)
                QFile::remove(dir + QLatin1String(name));
            return {};
        }
    }
    return GetFileDateTime(archive);
}

QDateTime DatabaseDate(const QDateTime &fileTime)
{
    // The file time is local already: a correction by the zone's offset would show another
    // clock's time.
    return QDateTime(fileTime.date(), fileTime.time(), Qt::UTC);
}

QString DatabaseStatusText(const QDateTime &date, qsizetype offerCount)
{
    return QStringLiteral("База от ") + DateTimeToStr(date) + QStringLiteral(" - ") + QString::number(offerCount) +
        QStringLiteral(" курсов");
}

static bool moveFile(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return true;
    return QFile::copy(from, to) && QFile::remove(from);
}

ReloadFromDiskResult ReloadFromDisk(const ReloadPlaces &places, const QString &password, const QString &noUsedValutas,
                                    const StopFlag *stop)
{
    const auto checkStop = [stop] {
        if (stop && stop->load(std::memory_order_relaxed))
            throw LoadStopped();
    };
    // Whatever happens, nothing of this reload stays in the working folder: a bad download may
    // be as large as the limit allows, and a data error must not leave the members behind.
    const auto clearWorkingFolder = qScopeGuard([&places] { QDir(places.tempDir).removeRecursively(); });
    ReloadFromDiskResult result;
    QElapsedTimer clock;
    clock.start();
    const QString fresh = places.tempDir + QStringLiteral("data.dat");
    const QString aside = places.dataDir + QStringLiteral("data.dat");

    if (ZipUnzip(fresh, places.tempDir, password, MaxMemberSize, stop).isValid()) {
        QDir().mkpath(places.dataDir);
        QFile::remove(aside);
        moveFile(fresh, aside);
    } else {
        checkStop();
        if (!ZipUnzip(aside, places.tempDir, password, MaxMemberSize, stop).isValid()) {
            checkStop();
            result.outcome = ReloadFromDiskResult::NoArchive;
            return result;
        }
    }
    checkStop();

    for (const char *name : MemberNames) {
        if (!QFileInfo::exists(places.tempDir + QLatin1String(name))) {
            result.outcome = ReloadFromDiskResult::MembersMissing;
            return result;
        }
    }

    result.times.unpack = clock.nsecsElapsed();
    result.db = LoadDatabase(places.tempDir, noUsedValutas, &result.times.index, stop);
    result.times.parse = clock.nsecsElapsed() - result.times.unpack - result.times.index;

    QDir(places.tempDir).removeRecursively();
    result.date = DatabaseDate(GetFileDateTime(aside));
    // Every offer line counts, also those dropped for want of an exchanger.
    result.status0 = DatabaseStatusText(result.date, result.db.Kurses.size() + result.db.skippedOffers);
    QFile::remove(aside);
    result.times.cleanup = clock.nsecsElapsed() - result.times.unpack - result.times.parse - result.times.index;
    result.outcome = ReloadFromDiskResult::Loaded;
    return result;
}
