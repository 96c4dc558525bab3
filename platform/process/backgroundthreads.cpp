#include "platform/process/backgroundthreads.h"

#include <QCoreApplication>
#include <QList>
#include <QPointer>
#include <QThread>

#include <utility>

namespace corvane {

namespace {

// Reached from the GUI thread alone.
QList<QPointer<QThread>> &finishing()
{
    static QList<QPointer<QThread>> threads;
    return threads;
}

} // namespace

void finishInBackground(QThread *thread)
{
    // A program that ends without waiting for them (a test, say) still waits as it goes.
    static const bool waitedForAtEnd = (qAddPostRoutine(&waitForBackgroundThreads), true);
    Q_UNUSED(waitedForAtEnd)
    thread->setParent(nullptr);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->quit();
    // One that had ended already sends no finished() again.
    if (thread->isFinished())
        thread->deleteLater();
    QList<QPointer<QThread>> &threads = finishing();
    threads.removeAll(nullptr);
    threads.append(thread);
}

void waitForBackgroundThreads()
{
    const QList<QPointer<QThread>> threads = std::exchange(finishing(), {});
    for (const QPointer<QThread> &thread : threads) {
        if (!thread)
            continue;
        thread->wait();
        delete thread.data();
    }
}

} // namespace corvane
