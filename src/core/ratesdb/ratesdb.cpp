/*
 * Loads the three data files into a RatesDb and builds the lookups its readers use: first-match
 * hashes by id and by name, the exchanger position of each offer, and the offers grouped by
 * currency pair. reindex() groups the pairs itself, reindexFrom() takes the slots an OfferIndexer
 * counted while the offers were parsed, reindexNames() skips the grouping, and indexPair() groups
 * a single pair. The full grouping is a counting sort: each pair gets a slot in first-appearance
 * order, and fillPairs() lays the offers out slot by slot. offersOfPair() and ratesOfPair() find a
 * slot through a flat table or a hash and return a range of that layout.
 */
#include "ratesdb.h"

#include "exchangerids.h"
#include "valutaids.h"

#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// The from id goes in the high 32 bits and the to id in the low 32, both as unsigned, so
// reindexFrom can split the key back into signed ids. For example, pairKey(1, 2) is
// 0x0000000100000002.
static quint64 pairKey(int fromId, int toId) { return (quint64(quint32(fromId)) << 32) | quint32(toId); }

RatesDb LoadDatabase(const QString &dir, const QString &noUsedValutas, qint64 *indexNs, const StopFlag *stop,
                     DbIndex index)
{
    // Checked between stages, so a stop raises LoadStopped before the next file is read and no
    // partly loaded database is returned.
    const auto checkStop = [stop] {
        if (stop && stop->load(std::memory_order_relaxed))
            throw LoadStopped();
    };
    const QString base = dir.endsWith(u'/') ? dir : dir + u'/';
    RatesDb db;
    db.Valutas = LoadValutas(base + QStringLiteral("1.dat"));
    // Needs only Valutas, so it runs before the other files load.
    db.SplitUsedValutas(noUsedValutas);
    checkStop();
    db.Obmenniks = LoadObmenniks(base + QStringLiteral("2.dat"));
    checkStop();
    db.Kurses = LoadKurses(base + QStringLiteral("3.dat"), db.Obmenniks, &db.skippedOffers, stop);
    checkStop();
    // Times only the indexing, not the file loads.
    QElapsedTimer clock;
    clock.start();
    if (index == DbIndex::Full)
        db.reindex();
    else
        db.reindexNames();
    if (indexNs)
        *indexNs = clock.nsecsElapsed();
    return db;
}

// Room for n ints, advised for large pages before anything is written.
static void reserveInts(std::vector<int> &v, qsizetype n)
{
    v.reserve(size_t(n));
    // reserve() only allocates, so the advice covers the whole buffer before any element is
    // written.
    adviseLargePages(v.data(), size_t(n) * sizeof(int));
}

template <typename T>
static void resizeFresh(QVector<T> &v, qsizetype n)
{
    // Clearing first means resize() value-initializes all n elements in the fresh, advised buffer.
    v.clear();
    v.reserve(n);
    adviseLargePages(v.constData(), size_t(n) * sizeof(T));
    v.resize(n);
}

OfferIndexer::OfferIndexer(const QVector<TRecObmenniks> &obmenniks, qsizetype expectedOffers)
    : m_exchangers(std::make_unique<ExchangerIds>(obmenniks))
{
    reserveInts(m_exchanger, expectedOffers);
    reserveInts(m_slotOf, expectedOffers);
}

OfferIndexer::~OfferIndexer() = default;

void OfferIndexer::add(const TRecKurses *offers, qsizetype count)
{
    // The range of the ids decides between a flat table and a hash only at the end: until then
    // the pairs' slots are found by hash, which costs nothing while the unpack is the slower.
    for (qsizetype i = 0; i < count; ++i) {
        const TRecKurses &k = offers[i];
        // The range starts out empty (lo 0, hi -1), so the first offer seeds it. Otherwise 0 would
        // count as seen: ids 500..700 would give lo 0 instead of 500.
        if (m_hi < m_lo)
            m_lo = m_hi = k.from_id;
        m_lo = std::min<long long>(m_lo, std::min(k.from_id, k.to_id));
        m_hi = std::max<long long>(m_hi, std::max(k.from_id, k.to_id));
        // Holds -1 when the exchanger's id is not in Obmenniks.
        m_exchanger.push_back(m_exchangers->find(k.obmennik_id));
        auto it = m_slots.find(pairKey(k.from_id, k.to_id));
        if (it == m_slots.end()) {
            // Slots are numbered in the order pairs first appear, and counts grows along with
            // them.
            it = m_slots.insert(pairKey(k.from_id, k.to_id), int(m_counts.size()));
            m_counts.push_back(0);
        }
        m_slotOf.push_back(*it);
        ++m_counts[size_t(*it)];
    }
}

