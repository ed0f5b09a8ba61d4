#include "routes.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

constexpr double Infinity = std::numeric_limits<double>::infinity();

// The currencies a chain may pass: each id once, in the order of Valutas (ids need not be unique
// there; the first record of an id names it).
QVector<int> distinctIds(const RatesDb &db)
{
    QVector<int> ids;
    QSet<int> seen;
    ids.reserve(db.Valutas.size());
    for (const TRecValutas &v : db.Valutas)
        if (!seen.contains(v.id)) {
            seen.insert(v.id);
            ids.push_back(v.id);
        }
    return ids;
}

using Hop = RouteOffer;

struct Chain {
    std::array<int, MaxRouteHops + 1> ids{};
    std::array<int, MaxRouteHops + 1> places{}; // the same currencies' places in the index
    int hops = 0;
};

// Fewer hops first, then the ids along the chain.
bool chainBefore(const Chain &a, const Chain &b)
{
    if (a.hops != b.hops)
        return a.hops < b.hops;
    return std::lexicographical_compare(a.ids.begin(), a.ids.begin() + a.hops + 1, b.ids.begin(),
                                        b.ids.begin() + b.hops + 1);
}

// A chain of currencies with the best value it could reach, which no choice of its offers beats.
// Small, since there is one for nearly every pair of middle currencies: the first and last
// currencies are the search's, and -1 stands for no middle currency there.
struct Candidate {
    double bound = 0;
    int x = -1; // places in the index of the middle currencies
    int y = -1;
};

// Give mode: what the offers of the pair from `from` to `to` can pass on when what arrives lies
// between lo and hi: at least lo at the pair's highest rate, at most the most any offer that
// holds lo gives for hi or holds. False when no offer holds even lo: then no amount that can
// arrive holds, which is what cuts most chains when the amount is large. Pairs into a busy
// currency have hundreds of offers and are read for every chain: the offers are by rate, so the
// scan ends at the first rate that cannot beat what is found.
bool passGive(const RouteIndex &index, qsizetype from, qsizetype to, double &lo, double &hi)
{
    const std::span<const RouteOffer> hops = index.pair(from, to);
    if (hops.empty())
        return false;
    const double least = lo / hops.back().rate;
    if (!(least <= index.largest[size_t(from * index.size() + to)]))
        return false;
    double most = -Infinity;
    for (const RouteOffer &h : hops) {
        const double mostHere = hi / h.rate;
        if (mostHere <= most)
            break;
        if (lo / h.rate <= h.reserve)
            most = std::max(most, std::min(mostHere, h.reserve));
    }
    if (most == -Infinity)
        return false;
    lo = least;
    hi = most;
    return true;
}

// A chain's best offers and the value they reach.
struct Evaluated {
    double value = 0;
    std::array<int, MaxRouteHops> chosen{}; // positions in the hops' lists
};

class RouteSearch {
public:
    RouteSearch(const RouteIndex &index, const RouteQuery &q)
        : m_index(index), m_q(q), m_give(q.mode == RouteMode::Give), m_n(index.size())
    {
    }

    RouteResult run();

private:
    // Is value a better than b in this mode?
    bool better(double a, double b) const { return m_give ? a > b : a < b; }
    bool ranksBefore(double va, const Chain &a, double vb, const Chain &b) const
    {
        if (va != vb)
            return better(va, vb);
        return chainBefore(a, b);
    }
    size_t pairOf(int from, int to) const { return size_t(from * m_n + to); }
    std::span<const Hop> hopsOf(const Chain &c, int level) const
    {
        return m_index.pair(c.places[level], c.places[level + 1]);
    }
    // Give mode: what an amount received before hop `level` could grow to by the end on the
    // lowest rates, never above a pair's largest reserve. Worked out in the order of the amounts,
    // so that a chain whose lowest rates hold reaches it to the last digit.
    double reachGive(const Chain &c, int level, double amount) const
    {
        for (int i = level; i < c.hops; ++i) {
            const size_t p = pairOf(c.places[i], c.places[i + 1]);
            amount = std::min(amount / m_index.lowest[p], m_index.largest[p]);
        }
        return amount;
    }
    // Receive mode: the least the start could cost on the lowest rates; infinity when even
    // those ask more of a hop than its largest reserve.
    double reachReceive(const Chain &c) const
    {
        double b = m_q.amount;
        for (int i = c.hops - 1; i >= 0; --i) {
            const size_t p = pairOf(c.places[i], c.places[i + 1]);
            if (!(b <= m_index.largest[p]))
                return Infinity;
            b *= m_index.lowest[p];
        }
        return b;
    }
    Chain chainOf(const Candidate &c) const
    {
        if (c.x < 0)
            return Chain{{m_q.fromId, m_q.toId}, {m_from, m_to}, 1};
        if (c.y < 0)
            return Chain{{m_q.fromId, m_index.ids[c.x], m_q.toId}, {m_from, c.x, m_to}, 2};
        return Chain{{m_q.fromId, m_index.ids[c.x], m_index.ids[c.y], m_q.toId}, {m_from, c.x, c.y, m_to}, 3};
    }
    bool evaluate(const Chain &c, double floor, Evaluated &out) const;
    bool evaluateGive(const Chain &c, double floor, Evaluated &out) const;
    bool evaluateReceive(const Chain &c, Evaluated &out) const;
    Route makeRoute(const Chain &c, const Evaluated &e) const;
    // A middle currency that the first currency reaches, and in give mode the amounts that can
    // arrive there.
    struct First {
        int place;
        double lo, hi;
    };
    void shortCandidates(std::vector<Candidate> &out, std::vector<First> &afterFirst,
                         std::vector<int> &beforeLast) const;
    void longCandidates(std::vector<Candidate> &out, const std::vector<First> &afterFirst,
                        const std::vector<int> &beforeLast) const;
    // Whether a chain that reaches at most `bound` could still enter the list.
    bool mayEnter(double bound) const;
    void settle(std::vector<Candidate> &pending);
    RouteResult finish(RouteResult result) const;

