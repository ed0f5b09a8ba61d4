// The one way off the window's thread: answers come later, on the context's thread, and never to
// a context that is gone.
#include "util/asynctask.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>

class TestAsyncTask : public QObject {
    Q_OBJECT
private slots:
    // The worker thread, the thread that answered and the answer are all captured by reference, so
    // the checks can compare where the work ran with where its callback ran.
    void answerComesLaterOnTheContextsThread()
    {
        QObject context;
        QThread *worker = nullptr;
        QThread *answeredOn = nullptr;
        int answer = 0;
        auto future = AsyncTask::runThenCallback(
            &context,
            [&worker] {
                worker = QThread::currentThread();
                return 42;
            },
            [&](int value) {
                answeredOn = QThread::currentThread();
                answer = value;
            });
        // Waiting on the future covers only the work. The callback is queued to the context's
        // thread, which is this one, so it cannot have run yet.
        future.waitForFinished();
        // The work is over, yet its answer waits for the event loop.
        QCOMPARE(answer, 0);
        // QTRY_COMPARE spins the event loop until the queued callback delivers 42 or the default
        // timeout passes.
        QTRY_COMPARE(answer, 42);
        QCOMPARE(answeredOn, QThread::currentThread());
        QVERIFY(worker != QThread::currentThread());
    }

    void moveOnlyResultAndVoidWork()
    {
        QObject context;
        std::unique_ptr<int> got;
        bool voidDone = false;
        // A unique_ptr result can reach the callback only by being moved, and void work pairs with
        // a callback that takes no arguments.
        AsyncTask::runThenCallback(
            &context, [] { return std::make_unique<int>(7); }, [&](std::unique_ptr<int> p) { got = std::move(p); });
        AsyncTask::runThenCallback(
            &context, [] {}, [&] { voidDone = true; });
        QTRY_VERIFY(got && voidDone);
        QCOMPARE(*got, 7);
    }

    void goneContextGetsNothing()
    {
        // The context lives on the heap so it can be destroyed while the work is still blocked.
        auto context = std::make_unique<QObject>();
        QSemaphore release;
        bool answered = false;
        auto future = AsyncTask::runThenCallback(
            context.get(),
            [&release] {
                // The work cannot finish until the context is gone, so its answer is ready only
                // after the destruction.
                release.acquire();
                return 1;
            },
            [&answered](int) { answered = true; });
        context.reset();
        release.release();
        future.waitForFinished();
        // Fifty milliseconds of event processing give any queued callback the chance to run before
        // the check.
        QTest::qWait(50);
        QVERIFY(!answered);
    }

    void serialPoolKeepsOrder()
    {
        QObject owner;
        // Twenty tasks go into the serial pool. If two ran at once, the slow first task would land
        // after its successors in the list.
        QThreadPool *pool = AsyncTask::makeSerialPool(&owner);
        QList<int> order;
        QList<QFuture<void>> futures;
        for (int i = 0; i < 20; ++i)
            futures << AsyncTask::run(
                [&order, i] {
                    if (i == 0)
                        QThread::msleep(20); // a slow first task must not be overtaken
                    order << i;
                },
                pool);
        for (auto &f : futures)
            f.waitForFinished();
        QList<int> expected;
        for (int i = 0; i < 20; ++i)
            expected << i;
        QCOMPARE(order, expected);
    }
};

// A QCoreApplication main, with no widgets; its event loop is what delivers the callbacks.
QTEST_GUILESS_MAIN(TestAsyncTask)
#include "tst_asynctask.moc"
