#include "bench/eventblocks.h"

#include <QAbstractEventDispatcher>
#include <QMetaEnum>
#include <QPaintEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "bench/frameclock.h"

namespace benchdialogs {

namespace {

constexpr double NotedMs = 2.0;

double msBetween(BlockWatchApplication::Clock::time_point from, BlockWatchApplication::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

BlockWatchApplication::BlockWatchApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] {
        const Clock::time_point now = Clock::now();
        for (Delivery &d : m_open) {
            if (!d.waited) {
                d.waited = true;
                d.firstWait = now;
            }
        }
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
        const Clock::time_point now = Clock::now();
        for (Delivery &d : m_open)
            d.lastWake = now;
    });
}

bool BlockWatchApplication::notify(QObject *receiver, QEvent *event)
{
    // Only the GUI thread's deliveries: other threads deliver events too, beside it.
    if (!m_watching || QThread::currentThread() != thread())
        return QApplication::notify(receiver, event);
    // Neither the event nor the receiver need outlive the delivery.
    const QEvent::Type type = event->type();
    const QMetaObject *meta = receiver->metaObject();
    const QPointer<QObject> alive(receiver);
    // A paint is known by the area it covers too: a whole window's or a widget's own.
    QByteArray area;
    if (type == QEvent::Paint) {
        const QRect r = static_cast<const QPaintEvent *>(event)->rect();
        area = ' ' + QByteArray::number(r.width()) + 'x' + QByteArray::number(r.height());
    }
    const double cpuAt = threadCpuMs();
    m_open.push_back({Clock::now(), {}, {}, false});
    const bool result = QApplication::notify(receiver, event);
    const Delivery d = m_open.back();
    m_open.pop_back();
    const Clock::time_point end = Clock::now();
    if (!d.waited) {
        note(d.start, end, meta, alive, type, area, threadCpuMs() - cpuAt);
    } else {
        note(d.start, d.firstWait, meta, alive, type, area, -1.0);
        note(d.lastWake, end, meta, alive, type, area, -1.0);
    }
    return result;
}

void BlockWatchApplication::note(Clock::time_point from, Clock::time_point to, const QMetaObject *meta,
                                 const QObject *receiver, QEvent::Type type, const QByteArray &area,
                                 double cpuMs)
{
    const double ms = msBetween(from, to);
    if (ms < NotedMs)
        return;
    const char *name = QMetaEnum::fromType<QEvent::Type>().valueToKey(type);
    QByteArray what = name ? QByteArray(name) : QByteArray::number(int(type));
    what += ' ' + QByteArray(meta->className());
    if (receiver && !receiver->objectName().isEmpty())
        what += " \"" + receiver->objectName().toUtf8() + '"';
    // A timer is known by what owns it and how often it runs.
    if (receiver && receiver->parent())
        what += QByteArray(" of ") + receiver->parent()->metaObject()->className();
    if (auto *timer = qobject_cast<const QTimer *>(receiver))
        what += " every " + QByteArray::number(timer->interval()) + " ms";
    what += area;
    m_blocks.push_back({from, ms, int(m_open.size()), what, cpuMs});
}

void printBlocks(const char *label, const std::vector<BlockWatchApplication::Block> &blocks,
                 const std::vector<BlockWatchApplication::Clock::time_point> &stamps,
                 const std::vector<BlockWatchApplication::Clock::time_point> &sent,
                 BlockWatchApplication::Clock::time_point from, int spanMs, double limitMs)
{
    const auto to = from + std::chrono::milliseconds(spanMs);
    auto it = std::lower_bound(stamps.begin(), stamps.end(), from);
    if (it != stamps.begin())
        --it;
    for (; it != stamps.end() && std::next(it) != stamps.end() && *it < to; ++it) {
        const auto gapEnd = *std::next(it);
        const double gap = msBetween(*it, gapEnd);
        if (gap <= limitMs)
            continue;
        const double sendGap = ostrabench::largestInterval(sent, *it, gapEnd);
        std::printf("  %s: gap %.1f ms at +%.0f ms (mono %.6f), sends %.1f ms apart\n", label, gap,
                    msBetween(from, *it), std::chrono::duration<double>(it->time_since_epoch()).count(), sendGap);
        std::vector<const BlockWatchApplication::Block *> within;
        for (const auto &b : blocks) {
            if (b.start < gapEnd && b.start + std::chrono::microseconds(long(b.ms * 1000)) > *it)
                within.push_back(&b);
        }
        std::sort(within.begin(), within.end(), [](auto *a, auto *b) {
            return a->start != b->start ? a->start < b->start : a->depth < b->depth;
        });
        for (const auto *b : within) {
            // The CPU time beside it: far less than the time taken means the thread waited for a CPU.
            const QByteArray cpu = b->cpuMs < 0.0 ? QByteArray("") : " (cpu " + QByteArray::number(b->cpuMs, 'f', 1) + ')';
            std::printf("    %*s%6.1f %s%s\n", 2 * std::min(b->depth, 12), "", b->ms, b->what.constData(),
                        cpu.constData());
        }
    }
}

} // namespace benchdialogs