    const RouteIndex &m_index;
    const RouteQuery &m_q;
    const bool m_give;
    const qsizetype m_n;
    int m_from = -1; // places of the first and last currencies in the index
    int m_to = -1;
    QVector<std::pair<Chain, Evaluated>> m_found; // the list so far, best first
};

bool RouteSearch::evaluate(const Chain &c, double floor, Evaluated &out) const
{
    return m_give ? evaluateGive(c, floor, out) : evaluateReceive(c, out);
}

// Receive mode: the amount each hop must receive only grows with the rates after it, so the
// lowest rate whose reserve holds, from the last hop back, is the best choice at every hop.
bool RouteSearch::evaluateReceive(const Chain &c, Evaluated &out) const
{
    double b = m_q.amount;
    for (int level = c.hops - 1; level >= 0; --level) {
        const std::span<const Hop> hops = hopsOf(c, level);
        size_t i = 0;
        while (i < hops.size() && !(b <= hops[i].reserve))
            ++i;
        if (i == hops.size())
            return false;
        out.chosen[level] = int(i);
        b *= hops[i].rate;
    }
    out.value = b;
    return true;
}

// Give mode: a better rate early on brings more to the later hops, which may then overflow a
// reserve that a worse rate would have kept within; so every offer of the earlier hops is tried,
// by rate, cut off where even the later hops' lowest rates could not beat what is found.
bool RouteSearch::evaluateGive(const Chain &c, double floor, Evaluated &out) const
{
    const int last = c.hops - 1;
    double best = -Infinity;
    std::array<int, MaxRouteHops> at{};
    const auto search = [&](auto &self, int level, double amount) -> void {
        const std::span<const Hop> hops = hopsOf(c, level);
        for (size_t i = 0; i < hops.size(); ++i) {
            const double received = amount / hops[i].rate;
            const double reach = reachGive(c, level + 1, received);
            // Later offers have higher rates: none of them reaches further.
            if (reach <= best || reach < floor)
                return;
            if (!(received <= hops[i].reserve))
                continue;
            at[level] = int(i);
            if (level == last) {
                best = received;
                out.chosen = at;
                return; // the first that holds is the best for this amount
            }
            self(self, level + 1, received);
        }
    };
    search(search, 0, m_q.amount);
    if (best == -Infinity)
        return false;
    out.value = best;
    return true;
}

Route RouteSearch::makeRoute(const Chain &c, const Evaluated &e) const
{
    Route r;
    r.currencies = QVector<int>(c.ids.begin(), c.ids.begin() + c.hops + 1);
    r.hops.resize(c.hops);
    for (int i = 0; i < c.hops; ++i) {
        const Hop &h = hopsOf(c, i)[size_t(e.chosen[i])];
        r.hops[i] = {h.offer, h.exchanger, c.ids[i], c.ids[i + 1], h.rate, h.reserve, 0};
    }
    double a = m_q.amount;
    if (m_give) {
        for (RouteHop &h : r.hops)
            h.amount = a /= h.rate;
    } else {
        for (int i = c.hops - 1; i >= 0; --i) {
            r.hops[i].amount = a;
            a *= r.hops[i].rate;
        }
    }
    r.value = e.value;
    r.totalRate = m_give ? m_q.amount / r.value : r.value / m_q.amount;
    double fullest = -1;
    for (int i = 0; i < c.hops; ++i) {
        const double share = r.hops[i].amount / r.hops[i].reserve;
        if (share > fullest) {
            fullest = share;
            r.tightestHop = i;
        }
    }
    return r;
}

