#include "refresh.h"

#include "blockring.h"
#include "ratesdb.h"

#include "util/datadir.h"
#include "util/textutil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSaveFile>
#include <QScopeGuard>

#include <zip.h>

#ifdef Q_OS_LINUX
#include <sys/resource.h>
#endif
#include <signal.h>

#include <cerrno>
#include <cstdio>

#include <algorithm>
#include <memory>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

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

// Why an archive did not open or unpack, as the user is told.
const QString NoFile = QStringLiteral("файл не найден");
const QString NotZip = QStringLiteral("это не ZIP-архив");
const QString NotThreeMembers = QStringLiteral("в нем нет ровно трех файлов 1.dat, 2.dat, 3.dat");
const QString WrongPassword = QStringLiteral("неверный пароль");
const QString Damaged = QStringLiteral("архив поврежден или неверный пароль");

bool openChecked(const QString &archive, const QString &password, qint64 maxMemberSize, CheckedArchive &out,
                 QString *why = nullptr)
{
    const auto failed = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (!QFileInfo(archive).isFile())
        return failed(NoFile);
    int error = 0;
    out.za.reset(zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY, &error));
    if (!out.za)
        return failed(error == ZIP_ER_NOENT || error == ZIP_ER_OPEN || error == ZIP_ER_READ
                          ? QStringLiteral("файл не читается")
                          : NotZip);
    const QByteArray pw = password.toUtf8();
    zip_set_default_password(out.za.get(), pw.constData());

    const zip_int64_t entries = zip_get_num_entries(out.za.get(), 0);
    if (entries != 3)
        return failed(NotThreeMembers);
    bool seen[3] = {false, false, false};
    for (zip_uint64_t i = 0; i < 3; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(out.za.get(), i, ZIP_FL_ENC_RAW, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return failed(NotZip);
        const int slot = memberSlot(QByteArray(st.name));
        if (slot < 0 || seen[slot])
            return failed(NotThreeMembers);
        if ((st.valid & ZIP_STAT_SIZE) && st.size > zip_uint64_t(maxMemberSize))
            return failed(QStringLiteral("файл %1 в нем больше допустимого").arg(QLatin1String(st.name)));
        seen[slot] = true;
        out.indexOf[slot] = i;
        out.statedSize[slot] = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
    }
    return true;
}

// Why a member did not unpack: libzip tells a wrong password apart only when the member's own
// check says so; a checksum failure may be either.
QString memberFailure(zip_t *archive)
{
    const int code = zip_error_code_zip(zip_get_error(archive));
    return code == ZIP_ER_WRONGPASSWD || code == ZIP_ER_NOPASSWD ? WrongPassword : Damaged;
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

// The parsing side of a streamed archive: 1.dat and 2.dat whole, then 3.dat as it arrives. The
// first data error, in file order, ends the parse and is kept for later: whether the archive
// unpacks whole decides first.
class StreamedParse {
public:
    StreamedParse(const QByteArray (&members)[2], const QString &noUsedValutas, qint64 kursesSize, const StopFlag *stop)
        : m_members(members), m_noUsedValutas(noUsedValutas), m_kursesSize(kursesSize), m_stop(stop)
    {
    }

    void begin()
    {
        run(QStringLiteral("1.dat"), [this] {
            db.Valutas = parseValutas(m_members[0], QStringLiteral("1.dat"));
            db.SplitUsedValutas(m_noUsedValutas);
        });
        run(QStringLiteral("2.dat"), [this] { db.Obmenniks = parseObmenniks(m_members[1], QStringLiteral("2.dat")); });
        run(QStringLiteral("3.dat"), [this] {
            m_kurses.emplace(QStringLiteral("3.dat"), db.Obmenniks, m_kursesSize, m_stop);
            m_indexer.emplace(db.Obmenniks, qsizetype(std::min<qint64>(m_kursesSize / 10 + 1, MaxKurses)));
        });
    }
    // The offers are indexed as they are read: that work then overlaps the unpack too.
    void block(const char *bytes, qint64 n)
    {
        run(QStringLiteral("3.dat"), [&] {
            m_kurses->feed(bytes, qsizetype(n));
            m_indexer->add(m_kurses->records() + m_indexed, m_kurses->count() - m_indexed);
            m_indexed = m_kurses->count();
        });
    }
    void end()
    {
        run(QStringLiteral("3.dat"), [this] {
            db.Kurses = m_kurses->finish(&db.skippedOffers);
            m_indexer->add(db.Kurses.constData() + m_indexed, db.Kurses.size() - m_indexed);
        });
        if (failed())
            return;
        QElapsedTimer clock;
        clock.start();
        run(QStringLiteral("3.dat"), [this] { db.reindexFrom(*m_indexer); });
        indexNs = clock.nsecsElapsed();
    }
    bool failed() const { return bool(error); }

    RatesDb db;
    std::exception_ptr error;
    qint64 busyNs = 0;  // time spent parsing and indexing, waits left out
    qint64 indexNs = 0; // the index's last part, after the last offer

private:
    template <typename Work>
    void run(const QString &file, Work &&work)
    {
        if (error)
            return;
        QElapsedTimer clock;
        clock.start();
        try {
            work();
        } catch (const std::bad_alloc &) {
            try {
                ThrowOutOfMemory(file);
            } catch (...) {
                error = std::current_exception();
            }
        } catch (...) {
            error = std::current_exception();
        }
        busyNs += clock.nsecsElapsed();
    }

    const QByteArray (&m_members)[2];
    const QString m_noUsedValutas;
    const qint64 m_kursesSize;
    const StopFlag *m_stop;
    std::optional<KursStream> m_kurses;
    std::optional<OfferIndexer> m_indexer;
    qsizetype m_indexed = 0; // offers handed to the indexer
};

// Lowers the calling thread's priority for good: the parse's own thread, which ends with it, since
// an unprivileged process cannot raise it again. On Linux a thread's nice value is its own.
void yieldToTheWindow()
{
#ifdef Q_OS_LINUX
    errno = 0;
    const int now = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(now + 5, 19));
#endif
}

