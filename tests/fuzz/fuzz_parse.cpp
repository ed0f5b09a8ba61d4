// Fuzzes the three data file parsers: any input must end in records or in a PultaroError.
#include "ratesdb/ratesdb.h"
#include "util/errors.h"
#include <QByteArray>
#include <cstdint>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that the address sanitizer sees any read past the end.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QVector<TRecObmenniks> ex;
    ex.push_back(TRecObmenniks{9, u"a"_s, u"b"_s, 1, 1});
    ex.push_back(TRecObmenniks{1, u"a"_s, u"b"_s, 1, 2});
    try {
        ParseKurses(bytes, u"3.dat"_s, ex);
    } catch (const PultaroError &) {
    }
    try {
        ParseValutas(bytes, u"1.dat"_s);
    } catch (const PultaroError &) {
    }
    try {
        ParseObmenniks(bytes, u"2.dat"_s);
    } catch (const PultaroError &) {
    }
    return 0;
}
