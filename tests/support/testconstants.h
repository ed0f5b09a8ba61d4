#pragma once
// Values several test files use alike.
#include <QChar>
#include <QString>

// The archive password the window tests give the reference server.
inline const QString Password = QStringLiteral("TestPassword0123456789abc");
// The small hand-made database in code page 1251 that the reference server serves.
inline const QString SampleDir = QStringLiteral(PULTARO_SOURCE_DIR "/data/sample");
// The thousands separator of the Russian number format.
inline const QString NB = QString(QChar(0x00A0));
