#pragma once

#include <QObject>

class QWidget;

#include <functional>
#include <vector>

namespace ostra {

// Builds the parts of a window that are not on screen yet one per tick's slack (one per pass of
// the event loop while nothing transmits), so the 7 ms channel tick runs between them instead of
// waiting for the whole window. A part wanted now (a page turned to, a value to show) is built
// at once with ensure().
class PassBuilder : public QObject
{
    Q_OBJECT

public:
    explicit PassBuilder(QObject *parent);

    // Parts are built in the order added; the number returned names the part.
    int add(std::function<void()> build);
    // A part built a step per pass: `step` is called again in the next pass until it returns true
    // (built), at once until then when the part is wanted now. For work that can stop partway
    // and costs more than a slack on some machines (writing new memory, a page at a time).
    int addInSteps(std::function<bool()> step);
    // From the next slack on, one waiting part in each.
    void start();
    // start() once `window` has painted on screen for the first time: a part started with the
    // window would share the pass of its first paint, the longest of an opening. A picture taken
    // of the window while it is hidden does not count: parts built before it shows would be laid
    // out again, all at once, as it shows.
    void startAfterFirstPaint(QWidget *window);
    // Parts wanted before `widget` shows: built now while no ticks come; otherwise one per slack
    // from the next on, as steps of readying the window they are in (prepareShowing), and what is
    // left of them as `widget` shows.
    void buildBeforeShowing(QWidget *widget);
    bool isBuiltBeforeShowing() const { return m_beforeShowing; }
    // Builds `part` now unless it is built already. False when it is not a part of this builder.
    bool ensure(int part);
    // The first part still waiting, now (a step of it, for a part built in steps).
    void buildOne();
    // Everything still waiting, now.
    void finish();
    bool isBuilt(int part) const;
    bool isFinished() const { return m_waiting == 0; }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    // The last part waiting has been built.
    void finished();

private:
    void buildNext();
    // A step of `part`, or all it has left; true once it is built.
    bool build(int part, bool whole);

    std::vector<std::function<bool()>> m_parts;
    std::vector<bool> m_built;
    int m_waiting = 0;
    // Parts being built now, one inside another when a part asks for another.
    int m_building = 0;
    bool m_passQueued = false;
    bool m_awaitingPaint = false;
    bool m_beforeShowing = false;
};

} // namespace ostra
