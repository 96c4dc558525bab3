#include "ostraui/tickpace.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QBackingStore>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QExposeEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "ostraui/passbuilder.h"
#include "platform/process/inputfreeloop.h"

namespace ostra {

namespace {

// A tick that ended less than this ago leaves enough of its interval for what a click does.
constexpr qint64 FreshNs = 1'500'000;
// Ticks come every 7 ms; none for three periods the thread was free for means the stream has
// stopped (or stalled, when waiting longer would only add to it).
constexpr int StaleMs = 21;
// A tick this late is held up by the work before it, not stopped: what is split for ticks is
// still split.
constexpr int OverdueMs = 100;
// What one slack repaints of a window, at least a quarter of it: 300,000 pixels.
constexpr qint64 SlackBandPixels = 300'000;
constexpr int MinSlackBands = 4;
// What one slack spends on polishing widgets built in earlier ones.
constexpr qint64 PolishBudgetNs = 4'000'000;

// The widget whose native window `target` is, if any.
QWidget *topLevelOf(QObject *target)
{
    auto *window = qobject_cast<QWindow *>(target);
    if (!window)
        return nullptr;
    const QWidgetList tops = QApplication::topLevelWidgets();
    const auto found = std::find_if(tops.begin(), tops.end(), [window](QWidget *widget) {
        return widget->windowHandle() == window;
    });
    return found == tops.end() ? nullptr : *found;
}

} // namespace

TickPace *TickPace::instance()
{
    static TickPace *const pace = new TickPace;
    return pace;
}

TickPace::TickPace()
    : m_stale(new QTimer(this))
{
    m_stale->setSingleShot(true);
    connect(m_stale, &QTimer::timeout, this, &TickPace::schedule);
    // A job that runs a loop of its own (a modal dialog) has done its part once that loop waits:
    // what the loop delivers then is paced as any other.
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_inJob = false; });
}

void TickPace::ticked()
{
    m_sinceTick.start();
    m_heldNs = 0;
    m_paintedSinceTick = false;
    // After the tick has returned: it may have more to do than send its frame. Ticks that came
    // while the thread was busy leave one slack between them, not one each.
    if (!std::exchange(m_slackQueued, true))
        QMetaObject::invokeMethod(this, &TickPace::onSlack, Qt::QueuedConnection);
}

void TickPace::setStreaming(bool streaming)
{
    if (streaming)
        return;
    m_sinceTick.invalidate();
    schedule();
}

bool TickPace::isTicking() const
{
    return m_sinceTick.isValid() && freeSinceTickNs() < StaleMs * 1'000'000LL;
}

// A tick the queue's own work held up is late, not stopped: the next job waits for it rather than
// following at once (under load, where a job outlasts the ticks' interval, that doubled a gap).
qint64 TickPace::freeSinceTickNs() const
{
    return m_sinceTick.nsecsElapsed() - m_heldNs;
}

void TickPace::held(const QElapsedTimer &since)
{
    // Only what came after the last tick: one may have come inside (a job's own loop).
    if (m_sinceTick.isValid())
        m_heldNs += std::min(since.nsecsElapsed(), m_sinceTick.nsecsElapsed());
}

bool TickPace::ticksComing() const
{
    return m_sinceTick.isValid() && m_sinceTick.elapsed() < OverdueMs;
}

void TickPace::onSlack()
{
    // Polish asked for by the last job's widgets came before this, posted earlier.
    m_slackQueued = false;
    m_afterJob = false;
    m_inJob = false;
    emit slack();
    if (!deliverInput())
        runOne();
    schedule();
}

bool TickPace::deliverInput()
{
    // Not inside a loop that takes no input: the windows it waits on may be going.
    if (m_input.empty() || corvane::InputFreeLoop::isRunning())
        return false;
    QElapsedTimer spent;
    spent.start();
    for (auto waiting = std::exchange(m_input, {}); !waiting.empty(); waiting.pop_front()) {
        if (QObject *window = waiting.front().first)
            deliverHeld(window, waiting.front().second.get());
    }
    held(spent);
    return true;
}

