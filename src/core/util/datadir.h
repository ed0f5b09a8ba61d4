#pragma once
#include <QString>

// The user's data folder, ~/.local/share/pultaro-monitor (under XDG_DATA_HOME when set): the
// alert requests, their reports and the rate history. The monitor and the companion share it,
// so it is named here for both, whatever the asking program's application name is.
QString UserDataDir();
