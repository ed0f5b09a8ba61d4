#pragma once
// The one way the program runs work off the window's thread: the work runs on a pool thread, its
// result comes back as a queued call on the thread of a context object, and nothing comes back
// when the context is gone by then. The answer is always delivered later, never inside the call
// that started the work.
//
// The work returns its outcome as a value (errors included) and must not throw: an exception that
// escapes it would only surface where nobody catches it.
#include <QCoreApplication>
#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>
#include <type_traits>
#include <utility>

namespace AsyncTask {

// A pool of one thread runs its tasks one after the other, in the order they were given: for work
// on one resource that must not overlap (the history file's writes).
inline QThreadPool *makeSerialPool(QObject *parent)
{
    auto *pool = new QThreadPool(parent);
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    return pool;
}

// Runs work() on pool and then callback(result) on context's thread. The returned future lets
// the owner wait for the work (a program that is leaving) or check whether it ended.
template <typename Work, typename Callback>
auto runThenCallback(QObject *context, Work work, Callback callback, QThreadPool *pool = QThreadPool::globalInstance())
{
    using Result = std::invoke_result_t<Work>;
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, callback = std::move(callback)]() mutable {
                         watcher->deleteLater();
                         if constexpr (std::is_void_v<Result>)
                             callback();
                         else
                             callback(watcher->future().takeResult());
                     });
    QFuture<Result> future = QtConcurrent::run(pool, std::move(work));
    watcher->setFuture(future);
    return future;
}

// Runs work() on pool with no answer: for work whose end nobody waits for in the event loop.
template <typename Work>
auto run(Work work, QThreadPool *pool = QThreadPool::globalInstance())
{
    return QtConcurrent::run(pool, std::move(work));
}

// Blocks until the tasks queued on a serial pool so far are done, then delivers the answers
// they left for context, in the order they were queued. For tests and benchmarks.
inline void waitForIdle(QObject *context, QThreadPool *pool)
{
    // A task of its own at the end of the queue: the pool's one thread runs it after the work
    // queued so far. (QThreadPool::waitForDone would also end the thread, and the next task
    // would pay for a new one on the window's thread.)
    // Shared: the task may still be inside release() when acquire() returns.
    const auto reached = std::make_shared<QSemaphore>();
    run([reached] { reached->release(); }, pool);
    reached->acquire();
    // Each task's answer waits as an event of its watcher, a child of context; the watchers
    // were made in the order the work was queued, and answer in that order. A watcher that has
    // answered is deleted here too: without an event loop its deleteLater() would wait for
    // ever, and every later wait would go through all of them.
    QList<QPointer<QFutureWatcherBase>> watchers;
    for (QFutureWatcherBase *watcher : context->findChildren<QFutureWatcherBase *>(Qt::FindDirectChildrenOnly))
        watchers.push_back(watcher);
    for (const QPointer<QFutureWatcherBase> &watcher : std::as_const(watchers)) {
        if (watcher)
            QCoreApplication::sendPostedEvents(watcher, QEvent::FutureCallOut);
        if (watcher)
            QCoreApplication::sendPostedEvents(watcher, QEvent::DeferredDelete);
    }
}

} // namespace AsyncTask
