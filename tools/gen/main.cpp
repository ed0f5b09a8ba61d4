// pultaro-gen-rates: writes a random but realistic rates database
// (1.dat currencies, 2.dat exchangers, 3.dat offers) for load and speed tests.
//
// All randomness comes from std::mt19937 through our own helpers rather than
// the <random> distributions, whose output differs between standard
// libraries: the same seed gives the same files everywhere.

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QSaveFile>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTextCodec>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxValutas = 100000;
constexpr int kMaxObmenniks = 100000;
constexpr qint64 kMaxKurses = 20000000;

struct Options
{
    QString outDir;
    int valutas = 250;
    int obmenniks = 450;
    qint64 kurses = 300000;
    quint32 seed = 1;
};

class Rng
{
public:
    explicit Rng(quint32 seed) : m_gen(seed) {}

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

    template<typename T>
    void shuffle(std::vector<T> &v)
    {
        for (size_t i = v.size(); i > 1; --i)
            std::swap(v[i - 1], v[below(i)]);
    }

private:
    std::mt19937 m_gen;
};

class WeightedPick
{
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

// ---------------------------------------------------------------- output helpers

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
    if (!(v > 0)) {
        out.append('0');
        return;
    }
    const int intDigits = int(std::floor(std::log10(v))) + 1;
    const int decimals = std::clamp(significant - intDigits, minDecimals, 15);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    const char *end = r.ptr;
    if (decimals > 0) {
        while (end[-1] == '0')
            --end;
        if (end[-1] == '.')
            --end;
    }
    out.append(buf, end - buf);
}

QTextCodec *cp1251()
{
    static QTextCodec *codec = QTextCodec::codecForName("windows-1251");
    return codec;
}

QByteArray encode(const QString &s)
{
    QTextCodec::ConverterState state;
    const QByteArray bytes = cp1251()->fromUnicode(s.constData(), int(s.size()), &state);
    if (state.invalidChars > 0) {
        // Only reachable if a word list gains a character code page 1251 lacks.
        std::fprintf(stderr, "pultaro-gen-rates: cannot encode \"%s\"\n", qPrintable(s));
        std::exit(1);
    }
    return bytes;
}

QString utf8(const char *s) { return QString::fromUtf8(s); }

// ---------------------------------------------------------------- currencies

struct Currency
{
    int id = 0;
    QByteArray code;
    QByteArray name;
    double usd = 1; // hidden "true" value that all rates derive from
};

struct Unit
{
    const char *code;
    double usd;
};

constexpr Unit kRUB{"RUB", 1 / 92.0}, kUSD{"USD", 1.0}, kEUR{"EUR", 1.08}, kUAH{"UAH", 1 / 41.0},
    kKZT{"KZT", 1 / 450.0}, kBYN{"BYN", 1 / 3.25}, kGBP{"GBP", 1.27}, kCNY{"CNY", 1 / 7.2},
    kTRY{"TRY", 1 / 32.0}, kGEL{"GEL", 1 / 2.7}, kAMD{"AMD", 1 / 390.0}, kUZS{"UZS", 1 / 12600.0};

struct Named
{
    QString name;
    QByteArray code;
    double usd;
};

