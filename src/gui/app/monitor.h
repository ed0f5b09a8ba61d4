#pragma once
#include <functional>

class TMainForm;

// What a test watches in a monitor run as a child process; the program itself leaves both empty.
struct MonitorHooks {
    std::function<void(TMainForm &)> started; // the window exists, the event loop is about to run
    std::function<void()> broughtForward;     // a second launch brought this run's window forward
};

// The monitor's run: the checks before a window system is opened, the options, one instance per
// user and display, the demonstration server, the window and the event loop. Returns the exit
// code.
int runMonitor(int argc, char **argv, const MonitorHooks &hooks = {});
