#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QPromise>
#include <QThreadPool>

#include <functional>
#include <memory>

namespace corvane {

// Threads for blocking lookups (the system's serial ports, its network interfaces). Not the
// global pool: the widget kit splits large fills over that pool's threads and waits for them on
// the GUI thread, so nothing slow may queue there.
QThreadPool *backgroundPool();

// Runs `job` on a thread of the pool and hands its result to `done` on `context`'s thread, unless
// `context` is gone by then: the thread of the 7 ms tick never waits for it. The watcher goes with
// its context, and with it the hand-over; the job itself ends on its own.
template<typename Result>
void runInBackground(QObject *context, std::function<Result()> job, std::function<void(const Result &)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        if (watcher->future().resultCount() > 0)
            done(watcher->result());
    });
    auto promise = std::make_shared<QPromise<Result>>();
    promise->start();
    watcher->setFuture(promise->future());
    backgroundPool()->start([promise, job = std::move(job)] {
        promise->addResult(job());
        promise->finish();
    });
}

} // namespace corvane
