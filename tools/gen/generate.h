#pragma once
// The generation steps: currencies, then exchangers, then offers, each drawing from one Rng in
// this order, then the three data files.
#include "rng.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace gen_rates {

struct Currency {
    int id = 0;
    QByteArray code;
    QByteArray name;
    double usd = 1; // hidden "true" value that all rates derive from
};

struct Exchanger {
    int id = 0;
    QByteArray line; // everything but the id, ready to write
    int kind = 1;    // 2: rates are "given per one received"
    double margin = 0.01;
    double weight = 1; // how many directions it works in, relatively
};

struct Offer {
    quint32 from, to, exchanger;
    bool second; // the exchanger's second offer for this pair
};

std::vector<Currency> makeCurrencies(int count, Rng &rng);
std::vector<Exchanger> makeExchangers(int count, Rng &rng);
std::vector<Offer> makeOffers(const std::vector<Currency> &currencies, const std::vector<Exchanger> &exchangers,
                              qint64 kurses, Rng &rng);

// Most exchangers do not quote every pair: a pair fills up at three quarters of them.
qint64 exchangersPerPair(int obmenniks);

// `text` in code page 1251; ends the program when a word list holds a character it lacks.
QByteArray encode(const QString &text);
// Ids have gaps, as in a living database: the id after `id`.
int nextId(int id, Rng &rng);

QByteArray currenciesFile(const std::vector<Currency> &currencies);
QByteArray exchangersFile(const std::vector<Exchanger> &exchangers);
// The offers' rates and reserves are drawn here, as each line is written.
QByteArray offersFile(const std::vector<Offer> &offers, const std::vector<Currency> &currencies,
                      const std::vector<Exchanger> &exchangers, Rng &rng);

} // namespace gen_rates
