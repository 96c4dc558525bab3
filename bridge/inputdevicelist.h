#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <vector>

#include "bridge/inputdevice.h"

namespace corvane {

// The attached game controllers as last listed: the lists users pick from, and what a pick
// opens. A listing opens every event device of the system, longer than the 7 ms tick may wait:
// while `busy` says the tick runs, the list held serves and the new one is made on a thread of
// its own (by a backend that lists only on its own thread, in a later pass of this one).
class InputDeviceList : public QObject
{
    Q_OBJECT
public:
    InputDeviceList(std::function<bool()> busy, QObject *parent);
    ~InputDeviceList() override;

    QList<InputDeviceInfo> devices() const { return m_devices; }
    // Lists anew; `done` runs (unless `context` is gone) once a listing begun after this call has
    // ended, at once where the listing was made at once.
    void refresh(const QObject *context = nullptr, std::function<void()> done = {});

signals:
    // A listing has ended; `changed` when the list held now differs from the one before.
    void listed(bool changed);

private:
    void listInBackground();
    void take(quint64 listing, const QList<InputDeviceInfo> &devices);

    struct Waiter
    {
        quint64 listing; // the first listing that serves it
        bool bound;
        QPointer<const QObject> context;
        std::function<void()> done;
    };

    std::function<bool()> m_busy;
    QList<InputDeviceInfo> m_devices;
    quint64 m_begun = 0;   // listings begun, the number of the last
    quint64 m_held = 0;    // the listing m_devices comes from
    bool m_inBackground = false;
    bool m_again = false;  // asked for while one ran in the background
    std::vector<Waiter> m_waiters;
};

} // namespace corvane
