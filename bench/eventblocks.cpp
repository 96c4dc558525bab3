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

#include <sys/resource.h>

#include "bench/frameclock.h"

namespace benchdialogs {

namespace {

constexpr double NotedMs = 2.0;

double msBetween(BlockWatchApplication::Clock::time_point from, BlockWatchApplication::Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

using ostrabench::threadCpuMs;

} // namespace

BlockWatchApplication::BlockWatchApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // Growing it while watching would be a stall of its own.
    m_outers.reserve(1 << 18);
    m_sends.reserve(1 << 17);
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, [this] {
        const Clock::time_point now = Clock::now();
        const double cpu = m_open.empty() ? 0.0 : threadCpuMs();
        for (Delivery &d : m_open) {
            if (!d.waited) {
                d.waited = true;
                d.firstWait = now;
                d.cpuFirstWaitMs = cpu;
            }
        }
    });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, [this] {
        const Clock::time_point now = Clock::now();
        const double cpu = m_open.empty() ? 0.0 : threadCpuMs();
        for (Delivery &d : m_open) {
            d.lastWake = now;
            d.cpuLastWakeMs = cpu;
        }
    });
}

void BlockWatchApplication::noteSend()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    m_sends.push_back({Clock::now(), threadCpuMs(), usage.ru_majflt, usage.ru_minflt});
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
    const auto *timer = type == QEvent::Timer ? qobject_cast<const QTimer *>(receiver) : nullptr;
    const int interval = timer ? timer->interval() : -1;
    const double cpuAt = threadCpuMs();
    // Its own loop's: none open, or the one open around it ran a loop of its own (which, on
    // the way to waiting, is marked as having waited).
    const bool outer = m_open.empty() || m_open.back().waited;
    m_open.push_back({Clock::now(), {}, {}, false, cpuAt, 0.0, 0.0});
    const bool result = QApplication::notify(receiver, event);
    const Delivery d = m_open.back();
    m_open.pop_back();
    const Clock::time_point end = Clock::now();
    const double cpuEnd = threadCpuMs();
    if (outer && !d.waited) {
        m_outers.push_back({d.start, end, cpuAt, cpuEnd, type, meta, interval});
    } else if (outer) {
        m_outers.push_back({d.start, d.firstWait, cpuAt, d.cpuFirstWaitMs, type, meta, interval});
        m_outers.push_back({d.lastWake, end, d.cpuLastWakeMs, cpuEnd, type, meta, interval});
    }
    if (!d.waited) {
        note(d.start, end, meta, alive, type, area, cpuEnd - cpuAt);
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

namespace {

// The sends around [from, to) with the thread's CPU between them, and the outermost deliveries
// that overlap it: their count, the time within it they cover and the five kinds (event and
// receiver class) that took the most time, with their CPU (whole, for one cut by the gap).
void printOuters(const std::vector<BlockWatchApplication::Outer> &outers,
                 const std::vector<BlockWatchApplication::Send> &sends,
                 BlockWatchApplication::Clock::time_point from, BlockWatchApplication::Clock::time_point to)
{
    using Clock = BlockWatchApplication::Clock;
    // The sends around the gap, the last before it and the first after it, bound the stretch the
    // GUI thread owes: the deliveries are counted within them.
    const auto after = std::lower_bound(sends.begin(), sends.end(), to,
                                        [](const auto &send, Clock::time_point t) { return send.at < t; });
    auto before = std::lower_bound(sends.begin(), sends.end(), from,
                                   [](const auto &send, Clock::time_point t) { return send.at < t; });
    if (before != sends.begin())
        --before;
    if (before != sends.end() && after != sends.end() && before < after) {
        from = before->at;
        to = after->at;
        std::printf("    sends around it %.1f ms apart, thread cpu between them %.1f ms, "
                    "page faults %ld from the disk and %ld others\n",
                    msBetween(from, to), after->cpuMs - before->cpuMs, after->majorFaults - before->majorFaults,
                    after->minorFaults - before->minorFaults);
    }
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
    struct Kind
    {
        QEvent::Type type;
        const QMetaObject *meta;
        int interval;
        int count;
        double ms;
        double cpuMs;
    };
    std::vector<Kind> kinds;
    for (const BlockWatchApplication::Outer &o : outers) {
        if (o.end <= from || o.start >= to)
            continue;
        const auto clipped = std::make_pair(std::max(o.start, from), std::min(o.end, to));
        spans.push_back(clipped);
        const double ms = msBetween(clipped.first, clipped.second);
        const double cpu = o.cpuEndMs - o.cpuStartMs;
        auto kind = std::find_if(kinds.begin(), kinds.end(), [&o](const Kind &k) {
            return k.type == o.type && k.meta == o.meta && k.interval == o.interval;
        });
        if (kind == kinds.end()) {
            kinds.push_back({o.type, o.meta, o.interval, 1, ms, cpu});
        } else {
            ++kind->count;
            kind->ms += ms;
            kind->cpuMs += cpu;
        }
    }
    if (spans.empty()) {
        std::printf("    no delivery in it\n");
        return;
    }
    // Their union: a delivery sent inside another after its own loop ended counts once.
    std::sort(spans.begin(), spans.end());
    double covered = 0.0;
    Clock::time_point reached = spans.front().first;
    for (const auto &span : spans) {
        const Clock::time_point begin = std::max(span.first, reached);
        if (span.second > begin) {
            covered += msBetween(begin, span.second);
            reached = span.second;
        }
    }
    std::sort(kinds.begin(), kinds.end(), [](const Kind &a, const Kind &b) { return a.ms > b.ms; });
    const size_t shown = std::min<size_t>(5, kinds.size());
    std::printf("    %zu deliveries covering %.1f ms, %.1f ms outside them; most:", spans.size(), covered,
                msBetween(from, to) - covered);
    for (size_t i = 0; i < shown; ++i) {
        const Kind &k = kinds[i];
        const char *name = QMetaEnum::fromType<QEvent::Type>().valueToKey(k.type);
        const QByteArray every = k.interval < 0 ? QByteArray() : " every " + QByteArray::number(k.interval) + " ms";
        std::printf(" %s %s%s x%d %.1f ms (cpu %.1f)%s", name ? name : "?", k.meta->className(), every.constData(),
                    k.count, k.ms, k.cpuMs, i + 1 < shown ? "," : "");
    }
    std::printf("\n");
}

} // namespace

void printBlocks(const char *label, const BlockWatchApplication &app,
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
        printOuters(app.outers(), app.sends(), *it, gapEnd);
        std::vector<const BlockWatchApplication::Block *> within;
        for (const auto &b : app.blocks()) {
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
