/*
 * Keeps one registry key of a text export in memory. open parses the lines of that key's sections
 * into a name-to-value map plus a list of each name's first place. The set methods add or replace
 * values, and save writes them back in that order through Serialize and an atomic file write. Text
 * goes through code page 1251 both ways. The written file holds only that one key.
 */
#include "regfile.h"

#include "util/boundedread.h"
#include "util/codec.h"
#include "util/savefile.h"

#include <QDir>
#include <QFile>

namespace {

// Reads a quoted text with \" and \\ escapes starting at s[pos] == '"'; pos ends after it.
bool readQuoted(const QString &s, qsizetype &pos, QString &out)
{
    // Fails without an opening quote, and further on when the text ends before its closing quote
    // or right after a backslash.
    if (pos >= s.size() || s[pos] != u'"')
        return false;
    ++pos;
    out.clear();
    while (pos < s.size()) {
        const QChar c = s[pos++];
        if (c == u'"')
            return true;
        if (c == u'\\') {
            if (pos >= s.size())
                return false;
            // A backslash takes the next character as it is: "a\"b" gives a"b, and pos then stands
            // just after the closing quote.
            out += s[pos++];
        } else {
            out += c;
        }
    }
    return false;
}

QString quote(const QString &text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        if (c == u'"' || c == u'\\')
            out += u'\\';
        out += c;
    }
    out += u'"';
    return out;
}

bool parseValue(const QString &data, RegValue &v)
{
    if (data.startsWith(u'"')) {
        qsizetype pos = 0;
        // The closing quote must end the data, so "x"y fails.
        if (!readQuoted(data, pos, v.string) || pos != data.size())
            return false;
        v.type = RegValue::String;
        return true;
    }
    if (data.startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        const QString hex = data.mid(6);
        // Exactly eight hex digits, so the value always fits 32 bits: dword:0000000a gives 10.
        if (hex.size() != 8)
            return false;
        v.dword = hex.toUInt(&ok, 16);
        v.type = RegValue::Dword;
        return ok;
    }
    if (data.startsWith(QLatin1String("hex:"))) {
        v.type = RegValue::Binary;
        v.binary.clear();
        const QString body = data.mid(4);
        // hex: with nothing after it is an empty binary value.
        if (body.isEmpty())
            return true;
        for (const QString &part : body.split(u',')) {
            bool ok = false;
            const uint byte = part.trimmed().toUInt(&ok, 16);
            // Each comma part must be two hex digits once trimmed: "0a, ff" gives bytes 0x0a and
            // 0xff, while a part "a" fails the whole value.
            if (!ok || byte > 255 || part.trimmed().size() != 2)
                return false;
            v.binary.append(char(byte));
        }
        return true;
    }
    return false;
}

} // namespace

bool RegKeyFile::open(const QString &file, const QString &key)
{
    // Cleared first, so a failed open leaves an empty key that the setters and save can still use.
    m_values.clear();
    m_order.clear();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = readBounded(f, MaxFileBytes);
    // readBounded returns one byte past the limit when the file is larger than it.
    if (bytes.size() > MaxFileBytes)
        return false;
    const QString text = fromCp1251(bytes);
    bool inKey = false;
    bool found = false;
    for (QString line : text.split(u'\n')) {
        // Accepts both CRLF and LF line ends.
        if (line.endsWith(u'\r'))
            line.chop(1);
        if (line.startsWith(u'[')) {
            // Every section header decides afresh. Repeated sections of the key all count, and a
            // later value of one name replaces the earlier one.
            inKey = line == u'[' + key + u']';
            found = found || inKey;
            continue;
        }
        // Blank lines and any other lines, as well as every value outside the key, are skipped.
        if (!inKey || !line.startsWith(u'"'))
            continue;
        qsizetype pos = 0;
        QString name;
        if (!readQuoted(line, pos, name) || pos >= line.size() || line[pos] != u'=')
            continue;
        RegValue v;
        if (!parseValue(line.mid(pos + 1), v))
            continue; // unreadable: as if the value were missing
        set(name, v);
    }
    // True once the key's header appeared, even when none of its values could be read.
    return found;
}

const RegValue *RegKeyFile::value(const QString &name) const
{
    const auto it = m_values.constFind(name);
    // Null for a name never read or set; otherwise the pointer points into the map.
    return it == m_values.cend() ? nullptr : &*it;
}

void RegKeyFile::set(const QString &name, const RegValue &value)
{
    // A new name goes to the end of the order, and a replaced value keeps its place.
    if (!m_values.contains(name))
        m_order << name;
    m_values.insert(name, value);
}

void RegKeyFile::setDword(const QString &name, quint32 v)
{
    RegValue r;
    r.type = RegValue::Dword;
    r.dword = v;
    set(name, r);
}

void RegKeyFile::setBinary(const QString &name, const QByteArray &v)
{
    RegValue r;
    r.type = RegValue::Binary;
    r.binary = v;
    set(name, r);
}

void RegKeyFile::setString(const QString &name, const QString &v)
{
    RegValue r;
    r.type = RegValue::String;
    r.string = v;
    set(name, r);
}

QByteArray RegKeyFile::Serialize(const QString &key, const QList<QPair<QString, RegValue>> &values)
{
    // The header, a blank line and the key's section line, all with CRLF ends.
    QString text = QStringLiteral("REGEDIT4\r\n\r\n[") + key + QStringLiteral("]\r\n");
    for (const auto &[name, v] : values) {
        text += quote(name) + u'=';
        switch (v.type) {
        case RegValue::Dword:
            // Lowercase and zero-padded to eight digits: 10 gives dword:0000000a.
            text += QStringLiteral("dword:%1").arg(v.dword, 8, 16, QLatin1Char('0'));
            break;
        case RegValue::Binary: {
            QStringList bytes;
            for (char b : v.binary)
                bytes << QStringLiteral("%1").arg(uint(uchar(b)), 2, 16, QLatin1Char('0'));
            text += QStringLiteral("hex:") + bytes.join(u',');
            break;
        }
        case RegValue::String:
            text += quote(v.string);
            break;
        }
        text += QStringLiteral("\r\n");
    }
    // Characters outside code page 1251 are written as '?'.
    return toCp1251(text);
}

bool RegKeyFile::save(const QString &file, const QString &key, QString *error) const
{
    QList<QPair<QString, RegValue>> values;
    // Written in m_order, the order in which each name first appeared.
    for (const QString &name : m_order)
        values.append({name, m_values.value(name)});
    QString why;
    if (writeFileAtomically(file, Serialize(key, values), &why))
        return true;
    if (error)
        *error = QDir::toNativeSeparators(file) + QStringLiteral(": ") + why;
    return false;
}
