/*
 * Holds the fixed word lists declared in wordlists.h, each built as a function-local static on its
 * first call and then handed out by const reference, so callers share one copy and must not
 * outlive the program's statics. The shared Unit constants below give every payment family and the
 * city cash list the same code and usd figure for a currency, so one currency cannot carry two
 * different values across lists. Entries keep the order written here, which matters for
 * HeadCurrencies, whose position sets popularity.
 */
#include "wordlists.h"

namespace gen_rates {

namespace {
// One Unit per currency code, reused by PaymentFamilies and CityUnits; the weaker currencies are
// written as 1 / n, so kRUB's usd figure is 1 / 92.0, about 0.0109.
constexpr Unit kRUB{"RUB", 1 / 92.0}, kUSD{"USD", 1.0}, kEUR{"EUR", 1.08}, kUAH{"UAH", 1 / 41.0},
    kKZT{"KZT", 1 / 450.0}, kBYN{"BYN", 1 / 3.25}, kGBP{"GBP", 1.27}, kCNY{"CNY", 1 / 7.2}, kTRY{"TRY", 1 / 32.0},
    kGEL{"GEL", 1 / 2.7}, kAMD{"AMD", 1 / 390.0}, kUZS{"UZS", 1 / 12600.0};
}

// Each entry names an account, its currency code and a usd figure of its own, so two accounts in
// one code, such as the RUB ones, may differ slightly from each other and from kRUB.
const std::vector<KnownCurrency> &HeadCurrencies()
{
    // A static local is initialised once, on the first call, and C++ makes that first
    // initialisation thread-safe; later calls return the same vector.
    static const std::vector<KnownCurrency> list = {
        {"WebMoney WMZ", "WMZ", 1.0},        {"Сбербанк RUB", "RUB", 1 / 92.1},
        {"Bitcoin BTC", "BTC", 64250},       {"WebMoney WMR", "WMR", 1 / 92.4},
        {"Яндекс.Деньги", "RUB", 1 / 92.9},  {"QIWI RUB", "RUB", 1 / 93.3},
        {"Альфа-Клик RUB", "RUB", 1 / 92.3}, {"Тинькофф RUB", "RUB", 1 / 92.2},
        {"Perfect Money USD", "USD", 0.995}, {"Приват24 UAH", "UAH", 1 / 41.1},
        {"Наличные рубли", "RUB", 1 / 91.8}, {"Наличные USD", "USD", 1.01},
        {"Ethereum ETH", "ETH", 3120},       {"Tether USDT (TRC20)", "USDT", 1.0},
        {"WebMoney WME", "WME", 1.082},      {"Litecoin LTC", "LTC", 71.3},
        {"ВТБ24 RUB", "RUB", 1 / 92.6},      {"AdvCash USD", "USD", 0.99},
        {"Payeer RUB", "RUB", 1 / 93.0},     {"Payeer USD", "USD", 0.985},
        {"Наличные EUR", "EUR", 1.09},       {"WebMoney WMU", "WMU", 1 / 41.3},
        {"Perfect Money EUR", "EUR", 1.07},  {"Visa/MasterCard RUB", "RUB", 1 / 92.5},
        {"Карта МИР RUB", "RUB", 1 / 92.4},  {"Tether USDT (ERC20)", "USDT", 1.0},
    };
    return list;
}

// Same shape as HeadCurrencies, for coins beyond the head list; the figures here are whole-dollar
// or fractional prices and are not tied to any Unit constant.
const std::vector<KnownCurrency> &CryptoCurrencies()
{
    static const std::vector<KnownCurrency> list = {
        {"Bitcoin Cash BCH", "BCH", 380},    {"Dash DASH", "DASH", 28},       {"Zcash ZEC", "ZEC", 25},
        {"Monero XMR", "XMR", 160},          {"Ripple XRP", "XRP", 0.52},     {"Dogecoin DOGE", "DOGE", 0.12},
        {"Ethereum Classic ETC", "ETC", 24}, {"Tron TRX", "TRX", 0.12},       {"Stellar XLM", "XLM", 0.1},
        {"Cardano ADA", "ADA", 0.45},        {"Waves WAVES", "WAVES", 2.1},   {"EOS", "EOS", 0.7},
        {"Binance Coin BNB", "BNB", 580},    {"Polkadot DOT", "DOT", 6.5},    {"Solana SOL", "SOL", 140},
        {"Toncoin TON", "TON", 6.8},         {"NEM XEM", "XEM", 0.03},        {"Qtum QTUM", "QTUM", 3},
        {"Decred DCR", "DCR", 15},           {"Bitcoin Gold BTG", "BTG", 30}, {"Tether USDT (BEP20)", "USDT", 1.0},
    };
    return list;
}

// Each Family pairs a list of system names with the units all of them hold, so a generator can
// combine any system of a family with any of its units.
const std::vector<Family> &PaymentFamilies()
{
    // The last family has a single system and the widest unit list, every Unit constant defined
    // above.
    static const std::vector<Family> list = {
        {{"Сбербанк",
          "Альфа-Банк",
          "Тинькофф",
          "ВТБ",
          "Газпромбанк",
          "Промсвязьбанк",
          "Райффайзенбанк",
          "Росбанк",
          "Открытие",
          "Русский Стандарт",
          "Почта Банк",
          "Совкомбанк",
          "МТС Банк",
          "Хоум Кредит",
          "Уралсиб",
          "Ак Барс",
          "Ренессанс Кредит",
          "Россельхозбанк",
          "Юникредит",
          "Банк Санкт-Петербург",
          "Московский Кредитный Банк",
          "ОТП Банк",
          "Авангард",
          "ЮMoney"},
         {kRUB, kUSD, kEUR}},
        {{"Приват24", "Монобанк", "Ощадбанк", "ПУМБ", "Райффайзен Аваль", "Укрсиббанк", "А-Банк"}, {kUAH, kUSD, kEUR}},
        {{"Kaspi", "Халык Банк", "Jusan", "Forte"}, {kKZT, kUSD}},
        {{"Беларусбанк", "Приорбанк", "Белагропромбанк"}, {kBYN, kUSD}},
        {{"Payeer", "AdvCash", "Skrill", "Neteller", "PayPal", "Epay", "Capitalist", "Paxum", "Perfect Money", "Wise",
          "Payoneer", "Revolut"},
         {kUSD, kEUR, kRUB, kGBP}},
        {{"Visa/MasterCard", "Карта МИР", "UnionPay"}, {kRUB, kUSD, kEUR, kUAH, kKZT, kCNY}},
        {{"Western Union", "MoneyGram", "Золотая Корона", "Contact", "Юнистрим", "Лидер"},
         {kUSD, kEUR, kRUB, kUAH, kGEL, kAMD, kUZS, kTRY}},
        {{"Наличные"}, {kUSD, kEUR, kRUB, kUAH, kKZT, kBYN, kGBP, kCNY, kTRY, kGEL, kAMD, kUZS}},
    };
    return list;
}

// City names for cash accounts; each city is meant to be combined with every unit of CityUnits,
// not with a unit of its own.
const std::vector<const char *> &Cities()
{
    static const std::vector<const char *> list = {
        "Москва",    "Санкт-Петербург", "Новосибирск", "Екатеринбург",   "Казань",  "Нижний Новгород",
        "Челябинск", "Самара",          "Омск",        "Ростов-на-Дону", "Уфа",     "Красноярск",
        "Воронеж",   "Пермь",           "Волгоград",   "Киев",           "Харьков", "Одесса",
        "Днепр",     "Минск",           "Алматы",      "Астана",         "Ташкент", "Тбилиси",
        "Ереван",    "Стамбул",
    };
    return list;
}

const std::vector<Unit> &CityUnits()
{
    // The three units shared by all cities; adding one here widens every city at once.
    static const std::vector<Unit> list = {kRUB, kUSD, kEUR};
    return list;
}

// Three parts joined in order, first + second + tail, as wordlists.h describes; the tail list
// repeats one entry, which makes that entry twice as likely under a uniform pick.
const NameParts &RussianExchangerNames()
{
    static const NameParts parts = {
        {"Быстро", "Мега",  "Супер", "Экспресс", "Профи", "Сити",   "Золото", "Север", "Юг",
         "Восток", "Запад", "Центр", "Рубль",    "Бит",   "Крипто", "Нео",    "Альфа", "Дельта",
         "Гранд",  "Старт", "Ёлка",  "Тайга",    "Волга", "Урал",   "Нева"},
        {"Обмен", "Обменка", "Курс", "Валюта", "Касса", "Обменник", "Пункт", "Монета", "Чейндж", "Кэш"},
        {"", "", "24", " Про", "-Плюс", " Онлайн"},
    };
    return parts;
}

// Same layout and sizes as RussianExchangerNames, 25 first parts, 10 second parts and 6 tails, in
// Latin script.
const NameParts &EnglishExchangerNames()
{
    static const NameParts parts = {
        {"Express", "Fast",  "Quick", "Mega",  "Super", "Prime", "Smart", "Easy", "Coin",
         "Crypto",  "Money", "Cash",  "Bit",   "Net",   "Web",   "Best",  "Gold", "Silver",
         "Nord",    "Star",  "Rapid", "Lucky", "Royal", "Magic", "Polar"},
        {"Change", "Exchange", "Swap", "Obmen", "Point", "Flow", "Market", "Trade", "Port", "Box"},
        {"", "", "24", " Pro", " Online", "+"},
    };
    return parts;
}

// Fixed names outside the first + second + tail pattern, kept as whole strings with their own
// punctuation.
const std::vector<const char *> &ExtraExchangerNames()
{
    static const std::vector<const char *> list = {"«Северный обмен»", "Обменник №1"};
    return list;
}

} // namespace gen_rates
