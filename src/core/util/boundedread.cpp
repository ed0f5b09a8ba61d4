/*
 * Reads chunk by chunk until one byte past the limit, or until the device ends or fails.
 */
#include "boundedread.h"

#include <QIODevice>

#include <algorithm>

QByteArray readBounded(QIODevice &device, qint64 limit)
{
    QByteArray data;
    char buffer[65536];
    while (data.size() <= limit) {
        // Asks for no more than limit + 1 minus what is held, so the total stops at exactly limit
        // + 1.
        const qint64 n = device.read(buffer, std::min<qint64>(qint64(sizeof buffer), limit + 1 - data.size()));
        if (n <= 0)
            break;
        data.append(buffer, n);
    }
    return data;
}
