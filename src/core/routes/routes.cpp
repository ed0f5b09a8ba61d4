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

// A passing offer as the search reads it.
struct Hop {
    double rate = 0;
    double reserve = 0;
    int offer = -1;
    int exchanger = -1;
};

// The lowest rate of a pair's passing offers; infinity when none passes.
double minRate(const RatesDb &db, int fromId, int toId, const TableFilter &filter)
{
    double best = Infinity;
    for (const PairOffer &o : db.ratesOfPair(fromId, toId))
        if (o.rate < best && offerPasses(db, o, filter))
            best = o.rate;
    return best;
}

// A pair's passing offers by rate, and of one rate only the first with the largest reserve:
// the others give the same amount with less room, so they hold nowhere that one does not.
QVector<Hop> sortedHops(const RatesDb &db, int fromId, int toId, const TableFilter &filter)
{
    const std::span<const int> offers = db.offersOfPair(fromId, toId);
    const std::span<const PairOffer> rates = db.ratesOfPair(fromId, toId);
    QVector<Hop> hops;
    for (size_t i = 0; i < rates.size(); ++i)
        if (offerPasses(db, rates[i], filter))
            hops.push_back({rates[i].rate, rates[i].reserve, offers[i], rates[i].exchanger});
    std::sort(hops.begin(), hops.end(), [](const Hop &a, const Hop &b) {
        if (a.rate != b.rate)
            return a.rate < b.rate;
        if (a.reserve != b.reserve)
            return a.reserve > b.reserve;
        return a.offer < b.offer;
    });
    const auto last =
        std::unique(hops.begin(), hops.end(), [](const Hop &a, const Hop &b) { return a.rate == b.rate; });
    hops.erase(last, hops.end());
    return hops;
}

struct Chain {
    std::array<int, MaxRouteHops + 1> ids{};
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

// A chain of currencies with the best value it could reach on rates alone, reserves aside.
struct Candidate {
    double bound = 0;
    Chain chain;
};

// A chain's best offers and the value they reach.
struct Evaluated {
    double value = 0;
    std::array<int, MaxRouteHops> chosen{}; // positions in the hops' lists
};

class RouteSearch {
public:
    RouteSearch(const RatesDb &db, const RouteQuery &q) : m_db(db), m_q(q), m_give(q.mode == RouteMode::Give) { }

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
    const QVector<Hop> &hopsOf(int fromId, int toId);
    // The value of a chain on the lowest rates of its pairs: no choice of offers does better.
    double bound(const Chain &c, const std::array<double, MaxRouteHops> &rates) const;
    bool evaluate(const Chain &c, double floor, Evaluated &out);
    bool evaluateGive(const Chain &c, double floor, Evaluated &out);
    bool evaluateReceive(const Chain &c, Evaluated &out);
    Route makeRoute(const Chain &c, const Evaluated &e);
    void candidates(std::vector<Candidate> &out);

