#include "datafiles.h"

#include "blockring.h"
#include "exchangerids.h"

#include "history/errortext.h"
#include "util/codec.h"
#include "util/errors.h"
#include "util/textutil.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>

#include <sys/mman.h>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
        if (!parseIntBytes(field, value))
            fail(QStringLiteral("поле %1 (%2): %3 не является целым числом")
                     .arg(column + 1)
                     .arg(QLatin1String(name), quoted(field)));
        return value;
    }

    // A text field, refused beyond its bound: a megabyte name would make every window that
    // shows the names crawl.
    QString text(QByteArrayView field, int column, const char *name, qsizetype maxBytes) const
    {
        if (field.size() > maxBytes)
            fail(QStringLiteral("поле %1 (%2): длина %3 байт, а допустимо не больше %4")
                     .arg(column + 1)
                     .arg(QLatin1String(name))
                     .arg(field.size())
                     .arg(maxBytes));
        return fromCp1251(field);
    }

    double decimal(QByteArrayView field, int column, const char *name) const
    {
        double value = 0;
        if (!parseFloatBytes(field, '.', value))
            fail(QStringLiteral("поле %1 (%2): %3 не является числом")
                     .arg(column + 1)
                     .arg(QLatin1String(name), quoted(field)));
        return value;
    }

private:
    // One byte is one character in code page 1251: only the quoted prefix is decoded.
    static QString quoted(QByteArrayView field)
    {
        return quotedPrefix(fromCp1251(field.first(std::min(field.size(), MaxQuotedChars + 1))));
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
            throw PultaroError(QStringLiteral("Не удается открыть файл %1: %2").arg(path, fileErrorText(m_file)));
        const qint64 size = m_file.size();
        if (size > MaxDataFileSize)
            tooLarge();
        if (size > 0) {
            if (const uchar *mapped = m_file.map(0, size)) {
                m_bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(size));
                return;
            }
        }
        // Empty, not mappable, or a size the system does not know (a pipe): read in blocks, never
        // much past the bound.
        char block[65536];
        for (;;) {
            const qint64 n = m_file.read(block, sizeof block);
            if (n < 0)
                throw PultaroError(QStringLiteral("Не удается прочитать файл %1: %2").arg(path, fileErrorText(m_file)));
            if (n == 0)
                break;
            m_bytes.append(block, qsizetype(n));
            if (m_bytes.size() > MaxDataFileSize)
                tooLarge();
        }
    }
    operator const QByteArray &() const { return m_bytes; }

private:
    [[noreturn]] void tooLarge() const
    {
        throw PultaroError(QStringLiteral("Ошибка в файле %1: он больше %2 МБ")
                               .arg(QFileInfo(m_file.fileName()).fileName())
                               .arg(MaxDataFileSize >> 20));
    }

    QFile m_file;
    QByteArray m_bytes;
};

FileBytes readWholeFile(const QString &path) { return FileBytes(path); }

} // namespace

namespace {

// The records of a file of plain lines of at least N fields, at most maxRecords of them (what
// they are is named in tooMany); read(ctx, fields) makes one.
template <typename Rec, int N, typename Read>
QVector<Rec> parseRecords(const QByteArray &data, const QString &fileName, qsizetype maxRecords, const QString &tooMany,
                          Read &&read)
{
    QVector<Rec> result;
    forEachLine(data, [&](int lineNo, QByteArrayView line) {
        const LineContext ctx(fileName, lineNo);
        if (result.size() == maxRecords)
            ctx.fail(tooMany.arg(maxRecords));
        const Fields<N> f(line);
        ctx.needFields(f, N);
        result.push_back(read(ctx, f));
    });
    return result;
}

} // namespace

QVector<TRecValutas> parseValutas(const QByteArray &data, const QString &fileName)
{
    return parseRecords<TRecValutas, 3>(data, fileName, MaxValutas, QStringLiteral("в файле больше %1 валют"),
                                        [](const LineContext &ctx, const Fields<3> &f) {
                                            return TRecValutas{ctx.integer(f.f[0], 0, "id"),
                                                               ctx.text(f.f[1], 1, "code", MaxNameBytes),
                                                               ctx.text(f.f[2], 2, "name", MaxNameBytes)};
                                        });
}

