#pragma once
// Files the tests set up and read back.
#include <QByteArray>
#include <QString>
#include <QStringList>

// The file's bytes, or "<absent>" when it cannot be read, so that a missing file never
// compares equal to an empty one.
QByteArray ReadFile(const QString &path);

// Writes `bytes` to `path` (replacing it, creating its folder); true when all were written.
bool WriteFile(const QString &path, const QByteArray &bytes);

// Every file below dir, hidden ones too, by its path relative to dir, sorted: what a run left
// behind.
QStringList filesUnder(const QString &dir);

// A QTemporaryDir template named after `name`, in memory (/dev/shm) when the machine has it:
// for work that writes many files.
QString FastTempDirTemplate(const QString &name);