std::vector<Currency> makeCurrencies(int count, Rng &rng)
{
    // The best known ones first: list position decides popularity.
    const struct { const char *name, *code; double usd; } head[] = {
        {"WebMoney WMZ", "WMZ", 1.0}, {"Сбербанк RUB", "RUB", 1 / 92.1},
        {"Bitcoin BTC", "BTC", 64250}, {"WebMoney WMR", "WMR", 1 / 92.4},
        {"Яндекс.Деньги", "RUB", 1 / 92.9}, {"QIWI RUB", "RUB", 1 / 93.3},
        {"Альфа-Клик RUB", "RUB", 1 / 92.3}, {"Тинькофф RUB", "RUB", 1 / 92.2},
        {"Perfect Money USD", "USD", 0.995}, {"Приват24 UAH", "UAH", 1 / 41.1},
        {"Наличные рубли", "RUB", 1 / 91.8}, {"Наличные USD", "USD", 1.01},
        {"Ethereum ETH", "ETH", 3120}, {"Tether USDT (TRC20)", "USDT", 1.0},
        {"WebMoney WME", "WME", 1.082}, {"Litecoin LTC", "LTC", 71.3},
        {"ВТБ24 RUB", "RUB", 1 / 92.6}, {"AdvCash USD", "USD", 0.99},
        {"Payeer RUB", "RUB", 1 / 93.0}, {"Payeer USD", "USD", 0.985},
        {"Наличные EUR", "EUR", 1.09}, {"WebMoney WMU", "WMU", 1 / 41.3},
        {"Perfect Money EUR", "EUR", 1.07}, {"Visa/MasterCard RUB", "RUB", 1 / 92.5},
        {"Карта МИР RUB", "RUB", 1 / 92.4}, {"Tether USDT (ERC20)", "USDT", 1.0},
    };
    const struct { const char *name, *code; double usd; } crypto[] = {
        {"Bitcoin Cash BCH", "BCH", 380}, {"Dash DASH", "DASH", 28}, {"Zcash ZEC", "ZEC", 25},
        {"Monero XMR", "XMR", 160}, {"Ripple XRP", "XRP", 0.52}, {"Dogecoin DOGE", "DOGE", 0.12},
        {"Ethereum Classic ETC", "ETC", 24}, {"Tron TRX", "TRX", 0.12},
        {"Stellar XLM", "XLM", 0.1}, {"Cardano ADA", "ADA", 0.45}, {"Waves WAVES", "WAVES", 2.1},
        {"EOS", "EOS", 0.7}, {"Binance Coin BNB", "BNB", 580}, {"Polkadot DOT", "DOT", 6.5},
        {"Solana SOL", "SOL", 140}, {"Toncoin TON", "TON", 6.8}, {"NEM XEM", "XEM", 0.03},
        {"Qtum QTUM", "QTUM", 3}, {"Decred DCR", "DCR", 15}, {"Bitcoin Gold BTG", "BTG", 30},
        {"Tether USDT (BEP20)", "USDT", 1.0},
    };
    struct Family
    {
        std::vector<const char *> systems;
        std::vector<Unit> units;
    };
    const Family families[] = {
        {{"Сбербанк", "Альфа-Банк", "Тинькофф", "ВТБ", "Газпромбанк", "Промсвязьбанк",
          "Райффайзенбанк", "Росбанк", "Открытие", "Русский Стандарт", "Почта Банк",
          "Совкомбанк", "МТС Банк", "Хоум Кредит", "Уралсиб", "Ак Барс", "Ренессанс Кредит",
          "Россельхозбанк", "Юникредит", "Банк Санкт-Петербург", "Московский Кредитный Банк",
          "ОТП Банк", "Авангард", "ЮMoney"},
         {kRUB, kUSD, kEUR}},
        {{"Приват24", "Монобанк", "Ощадбанк", "ПУМБ", "Райффайзен Аваль", "Укрсиббанк", "А-Банк"},
         {kUAH, kUSD, kEUR}},
        {{"Kaspi", "Халык Банк", "Jusan", "Forte"}, {kKZT, kUSD}},
        {{"Беларусбанк", "Приорбанк", "Белагропромбанк"}, {kBYN, kUSD}},
        {{"Payeer", "AdvCash", "Skrill", "Neteller", "PayPal", "Epay", "Capitalist", "Paxum",
          "Perfect Money", "Wise", "Payoneer", "Revolut"},
         {kUSD, kEUR, kRUB, kGBP}},
        {{"Visa/MasterCard", "Карта МИР", "UnionPay"}, {kRUB, kUSD, kEUR, kUAH, kKZT, kCNY}},
        {{"Western Union", "MoneyGram", "Золотая Корона", "Contact", "Юнистрим", "Лидер"},
         {kUSD, kEUR, kRUB, kUAH, kGEL, kAMD, kUZS, kTRY}},
        {{"Наличные"}, {kUSD, kEUR, kRUB, kUAH, kKZT, kBYN, kGBP, kCNY, kTRY, kGEL, kAMD, kUZS}},
    };
    const char *cities[] = {
        "Москва", "Санкт-Петербург", "Новосибирск", "Екатеринбург", "Казань", "Нижний Новгород",
        "Челябинск", "Самара", "Омск", "Ростов-на-Дону", "Уфа", "Красноярск", "Воронеж", "Пермь",
        "Волгоград", "Киев", "Харьков", "Одесса", "Днепр", "Минск", "Алматы", "Астана",
        "Ташкент", "Тбилиси", "Ереван", "Стамбул",
    };

    std::vector<Named> rest;
    for (const auto &c : crypto)
        rest.push_back({utf8(c.name), c.code, c.usd});
    // A payment system's own unit trades a little above or below the plain currency.
    for (const Family &f : families)
        for (const char *system : f.systems)
            for (const Unit &u : f.units)
                rest.push_back({utf8(system) + u' ' + QString::fromUtf8(u.code), u.code,
                                u.usd * rng.uniform(0.985, 1.015)});
    for (const char *city : cities)
        for (const Unit &u : {kRUB, kUSD, kEUR})
            rest.push_back({utf8("Наличные ") + QString::fromUtf8(u.code) + utf8(" (") + utf8(city) + u')',
                            u.code, u.usd * rng.uniform(0.99, 1.01)});
    rng.shuffle(rest);

    std::vector<Named> all;
    for (const auto &c : head)
        all.push_back({utf8(c.name), c.code, c.usd});
    all.insert(all.end(), rest.begin(), rest.end());

    std::vector<Currency> out;
    out.reserve(size_t(count));
    QSet<QString> seen;
    int id = 0;
    auto add = [&](const QString &name, const QByteArray &code, double usd) {
        id += rng.chance(0.1) ? rng.between(2, 6) : 1; // ids have gaps, as in a living database
        out.push_back({id, code, encode(name), usd});
        seen.insert(name);
    };
    for (const Named &n : all) {
        if (int(out.size()) == count)
            break;
        if (!seen.contains(n.name))
            add(n.name, n.code, n.usd);
    }
    // Past the word lists: more accounts of the same kinds, numbered.
    for (int k = 2; int(out.size()) < count; ++k)
        for (size_t i = 0; i < all.size() && int(out.size()) < count; ++i) {
            const QString name = all[i].name + utf8(" №") + QString::number(k);
            if (!seen.contains(name))
                add(name, all[i].code, all[i].usd * rng.uniform(0.99, 1.01));
        }
    return out;
}