// The chains of one and two hops that could hold, with their bounds, and the middle currencies
// that longer chains may pass. Chains that cannot hold (no offers at a hop, or reserves too
// small whatever the choice) are left out.
void RouteSearch::shortCandidates(std::vector<Candidate> &out, std::vector<First> &afterFirst,
                                  std::vector<int> &beforeLast) const
{
    const std::vector<double> &lowest = m_index.lowest;
    if (lowest[pairOf(m_from, m_to)] < Infinity) {
        if (m_give) {
            double lo = m_q.amount;
            double hi = m_q.amount;
            if (passGive(m_index, m_from, m_to, lo, hi))
                out.push_back({hi, -1, -1});
        } else if (const double b = reachReceive(chainOf({})); b < Infinity) {
            out.push_back({b, -1, -1});
        }
    }
    if (m_q.hops < 2)
        return;

    std::vector<bool> hidden(size_t(m_n), false);
    for (int id : m_q.hidden)
        if (const int p = m_index.position.value(id, -1); p >= 0)
            hidden[size_t(p)] = true;
    for (int m = 0; m < m_n; ++m) {
        if (m == m_from || m == m_to || hidden[size_t(m)])
            continue;
        bool in = lowest[pairOf(m_from, m)] < Infinity;
        const bool outOk = lowest[pairOf(m, m_to)] < Infinity;
        double lo = m_q.amount;
        double hi = m_q.amount;
        if (in && m_give)
            in = passGive(m_index, m_from, m, lo, hi);
        if (in)
            afterFirst.push_back({m, lo, hi});
        if (outOk)
            beforeLast.push_back(m);
        if (!in || !outOk)
            continue;
        if (!m_give) {
            if (const double b = reachReceive(chainOf({0, m, -1})); b < Infinity)
                out.push_back({b, m, -1});
        } else if (passGive(m_index, m, m_to, lo, hi)) {
            out.push_back({hi, m, -1});
        }
    }
}

// The chains of three hops that could hold and could still enter the list. Give mode first
// tries the lowest rates and largest reserves, which costs a few reads, and reads the offers
// only of the chains that pass.
void RouteSearch::longCandidates(std::vector<Candidate> &out, const std::vector<First> &afterFirst,
                                 const std::vector<int> &beforeLast) const
{
    const std::vector<double> &lowest = m_index.lowest;
    const std::vector<double> &largest = m_index.largest;
    for (const First &x : afterFirst)
        for (int y : beforeLast) {
            const size_t middle = pairOf(x.place, y);
            if (y == x.place || !(lowest[middle] < Infinity))
                continue;
            if (!m_give) {
                if (const double b = reachReceive(chainOf({0, x.place, y})); b < Infinity && mayEnter(b))
                    out.push_back({b, x.place, y});
                continue;
            }
            const size_t last = pairOf(y, m_to);
            const double reach =
                std::min(std::min(x.hi / lowest[middle], largest[middle]) / lowest[last], largest[last]);
            if (!mayEnter(reach))
                continue;
            double lo = x.lo;
            double hi = x.hi;
            if (passGive(m_index, x.place, y, lo, hi) && passGive(m_index, y, m_to, lo, hi) && mayEnter(hi))
                out.push_back({hi, x.place, y});
        }
}

bool RouteSearch::mayEnter(double bound) const
{
    return m_found.size() < m_q.top || !better(m_found.back().second.value, bound);
}

