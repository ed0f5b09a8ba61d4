#include "codec.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The code page's 256 characters as Qt's converters give them, taken once and then looked up.
// A converter object keeps state and is not to be shared between threads (the parser converts
// on a worker thread), and in Qt 6.4 its error flag survives resetState(), so a long-lived one
// could not tell which text held a character outside the code page. The code page maps each
// byte to one character and back, so a table says all the converters would.
struct Cp1251Table {
    std::array<char16_t, 256> character{};
    // The characters of bytes 0x80 to 0xFF with their bytes, ordered by character.
    std::array<std::pair<char16_t, char>, 128> byteOf{};
};

const Cp1251Table &table()
{
    static const Cp1251Table t = [] {
        Cp1251Table made;
        QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
        QStringEncoder encoder("windows-1251", QStringConverter::Flag::Stateless);
        if (!decoder.isValid() || !encoder.isValid())
            qFatal("Qt cannot convert code page windows-1251 here (built without ICU?)");
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString c = decoder.decode(QByteArrayView(&byte, 1));
            const QByteArray back = encoder.encode(c);
            if (c.size() != 1 || back != QByteArrayView(&byte, 1) || decoder.hasError() || encoder.hasError())
                qFatal("code page windows-1251 does not round-trip byte 0x%02X here", b);
            made.character[size_t(b)] = c.at(0).unicode();
            if (b >= 0x80)
                made.byteOf[size_t(b - 0x80)] = {c.at(0).unicode(), byte};
        }
        std::sort(made.byteOf.begin(), made.byteOf.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        return made;
    }();
    return t;
}

} // namespace

QString fromCp1251(QByteArrayView bytes)
{
    // Plain ASCII needs no table lookups; most fields of the data files are ASCII.
    bool ascii = true;
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii)
        return QString::fromLatin1(bytes.data(), bytes.size());
    const Cp1251Table &t = table();
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (char c : bytes)
        *out++ = QChar(t.character[static_cast<unsigned char>(c)]);
    return text;
}

QByteArray toCp1251(const QString &text)
{
    const Cp1251Table &t = table();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < 0x80) {
            bytes.append(char(c));
            continue;
        }
        // A character outside the code page becomes '?', once for a pair of surrogates.
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        const auto at = std::lower_bound(t.byteOf.begin(), t.byteOf.end(), c,
                                         [](const std::pair<char16_t, char> &e, char16_t v) { return e.first < v; });
        bytes.append(at != t.byteOf.end() && at->first == c ? at->second : '?');
    }
    return bytes;
}
