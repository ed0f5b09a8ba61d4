#pragma once
// The texts of SQLite's result codes and of the system's errors, in Russian: the window and the
// companion show these instead of the libraries' English.
#include <QFileDevice>
#include <QString>

// A result code of SQLite (primary or extended).
QString sqliteErrorText(int code);
// An errno value.
QString systemErrorText(int errnoValue);
// A failure of QFile and its kin; the system's reason, when known, is the errno value.
QString fileErrorText(QFileDevice::FileError error, int errnoValue = 0);
// The last failure of file, from the system's words that Qt keeps as its error string; Qt's kind
// of failure with those words after it when they are none of the system's known reasons.
QString fileErrorText(const QFileDevice &file);
