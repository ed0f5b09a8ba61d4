#pragma once
#include <functional>

// Whether the desktop has a notification area; tests replace the answer.
using TrayAvailableHook = std::function<bool()>;
TrayAvailableHook &trayAvailableHandler();