QVector<TRecObmenniks> parseObmenniks(const QByteArray &data, const QString &fileName)
{
    return parseRecords<TRecObmenniks, 13>(data, fileName, MaxObmenniks, QStringLiteral("в файле больше %1 обменников"),
                                           [](const LineContext &ctx, const Fields<13> &f) {
                                               TRecObmenniks rec;
                                               rec.id = ctx.integer(f.f[0], 0, "id");
                                               rec.name = ctx.text(f.f[1], 1, "name", MaxNameBytes);
                                               rec.url = ctx.text(f.f[2], 2, "url", MaxUrlBytes);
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
// decimals of up to 15 digits (read eight bytes at a time, also with an exponent), then the
// line end or more fields. Anything else returns false and the line goes the general way,
// which reads it or names its fault.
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
    static const double pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                   1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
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
        if (k2 < 0 || k1 + k2 > 19) // more digits than a 64-bit integer holds
            return false;
        mant = mant * quint64(pow10[k2]) + frac;
        p += k2;
    }
    if (k1 + k2 == 0)
        return false;
    // Small rates are often written with an exponent ("5.7934E-6"): up to three digits of it.
    int exponent = -k2;
    if ((*p | 0x20) == 'e') {
        ++p;
        const bool negativeExponent = *p == '-';
        p += *p == '-' || *p == '+';
        int x = 0, digits = 0;
        for (; digits < 4 && unsigned(*p - '0') < 10; ++digits)
            x = x * 10 + (*p++ - '0');
        if (digits == 0 || digits == 4)
            return false;
        exponent += negativeExponent ? -x : x;
    }
    // A mantissa of at most 53 bits and a power of ten of at most 22 are both exact doubles, so
    // one division or multiplication gives the correctly rounded value. Anything else goes the
    // general way.
    if (mant > (1ULL << 53) || exponent < -22 || exponent > 22)
        return false;
    const double v = exponent < 0 ? double(mant) / pow10[-exponent] : double(mant) * pow10[exponent];
    out = negative ? -v : v;
    return true;
}

// The farthest this reader looks from a line's start: two integer fields of at most 11
// characters with their separators, two decimals of at most 38 (sign, 15 digits, point, 15
// digits, a five-character exponent, separator), then the 17 bytes of the last field's sign and
// loads: 115.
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

struct KursChunk {
    TRecKurses *out = nullptr;  // room for every offer the chunk can have
    TRecKurses *room = nullptr; // its end
    qsizetype count = 0;
    int dropped = 0;
    int lines = 0; // number of the last line read
    std::exception_ptr error;
};

const QString NotEnoughMemory = QStringLiteral("недостаточно памяти");

QString tooManyOffers() { return QStringLiteral("в файле больше %1 курсов").arg(MaxKurses); }

[[noreturn]] void outOfMemory(const QString &fileName, int lineNo)
{
    LineContext(fileName, lineNo).fail(NotEnoughMemory);
}

[[noreturn]] void outOfMemory(const QString &fileName) { ThrowOutOfMemory(fileName); }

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

// Parses whole lines from begin to end behind the out.count offers already in out; firstLine is
// the number of the first one in the file. out.lines ends as the number of the last line read.
// The first offer over the bound is named by its line.
void parseKursChunk(const char *begin, const char *end, int firstLine, const QString &fileName,
                    const QVector<TRecObmenniks> &obmenniks, const ExchangerIds &exchangers, KursChunk &out,
                    const StopFlag *stop)
try {
    const char *p = begin;
    int lineNo = firstLine - 1;
    TRecKurses *dst = out.out + out.count;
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
                if (dst - out.out == MaxKurses)
                    LineContext(fileName, lineNo).fail(tooManyOffers());
                // Cannot happen while ShortestOfferLine holds; never write past the room.
                if (dst == out.room)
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
        } else if (p < end && *p == '\n') {
            ++p;
        }
    }
    out.count = dst - out.out;
    out.dropped += dropped;
    out.lines = lineNo;
} catch (...) {
    out.error = std::current_exception();
}

