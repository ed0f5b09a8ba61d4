#pragma once
#include <QString>
#include <QStringList>

// Folders where help.pdf is looked for, in order: beside the executable first. Process-wide so
// that an installation adds its own place and tests point it elsewhere.
QStringList &HelpFileDirs();
// The path of help.pdf in the first folder that holds it, or an empty text.
QString FindHelpFile();
