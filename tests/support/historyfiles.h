#pragma once
// What the tests of the rate history share: the pairs they record, fresh files for the store, the
// files older builds wrote, and the companion run on a history file. Header only: the paths come
// from the test's own build values.
#include "history/historypoint.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <utility>

inline const QString Wmz = QStringLiteral("WebMoney WMZ");
inline const QString Rub = QStringLiteral("Сбербанк RUB");
inline const QString Eur = QStringLiteral("Euro EUR");
inline const HistoryPair WmzRub{Wmz, Rub};

// History files of one test program, each in a folder of its own under one temporary folder.
class HistoryFiles {
public:
    // A path where nothing is yet.
    QString newPath() { return m_dir.filePath(QStringLiteral("h%1/history.sqlite").arg(++m_files)); }
    // Another file in the temporary folder.
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }

    // A new path holding a writable copy of the file that the build of that schema version wrote
    // (tests/data/history-vN.sqlite); empty when it could not be copied.
    QString olderFile(int schema)
    {
        const QString path = newPath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        const QString source = QStringLiteral(PULTARO_SOURCE_DIR "/tests/data/history-v%1.sqlite").arg(schema);
        if (!QFile::copy(source, path) || !QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner))
            return QString();
        return path;
    }

private:
    QTemporaryDir m_dir;
    int m_files = 0;
};

// The companion run with --history on that file: its exit code and what it wrote to stdout.
inline std::pair<int, QString> runWithHistory(const QString &history, const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-rates"), args + QStringList{QStringLiteral("--history"), history});
    p.waitForFinished(60000);
    return std::make_pair(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()));
}