// Tries the candidates, best bound first, until none left can enter the list: once the list is
// full and the next bound is worse than its last value, no chain left can. The list does not
// depend on the order in which chains are tried, so rather than keep every chain in order, the
// best few are taken out and tried, then those that can no longer enter are dropped, and the
// next, larger few are taken.
void RouteSearch::settle(std::vector<Candidate> &pending)
{
    const auto boundBefore = [this](const Candidate &a, const Candidate &b) { return better(a.bound, b.bound); };
    size_t batch = size_t(std::max(16, 2 * m_q.top));
    size_t begin = 0;
    while (begin < pending.size()) {
        const auto first = pending.begin() + qsizetype(begin);
        const auto last = pending.begin() + qsizetype(std::min(pending.size(), begin + batch));
        std::nth_element(first, last, pending.end(), boundBefore);
        std::sort(first, last, boundBefore);
        for (auto c = first; c != last; ++c) {
            if (!mayEnter(c->bound))
                return;
            const Chain chain = chainOf(*c);
            const bool full = m_found.size() >= m_q.top;
            Evaluated e;
            if (!evaluate(chain, full && m_give ? m_found.back().second.value : -Infinity, e))
                continue;
            if (full && !ranksBefore(e.value, chain, m_found.back().second.value, m_found.back().first))
                continue;
            auto at = std::find_if(m_found.begin(), m_found.end(),
                                   [&](const auto &f) { return ranksBefore(e.value, chain, f.second.value, f.first); });
            m_found.insert(at, {chain, e});
            if (m_found.size() > m_q.top)
                m_found.removeLast();
        }
        begin = size_t(last - pending.begin());
        pending.erase(std::remove_if(pending.begin() + qsizetype(begin), pending.end(),
                                     [&](const Candidate &c) { return !mayEnter(c.bound); }),
                      pending.end());
        batch *= 4;
    }
}

RouteResult RouteSearch::run()
{
    RouteResult result;
    if (m_q.fromId == m_q.toId || m_q.hops < 1 || m_q.top < 1 || !(m_q.amount > 0))
        return result;
    m_from = m_index.position.value(m_q.fromId, -1);
    m_to = m_index.position.value(m_q.toId, -1);
    if (m_from < 0 || m_to < 0)
        return result;

    if (Evaluated e; evaluate(chainOf({}), -Infinity, e)) {
        result.directHolds = true;
        result.directValue = e.value;
    }

    // The few short chains first: what they settle on keeps most of the many long ones from
    // being looked at closely.
    std::vector<Candidate> pending;
    std::vector<First> afterFirst;
    std::vector<int> beforeLast;
    shortCandidates(pending, afterFirst, beforeLast);
    settle(pending);
    if (m_q.hops >= 3) {
        pending.clear();
        longCandidates(pending, afterFirst, beforeLast);
        settle(pending);
    }
    return finish(std::move(result));
}

RouteResult RouteSearch::finish(RouteResult result) const
{
    for (const auto &[chain, e] : m_found) {
        Route r = makeRoute(chain, e);
        r.directHolds = result.directHolds;
        if (r.directHolds)
            r.gain = m_give ? r.value / result.directValue - 1 : result.directValue / r.value - 1;
        result.routes.push_back(std::move(r));
    }
    return result;
}

struct CycleFound {
    double gain = 0;
    Chain chain; // the first currency again at the end
};

bool cycleBefore(const CycleFound &a, const CycleFound &b)
{
    if (a.gain != b.gain)
        return a.gain > b.gain;
    return chainBefore(a.chain, b.chain);
}

} // namespace

RouteIndex buildRouteIndex(const RatesDb &db, const TableFilter &filter)
{
    RouteIndex index;
    index.filter = filter;
    index.ids = distinctIds(db);
    const qsizetype n = index.size();
    for (qsizetype i = 0; i < n; ++i)
        index.position.insert(index.ids[i], int(i));
    const size_t pairs = size_t(n * n);
    index.first.assign(pairs + 1, 0);
    index.lowest.assign(pairs, Infinity);
    index.largest.assign(pairs, 0);
    index.offers.reserve(size_t(db.Kurses.size()));
    for (qsizetype a = 0; a < n; ++a)
        for (qsizetype b = 0; b < n; ++b) {
            const size_t p = size_t(a * n + b);
            index.first[p] = int(index.offers.size());
            if (a == b)
                continue;
            const std::span<const int> offers = db.offersOfPair(index.ids[a], index.ids[b]);
            const std::span<const PairOffer> rates = db.ratesOfPair(index.ids[a], index.ids[b]);
            const auto begin = index.offers.end() - index.offers.begin();
            for (size_t i = 0; i < rates.size(); ++i)
                if (offerPasses(db, rates[i], filter))
                    index.offers.push_back({rates[i].rate, rates[i].reserve, offers[i], rates[i].exchanger});
            const auto hops = index.offers.begin() + begin;
            std::sort(hops, index.offers.end(), [](const Hop &x, const Hop &y) {
                if (x.rate != y.rate)
                    return x.rate < y.rate;
                if (x.reserve != y.reserve)
                    return x.reserve > y.reserve;
                return x.offer < y.offer;
            });
            index.offers.erase(
                std::unique(hops, index.offers.end(), [](const Hop &x, const Hop &y) { return x.rate == y.rate; }),
                index.offers.end());
            if (hops == index.offers.end())
                continue;
            index.lowest[p] = hops->rate;
            for (auto h = hops; h != index.offers.end(); ++h)
                index.largest[p] = std::max(index.largest[p], h->reserve);
        }
    index.first[pairs] = int(index.offers.size());
    index.offers.shrink_to_fit();
    return index;
}

