#pragma once
#include <QString>
#include <QStringList>

// Folders where help.pdf is looked for, in order: beside the executable, then where it is
// installed. Process-wide so that tests point it elsewhere.
QStringList &helpFileDirs();
// The path of help.pdf in the first folder that holds it, or an empty text.
QString findHelpFile();
// The text help.pdf is made from (Markdown, help.md in the same folders), for a program that
// shows it itself; empty when there is none or it is not a help text (over 4 MiB).
QString findHelpText();