// Room for the offers that n bytes can hold: never more than the bound, which the parse checks
// before it writes. Counting the lines first would take a pass over the whole file before the
// parse begins; room that no offer reaches is never touched, so it costs address space only.
qsizetype roomFor(qsizetype bytes) { return std::min(bytes / ShortestOfferLine + 1, qsizetype(MaxKurses)); }

// A block for `room` records, left unconstructed (the records are trivially copyable), so that
// its pages are only touched where offers land: blank lines cost nothing, and a file of a hundred
// megabytes of line feeds takes no more than its own bytes. QVector cannot size itself without
// writing every element, hence its data block is allocated here and handed over at the end.
QArrayDataPointer<TRecKurses> offerRoom(qsizetype room, const QString &fileName)
{
    QArrayDataPointer<TRecKurses> block(QTypedArrayData<TRecKurses>::allocate(room));
    if (!block.data())
        outOfMemory(fileName);
    adviseLargePages(block.data(), size_t(room) * sizeof(TRecKurses));
    return block;
}

} // namespace

void adviseLargePages(const void *begin, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    constexpr quintptr Huge = 2 << 20;
    const quintptr from = (quintptr(begin) + Huge - 1) & ~(Huge - 1);
    const quintptr to = (quintptr(begin) + bytes) & ~(Huge - 1);
    if (to > from)
        madvise(reinterpret_cast<void *>(from), to - from, MADV_HUGEPAGE);
#else
    Q_UNUSED(begin);
    Q_UNUSED(bytes);
#endif
}

void ThrowOutOfMemory(const QString &fileName)
{
    throw PultaroError(QStringLiteral("Ошибка в файле %1: %2").arg(fileName, NotEnoughMemory));
}

QVector<TRecKurses> parseKurses(const QByteArray &data, const QString &fileName,
                                const QVector<TRecObmenniks> &obmenniks, int *skipped, const StopFlag *stop)
{
    const ExchangerIds exchangers(obmenniks);
    const qsizetype room = roomFor(data.size());
    QArrayDataPointer<TRecKurses> block = offerRoom(room, fileName);
    KursChunk chunk;
    chunk.out = block.data();
    chunk.room = chunk.out + room;
    parseKursChunk(data.constData(), data.constData() + data.size(), 1, fileName, obmenniks, exchangers, chunk, stop);
    if (chunk.error)
        std::rethrow_exception(chunk.error);
    block.size = chunk.count;
    if (skipped)
        *skipped = chunk.dropped;
    return QVector<TRecKurses>(std::move(block));
}

KursStream::KursStream(const QString &fileName, const QVector<TRecObmenniks> &obmenniks, qint64 sizeHint,
                       const StopFlag *stop)
    : m_fileName(fileName),
      m_obmenniks(obmenniks),
      m_exchangers(std::make_unique<ExchangerIds>(obmenniks)),
      m_stop(stop)
{
    // The size an archive states for a member may lie: it only sets the first room.
    m_room = offerRoom(roomFor(qBound<qint64>(0, sizeHint, MaxDataFileSize)), m_fileName);
}

KursStream::~KursStream() = default;

// Room for the offers of `bytes` more bytes behind those stored: moved to a larger block when the
// file runs past its stated size. Never more than the bound, which the parse checks first.
void KursStream::reserveFor(qsizetype bytes)
{
    const qsizetype needed = std::min(m_count + bytes / ShortestOfferLine + 1, qsizetype(MaxKurses));
    if (needed <= m_room.constAllocatedCapacity())
        return;
    const qsizetype room = std::min(std::max(needed, 2 * m_room.constAllocatedCapacity()), qsizetype(MaxKurses));
    QArrayDataPointer<TRecKurses> larger = offerRoom(room, m_fileName);
    if (m_count > 0)
        std::memcpy(larger.data(), m_room.data(), size_t(m_count) * sizeof(TRecKurses));
    m_room = std::move(larger);
}