// ---------------------------------------------------------------- exchangers

struct Exchanger
{
    int id = 0;
    QByteArray line; // everything but the id, ready to write
    int kind = 1;    // 2: rates are "given per one received"
    double margin = 0.01;
    double weight = 1; // how many directions it works in, relatively
};

QString transliterate(const QString &s)
{
    static const char *const table[] = {"a", "b", "v", "g", "d", "e", "zh", "z", "i", "y", "k",
                                        "l", "m", "n", "o", "p", "r", "s", "t", "u", "f", "h",
                                        "ts", "ch", "sh", "sch", "", "y", "", "e", "yu", "ya"};
    QString out;
    bool dash = false;
    for (QChar ch : s.toLower()) {
        const char16_t c = ch.unicode();
        QString piece;
        if (c >= u'а' && c <= u'я')
            piece = QString::fromLatin1(table[c - u'а']);
        else if (c == u'ё')
            piece = QStringLiteral("yo");
        else if ((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9'))
            piece = ch;
        else {
            dash = !out.isEmpty();
            continue;
        }
        if (dash && !piece.isEmpty())
            out += u'-';
        dash = false;
        out += piece;
    }
    return out;
}

std::vector<Exchanger> makeExchangers(int count, Rng &rng)
{
    const char *ruFirst[] = {"Быстро", "Мега", "Супер", "Экспресс", "Профи", "Сити", "Золото",
                             "Север", "Юг", "Восток", "Запад", "Центр", "Рубль", "Бит", "Крипто",
                             "Нео", "Альфа", "Дельта", "Гранд", "Старт", "Ёлка", "Тайга",
                             "Волга", "Урал", "Нева"};
    const char *ruSecond[] = {"Обмен", "Обменка", "Курс", "Валюта", "Касса", "Обменник", "Пункт",
                              "Монета", "Чейндж", "Кэш"};
    const char *ruTail[] = {"", "", "24", " Про", "-Плюс", " Онлайн"};
    const char *enFirst[] = {"Express", "Fast", "Quick", "Mega", "Super", "Prime", "Smart", "Easy",
                             "Coin", "Crypto", "Money", "Cash", "Bit", "Net", "Web", "Best", "Gold",
                             "Silver", "Nord", "Star", "Rapid", "Lucky", "Royal", "Magic", "Polar"};
    const char *enSecond[] = {"Change", "Exchange", "Swap", "Obmen", "Point", "Flow", "Market",
                              "Trade", "Port", "Box"};
    const char *enTail[] = {"", "", "24", " Pro", " Online", "+"};

    std::vector<QString> names;
    for (const char *a : ruFirst)
        for (const char *b : ruSecond)
            for (const char *t : ruTail) {
                const char *glue = rng.chance(0.3) ? "-" : "";
                names.push_back(utf8(a) + utf8(glue) + utf8(b) + utf8(t));
            }
    for (const char *a : enFirst)
        for (const char *b : enSecond)
            for (const char *t : enTail) {
                const char *glue = rng.chance(0.2) ? "-" : rng.chance(0.2) ? " " : "";
                names.push_back(utf8(a) + utf8(glue) + utf8(b) + utf8(t));
            }
    names.push_back(utf8("«Северный обмен»"));
    names.push_back(utf8("Обменник №1"));
    rng.shuffle(names);

    QSet<QString> seenNames, seenHosts;
    std::vector<QString> chosen;
    for (const QString &n : names) {
        if (int(chosen.size()) == count)
            break;
        if (!seenNames.contains(n)) {
            seenNames.insert(n);
            chosen.push_back(n);
        }
    }
    for (int k = 2; int(chosen.size()) < count; ++k)
        for (size_t i = 0; i < names.size() && int(chosen.size()) < count; ++i) {
            const QString n = names[i] + utf8(" №") + QString::number(k);
            if (!seenNames.contains(n)) {
                seenNames.insert(n);
                chosen.push_back(n);
            }
        }

    std::vector<Exchanger> out;
    out.reserve(chosen.size());
    int id = 0;
    for (const QString &name : chosen) {
        Exchanger e;
        id += rng.chance(0.1) ? rng.between(2, 6) : 1;
        e.id = id;

        QString slug = transliterate(name);
        if (seenHosts.contains(slug))
            slug += QString::number(id);
        seenHosts.insert(slug);
        const bool cyrillic = name.at(0).unicode() >= 0x400 || name.at(0) == u'«';
        const QString host = slug + (cyrillic || rng.chance(0.4) ? utf8(".example.ru") : utf8(".example.com"));
        QString url;
        const double u = rng.uniform();
        if (u < 0.45)
            url = utf8("https://") + host + u'/';
        else if (u < 0.83)
            url = utf8("http://") + host + (rng.chance(0.5) ? utf8("/") : QString());
        else if (u < 0.93)
            url = host;
        else if (u < 0.99)
            url = utf8("www.") + host;
        else
            url = utf8("C:\\sites\\") + slug + utf8("\\index.html");
        if (url.endsWith(u'/') && rng.chance(0.15))
            url += utf8("?ref=") + QString::number(rng.between(1, 9999));

        QByteArray bl;
        const double b = rng.uniform();
        if (b < 0.05)
            bl = "";
        else if (b < 0.10)
            bl = "-";
        else if (b < 0.15)
            bl = "0";
        else if (b < 0.16)
            bl = QByteArray::number(-rng.between(1, 20));
        else
            bl = QByteArray::number(std::max<qint64>(1, std::llround(rng.logNormal(4.5, 1.5))));

        e.kind = rng.chance(0.5) ? 2 : 1;
        e.margin = rng.uniform(0.003, 0.05);
        e.weight = rng.logNormal(0, 1.0);

        // Columns the program does not read: flags, language, registration and
        // last update dates, a counter.
        QByteArray &l = e.line;
        l += encode(name);
        l += ';';
        l += encode(url);
        l += ';';
        l += rng.chance(0.7) ? "1" : "0";
        l += ';';
        l += rng.chance(0.8) ? "ru" : "en";
        l += ";;";
        char date[40];
        std::snprintf(date, sizeof date, "%02d.%02d.%04d", rng.between(1, 28),
                      rng.between(1, 12), rng.between(2006, 2015));
        l += date;
        l += ";0;;";
        std::snprintf(date, sizeof date, "2016-%02d-%02d %02d:%02d", rng.between(1, 12),
                      rng.between(1, 28), rng.between(0, 23), rng.between(0, 59));
        l += date;
        l += ';';
        l += QByteArray::number(rng.between(0, 5000));
        l += ';';
        l += bl;
        l += ';';
        l += QByteArray::number(e.kind);
        out.push_back(std::move(e));
    }
    return out;
}

// ---------------------------------------------------------------- offers

struct Offer
{
    quint32 from, to, exchanger;
    bool second; // the exchanger's second offer for this pair
};

// Most exchangers do not quote every pair: a pair fills up at three quarters
// of them.
qint64 exchangersPerPair(int obmenniks) { return std::max(1, obmenniks * 3 / 4); }

std::vector<Offer> makeOffers(const std::vector<Currency> &currencies,
                              const std::vector<Exchanger> &exchangers, qint64 kurses, Rng &rng)
{
    const quint64 v = currencies.size();
    const size_t o = exchangers.size();
    const qint64 cap = exchangersPerPair(int(o));
    const qint64 capacity = qint64(v * (v - 1)) * cap;
    // A few exchangers post a second offer for a pair (another amount range).
    qint64 seconds = kurses * 3 / 100;
    qint64 distinct = kurses - seconds;
    if (distinct > capacity) {
        distinct = capacity;
        seconds = kurses - distinct;
    }

    // Popularity falls with list position, so the pairs of the first few
    // currencies get hundreds of offers and most of the rest few or none.
    std::vector<double> cw(v);
    for (size_t i = 0; i < v; ++i)
        cw[i] = 1.0 / double(i + 1);
    const WeightedPick currencyPick(cw);

    std::unordered_map<quint64, quint32> perPair;
    perPair.reserve(size_t(std::min<qint64>(distinct, qint64(v * (v - 1)))));
    for (qint64 n = 0; n < distinct; ++n) {
        int misses = 0;
        for (;;) {
            if (misses < 64) {
                const quint64 a = currencyPick.pick(rng), b = currencyPick.pick(rng);
                if (a != b) {
                    quint32 &c = perPair[a * v + b];
                    if (c < cap) {
                        ++c;
                        break;
                    }
                }
                ++misses;
                continue;
            }
            // Nearly full: walk from a random pair to the next open one.
            const quint64 total = v * v;
            quint64 key = (quint64(rng.below(1u << 31)) * 2147483648u + rng.below(1u << 31)) % total;
            for (;; key = (key + 1) % total) {
                if (key / v == key % v)
                    continue;
                quint32 &c = perPair[key];
                if (c < cap) {
                    ++c;
                    break;
                }
            }
            break;
        }
    }

    std::vector<std::pair<quint64, quint32>> pairs(perPair.begin(), perPair.end());
    std::sort(pairs.begin(), pairs.end()); // map order is not portable
    perPair = {};

    std::vector<double> ew(o);
    for (size_t i = 0; i < o; ++i)
        ew[i] = exchangers[i].weight;
    const WeightedPick exchangerPick(ew);

    std::vector<Offer> offers;
    offers.reserve(size_t(kurses));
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

    std::vector<quint32> index(offers.size());
    std::iota(index.begin(), index.end(), 0u);
    for (qint64 k = 0; k < seconds; ++k) {
        std::swap(index[size_t(k)], index[size_t(k) + rng.below(index.size() - size_t(k))]);
        Offer again = offers[index[size_t(k)]];
        again.second = true;
        offers.push_back(again);
    }
    rng.shuffle(offers);
    return offers;
}

// ---------------------------------------------------------------- files

QByteArray currenciesFile(const std::vector<Currency> &currencies)
{
    QByteArray out;
    for (const Currency &c : currencies) {
        appendInt(out, c.id);
        out += ';';
        out += c.code;
        out += ';';
        out += c.name;
        out += "\r\n";
    }
    return out;
}

QByteArray exchangersFile(const std::vector<Exchanger> &exchangers)
{
    QByteArray out;
    for (const Exchanger &e : exchangers) {
        appendInt(out, e.id);
        out += ';';
        out += e.line;
        out += "\r\n";
    }
    return out;
}

QByteArray offersFile(const std::vector<Offer> &offers, const std::vector<Currency> &currencies,
                      const std::vector<Exchanger> &exchangers, Rng &rng)
{
    QByteArray out;
    out.reserve(qsizetype(offers.size()) * 44);
    for (const Offer &f : offers) {
        const Currency &from = currencies[f.from];
        const Currency &to = currencies[f.to];
        const Exchanger &e = exchangers[f.exchanger];

        // Units of `to` received for one unit of `from`, less the exchanger's
        // margin; a second offer is for larger sums and a little better.
        double margin = e.margin * rng.uniform(0.7, 1.3);
        if (f.second)
            margin *= 0.6;
        double rate = from.usd / to.usd * (1.0 - margin);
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
        if (reserve >= 1)
            appendDecimal(out, reserve, 0, rng.chance(0.3) ? 0 : 2);
        else
            appendDecimal(out, reserve, 6, 0);
        out += ';';
        appendInt(out, e.id);
        out += "\r\n";
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    // commit() would not notice a failed flush of Qt's buffer: flush first.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() || !file.commit()) {
        std::fprintf(stderr, "pultaro-gen-rates: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- command line

const char kUsage[] =
    "usage: pultaro-gen-rates --out DIR [--valutas N] [--obmenniks N] [--kurses N] [--seed S]\n"
    "Writes a random rates database: DIR/1.dat, DIR/2.dat, DIR/3.dat.\n"
    "  --out DIR       output folder, made if missing\n"
    "  --valutas N     currencies, 2..100000 (default 250)\n"
    "  --obmenniks N   exchangers, 1..100000 (default 450)\n"
    "  --kurses N      offers, 0..20000000 (default 300000)\n"
    "  --seed S        random seed, 0..4294967295 (default 1)\n";

[[noreturn]] void usageError(const QString &why)
{
    std::fprintf(stderr, "pultaro-gen-rates: %s\n%s", qPrintable(why), kUsage);
    std::exit(2);
}

qint64 number(const QString &option, const QString &text, qint64 min, qint64 max)
{
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < min || n > max)
        usageError(QStringLiteral("%1 wants a whole number from %2 to %3, not \"%4\"")
                       .arg(option)
                       .arg(min)
                       .arg(max)
                       .arg(text));
    return n;
}

Options parseArgs(int argc, char **argv)
{
    Options opt;
    bool haveOut = false;
    for (int i = 1; i < argc; ++i) {
        QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"-h" || arg == u"--help") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        QString value;
        bool haveValue = false;
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(u"--") && eq > 0) {
            value = arg.mid(eq + 1);
            arg.truncate(eq);
            haveValue = true;
        }
        static const QStringList known = {QStringLiteral("--out"), QStringLiteral("--valutas"),
                                          QStringLiteral("--obmenniks"), QStringLiteral("--kurses"),
                                          QStringLiteral("--seed")};
        if (!known.contains(arg))
            usageError(QStringLiteral("unknown argument \"%1\"").arg(arg));
        if (!haveValue) {
            if (i + 1 >= argc)
                usageError(QStringLiteral("%1 needs a value").arg(arg));
            value = QString::fromLocal8Bit(argv[++i]);
        }
        if (arg == u"--out") {
            if (value.isEmpty())
                usageError(QStringLiteral("--out needs a folder"));
            opt.outDir = value;
            haveOut = true;
        } else if (arg == u"--valutas") {
            opt.valutas = int(number(arg, value, 2, kMaxValutas));
        } else if (arg == u"--obmenniks") {
            opt.obmenniks = int(number(arg, value, 1, kMaxObmenniks));
        } else if (arg == u"--kurses") {
            opt.kurses = number(arg, value, 0, kMaxKurses);
        } else {
            opt.seed = quint32(number(arg, value, 0, 4294967295LL));
        }
    }
    if (!haveOut)
        usageError(QStringLiteral("--out is required"));

    // Each exchanger gives at most two offers for a pair.
    const qint64 v = opt.valutas;
    const qint64 most = v * (v - 1) * exchangersPerPair(opt.obmenniks) * 2;
    if (opt.kurses > most)
        usageError(QStringLiteral("%1 currencies and %2 exchangers hold at most %3 offers")
                       .arg(opt.valutas)
                       .arg(opt.obmenniks)
                       .arg(most));
    return opt;
}

} // namespace

int main(int argc, char **argv)
{
    const Options opt = parseArgs(argc, argv);
    QElapsedTimer timer;
    timer.start();

    if (!cp1251()) {
        std::fprintf(stderr, "pultaro-gen-rates: no windows-1251 codec\n");
        return 1;
    }
    if (!QDir().mkpath(opt.outDir)) {
        std::fprintf(stderr, "pultaro-gen-rates: cannot make folder %s\n", qPrintable(opt.outDir));
        return 1;
    }

    Rng rng(opt.seed);
    const std::vector<Currency> currencies = makeCurrencies(opt.valutas, rng);
    const std::vector<Exchanger> exchangers = makeExchangers(opt.obmenniks, rng);
    const std::vector<Offer> offers = makeOffers(currencies, exchangers, opt.kurses, rng);

    const QDir dir(opt.outDir);
    if (!writeFile(dir.filePath(QStringLiteral("1.dat")), currenciesFile(currencies))
        || !writeFile(dir.filePath(QStringLiteral("2.dat")), exchangersFile(exchangers))
        || !writeFile(dir.filePath(QStringLiteral("3.dat")),
                      offersFile(offers, currencies, exchangers, rng)))
        return 1;

    std::fprintf(stderr, "pultaro-gen-rates: %zu currencies, %zu exchangers, %zu offers in %s (%.2f s)\n",
                 currencies.size(), exchangers.size(), offers.size(),
                 qPrintable(QDir::toNativeSeparators(opt.outDir)), double(timer.elapsed()) / 1000.0);
    return 0;
}
