#pragma once
// The benchmarks' database: generated once per run, 250 currencies, 450 exchangers and
// 300,000 offers, and its busiest pair of currencies.
#include "ratesdb/ratesdb.h"
#include "serverprocess.h"

#include <QHash>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

inline void GenerateDatabase(const QString &dir)
{
    if (!GenerateRates(dir, 250, 450, 300000)) {
        std::fprintf(stderr, "generator failed\n");
        std::exit(1);
    }
}

// The pair with the most offers, by name: the worst case of a keystroke in the calculator.
inline std::pair<QString, QString> BusiestPair(const RatesDb &db)
{
    QHash<quint64, int> counts;
    quint64 best = 0;
    for (const auto &k : db.Kurses) {
        const quint64 key = (quint64(quint32(k.from_id)) << 32) | quint32(k.to_id);
        if (++counts[key] > counts.value(best))
            best = key;
    }
    std::fprintf(stderr, "busiest pair: %d offers\n", counts.value(best));
    return {db.ValutaNameById(int(best >> 32)), db.ValutaNameById(int(best & 0xffffffffu))};
}
