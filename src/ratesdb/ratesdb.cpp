/*
 * Reads the three semicolon-separated rate files into currency, exchanger and offer records,
 * decoding text fields with FromCp1251, then builds lookup tables over them. Each parser walks the
 * text line by line and splits fields without copying. It throws a PultaroError naming the file,
 * line and field at the first bad value. Offers are matched to their exchangers while parsing:
 * offers with no known exchanger are dropped and counted, and rates are inverted unless the
 * exchanger's rate kind is 2.
 */
#include "ratesdb.h"

#include "util/codec.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Keeps the first position of a key: every lookup answers with the first match.
template <typename K>
void insertFirst(QHash<K, int> &hash, const K &key, int value)
{
    if (!hash.contains(key))
        hash.insert(key, value);
}

// Calls fn(lineNumber, line) for every non-blank line; lines end at CR LF, CR or LF.
template <typename Fn>
void forEachLine(const QByteArray &data, Fn &&fn)
{
    const char *p = data.constData();
    const char *end = p + data.size();
    int lineNo = 0;
    while (p < end) {
        const char *eol = p;
        while (eol < end && *eol != '\n' && *eol != '\r')
            ++eol;
        ++lineNo;
        QByteArrayView line(p, eol - p);
        bool blank = true;
        for (char c : line) {
            if (c != ' ' && c != '\t') {
                blank = false;
                break;
            }
        }
        if (!blank)
            fn(lineNo, line);
        // Steps over the LF of a CR LF pair so it does not start an extra line.
        if (eol < end && *eol == '\r' && eol + 1 < end && eol[1] == '\n')
            ++eol;
        p = eol + 1;
    }
}

// Counts LF bytes plus one and is only a capacity hint: "a\nb\n" gives 3, and CR-only text gives
// 1.
qsizetype countLines(const QByteArray &data)
{
    qsizetype n = 0;
    const char *p = data.constData();
    const char *end = p + data.size();
    while (p < end) {
        const void *nl = std::memchr(p, '\n', end - p);
        if (!nl)
            break;
        ++n;
        p = static_cast<const char *>(nl) + 1;
    }
    return n + 1;
}

// The fields of one line split at ";" the way SplitStr does it; only the first N are kept.
template <int N>
struct Fields {
    QByteArrayView f[N];
    int count = 0;

    explicit Fields(QByteArrayView line)
    {
        const char *p = line.data();
        const char *end = p + line.size();
        while (p < end) {
            const char *semi = static_cast<const char *>(std::memchr(p, ';', end - p));
            const char *stop = semi ? semi : end;
            if (count < N)
                f[count] = QByteArrayView(p, stop - p);
            // count keeps rising past N, so needFields reports the line's real number of fields. A
            // trailing ";" adds no empty field, but ";;" in the middle yields one.
            ++count;
            if (!semi)
                break;
            p = semi + 1;
        }
    }
};

// Turns a bad field into a PultaroError naming the file, the line and the 1-based column. It holds
// the file name by reference, so it must not outlive the string it was built from.
class LineContext {
public:
    LineContext(const QString &file, int line) : m_file(file), m_line(line) {}

    [[noreturn]] void fail(const QString &what) const
    {
        throw PultaroError(QStringLiteral("Ошибка в файле %1, строка %2: %3").arg(m_file).arg(m_line).arg(what));
    }

    template <int N>
    void needFields(const Fields<N> &fields, int needed) const
    {
        if (fields.count < needed)
            fail(QStringLiteral("полей %1, а нужно не меньше %2").arg(fields.count).arg(needed));
    }

    int integer(QByteArrayView field, int column, const char *name) const
    {
        int value = 0;
        if (!ParseIntBytes(field, value))
            fail(QStringLiteral("поле %1 (%2): '%3' не является целым числом")
                     .arg(column + 1)
                     .arg(QLatin1String(name), FromCp1251(field)));
        return value;
    }

    double decimal(QByteArrayView field, int column, const char *name) const
    {
        double value = 0;
        if (!ParseFloatBytes(field, '.', value))
            fail(QStringLiteral("поле %1 (%2): '%3' не является числом")
                     .arg(column + 1)
                     .arg(QLatin1String(name), FromCp1251(field)));
        return value;
    }

private:
    const QString &m_file;
    int m_line;
};

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw PultaroError(QStringLiteral("Не удается открыть файл %1: %2").arg(path, file.errorString()));
    return file.readAll();
}

