/*
 * Makes the exchangers. Names come from Russian and English patterns plus extra names; they are
 * shuffled and made distinct. Each exchanger then gets a gapped id, a host derived from its name,
 * a site string, a blacklist value and the ready-to-write rest of its 2.dat line. The kind, margin
 * and weight that offers.cpp and datafiles.cpp use are drawn here too. Every step draws from the
 * one Rng in a fixed order, so moving or adding a draw changes every exchanger after it for the
 * same seed.
 */
#include "generate.h"
#include "wordlists.h"

#include <QSet>

#include <cstdio>

namespace gen_rates {

namespace {

QString utf8(const char *s) { return QString::fromUtf8(s); }

// A host name out of an exchanger's name: Latin letters, digits and single dashes.
QString transliterate(const QString &s)
{
    // Indexed by c − 'а' over the 32 letters а..я; the hard sign and the soft sign map to nothing.
    static const char *const table[] = {"a",  "b",  "v",  "g",   "d", "e", "zh", "z", "i",  "y", "k",
                                        "l",  "m",  "n",  "o",   "p", "r", "s",  "t", "u",  "f", "h",
                                        "ts", "ch", "sh", "sch", "",  "y", "",   "e", "yu", "ya"};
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
            // A separator only arms a dash, and only once something has been written. So leading
            // and trailing separators vanish and a run of them gives one dash: «Обмен-Плюс» 24
            // becomes obmen-plyus-24.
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

// Every name the patterns make, shuffled.
std::vector<QString> patternNames(Rng &rng)
{
    std::vector<QString> names;
    const NameParts &ru = RussianExchangerNames();
    for (const char *a : ru.first)
        for (const char *b : ru.second)
            for (const char *t : ru.tail) {
                // Every first × second × tail combination becomes a name, and each takes its own
                // draw for the glue.
                const char *glue = rng.chance(0.3) ? "-" : "";
                names.push_back(utf8(a) + utf8(glue) + utf8(b) + utf8(t));
            }
    const NameParts &en = EnglishExchangerNames();
    for (const char *a : en.first)
        for (const char *b : en.second)
            for (const char *t : en.tail) {
                // A dash 20% of the time, else a space 20% of the time (16% in all), else nothing.
                const char *glue = rng.chance(0.2) ? "-" : rng.chance(0.2) ? " " : "";
                names.push_back(utf8(a) + utf8(glue) + utf8(b) + utf8(t));
            }
    for (const char *extra : ExtraExchangerNames())
        names.push_back(utf8(extra));
    rng.shuffle(names);
    return names;
}

// `count` distinct names: the patterns first, then numbered copies of them.
std::vector<QString> chooseNames(const std::vector<QString> &names, int count)
{
    QSet<QString> seen;
    std::vector<QString> chosen;
    const auto take = [&](const QString &n) {
        if (!seen.contains(n)) {
            seen.insert(n);
            chosen.push_back(n);
        }
    };
    for (const QString &n : names) {
        if (int(chosen.size()) == count)
            break;
        take(n);
    }
    // Numbered copies start at №2 and run over the whole list before going on to №3; a copy that
    // is already taken is skipped.
    for (int k = 2; int(chosen.size()) < count; ++k)
        for (size_t i = 0; i < names.size() && int(chosen.size()) < count; ++i)
            take(names[i] + utf8(" №") + QString::number(k));
    return chosen;
}

// The site as exchangers write it: with or without scheme and slash, now and then a local path.
QString siteUrl(const QString &host, const QString &slug, Rng &rng)
{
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
    // Only forms that end in a slash can get a query, which means every https form and about half
    // the http ones.
    if (url.endsWith(u'/') && rng.chance(0.15))
        url += utf8("?ref=") + QString::number(rng.between(1, 9999));
    return url;
}

// The BL column: mostly a positive level, sometimes empty, "-", zero or negative.
QByteArray blacklistLevel(Rng &rng)
{
    const double b = rng.uniform();
    if (b < 0.05)
        return "";
    if (b < 0.10)
        return "-";
    if (b < 0.15)
        return "0";
    // The shares in turn: 5% empty, 5% "-", 5% "0", 1% negative, and the remaining 84% a positive
    // level of at least 1.
    if (b < 0.16)
        return QByteArray::number(-rng.between(1, 20));
    return QByteArray::number(std::max<qint64>(1, std::llround(rng.logNormal(4.5, 1.5))));
}

// Everything of the line after the id. Columns the program does not read: flags, language,
// registration and last update dates, a counter.
QByteArray exchangerLine(const QString &name, const QString &url, const QByteArray &bl, int kind, Rng &rng)
{
    QByteArray l;
    l += encode(name);
    l += ';';
    l += encode(url);
    l += ';';
    l += rng.chance(0.7) ? "1" : "0";
    l += ';';
    l += rng.chance(0.8) ? "ru" : "en";
    l += ";;";
    char date[40];
    // Days stop at 28, so every month gives a real date.
    std::snprintf(date, sizeof date, "%02d.%02d.%04d", rng.between(1, 28), rng.between(1, 12), rng.between(2006, 2015));
    l += date;
    l += ";0;;";
    std::snprintf(date, sizeof date, "2016-%02d-%02d %02d:%02d", rng.between(1, 12), rng.between(1, 28),
                  rng.between(0, 23), rng.between(0, 59));
    l += date;
    l += ';';
    l += QByteArray::number(rng.between(0, 5000));
    l += ';';
    l += bl;
    l += ';';
    l += QByteArray::number(kind);
    return l;
}

} // namespace

std::vector<Exchanger> makeExchangers(int count, Rng &rng)
{
    const std::vector<QString> chosen = chooseNames(patternNames(rng), count);
    QSet<QString> seenHosts;
    std::vector<Exchanger> out;
    out.reserve(chosen.size());
    int id = 0;
    for (const QString &name : chosen) {
        Exchanger e;
        id = nextId(id, rng);
        e.id = id;

        QString slug = transliterate(name);
        // A host that is already used gets the exchanger's id appended; for example, obmen-plyus
        // with id 57 becomes obmen-plyus57.
        if (seenHosts.contains(slug))
            slug += QString::number(id);
        seenHosts.insert(slug);
        // Names whose first character is at or above U+0400, or is «, always get a .ru host; other
        // names get one 40% of the time.
        const bool cyrillic = name.at(0).unicode() >= 0x400 || name.at(0) == u'«';
        const QString host = slug + (cyrillic || rng.chance(0.4) ? utf8(".example.ru") : utf8(".example.com"));
        const QString url = siteUrl(host, slug, rng);
        const QByteArray bl = blacklistLevel(rng);

        e.kind = rng.chance(0.5) ? 2 : 1;
        e.margin = rng.uniform(0.003, 0.05);
        e.weight = rng.logNormal(0, 1.0);
        e.line = exchangerLine(name, url, bl, e.kind, rng);
        out.push_back(std::move(e));
    }
    return out;
}

} // namespace gen_rates
