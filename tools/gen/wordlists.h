#pragma once
// The names the generator draws from: currencies, payment systems and exchangers, in UTF-8.
#include <vector>

namespace gen_rates {

struct Unit {
    const char *code;
    double usd;
};

struct KnownCurrency {
    const char *name;
    const char *code;
    double usd;
};

// Payment systems that each hold accounts in the same units.
struct Family {
    std::vector<const char *> systems;
    std::vector<Unit> units;
};

// An exchanger's name is first + second + tail, sometimes with a glue between the first two.
struct NameParts {
    std::vector<const char *> first;
    std::vector<const char *> second;
    std::vector<const char *> tail;
};

// The best known currencies, most popular first: list position decides popularity.
const std::vector<KnownCurrency> &HeadCurrencies();
const std::vector<KnownCurrency> &CryptoCurrencies();
const std::vector<Family> &PaymentFamilies();
// Cash in these cities, in each of CityUnits().
const std::vector<const char *> &Cities();
const std::vector<Unit> &CityUnits();

const NameParts &RussianExchangerNames();
const NameParts &EnglishExchangerNames();
// Names beyond the patterns, with the punctuation real names carry.
const std::vector<const char *> &ExtraExchangerNames();

} // namespace gen_rates