void RatesDb::reindexFrom(OfferIndexer &offers)
{
    const int n = int(Kurses.size());
    // A count mismatch means the indexer did not see Kurses as it now is, so everything is rebuilt
    // from Kurses.
    if (offers.m_slotOf.size() != size_t(n)) {
        reindex(); // not every offer went through the indexer
        return;
    }
    indexNames();
    resizeFresh(m_offerExchanger, n);
    if (n > 0)
        std::memcpy(m_offerExchanger.data(), offers.m_exchanger.data(), size_t(n) * sizeof(int));
    m_pairSlot.clear();
    m_pairTable.clear();
    m_pairSpan = 0;
    // Uses the same limit as reindex(), so both paths give the same layout. A span of at most 1024
    // ids bounds the table at 1024 × 1024 ints.
    if (n > 0 && offers.m_hi - offers.m_lo < MaxFlatPairSpan) {
        m_pairBase = int(offers.m_lo);
        m_pairSpan = int(offers.m_hi - offers.m_lo + 1);
        m_pairTable.fill(-1, qsizetype(m_pairSpan) * m_pairSpan);
        for (auto it = offers.m_slots.cbegin(); it != offers.m_slots.cend(); ++it) {
            // Splits the key back into signed ids as pairKey packed them.
            const int from = int(qint32(quint32(it.key() >> 32)));
            const int to = int(qint32(quint32(it.key())));
            m_pairTable[qsizetype(from - m_pairBase) * m_pairSpan + (to - m_pairBase)] = it.value();
        }
    } else {
        // Moves the indexer's hash in rather than copying it, which leaves the indexer's hash
        // moved-from.
        m_pairSlot = std::move(offers.m_slots);
    }
    fillPairs(offers.m_counts, offers.m_slotOf);
}

void RatesDb::indexNames()
{
    // Each map is cleared and refilled. Because of insertFirst, a duplicate id or name answers
    // with its earliest position.
    m_obmById.clear();
    m_obmByName.clear();
    m_valByName.clear();
    m_valById.clear();
    m_obmById.reserve(Obmenniks.size());
    m_obmByName.reserve(Obmenniks.size());
    for (int i = 0; i < Obmenniks.size(); ++i) {
        insertFirst(m_obmById, Obmenniks[i].id, i);
        insertFirst(m_obmByName, Obmenniks[i].name, i);
    }
    for (int i = 0; i < Valutas.size(); ++i) {
        insertFirst(m_valByName, Valutas[i].name, i);
        insertFirst(m_valById, Valutas[i].id, i);
    }
}

