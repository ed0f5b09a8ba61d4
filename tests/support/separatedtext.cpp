/*
 * Parses comma- and tab-separated text back into rows of fields. parseCsv walks the text one
 * character at a time, holding one field and one record in progress. parseTsv only splits on line
 * ends and tabs.
 */
#include "separatedtext.h"

#include <utility>

SeparatedRows parseCsv(const QString &text)
{
    SeparatedRows records;
    QStringList record;
    QString field;
    qsizetype i = 0;
    while (i < text.size()) {
        // In a quoted field, a doubled quote adds one quote and skips past both, and a lone quote
        // ends the field. Reaching the end of the text first makes the whole document malformed.
        if (text[i] == u'"') {
            for (++i;; ++i) {
                if (i >= text.size())
                    return {};
                if (text[i] == u'"') {
                    if (i + 1 < text.size() && text[i + 1] == u'"')
                        ++i;
                    else
                        break;
                }
                field += text[i];
            }
            ++i;
        } else {
            while (i < text.size() && text[i] != u',' && text[i] != u'\r' && text[i] != u'\n') {
                if (text[i] == u'"')
                    return {};
                field += text[i++];
            }
        }
        record << std::exchange(field, QString());
        if (i < text.size() && text[i] == u',') {
            ++i;
            continue;
        }
        // After a field only a comma or CR LF may follow. A bare LF, a lone CR, text after a
        // closing quote such as "a"b, or a last record without CR LF gives an empty result.
        if (text.mid(i, 2) != QStringLiteral("\r\n"))
            return {};
        i += 2;
        records << std::exchange(record, QStringList());
    }
    return records;
}

SeparatedRows parseTsv(const QString &text)
{
    SeparatedRows records;
    // The final LF is chopped before splitting so split adds no empty last record. An empty text
    // also gives no records.
    if (!text.endsWith(u'\n'))
        return records;
    for (const QString &line : text.chopped(1).split(u'\n'))
        records << line.split(u'\t');
    return records;
}
