#pragma once
// Saving on a full disk, made real with the file size limit.
#include <csignal>

#include <sys/resource.h>

// Runs fn as if the disk were full: no file can grow while it runs.
template <typename Fn>
void OnAFullDisk(Fn fn)
{
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
    struct Restore {
        rlimit limit;
        void (*handler)(int);
        ~Restore()
        {
            setrlimit(RLIMIT_FSIZE, &limit);
            std::signal(SIGXFSZ, handler);
        }
    } restore{saved, previous};
    fn();
}

// Clicks a button as if the disk were full.
template <typename Button>
void ClickOnAFullDisk(Button *button)
{
    OnAFullDisk([button] { button->click(); });
}
