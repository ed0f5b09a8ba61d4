#include "plaintip.h"

#include <QTextDocument>

QString plainToolTip(const QString &text)
{
    // Always markup, with the text escaped in it: then Qt never guesses.
    return text.isEmpty() ? QString() : Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}