RouteResult findRoutes(const RouteIndex &index, const RouteQuery &query) { return RouteSearch(index, query).run(); }

RouteResult findRoutes(const RatesDb &db, const RouteQuery &query)
{
    return findRoutes(buildRouteIndex(db, query.filter), query);
}

QVector<Cycle> findCycles(const RatesDb &db, const CycleQuery &query)
{
    return findCycles(buildRouteIndex(db, query.filter), query);
}

QVector<Cycle> findCycles(const RouteIndex &index, const CycleQuery &query)
{
    QVector<Cycle> cycles;
    if (query.hops < 2 || query.top < 1)
        return cycles;
    const QSet<int> hidden(query.hidden.begin(), query.hidden.end());
    // Places in the index of the currencies a circle may pass, by id.
    QVector<int> places;
    for (qsizetype i = 0; i < index.size(); ++i)
        if (!hidden.contains(index.ids[i]))
            places.push_back(int(i));
    std::sort(places.begin(), places.end(), [&](int a, int b) { return index.ids[a] < index.ids[b]; });
    const qsizetype n = places.size();
    QVector<int> ids;
    for (int p : places)
        ids.push_back(index.ids[p]);

    // Every pair's lowest rate (the first of its offers) in a flat table that the inner loops read.
    const auto pairOf = [&](qsizetype a, qsizetype b) { return size_t(places[a] * index.size() + places[b]); };
    std::vector<double> rate(size_t(n * n), Infinity);
    for (qsizetype a = 0; a < n; ++a)
        for (qsizetype b = 0; b < n; ++b)
            if (a != b)
                rate[size_t(a * n + b)] = index.lowest[pairOf(a, b)];

    QVector<CycleFound> found;
    const auto consider = [&](double product, const Chain &chain) {
        const double gain = 1 / product - 1;
        if (!(gain > 0))
            return;
        const CycleFound c{gain, chain};
        if (found.size() >= query.top && !cycleBefore(c, found.back()))
            return;
        found.insert(std::find_if(found.begin(), found.end(), [&](const CycleFound &f) { return cycleBefore(c, f); }),
                     c);
        if (found.size() > query.top)
            found.removeLast();
    };
    std::vector<double> back(static_cast<size_t>(n));
    for (qsizetype a = 0; a < n; ++a) {
        // The circle starts at its smallest id: every other currency comes after a.
        for (qsizetype y = a + 1; y < n; ++y)
            back[size_t(y)] = rate[size_t(y * n + a)];
        for (qsizetype x = a + 1; x < n; ++x) {
            const double r1 = rate[size_t(a * n + x)];
            if (r1 == Infinity)
                continue;
            if (back[size_t(x)] < Infinity)
                consider(r1 * back[size_t(x)], Chain{{ids[a], ids[x], ids[a]}, {int(a), int(x), int(a)}, 2});
            if (query.hops < 3)
                continue;
            const double *fromX = rate.data() + x * n;
            for (qsizetype y = a + 1; y < n; ++y) {
                if (fromX[y] == Infinity || back[size_t(y)] == Infinity || y == x)
                    continue;
                consider(r1 * fromX[y] * back[size_t(y)],
                         Chain{{ids[a], ids[x], ids[y], ids[a]}, {int(a), int(x), int(y), int(a)}, 3});
            }
        }
    }

    for (const CycleFound &f : found) {
        Cycle c;
        c.gain = f.gain;
        c.currencies = QVector<int>(f.chain.ids.begin(), f.chain.ids.begin() + f.chain.hops);
        double product = 1;
        double room = Infinity;
        for (int i = 0; i < f.chain.hops; ++i) {
            // The pair's first offer: the lowest rate, of those the largest reserve, then the
            // first in the file.
            const Hop &o = index.pair(places[f.chain.places[i]], places[f.chain.places[i + 1]]).front();
            c.hops.push_back({o.offer, o.exchanger, f.chain.ids[i], f.chain.ids[i + 1], o.rate, o.reserve, 0});
            product *= o.rate;
            room = std::min(room, o.reserve * product);
        }
        c.maxAmount = room;
        double amount = room;
        for (RouteHop &h : c.hops)
            h.amount = amount /= h.rate;
        cycles.push_back(std::move(c));
    }
    return cycles;
}
