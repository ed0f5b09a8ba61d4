#include "datafiles.h"

#include "exchangerids.h"

#include "util/codec.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

// A line of nothing but spaces and tabs holds no record.
bool isBlank(QByteArrayView line)
{
    for (char c : line)
        if (c != ' ' && c != '\t')
            return false;
    return true;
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
        const QByteArrayView line(p, eol - p);
        if (!isBlank(line))
            fn(lineNo, line);
        if (eol < end && *eol == '\r' && eol + 1 < end && eol[1] == '\n')
            ++eol;
        p = eol + 1;
    }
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
            ++count;
            if (!semi)
                break;
            p = semi + 1;
        }
    }
};

class LineContext {
public:
    LineContext(const QString &file, int line) : m_file(file), m_line(line) { }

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
            fail(QStringLiteral("поле %1 (%2): %3 не является целым числом")
                     .arg(column + 1)
                     .arg(QLatin1String(name), quoted(field)));
        return value;
    }

    double decimal(QByteArrayView field, int column, const char *name) const
    {
        double value = 0;
        if (!ParseFloatBytes(field, '.', value))
            fail(QStringLiteral("поле %1 (%2): %3 не является числом")
                     .arg(column + 1)
                     .arg(QLatin1String(name), quoted(field)));
        return value;
    }

private:
    // One byte is one character in code page 1251: only the quoted prefix is decoded.
    static QString quoted(QByteArrayView field)
    {
        return QuotedPrefix(FromCp1251(field.first(std::min(field.size(), MaxQuotedChars + 1))));
    }

    const QString &m_file;
    int m_line;
};

// A data file's bytes, mapped where the system allows it: the parse reads the file cache's pages
// in place instead of a copy made through read into freshly allocated memory. Converts to the
// parsers' QByteArray, which refers to the mapping and lives as long as this object.
class FileBytes {
public:
    explicit FileBytes(const QString &path) : m_file(path)
    {
        if (!m_file.open(QIODevice::ReadOnly))
            throw PultaroError(QStringLiteral("Не удается открыть файл %1: %2").arg(path, m_file.errorString()));
        const qint64 size = m_file.size();
        if (size > 0 && size < std::numeric_limits<qsizetype>::max()) {
            if (const uchar *mapped = m_file.map(0, size)) {
                m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
                return;
            }
        }
        m_bytes = m_file.readAll();
    }
    operator const QByteArray &() const { return m_bytes; }

private:
    QFile m_file;
    QByteArray m_bytes;
};

FileBytes readWholeFile(const QString &path) { return FileBytes(path); }

} // namespace

namespace {

// The records of a file of plain lines of at least N fields; read(ctx, fields) makes one.
template <typename Rec, int N, typename Read>
QVector<Rec> parseRecords(const QByteArray &data, const QString &fileName, Read &&read)
{
    QVector<Rec> result;
    forEachLine(data, [&](int lineNo, QByteArrayView line) {
        const LineContext ctx(fileName, lineNo);
        const Fields<N> f(line);
        ctx.needFields(f, N);
        result.push_back(read(ctx, f));
    });
    return result;
}

} // namespace

QVector<TRecValutas> ParseValutas(const QByteArray &data, const QString &fileName)
{
    return parseRecords<TRecValutas, 3>(data, fileName, [](const LineContext &ctx, const Fields<3> &f) {
        return TRecValutas{ctx.integer(f.f[0], 0, "id"), FromCp1251(f.f[1]), FromCp1251(f.f[2])};
    });
}

QVector<TRecObmenniks> ParseObmenniks(const QByteArray &data, const QString &fileName)
{
    return parseRecords<TRecObmenniks, 13>(data, fileName, [](const LineContext &ctx, const Fields<13> &f) {
        TRecObmenniks rec;
        rec.id = ctx.integer(f.f[0], 0, "id");
        rec.name = FromCp1251(f.f[1]);
        rec.url = FromCp1251(f.f[2]);
        rec.rate_kind = ctx.integer(f.f[12], 12, "rate_kind");
        const QByteArrayView bl = f.f[11];
        if (bl.isEmpty() || bl.contains('-'))
            rec.bl = -1;
        else
            rec.bl = ctx.integer(bl, 11, "bl");
        return rec;
    });
}

