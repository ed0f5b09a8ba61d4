#include "plaintip.h"

QString plainToolTip(const QString &text)
{
    // Always markup, with the text escaped in it: then Qt never guesses. Spaces and line breaks
    // stay as they are written.
    return text.isEmpty() ? QString()
                          : QStringLiteral("<p style=\"white-space:pre-wrap\">%1</p>").arg(text.toHtmlEscaped());
}