void RatesDb::reindex()
{
    indexNames();
    // A counting sort by pair: one slot lookup per offer and no small allocations. The loops
    // work on raw pointers: an element access of a QVector checks for sharing every time,
    // which cost more than the sort itself.
    const ExchangerIds exchangers(Obmenniks);
    const int n = int(Kurses.size());
    const TRecKurses *kurses = Kurses.constData();
    resizeFresh(m_offerExchanger, n);
    int *offerExchanger = m_offerExchanger.data();
    std::vector<int> slotOf;
    reserveInts(slotOf, n);
    slotOf.resize(size_t(n));
    std::vector<int> counts;
    m_pairSlot.clear();
    m_pairTable.clear();
    m_pairSpan = 0;
    // Currency ids are mostly a few hundred small numbers: the pairs' slots then sit in a flat
    // table indexed by the two ids, which costs a fraction of a hash probe per offer.
    long long lo = 0, hi = -1;
    for (int i = 0; i < n; ++i) {
        const TRecKurses &k = kurses[i];
        if (hi < lo)
            lo = hi = k.from_id;
        lo = std::min<long long>(lo, std::min(k.from_id, k.to_id));
        hi = std::max<long long>(hi, std::max(k.from_id, k.to_id));
    }
    // With ids 1..300 the table has 300 × 300 = 90000 entries, all -1 until a pair takes a slot.
    if (n > 0 && hi - lo < MaxFlatPairSpan) {
        m_pairBase = int(lo);
        m_pairSpan = int(hi - lo + 1);
        m_pairTable.fill(-1, qsizetype(m_pairSpan) * m_pairSpan);
        int *table = m_pairTable.data();
        for (int i = 0; i < n; ++i) {
            const TRecKurses &k = kurses[i];
            offerExchanger[i] = exchangers.find(k.obmennik_id);
            // The row is the from id and the column is the to id, both offset by m_pairBase.
            int &slot = table[qsizetype(k.from_id - m_pairBase) * m_pairSpan + (k.to_id - m_pairBase)];
            // A negative entry marks a pair not seen yet. Slot numbers follow first appearance, as
            // in the hash path.
            if (slot < 0) {
                slot = int(counts.size());
                counts.push_back(0);
            }
            slotOf[size_t(i)] = slot;
            ++counts[size_t(slot)];
        }
    } else {
        m_pairSlot.reserve(n / 4 + 16);
        for (int i = 0; i < n; ++i) {
            const TRecKurses &k = kurses[i];
            offerExchanger[i] = exchangers.find(k.obmennik_id);
            auto it = m_pairSlot.find(pairKey(k.from_id, k.to_id));
            if (it == m_pairSlot.end()) {
                it = m_pairSlot.insert(pairKey(k.from_id, k.to_id), int(counts.size()));
                counts.push_back(0);
            }
            slotOf[size_t(i)] = *it;
            ++counts[size_t(*it)];
        }
    }
    fillPairs(counts, slotOf);
}

void RatesDb::reindexNames()
{
    indexNames();
    const ExchangerIds exchangers(Obmenniks);
    const int n = int(Kurses.size());
    const TRecKurses *kurses = Kurses.constData();
    resizeFresh(m_offerExchanger, n);
    int *offerExchanger = m_offerExchanger.data();
    for (int i = 0; i < n; ++i)
        offerExchanger[i] = exchangers.find(kurses[i].obmennik_id);
    m_pairSlot.clear();
    m_pairTable.clear();
    m_pairSpan = 0;
    // With no slots and an empty table and hash, pairSlot() answers -1 for every pair, so both
    // span queries return empty.
    m_pairStart = {0};
    m_pairOffers.clear();
    m_pairRates.clear();
}

void RatesDb::indexPair(int fromId, int toId)
{
    const int n = int(Kurses.size());
    // The exchanger positions must match Kurses before they are copied into m_pairRates.
    if (m_offerExchanger.size() != n)
        reindexNames();
    const TRecKurses *kurses = Kurses.constData();
    const int *offerExchanger = m_offerExchanger.constData();
    m_pairSlot.clear();
    m_pairTable.clear();
    m_pairSpan = 0;
    m_pairOffers.clear();
    m_pairRates.clear();
    // A linear scan over all offers, which keeps file order within the pair.
    for (int i = 0; i < n; ++i)
        if (kurses[i].from_id == fromId && kurses[i].to_id == toId) {
            m_pairOffers.push_back(i);
            m_pairRates.push_back({kurses[i].rate, kurses[i].reserve, offerExchanger[i]});
        }
    // The only pair in the index sits at slot 0 of the hash. m_pairSpan is 0, so every other pair
    // finds no slot.
    m_pairSlot.insert(pairKey(fromId, toId), 0);
    m_pairStart = {0, int(m_pairOffers.size())};
}

