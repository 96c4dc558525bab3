#pragma once

// cadenceprobe --blocks: which event deliveries held the GUI thread when a frame was late. The
// application notes each delivery of 2 ms or more (a delivery that runs an event loop of its own,
// such as a modal dialog's, counts only the stretches before that loop began waiting and after
// it last woke), and for every gap over the limit the notes that fall in it are printed. Each gap
// also gives its start on the monotonic clock, to find it in a system trace of the same run
// (perf record -k CLOCK_MONOTONIC), and the largest interval between the tick's writes around it:
// a gap the writes did not have is the line's. Between the writes around the gap it gives the
// thread's CPU time and page faults, and what all the event loops' own deliveries took, however
// short: time in none of them went to the platform's own handling of X events (which asks the
// server and waits for its answers), to the loop itself, or to waiting for a CPU.

#include <QApplication>

#include <chrono>
#include <vector>

namespace benchdialogs {

class BlockWatchApplication : public QApplication
{
public:
    using Clock = std::chrono::steady_clock;

    struct Block
    {
        Clock::time_point start;
        double ms = 0.0;
        int depth = 0;
        QByteArray what;
        // The thread's CPU time in it: a delivery that took far longer waited for the CPU. Negative
        // for one that ran an event loop of its own.
        double cpuMs = -1.0;
    };

    // Every outermost delivery of an event loop, however short: a gap held by many short ones
    // shows as their sum. One that ran a loop of its own is kept as its stretches before that loop
    // first waited and after it last woke, and the deliveries of that loop count as outermost.
    struct Outer
    {
        Clock::time_point start;
        Clock::time_point end;
        // The thread's CPU clock at both ends: between two deliveries it tells the dispatcher's own
        // work from waiting.
        double cpuStartMs = 0.0;
        double cpuEndMs = 0.0;
        QEvent::Type type = QEvent::None;
        const QMetaObject *meta = nullptr;
        // A timer's interval, to tell the tick's from the others; -1 for anything else.
        int interval = -1;
    };

    // The thread's CPU time and page faults as the tick handed a frame to the line: faults that
    // read from the disk (major) hold the thread with no CPU spent.
    struct Send
    {
        Clock::time_point at;
        double cpuMs = 0.0;
        long majorFaults = 0;
        long minorFaults = 0;
    };

    BlockWatchApplication(int &argc, char **argv);

    void setWatching(bool on) { m_watching = on; }
    // Called as the tick hands a frame to the line: the thread's CPU between two sends tells a
    // late tick held by work from one held by waiting or by not being scheduled.
    void noteSend();
    const std::vector<Block> &blocks() const { return m_blocks; }
    const std::vector<Outer> &outers() const { return m_outers; }
    const std::vector<Send> &sends() const { return m_sends; }

    bool notify(QObject *receiver, QEvent *event) override;

private:
    struct Delivery
    {
        Clock::time_point start;
        Clock::time_point firstWait;
        Clock::time_point lastWake;
        bool waited = false;
        double cpuStartMs = 0.0;
        double cpuFirstWaitMs = 0.0;
        double cpuLastWakeMs = 0.0;
    };

    // `receiver` is null when the delivery deleted it.
    void note(Clock::time_point from, Clock::time_point to, const QMetaObject *meta, const QObject *receiver,
              QEvent::Type type, const QByteArray &area, double cpuMs);

    bool m_watching = false;
    std::vector<Delivery> m_open;
    std::vector<Block> m_blocks;
    std::vector<Outer> m_outers;
    std::vector<Send> m_sends;
};

// For each gap over `limitMs` between the frames in [from, from + spanMs), the largest interval
// between the sends (`sent`) around it, the blocks within it, and what all the outermost
// deliveries in it took: their count, time and CPU, the thread's CPU over the gap and the kinds
// that took the most.
void printBlocks(const char *label, const BlockWatchApplication &app,
                 const std::vector<BlockWatchApplication::Clock::time_point> &stamps,
                 const std::vector<BlockWatchApplication::Clock::time_point> &sent,
                 BlockWatchApplication::Clock::time_point from, int spanMs, double limitMs);

} // namespace benchdialogs
