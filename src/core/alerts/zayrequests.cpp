/*
 * Lists the lines of zay.dat and of the e-mail notes as entries, and removes one request line
 * without touching the rest. zayEntries parses each line and keeps unreadable ones with their
 * error. zayMailEntries adds the address after the sixth field. removeZayRequest locks, reads,
 * drops the first equal line and rewrites atomically. noteZayMail appends a note under the notes
 * file's own lock, pruning expired ones.
 */
#include "zayrequests.h"

#include "util/codec.h"
#include "util/errors.h"
#include "util/savefile.h"
#include "util/textutil.h"

#include <QDir>
#include <QFileInfo>

QVector<ZayEntry> zayEntries(const QList<QByteArray> &lines)
{
    QVector<ZayEntry> entries;
    entries.reserve(lines.size());
    for (const QByteArray &line : lines) {
        ZayEntry entry;
        entry.line = line;
        try {
            // parseZayLine reports an unreadable line by throwing PultaroError. It is caught so
            // that the line is still listed, with request left default and its text in error.
            entry.request = parseZayLine(line);
            entry.readable = true;
        } catch (const PultaroError &e) {
            entry.error = e.text();
        }
        entries << entry;
    }
    return entries;
}

QByteArray withoutZayLine(const QByteArray &data, const QByteArray &line, bool *found)
{
    for (const ZayLineSpan &span : zayLineSpans(data)) {
        if (QByteArrayView(data).sliced(span.start, span.length) != line)
            continue;
        if (found)
            *found = true;
        // Only the first equal line goes, from its start up to span.next. A duplicate later in the
        // file stays.
        return data.first(span.start) + data.sliced(span.next);
    }
    if (found)
        *found = false;
    return data;
}

ZayRemoveResult removeZayRequest(const QString &path, const QByteArray &line, int lockWaitMs)
{
    // No file, nothing to remove: neither the lock nor the folder is made for it.
    if (!QFileInfo::exists(path))
        return {ZayRemoval::Missing, {}};
    const ZayLock lock(path, lockWaitMs);
    if (!lock.error().isEmpty())
        return {ZayRemoval::Failed, lock.error()};
    const ZayFile file = readZayFile(path);
    if (!file.error.isEmpty())
        return {ZayRemoval::Failed, file.error};
    bool found = false;
    // The match is on the exact bytes listed earlier. A line rewritten by another writer meanwhile
    // gives Missing rather than removing some other line.
    const QByteArray rest = withoutZayLine(file.data, line, &found);
    if (!found)
        return {ZayRemoval::Missing, {}};
    if (QString why; !writeFileAtomically(path, rest, &why))
        return {ZayRemoval::Failed, QStringLiteral("Не удается записать файл заявок %1: %2").arg(path, why)};
    return {ZayRemoval::Removed, {}};
}

QString zayMailPath(const QString &zayPath)
{
    const QFileInfo info(zayPath);
    return info.dir().filePath(info.completeBaseName() + QStringLiteral("-mail.dat"));
}

TRecZay sentZay(const NotifyForm &form, const QDateTime &now)
{
    TRecZay z;
    z.first = form.first;
    z.change = form.change;
    // The deadline is counted from now with the form's srokIndex.
    z.srok = zayDeadline(now, form.srokIndex);
    z.need = form.wanted.need;
    z.px = form.wanted.px;
    try {
        // userAmount throws on text that is not an amount, and the reserve is then 0.
        z.rezerv = userAmount(form.rezervText);
    } catch (const PultaroError &) {
        z.rezerv = 0;
    }
    return z;
}

QByteArray zayMailLine(const TRecZay &z, const QString &address) { return zayLine(z) + ';' + toCp1251(address); }

QVector<ZayEntry> zayMailEntries(const QList<QByteArray> &lines)
{
    QVector<ZayEntry> entries = zayEntries(lines);
    for (ZayEntry &e : entries) {
        if (!e.readable)
            continue;
        // The address is all that follows the sixth field, whatever it holds.
        const QList<QByteArray> fields = e.line.split(';');
        if (fields.size() > 6) {
            e.address = fromCp1251(fields.mid(6).join(';'));
        } else {
            e.readable = false;
            e.error = QStringLiteral("в заметке нет адреса");
        }
    }
    return entries;
}

bool noteZayMail(const QString &mailPath, const QByteArray &line, const QDateTime &now, QString *error)
{
    // The lock is on the notes file itself, not on zay.dat.
    const ZayLock lock(mailPath);
    const auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!lock.error().isEmpty())
        return failed(lock.error());
    const ZayFile file = readZayFile(mailPath);
    if (!file.error.isEmpty())
        return failed(file.error);
    QList<QByteArray> kept;
    for (const ZayEntry &e : zayMailEntries(file.lines))
        if (!e.readable || e.request.srok >= now)
            kept << e.line;
    // The new note is appended last whatever its own deadline.
    kept << line;
    return writeZayFile(mailPath, kept, error);
}