// The widget kit drops what reaches a window that a modal one blocks. A modal window shown while
// the input was held came after it: the input goes to the widget it was meant for.
void TickPace::deliverHeld(QObject *target, QEvent *event)
{
    // The keys that came back meanwhile stay.
    if (event->type() == QEvent::FocusOut && static_cast<QWidget *>(target)->hasFocus())
        return;
    QWidget *top = topLevelOf(target);
    // Blocked unless it is the modal window or one of its own.
    const auto blocked = [top] {
        QWidget *modal = QApplication::activeModalWidget();
        for (QWidget *widget = top; widget && modal; widget = widget->parentWidget()) {
            if (widget == modal)
                return false;
        }
        return modal != nullptr;
    };
    // A release made here (a press cut short) knows the pointer's place in its window only: it
    // goes where its press went, also past no block.
    if (!top || (!blocked() && event->spontaneous())) {
        QCoreApplication::sendEvent(target, event);
        return;
    }
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        QCoreApplication::sendEvent(top->focusWidget() ? top->focusWidget() : top, event);
        return;
    }
    // A turn of the wheel over a window blocked since is let go, as the kit would.
    auto *mouse = dynamic_cast<QMouseEvent *>(event);
    if (!mouse)
        return;
    // What follows a press goes where the press went, as the kit's own grab has it.
    const bool pressed = mouse->buttons() != Qt::NoButton && event->type() != QEvent::MouseButtonPress
        && event->type() != QEvent::MouseButtonDblClick;
    QWidget *receiver = pressed || event->type() == QEvent::MouseButtonRelease ? m_pressedIn.data() : nullptr;
    if (!receiver)
        receiver = top->childAt(mouse->position().toPoint());
    if (!receiver)
        receiver = top;
    m_pressedIn = mouse->buttons() == Qt::NoButton ? nullptr : receiver;
    const QPointF at = mouse->position();
    QMouseEvent local(mouse->type(), receiver->mapFrom(top, at), at, top->mapToGlobal(at), mouse->button(),
                      mouse->buttons(), mouse->modifiers(), mouse->pointingDevice());
    QCoreApplication::sendEvent(receiver, &local);
}

void TickPace::endPress()
{
    // One button at a time, as the display server tells of them.
    Qt::MouseButtons down = std::exchange(m_buttonsDown, Qt::NoButton);
    for (uint bit = 1; down != Qt::NoButton; bit <<= 1) {
        const auto button = Qt::MouseButton(bit);
        if (!down.testFlag(button))
            continue;
        down.setFlag(button, false);
        // Only its place in the window holds: the kit keeps the rest of a new event's point with
        // the pointing device, where the next events move it.
        m_input.emplace_back(m_pointerIn.data(),
                             std::make_unique<QMouseEvent>(QEvent::MouseButtonRelease, m_pointerAt, m_pointerAt,
                                                           m_pointerAt, button, down,
                                                           QGuiApplication::keyboardModifiers()));
    }
    schedule();
}

void TickPace::endKeys()
{
    // Sent to the keys' place in the window, where its press went.
    for (const int key : std::exchange(m_keysDown, {}))
        m_input.emplace_back(m_keysIn.data(), std::make_unique<QKeyEvent>(QEvent::KeyRelease, key,
                                                                          QGuiApplication::keyboardModifiers()));
    schedule();
}

void TickPace::afterTick(QObject *context, std::function<void()> job)
{
    m_jobs.push_back({context, std::move(job)});
    schedule();
}

void TickPace::schedule()
{
    if (m_jobs.empty() && m_input.empty())
        return;
    // Input alone waits out a loop that takes none: looked at again a while later, not each pass.
    if (m_jobs.empty() && corvane::InputFreeLoop::isRunning()) {
        m_stale->start(StaleMs);
        return;
    }
    if (isTicking()) {
        // The next tick runs the next job; should ticks stop, passes take over.
        m_stale->start(int(StaleMs - freeSinceTickNs() / 1'000'000) + 1);
        return;
    }
    if (m_passQueued)
        return;
    m_passQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_passQueued = false;
        m_inJob = false;
        if (!isTicking() && !deliverInput())
            runOne();
        schedule();
    });
}

void TickPace::runOne()
{
    while (!m_jobs.empty()) {
        const Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        if (job.context) {
            QElapsedTimer spent;
            spent.start();
            m_inJob = true;
            job.run();
            m_inJob = false;
            held(spent);
            m_afterJob = isTicking();
            return;
        }
    }
}

void TickPace::paceRepaints(QWidget *window, int intervalMs)
{
    if (intervalMs <= 0) {
        m_paced.remove(window);
        return;
    }
    if (!m_paced.contains(window))
        connect(window, &QObject::destroyed, this, [this](QObject *gone) { m_paced.remove(gone); });
    m_paced.insert(window, {intervalMs, {}});
    m_paced[window].sincePaint.start();
}

