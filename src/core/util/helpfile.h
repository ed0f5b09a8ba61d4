#pragma once
#include <QString>
#include <QStringList>

// Folders where help.pdf is looked for, in order: beside the executable, then where it is
// installed. Process-wide so that tests point it elsewhere.
QStringList &HelpFileDirs();
// The path of help.pdf in the first folder that holds it, or an empty text.
QString FindHelpFile();
