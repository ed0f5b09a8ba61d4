/*
 * Turns the generated currencies, exchangers and offers into the bytes of 1.dat, 2.dat and 3.dat:
 * semicolon-separated lines ending in CR LF, with ids as integers and names in code page 1251.
 * Offer lines draw their rate and reserve from the Rng as they are written, so the offers' order
 * decides which draws each line gets.
 */
#include "generate.h"

#include "util/codec.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

namespace gen_rates {

namespace {

void appendInt(QByteArray &out, qint64 v)
{
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr - buf);
}

// About `significant` significant digits, at least `minDecimals` decimals,
// trailing zeros dropped: 92.345, 0.000015489, 1234567.89.
void appendDecimal(QByteArray &out, double v, int significant, int minDecimals)
{
    // Zero, negative values and NaN all print as 0.
    if (!(v > 0)) {
        out.append('0');
        return;
    }
    // Example: 0.000015489 gives log10 ≈ −4.8 and floor −5, so intDigits is −4 and decimals is
    // clamp(5 + 4, 2, 15) = 9.
    const int intDigits = int(std::floor(std::log10(v))) + 1;
    const int decimals = std::clamp(significant - intDigits, minDecimals, 15);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    const char *end = r.ptr;
    // With zero decimals there is no point, and trimming would eat integer zeros; 1500 must stay
    // 1500. With decimals, 92.3450 becomes 92.345 and 10.00 becomes 10.
    if (decimals > 0) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    out.append(buf, end - buf);
}

// One line of 3.dat: units of `to` received for one unit of `from`, less the exchanger's
// margin; a second offer is for larger sums and a little better.
void appendOffer(QByteArray &out, const Currency &from, const Currency &to, const Exchanger &e, bool second, Rng &rng)
{
    // The margin varies by ±30% around the exchanger's own; a second offer keeps 60% of it, so
    // that offer pays a little more.
    double margin = e.margin * rng.uniform(0.7, 1.3);
    if (second)
        margin *= 0.6;
    double rate = from.usd / to.usd * (1.0 - margin);
    // Kind 2 writes the inverse: with from.usd 1, to.usd 0.01 and margin 0.01, the rate is 99, and
    // it is written as 0.010101 instead.
    if (e.kind == 2)
        rate = 1.0 / rate;
    if (rng.chance(0.01))
        rate = 0;

    double reserve = rng.logNormal(8.0, 1.8) / to.usd; // about 3000 USD typical
    if (rng.chance(0.02))
        reserve = 0;

    appendInt(out, from.id);
    out += ';';
    appendInt(out, to.id);
    out += ';';
    appendDecimal(out, rate, 5, 2);
    out += ';';
    // Reserves of one unit or more get 0 or 2 decimals. Smaller reserves get six significant
    // digits, so 0.5 prints as 0.5 and not as 0.
    if (reserve >= 1)
        appendDecimal(out, reserve, 0, rng.chance(0.3) ? 0 : 2);
    else
        appendDecimal(out, reserve, 6, 0);
    out += ';';
    appendInt(out, e.id);
    out += "\r\n";
}

} // namespace

QByteArray encode(const QString &text)
{
    const QByteArray bytes = toCp1251(text);
    if (fromCp1251(bytes) != text) {
        // Only reachable if a word list gains a character code page 1251 lacks.
        std::fprintf(stderr, "pultaro-gen-rates: cannot encode \"%s\"\n", qPrintable(text));
        std::exit(1);
    }
    return bytes;
}

QByteArray currenciesFile(const std::vector<Currency> &currencies)
{
    QByteArray out;
    for (const Currency &c : currencies) {
        appendInt(out, c.id);
        out += ';' + c.code + ';' + c.name + "\r\n";
    }
    return out;
}

QByteArray exchangersFile(const std::vector<Exchanger> &exchangers)
{
    QByteArray out;
    for (const Exchanger &e : exchangers) {
        appendInt(out, e.id);
        out += ';' + e.line + "\r\n";
    }
    return out;
}

QByteArray offersFile(const std::vector<Offer> &offers, const std::vector<Currency> &currencies,
                      const std::vector<Exchanger> &exchangers, Rng &rng)
{
    QByteArray out;
    out.reserve(qsizetype(offers.size()) * 44);
    for (const Offer &f : offers)
        appendOffer(out, currencies[f.from], currencies[f.to], exchangers[f.exchanger], f.second, rng);
    return out;
}

} // namespace gen_rates
