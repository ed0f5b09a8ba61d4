// Fuzzes the three data file parsers: any input must end in records or in a PultaroError.
#include "ratesdb/ratesdb.h"
#include "util/errors.h"
#include <QByteArray>
#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// The records of 3.dat, or the error it raises.
struct Outcome {
    QVector<TRecKurses> records;
    QString error;
};

Outcome parseOffers(const QByteArray &bytes, const QVector<TRecObmenniks> &ex)
{
    Outcome out;
    try {
        out.records = parseKurses(bytes, u"3.dat"_s, ex);
    } catch (const PultaroError &e) {
        out.error = e.text();
    }
    return out;
}

bool sameRecord(const TRecKurses &a, const TRecKurses &b)
{
    return a.from_id == b.from_id && a.to_id == b.to_id && a.obmennik_id == b.obmennik_id &&
        (a.rate == b.rate || (a.rate != a.rate && b.rate != b.rate)) &&
        (a.reserve == b.reserve || (a.reserve != a.reserve && b.reserve != b.reserve));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that the address sanitizer sees any read past the end.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QVector<TRecObmenniks> ex;
    ex.push_back(TRecObmenniks{9, u"a"_s, u"b"_s, 1, 1});
    ex.push_back(TRecObmenniks{1, u"a"_s, u"b"_s, 1, 2});
    const Outcome alone = parseOffers(bytes, ex);

    // The same bytes as a reload hands them over while they unpack, in blocks of a size the
    // input picks: the same records, or the same error.
    {
        const qsizetype block = size > 0 ? 1 + data[size - 1] % 97 : 1;
        Outcome streamed;
        try {
            KursStream stream(u"3.dat"_s, ex, qint64(size / 2));
            for (qsizetype at = 0; at < bytes.size(); at += block)
                stream.feed(bytes.constData() + at, std::min(block, bytes.size() - at));
            streamed.records = stream.finish();
        } catch (const PultaroError &e) {
            streamed.error = e.text();
        }
        if (streamed.error != alone.error || streamed.records.size() != alone.records.size())
            std::abort();
        for (qsizetype i = 0; i < alone.records.size(); ++i)
            if (!sameRecord(alone.records[i], streamed.records[i]))
                std::abort();
    }

    // Now and then the same lines behind a megabyte of good ones, so that they fall in the
    // second of the two halves read at once: the same records, or the same error on the line
    // moved down by the lines in front.
    if (size > 0 && data[0] % 16 == 0) {
        constexpr int GoodLines = 100000;
        const Outcome behind = parseOffers(QByteArray("1;2;4;100;9\n").repeated(GoodLines) + bytes, ex);
        if (alone.error.isEmpty()) {
            if (!behind.error.isEmpty() || behind.records.size() != GoodLines + alone.records.size())
                std::abort();
            for (qsizetype i = 0; i < alone.records.size(); ++i)
                if (!sameRecord(alone.records[i], behind.records[GoodLines + i]))
                    std::abort();
        } else {
            static const QRegularExpression line(u"строка (\\d+):"_s);
            const auto m = line.match(alone.error);
            QString expected = alone.error;
            if (m.hasMatch())
                expected.replace(m.capturedStart(1), m.capturedLength(1),
                                 QString::number(m.captured(1).toLongLong() + GoodLines));
            if (behind.error != expected)
                std::abort();
        }
    }

    try {
        parseValutas(bytes, u"1.dat"_s);
    } catch (const PultaroError &) {
    }
    try {
        parseObmenniks(bytes, u"2.dat"_s);
    } catch (const PultaroError &) {
    }
    return 0;
}
