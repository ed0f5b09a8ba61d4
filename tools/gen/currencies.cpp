/*
 * Builds the currency list from the word lists: the head currencies first, in list order, then
 * every other named currency in shuffled order, then numbered copies until the requested count is
 * met. Each accepted name gets the next gapped id and is stored in code page 1251. A shared set of
 * names keeps any name from being used twice. All draws come from the one Rng passed in.
 */
#include "generate.h"
#include "wordlists.h"

#include <QSet>

namespace gen_rates {

namespace {

struct Named {
    QString name;
    QByteArray code;
    double usd;
};

QString utf8(const char *s) { return QString::fromUtf8(s); }

// Every name from the word lists: the head in its order, then the rest shuffled.
std::vector<Named> namedCurrencies(Rng &rng)
{
    std::vector<Named> rest;
    for (const KnownCurrency &c : CryptoCurrencies())
        rest.push_back({utf8(c.name), c.code, c.usd});
    // A payment system's own unit trades a little above or below the plain currency.
    for (const Family &f : PaymentFamilies())
        for (const char *system : f.systems)
            for (const Unit &u : f.units)
                rest.push_back(
                    {utf8(system) + u' ' + QString::fromUtf8(u.code), u.code, u.usd * rng.uniform(0.985, 1.015)});
    for (const char *city : Cities())
        for (const Unit &u : CityUnits())
            rest.push_back({utf8("Наличные ") + QString::fromUtf8(u.code) + utf8(" (") + utf8(city) + u')', u.code,
                            u.usd * rng.uniform(0.99, 1.01)});
    // Only the non-head names are shuffled, so the head currencies always take the first ids.
    rng.shuffle(rest);

    std::vector<Named> all;
    for (const KnownCurrency &c : HeadCurrencies())
        all.push_back({utf8(c.name), c.code, c.usd});
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

} // namespace

// Steps by 1, or by rng.between(2, 6) when rng.chance(0.1) holds, so successive ids can skip
// values; starting from 0, the first id is usually 1.
int nextId(int id, Rng &rng) { return id + (rng.chance(0.1) ? rng.between(2, 6) : 1); }

std::vector<Currency> makeCurrencies(int count, Rng &rng)
{
    const std::vector<Named> all = namedCurrencies(rng);
    std::vector<Currency> out;
    out.reserve(size_t(count));
    QSet<QString> seen;
    int id = 0;
    // add takes the next gapped id and stores the name in code page 1251; encode ends the program
    // on a name that page lacks.
    auto add = [&](const QString &name, const QByteArray &code, double usd) {
        id = nextId(id, rng);
        out.push_back({id, code, encode(name), usd});
        seen.insert(name);
    };
    for (const Named &n : all) {
        if (int(out.size()) == count)
            break;
        // A name the word lists produce twice keeps only its first entry.
        if (!seen.contains(n.name))
            add(n.name, n.code, n.usd);
    }
    // Past the word lists: more accounts of the same kinds, numbered.
    for (int k = 2; int(out.size()) < count; ++k)
        for (size_t i = 0; i < all.size() && int(out.size()) < count; ++i) {
            const QString name = all[i].name + utf8(" №") + QString::number(k);
            if (!seen.contains(name)) {
                // Each numbered copy gets its own slight jitter of the source value, so "X №2"
                // trades near X but not at exactly the same value.
                const double usd = all[i].usd * rng.uniform(0.99, 1.01);
                add(name, all[i].code, usd);
            }
        }
    return out;
}

} // namespace gen_rates
