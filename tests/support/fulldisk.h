#pragma once
// Saving on a full disk, made real with the file size limit.
#include <QAbstractButton>

#include <csignal>

#include <sys/resource.h>

// Clicks as if the disk were full: no file can grow while the click runs.
inline void ClickOnAFullDisk(QAbstractButton *button)
{
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved;
    none.rlim_cur = 0;
    setrlimit(RLIMIT_FSIZE, &none);
    button->click();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
}