// What reading one archive straight into a database gave.
struct StreamedLoad {
    bool unpacked = false; // every member unpacked whole within the limit, no stop asked
    RatesDb db;            // complete only when unpacked and without a data error
    std::exception_ptr dataError;
    qint64 unpackEndNs = 0;  // on the reload's clock
    qint64 parseEndNs = 0;   // on the reload's clock
    qint64 parseBusyNs = 0;  // the parsing thread at work
    qint64 unpackWaitNs = 0; // the unpacking waiting for the parse
    qint64 indexNs = 0;      // the index's part after the parse
    QString failure;         // why it did not unpack
};

// Unpacks the archive and parses its members as they unpack: 1.dat and 2.dat first, whole (they
// are small, and the offers need the exchangers), then 3.dat block by block to the parse on a
// thread of its own. Nothing of the archive is written to disk. A data error does not stop the
// unpacking: a damaged archive fails as one, whatever its first lines held.
StreamedLoad streamArchive(const QString &archive, const QString &password, const QString &noUsedValutas,
                           qint64 maxMemberSize, const StopFlag *stop, ParsePriority priority,
                           const QElapsedTimer &clock)
{
    StreamedLoad out;
    CheckedArchive checked;
    if (!openChecked(archive, password, maxMemberSize, checked, &out.failure))
        return out;
    QByteArray members[2];
    for (int slot = 0; slot < 2; ++slot) {
        QByteArray &bytes = members[slot];
        bool unpacked = false;
        try {
            unpacked = readMember(checked.za.get(), checked.indexOf[slot], maxMemberSize, stop,
                                  [&bytes](const char *b, qint64 n) {
                                      bytes.append(b, qsizetype(n));
                                      return true;
                                  });
        } catch (const std::bad_alloc &) {
            // As when the file read for its parse finds no memory.
            ThrowOutOfMemory(QLatin1String(MemberNames[slot]));
        }
        if (!unpacked) {
            out.failure = memberFailure(checked.za.get());
            return out;
        }
    }
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(checked.za.get(), checked.indexOf[2], 0));
    if (!member) {
        out.failure = memberFailure(checked.za.get());
        return out;
    }

    StreamedParse parse(members, noUsedValutas, checked.statedSize[2], stop);
    BlockRing ring;
    std::thread parser;
    try {
        parser = std::thread([&parse, &ring, giveWay = priority == ParsePriority::GiveWay] {
            if (giveWay)
                yieldToTheWindow();
            parse.begin();
            BlockRing::Block block;
            while (!parse.failed() && ring.next(block)) {
                parse.block(block.bytes, block.size);
                ring.done();
            }
            // From here on the unpacking only checks the rest of the archive.
            ring.quit();
            if (ring.whole())
                parse.end();
        });
    } catch (const std::system_error &) {
        // No thread to be had (memory, limits): the parse follows each block on this one.
        parse.begin();
    }
    // Joined on every way out: the parse refers to what lives here.
    const auto joinParser = qScopeGuard([&] {
        if (parser.joinable()) {
            ring.end(false);
            parser.join();
        }
    });

    bool whole = true;
    std::unique_ptr<char[]> scratch; // once the parse gives up, blocks are only unpacked
    qint64 total = 0;
    for (;;) {
        const int slot = parser.joinable() ? ring.emptyBlock(out.unpackWaitNs) : -1;
        char *buffer = slot >= 0 ? ring.memory(slot) : nullptr;
        const bool toParse = buffer || (!parser.joinable() && !parse.failed());
        if (!buffer) {
            if (!scratch)
                scratch = std::make_unique<char[]>(size_t(BlockRing::BlockSize));
            buffer = scratch.get();
        }
        const qint64 n = readBlock(member.get(), buffer, BlockRing::BlockSize);
        total += std::max<qint64>(n, 0);
        // The stored size may lie; the bytes actually unpacked decide.
        if (n < 0 || total > maxMemberSize || stopAsked(stop)) {
            whole = false;
            break;
        }
        if (n == 0)
            break;
        if (!toParse)
            continue;
        if (parser.joinable())
            ring.filled({buffer, n});
        else
            parse.block(buffer, n);
    }
    member.reset();
    out.unpackEndNs = clock.nsecsElapsed();
    if (parser.joinable()) {
        ring.end(whole);
        parser.join();
    } else if (whole) {
        parse.end();
    }
    out.parseEndNs = clock.nsecsElapsed();
    out.parseBusyNs = parse.busyNs - parse.indexNs;
    out.indexNs = parse.indexNs;
    if (!whole) {
        out.failure = total > maxMemberSize ? QStringLiteral("файл 3.dat в нем больше допустимого") : Damaged;
        return out;
    }
    out.unpacked = true;
    out.dataError = parse.error;
    if (!out.dataError)
        out.db = std::move(parse.db);
    return out;
}

} // namespace

