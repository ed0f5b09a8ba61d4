#pragma once
// First-match lookups shared by the offer parser and the database's indexes.
#include "datafiles.h"

#include <QHash>
#include <QVector>

#include <algorithm>
#include <vector>

// Keeps the first position of a key: every lookup answers with the first match.
template <typename K>
void insertFirst(QHash<K, int> &hash, const K &key, int value)
{
    if (!hash.contains(key))
        hash.insert(key, value);
}

// First-match lookup of an exchanger by id, flat when the ids are dense enough.
class ExchangerIds {
public:
    explicit ExchangerIds(const QVector<TRecObmenniks> &obmenniks)
    {
        if (obmenniks.isEmpty())
            return;
        long long lo = obmenniks[0].id, hi = obmenniks[0].id;
        for (const auto &o : obmenniks) {
            lo = std::min<long long>(lo, o.id);
            hi = std::max<long long>(hi, o.id);
        }
        if (hi - lo < 4LL * obmenniks.size() + 4096) {
            m_base = lo;
            m_flat.assign(size_t(hi - lo + 1), -1);
            for (int i = int(obmenniks.size()) - 1; i >= 0; --i)
                m_flat[size_t(obmenniks[i].id - lo)] = i;
        } else {
            for (int i = 0; i < obmenniks.size(); ++i)
                insertFirst(m_hash, obmenniks[i].id, i);
        }
    }

    int find(int id) const
    {
        if (!m_flat.empty()) {
            const long long at = static_cast<long long>(id) - m_base;
            return at >= 0 && at < static_cast<long long>(m_flat.size()) ? m_flat[size_t(at)] : -1;
        }
        return m_hash.value(id, -1);
    }

private:
    long long m_base = 0;
    std::vector<int> m_flat;
    QHash<int, int> m_hash;
};
