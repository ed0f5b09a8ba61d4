#pragma once
#include "ratesdb/ratesdb.h"

#include <QDateTime>
#include <QString>

// Largest member the unpacker accepts: the parsers' bound, since a larger one is refused anyway.
inline constexpr qint64 MaxMemberSize = MaxDataFileSize;

// Unpacks the members 1.dat, 2.dat and 3.dat of a password-protected archive into tempDir.
// Returns the archive's last-write time when the archive holds exactly those three members
// and all three unpacked; an invalid date-time otherwise (missing file, not an archive,
// wrong password, other members, unsafe names, absurd sizes), leaving no member behind.
// A set stop flag ends the unpacking early, as a failed one.
QDateTime ZipUnzip(const QString &archive, const QString &tempDir, const QString &password,
                   qint64 maxMemberSize = MaxMemberSize, const StopFlag *stop = nullptr);

// Where a reload works: dataDir keeps the archive set aside, tempDir receives the download. Both
// end with "/". keptArchive, when named, keeps the last archive that loaded beyond the run, for a
// later run that gets none.
struct ReloadPlaces {
    QString dataDir;
    QString tempDir;
    QString keptArchive = {};

    QString freshArchive() const; // the download, in tempDir
    QString asideArchive() const; // the archive set aside, in dataDir
};

// A reload's places under one folder, of this process alone: "$_$_tmp-<pid>/" keeps the archive
// set aside and its "download/" receives the download. Two runs of the program on one folder
// never touch each other's files. No archive is kept.
ReloadPlaces ReloadPlacesIn(const QString &folder);
// The monitor's: the user's cache directory, because an installed program's own is not writable,
// with the last archive that loaded kept there.
ReloadPlaces WorkingPlaces();
// Empties this process's folders of places, and removes the working folders under the same parent
// that runs no longer alive left behind; a running one's stay.
void clearLeftovers(const ReloadPlaces &places);
// Removes this process's folders of places (the program is leaving).
void removeWorkingFolders(const ReloadPlaces &places);

// How long each stage of a reload took, in nanoseconds (the benchmark reports them).
// The parse runs while the archive unpacks: unpack and parse follow each other, and parseBusy
// and unpackWait tell how much of the two overlapped.
struct ReloadTimes {
    qint64 download = 0;   // size query and transfer
    qint64 unpack = 0;     // the archive unpacked, with the fallback archive if needed
    qint64 parse = 0;      // what the parse took after the unpack ended
    qint64 parseBusy = 0;  // the parse at work (on its own thread, during the unpack)
    qint64 unpackWait = 0; // the unpack waiting for the parse to take its blocks
    qint64 index = 0;      // the lookups' indexes
    qint64 cleanup = 0;    // temporary directory and archive removed
    qint64 apply = 0;      // selectors, status, alert check and table, on the window's thread
};

struct ReloadFromDiskResult {
    enum Outcome {
        NoArchive,      // neither the fresh nor the set-aside archive unpacked: nothing changes
                        // but the temporary directory, which is removed
        MembersMissing, // unpacked, but a member file is missing: nothing changes (as above)
        Loaded,         // database parsed, files cleaned up
    } outcome = NoArchive;
    RatesDb db;
    QDateTime date;    // the database's date (see databaseDate)
    QString status0;   // "База от ..." text of the first status panel
    ReloadTimes times; // unpack, parse, index and cleanup filled in
    QString failure;   // NoArchive: why the archive did not open, in Russian ("неверный пароль")
    bool kept = false; // Loaded from the kept archive of an earlier reload, not a fresh one
};

// The steps of a reload that follow the download: unpack the fresh archive (or fall back to the
// one set aside) and parse its three members into a new database as they unpack (3.dat on a
// thread of its own, at the given priority), set the archive aside, date the database and drop
// the archive. A data error counts only in an
// archive that unpacked whole; a damaged one is a failed unpack, whatever its lines held. The temporary directory is
// removed in every case, failures included. A data file error raises PultaroError (file, line, field) and leaves the
// current database to the caller untouched, and the archive set aside where it is. A set stop flag makes it raise
// LoadStopped soon, with the same clean-up. An archive that loaded replaces places.keptArchive
// (when named) atomically before it is dropped.
ReloadFromDiskResult reloadFromDisk(const ReloadPlaces &places, const QString &password, const QString &noUsedValutas,
                                    const StopFlag *stop = nullptr, qint64 maxMemberSize = MaxMemberSize,
                                    ParsePriority priority = ParsePriority::Usual);

// Loads places.keptArchive as it is, leaving it in place: the rates of the last good reload, for a
// run whose reload got no archive. Its status text says they are not fresh. Raises as
// reloadFromDisk does.
ReloadFromDiskResult loadKeptArchive(const ReloadPlaces &places, const QString &password,
                                     const StopFlag *stop = nullptr, ParsePriority priority = ParsePriority::Usual);

// The database's date: the archive's file time, which is already on the local clock. Returned
// as a clock reading without a zone (Qt::UTC), so that a time the local clock skips at a
// change of daylight-saving time stays as the file has it.
QDateTime databaseDate(const QDateTime &fileTime);

QString databaseStatusText(const QDateTime &date, qsizetype offerCount);
// The first status panel's text for the rates of the kept archive, which no reload refreshed.
QString staleDatabaseStatusText(const QDateTime &date);