    const RatesDb &m_db;
    const RouteQuery &m_q;
    const bool m_give;
    QHash<quint64, QVector<Hop>> m_hops;
};

const QVector<Hop> &RouteSearch::hopsOf(int fromId, int toId)
{
    const quint64 key = (quint64(quint32(fromId)) << 32) | quint32(toId);
    auto it = m_hops.find(key);
    if (it == m_hops.end())
        it = m_hops.insert(key, sortedHops(m_db, fromId, toId, m_q.filter));
    return *it;
}

double RouteSearch::bound(const Chain &c, const std::array<double, MaxRouteHops> &rates) const
{
    // In the order the amounts are worked out, so that a chain whose lowest rates hold reaches
    // its bound to the last digit.
    double v = m_q.amount;
    if (m_give)
        for (int i = 0; i < c.hops; ++i)
            v /= rates[i];
    else
        for (int i = c.hops - 1; i >= 0; --i)
            v *= rates[i];
    return v;
}

bool RouteSearch::evaluate(const Chain &c, double floor, Evaluated &out)
{
    return m_give ? evaluateGive(c, floor, out) : evaluateReceive(c, out);
}

// Receive mode: the amount each hop must receive only grows with the rates after it, so the
// lowest rate whose reserve holds, from the last hop back, is the best choice at every hop.
bool RouteSearch::evaluateReceive(const Chain &c, Evaluated &out)
{
    double b = m_q.amount;
    for (int level = c.hops - 1; level >= 0; --level) {
        const QVector<Hop> &hops = hopsOf(c.ids[level], c.ids[level + 1]);
        int i = 0;
        while (i < hops.size() && !(b <= hops[i].reserve))
            ++i;
        if (i == hops.size())
            return false;
        out.chosen[level] = i;
        b *= hops[i].rate;
    }
    out.value = b;
    return true;
}

// Give mode: a better rate early on brings more to the later hops, which may then overflow a
// reserve that a worse rate would have kept within; so every offer of the earlier hops is tried,
// by rate, cut off where even the later hops' lowest rates could not beat what is found.
bool RouteSearch::evaluateGive(const Chain &c, double floor, Evaluated &out)
{
    std::array<const QVector<Hop> *, MaxRouteHops> lists{};
    std::array<double, MaxRouteHops> lowest{};
    for (int i = 0; i < c.hops; ++i) {
        lists[i] = &hopsOf(c.ids[i], c.ids[i + 1]);
        if (lists[i]->isEmpty())
            return false;
        lowest[i] = lists[i]->front().rate;
    }
    const int last = c.hops - 1;
    double best = -Infinity;
    std::array<int, MaxRouteHops> at{};
    const auto search = [&](auto &self, int level, double amount) -> void {
        const QVector<Hop> &hops = *lists[level];
        for (int i = 0; i < hops.size(); ++i) {
            const double received = amount / hops[i].rate;
            double reach = received;
            for (int j = level + 1; j < c.hops; ++j)
                reach /= lowest[j];
            // Later offers have higher rates: none of them reaches further.
            if (reach <= best || reach < floor)
                return;
            if (!(received <= hops[i].reserve))
                continue;
            at[level] = i;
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

Route RouteSearch::makeRoute(const Chain &c, const Evaluated &e)
{
    Route r;
    r.currencies = QVector<int>(c.ids.begin(), c.ids.begin() + c.hops + 1);
    r.hops.resize(c.hops);
    for (int i = 0; i < c.hops; ++i) {
        const Hop &h = hopsOf(c.ids[i], c.ids[i + 1])[e.chosen[i]];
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

// Every chain of currencies that has offers at each hop, with its bound.
void RouteSearch::candidates(std::vector<Candidate> &out)
{
    const int from = m_q.fromId;
    const int to = m_q.toId;
    const QSet<int> hidden(m_q.hidden.begin(), m_q.hidden.end());
    const auto push = [&](const Chain &c, const std::array<double, MaxRouteHops> &rates) {
        out.push_back({bound(c, rates), c});
    };
    if (const double direct = minRate(m_db, from, to, m_q.filter); direct < Infinity)
        push(Chain{{from, to}, 1}, {direct});
    if (m_q.hops < 2)
        return;

    // The middle currencies with their lowest rates from the first and to the last currency.
    struct Middle {
        int id;
        double fromFirst;
        double toLast;
    };
    std::vector<Middle> middles;
    for (int id : distinctIds(m_db)) {
        if (id == from || id == to || hidden.contains(id))
            continue;
        const double in = minRate(m_db, from, id, m_q.filter);
        const double outRate = minRate(m_db, id, to, m_q.filter);
        if (in < Infinity || outRate < Infinity)
            middles.push_back({id, in, outRate});
    }
    for (const Middle &m : middles)
        if (m.fromFirst < Infinity && m.toLast < Infinity)
            push(Chain{{from, m.id, to}, 2}, {m.fromFirst, m.toLast});
    if (m_q.hops < 3)
        return;
    for (const Middle &x : middles) {
        if (!(x.fromFirst < Infinity))
            continue;
        for (const Middle &y : middles) {
            if (!(y.toLast < Infinity) || y.id == x.id)
                continue;
            if (const double mid = minRate(m_db, x.id, y.id, m_q.filter); mid < Infinity)
                push(Chain{{from, x.id, y.id, to}, 3}, {x.fromFirst, mid, y.toLast});
        }
    }
}

RouteResult RouteSearch::run()
{
    RouteResult result;
    if (m_q.fromId == m_q.toId || m_q.hops < 1 || m_q.top < 1 || !(m_q.amount > 0))
        return result;

    const Chain direct{{m_q.fromId, m_q.toId}, 1};
    if (Evaluated e; evaluate(direct, -Infinity, e)) {
        result.directHolds = true;
        result.directValue = e.value;
    }

    // Best bound first: once the list is full and the next bound is worse than its last value,
    // no chain left can enter it.
    std::vector<Candidate> pending;
    candidates(pending);
    const auto after = [this](const Candidate &a, const Candidate &b) {
        return ranksBefore(b.bound, b.chain, a.bound, a.chain);
    };
    std::make_heap(pending.begin(), pending.end(), after);

    QVector<std::pair<Chain, Evaluated>> found;
    while (!pending.empty()) {
        std::pop_heap(pending.begin(), pending.end(), after);
        const Candidate next = pending.back();
        pending.pop_back();
        const bool full = found.size() >= m_q.top;
        if (full && better(found.back().second.value, next.bound))
            break;
        Evaluated e;
        const double floor = full && m_give ? found.back().second.value : -Infinity;
        if (!evaluate(next.chain, floor, e))
            continue;
        if (full && !ranksBefore(e.value, next.chain, found.back().second.value, found.back().first))
            continue;
        auto at = std::find_if(found.begin(), found.end(), [&](const auto &f) {
            return ranksBefore(e.value, next.chain, f.second.value, f.first);
        });
        found.insert(at, {next.chain, e});
        if (found.size() > m_q.top)
            found.removeLast();
    }

    for (const auto &[chain, e] : found) {
        Route r = makeRoute(chain, e);
        r.directHolds = result.directHolds;
        if (r.directHolds)
            r.gain = m_give ? r.value / result.directValue - 1 : result.directValue / r.value - 1;
        result.routes.push_back(std::move(r));
    }
    return result;
}

// The pair's offer a circle takes: the lowest rate, of equal rates the largest reserve, of
// those the first in the file.
struct BestOffer {
    double rate = Infinity;
    double reserve = 0;
    int offer = -1;
    int exchanger = -1;
};

BestOffer bestOffer(const RatesDb &db, int fromId, int toId, const TableFilter &filter)
{
    const std::span<const PairOffer> rates = db.ratesOfPair(fromId, toId);
    BestOffer best;
    for (size_t i = 0; i < rates.size(); ++i) {
        const PairOffer &o = rates[i];
        if (o.rate > best.rate || (o.rate == best.rate && !(o.reserve > best.reserve)))
            continue;
        if (!offerPasses(db, o, filter))
            continue;
        best = {o.rate, o.reserve, db.offersOfPair(fromId, toId)[i], o.exchanger};
    }
    return best;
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

RouteResult findRoutes(const RatesDb &db, const RouteQuery &query) { return RouteSearch(db, query).run(); }

QVector<Cycle> findCycles(const RatesDb &db, const CycleQuery &query)
{
    QVector<Cycle> cycles;
    if (query.hops < 2 || query.top < 1)
        return cycles;
    const QSet<int> hidden(query.hidden.begin(), query.hidden.end());
    QVector<int> ids;
    for (int id : distinctIds(db))
        if (!hidden.contains(id))
            ids.push_back(id);
    std::sort(ids.begin(), ids.end());
    const qsizetype n = ids.size();

    // Every pair's offer, and its rate in a flat table that the inner loops read.
    std::vector<BestOffer> best(size_t(n * n));
    std::vector<double> rate(size_t(n * n), Infinity);
    for (qsizetype a = 0; a < n; ++a)
        for (qsizetype b = 0; b < n; ++b)
            if (a != b) {
                best[size_t(a * n + b)] = bestOffer(db, ids[a], ids[b], query.filter);
                rate[size_t(a * n + b)] = best[size_t(a * n + b)].rate;
            }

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
                consider(r1 * back[size_t(x)], Chain{{ids[a], ids[x], ids[a]}, 2});
            if (query.hops < 3)
                continue;
            const double *fromX = rate.data() + x * n;
            for (qsizetype y = a + 1; y < n; ++y) {
                if (fromX[y] == Infinity || back[size_t(y)] == Infinity || y == x)
                    continue;
                consider(r1 * fromX[y] * back[size_t(y)], Chain{{ids[a], ids[x], ids[y], ids[a]}, 3});
            }
        }
    }

    QHash<int, qsizetype> position;
    for (qsizetype i = 0; i < n; ++i)
        position.insert(ids[i], i);
    for (const CycleFound &f : found) {
        Cycle c;
        c.gain = f.gain;
        c.currencies = QVector<int>(f.chain.ids.begin(), f.chain.ids.begin() + f.chain.hops);
        double product = 1;
        double room = Infinity;
        for (int i = 0; i < f.chain.hops; ++i) {
            const BestOffer &o = best[size_t(position[f.chain.ids[i]] * n + position[f.chain.ids[i + 1]])];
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