namespace {

const QString ArchiveName = QStringLiteral("data.dat");
const QString OwnFolderPrefix = QStringLiteral("$_$_tmp-");
constexpr qint64 CopyBlock = 1024 * 1024;

// Whether the process of that id still runs; one of another user counts as running.
bool processAlive(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

// Replaces target with a copy of source through a temporary file and a rename, every write and
// the sync checked: another run reading target meanwhile sees the old archive or the new one,
// never a part. The copy keeps the source's time, which dates its database.
bool copyAtomically(const QString &source, const QString &target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QDateTime time = in.fileTime(QFileDevice::FileModificationTime);
    QDir().mkpath(QFileInfo(target).absolutePath());
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(size_t(CopyBlock));
    for (;;) {
        const qint64 n = in.read(buffer.get(), CopyBlock);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (out.write(buffer.get(), n) != n)
            return false;
    }
    return out.flush() && out.setFileTime(time, QFileDevice::FileModificationTime) && out.commit();
}

} // namespace

QString ReloadPlaces::freshArchive() const { return tempDir + ArchiveName; }

QString ReloadPlaces::asideArchive() const { return dataDir + ArchiveName; }

ReloadPlaces ReloadPlacesIn(const QString &folder)
{
    const QString dir = folder.endsWith(u'/') ? folder : folder + u'/';
    const QString own = dir + OwnFolderPrefix + QString::number(QCoreApplication::applicationPid()) + u'/';
    return {own, own + QStringLiteral("download/")};
}

ReloadPlaces WorkingPlaces()
{
    const QString cache = userCacheDir();
    ReloadPlaces places = ReloadPlacesIn(cache);
    places.keptArchive = cache + QStringLiteral("/kept.dat");
    return places;
}

void clearLeftovers(const ReloadPlaces &places)
{
    QFile::remove(places.asideArchive());
    QDir(places.tempDir).removeRecursively();
    QDir parent(places.dataDir);
    if (!parent.cdUp())
        return;
    const QString own = QDir(places.dataDir).dirName();
    for (const QString &name : parent.entryList({OwnFolderPrefix + u'*'}, QDir::Dirs | QDir::Hidden)) {
        bool number = false;
        const qint64 pid = QStringView(name).mid(OwnFolderPrefix.size()).toLongLong(&number);
        if (number && name != own && !processAlive(pid))
            QDir(parent.filePath(name)).removeRecursively();
    }
}

void removeWorkingFolders(const ReloadPlaces &places)
{
    QFile::remove(places.asideArchive());
    QDir(places.tempDir).removeRecursively();
    // Only when empty: a folder given from outside may hold more than this run's files.
    QDir().rmdir(places.dataDir);
}

QDateTime databaseDate(const QDateTime &fileTime)
{
    // The file time is local already: a correction by the zone's offset would show another
    // clock's time.
    return QDateTime(fileTime.date(), fileTime.time(), Qt::UTC);
}

QString staleDatabaseStatusText(const QDateTime &date)
{
    return QStringLiteral("Курсы от ") + dateTimeToStr(date) + QStringLiteral(", не обновлены");
}

QString databaseStatusText(const QDateTime &date, qsizetype offerCount)
{
    return QStringLiteral("База от ") + dateTimeToStr(date) + QStringLiteral(" - ") + QString::number(offerCount) +
        QStringLiteral(" курсов");
}

static bool moveFile(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return true;
    return QFile::copy(from, to) && QFile::remove(from);
}

namespace {

// The status, times and database of an archive that unpacked whole and parsed.
void takeLoad(StreamedLoad &load, ReloadFromDiskResult &result)
{
    result.times.unpack = load.unpackEndNs;
    result.times.parse = std::max<qint64>(0, load.parseEndNs - load.unpackEndNs);
    result.times.parseBusy = load.parseBusyNs;
    result.times.unpackWait = load.unpackWaitNs;
    result.db = std::move(load.db);
    result.times.index = load.indexNs;
    result.times.parse = std::max<qint64>(0, result.times.parse - load.indexNs);
    result.outcome = ReloadFromDiskResult::Loaded;
}

} // namespace

ReloadFromDiskResult reloadFromDisk(const ReloadPlaces &places, const QString &password, const QString &noUsedValutas,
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

    // The members are parsed as they unpack, straight from the archive: no member file is
    // written, since nothing reads one once the reload is over.
    StreamedLoad load = streamArchive(fresh, password, noUsedValutas, maxMemberSize, stop, priority, clock);
    if (load.unpacked) {
        QDir().mkpath(places.dataDir);
        QFile::remove(aside);
        moveFile(fresh, aside);
    } else {
        checkStop();
        const QString freshFailure = load.failure;
        load = streamArchive(aside, password, noUsedValutas, maxMemberSize, stop, priority, clock);
        if (!load.unpacked) {
            checkStop();
            result.outcome = ReloadFromDiskResult::NoArchive;
            // The download is what the user waits for; the archive set aside is only a fallback.
            result.failure = QFileInfo(fresh).isFile() || !QFileInfo(aside).isFile() ? freshFailure : load.failure;
            return result;
        }
    }
    checkStop();
    // Only an archive that unpacked whole reports what its lines hold; the archive stays set
    // aside for the next reload.
    if (load.dataError)
        std::rethrow_exception(load.dataError);
    takeLoad(load, result);

    const qint64 beforeCleanup = clock.nsecsElapsed();
    QDir(places.tempDir).removeRecursively();
    result.date = databaseDate(GetFileDateTime(aside));
    // Every offer line counts, also those dropped for want of an exchanger.
    result.status0 = databaseStatusText(result.date, result.db.Kurses.size() + result.db.skippedOffers);
    // The archive is kept by a rename, which replaces the one kept before in one step and keeps
    // the file's time; a copy (another file system) that fails leaves the one kept before, and
    // a later run loads older rates.
    if (!places.keptArchive.isEmpty()) {
        QDir().mkpath(QFileInfo(places.keptArchive).absolutePath());
        if (::rename(QFile::encodeName(aside).constData(), QFile::encodeName(places.keptArchive).constData()) != 0)
            copyAtomically(aside, places.keptArchive);
    }
    QFile::remove(aside);
    result.times.cleanup = clock.nsecsElapsed() - beforeCleanup;
    return result;
}

ReloadFromDiskResult loadKeptArchive(const ReloadPlaces &places, const QString &password, const StopFlag *stop,
                                     ParsePriority priority)
{
    ReloadFromDiskResult result;
    if (places.keptArchive.isEmpty())
        return result;
    QElapsedTimer clock;
    clock.start();
    StreamedLoad load = streamArchive(places.keptArchive, password, QString(), MaxMemberSize, stop, priority, clock);
    if (stopAsked(stop))
        throw LoadStopped();
    if (!load.unpacked) {
        result.failure = load.failure;
        return result;
    }
    if (load.dataError)
        std::rethrow_exception(load.dataError);
    takeLoad(load, result);
    result.kept = true;
    result.date = databaseDate(GetFileDateTime(places.keptArchive));
    result.status0 = staleDatabaseStatusText(result.date);
    return result;
}
