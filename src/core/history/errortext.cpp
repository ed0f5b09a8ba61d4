/*
 * Words in Russian for failures reported by SQLite, by system calls and by Qt file devices.
 * sqliteErrorText first checks the extended codes that have words of their own, then falls back to
 * the primary code in the low byte. For a device, fileErrorText first matches Qt's error string to
 * the errno it came from. Failing that, it checks for a folder opened as a file, and only then
 * uses Qt's error kind with Qt's own words appended.
 */
#include "errortext.h"

#include <sqlite3.h>

#include <QFileInfo>

#include <cerrno>

QString sqliteErrorText(int code)
{
    // The extended codes that say more than their primary one.
    switch (code) {
    case SQLITE_IOERR_READ:
    case SQLITE_IOERR_SHORT_READ:
        return QStringLiteral("ошибка чтения с диска");
    case SQLITE_IOERR_WRITE:
    case SQLITE_IOERR_FSYNC:
        return QStringLiteral("ошибка записи на диск");
    case SQLITE_IOERR_NOMEM:
        return QStringLiteral("недостаточно памяти");
    case SQLITE_CANTOPEN_ISDIR:
        return QStringLiteral("на месте файла находится каталог");
    case SQLITE_BUSY_SNAPSHOT:
    case SQLITE_BUSY_RECOVERY:
        return QStringLiteral("файл занят другой программой");
    default:
        break;
    }
    // An extended code keeps its primary code in the low eight bits, so an extended code not
    // caught above, such as SQLITE_IOERR_DELETE, lands on SQLITE_IOERR here.
    switch (code & 0xff) {
    // SQLITE_ROW and SQLITE_DONE are results of stepping a statement, not failures, so they read
    // as no error, like SQLITE_OK.
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
        return QStringLiteral("нет ошибки");
    case SQLITE_ERROR:
        return QStringLiteral("ошибка в запросе к базе");
    case SQLITE_INTERNAL:
        return QStringLiteral("внутренняя ошибка SQLite");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("нет доступа");
    case SQLITE_ABORT:
    case SQLITE_INTERRUPT:
        return QStringLiteral("операция прервана");
    // BUSY and LOCKED share their words with BUSY_SNAPSHOT and BUSY_RECOVERY above, so every kind
    // of busy or locked file reads alike.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("файл занят другой программой");
    case SQLITE_NOMEM:
        return QStringLiteral("недостаточно памяти");
    case SQLITE_READONLY:
        return QStringLiteral("файл доступен только для чтения");
    case SQLITE_IOERR:
        return QStringLiteral("ошибка ввода-вывода");
    case SQLITE_CORRUPT:
        return QStringLiteral("файл поврежден");
    case SQLITE_NOTFOUND:
        return QStringLiteral("не найдено");
    case SQLITE_FULL:
        return QStringLiteral("диск заполнен");
    case SQLITE_CANTOPEN:
        return QStringLiteral("не удается открыть файл");
    case SQLITE_PROTOCOL:
        return QStringLiteral("ошибка блокировки файла");
    case SQLITE_SCHEMA:
        return QStringLiteral("схема базы изменилась");
    case SQLITE_TOOBIG:
        return QStringLiteral("слишком большая строка");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("нарушено ограничение базы");
    case SQLITE_MISMATCH:
        return QStringLiteral("несовпадение типов данных");
    case SQLITE_MISUSE:
        return QStringLiteral("неверное обращение к базе");
    case SQLITE_NOLFS:
        return QStringLiteral("файл слишком большой для этой системы");
    case SQLITE_FORMAT:
    case SQLITE_NOTADB:
        return QStringLiteral("файл не является базой данных");
    case SQLITE_RANGE:
        return QStringLiteral("неверный номер параметра запроса");
    default:
        // The number shown is the full code as passed in, extended bits included, not the masked
        // primary code.
        return QStringLiteral("ошибка SQLite %1").arg(code);
    }
}

namespace {

// The errno values that systemErrorText words itself.
constexpr int KnownErrnos[] = {ENOENT,  EACCES, EPERM,        ENOSPC, EDQUOT, EROFS,  EISDIR, ENOTDIR, EEXIST, EBUSY,
                               ETXTBSY, EIO,    ENAMETOOLONG, EMFILE, ENFILE, ENOMEM, EXDEV,  EFBIG,   ELOOP};

} // namespace

