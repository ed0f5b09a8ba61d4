/*
 * Turns one reload's database into what the history keeps. alertPairs reads the stored alert
 * request lines into pairs by name. pairsToRecord merges the watched pairs, the shown pair and the
 * alert pairs into one list. pointOfPair then works out, for each pair in that list, the offers
 * that pass the filters, their reserve sum and the best offer.
 */
#include "historypoint.h"

#include "alerts/zay.h"
#include "bestrates/besttable.h"
#include "util/errors.h"

std::optional<HistoryPoint> pointOfPair(const RatesDb &db, const HistoryPair &pair, const QDateTime &dbDate,
                                        const QDateTime &recorded)
{
    const int fromAt = db.IndexOfValuta(pair.from);
    const int toAt = db.IndexOfValuta(pair.to);
    if (fromAt < 0 || toAt < 0)
        return std::nullopt;
    HistoryPoint p;
    p.pair = pair;
    p.dbDate = dbDate;
    p.recorded = recorded;
    p.fromId = db.Valutas[fromAt].id;
    p.toId = db.Valutas[toAt].id;

    const std::span<const PairOffer> offers = db.ratesOfPair(p.fromId, p.toId);
    QVector<RatedOffer> candidates;
    candidates.reserve(qsizetype(offers.size()));
    for (size_t i = 0; i < offers.size(); ++i) {
        const PairOffer &o = offers[i];
        // Written as negated comparisons so that a NaN reserve or rate fails too and is skipped.
        // An exchanger whose bl is 0 is skipped as well.
        if (!(o.reserve > 0) || !(o.rate > 0) || db.Obmenniks[o.exchanger].bl == 0)
            continue;
        candidates.push_back({o.rate, int(i)});
        p.reserveSum += o.reserve;
    }
    p.offers = int(candidates.size());
    // A known pair without a passing offer still gives a point, with hasOffer false, offers 0 and
    // reserveSum 0.
    if (candidates.isEmpty())
        return p;
    // The first row of the table, equal rates included: the table's own sort decides.
    quickSortByRateFirst(candidates, 1);
    const PairOffer &best = offers[size_t(candidates.front().offer)];
    const TRecObmenniks &exchanger = db.Obmenniks[best.exchanger];
    p.hasOffer = true;
    // Inverted into units received per unit given: an offer rate of 80 is kept as 0.0125.
    p.rate = 1.0 / best.rate;
    p.exchangerId = exchanger.id;
    p.exchangerName = exchanger.name;
    p.reserve = best.reserve;
    return p;
}

QVector<HistoryPair> alertPairs(const QList<QByteArray> &zayLines, const RatesDb &db)
{
    QVector<HistoryPair> pairs;
    for (const QByteArray &line : zayLines) {
        TRecZay z;
        try {
            z = parseZayLine(line);
        } catch (const PultaroError &) {
            continue; // the alert check reports it; the history only skips it
        }
        // An id that db does not know gives an empty name, so the request is dropped below.
        HistoryPair pair{db.ValutaNameById(z.first), db.ValutaNameById(z.change)};
        if (!pair.from.isEmpty() && !pair.to.isEmpty())
            pairs.push_back(pair);
    }
    return pairs;
}

QVector<HistoryPair> pairsToRecord(const QVector<HistoryPair> &watched, const HistoryPair &shown,
                                   const QVector<HistoryPair> &alerts)
{
    QVector<HistoryPair> pairs;
    auto add = [&pairs](const HistoryPair &p) {
        // The first occurrence keeps its place: a shown pair that is also watched stays where the
        // watched list put it.
        if (!p.from.isEmpty() && !p.to.isEmpty() && p.from != p.to && !pairs.contains(p))
            pairs.push_back(p);
    };
    for (const HistoryPair &p : watched)
        add(p);
    add(shown);
    for (const HistoryPair &p : alerts)
        add(p);
    return pairs;
}
