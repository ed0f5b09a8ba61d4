/*
 * Reads and writes the stored list of unused currency ids, and merges a window's choice into it.
 * parseValutaIds splits the text and joinValutaIds writes it back. noUsedValutasAfterChoice uses
 * both so that stored ids the window never showed are kept.
 */
#include "valutaids.h"

#include "util/textutil.h"

#include <QSet>

QVector<int> parseValutaIds(const QString &list)
{
    QVector<int> ids;
    qsizetype pos = 0;
    while (pos < list.size()) {
        // An item is an optional sign and the text up to the next "-", which separates.
        const qsizetype end = list.indexOf(u'-', list[pos] == u'-' ? pos + 1 : pos);
        const qsizetype stop = end < 0 ? list.size() : end;
        const QByteArray item = QStringView(list).sliced(pos, stop - pos).toLatin1();
        int id = 0;
        if (parseIntBytes(item, id))
            ids.push_back(id);
        // A trailing "-" moves pos to the end, so no empty item follows it.
        pos = end < 0 ? list.size() : end + 1;
    }
    return ids;
}

QString joinValutaIds(const QVector<int> &ids)
{
    QString text;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += u'-';
        text += QString::number(ids[i]);
    }
    return text;
}

QString noUsedValutasAfterChoice(const QString &stored, const QVector<int> &listedIds, const QVector<int> &unusedIds)
{
    // Sets: a hand-made list may hold very many ids.
    const QSet<int> listed(listedIds.cbegin(), listedIds.cend());
    QSet<int> taken(unusedIds.cbegin(), unusedIds.cend());
    QVector<int> ids = unusedIds;
    for (int id : parseValutaIds(stored)) {
        // A stored id is added at most once, and never when the window listed it or already marked
        // it unused.
        if (!listed.contains(id) && !taken.contains(id)) {
            taken.insert(id);
            ids.push_back(id);
        }
    }
    return joinValutaIds(ids);
}