QString systemErrorText(int errnoValue)
{
    switch (errnoValue) {
    case 0:
        return QStringLiteral("нет ошибки");
    case ENOENT:
        return QStringLiteral("файл не найден");
    case EACCES:
    case EPERM:
        return QStringLiteral("нет доступа");
    case ENOSPC:
    case EDQUOT:
        return QStringLiteral("диск заполнен");
    case EROFS:
        return QStringLiteral("диск доступен только для чтения");
    case EISDIR:
        // These words are the same as those for SQLITE_CANTOPEN_ISDIR, so a folder in a file's
        // place reads alike whether SQLite or the system reports it.
        return QStringLiteral("на месте файла находится каталог");
    case ENOTDIR:
        return QStringLiteral("часть пути не является каталогом");
    case EEXIST:
        return QStringLiteral("файл уже существует");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("файл занят");
    case EIO:
        return QStringLiteral("ошибка ввода-вывода");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя файла");
    case EMFILE:
    case ENFILE:
        return QStringLiteral("открыто слишком много файлов");
    case ENOMEM:
        return QStringLiteral("недостаточно памяти");
    case EXDEV:
        return QStringLiteral("файл нельзя перенести на другой диск");
    case EFBIG:
        return QStringLiteral("файл слишком большой");
    case ELOOP:
        return QStringLiteral("слишком много символических ссылок");
    // Every value in KnownErrnos has a case above, so the device overload's errno match never
    // lands here; only other values passed in directly do.
    default:
        // The system's own words, untranslated, are better than a bare number.
        return QStringLiteral("системная ошибка %1: %2").arg(errnoValue).arg(qt_error_string(errnoValue));
    }
}

QString fileErrorText(QFileDevice::FileError error, int errnoValue)
{
    // The system's reason says more than Qt's kind of failure.
    if (errnoValue != 0)
        return systemErrorText(errnoValue);
    // With no errno, Qt's error kind alone chooses the words; FatalError, UnspecifiedError and any
    // value outside the enum fall through to the generic text after the switch.
    switch (error) {
    case QFileDevice::NoError:
        return QStringLiteral("нет ошибки");
    case QFileDevice::ReadError:
        return QStringLiteral("ошибка чтения");
    case QFileDevice::WriteError:
        return QStringLiteral("ошибка записи");
    case QFileDevice::ResourceError:
        return QStringLiteral("недостаточно места или памяти");
    case QFileDevice::OpenError:
        return QStringLiteral("не удается открыть файл");
    case QFileDevice::AbortError:
        return QStringLiteral("операция прервана");
    case QFileDevice::TimeOutError:
        return QStringLiteral("истекло время ожидания");
    case QFileDevice::RemoveError:
        return QStringLiteral("не удается удалить файл");
    case QFileDevice::RenameError:
        return QStringLiteral("не удается переименовать файл");
    case QFileDevice::PositionError:
        return QStringLiteral("ошибка позиционирования в файле");
    case QFileDevice::ResizeError:
        return QStringLiteral("не удается изменить размер файла");
    case QFileDevice::PermissionsError:
        return QStringLiteral("нет доступа");
    case QFileDevice::CopyError:
        return QStringLiteral("не удается скопировать файл");
    case QFileDevice::FatalError:
    case QFileDevice::UnspecifiedError:
        break;
    }
    return QStringLiteral("ошибка файла");
}

QString fileErrorText(const QFileDevice &file)
{
    // Qt words a failed system call with strerror of its errno: the same words lead back to it.
    const QString words = file.errorString();
    // The match compares whole strings, so it holds only when errorString is exactly the system
    // text for that errno; a Qt message that adds its own words around it is not matched.
    for (const int known : KnownErrnos)
        if (words == qt_error_string(known))
            return systemErrorText(known);
    // Qt opens a folder and then refuses it in words of its own.
    if (file.error() == QFileDevice::OpenError && QFileInfo(file.fileName()).isDir())
        return systemErrorText(EISDIR);
    // Reaching this point means no errno matched and the failure is not an open of a folder; the
    // first overload then gets errno 0, so only Qt's error kind picks the words.
    const QString kind = fileErrorText(file.error());
    // Qt's words are left off when they are empty or when there is no error; otherwise they follow
    // the kind after a colon, as in "ошибка записи: " and then Qt's text.
    if (words.isEmpty() || file.error() == QFileDevice::NoError)
        return kind;
    return kind + QStringLiteral(": ") + words;
}
