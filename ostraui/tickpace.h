#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

class QDialog;
class QRect;
class QSize;
class QTimer;
class QWidget;
class QWindow;

namespace ostra {

// The slack after each 7 ms channel tick. Work of a few milliseconds on the GUI thread (a part of
// a window built later, a band of a page, a step of readying a window, a held repaint) waits in
// one queue and starts right after a tick has returned, one job per slack, so it ends before the
// next tick is due instead of holding it up. While nothing transmits, one job runs per pass of the
// event loop. Nothing here waits in a loop: what a user does that comes between two slacks is
// delivered at the next one, whatever loop runs then, unless that loop takes no input
// (corvane::InputFreeLoop): then at the first slack after it.
class TickPace : public QObject
{
    Q_OBJECT

public:
    static TickPace *instance();

    // Called at each tick, from inside it.
    void ticked();
    // Called as the stream starts and stops: once it has stopped, what waits for a tick runs
    // without one.
    void setStreaming(bool streaming);
    bool isTicking() const;
    // A tick ran lately, if late: the stream runs, and what costs more than a slack is split.
    bool ticksComing() const;

    // Runs `job` in the slack after a coming tick, in the order given, or in a pass of the event
    // loop while no tick comes. Not run when `context` is gone by then. A job may run a modal
    // dialog: slacks go on inside its loop.
    void afterTick(QObject *context, std::function<void()> job);

    // While ticks come, `window` repaints at most once every `intervalMs` (0: as often as it
    // asks), in a slack.
    void paceRepaints(QWidget *window, int intervalMs);

    // Installed on the application. A click or key that comes after a tick's slack is delivered at
    // the start of the next, in its order (moves behind it wait too), and takes that slack. A press
    // (of the mouse or a key) cut short by a window opened meanwhile (one that blocks the press's
    // window, or takes the keys from it) ends there as a click: its release, which the widget kit
    // would drop, send to the other window or the button would no longer take, is sent in the
    // next slack. One
    // window paints per slack: a repaint asked for after another paint since the tick is held, as
    // a job of its own, and so is a window's first picture, ahead of the others, when it comes
    // after such a paint or late in the interval. The widgets a job built ask to be polished in
    // the same pass; that is a job of its own too.
    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // In the first pass after a tick.
    void slack();

private:
    TickPace();

    void onSlack();
    // Delivers the input held; false when none was.
    bool deliverInput();
    void deliverHeld(QObject *target, QEvent *event);
    // Holds the release of the buttons down, for the next slack.
    void endPress();
    // Holds the release of the keys down, for the next slack.
    void endKeys();
    void schedule();
    void runOne();
    qint64 freeSinceTickNs() const;
    // Counts the queue's own work since `since` as holding up the tick.
    void held(const QElapsedTimer &since);
    void holdRepaint(QWidget *window, int delayMs);
    void deferPolish(QWidget *widget);
    void polishSome();

    struct Job
    {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    struct Paced
    {
        int intervalMs;
        QElapsedTimer sincePaint;
    };

    std::deque<Job> m_jobs;
    // Clicks and keys held for the next slack, and the moves behind them, in their order.
    std::deque<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_input;
    // Where the press in progress went, as the kit's own grab has it.
    QPointer<QWidget> m_pressedIn;
    // The pointer as the display server last told of it, held or not: its window, place there and
    // the buttons down.
    QPointer<QWindow> m_pointerIn;
    QPointF m_pointerAt;
    Qt::MouseButtons m_buttonsDown;
    // The keys down as the display server last told of them, held or not, and their window.
    QPointer<QWindow> m_keysIn;
    QList<int> m_keysDown;
    // Windows whose repaint waits in the queue, and those paced to an interval.
    QList<QPointer<QWidget>> m_heldRepaints;
    QHash<const QObject *, Paced> m_paced;
    // Widgets a job built, to be polished in slacks of their own.
    QList<QPointer<QWidget>> m_unpolished;
    QElapsedTimer m_sinceTick;
    // What the queue's own work has held the thread for since the tick.
    qint64 m_heldNs = 0;
    // Runs the queue a pass at a time once ticks stop coming.
    QTimer *m_stale;
    bool m_slackQueued = false;
    bool m_passQueued = false;
    bool m_paintedSinceTick = false;
    // A job runs: what it paints or polishes is its own work.
    bool m_inJob = false;
    bool m_afterJob = false;
};

// What one step of work that can stop partway spends in a slack: measuring a window's texts, or
// writing new memory (a backing store, a layer) in runs of rows of StepRunPixels (64 KB) each. The
// first write of each page costs a hundred times more on some machines (a virtual machine's) than
// on others: a share fixed in bytes was a whole slack there, several under load.
constexpr qint64 SlackStepBudgetNs = 2'000'000;
constexpr int StepRunPixels = 16 * 1024;

// A repaint of a large area while ticks come is split into bands, top to bottom, one per slack:
// how many for an area of `size` (at most MaxSlackBands), and band `band` of `bands` of `area`.
constexpr int MaxSlackBands = 8;
int slackBands(const QSize &size);
QRect slackBand(const QRect &area, int band, int bands);

// Styles `widget` and all it holds that is not styled yet, now, in the pass that made them: left
// to the requests each widget posted when it was made, that work would follow in the same pass,
// and a widget styled already does not style what was added to it since.
void polishNow(QWidget *widget);

class PassBuilder;

// Readies a window just built for showing, then calls `show`: while ticks come, in steps, one per
// slack: the parts its builders want before it shows (PassBuilder::buildBeforeShowing), the style
// sheet's work on all its widgets, the sizes of its wrapped texts, its native window and size, its
// layout's sizes, `firstPaint`'s parts (what its first paint would otherwise make) and its backing
// store; at once otherwise.
// Nothing more is done once the window is gone.
void prepareShowing(QWidget *window, PassBuilder *firstPaint, std::function<void()> show);

// Shows `window` full screen and gives it the keyboard, readied as above at its screen's size.
void showFullScreenAfterTick(QWidget *window, PassBuilder *firstPaint = nullptr);

// Runs `dialog` modally once readied as above, then hands its result to `done` and deletes it.
// One dialog is readied at a time: another asked for meanwhile (a second click) is deleted
// unopened. `done` is not called for it, nor for a dialog gone before it closes.
void execAfterTick(QDialog *dialog, std::function<void(int result)> done = {});

} // namespace ostra
