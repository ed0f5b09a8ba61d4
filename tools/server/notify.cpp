/*
 * Validates an alert form posted to the notify route, turns an accepted one into a JSON log line,
 * and reads the currency ids that the form's currency fields are checked against. parseNotifyForm
 * splits the body on '&' and percent-decodes each name and value. It then decodes them from code
 * page 1251 and requires the names of kFieldNames in exactly that order, handing each value to
 * checkValue. checkValue picks a rule by field name and returns an empty string when the value
 * passes, or otherwise the message sent back. The caller passes in the set from currencyIds, and
 * an empty set turns the currency id check off.
 */
#include "notify.h"

#include "util/codec.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace rates_server {

namespace {

// These are the form fields in the only order parseNotifyForm accepts. The table's size is the
// required field count, and a field's position in the body indexes this table.
const char *const kFieldNames[] = {"q", "z", "first", "change", "account", "method", "rezerv", "srok", "px", "need"};

// Returns the value of one hex digit in either case, or -1, which percentDecode treats as
// malformed.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Form decoding: '+' is a space, %XX a byte; anything else malformed gives false.
bool percentDecode(const QByteArray &in, QByteArray *out)
{
    out->clear();
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in[i];
        if (c == '+') {
            out->append(' ');
        } else if (c == '%') {
            // A '%' needs two more bytes after it. For "%4" at the end, i + 2 equals the size and
            // the input is rejected.
            if (i + 2 >= in.size())
                return false;
            const int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            // Two hex digits give one byte, e.g. "%D0" gives 13 * 16 + 0 = 208. Adding two to i
            // then steps past the digits.
            out->append(char(hi * 16 + lo));
            i += 2;
        } else {
            out->append(c);
        }
    }
    return true;
}

bool isInteger(const QString &s)
{
    // At most nine digits are allowed, so the later toInt cannot overflow an int.
    static const QRegularExpression re(QStringLiteral("^-?[0-9]{1,9}$"));
    return re.match(s).hasMatch();
}

bool isEmail(const QString &s)
{
    // local@host.tld with letters, digits, '-', '.', '_' only.
    static const QRegularExpression re(QStringLiteral("^[\\w.-]+@[\\w-]+(\\.[\\w-]+)*\\.[^\\W\\d_]{2,}$"),
                                       QRegularExpression::UseUnicodePropertiesOption);
    // The 254-character cap is checked before the pattern runs.
    return s.size() <= 254 && re.match(s).hasMatch();
}

bool isDecimal(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?([eE][-+]?[0-9]+)?$"));
    return re.match(s).hasMatch();
}

// A reserve as the user typed it: spaces or no-break spaces may group the thousands.
bool isReserve(QString s)
{
    // Removing the group separators first lets "1 250.5" pass as 1250.5.
    s.remove(QChar(u' ')).remove(QChar(0x00A0));
    return isDecimal(s);
}

QString checkValue(const QString &name, const QString &value, const QSet<int> &known)
{
    // True only when the value equals one of the listed strings exactly, so "01" or " 1" fail.
    auto oneOf = [&](std::initializer_list<const char *> allowed) {
        for (const char *a : allowed)
            if (value == QLatin1String(a))
                return true;
        return false;
    };
    if (name == u"q")
        return value == u"step2" ? QString() : QStringLiteral("q must be step2");
    if (name == u"z")
        return value == u"complete" ? QString() : QStringLiteral("z must be complete");
    if (name == u"first" || name == u"change") {
        if (!isInteger(value))
            return name + QStringLiteral(" is not an integer");
        // The id check runs only when a set was given, so an empty set accepts any integer.
        if (!known.isEmpty() && !known.contains(value.toInt()))
            return name + QStringLiteral(" is not a known currency id");
        return {};
    }
    if (name == u"account")
        return isEmail(value) ? QString() : QStringLiteral("account is not an e-mail address");
    if (name == u"method")
        return oneOf({"1", "2"}) ? QString() : QStringLiteral("method must be 1 or 2");
    if (name == u"rezerv")
        return isReserve(value) ? QString() : QStringLiteral("rezerv is not a number");
    if (name == u"srok")
        return oneOf({"1", "2", "3", "4", "5"}) ? QString() : QStringLiteral("srok must be 1 to 5");
    if (name == u"px")
        return oneOf({"1", "2"}) ? QString() : QStringLiteral("px must be 1 or 2");
    if (name == u"need")
        return isDecimal(value) ? QString() : QStringLiteral("need is not a number");
    // This is reached only for a name outside the table, and parseNotifyForm already rejects such
    // names by position.
    return QStringLiteral("unexpected field ") + name;
}

} // namespace