// First-match lookup of an exchanger by id, flat when the ids are dense enough.
class ExchangerIds {
public:
    explicit ExchangerIds(const QVector<TRecObmenniks> &obmenniks)
    {
        if (obmenniks.isEmpty())
            return;
        long long lo = obmenniks[0].id, hi = obmenniks[0].id;
        for (const auto &o : obmenniks) {
            lo = std::min<long long>(lo, o.id);
            hi = std::max<long long>(hi, o.id);
        }
        // A flat table is used when the id span is under four slots per exchanger plus 4096; for
        // example, ids 10, 12, 10 give a table of 3 slots. Filling it from the back leaves a
        // duplicate id with its first position: id 10 maps to 0, and the unused id 11 maps to -1.
        if (hi - lo < 4LL * obmenniks.size() + 4096) {
            m_base = lo;
            m_flat.assign(size_t(hi - lo + 1), -1);
            for (int i = int(obmenniks.size()) - 1; i >= 0; --i)
                m_flat[size_t(obmenniks[i].id - lo)] = i;
        } else {
            for (int i = 0; i < obmenniks.size(); ++i)
                insertFirst(m_hash, obmenniks[i].id, i);
        }
    }

    int find(int id) const
    {
        if (!m_flat.empty()) {
            // The id is widened before subtracting, so an id far below the base cannot wrap into a
            // valid slot.
            const long long at = (long long)id - m_base;
            return at >= 0 && at < (long long)m_flat.size() ? m_flat[size_t(at)] : -1;
        }
        return m_hash.value(id, -1);
    }

private:
    long long m_base = 0;
    std::vector<int> m_flat;
    QHash<int, int> m_hash;
};

} // namespace

QVector<TRecValutas> ParseValutas(const QByteArray &data, const QString &fileName)
{
    QVector<TRecValutas> result;
    forEachLine(data, [&](int lineNo, QByteArrayView line) {
        const LineContext ctx(fileName, lineNo);
        const Fields<3> f(line);
        ctx.needFields(f, 3);
        TRecValutas rec;
        rec.id = ctx.integer(f.f[0], 0, "id");
        rec.code = FromCp1251(f.f[1]);
        rec.name = FromCp1251(f.f[2]);
        result.push_back(std::move(rec));
    });
    return result;
}

QVector<TRecObmenniks> ParseObmenniks(const QByteArray &data, const QString &fileName)
{
    QVector<TRecObmenniks> result;
    forEachLine(data, [&](int lineNo, QByteArrayView line) {
        const LineContext ctx(fileName, lineNo);
        const Fields<13> f(line);
        ctx.needFields(f, 13);
        TRecObmenniks rec;
        rec.id = ctx.integer(f.f[0], 0, "id");
        rec.name = FromCp1251(f.f[1]);
        rec.url = FromCp1251(f.f[2]);
        // Only fields 1, 2, 3, 12 and 13 are read; the others must be present but are ignored.
        rec.rate_kind = ctx.integer(f.f[12], 12, "rate_kind");
        const QByteArrayView bl = f.f[11];
        // An empty bl, or one holding '-' anywhere (negative numbers included), becomes -1.
        if (bl.isEmpty() || bl.contains('-'))
            rec.bl = -1;
        else
            rec.bl = ctx.integer(bl, 11, "bl");
        result.push_back(std::move(rec));
    });
    return result;
}

QVector<TRecKurses> ParseKurses(const QByteArray &data, const QString &fileName, const QVector<TRecObmenniks> &obmenniks,
                                int *skipped)
{
    // From the first parse of the offers on, numbers are written and read with ".".
    SetDecimalSeparator(u'.');
    const ExchangerIds exchangers(obmenniks);
    QVector<TRecKurses> result;
    result.reserve(countLines(data));
    int dropped = 0;
    forEachLine(data, [&](int lineNo, QByteArrayView line) {
        const LineContext ctx(fileName, lineNo);
        const Fields<5> f(line);
        ctx.needFields(f, 5);
        TRecKurses rec;
        rec.from_id = ctx.integer(f.f[0], 0, "from_id");
        rec.to_id = ctx.integer(f.f[1], 1, "to_id");
        rec.rate = ctx.decimal(f.f[2], 2, "rate");
        rec.reserve = ctx.decimal(f.f[3], 3, "reserve");
        rec.obmennik_id = ctx.integer(f.f[4], 4, "obmennik_id");
        const int ex = exchangers.find(rec.obmennik_id);
        if (ex < 0) {
            // Without its exchanger an offer has no name to show and no known rate kind.
            ++dropped;
            return;
        }
        // Rates stay as written for rate kind 2 and are inverted otherwise, so 4 becomes 0.25. A
        // zero rate stays zero.
        if (obmenniks[ex].rate_kind != 2 && rec.rate != 0)
            rec.rate = 1 / rec.rate;
        result.push_back(rec);
    });
    // skipped may be null; when it is not, it receives the number of dropped offers.
    if (skipped)
        *skipped = dropped;
    return result;
}

QVector<TRecValutas> LoadValutas(const QString &path)
{
    return ParseValutas(readWholeFile(path), QFileInfo(path).fileName());
}

