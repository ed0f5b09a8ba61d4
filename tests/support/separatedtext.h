#pragma once
// Reading back the tab- and comma-separated text that the companion and the monitor write.
#include <QList>
#include <QString>
#include <QStringList>

using SeparatedRows = QList<QStringList>;

// RFC 4180 read strictly: every record ends with CR LF, a quoted field may hold commas, line
// breaks and doubled quotes, an unquoted one no quote. Empty on a malformed document.
SeparatedRows parseCsv(const QString &text);
// One record a line, each line ended by LF, fields between tabs; empty when the last line has no end.
SeparatedRows parseTsv(const QString &text);