namespace {

// The usual shape of an offer line, read in one pass: "int;int;dec;dec;int" with plain
// decimals of up to 15 digits, then the line end or more fields. Anything else returns false
// and the line goes the general way, which reads it or names its fault.
inline bool fastInt(const char *&p, const char *end, int &out)
{
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    const char *start = p;
    int v = 0;
    while (p < end && unsigned(*p - '0') < 10 && p - start < 9)
        v = v * 10 + (*p++ - '0');
    if (p == start || (p < end && unsigned(*p - '0') < 10))
        return false;
    out = negative ? -v : v;
    return true;
}

inline bool fastDecimal(const char *&p, const char *end, double &out)
{
    static const double pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    bool negative = false;
    if (p < end && *p == '-') {
        negative = true;
        ++p;
    }
    unsigned long long mant = 0;
    int digits = 0;
    int fraction = 0;
    bool point = false;
    for (; p < end; ++p) {
        const unsigned d = unsigned(*p - '0');
        if (d < 10) {
            mant = mant * 10 + d;
            ++digits;
            fraction += point;
        } else if (*p == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0 || digits > 15)
        return false;
    // Both operands are exact, so the quotient is the correctly rounded decimal value.
    const double v = fraction ? double(mant) / pow10[fraction] : double(mant);
    out = negative ? -v : v;
    return true;
}

// Eight bytes at a time: the length of the run of digits at p (0 to 8) and its value. A line's
// field ends are unpredictable, so finding them with a mask instead of a loop per character is
// what keeps the parse close to the speed of reading the file.
inline quint64 load8(const char *p)
{
    quint64 w;
    std::memcpy(&w, p, 8);
    return w;
}

inline int digitRun8(quint64 w)
{
    const quint64 high = (w & 0xF0F0F0F0F0F0F0F0ULL) ^ 0x3030303030303030ULL; // zero where high nibble is 3
    const quint64 highNonZero =
        (((high & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | high) & 0x8080808080808080ULL;
    // Bit 7 set for a low nibble above 9; a carry from a byte above 0xB9 can only mark a real
    // digit as a non-digit, never the reverse, and a shorter run just sends the line the slow way.
    const quint64 lowAbove9 = (w + 0x4646464646464646ULL) & 0x8080808080808080ULL;
    const quint64 nonDigit = highNonZero | lowAbove9;
    return nonDigit ? __builtin_ctzll(nonDigit) / 8 : 8;
}

inline quint64 digitsValue(quint64 w, int k)
{
    if (k == 0)
        return 0;
    quint64 v = (w - 0x3030303030303030ULL) << (8 * (8 - k)); // leading zeros fill the low bytes
    v = (v * 10) + (v >> 8);
    v = (((v & 0x000000FF000000FFULL) * 0x000F424000000064ULL) +
         (((v >> 16) & 0x000000FF000000FFULL) * 0x0000271000000001ULL)) >>
        32;
    return v;
}

// A run of up to 15 digits from two loads; -1 for a longer run.
inline int digitRun16(const char *p, quint64 &value)
{
    static const quint64 pow10[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL};
    quint64 w = load8(p);
    const int k = digitRun8(w);
    value = digitsValue(w, k);
    if (k < 8)
        return k;
    w = load8(p + 8);
    const int k2 = digitRun8(w);
    if (k2 == 8)
        return -1;
    value = value * pow10[k2] + digitsValue(w, k2);
    return 8 + k2;
}

inline bool swarInt(const char *&p, int &out)
{
    const bool negative = *p == '-';
    p += negative;
    quint64 v = 0;
    const int k = digitRun16(p, v);
    if (k <= 0 || k > 9)
        return false;
    p += k;
    out = negative ? -int(v) : int(v);
    return true;
}

inline bool swarDecimal(const char *&p, double &out)
{
    static const double pow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = *p == '-';
    p += negative;
    quint64 mant = 0;
    const int k1 = digitRun16(p, mant);
    if (k1 < 0)
        return false;
    p += k1;
    int k2 = 0;
    if (*p == '.') {
        ++p;
        quint64 frac = 0;
        k2 = digitRun16(p, frac);
        if (k2 < 0)
            return false;
        mant = mant * quint64(pow10[k2]) + frac;
        p += k2;
    }
    // Exact operands only, so the quotient is the correctly rounded decimal value.
    if (k1 + k2 == 0 || k1 + k2 > 15)
        return false;
    const double v = k2 ? double(mant) / pow10[k2] : double(mant);
    out = negative ? -v : v;
    return true;
}

// The farthest this reader looks from a line's start: four fields of at most 33 characters
// and their separators, then the 16 bytes of the last field's loads.
constexpr qsizetype SwarLineReach = 128;

// Needs at least SwarLineReach readable bytes from p.
inline bool swarKursLine(const char *&p, const char *end, TRecKurses &rec)
{
    if (!swarInt(p, rec.from_id) || *p++ != ';')
        return false;
    if (!swarInt(p, rec.to_id) || *p++ != ';')
        return false;
    if (!swarDecimal(p, rec.rate) || *p++ != ';')
        return false;
    if (!swarDecimal(p, rec.reserve) || *p++ != ';')
        return false;
    if (!swarInt(p, rec.obmennik_id))
        return false;
    if (*p == ';') {
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
    }
    return p == end || *p == '\n' || *p == '\r';
}

inline bool fastKursLine(const char *&p, const char *end, TRecKurses &rec)
{
    if (!fastInt(p, end, rec.from_id) || p == end || *p++ != ';')
        return false;
    if (!fastInt(p, end, rec.to_id) || p == end || *p++ != ';')
        return false;
    if (!fastDecimal(p, end, rec.rate) || p == end || *p++ != ';')
        return false;
    if (!fastDecimal(p, end, rec.reserve) || p == end || *p++ != ';')
        return false;
    if (!fastInt(p, end, rec.obmennik_id))
        return false;
    if (p < end && *p == ';') {
        while (p < end && *p != '\n' && *p != '\r')
            ++p;
    }
    return p == end || *p == '\n' || *p == '\r';
}

TRecKurses slowKursLine(QByteArrayView line, const QString &fileName, int lineNo)
{
    const LineContext ctx(fileName, lineNo);
    const Fields<5> f(line);
    ctx.needFields(f, 5);
    TRecKurses rec;
    rec.from_id = ctx.integer(f.f[0], 0, "from_id");
    rec.to_id = ctx.integer(f.f[1], 1, "to_id");
    rec.rate = ctx.decimal(f.f[2], 2, "rate");
    rec.reserve = ctx.decimal(f.f[3], 3, "reserve");
    rec.obmennik_id = ctx.integer(f.f[4], 4, "obmennik_id");
    return rec;
}

} // namespace

namespace {

// The shortest line that holds an offer is "1;1;1;1;1" and its line end: no n bytes hold more
// than n / ShortestOfferLine + 1 offers. That bounds the room a chunk needs however many blank
// lines it has.
constexpr qsizetype ShortestOfferLine = 10;

// Each on its own cache line: the two halves are written by two threads at once.
struct alignas(64) KursChunk {
    TRecKurses *out = nullptr;  // room for every offer the chunk can have
    TRecKurses *room = nullptr; // its end
    qsizetype count = 0;
    bool loneCarriageReturn = false; // the line numbers of the next chunk are off
    int dropped = 0;
    std::exception_ptr error;
};

const QString NotEnoughMemory = QStringLiteral("недостаточно памяти");

[[noreturn]] void outOfMemory(const QString &fileName, int lineNo)
{
    LineContext(fileName, lineNo).fail(NotEnoughMemory);
}

[[noreturn]] void outOfMemory(const QString &fileName)
{
    throw PultaroError(QStringLiteral("Ошибка в файле %1: %2").arg(fileName, NotEnoughMemory));
}

// Memory running out while a file is read or parsed is a data error like any other, never the
// end of the program.
template <typename Load>
auto memoryAsDataError(const QString &fileName, Load &&load) -> decltype(load())
{
    try {
        return load();
    } catch (const std::bad_alloc &) {
        outOfMemory(fileName);
    }
}

// Parses whole lines from begin to end; firstLine is the number of the first one in the file.
void parseKursChunk(const char *begin, const char *end, int firstLine, const QString &fileName,
                    const QVector<TRecObmenniks> &obmenniks, const ExchangerIds &exchangers, KursChunk &out,
                    const StopFlag *stop, bool wholeFile = false)
try {
    const char *p = begin;
    int lineNo = firstLine - 1;
    TRecKurses *dst = out.out;
    int dropped = 0;
    while (p < end) {
        ++lineNo;
        // A large file takes a while: a program that is closing should not wait for it.
        if (stop && (lineNo & 0x3FFF) == 0 && stop->load(std::memory_order_relaxed))
            throw LoadStopped();
        const char *lineStart = p;
        TRecKurses rec;
        bool fast = end - p >= SwarLineReach && swarKursLine(p, end, rec);
        if (!fast) {
            p = lineStart;
            fast = fastKursLine(p, end, rec);
        }
        if (!fast) {
            p = lineStart;
            while (p < end && *p != '\n' && *p != '\r')
                ++p;
            const QByteArrayView line(lineStart, p - lineStart);
            if (isBlank(line))
                goto nextLine;
            rec = slowKursLine(line, fileName, lineNo);
        }
        {
            const int ex = exchangers.find(rec.obmennik_id);
            if (ex < 0) {
                // Without its exchanger an offer has no name to show and no known rate kind.
                ++dropped;
            } else {
                // Written as units received per unit given unless the kind is 2. Chosen without a
                // branch: the kinds are mixed at random, so a branch mispredicts on every other line.
                const double inverse = 1 / rec.rate; // infinity for 0, then not taken
                const bool invert = obmenniks[ex].rate_kind != 2 && rec.rate != 0;
                rec.rate = invert ? inverse : rec.rate;
                if (dst == out.room) // cannot happen while ShortestOfferLine holds; never write past the room
                    outOfMemory(fileName, lineNo);
                *dst++ = rec;
            }
        }
    nextLine:
        // p is at the line end: CR LF, CR or LF.
        if (p < end && *p == '\r') {
            ++p;
            if (p < end && *p == '\n')
                ++p;
            else if (p < end && !wholeFile) {
                // Lines ended by a lone CR are not counted by the line feeds that numbered the
                // next chunk's lines: stop here and let the caller read the file in one pass.
                out.loneCarriageReturn = true;
                break;
            }
        } else if (p < end && *p == '\n') {
            ++p;
        }
    }
    out.count = dst - out.out;
    out.dropped = dropped;
} catch (...) {
    out.error = std::current_exception();
}

// Line feeds from begin to end, eight bytes at a time.
qsizetype countLineFeeds(const char *begin, const char *end)
{
    qsizetype n = 0;
    const char *p = begin;
    for (; end - p >= 8; p += 8) {
        const quint64 x = load8(p) ^ 0x0A0A0A0A0A0A0A0AULL; // zero bytes where a line feed was
        const quint64 nonZero = (((x & 0x7F7F7F7F7F7F7F7FULL) + 0x7F7F7F7F7F7F7F7FULL) | x) & 0x8080808080808080ULL;
        // One per zero byte, summed by a multiplication (no popcount instruction is assumed).
        const quint64 zeros = (~nonZero & 0x8080808080808080ULL) >> 7;
        n += qsizetype((zeros * 0x0101010101010101ULL) >> 56);
    }
    for (; p < end; ++p)
        n += *p == '\n';
    return n;
}

} // namespace

QVector<TRecKurses> ParseKurses(const QByteArray &data, const QString &fileName,
                                const QVector<TRecObmenniks> &obmenniks, int *skipped, const StopFlag *stop)
{
    // From the first parse of the offers on, numbers are written and read with ".".
    SetDecimalSeparator(u'.');
    const ExchangerIds exchangers(obmenniks);
    const char *begin = data.constData();
    const char *end = begin + data.size();

    // A large file is read in two halves at once, split after a line feed, into one array with
    // room for every offer each half can hold; the second half is then moved up behind the first.
    // The first error in file order is the one reported.
    const char *split = end;
    if (data.size() > (1 << 20)) {
        const char *mid = begin + data.size() / 2;
        if (const void *nl = std::memchr(mid, '\n', end - mid))
            split = static_cast<const char *>(nl) + 1;
    }
    const qsizetype firstFeeds = countLineFeeds(begin, split);
    const auto roomFor = [](qsizetype feeds, qsizetype bytes) {
        return std::min(feeds + 1, bytes / ShortestOfferLine + 1);
    };
    const qsizetype firstRoom = roomFor(firstFeeds, split - begin);
    const qsizetype secondRoom = split < end ? roomFor(countLineFeeds(split, end), end - split) : 0;
    // The room is left unconstructed (the records are trivially copyable), so its pages are only
    // touched where offers land: blank lines cost nothing, and a file of a hundred megabytes of
    // line feeds takes no more than its own bytes. QVector cannot size itself without writing
    // every element, hence its data block is allocated here and handed over at the end.
    QArrayDataPointer<TRecKurses> room(QTypedArrayData<TRecKurses>::allocate(firstRoom + secondRoom));
    if (!room.data())
        outOfMemory(fileName);
    KursChunk first, second;
    first.out = room.data();
    first.room = first.out + firstRoom;
    second.out = first.room;
    second.room = second.out + secondRoom;
    if (split < end) {
        const auto readSecond = [&] {
            parseKursChunk(split, end, int(firstFeeds) + 1, fileName, obmenniks, exchangers, second, stop);
        };
        std::thread worker;
        try {
            worker = std::thread(readSecond);
        } catch (const std::system_error &) {
            // No thread to be had (memory, limits): the halves one after the other, then.
        }
        parseKursChunk(begin, split, 1, fileName, obmenniks, exchangers, first, stop);
        if (worker.joinable())
            worker.join();
        else
            readSecond();
    } else {
        parseKursChunk(begin, end, 1, fileName, obmenniks, exchangers, first, stop);
    }
    if (first.loneCarriageReturn || second.loneCarriageReturn) {
        // Old-style line ends: one pass, so that the line numbers are exact, with room by the
        // bytes alone, since the line feeds no longer count the lines.
        const qsizetype wholeRoom = data.size() / ShortestOfferLine + 1;
        room = QArrayDataPointer<TRecKurses>(QTypedArrayData<TRecKurses>::allocate(wholeRoom));
        if (!room.data())
            outOfMemory(fileName);
        first = KursChunk();
        first.out = room.data();
        first.room = first.out + wholeRoom;
        second = KursChunk();
        parseKursChunk(begin, end, 1, fileName, obmenniks, exchangers, first, stop, true);
    }
    if (first.error)
        std::rethrow_exception(first.error);
    if (second.error)
        std::rethrow_exception(second.error);
    if (second.count > 0)
        std::memmove(first.out + first.count, second.out, size_t(second.count) * sizeof(TRecKurses));
    room.size = first.count + second.count;
    if (skipped)
        *skipped = first.dropped + second.dropped;
    return QVector<TRecKurses>(std::move(room));
}

QVector<TRecValutas> LoadValutas(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return memoryAsDataError(name, [&] { return ParseValutas(readWholeFile(path), name); });
}

QVector<TRecObmenniks> LoadObmenniks(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return memoryAsDataError(name, [&] { return ParseObmenniks(readWholeFile(path), name); });
}

QVector<TRecKurses> LoadKurses(const QString &path, const QVector<TRecObmenniks> &obmenniks, int *skipped,
                               const StopFlag *stop)
{
    const QString name = QFileInfo(path).fileName();
    return memoryAsDataError(name, [&] { return ParseKurses(readWholeFile(path), name, obmenniks, skipped, stop); });
}
