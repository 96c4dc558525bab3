#include "bridge/inputdevicelist.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <iterator>
#include <memory>
#include <utility>

#include "platform/process/backgroundpool.h"

namespace corvane {

InputDeviceList::InputDeviceList(std::function<bool()> busy, QObject *parent)
    : QObject(parent)
    , m_busy(std::move(busy))
{
}

InputDeviceList::~InputDeviceList() = default;

void InputDeviceList::refresh(const QObject *context, std::function<void()> done)
{
    if (done)
        m_waiters.push_back({m_begun + 1, context != nullptr, context, std::move(done)});
    if (!m_busy()) {
        const quint64 listing = ++m_begun;
        take(listing, InputDevice::enumerateDevices());
    } else if (m_inBackground) {
        // The one running began before this call: it may miss a device plugged in just now.
        m_again = true;
    } else {
        listInBackground();
    }
}

void InputDeviceList::listInBackground()
{
    m_inBackground = true;
    const quint64 listing = ++m_begun;
    InputBackend *backend = InputBackend::instance();
    const auto ended = [this, listing](const QList<InputDeviceInfo> &devices) {
        m_inBackground = false;
        if (std::exchange(m_again, false))
            listInBackground();
        take(listing, devices);
    };
    if (!backend->listsOffThread()) {
        QMetaObject::invokeMethod(
            this, [ended, backend] { ended(InputDevice::enumerateDevices(backend)); }, Qt::QueuedConnection);
        return;
    }
    // The watcher goes with this list, and with it the hand-over; the listing ends on its own.
    using Watcher = QFutureWatcher<QList<InputDeviceInfo>>;
    auto *watcher = new Watcher(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, ended] {
        watcher->deleteLater();
        ended(watcher->future().resultCount() > 0 ? watcher->result() : m_devices);
    });
    auto promise = std::make_shared<QPromise<QList<InputDeviceInfo>>>();
    promise->start();
    watcher->setFuture(promise->future());
    backgroundPool()->start([promise, backend] {
        promise->addResult(InputDevice::enumerateDevices(backend));
        promise->finish();
    });
}

void InputDeviceList::take(quint64 listing, const QList<InputDeviceInfo> &devices)
{
    bool changed = false;
    // A listing made at once while this one ran is the newer news.
    if (listing > m_held) {
        changed = devices != m_devices;
        m_devices = devices;
        m_held = listing;
    }
    emit listed(changed);
    std::vector<Waiter> due;
    const auto served = [listing](const Waiter &waiter) { return waiter.listing <= listing; };
    std::copy_if(m_waiters.cbegin(), m_waiters.cend(), std::back_inserter(due), served);
    m_waiters.erase(std::remove_if(m_waiters.begin(), m_waiters.end(), served), m_waiters.end());
    for (const Waiter &waiter : due) {
        if (!waiter.bound || waiter.context)
            waiter.done();
    }
}

} // namespace corvane
