#pragma once
#include "alerts/newrequest.h"
#include "alerts/zay.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVector>

// The stored requests as the user sees and cancels them: every line of zay.dat, the notes of the
// requests sent by e-mail, and the removal of one line that leaves every other byte of its file
// as it was.

// One line of zay.dat or of the e-mail notes.
struct ZayEntry {
    QByteArray line; // as it stands in the file, without its end: what a removal names
    bool readable = false;
    TRecZay request; // when readable
    QString error;   // when not: why the line does not read
    QString address; // a request sent by e-mail: the address the server writes to; else empty
};
// The entries of the lines, in file order; a line that does not read is listed too.
QVector<ZayEntry> zayEntries(const QList<QByteArray> &lines);

// The bytes without the first line whose bytes equal line, together with its end; every other
// byte, the other lines' ends included, stays. The data as it was, and *found false, when no
// line equals it.
QByteArray withoutZayLine(const QByteArray &data, const QByteArray &line, bool *found = nullptr);

enum class ZayRemoval {
    Removed, // the line left the file, which was replaced atomically
    Missing, // no such line (a check met or dropped it meanwhile) or no file: nothing written
    Failed,  // the lock was not had, or the file not read or written: the file is as it was
};
struct ZayRemoveResult {
    ZayRemoval outcome = ZayRemoval::Failed;
    QString error; // for Failed: why, naming the file
};
// Removes one request from the file at path, holding the file's lock as the check does (tried
// for lockWaitMs). Blocks while another holder keeps the lock: run it off the window's thread.
ZayRemoveResult removeZayRequest(const QString &path, const QByteArray &line, int lockWaitMs = 10000);

// ---- Requests sent by e-mail --------------------------------------------------------------------

// The rates server keeps a request sent by e-mail and writes when it is met; the program keeps a
// note of each one the server accepted, so that the requests window shows those too. The notes
// lie beside zay.dat ("zay.dat" gives "zay-mail.dat"), one a line: zay.dat's line, ";" and the
// address, code page 1251, CR LF. The check never reads them.
QString zayMailPath(const QString &zayPath);
// The request as the server took it: its deadline counted from now, the reserve as typed when it
// reads as an amount (the server gets the text; a note shows none otherwise).
TRecZay sentZay(const NotifyForm &form, const QDateTime &now);
QByteArray zayMailLine(const TRecZay &z, const QString &address);
// As zayEntries, each readable one with its address.
QVector<ZayEntry> zayMailEntries(const QList<QByteArray> &lines);
// Appends a note under the notes' own lock, and drops the notes whose deadline has passed (the
// server has let those go too). False, with the reason in *error when given, when the lock, the
// read or the write fails.
[[nodiscard]] bool noteZayMail(const QString &mailPath, const QByteArray &line, const QDateTime &now,
                               QString *error = nullptr);
