#pragma once
#include "datafiles.h"

#include <QHash>
#include <QString>
#include <QVector>

#include <memory>
#include <span>
#include <vector>

// What the alert check reads of one offer, kept beside the pair index so that a pass over a
// pair's offers reads one block of memory instead of records scattered over the whole array.
struct PairOffer {
    double rate = 0;
    double reserve = 0;
    int exchanger = -1; // position in Obmenniks
};

// Builds the offers' part of the index while the offers are still arriving (the parse of a
// streamed 3.dat hands over each block's offers as it reads them), so that a reload has little
// left to do after its last line. RatesDb::reindexFrom then gives the index reindex gives.
class OfferIndexer {
public:
    // expectedOffers: room set aside at the start; more offers are taken too.
    OfferIndexer(const QVector<TRecObmenniks> &obmenniks, qsizetype expectedOffers);
    ~OfferIndexer();
    OfferIndexer(const OfferIndexer &) = delete;
    OfferIndexer &operator=(const OfferIndexer &) = delete;

    // The next offers, in file order.
    void add(const TRecKurses *offers, qsizetype count);

private:
    friend class RatesDb;
    std::unique_ptr<const ExchangerIds> m_exchangers;
    std::vector<int> m_exchanger;  // per offer, position in Obmenniks
    std::vector<int> m_slotOf;     // per offer, its pair's slot
    std::vector<int> m_counts;     // per slot, its offers
    QHash<quint64, int> m_slots;   // pair to slot, in the order pairs first appear
    long long m_lo = 0, m_hi = -1; // range of the currency ids seen
};

// One published set of offers with its lookups. Lookups keep first-match semantics (ids and
// names need not be unique) but answer from indexes built by reindex(), because the table and
// the selector marks use them on every keystroke of the calculator.
class RatesDb {
public:
    QVector<TRecValutas> Valutas;
    QVector<TRecValutas> UsedValutas;
    QVector<TRecValutas> NoUsedValutas;
    QVector<TRecObmenniks> Obmenniks;
    QVector<TRecKurses> Kurses;
    int skippedOffers = 0; // offers whose exchanger is not in Obmenniks; dropped at load

    // Rebuilds every index; needed after the arrays change (a load, a reorder of Obmenniks).
    void reindex();
    // The same from an indexer that was handed every offer of Kurses, in order.
    void reindexFrom(OfferIndexer &offers);
    // Only the lookups by id and name, and the exchanger of every offer: the offers of a pair
    // are then found by nobody until indexPair() or reindex().
    void reindexNames();
    // The offers of one pair, after reindexNames(): what one table of best rates reads, without
    // laying out every pair. Other pairs have no offers until reindex().
    void indexPair(int fromId, int toId);

    int IndexOfObmennik(int id) const;
    int IndexOfObmennikByName(const QString &name) const;
    int IndexOfValuta(const QString &name) const;
    QString ValutaNameById(int id) const;
    int ValutaIdByName(const QString &name) const;

    // Rebuilds UsedValutas and NoUsedValutas from the stored list of unused currencies
    // (parseValutaIds: items that are not ids are skipped).
    void SplitUsedValutas(const QString &list);

    // Positions in Kurses of the offers from one currency to another, in file order.
    std::span<const int> offersOfPair(int fromId, int toId) const;
    // The rates, reserves and exchangers of the same offers, in the same order.
    std::span<const PairOffer> ratesOfPair(int fromId, int toId) const;
    PairOffer pairOfferAt(int i) const { return {Kurses[i].rate, Kurses[i].reserve, m_offerExchanger[i]}; }
    // Position in Obmenniks of the exchanger of the offer at position i of Kurses.
    int exchangerOfOffer(int i) const { return m_offerExchanger[i]; }

private:
    int pairSlot(int fromId, int toId) const;
    void indexNames();
    void fillPairs(const std::vector<int> &counts, const std::vector<int> &slotOf);

    QHash<int, int> m_obmById;
    QHash<QString, int> m_obmByName;
    QHash<QString, int> m_valByName;
    QHash<int, int> m_valById;
    // Offers grouped by pair, in file order within a pair: the pair's slot gives the range
    // m_pairStart[slot] .. m_pairStart[slot + 1] of m_pairOffers.
    // The slot of a pair: a flat table by the two ids when they lie within MaxFlatPairSpan of
    // each other (m_pairSpan > 0), a hash otherwise.
    static constexpr long long MaxFlatPairSpan = 1024;
    int m_pairBase = 0;
    int m_pairSpan = 0;
    QVector<int> m_pairTable;
    QHash<quint64, int> m_pairSlot;
    QVector<int> m_pairStart;
    QVector<int> m_pairOffers;
    QVector<PairOffer> m_pairRates; // beside m_pairOffers
    QVector<int> m_offerExchanger;
};

// What a load indexes: everything, or what reindexNames() does (for one table, see indexPair).
enum class DbIndex { Full, Names };

// Loads 1.dat, 2.dat and 3.dat from a directory into a new database; nothing is kept when one
// of them fails. indexNs, when given, receives the time the indexes took.
// A set stop flag makes it raise LoadStopped soon.
RatesDb LoadDatabase(const QString &dir, const QString &noUsedValutas, qint64 *indexNs = nullptr,
                     const StopFlag *stop = nullptr, DbIndex index = DbIndex::Full);
