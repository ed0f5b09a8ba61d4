#pragma once
#include <QEventLoop>
#include <QThread>

#include <exception>
#include <memory>
#include <optional>
#include <utility>

// Runs work on a thread of its own while this thread's event loop goes on, so that the windows
// stay responsive, and returns its result; what work raises is raised here. Returns nothing
// when the program is ending (its event loops were told to quit): the thread is still waited
// for, and its result dropped. work must touch no widget.
template <typename Work>
auto RunOffThread(Work &&work) -> std::optional<decltype(work())>
{
    using Result = decltype(work());
    std::optional<Result> result;
    std::exception_ptr error;
    const std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            result.emplace(work());
        } catch (...) {
            error = std::current_exception();
        }
    }));
    QEventLoop loop;
    bool finished = false;
    QObject::connect(thread.get(), &QThread::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    thread->start();
    loop.exec();
    thread->wait();
    if (!finished)
        return std::nullopt;
    if (error)
        std::rethrow_exception(error);
    return result;
}
