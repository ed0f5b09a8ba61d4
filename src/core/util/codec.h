#pragma once
#include <QByteArray>
#include <QString>

// All text that comes from or goes to files (data files, zay.dat, settings) is code page 1251.
// These two are the only places where it is converted.
QString fromCp1251(QByteArrayView bytes);
QByteArray toCp1251(const QString &text);
