#pragma once

class QEventLoop;

namespace corvane {

// A nested event loop that runs timers, sockets and posted events but takes no user input
// (QEventLoop::ExcludeUserInputEvents). Qt does not tell whether the loop running now takes
// input; what holds input back to hand it over later (the tick's pacer) asks here, so such a
// loop runs only through here.
class InputFreeLoop
{
public:
    // Runs `loop` until it quits.
    static int exec(QEventLoop &loop);
    // The innermost loop running on this thread is one of these.
    static bool isRunning();
};

} // namespace corvane
