#pragma once

class QThread;

namespace corvane {

// A worker thread whose owner goes while it still runs (a flasher that stops at its next step):
// it is asked to quit and left to end on its own, then deleted, so the GUI thread, which runs the
// 7 ms tick, never waits for it. Its objects must let go of the owner first.
void finishInBackground(QThread *thread);

// Waits for every thread handed to finishInBackground to end, and deletes them. Only at the
// program's end, once the channel stream has stopped: a thread destroyed while it runs ends the
// process.
void waitForBackgroundThreads();

} // namespace corvane