QVector<TRecObmenniks> LoadObmenniks(const QString &path)
{
    return ParseObmenniks(readWholeFile(path), QFileInfo(path).fileName());
}

QVector<TRecKurses> LoadKurses(const QString &path, const QVector<TRecObmenniks> &obmenniks, int *skipped)
{
    return ParseKurses(readWholeFile(path), QFileInfo(path).fileName(), obmenniks, skipped);
}

RatesDb LoadDatabase(const QString &dir, const QString &noUsedValutas)
{
    // A missing trailing slash is added. 1.dat holds the currencies, 2.dat the exchangers and
    // 3.dat the offers.
    const QString base = dir.endsWith(u'/') ? dir : dir + u'/';
    RatesDb db;
    db.Valutas = LoadValutas(base + QStringLiteral("1.dat"));
    // The split needs the currencies loaded, and the offers need the exchangers. Reindex comes
    // last because it indexes all three lists.
    db.SplitUsedValutas(noUsedValutas);
    db.Obmenniks = LoadObmenniks(base + QStringLiteral("2.dat"));
    db.Kurses = LoadKurses(base + QStringLiteral("3.dat"), db.Obmenniks, &db.skippedOffers);
    db.Reindex();
    return db;
}

static quint64 pairKey(int fromId, int toId)
{
    // Casting through quint32 keeps a negative id from filling the upper half; from 1 to 2 gives
    // 0x0000000100000002.
    return (quint64(quint32(fromId)) << 32) | quint32(toId);
}

// Rebuilds every index from scratch and must run after the lists change. Duplicate ids or names
// map to their first position. Each offer gets the position of its exchanger, or -1 when no
// exchanger has its id. Each (from, to) pair lists its offers in file order.
void RatesDb::Reindex()
{
    m_obmById.clear();
    m_obmByName.clear();
    m_valByName.clear();
    m_valById.clear();
    m_pairOffers.clear();
    m_obmById.reserve(Obmenniks.size());
    m_obmByName.reserve(Obmenniks.size());
    for (int i = 0; i < Obmenniks.size(); ++i) {
        insertFirst(m_obmById, Obmenniks[i].id, i);
        insertFirst(m_obmByName, Obmenniks[i].name, i);
    }
    for (int i = 0; i < Valutas.size(); ++i) {
        insertFirst(m_valByName, Valutas[i].name, i);
        insertFirst(m_valById, Valutas[i].id, i);
    }
    m_offerExchanger.resize(Kurses.size());
    for (int i = 0; i < Kurses.size(); ++i) {
        const TRecKurses &k = Kurses[i];
        m_offerExchanger[i] = m_obmById.value(k.obmennik_id, -1);
        m_pairOffers[pairKey(k.from_id, k.to_id)].push_back(i);
    }
}

int RatesDb::IndexOfObmennik(int id) const { return m_obmById.value(id, -1); }

int RatesDb::IndexOfObmennikByName(const QString &name) const { return m_obmByName.value(name, -1); }

int RatesDb::IndexOfValuta(const QString &name) const { return m_valByName.value(name, -1); }

QString RatesDb::ValutaNameById(int id) const
{
    const int at = m_valById.value(id, -1);
    return at < 0 ? QString() : Valutas[at].name;
}

int RatesDb::ValutaIdByName(const QString &name) const
{
    // Returns 0 both for an empty currency list and for an unknown name.
    if (Valutas.isEmpty())
        return 0;
    const int at = IndexOfValuta(name);
    return at < 0 ? 0 : Valutas[at].id;
}

void RatesDb::SplitUsedValutas(const QString &list)
{
    const Astring items = SplitStr(list, QStringLiteral("-"));
    UsedValutas.clear();
    NoUsedValutas.clear();
    // Converted once; an item that is not an integer fails the same way on every currency.
    QVector<int> ids;
    // Items are ids split at "-" and are converted only when there are currencies. Each currency
    // goes to exactly one of the two lists, and to the unused list when its id is named.
    if (!Valutas.isEmpty())
        for (const QString &item : items)
        ids.push_back(StrToInt(item));
    for (const TRecValutas &v : Valutas) {
        if (ids.contains(v.id))
            NoUsedValutas.push_back(v);
        else
            UsedValutas.push_back(v);
    }
}

std::span<const int> RatesDb::OffersOfPair(int fromId, int toId) const
{
    // The span points into the pair's list of offer positions. Reindex clears that list, so a span
    // must not be kept across it. An unknown pair gives an empty span.
    const auto it = m_pairOffers.constFind(pairKey(fromId, toId));
    if (it == m_pairOffers.cend())
        return {};
    return std::span<const int>(it->constData(), size_t(it->size()));
}