// Lays the offers out pair by pair: where each pair's offers begin, then each offer in its place.
void RatesDb::fillPairs(const std::vector<int> &counts, const std::vector<int> &slotOf)
{
    const int n = int(Kurses.size());
    const TRecKurses *kurses = Kurses.constData();
    const int *offerExchanger = m_offerExchanger.constData();
    // Prefix sums of the counts: counts {3, 1, 2} give pairStart {0, 3, 4, 6}.
    m_pairStart.resize(qsizetype(counts.size()) + 1);
    int *pairStart = m_pairStart.data();
    pairStart[0] = 0;
    for (size_t s = 0; s < counts.size(); ++s)
        pairStart[s + 1] = pairStart[s] + counts[s];
    resizeFresh(m_pairOffers, n);
    resizeFresh(m_pairRates, n);
    int *pairOffers = m_pairOffers.data();
    PairOffer *pairRates = m_pairRates.data();
    // Each slot has a write cursor that starts at its pairStart. Offers visited in file order
    // therefore stay in file order within their pair.
    std::vector<int> fill(pairStart, pairStart + counts.size());
    for (int i = 0; i < n; ++i) {
        const int at = fill[size_t(slotOf[size_t(i)])]++;
        pairOffers[at] = i;
        pairRates[at] = {kurses[i].rate, kurses[i].reserve, offerExchanger[i]};
    }
}

// Each of these lookups returns the first match, or -1 when the name or id is unknown.
int RatesDb::IndexOfObmennik(int id) const { return m_obmById.value(id, -1); }

int RatesDb::IndexOfObmennikByName(const QString &name) const { return m_obmByName.value(name, -1); }

int RatesDb::IndexOfValuta(const QString &name) const { return m_valByName.value(name, -1); }

QString RatesDb::ValutaNameById(int id) const
{
    const int at = m_valById.value(id, -1);
    // Returns an empty string for an unknown id.
    return at < 0 ? QString() : Valutas[at].name;
}

int RatesDb::ValutaIdByName(const QString &name) const
{
    // Returns 0 both when there are no currencies and when the name is unknown.
    if (Valutas.isEmpty())
        return 0;
    const int at = IndexOfValuta(name);
    return at < 0 ? 0 : Valutas[at].id;
}

void RatesDb::SplitUsedValutas(const QString &list)
{
    UsedValutas.clear();
    NoUsedValutas.clear();
    QSet<int> ids;
    // Listed ids that no currency has are simply never matched. Both lists keep the order of
    // Valutas.
    if (!Valutas.isEmpty())
        for (int id : parseValutaIds(list))
            ids.insert(id);
    for (const TRecValutas &v : Valutas) {
        if (ids.contains(v.id))
            NoUsedValutas.push_back(v);
        else
            UsedValutas.push_back(v);
    }
}

int RatesDb::pairSlot(int fromId, int toId) const
{
    // The offsets are computed in long long, so an id far from m_pairBase cannot overflow. An id
    // outside the table means the pair has no offers.
    if (m_pairSpan > 0) {
        const long long f = static_cast<long long>(fromId) - m_pairBase;
        const long long t = static_cast<long long>(toId) - m_pairBase;
        if (f >= 0 && f < m_pairSpan && t >= 0 && t < m_pairSpan)
            return m_pairTable[qsizetype(f) * m_pairSpan + qsizetype(t)];
        return -1;
    }
    return m_pairSlot.value(pairKey(fromId, toId), -1);
}

std::span<const int> RatesDb::offersOfPair(int fromId, int toId) const
{
    const int slot = pairSlot(fromId, toId);
    if (slot < 0)
        return {};
    const int from = m_pairStart[slot];
    // A slot's offers run from m_pairStart[slot] up to m_pairStart[slot + 1].
    return std::span<const int>(m_pairOffers.constData() + from, size_t(m_pairStart[slot + 1] - from));
}

std::span<const PairOffer> RatesDb::ratesOfPair(int fromId, int toId) const
{
    const int slot = pairSlot(fromId, toId);
    if (slot < 0)
        return {};
    const int from = m_pairStart[slot];
    return std::span<const PairOffer>(m_pairRates.constData() + from, size_t(m_pairStart[slot + 1] - from));
}
