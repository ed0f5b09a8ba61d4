/*
 * Maps typed keys for the calculator's fields: a comma becomes a dot, while digits, the dot,
 * backspace and Enter pass and anything else is refused. calcFilterText applies this to pasted
 * text, which must pass as a whole.
 */
#include "calckeys.h"

QChar calcKeyFilter(QChar c)
{
    if (c == u',')
        return u'.';
    if (c == QChar(8) || c == QChar(13) || c == u'.' || (c >= u'0' && c <= u'9'))
        return c;
    return {};
}

bool calcFilterText(QString &text)
{
    // Working on a copy leaves text unchanged when any character is refused.
    QString typed = text;
    for (QChar &c : typed) {
        // Backspace and Enter are keys, not characters of an amount.
        const QChar kept = c == QChar(8) || c == QChar(13) ? QChar() : calcKeyFilter(c);
        if (kept.isNull())
            return false;
        c = kept;
    }
    text = typed;
    return true;
}
