#include "savefile.h"

#include "history/errortext.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <csignal>
#include <cerrno>

#include <unistd.h>

QString documentsFilePath(QString name)
{
    name.replace(u'/', u'_');
    QString dir = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // A dialog offered a folder that does not exist opens in the working directory instead.
    if (dir.isEmpty() || !QDir(dir).exists())
        dir = QDir::homePath();
    return QDir(dir).filePath(name);
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    errno = 0;
    if (!QDir().mkpath(folder)) {
        // mkdir's "exists" here means a file where a folder of the path should be.
        const int why = errno == EEXIST ? ENOTDIR : errno;
        const QString folderName = QDir::toNativeSeparators(folder);
        return fail(why == 0 ? QStringLiteral("не удается создать папку %1").arg(folderName)
                             : QStringLiteral("не удается создать папку %1: %2").arg(folderName, systemErrorText(why)));
    }
    // QSaveFile refuses these two in words of its own, which lead to no system reason.
    const QFileInfo existing(path);
    if (existing.isDir())
        return fail(systemErrorText(EISDIR));
    if (existing.exists() && !existing.isWritable())
        return fail(systemErrorText(EACCES));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(fileErrorText(file));
    // commit() ignores a failed flush of the buffered bytes and would put a truncated file in
    // place of the old one: flush and sync here, where a failure can still cancel.
    if (file.write(data) != data.size() || !file.flush()) {
        const QString why = fileErrorText(file);
        file.cancelWriting();
        return fail(why);
    }
    if (::fsync(file.handle()) != 0) {
        const QString why = systemErrorText(errno);
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(fileErrorText(file));
    return true;
}

void failWritesBeyondSizeLimit() { std::signal(SIGXFSZ, SIG_IGN); }