NotifyResult parseNotifyForm(const QByteArray &contentType, const QByteArray &body, const QSet<int> &knownCurrencyIds)
{
    NotifyResult r;
    // Only the media type before any ';' counts, trimmed and lowercased, so
    // "Application/X-WWW-Form-Urlencoded; charset=windows-1251" passes.
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    if (mime != "application/x-www-form-urlencoded") {
        r.error = QStringLiteral("content type must be application/x-www-form-urlencoded");
        return r;
    }
    // An empty body has no parts and ends with "missing field q". A trailing '&' gives an empty
    // part that fails the '=' check, e.g. "q=step2&" yields "field 2 has no '='".
    const QList<QByteArray> parts = body.isEmpty() ? QList<QByteArray>() : body.split('&');
    const qsizetype expected = qsizetype(std::size(kFieldNames));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QByteArray &part = parts[i];
        const qsizetype eq = part.indexOf('=');
        if (eq < 0) {
            r.error = QStringLiteral("field %1 has no '='").arg(i + 1);
            return r;
        }
        QByteArray rawName, rawValue;
        if (!percentDecode(part.left(eq), &rawName) || !percentDecode(part.mid(eq + 1), &rawValue)) {
            r.error = QStringLiteral("field %1 is badly percent-encoded").arg(i + 1);
            return r;
        }
        const QString name = fromCp1251(rawName);
        // The name is decoded before this check so that an eleventh field is reported by its name.
        if (i >= expected) {
            r.error = QStringLiteral("unexpected field ") + name;
            return r;
        }
        if (name != QLatin1String(kFieldNames[i])) {
            r.error = QStringLiteral("field %1 must be %2, not %3").arg(i + 1).arg(QLatin1String(kFieldNames[i]), name);
            return r;
        }
        const QString value = fromCp1251(rawValue);
        const QString problem = checkValue(name, value, knownCurrencyIds);
        if (!problem.isEmpty()) {
            r.error = problem;
            return r;
        }
        r.fields.append({name, value});
    }
    // With fewer parts than fields, the first absent name is the one at the index equal to the
    // count taken. For example, after three fields it reports change.
    if (r.fields.size() < expected) {
        r.error = QStringLiteral("missing field ") + QLatin1String(kFieldNames[r.fields.size()]);
        r.fields.clear();
        return r;
    }
    r.accepted = true;
    return r;
}

QSet<int> currencyIds(const QByteArray &currenciesFile)
{
    QSet<int> ids;
    QByteArray text = currenciesFile;
    text.replace('\r', '\n');
    for (const QByteArray &line : text.split('\n')) {
        bool ok = false;
        // left(-1) returns the whole line when there is no ';', so the contains check keeps lines
        // like "42" out. Turning CR into LF makes CRLF ends yield empty lines, which fail toInt.
        const int id = line.left(line.indexOf(';')).trimmed().toInt(&ok);
        if (ok && line.contains(';'))
            ids.insert(id);
    }
    return ids;
}

QByteArray notifyLogLine(const FormFields &fields, const QDateTime &acceptedUtc)
{
    QJsonObject o;
    // QJsonObject keeps its keys sorted, so the line lists the fields alphabetically, not in form
    // order. "time" is not a form field name, so it overwrites none of them.
    for (const auto &f : fields)
        o.insert(f.first, f.second);
    o.insert(QStringLiteral("time"), acceptedUtc.toUTC().toString(Qt::ISODateWithMs));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

} // namespace rates_server
