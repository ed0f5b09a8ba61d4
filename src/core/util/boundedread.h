#pragma once
#include <QByteArray>

class QIODevice;

// Reads at most limit + 1 bytes, so that one more than the limit tells a caller the input is
// over it, whatever size the device announces (a pipe announces none). Unlike
// QIODevice::read(limit + 1), it takes memory only for what is there: that call reserves the
// whole limit first, which costs a small file its limit in allocation at every reading. A
// failed read ends it; the device's error says so.
QByteArray readBounded(QIODevice &device, qint64 limit);
