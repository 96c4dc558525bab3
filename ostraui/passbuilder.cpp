/*
 * Keeps each part as a step function beside a built flag and a count of parts still waiting.
 * start() queues buildNext() after the next tick; it runs one step of the first unbuilt part and
 * queues itself again until nothing waits. ensure() and finish() build parts at once through the
 * same build(), which puts back a part whose step is not done and emits finished() once the
 * outermost build leaves nothing waiting. The event filter either starts the passes after a
 * window's first visible paint or finishes everything as a widget shows.
 */
#include "ostraui/passbuilder.h"

#include <QEvent>
#include <QWidget>

#include <algorithm>

#include "ostraui/tickpace.h"

namespace ostra {

PassBuilder::PassBuilder(QObject *parent)
    : QObject(parent)
{
}

int PassBuilder::add(std::function<void()> build)
{
    // A one-shot part is a step that reports itself built after its single call.
    return addInSteps([build = std::move(build)] {
        build();
        return true;
    });
}

int PassBuilder::addInSteps(std::function<bool()> step)
{
    m_parts.push_back(std::move(step));
    m_built.push_back(false);
    ++m_waiting;
    return int(m_parts.size()) - 1;
}

void PassBuilder::start()
{
    // m_passQueued keeps at most one pass pending, so repeated calls queue nothing more; with
    // nothing waiting no pass is queued.
    if (m_passQueued || m_waiting == 0)
        return;
    m_passQueued = true;
    TickPace::instance()->afterTick(this, [this] { buildNext(); });
}

void PassBuilder::startAfterFirstPaint(QWidget *window)
{
    if (m_awaitingPaint)
        return;
    m_awaitingPaint = true;
    window->installEventFilter(this);
}

void PassBuilder::buildBeforeShowing(QWidget *widget)
{
    // With no ticks coming, nothing else needs the slacks, so every part is built at once.
    if (!TickPace::instance()->ticksComing()) {
        finish();
        return;
    }
    m_beforeShowing = true;
    widget->installEventFilter(this);
    start();
}

bool PassBuilder::eventFilter(QObject *watched, QEvent *event)
{
    if (m_beforeShowing && event->type() == QEvent::Show) {
        watched->removeEventFilter(this);
        finish();
    }
    // A paint of a widget that is not visible does not count as its first paint.
    if (m_awaitingPaint && event->type() == QEvent::Paint && static_cast<QWidget *>(watched)->isVisible()) {
        m_awaitingPaint = false;
        watched->removeEventFilter(this);
        start();
    }
    return QObject::eventFilter(watched, event);
}

bool PassBuilder::ensure(int part)
{
    if (part < 0 || part >= int(m_parts.size()))
        return false;
    if (!m_built[size_t(part)])
        build(part, true);
    return true;
}

bool PassBuilder::build(int part, bool whole)
{
    // Marked first: a part may ask for itself again while it builds.
    m_built[size_t(part)] = true;
    --m_waiting;
    // The slot is emptied while its step runs; an unfinished step is moved back below.
    std::function<bool()> step = std::move(m_parts[size_t(part)]);
    m_parts[size_t(part)] = nullptr;
    ++m_building;
    bool built = step();
    while (whole && !built)
        built = step();
    // An unfinished step counts as waiting again, so a later pass or ensure() resumes it where it
    // stopped.
    if (!built) {
        m_parts[size_t(part)] = std::move(step);
        m_built[size_t(part)] = false;
        ++m_waiting;
    }
    // Once the outermost part is whole: one asked for from inside another ends first.
    if (--m_building == 0 && m_waiting == 0)
        emit finished();
    return built;
}

void PassBuilder::finish()
{
    for (int part = 0; part < int(m_parts.size()); ++part)
        ensure(part);
}

bool PassBuilder::isBuilt(int part) const
{
    return part >= 0 && part < int(m_built.size()) && m_built[size_t(part)];
}

void PassBuilder::buildOne()
{
    // The first false flag is the earliest unbuilt part, which keeps parts built in the order
    // added.
    const auto waiting = std::find(m_built.cbegin(), m_built.cend(), false);
    if (waiting != m_built.cend())
        build(int(waiting - m_built.cbegin()), false);
}

void PassBuilder::buildNext()
{
    m_passQueued = false;
    buildOne();
    // Queues the next pass, or stops the chain once m_waiting is zero.
    start();
}

} // namespace ostra
