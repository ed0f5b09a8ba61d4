#include "refresh.h"

#include "ratesdb.h"

#include "util/textutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <new>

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

// An archive that holds exactly 1.dat, 2.dat and 3.dat under safe names, none stated larger than
// the limit.
struct CheckedArchive {
    std::unique_ptr<zip_t, ZipCloser> za;
    zip_uint64_t indexOf[3] = {};
    qint64 statedSize[3] = {}; // 0 when the archive states none
};

bool openChecked(const QString &archive, const QString &password, qint64 maxMemberSize, CheckedArchive &out)
{
    if (!QFileInfo(archive).isFile())
        return false;
    int error = 0;
    out.za.reset(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error));
    if (!out.za)
        return false;
    const QByteArray pw = password.toUtf8();
    zip_set_default_password(out.za.get(), pw.constData());

    const zip_int64_t entries = zip_get_num_entries(out.za.get(), 0);
    if (entries != 3)
        return false;
    bool seen[3] = {false, false, false};
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(out.za.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return false;
        const int slot = memberSlot(QByteArray(st.name));
        if (slot < 0 || seen[slot])
            return false;
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxMemberSize))
            return false;
        seen[slot] = true;
        out.indexOf[slot] = i;
        out.statedSize[slot] = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    }
    return true;
}

bool stopAsked(const StopFlag *stop) { return stop && stop->load(std::memory_order_relaxed); }

// Fills up to `size` bytes of a member; fewer only at its end. -1 when it does not unpack: wrong
// password, damaged data or a failed checksum.
qint64 readBlock(zip_file_t *member, char *buffer, qint64 size)
{
    qint64 filled = 0;
    while (filled < size) {
        const zip_int64_t n = zip_fread(member, buffer + filled, zip_uint64_t(size - filled));
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        filled += n;
    }
    return filled;
}

// Unpacks one member block by block, each handed to take(bytes, n), which returns false to give
// up; false unless the whole member unpacked within the limit and no stop was asked.
template <typename Take>
bool readMember(zip_t *archive, zip_uint64_t index, qint64 limit, const StopFlag *stop, Take &&take)
{
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive, index, 0));
    if (!member)
        return false;
    char buffer[65536];
    qint64 total = 0;
    for (;;) {
        const qint64 n = readBlock(member.get(), buffer, sizeof buffer);
        if (n < 0 || stopAsked(stop))
            return false;
        if (n == 0)
            return true;
        total += n;
        // The stored size may lie; the bytes actually unpacked decide.
        if (total > limit || !take(buffer, n))
            return false;
    }
}

bool extractMember(zip_t *archive, zip_uint64_t index, const QString &target, qint64 limit, const StopFlag *stop)
{
    QFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return readMember(archive, index, limit, stop,
                      [&out](const char *bytes, qint64 n) { return out.write(bytes, n) == n; }) &&
        out.flush();
}

} // namespace

QDateTime ZipUnzip(const QString &archive, const QString &tempDir, const QString &password, qint64 maxMemberSize,
                   const StopFlag *stop)
{
    CheckedArchive checked;
    if (!openChecked(archive, password, maxMemberSize, checked))
        return {};
    const QString dir = tempDir.endsWith(u'/') ? tempDir : tempDir + u'/';
    if (!QDir().mkpath(dir))
        return {};
    for (int slot = 0; slot < 3; ++slot) {
        if (!extractMember(checked.za.get(), checked.indexOf[slot], dir + QLatin1String(MemberNames[slot]),
                           maxMemberSize, stop)) {
            for (const char *name : MemberNames)
                QFile::remove(dir + QLatin1String(name));
            return {};
        }
    }
    return GetFileDateTime(archive);
}

