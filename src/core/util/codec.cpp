#include "codec.h"

#include <QTextCodec>

static QTextCodec *cp1251()
{
    static QTextCodec *codec = QTextCodec::codecForName("windows-1251");
    return codec;
}

QString FromCp1251(QByteArrayView bytes)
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
    return cp1251()->toUnicode(bytes.data(), int(bytes.size()));
}

QByteArray ToCp1251(const QString &text) { return cp1251()->fromUnicode(text); }
