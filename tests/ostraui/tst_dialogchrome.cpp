#include <QAbstractButton>
#include <QApplication>
#include <QBackingStore>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <memory>
#include <xcb/xcb.h>
#include <QVBoxLayout>

#include "ostraui/card.h"
#include "ostraui/compositing.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/passbuilder.h"
#include "ostraui/tickpace.h"
#include "platform/process/inputfreeloop.h"
#include "support/testenvironment.h"
#include "animatedrun.h"

using ostra::applyDialogChrome;

namespace {

QWidget *header(QDialog &d)
{
    return d.findChild<QWidget *>(QStringLiteral("ostraDialogHeader"));
}

// Fills its window and keeps the tallest area a repaint of it covered while recording.
class PaintRecorder : public QWidget
{
public:
    using QWidget::QWidget;
    bool recording = false;
    int tallest = 0;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        if (recording)
            tallest = std::max(tallest, event->rect().height());
    }
};

QColor sample(QWidget &window)
{
    return window.grab().toImage().pixelColor(20, 20);
}

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint()), widget->size());
}

// What the screen shows at a point of the dialog: the X server's own pixels, not a render.
QColor onScreen(QDialog &dialog, const QPoint &at)
{
    const QPoint global = dialog.mapToGlobal(at);
    return dialog.screen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage().pixelColor(0, 0);
}

// Past the slack of a tick, as a click mostly comes.
void passSlackOfATick(ostra::TickPace *pace)
{
    pace->ticked();
    QCoreApplication::sendPostedEvents(pace);
    QTest::qSleep(2);
}

// Counts the events of one type a widget receives while it lives.
class EventCounter : public QObject
{
public:
    EventCounter(QObject *watched, QEvent::Type type, int *count)
        : m_type(type)
        , m_count(count)
    {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == m_type)
            ++*m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int *m_count;
};

// Takes and gives up the compositing manager's selection, as a compositor does when it starts
// and stops.
class FakeCompositor
{
public:
    FakeCompositor()
        : m_connection(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection())
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        const char name[] = "_NET_WM_CM_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, sizeof(name) - 1, name), nullptr);
        xcb_set_selection_owner(m_connection, m_window, atom->atom, XCB_CURRENT_TIME);
        free(atom);
        xcb_flush(m_connection);
    }
    ~FakeCompositor()
    {
        xcb_destroy_window(m_connection, m_window);
        xcb_flush(m_connection);
    }

private:
    xcb_connection_t *m_connection;
    xcb_window_t m_window;
};

} // namespace

