#pragma once

#include <QEvent>
#include <QObject>
#include <QTimer>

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

} // namespace ostratest