namespace {

// The three members of an archive, unpacked whole into memory: nothing of the archive is written
// to disk, since nothing reads a member file once the reload is over. False unless every member
// unpacked within the limit and no stop was asked.
bool unpackMembers(const QString &archive, const QString &password, qint64 maxMemberSize, const StopFlag *stop,
                   QByteArray (&members)[3])
{
    CheckedArchive checked;
    if (!openChecked(archive, password, maxMemberSize, checked))
        return false;
    for (int slot = 0; slot < 3; ++slot) {
        QByteArray &bytes = members[slot];
        try {
            // The stated size may lie: it only sets the first room.
            bytes.reserve(qsizetype(std::min(checked.statedSize[slot], maxMemberSize)));
            if (!readMember(checked.za.get(), checked.indexOf[slot], maxMemberSize, stop,
                            [&bytes](const char *b, qint64 n) {
                                bytes.append(b, qsizetype(n));
                                return true;
                            }))
                return false;
        } catch (const std::bad_alloc &) {
            // As when the file read for its parse finds no memory.
            ThrowOutOfMemory(QLatin1String(MemberNames[slot]));
        }
    }
    return true;
}

// The database of three unpacked members, the offers indexed. Raises the data error of the first
// bad line, in file order.
RatesDb parseMembers(const QByteArray (&members)[3], const QString &noUsedValutas, const StopFlag *stop,
                     ParsePriority priority, qint64 &indexNs)
{
    RatesDb db;
    const auto parse = [](const char *file, auto &&work) {
        try {
            work();
        } catch (const std::bad_alloc &) {
            ThrowOutOfMemory(QLatin1String(file));
        }
    };
    parse("1.dat", [&] {
        db.Valutas = ParseValutas(members[0], QStringLiteral("1.dat"));
        db.SplitUsedValutas(noUsedValutas);
    });
    parse("2.dat", [&] { db.Obmenniks = ParseObmenniks(members[1], QStringLiteral("2.dat")); });
    parse("3.dat", [&] {
        db.Kurses = ParseKurses(members[2], QStringLiteral("3.dat"), db.Obmenniks, &db.skippedOffers, stop, priority);
    });
    QElapsedTimer clock;
    clock.start();
    parse("3.dat", [&] { db.Reindex(); });
    indexNs = clock.nsecsElapsed();
    return db;
}

} // namespace

namespace {
const QString ArchiveName = QStringLiteral("data.dat");
} // namespace

QString ReloadPlaces::freshArchive() const { return tempDir + ArchiveName; }

QString ReloadPlaces::asideArchive() const { return dataDir + ArchiveName; }

ReloadPlaces ReloadPlacesIn(const QString &folder)
{
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    return {dir, dir + QStringLiteral("$_$_tmp/")};
}

ReloadPlaces WorkingPlaces() { return ReloadPlacesIn(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)); }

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
                                    const StopFlag *stop, qint64 maxMemberSize, ParsePriority priority)
{
    const auto checkStop = [stop] {
        if (stopAsked(stop))
            throw LoadStopped();
    };
    // Whatever happens, nothing of this reload stays in the working folder: a bad download may
    // be as large as the limit allows.
    const auto clearWorkingFolder = qScopeGuard([&places] { QDir(places.tempDir).removeRecursively(); });
    ReloadFromDiskResult result;
    QElapsedTimer clock;
    clock.start();
    const QString fresh = places.freshArchive();
    const QString aside = places.asideArchive();

    QByteArray members[3];
    if (unpackMembers(fresh, password, maxMemberSize, stop, members)) {
        QDir().mkpath(places.dataDir);
        QFile::remove(aside);
        moveFile(fresh, aside);
    } else {
        checkStop();
        for (QByteArray &member : members)
            member = QByteArray();
        if (!unpackMembers(aside, password, maxMemberSize, stop, members)) {
            checkStop();
            result.outcome = ReloadFromDiskResult::NoArchive;
            return result;
        }
    }
    checkStop();
    result.times.unpack = clock.nsecsElapsed();
    // Only an archive that unpacked whole reports what its lines hold; on a data error the
    // archive stays set aside for the next reload.
    result.db = parseMembers(members, noUsedValutas, stop, priority, result.times.index);
    result.times.parse = clock.nsecsElapsed() - result.times.unpack - result.times.index;

    const qint64 beforeCleanup = clock.nsecsElapsed();
    QDir(places.tempDir).removeRecursively();
    result.date = DatabaseDate(GetFileDateTime(aside));
    // Every offer line counts, also those dropped for want of an exchanger.
    result.status0 = DatabaseStatusText(result.date, result.db.Kurses.size() + result.db.skippedOffers);
    QFile::remove(aside);
    result.times.cleanup = clock.nsecsElapsed() - beforeCleanup;
    result.outcome = ReloadFromDiskResult::Loaded;
    return result;
}
