#pragma once
// All randomness comes from std::mt19937 through these helpers rather than the <random>
// distributions, whose output differs between standard libraries: the same seed gives the same
// files everywhere.
#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace gen_rates {

class Rng {
public:
    explicit Rng(quint32 seed) : m_gen(seed) { }

    // [0, 1) with 53 random bits.
    double uniform()
    {
        const quint64 hi = m_gen() >> 5;
        const quint64 lo = m_gen() >> 6;
        return (double(hi) * 67108864.0 + double(lo)) / 9007199254740992.0;
    }
    double uniform(double from, double to) { return from + (to - from) * uniform(); }
    bool chance(double p) { return uniform() < p; }

    // Uniform integer in [0, n).
    quint32 below(quint64 n)
    {
        const quint64 range = quint64(1) << 32;
        const quint64 limit = range - range % n;
        quint64 x;
        do
            x = m_gen();
        while (x >= limit);
        return quint32(x % n);
    }
    int between(int from, int to) { return from + int(below(quint64(to - from + 1))); }

    double normal()
    {
        const double u1 = 1.0 - uniform(); // (0, 1]: log stays finite
        const double u2 = uniform();
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
    }
    double logNormal(double mu, double sigma) { return std::exp(mu + sigma * normal()); }

    template <typename T>
    void shuffle(std::vector<T> &v)
    {
        for (size_t i = v.size(); i > 1; --i)
            std::swap(v[i - 1], v[below(i)]);
    }

private:
    std::mt19937 m_gen;
};

// Picks an index with probability proportional to its weight.
class WeightedPick {
public:
    explicit WeightedPick(const std::vector<double> &weights)
    {
        m_cumulative.reserve(weights.size());
        double sum = 0;
        for (double w : weights)
            m_cumulative.push_back(sum += w);
    }
    size_t pick(Rng &rng) const
    {
        const double x = rng.uniform() * m_cumulative.back();
        const auto it = std::upper_bound(m_cumulative.begin(), m_cumulative.end(), x);
        return std::min(size_t(it - m_cumulative.begin()), m_cumulative.size() - 1);
    }

private:
    std::vector<double> m_cumulative;
};

} // namespace gen_rates
