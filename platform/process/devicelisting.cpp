/*
 * Numbers each listing in m_begun as it begins. refresh lists at once when the tick is idle, and
 * otherwise runs one background listing at a time, with at most one rerun queued. take applies a
 * result only when it is newer than the held one, emits listed, then runs the waiters whose
 * listing is served.
 */
#include "platform/process/devicelisting.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "platform/process/backgroundpool.h"

namespace corvane {

DeviceListing::DeviceListing(std::function<bool()> busy, QObject *parent)
    : QObject(parent)
    , m_busy(std::move(busy))
{
}

DeviceListing::~DeviceListing() = default;

void DeviceListing::refresh(const QObject *context, std::function<void()> done)
{
    if (done)
        m_waiters.push_back({m_begun + 1, context != nullptr, context, std::move(done)});
    if (!m_busy()) {
        const quint64 listing = ++m_begun;
        take(listing, makeListing()());
    } else if (m_inBackground) {
        // The one running began before this call: it may miss a device plugged in just now.
        m_again = true;
    } else {
        listInBackground();
    }
}

void DeviceListing::listInBackground()
{
    m_inBackground = true;
    const quint64 listing = ++m_begun;
    const auto ended = [this, listing](const Handover &handover) {
        m_inBackground = false;
        // The rerun begins before this result is taken, so waiters queued meanwhile get a listing
        // begun after their call.
        if (std::exchange(m_again, false))
            listInBackground();
        take(listing, handover);
    };
    Listing list = makeListing();
    if (!listsOffThread()) {
        // With no thread allowed, the listing runs in a later pass of this object's event loop.
        QMetaObject::invokeMethod(this, [ended, list] { ended(list()); }, Qt::QueuedConnection);
        return;
    }
    runInBackground<Handover>(this, std::move(list), ended);
}

void DeviceListing::take(quint64 listing, const Handover &handover)
{
    bool changed = false;
    // A listing made at once while this one ran is the newer news.
    if (listing > m_held) {
        changed = handover();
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
