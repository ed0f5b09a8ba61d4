#pragma once
// Where a command's rates database comes from: a folder (--dir), an archive (--archive) or a
// rates server (--url).
#include "cli.h"
#include "ratesdb/ratesdb.h"

#include <QDateTime>

// Bad usage unless exactly one source is given: Ok, or BadUsage with its message written.
int checkSource(const Cli &cli);

// Loads the database named by --dir, --archive or --url, and its date as a reload of the
// monitor would have it; an exit status other than Ok on failure, its message written.
// A folder's database is indexed as `index` says (an archive's is always indexed in full).
int loadDatabase(const Cli &cli, RatesDb &db, QDateTime *date = nullptr, DbIndex index = DbIndex::Full);

// The database of --dir, --archive or --url when one is given, else the archive of the monitor's
// last reload; BadUsage when there is neither, any other failure as loadDatabase answers.
int loadSourceOrMonitorArchive(const Cli &cli, RatesDb &db);