// The widget kit asks for a window's repaint with one UpdateRequest and asks for no other until
// that one is served: holding it holds every repaint of the window. Served in a job, it paints
// there and then.
void TickPace::holdRepaint(QWidget *window, int delayMs)
{
    m_heldRepaints.removeAll(nullptr);
    m_heldRepaints.append(window);
    const auto queue = [this, held = QPointer<QWidget>(window)] {
        afterTick(held, [this, held] {
            m_heldRepaints.removeAll(held);
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(held, &request);
        });
    };
    if (delayMs > 0)
        QTimer::singleShot(delayMs, window, queue);
    else
        queue();
}

void TickPace::deferPolish(QWidget *widget)
{
    if (m_unpolished.isEmpty())
        afterTick(this, [this] { polishSome(); });
    m_unpolished.append(widget);
}

void TickPace::polishSome()
{
    QElapsedTimer spent;
    spent.start();
    while (!m_unpolished.isEmpty() && spent.nsecsElapsed() < PolishBudgetNs) {
        if (const QPointer<QWidget> widget = m_unpolished.takeFirst())
            widget->ensurePolished();
    }
    if (!m_unpolished.isEmpty())
        afterTick(this, [this] { polishSome(); });
}

bool TickPace::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::PolishRequest:
        // A widget shown meanwhile is polished as it shows.
        if (m_afterJob && watched->isWidgetType()) {
            deferPolish(static_cast<QWidget *>(watched));
            return true;
        }
        break;
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel: {
        if (!watched->isWindowType())
            break;
        const auto *mouse = dynamic_cast<const QMouseEvent *>(event);
        if (mouse && event->spontaneous()) {
            m_pointerIn = static_cast<QWindow *>(watched);
            m_pointerAt = mouse->position();
            m_buttonsDown = mouse->buttons();
        }
        const auto *key = dynamic_cast<const QKeyEvent *>(event);
        if (key && event->spontaneous() && !key->isAutoRepeat()) {
            if (event->type() == QEvent::KeyRelease) {
                m_keysDown.removeAll(key->key());
            } else if (!m_keysDown.contains(key->key())) {
                if (m_keysIn != watched)
                    m_keysDown.clear();
                m_keysIn = static_cast<QWindow *>(watched);
                m_keysDown.append(key->key());
            }
        }
        // Held only as it comes from the display server to a window, and sent from here later;
        // a move or a turn of the wheel only behind what is held, to keep the order.
        const bool moves = event->type() == QEvent::MouseMove || event->type() == QEvent::Wheel;
        if (event->spontaneous()
            && (!m_input.empty() || (!moves && isTicking() && m_sinceTick.nsecsElapsed() >= FreshNs))) {
            m_input.emplace_back(watched, event->clone());
            schedule();
            return true;
        }
        // The kit gives the first press to the widget under it, and all that follows up to the
        // last release to that widget.
        if (mouse && event->type() != QEvent::MouseMove) {
            if (mouse->buttons() == Qt::NoButton) {
                m_pressedIn = nullptr;
            } else if (mouse->buttons() == mouse->button()) {
                QWidget *top = topLevelOf(watched);
                QWidget *under = top ? top->childAt(mouse->position().toPoint()) : nullptr;
                m_pressedIn = under ? under : top;
            }
        }
        break;
    }
    case QEvent::WindowBlocked:
        // The kit drops the release of a press in a window blocked since, a key's too.
        if (watched == m_pointerIn.data() && m_buttonsDown != Qt::NoButton)
            endPress();
        if (watched == m_keysIn.data() && !m_keysDown.isEmpty())
            endKeys();
        break;
    case QEvent::FocusOut: {
        // The keys going to another window let a pressed button up unclicked (by the mouse or by
        // Space, whose release goes with the keys): the press ends first.
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::ActiveWindowFocusReason)
            break;
        const bool pressed = watched == m_pressedIn.data();
        const bool keyed = m_keysIn && watched->isWidgetType()
                           && static_cast<QWidget *>(watched)->window()->windowHandle() == m_keysIn.data();
        if (pressed && m_buttonsDown != Qt::NoButton)
            endPress();
        if (keyed && !m_keysDown.isEmpty())
            endKeys();
        if ((pressed || keyed) && !m_input.empty()) {
            m_input.emplace_back(watched, event->clone());
            return true;
        }
        break;
    }
    case QEvent::UpdateRequest: {
        if (!watched->isWidgetType())
            break;
        auto *window = static_cast<QWidget *>(watched);
        const auto paced = m_paced.find(window);
        if (isTicking() && !m_inJob) {
            if (m_heldRepaints.contains(window))
                return true;
            // A paced window always repaints in a slack, at most once an interval.
            if (m_paintedSinceTick || paced != m_paced.end()) {
                const qint64 rest = paced == m_paced.end() ? 0 : paced->intervalMs - paced->sincePaint.elapsed();
                holdRepaint(window, int(std::max<qint64>(rest, 0)));
                return true;
            }
        }
        if (paced != m_paced.end())
            paced->sincePaint.restart();
        break;
    }
    case QEvent::Expose:
        // A window's first picture that comes late in the interval, or after another paint since
        // the tick, takes the next slack, ahead of the jobs: it is what the user waits to see.
        if (isTicking() && !m_inJob && watched->isWindowType()
            && (m_paintedSinceTick || m_sinceTick.nsecsElapsed() >= FreshNs)) {
            auto *window = static_cast<QWindow *>(watched);
            if (window->isExposed()) {
                m_jobs.push_front({window, [window] {
                                       QExposeEvent exposed(QRect(QPoint(), window->size()));
                                       QCoreApplication::sendEvent(window, &exposed);
                                   }});
                schedule();
                return true;
            }
        }
        break;
    case QEvent::Paint:
        // What a window is told to paint as it is uncovered again only shows what its widgets
        // drew already: their own paints are what cost.
        if (watched->isWidgetType())
            m_paintedSinceTick = isTicking();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

