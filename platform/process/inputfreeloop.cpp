#include "platform/process/inputfreeloop.h"

#include <QEventLoop>
#include <QThread>

#include <vector>

namespace corvane {

namespace {

// The loop levels they run at, the innermost last: a dialog run modally inside one takes input
// again, one level further in.
thread_local std::vector<int> runningAt;

} // namespace

int InputFreeLoop::exec(QEventLoop &loop)
{
    runningAt.push_back(QThread::currentThread()->loopLevel() + 1);
    const int result = loop.exec(QEventLoop::ExcludeUserInputEvents);
    runningAt.pop_back();
    return result;
}

bool InputFreeLoop::isRunning()
{
    return !runningAt.empty() && runningAt.back() == QThread::currentThread()->loopLevel();
}

} // namespace corvane