void KursStream::parseLines(const char *begin, const char *end)
{
    if (begin == end)
        return;
    reserveFor(end - begin);
    KursChunk chunk;
    chunk.out = m_room.data();
    chunk.room = chunk.out + m_room.constAllocatedCapacity();
    chunk.count = m_count;
    parseKursChunk(begin, end, m_lines + 1, m_fileName, m_obmenniks, *m_exchangers, chunk, m_stop);
    if (chunk.error)
        std::rethrow_exception(chunk.error);
    m_count = chunk.count;
    m_dropped += chunk.dropped;
    m_lines = chunk.lines;
}

namespace {

inline bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Where the last whole line of a block ends: after its last line end, unless that is a CR in the
// block's last byte, whose LF may open the next block (the two must stay one line end).
const char *afterLastWholeLine(const char *begin, const char *end)
{
    const char *p = end;
    if (p > begin && p[-1] == '\r')
        --p;
    while (p > begin && !isLineEnd(p[-1]))
        --p;
    return p;
}

} // namespace

void KursStream::feed(const char *bytes, qsizetype size)
{
    memoryAsDataError(m_fileName, [&] {
        const char *p = bytes;
        const char *end = bytes + size;
        if (!m_carry.isEmpty()) {
            // The line begun in an earlier block ends at the first line end of this one.
            const char *eol = p;
            while (eol < end && !isLineEnd(*eol))
                ++eol;
            if (eol == end || (*eol == '\r' && eol + 1 == end)) {
                m_carry.append(p, size);
                return;
            }
            eol += (*eol == '\r' && eol[1] == '\n') ? 2 : 1;
            m_carry.append(p, eol - p);
            p = eol;
            parseLines(m_carry.constData(), m_carry.constData() + m_carry.size());
            m_carry.clear();
        }
        const char *whole = afterLastWholeLine(p, end);
        parseLines(p, whole);
        m_carry.append(whole, end - whole);
    });
}

void KursStream::readAhead(const char *begin, const char *end, KursPiece &piece) const
{
    piece.m_begin = begin;
    piece.m_end = end;
    piece.m_count = 0;
    piece.m_lines = 0;
    piece.m_dropped = 0;
    piece.m_failed = false;
    try {
        const qsizetype room = roomFor(end - begin);
        if (piece.m_room.constAllocatedCapacity() < room)
            piece.m_room = offerRoom(room, m_fileName);
        KursChunk chunk;
        chunk.out = piece.m_room.data();
        chunk.room = chunk.out + piece.m_room.constAllocatedCapacity();
        parseKursChunk(begin, end, 1, m_fileName, m_obmenniks, *m_exchangers, chunk, m_stop);
        piece.m_failed = bool(chunk.error);
        piece.m_count = chunk.count;
        piece.m_lines = chunk.lines;
        piece.m_dropped = chunk.dropped;
    } catch (...) {
        // No room for it: read in its place, it will find what there is.
        piece.m_failed = true;
    }
}

void KursStream::take(const KursPiece &piece)
{
    memoryAsDataError(m_fileName, [&] {
        // Bytes fed so far end at a line end: what waits here is whole lines, ended by a CR
        // that the piece's first byte does not complete.
        parseLines(m_carry.constData(), m_carry.constData() + m_carry.size());
        m_carry.clear();
        // Its lines were numbered from 1, and the bound counts the whole file: a fault, or the
        // bound passed, is found again in place, where it is named with its line.
        if (piece.m_failed || m_count + piece.m_count > MaxKurses) {
            parseLines(piece.m_begin, piece.m_end);
            return;
        }
        reserveFor(piece.m_end - piece.m_begin);
        if (piece.m_count > 0)
            std::memcpy(m_room.data() + m_count, piece.m_room.data(), size_t(piece.m_count) * sizeof(TRecKurses));
        m_count += piece.m_count;
        m_dropped += piece.m_dropped;
        m_lines += piece.m_lines;
    });
}