int slackBands(const QSize &size)
{
    const qint64 pixels = qint64(size.width()) * size.height();
    return int(std::clamp<qint64>((pixels + SlackBandPixels - 1) / SlackBandPixels, MinSlackBands, MaxSlackBands));
}

QRect slackBand(const QRect &area, int band, int bands)
{
    const int top = area.height() * band / bands;
    return QRect(area.left(), area.top() + top, area.width(), area.height() * (band + 1) / bands - top);
}

void polishNow(QWidget *widget)
{
    widget->ensurePolished();
    // Parents come before what they hold.
    const QList<QWidget *> inside = widget->findChildren<QWidget *>();
    for (QWidget *child : inside)
        child->ensurePolished();
}

namespace {

// The system hands a new backing store's memory out page by page as it is first written, which
// costs a window's first paint some milliseconds before it draws anything (a large one, more than
// a slack); written once here, a slack's budget at a time, the store is kept for that paint when
// the window shows at this size. Returns the first row still to write.
int readyBackingStore(QWidget *window, int fromRow)
{
    QBackingStore *store = window->backingStore();
    if (!store)
        return window->height();
    store->resize(window->size());
    const int rows = int(std::max<qint64>(1, StepRunPixels / std::max(1, window->width())));
    QElapsedTimer spent;
    spent.start();
    int row = fromRow;
    do {
        const QRect run(0, row, window->width(), std::min(rows, window->height() - row));
        store->beginPaint(run);
        if (QPaintDevice *device = store->paintDevice()) {
            // Written, not blended: the first paint covers it all anyway.
            QPainter painter(device);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            painter.fillRect(run, window->palette().window());
        }
        store->endPaint();
        row += run.height();
    } while (row < window->height() && spent.nsecsElapsed() < SlackStepBudgetNs);
    return row;
}

// The steps of readying a window, one per slack; gone with the window, which ends them.
class Readying : public QObject
{
public:
    Readying(QWidget *window, PassBuilder *firstPaint, std::function<void()> show)
        : QObject(window)
        , m_window(window)
        , m_firstPaint(firstPaint)
        , m_show(std::move(show))
    {
    }

    void next()
    {
        TickPace::instance()->afterTick(this, [this] { step(); });
    }

private:
    void step()
    {
        if (readyOne()) {
            next();
            return;
        }
        // Showing takes a slack of its own.
        const std::function<void()> show = std::move(m_show);
        delete this;
        show();
    }

