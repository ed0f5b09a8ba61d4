#include "generate.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <utility>

namespace gen_rates {

namespace {

using PairCounts = std::unordered_map<quint64, quint32>; // from * v + to -> offers

// Counts one more offer for a pair: a popular one by weight, or when those keep being full,
// the next open pair from a random start.
void countOneOffer(PairCounts &perPair, const WeightedPick &currencyPick, quint64 v, qint64 cap, Rng &rng)
{
    for (int misses = 0; misses < 64; ++misses) {
        const quint64 a = currencyPick.pick(rng), b = currencyPick.pick(rng);
        if (a != b) {
            quint32 &c = perPair[a * v + b];
            if (c < cap) {
                ++c;
                return;
            }
        }
    }
    const quint64 total = v * v;
    quint64 key = (quint64(rng.below(1u << 31)) * 2147483648u + rng.below(1u << 31)) % total;
    for (;; key = (key + 1) % total) {
        if (key / v == key % v)
            continue;
        quint32 &c = perPair[key];
        if (c < cap) {
            ++c;
            return;
        }
    }
}

// How many offers each pair of currencies gets, sorted by pair (map order is not portable).
// Popularity falls with list position, so the pairs of the first few currencies get hundreds
// of offers and most of the rest few or none.
std::vector<std::pair<quint64, quint32>> offersPerPair(quint64 v, qint64 cap, qint64 distinct, Rng &rng)
{
    std::vector<double> cw(v);
    for (size_t i = 0; i < v; ++i)
        cw[i] = 1.0 / double(i + 1);
    const WeightedPick currencyPick(cw);

    PairCounts perPair;
    perPair.reserve(size_t(std::min<qint64>(distinct, qint64(v * (v - 1)))));
    for (qint64 n = 0; n < distinct; ++n)
        countOneOffer(perPair, currencyPick, v, cap, rng);

    std::vector<std::pair<quint64, quint32>> pairs(perPair.begin(), perPair.end());
    std::sort(pairs.begin(), pairs.end());
    return pairs;
}

// Which exchangers quote each pair, by their weights, none twice for a pair.
void drawExchangers(const std::vector<std::pair<quint64, quint32>> &pairs, quint64 v, const std::vector<double> &ew,
                    std::vector<Offer> &offers, Rng &rng)
{
    const size_t o = ew.size();
    const WeightedPick exchangerPick(ew);
    std::vector<quint32> stamp(o, 0);
    std::vector<std::pair<double, quint32>> keys(o);
    quint32 round = 0;
    for (const auto &[key, count] : pairs) {
        const quint32 from = quint32(key / v), to = quint32(key % v);
        if (count * 4 <= o) {
            // Few offers: draw by weight, skipping repeats.
            ++round;
            for (quint32 k = 0; k < count;) {
                const size_t e = exchangerPick.pick(rng);
                if (stamp[e] == round)
                    continue;
                stamp[e] = round;
                offers.push_back({from, to, quint32(e), false});
                ++k;
            }
        } else {
            // Many offers: weighted sampling without replacement by random keys.
            for (size_t e = 0; e < o; ++e)
                keys[e] = {std::log(1.0 - rng.uniform()) / ew[e], quint32(e)};
            std::nth_element(keys.begin(), keys.begin() + (count - 1), keys.end(),
                             [](const auto &x, const auto &y) { return x > y; });
            for (quint32 k = 0; k < count; ++k)
                offers.push_back({from, to, keys[k].second, false});
        }
    }
}

// Repeats `seconds` distinct offers as the same exchanger's second offer for the pair.
void addSecondOffers(std::vector<Offer> &offers, qint64 seconds, Rng &rng)
{
    std::vector<quint32> index(offers.size());
    std::iota(index.begin(), index.end(), 0u);
    for (qint64 k = 0; k < seconds; ++k) {
        std::swap(index[size_t(k)], index[size_t(k) + rng.below(index.size() - size_t(k))]);
        Offer again = offers[index[size_t(k)]];
        again.second = true;
        offers.push_back(again);
    }
}

} // namespace

qint64 exchangersPerPair(int obmenniks) { return std::max(1, obmenniks * 3 / 4); }

std::vector<Offer> makeOffers(const std::vector<Currency> &currencies, const std::vector<Exchanger> &exchangers,
                              qint64 kurses, Rng &rng)
{
    const quint64 v = currencies.size();
    const qint64 cap = exchangersPerPair(int(exchangers.size()));
    const qint64 capacity = qint64(v * (v - 1)) * cap;
    // A few exchangers post a second offer for a pair (another amount range).
    qint64 seconds = kurses * 3 / 100;
    qint64 distinct = kurses - seconds;
    if (distinct > capacity) {
        distinct = capacity;
        seconds = kurses - distinct;
    }
    const auto pairs = offersPerPair(v, cap, distinct, rng);

    std::vector<double> ew(exchangers.size());
    for (size_t i = 0; i < exchangers.size(); ++i)
        ew[i] = exchangers[i].weight;
    std::vector<Offer> offers;
    offers.reserve(size_t(kurses));
    drawExchangers(pairs, v, ew, offers, rng);
    addSecondOffers(offers, seconds, rng);
    rng.shuffle(offers);
    return offers;
}

} // namespace gen_rates
