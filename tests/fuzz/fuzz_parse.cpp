// Fuzzes the three data file parsers: any input must end in records or in a PultaroError.
#include "ratesdb/ratesdb.h"
#include "util/errors.h"
#include <QByteArray>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An exact-size copy, so that the address sanitizer sees any read past the end.
    QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QVector<TRecObmenniks> ex;
    ex.push_back(TRecObmenniks{9, "a", "b", 1, 1});
    ex.push_back(TRecObmenniks{1, "a", "b", 1, 2});
    try { ParseKurses(bytes, "3.dat", ex); } catch (const PultaroError &) {}
    try { ParseValutas(bytes, "1.dat"); } catch (const PultaroError &) {}
    try { ParseObmenniks(bytes, "2.dat"); } catch (const PultaroError &) {}
    return 0;
}