class TestDialogChrome : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { verifyRunKind(); }

    void secondCallChangesNothing()
    {
        applyDialogChrome(nullptr, QStringLiteral("subtitle"));
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Pedal check"));
        (new QVBoxLayout(&dialog))->addWidget(new QLineEdit);
        dialog.setFixedSize(400, 300);
        applyDialogChrome(&dialog, QStringLiteral("Once"));
        const int children = int(dialog.findChildren<QObject *>().size());
        QLayout *outer = dialog.layout();

        applyDialogChrome(&dialog, QStringLiteral("Twice"));
        QCOMPARE(int(dialog.findChildren<QObject *>().size()), children);
        QCOMPARE(dialog.layout(), outer);
        // The shadow margins are added once.
        QCOMPARE(dialog.size(), QSize(456, 424));
        QCOMPARE(header(dialog)->findChildren<QLabel *>().value(1)->text(), QStringLiteral("Once"));
        // The header follows the window title.
        dialog.setWindowTitle(QStringLiteral("Pedal check (2)"));
        QCOMPARE(header(dialog)->findChildren<QLabel *>().value(0)->text(), QStringLiteral("Pedal check (2)"));
    }

    void contentMovesUnderHeader()
    {
        QDialog dialog;
        auto *edit = new QLineEdit;
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        auto *inner = new QWidget;
        (new QVBoxLayout(inner))->addWidget(box);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(edit);
        layout->addWidget(inner);
        applyDialogChrome(&dialog);
        QCOMPARE(dialog.layout()->itemAt(0)->widget(), header(dialog));
        // Accepting buttons, however deep, take the primary look.
        QVERIFY(box->button(QDialogButtonBox::Ok)->property("primary").toBool());
        QVERIFY(!box->button(QDialogButtonBox::Cancel)->property("primary").toBool());

        // Clicks and keys in the content still reach its widgets.
        dialog.resize(500, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, ostratest::Patience));
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClicks(edit, QStringLiteral("abc"));
        QCOMPARE(edit->text(), QStringLiteral("abc"));
    }

    void dressingRestylesContentOnce_data()
    {
        QTest::addColumn<bool>("polished");
        QTest::addColumn<bool>("inCard");
        QTest::addColumn<int>("restyles");
        QTest::newRow("built") << false << false << 1;
        // A layout asked for its size while the dialog was built polishes what it holds.
        QTest::newRow("polished while built") << true << false << 1;
        // Built in the card's content from the start, nothing moves.
        QTest::newRow("built in its card") << true << true << 0;
    }

    // Each move of a widget under a style sheet restyles it and all it holds, the costly part of
    // opening a large dialog: the dressing moves the content once, and the flags only change.
    void dressingRestylesContentOnce()
    {
        QFETCH(bool, polished);
        QFETCH(bool, inCard);
        QFETCH(int, restyles);
        QWidget window;
        window.setStyleSheet(QStringLiteral("QLabel { color: #123456; }"));
        QDialog dialog(&window);
        auto *layout = new QVBoxLayout(inCard ? ostra::dialogContent(&dialog) : &dialog);
        auto *label = new QLabel(QStringLiteral("Throttle"));
        layout->addWidget(label);
        layout->addWidget(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel));
        if (polished)
            dialog.ensurePolished();
        const Qt::WindowFlags flags = dialog.windowFlags();
        int restyled = 0;
        EventCounter counter(label, QEvent::StyleChange, &restyled);
        applyDialogChrome(&dialog);
        QCOMPARE(restyled, restyles);
        QCOMPARE(label->parentWidget()->objectName(), QStringLiteral("ostraDialogContent"));
        QCOMPARE(dialog.windowFlags(), ostra::chromeFlags(flags));
        QVERIFY(dialog.isWindow());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, ostratest::Patience));
        QCOMPARE(dialog.windowHandle()->flags(), ostra::chromeFlags(flags));
    }

    // Parts waiting are built one per pass, in order; a part wanted now is built at once and
    // never again; finish() builds the rest. Once the last is whole the builder says so ('.'),
    // also when it was asked for from inside another part (part 0 asks for part 3 first). Part 1
    // built in steps takes three, one per pass, or all at once when wanted.
    void passBuilderOnePartPerPass_data()
    {
        QTest::addColumn<QList<int>>("ensured");
        QTest::addColumn<bool>("finish");
        QTest::addColumn<bool>("nested");
        QTest::addColumn<bool>("stepped");
        QTest::addColumn<QString>("expected");
        QTest::newRow("passes only") << QList<int>{} << false << false << false << "0123.";
        QTest::newRow("one wanted first") << QList<int>{2} << false << false << false << "2013.";
        QTest::newRow("wanted twice, then the rest") << QList<int>{1, 1} << true << false << false << "1023.";
        QTest::newRow("not a part") << QList<int>{7} << false << false << false << "0123.";
        QTest::newRow("the last asked for inside another") << QList<int>{1, 2} << false << true << false << "1230.";
        QTest::newRow("in steps: one per pass") << QList<int>{} << false << false << true << "011123.";
        QTest::newRow("in steps: wanted first") << QList<int>{1} << false << false << true << "111023.";
        QTest::newRow("in steps: finished") << QList<int>{} << true << false << true << "011123.";
    }

    void passBuilderOnePartPerPass()
    {
        QFETCH(QList<int>, ensured);
        QFETCH(bool, finish);
        QFETCH(bool, nested);
        QFETCH(bool, stepped);
        QFETCH(QString, expected);
        QString order;
        int built = 0;
        int steps = 0;
        QObject owner;
        auto *builder = new ostra::PassBuilder(&owner);
        for (int part = 0; part < 4; ++part) {
            const auto build = [&order, &built, builder, nested, part] {
                if (nested && part == 0)
                    builder->ensure(3);
                order += QString::number(part);
                ++built;
            };
            if (stepped && part == 1)
                builder->addInSteps([build, &steps] {
                    build();
                    return ++steps == 3;
                });
            else
                builder->add(build);
        }
        connect(builder, &ostra::PassBuilder::finished, this, [&order] { order += QLatin1Char('.'); });
        builder->start();
        for (int part : ensured)
            QCOMPARE(builder->ensure(part), part < 4);
        if (finish)
            builder->finish();
        const int before = built;
        for (int pass = 1; before + pass <= (stepped ? 6 : 4) && !builder->isFinished(); ++pass) {
            QCoreApplication::sendPostedEvents(ostra::TickPace::instance());
            QVERIFY(built >= before + pass);
        }
        QVERIFY(builder->isFinished());
        QCOMPARE(order, expected);
    }

    // A picture taken of a window not shown yet is not its first paint: the parts wait for it to show.
    void passBuilderStartsOnceShown()
    {
        QWidget window;
        window.resize(200, 100);
        bool built = false;
        auto *builder = new ostra::PassBuilder(&window);
        builder->add([&built] { built = true; });
        builder->startAfterFirstPaint(&window);
        window.grab(QRect(0, 0, 1, 1));
        QCoreApplication::sendPostedEvents(ostra::TickPace::instance());
        QVERIFY(!built);
        window.show();
        QTRY_VERIFY(built);
    }

    // Steps: 't' a tick and the pass after it, 'p' a pass, 'w' a wait longer than ticks take to
    // come. After each step, the jobs that have run. A slow first job holds the thread longer than
    // ticks take to come, as a job does on a loaded machine.
    void tickPaceOneJobPerSlack_data()
    {
        QTest::addColumn<bool>("ticking");
        QTest::addColumn<bool>("secondGone");
        QTest::addColumn<bool>("slowFirst");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("ran");
        QTest::newRow("no ticks: one per pass") << false << false << false << "ppp" << "a ab abc";
        QTest::newRow("ticks: one per tick, none between") << true << false << false << "ptpt" << " a a ab";
        QTest::newRow("a job whose owner is gone") << true << true << false << "tt" << "a ac";
        QTest::newRow("ticks stop") << true << false << false << "tw" << "a abc";
        QTest::newRow("a job held the tick up: the next waits for it")
            << true << false << true << "tpt" << "a a ab";
    }

    void tickPaceOneJobPerSlack()
    {
        QFETCH(bool, ticking);
        QFETCH(bool, secondGone);
        QFETCH(bool, slowFirst);
        QFETCH(QString, steps);
        QFETCH(QString, ran);
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTRY_VERIFY(!pace->isTicking()); // the ticks of an earlier row are over
        if (ticking) {
            pace->ticked();
            QCoreApplication::sendPostedEvents(pace);
        }
        QString order;
        QObject owner;
        auto *second = new QObject;
        for (const QChar name : {u'a', u'b', u'c'}) {
            pace->afterTick(name == u'b' ? second : &owner, [&order, name, slowFirst] {
                if (slowFirst && name == u'a')
                    QTest::qSleep(30);
                order += name;
            });
        }
        if (secondGone)
            delete second;
        QStringList after;
        for (const QChar step : steps) {
            if (step == u't')
                pace->ticked();
            if (step == u'w')
                QTRY_COMPARE(order.size(), secondGone ? 2 : 3);
            else
                QCoreApplication::sendPostedEvents(pace);
            after.append(order);
        }
        if (!secondGone)
            delete second;
        QCOMPARE(after.join(u' '), ran);
    }

    // What a paced job built is polished in a slack of its own, not in the job's pass.
    void tickPacePolishesAJobsWidgetsLater()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        qApp->installEventFilter(pace);
        QWidget page;
        QLabel *built = nullptr;
        pace->ticked();
        pace->afterTick(&page, [&] { built = new QLabel(QStringLiteral("Link quality"), &page); });
        QCoreApplication::sendPostedEvents();
        QVERIFY(built);
        QCoreApplication::sendPostedEvents(); // the pass the label asked to be polished in
        const bool polishedWithJob = built->testAttribute(Qt::WA_WState_Polished);
        pace->ticked();
        QCoreApplication::sendPostedEvents();
        qApp->removeEventFilter(pace);
        QVERIFY(!polishedWithJob);
        QVERIFY(built->testAttribute(Qt::WA_WState_Polished));
    }

    // While ticks come, one window paints per slack: a repaint asked for after another paint
    // waits for the next tick, or, should ticks stop, paints all the same.
    void tickPaceOnePaintPerSlack()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTRY_VERIFY(!pace->isTicking()); // the ticks of an earlier test are over
        QWidget first;
        QWidget second;
        for (QWidget *window : {&first, &second}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window, ostratest::Patience));
        }
        int paints = 0;
        EventCounter firstPaints(&first, QEvent::Paint, &paints);
        EventCounter secondPaints(&second, QEvent::Paint, &paints);
        qApp->installEventFilter(pace);
        QList<int> after;
        // Ticks that stop for three periods have ended: a machine that stalls the test that long
        // has it run again.
        for (bool stalled = true; stalled;) {
            QTRY_VERIFY(!pace->isTicking());
            paints = 0;
            after.clear();
            QElapsedTimer run;
            run.start();
            for (const bool tick : {true, true, false}) {
                if (tick)
                    pace->ticked();
                // A window uncovered again is told to paint; its widgets paint nothing for it.
                QPaintEvent uncovered(QRect(QPoint(), first.size()));
                QCoreApplication::sendEvent(first.windowHandle(), &uncovered);
                if (after.size() != 1) {
                    first.update();
                    second.update();
                }
                // A repaint asked for again in the slack is delivered in the pass after.
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                after.append(paints);
            }
            stalled = run.elapsed() >= 15;
            QTRY_COMPARE(paints, 4);
        }
        qApp->removeEventFilter(pace);
        QCOMPARE(after, (QList<int>{1, 2, 2}));
    }

    // A window shown late in a tick's interval has its first picture in the next slack, not in
    // what is left of that interval.
    void tickPaceTakesALateFirstPictureToTheSlack()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        qApp->installEventFilter(pace);
        int before = -1;
        int paints = 0;
        // Shown within the tick's interval: a machine that stalls the test past it has it run
        // again.
        for (bool stalled = true; stalled;) {
            QTRY_VERIFY(!pace->isTicking());
            QWidget window;
            paints = 0;
            EventCounter counter(&window, QEvent::Paint, &paints);
            QElapsedTimer sinceTick;
            sinceTick.start();
            passSlackOfATick(pace);
            window.show();
            QCoreApplication::processEvents();
            before = paints;
            stalled = sinceTick.elapsed() >= 15;
            pace->ticked();
            QTRY_VERIFY(paints > 0);
        }
        qApp->removeEventFilter(pace);
        QCOMPARE(before, 0);
    }

    // A job that runs a loop of its own (a modal dialog) has done its part once that loop waits:
    // repaints asked for in that loop are paced as any other, one window per slack.
    void tickPacePacesPaintsInsideAJobsLoop()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        QWidget first;
        QWidget second;
        for (QWidget *window : {&first, &second}) {
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window, ostratest::Patience));
        }
        int paints = 0;
        EventCounter firstPaints(&first, QEvent::Paint, &paints);
        EventCounter secondPaints(&second, QEvent::Paint, &paints);
        qApp->installEventFilter(pace);
        int inLoop = -1;
        // The loop's repaints come within the tick's interval: a machine that stalls the test
        // past it has it run again.
        for (bool stalled = true; stalled;) {
            QTRY_VERIFY(!pace->isTicking());
            paints = 0;
            inLoop = -1;
            QElapsedTimer sinceTick;
            pace->afterTick(this, [&] {
                QEventLoop loop;
                // Once the loop has waited.
                QTimer::singleShot(1, &loop, [&] {
                    first.update();
                    second.update();
                    QCoreApplication::processEvents();
                    QCoreApplication::processEvents();
                    inLoop = paints;
                    // Measured once the paints are done: a stall among them counts too.
                    stalled = sinceTick.elapsed() >= 15;
                    loop.quit();
                });
                loop.exec();
            });
            sinceTick.start();
            pace->ticked();
            QTRY_VERIFY(inLoop >= 0);
            QTRY_COMPARE(paints, 2);
        }
        qApp->removeEventFilter(pace);
        QCOMPARE(inLoop, 1);
    }

    // A click held for the slack after the next tick keeps its place among what the user did:
    // what came after it, a move among them, waits behind it.
    void heldInputKeepsItsOrder()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        QWidget target;
        target.resize(200, 100);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target, ostratest::Patience));
        QList<QEvent::Type> seen;
        struct Recorder : QObject
        {
            QList<QEvent::Type> *seen;
            bool eventFilter(QObject *, QEvent *event) override
            {
                if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
                    || event->type() == QEvent::MouseButtonRelease)
                    seen->append(event->type());
                return false;
            }
        } recorder;
        recorder.seen = &seen;
        target.installEventFilter(&recorder);
        qApp->installEventFilter(pace);
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        passSlackOfATick(pace);
        // Through the window, as the display server delivers them.
        QWindow *window = target.windowHandle();
        QTest::mousePress(window, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(window, QPoint(60, 20));
        QTest::mouseRelease(window, Qt::LeftButton, {}, QPoint(60, 20));
        QTRY_VERIFY(seen.contains(QEvent::MouseButtonRelease));
        qApp->removeEventFilter(pace);
        QCOMPARE(seen, (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonRelease}));
    }

    void clickReachesItsButtonInsideAnotherLoop_data()
    {
        QTest::addColumn<bool>("modalBox");
        QTest::newRow("a timer's event loop") << false;
        QTest::newRow("a message box") << true;
    }

    // While ticks come, a click reaches its button at once, whatever loop a timer starts meanwhile:
    // that loop, which ends on the click, is not what the click waits for.
    void clickReachesItsButtonInsideAnotherLoop()
    {
        QFETCH(bool, modalBox);
        ostra::TickPace *pace = ostra::TickPace::instance();
        qApp->installEventFilter(pace);
        QPushButton button(QStringLiteral("Stop"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button, ostratest::Patience));
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        bool clicked = false;
        connect(&button, &QPushButton::clicked, this, [&clicked] { clicked = true; });
        // Each loop ends on the click, or, should the click wait for it, on a cap.
        int endedByClick = -1;
        QTimer::singleShot(0, this, [&] {
            QMessageBox box(QMessageBox::Warning, QStringLiteral("Port busy"), QStringLiteral("Retrying"));
            QEventLoop loop;
            const auto end = [&] { modalBox ? box.done(0) : loop.quit(); };
            connect(&button, &QPushButton::clicked, &box, end);
            QTimer cap;
            connect(&cap, &QTimer::timeout, &box, end);
            cap.start(ostratest::Patience);
            if (!clicked)
                modalBox ? void(box.exec()) : void(loop.exec());
            endedByClick = clicked;
        });
        passSlackOfATick(pace);
        // Through the window, as the display server delivers them.
        QTest::mouseClick(button.windowHandle(), Qt::LeftButton, {}, button.rect().center());
        QTRY_VERIFY(endedByClick >= 0);
        qApp->removeEventFilter(pace);
        QCOMPARE(endedByClick, 1);
    }

    // A click held for a slack is not delivered inside a loop that takes no input (a wait while
    // windows go), however many slacks pass there: only after it.
    void heldInputWaitsOutALoopTakingNone()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        qApp->installEventFilter(pace);
        QPushButton button(QStringLiteral("Stop"));
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button, ostratest::Patience));
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        bool clicked = false;
        connect(&button, &QPushButton::clicked, this, [&clicked] { clicked = true; });
        // A machine that stalls the click past the tick's interval has the pacer take the ticks
        // for stopped, and the click rightly not held: it is made again.
        for (bool stalled = true; stalled;) {
            clicked = false;
            int clickedInside = -1;
            QTimer::singleShot(0, this, [&] {
                QEventLoop loop;
                int slacks = 0;
                QTimer::singleShot(0, &loop, [&] {
                    QElapsedTimer sinceTick;
                    sinceTick.start();
                    passSlackOfATick(pace);
                    QTest::mouseClick(button.windowHandle(), Qt::LeftButton, {}, button.rect().center());
                    // Measured once the click is in: a stall before it counts too.
                    stalled = sinceTick.elapsed() >= 15;
                    connect(pace, &ostra::TickPace::slack, &loop, [&] {
                        if (++slacks == 3)
                            loop.quit();
                    });
                });
                corvane::InputFreeLoop::exec(loop);
                clickedInside = clicked;
            });
            QTRY_VERIFY(clickedInside >= 0);
            QTRY_VERIFY(clicked);
            QVERIFY(stalled || !clickedInside);
        }
        qApp->removeEventFilter(pace);
    }

    void pressCutShortByAWindowIsAClick_data()
    {
        QTest::addColumn<bool>("held"); // the press comes late in the interval, for the next slack
        QTest::addColumn<bool>("box");  // else a window that takes the keys
        QTest::addColumn<bool>("card"); // else a push button
        QTest::addColumn<bool>("space"); // pressed with Space, else with the mouse
        QTest::newRow("a button, a box") << false << true << false << false;
        QTest::newRow("a button held for the slack, a box") << true << true << false << false;
        QTest::newRow("a button, a window taking the keys") << false << false << false << false;
        QTest::newRow("a button held for the slack, a window taking the keys") << true << false << false << false;
        QTest::newRow("a card, a box") << false << true << true << false;
        QTest::newRow("Space on a button, a box") << false << true << false << true;
        QTest::newRow("Space on a button held for the slack, a box") << true << true << false << true;
        QTest::newRow("Space on a button, a window taking the keys") << false << false << false << true;
        QTest::newRow("Space on a button held for the slack, a window taking the keys")
            << true << false << false << true;
        QTest::newRow("Space on a card, a box") << false << true << true << true;
    }

    // Pressed, then a window opens by itself, then released: the kit drops the release at the
    // window the box blocks, and a button the keys leave is let up unclicked. Space's release goes
    // with the keys to the window that opened. The click is made once all the same, and the window
    // that opened stays.
    void pressCutShortByAWindowIsAClick()
    {
        QFETCH(bool, held);
        QFETCH(bool, box);
        QFETCH(bool, card);
        QFETCH(bool, space);
        ostra::TickPace *pace = ostra::TickPace::instance();
        qApp->installEventFilter(pace);
        QWidget window;
        window.resize(300, 200);
        int clicks = 0;
        QWidget *target = nullptr;
        if (card) {
            auto *surface = new ostra::Card(&window);
            surface->setClickable(true);
            connect(surface, &ostra::Card::clicked, this, [&clicks] { ++clicks; });
            target = surface;
        } else {
            auto *button = new QPushButton(QStringLiteral("Stop"), &window);
            connect(button, &QPushButton::clicked, this, [&clicks] { ++clicks; });
            target = button;
        }
        target->setGeometry(20, 20, 160, 80);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        if (space) {
            window.activateWindow();
            QTRY_VERIFY(window.isActiveWindow());
            target->setFocus(Qt::TabFocusReason);
        }
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        if (held) {
            passSlackOfATick(pace);
        } else {
            pace->ticked();
            QCoreApplication::sendPostedEvents(pace);
        }
        // Through the window, as the display server delivers them: the pointer comes in, presses.
        const QPoint at = target->geometry().center();
        if (space) {
            QTest::keyPress(window.windowHandle(), Qt::Key_Space);
        } else {
            QTest::mouseMove(window.windowHandle(), QPoint(1, 1));
            QTest::mouseMove(window.windowHandle(), at);
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
        }
        std::unique_ptr<QWidget> opened;
        if (box) {
            opened = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Pedals"),
                                                   QStringLiteral("Pedals disconnected"), QMessageBox::Ok, &window);
            static_cast<QMessageBox *>(opened.get())->open();
        } else {
            opened = std::make_unique<QWidget>();
            opened->resize(200, 100);
            opened->show();
            opened->activateWindow();
        }
        QTRY_VERIFY(opened->isActiveWindow());
        if (space)
            QTest::keyRelease(opened->windowHandle(), Qt::Key_Space);
        else
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, at);
        QTRY_COMPARE(clicks, 1);
        // Nothing more comes of it in the slacks after.
        QSignalSpy slacks(pace, &ostra::TickPace::slack);
        QTRY_VERIFY(slacks.size() >= 3);
        qApp->removeEventFilter(pace);
        QCOMPARE(clicks, 1);
        QVERIFY(opened->isVisible());
    }

    void dialogReadiedWhileTicksCome_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("a second asked for meanwhile") << false;
        QTest::newRow("deleted meanwhile") << true;
    }

    // While one dialog is readied, a second (a second click) is not opened; one deleted while
    // readied ends its steps, and the next one opens.
    void dialogReadiedWhileTicksCome()
    {
        QFETCH(bool, deleted);
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        QTRY_VERIFY(pace->isTicking());
        QWidget window;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [] {
            if (auto *shown = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                shown->reject();
        });
        closer.start(10);
        QList<QObject *> ran;
        auto *first = new QDialog(&window);
        ostra::execAfterTick(first, [&ran, first](int) { ran.append(first); });
        const QPointer<QDialog> second = new QDialog(&window);
        if (deleted)
            delete first;
        ostra::execAfterTick(second, [&ran, &second](int) { ran.append(second); });
        QCOMPARE(second.isNull(), !deleted);
        QTRY_COMPARE(ran.size(), 1);
        QCOMPARE(ran.first() == first, !deleted);
        ticks.stop();
        QTRY_VERIFY(!pace->ticksComing()); // the ticks are over for the next test
    }

    void contentInset_data()
    {
        QTest::addColumn<bool>("ownMargins");
        QTest::newRow("style's margins") << false;
        QTest::newRow("dialog's own margins") << true;
    }

    // The form lines up with the header's title and keeps clear of the card's edges, unless the
    // dialog chose its margins itself.
    void contentInset()
    {
        QFETCH(bool, ownMargins);
        QDialog dialog;
        dialog.setWindowTitle(QStringLiteral("Drive settings"));
        auto *layout = new QVBoxLayout(&dialog);
        if (ownMargins)
            layout->setContentsMargins(2, 3, 4, 5);
        auto *edit = new QLineEdit;
        layout->addWidget(edit);
        layout->addStretch(1);
        auto *box = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel);
        layout->addWidget(box);
        applyDialogChrome(&dialog);
        dialog.resize(500, 300);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, ostratest::Patience));
        QCOMPARE(layout->contentsMargins(), ownMargins ? QMargins(2, 3, 4, 5) : QMargins(24, 10, 24, 20));
        if (ownMargins)
            return;
        // Without a compositing manager (the X test display) the card fills the window.
        const QRect card = ostra::Compositing::instance()->active() ? dialog.rect().adjusted(28, 18, -28, -44)
                                                                    : dialog.rect();
        const QRect field(edit->mapTo(&dialog, QPoint()), edit->size());
        const QRect buttons(box->mapTo(&dialog, QPoint()), box->size());
        auto *title = header(dialog)->findChild<QLabel *>();
        QCOMPARE(field.left(), title->mapTo(&dialog, QPoint()).x());
        QCOMPARE(card.right() - buttons.right(), 24);
        QCOMPARE(card.bottom() - buttons.bottom(), 20);
    }

    // A card taller than its window scrolls between the header and the footer, which stays in view
    // and clear of the content; the content keeps its natural height instead of being squeezed.
    void shortWindowScrollsContent()
    {
        QWidget window;
        window.resize(700, 500);
        window.show();
        QDialog dialog(&window);
        auto *layout = new QVBoxLayout(&dialog);
        QList<QLineEdit *> fields;
        for (int i = 0; i < 24; ++i)
            layout->addWidget(fields.emplace_back(new QLineEdit));
        auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        layout->addWidget(box);
        applyDialogChrome(&dialog);
        dialog.resize(460, 380);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, ostratest::Patience));
        QTRY_COMPARE(dialog.windowOpacity(), 1.0);

        auto *scroll = dialog.findChild<QScrollArea *>(QStringLiteral("ostraDialogScroll"));
        QVERIFY(scroll);
        QVERIFY(scroll->verticalScrollBar()->isVisible());
        QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
        QVERIFY(dialog.rect().contains(QRect(box->mapTo(&dialog, QPoint()), box->size())));
        const QRect viewport = globalRect(scroll->viewport());
        for (QAbstractButton *button : box->buttons())
            QVERIFY(!globalRect(button).intersects(viewport));
        for (QLineEdit *field : fields)
            QCOMPARE(field->height(), field->sizeHint().height());

        // With room, nothing scrolls and the dialog takes its natural height.
        dialog.resize(460, 1400);
        QTRY_VERIFY(!scroll->verticalScrollBar()->isVisible());
    }

    // Without a compositing manager the translucent shadow margin would show black on screen:
    // the card then fills the window; a compositor starting or stopping switches it at once.
    void noCompositorNothingBlack()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display without a compositing manager");
        ostra::Compositing *compositing = ostra::Compositing::instance();
        QVERIFY(!compositing->active());
        QWidget window;
        window.setStyleSheet(QStringLiteral("background: white;"));
        window.setGeometry(100, 100, 800, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        QDialog dialog(&window);
        (new QVBoxLayout(&dialog))->addWidget(new QLabel(QStringLiteral("Pedal check")));
        applyDialogChrome(&dialog);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog, ostratest::Patience));
        QTRY_COMPARE(dialog.windowOpacity(), 1.0);
        // The X server would blend a window with an alpha channel itself, at each showing.
        QVERIFY(!dialog.windowHandle()->format().hasAlpha());
        const auto noneBlack = [](QDialog &shown) {
            for (const QPoint &at : {QPoint(3, 3), QPoint(shown.width() / 2, shown.height() - 4),
                                     QPoint(shown.width() - 4, shown.height() / 2)}) {
                if (onScreen(shown, at).lightness() < 128)
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(noneBlack(dialog));

        QDialog blended(&window);
        (new QVBoxLayout(&blended))->addWidget(new QLabel(QStringLiteral("Pedal check")));
        {
            FakeCompositor compositor;
            QTRY_VERIFY(compositing->active());
            QCOMPARE(dialog.layout()->contentsMargins(), QMargins());
            applyDialogChrome(&blended);
            blended.show();
            QVERIFY(QTest::qWaitForWindowExposed(&blended, ostratest::Patience));
            QVERIFY(blended.windowHandle()->format().hasAlpha());
            QCOMPARE(blended.layout()->contentsMargins(), QMargins(28, 18, 28, 44));
        }
        QTRY_VERIFY(!compositing->active());
        QCOMPARE(blended.layout()->contentsMargins(), QMargins());
        QTRY_VERIFY(noneBlack(blended));
        QTRY_VERIFY(noneBlack(dialog));
    }

    // Where the compositor places windows (Wayland), the fade leaves the dialog where it was put.
    void fadeLeavesPlacementToWayland()
    {
        if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
            QSKIP("runs on a Wayland compositor (tests/support/westonrun.sh)");
        QWidget window;
        window.resize(600, 400);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        QDialog dialog(&window);
        (new QVBoxLayout(&dialog))->addWidget(new QLabel(QStringLiteral("Pedal check")));
        applyDialogChrome(&dialog);
        dialog.show();
        const QPoint placed = dialog.pos();
        QVERIFY(dialog.windowOpacity() < 1.0);
        while (dialog.windowOpacity() < 1.0) {
            QCOMPARE(dialog.pos(), placed);
            QTest::qWait(10);
        }
        QCOMPARE(dialog.pos(), placed);
    }

    void closeButtonRunsOwnReject()
    {
        struct CountingDialog : QDialog
        {
            void reject() override
            {
                ++rejects;
                QDialog::reject();
            }
            int rejects = 0;
        } dialog;
        applyDialogChrome(&dialog);
        dialog.show();
        QTest::mouseClick(header(dialog)->findChild<QPushButton *>(), Qt::LeftButton);
        QCOMPARE(dialog.rejects, 1);
        QVERIFY(!dialog.isVisible());
    }

    void dimsParentOnlyWhenItShould_data()
    {
        QTest::addColumn<bool>("dressedParent");
        QTest::addColumn<bool>("dims");
        QTest::newRow("plain window") << false << true;
        QTest::newRow("dressed dialog") << true << false;
    }

    void dimsParentOnlyWhenItShould()
    {
        QFETCH(bool, dressedParent);
        QFETCH(bool, dims);
        QWidget window;
        window.resize(500, 400);
        auto *beneath = new PaintRecorder(&window);
        beneath->setGeometry(window.rect());
        window.show();
        const QColor undimmed = sample(window);
        QDialog outer(&window);
        applyDialogChrome(&outer);
        QDialog dialog(dressedParent ? static_cast<QWidget *>(&outer) : &window);
        applyDialogChrome(&dialog);
        const int childrenBefore = int(window.findChildren<QWidget *>().size());

        dialog.show();
        // Animated, the dialog fades in as the dimming grows; otherwise both are there at once.
        QCOMPARE(dialog.windowOpacity() < 1.0, ostra::animationsEnabled());
        QTRY_COMPARE(dialog.windowOpacity(), 1.0);
        QCoreApplication::processEvents();
        QTRY_COMPARE(sample(window) != undimmed, dims);
        // Hiding removes the dimming; showing again dims afresh with one overlay only, kept
        // meanwhile.
        dialog.hide();
        beneath->recording = true;
        const auto unrecorded = [&] {
            beneath->recording = false;
            const QColor color = sample(window);
            beneath->recording = true;
            return color;
        };
        QTRY_COMPARE(unrecorded(), undimmed);
        QTRY_VERIFY(beneath->tallest > 0 || !dims);
        QCOMPARE(int(window.findChildren<QWidget *>().size()), childrenBefore + (dims ? 1 : 0));
        dialog.show();
        QCoreApplication::processEvents();
        QTRY_COMPARE(sample(window) != undimmed, dims);
        QCOMPARE(int(window.findChildren<QWidget *>().size()), childrenBefore + (dims ? 1 : 0));
    }

    // While ticks come, a dialog's dim reaches the window's picture whole and goes whole, nothing
    // beneath the dim repainted (each band would be), also for a dialog made after the dim, which lies
    // above it among the window's children; the picture is what painting the window whole gives.
    void dimComesWholeWhileTicking()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        QWidget window;
        window.resize(500, 400);
        auto *beneath = new PaintRecorder(&window);
        beneath->setGeometry(window.rect());
        // The window's own repaints as the keyboard comes and goes are not the dim's.
        window.setAttribute(Qt::WA_ShowWithoutActivating);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, ostratest::Patience));
        ostra::prepareDialogChrome(&window);
        QDialog dialog(&window);
        applyDialogChrome(&dialog);
        dialog.setAttribute(Qt::WA_ShowWithoutActivating);
        QTRY_VERIFY(pace->isTicking());
        const auto shown = [&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
            return static_cast<QImage *>(window.backingStore()->paintDevice())->convertToFormat(QImage::Format_RGB32);
        };
        const auto whole = [&] {
            beneath->recording = false;
            const QImage painted = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
            beneath->recording = true;
            return painted;
        };
        // Shown and hidden in a tick's slack, as a click is while the stream runs: the grabs here
        // hold the thread, and a tick that late means the stream has stopped, when all is repainted.
        const auto inSlack = [&](void (QWidget::*step)()) {
            connect(pace, &ostra::TickPace::slack, &dialog, step, Qt::SingleShotConnection);
        };
        QTRY_COMPARE(shown(), whole());
        const QImage undimmed = shown();
        beneath->recording = true;
        inSlack(&QWidget::show);
        QTRY_VERIFY(shown() != undimmed);
        QCOMPARE(shown(), whole());
        inSlack(&QWidget::hide);
        QTRY_COMPARE(shown(), undimmed);
        // A display server has the window repaint as windows come and go over it.
        if (QGuiApplication::platformName() == QLatin1String("offscreen"))
            QCOMPARE(beneath->tallest, 0);
        ticks.stop();
        QTRY_VERIFY(!pace->ticksComing()); // the ticks are over for the next test
    }

    // Readied while ticks come, a dialog has its native window, and its store at its size, before
    // it shows; the widgets of the window it belongs to get no native windows of their own.
    void readiedDialogLeavesItsParentsWidgetsPlain()
    {
        ostra::TickPace *pace = ostra::TickPace::instance();
        QWidget window;
        auto *beneath = new QWidget(&window);
        window.show();
        QDialog dialog(&window);
        applyDialogChrome(&dialog);
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        pace->ticked();
        QTest::qSleep(2);
        bool readied = false;
        ostra::prepareShowing(&dialog, nullptr, [&readied] { readied = true; });
        QTRY_VERIFY(readied);
        ticks.stop();
        QVERIFY(dialog.internalWinId());
        QVERIFY(dialog.backingStore());
        QCOMPARE(dialog.backingStore()->size(), dialog.size());
        QVERIFY(!dialog.isVisible());
        QVERIFY(!beneath->internalWinId());
        QTRY_VERIFY(!pace->isTicking()); // the ticks are over for the next test
    }
};

OSTRA_TEST_MAIN_WIDGETS(TestDialogChrome)
#include "tst_dialogchrome.moc"
