#pragma once
#include <QString>

// The user's data folder, ~/.local/share/pultaro-monitor (under XDG_DATA_HOME when set): the
// alert requests, their reports and the rate history. The monitor and the companion share it,
// so it is named here for both, whatever the asking program's application name is.
QString UserDataDir();
// The folders of the user's settings (~/.config) and of the monitor's working files
// (~/.cache/pultaro-monitor).
QString userConfigDir();
QString userCacheDir();

// A run on a profile of its own (the demonstration) keeps all the above under folder instead, so
// that nothing of the user's is read or written; an empty folder puts the user's places back.
void setProfileFolder(const QString &folder);
