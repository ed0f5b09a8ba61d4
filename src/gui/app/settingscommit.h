#pragma once
#include "settings/settings.h"

#include <QString>

#include <functional>

// The save of a window that edits the settings, made while the window is still open: the change
// is applied and saved at once. A save that fails gives every setting back as it was and returns
// what the window says (it then stays open with the user's edits); a save that works returns an
// empty text. save writes the settings it is given, with the reason in *error when it cannot.
QString CommitSettings(Settings &settings, const std::function<void(Settings &)> &change,
                       const std::function<bool(QString *error)> &save);

// What a window that saves the settings says when the file could not be written.
QString SettingsNotSaved(const QString &reason);
