#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <functional>

#include "support/testenvironment.h"

namespace ostratest {

// Installed on a timer, holds back its timeouts: the test fires ticks and single shots itself.
class TimerGate : public QObject
{
public:
    bool eventFilter(QObject *, QEvent *event) override { return event->type() == QEvent::Timer; }

    // Holds every timer of `owner`'s own (not those of its children's children).
    void hold(const QObject *owner)
    {
        for (QTimer *timer : owner->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly))
            timer->installEventFilter(this);
    }
};

// Runs this thread's events but none of its timers until `done` holds: what the test waits for
// comes before any of the thread's clocks can run out, also one it cannot reach (a single shot),
// however long a busy machine holds the test back. False when it has not come within Patience.
inline bool waitWithTimersHeld(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(Patience);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Without its timers the event loop has nothing to wake it at a time: it looks again shortly.
        QCoreApplication::processEvents(QEventLoop::X11ExcludeTimers);
        QThread::usleep(200);
    }
    return true;
}

} // namespace ostratest
