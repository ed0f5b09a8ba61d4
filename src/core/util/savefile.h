#pragma once
#include <QByteArray>
#include <QString>

// Replaces the file at path with data atomically (QSaveFile): every write, the flush of Qt's
// buffer and the sync to disk are checked before the commit, so a full disk leaves the old file
// whole instead of an empty or truncated one. Creates the folder when needed. False on any
// failure, with the reason in Russian in *error when given (the caller names the file).
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);

// A write beyond the file-size limit (ulimit -f) then fails with EFBIG, which the writers report
// and recover from, instead of ending the process by SIGXFSZ halfway through its work.
void failWritesBeyondSizeLimit();

// Where a save dialog first offers to write a file of this name: the user's documents folder
// (the home folder when it has none, or none yet). A '/' in the name, which a file name cannot hold, becomes '_'.
QString documentsFilePath(QString name);