QVector<TRecKurses> KursStream::finish(int *skipped)
{
    memoryAsDataError(m_fileName, [&] {
        parseLines(m_carry.constData(), m_carry.constData() + m_carry.size());
        m_carry = QByteArray();
    });
    m_room.size = m_count;
    if (skipped)
        *skipped = m_dropped;
    m_count = 0;
    return QVector<TRecKurses>(std::move(m_room));
}

QVector<TRecValutas> LoadValutas(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return memoryAsDataError(name, [&] { return parseValutas(readWholeFile(path), name); });
}

QVector<TRecObmenniks> LoadObmenniks(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    return memoryAsDataError(name, [&] { return parseObmenniks(readWholeFile(path), name); });
}

namespace {

// From p, at most about BlockSize bytes of whole lines: up to the last line end in them, never
// between the CR and the LF of one; the whole line when a single one is longer.
const char *wholeLinesCut(const char *p, const char *end)
{
    if (end - p <= BlockRing::BlockSize)
        return end;
    const char *cut = afterLastWholeLine(p, p + BlockRing::BlockSize);
    if (cut > p)
        return cut;
    cut = p + BlockRing::BlockSize;
    while (cut < end && !isLineEnd(*cut))
        ++cut;
    if (cut < end)
        cut += (*cut == '\r' && cut + 1 < end && cut[1] == '\n') ? 2 : 1;
    return cut;
}

// A file's offers through the same block stream as an archive's, fed from its bytes in memory.
// Nothing is to be unpacked here, so the feeding side reads every other block itself, ahead of
// the stream, which then only copies its offers: two cores share the parse.
QVector<TRecKurses> streamKurses(const QByteArray &data, const QString &fileName,
                                 const QVector<TRecObmenniks> &obmenniks, int *skipped, const StopFlag *stop)
{
    KursStream stream(fileName, obmenniks, data.size(), stop);
    const char *p = data.constData();
    const char *const end = p + data.size();
    // A few blocks are read sooner than a thread starts.
    if (data.size() <= 2 * BlockRing::BlockSize) {
        stream.feed(p, end - p);
        return stream.finish(skipped);
    }
    BlockRing ring;
    std::exception_ptr error;
    std::thread parser;
    try {
        parser = std::thread([&stream, &ring, &error] {
            try {
                BlockRing::Block block;
                while (ring.next(block)) {
                    if (block.piece)
                        stream.take(*block.piece);
                    else
                        stream.feed(block.bytes, qsizetype(block.size));
                    ring.done();
                }
            } catch (...) {
                error = std::current_exception();
            }
            ring.quit();
        });
    } catch (const std::system_error &) {
        // No thread to be had (memory, limits): one pass on this one.
        stream.feed(p, end - p);
        return stream.finish(skipped);
    }
    {
        // Joined on every way out: the parse refers to what lives here.
        const auto joinParser = qScopeGuard([&] {
            ring.end(true);
            parser.join();
        });
        qint64 waited = 0;
        bool ahead = false;
        while (p < end) {
            // The blocks read ahead number their lines from 1, so the parse's own look at the
            // flag may fall in them: asked here once a block as well.
            if (stop && stop->load(std::memory_order_relaxed))
                throw LoadStopped();
            const int slot = ring.emptyBlock(waited);
            if (slot < 0)
                break; // the stream failed
            const char *cut = wholeLinesCut(p, end);
            BlockRing::Block block{p, cut - p};
            if (ahead) {
                stream.readAhead(p, cut, ring.piece(slot));
                block.piece = &ring.piece(slot);
            }
            ahead = !ahead;
            ring.filled(block);
            p = cut;
        }
    }
    if (error)
        std::rethrow_exception(error);
    return stream.finish(skipped);
}

} // namespace

QVector<TRecKurses> LoadKurses(const QString &path, const QVector<TRecObmenniks> &obmenniks, int *skipped,
                               const StopFlag *stop)
{
    const QString name = QFileInfo(path).fileName();
    return memoryAsDataError(name, [&] { return streamKurses(readWholeFile(path), name, obmenniks, skipped, stop); });
}
