#pragma once
// The benchmarks' database: generated once per run, 250 currencies, 450 exchangers and
// 300,000 offers, and its busiest pair of currencies.
#include "ratesdb/ratesdb.h"

#include <QHash>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <utility>

using namespace Qt::StringLiterals;

inline void GenerateDatabase(const QString &dir)
{
    QProcess gen;
    gen.start(QStringLiteral(PULTARO_BIN_DIR "/pultaro-gen-rates"),
              {u"--out"_s, dir, u"--valutas"_s, u"250"_s, u"--obmenniks"_s, u"450"_s, u"--kurses"_s, u"300000"_s});
    if (!gen.waitForFinished(120000) || gen.exitCode() != 0) {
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