    // Does one step, or returns false when none is left.
    bool readyOne()
    {
        switch (m_step) {
        case Parts: {
            const QList<PassBuilder *> builders = m_window->findChildren<PassBuilder *>();
            for (PassBuilder *builder : builders) {
                if (builder->isBuiltBeforeShowing() && !builder->isFinished()) {
                    builder->buildOne();
                    return true;
                }
            }
            m_step = Polish;
            return readyOne();
        }
        case Polish:
            polishNow(m_window);
            m_step = Texts;
            return true;
        case Texts:
            if (measureTexts())
                return true;
            m_step = Native;
            return readyOne();
        case Native:
            // Its native window, which showing would make, and with it the size showing would
            // give it, which what is made ahead is made at; as after showing, it is sized afresh
            // when shown again. winId() would also make every widget beside it native.
            m_window->createWinId();
            if (!m_window->testAttribute(Qt::WA_Resized)) {
                m_window->adjustSize();
                m_window->setAttribute(Qt::WA_Resized, false);
            }
            m_step = Layout;
            return true;
        case Layout:
            m_step = FirstPaint;
            if (QLayout *layout = m_window->layout()) {
                layout->activate();
                return true;
            }
            return readyOne();
        case FirstPaint:
            // Painting a pixel of a window not shown yet hands its widgets the sizes their layouts
            // gave them, as showing would: a scroll area measures its content for them then. Not a
            // window whose first paint comes in parts: that pixel would make them all at once.
            if (!m_firstPaint) {
                m_window->grab(QRect(0, 0, 1, 1));
                m_step = Store;
                return true;
            }
            if (!m_firstPaint->isFinished()) {
                m_firstPaint->buildOne();
                return true;
            }
            m_step = Store;
            return readyOne();
        case Store:
            if (m_row < m_window->height()) {
                m_row = readyBackingStore(m_window, m_row);
                return true;
            }
            return false;
        }
        return false;
    }

    // Measures wrapped texts, a slack's budget at a time; false once none is left. A wrapped text
    // is laid out several times over for its size, and a window's layout measured all of them at
    // once in its first pass. A label keeps its sizes until it changes.
    bool measureTexts()
    {
        if (!m_textsListed) {
            m_textsListed = true;
            const QList<QLabel *> labels = m_window->findChildren<QLabel *>();
            for (QLabel *label : labels) {
                if (label->wordWrap() && !label->isHidden() && !label->text().isEmpty())
                    m_texts.append(label);
            }
        }
        if (m_texts.isEmpty())
            return false;
        QElapsedTimer spent;
        spent.start();
        do {
            if (const QPointer<QLabel> label = m_texts.takeFirst()) {
                label->sizeHint();
                label->minimumSizeHint();
            }
        } while (!m_texts.isEmpty() && spent.nsecsElapsed() < SlackStepBudgetNs);
        return true;
    }

    enum Step { Parts, Polish, Texts, Native, Layout, FirstPaint, Store };

    QWidget *m_window;
    QPointer<PassBuilder> m_firstPaint;
    std::function<void()> m_show;
    Step m_step = Parts;
    QList<QPointer<QLabel>> m_texts;
    bool m_textsListed = false;
    // The first row of the store still to write.
    int m_row = 0;
};

} // namespace

void prepareShowing(QWidget *window, PassBuilder *firstPaint, std::function<void()> show)
{
    if (!TickPace::instance()->ticksComing()) {
        show();
        return;
    }
    // Each widget built asked to be polished in the next pass, which would run that work ahead of
    // the tick: it is a step of its own instead.
    QCoreApplication::removePostedEvents(window, QEvent::PolishRequest);
    const QList<QWidget *> widgets = window->findChildren<QWidget *>();
    for (QWidget *widget : widgets)
        QCoreApplication::removePostedEvents(widget, QEvent::PolishRequest);
    (new Readying(window, firstPaint, std::move(show)))->next();
}

void showFullScreenAfterTick(QWidget *window, PassBuilder *firstPaint)
{
    // The size it is about to have, which the parts made ahead are made at.
    window->setGeometry(window->screen()->geometry());
    prepareShowing(window, firstPaint, [window] {
        window->showFullScreen();
        window->setFocus();
    });
}

void execAfterTick(QDialog *dialog, std::function<void(int result)> done)
{
    // Not shown yet, the dialog being readied blocks no click: one that would open another is
    // taken as the shown dialog would take it.
    static QPointer<QDialog> readying;
    if (readying) {
        delete dialog;
        return;
    }
    readying = dialog;
    prepareShowing(dialog, nullptr, [dialog, done = std::move(done)] {
        readying = nullptr;
        const QPointer<QDialog> alive(dialog);
        const int result = dialog->exec();
        if (!alive)
            return;
        if (done)
            done(result);
        delete dialog;
    });
}

} // namespace ostra
