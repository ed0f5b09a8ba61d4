#pragma once
// What a label or a tool tip shows of its text: Qt reads it as markup when the label's format
// says so, or, for AutoText and tool tips, when the text looks like markup.
#include <QString>
#include <QTextDocument>

inline QString shownText(const QString &text, Qt::TextFormat format = Qt::AutoText)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument document;
    document.setHtml(text);
    // The raw text keeps no-break spaces; its line and paragraph separators are line breaks.
    QString shown = document.toRawText();
    shown.replace(QChar::LineSeparator, u'\n').replace(QChar::ParagraphSeparator, u'\n');
    return shown;
}
