#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStyleHints>
#include <QTabWidget>
#include <QWebSocket>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "api/websocketserver.h"
#include "app/mainwindow.h"
#include "bridge/corvanecontroller.h"
#include "bridge/inputdevice.h"
#include "heli/helicoptersetupwidget.h"
#include "ostraui/busybutton.h"
#include "ostraui/theme.h"
#include "ostraui/titlebar.h"
#include "ostraui/toast.h"
#include "ostraui/txbutton.h"
#include "platform/input/virtualinputbackend.h"
#include "platform/storage/settingsfile.h"
#include "profiles/deviceconnections.h"
#include "profiles/profilemanager.h"
#include "racecontrol/pages/racecarcard.h"
#include "racecontrol/pages/racecontrolpage.h"
#include "racecontrol/racecontrol.h"
#include "support/racestationrig.h"
#include "support/simulatedtransmitter.h"
#include "support/starved.h"
#include "support/testenvironment.h"
#include "support/widgets/modalanswerer.h"
#include "support/widgets/themedrender.h"
#include "support/widgets/widgetlookup.h"
#include "support/writesdone.h"

// The program's windows on a real X desktop: ctest runs this under Xvfb with openbox and with
// no window manager, on screens from 1024 x 700 up. Where dialogs open, whether the window and
// every dialog fit the screen, and whether footer buttons stay clear of the content.
namespace {

using ostratest::Patience;

QRect globalRect(const QWidget *widget)
{
    return QRect(widget->mapToGlobal(QPoint()), widget->size());
}

QRect available()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString screenName()
{
    const QSize size = QGuiApplication::primaryScreen()->size();
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString text(const QRect &rect)
{
    return QStringLiteral("%1x%2 at %3,%4").arg(rect.width()).arg(rect.height()).arg(rect.x()).arg(rect.y());
}

// Chromed dialogs are frameless: their geometry is what shows. (Qt's frame geometry of a window
// openbox leaves undecorated can carry stale frame margins.)
bool centredOver(const QWidget *dialog, const QWidget *window)
{
    const QPoint offset = dialog->geometry().center() - window->frameGeometry().center();
    return qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2;
}

// Widgets that one layout places side by side must not cover each other: they do only when the
// layout was squeezed below its minimum.
QString overlapIn(QWidget *root)
{
    for (QWidget *parent : root->findChildren<QWidget *>()) {
        QLayout *layout = parent->layout();
        if (!parent->isVisible() || !layout || qobject_cast<QStackedLayout *>(layout))
            continue;
        QList<QWidget *> placed;
        for (QWidget *child : parent->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (child->isVisible() && !child->isWindow() && layout->indexOf(child) >= 0)
                placed << child;
        }
        for (int i = 0; i < placed.size(); ++i) {
            for (int j = i + 1; j < placed.size(); ++j) {
                if (placed[i]->geometry().intersects(placed[j]->geometry()))
                    return QStringLiteral("%1 covers %2 in %3")
                        .arg(placed[i]->metaObject()->className(), placed[j]->metaObject()->className(),
                             parent->objectName());
            }
        }
    }
    return QString();
}

// A label narrower or shorter than its text needs, or a dialog card standing taller than what
// it holds by more than its bottom margin.
QString cutOrEmptyIn(QWidget *root)
{
    for (QLabel *label : root->findChildren<QLabel *>()) {
        if (label->isVisible() && (label->wordWrap() ? label->heightForWidth(label->width()) > label->height()
                                                     : label->sizeHint().width() > label->width()))
            return QStringLiteral("cut: ") + label->text();
    }
    for (QWidget *card : root->findChildren<QWidget *>()) {
        if (!card->isVisible() || !card->property("dlgCard").toBool() || !card->layout())
            continue;
        int bottom = 0;
        for (QWidget *part : card->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            bottom = part->isVisible() ? std::max(bottom, part->geometry().bottom() + 1) : bottom;
        if (card->height() - bottom - card->layout()->contentsMargins().bottom() > 24)
            return QStringLiteral("empty: %1 px under %2").arg(card->height() - bottom).arg(card->findChild<QLabel *>()->text());
    }
    return QString();
}

// The window that holds the X server's keyboard focus.
xcb_window_t inputFocus()
{
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_NONE);
    free(reply);
    return focus;
}

// Moves the keyboard to the pointer root at the server's present time: later than any time the
// program has seen, as a window manager's move can be.
void dropKeyboardNow()
{
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_set_input_focus(connection, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_INPUT_FOCUS_POINTER_ROOT, XCB_CURRENT_TIME);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Whether a window manager runs on the display: one announces itself on the root window.
bool windowManagerRuns()
{
    xcb_connection_t *connection = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t *property = atom ? xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr) : nullptr;
    const bool runs = property && xcb_get_property_value_length(property) > 0;
    free(property);
    free(atom);
    return runs;
}

} // namespace

class TestDesktop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("runs on an X display (tests/support/xvfbrun.sh)");
        ostra::installTheme(*qApp);
        m_window = std::make_unique<MainWindow>();
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get(), Patience));
    }

    // 1440 x 900 where the screen has room, never larger than its available area, centred on it.
    void mainWindowFits()
    {
        const QRect area = available();
        QTRY_VERIFY2(area.contains(m_window->frameGeometry()), qPrintable(screenName()));
        QCOMPARE(m_window->size(), QSize(1440, 900).boundedTo(area.size()));
        QVERIFY(qAbs(m_window->frameGeometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(m_window->frameGeometry().center().y() - area.center().y()) <= 1);
    }

    // A real double click (through the X server, as a user's) on the title bar maximises, and
    // another restores; pressing the bar must not hand the pointer to the window manager before
    // the pointer moves.
    void titleBarDoubleClickMaximises()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        auto *bar = m_window->findChild<ostra::TitleBar *>();
        // The server stamps each click as xdotool sends it: a starved xdotool may send the
        // second one later than a person's double click would come.
        QStyleHints *hints = QGuiApplication::styleHints();
        const int interval = hints->mouseDoubleClickInterval();
        hints->setMouseDoubleClickInterval(Patience);
        const auto restore = qScopeGuard([&] { hints->setMouseDoubleClickInterval(interval); });
        const auto doubleClick = [&] {
            const QPoint at = bar->mapToGlobal(QPoint(bar->width() / 3, bar->height() / 2));
            QProcess::execute(QStringLiteral("xdotool"),
                              {QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                               QStringLiteral("click"), QStringLiteral("--repeat"), QStringLiteral("2"),
                               QStringLiteral("--delay"), QStringLiteral("80"), QStringLiteral("1")});
        };
        doubleClick();
        QTRY_VERIFY(m_window->isMaximized());
        // A window manager tells the state before it gives the window the screen: the second
        // double click goes where the bar shows then.
        QTRY_VERIFY_WITH_TIMEOUT(!windowManagerRuns() || m_window->frameGeometry() == available(), 30000);
        doubleClick();
        QTRY_VERIFY(!m_window->isMaximized());
        QTRY_VERIFY(available().contains(m_window->frameGeometry()));
    }

    void dialogsOpenCentred_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("animated");
        for (const char *key : {"disclaimer", "profiles", "axis"}) {
            QTest::addRow("%s animated", key) << QString::fromLatin1(key) << true;
            QTest::addRow("%s still", key) << QString::fromLatin1(key) << false;
        }
    }

    // Over a main window moved to (300, 120), a dialog opens centred over it, whether it fades in
    // or not, and stays there.
    void dialogsOpenCentred()
    {
        QFETCH(QString, key);
        QFETCH(bool, animated);
        if (!available().contains(QRect(QPoint(300, 120), QSize(1440, 900))))
            QSKIP("the screen is too small to move the window");
        ostra::Motion::instance()->setReducedMotion(!animated);
        m_window->showNormal();
        QTRY_COMPARE(m_window->size(), QSize(1440, 900));
        m_window->move(300, 120);
        QTRY_COMPARE(m_window->frameGeometry().topLeft(), QPoint(300, 120));

        std::unique_ptr<QDialog> dialog(m_window->buildSnapshotDialog(key));
        QVERIFY(dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), Patience));
        QTRY_COMPARE(dialog->windowOpacity(), 1.0);
        QTRY_VERIFY2(centredOver(dialog.get(), m_window.get()), qPrintable(text(dialog->geometry())));
        QTest::qWait(300);
        QVERIFY(centredOver(dialog.get(), m_window.get()));
        dialog->close();
        ostra::Motion::instance()->setReducedMotion(false);
    }

    void closingADialogGivesTheKeyboardBack_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("closingKey");
        QTest::addColumn<bool>("unheardMove"); // the keyboard moved last at a time the program has not seen
        QTest::newRow("disclaimer, Escape") << "disclaimer" << int(Qt::Key_Escape) << false;
        QTest::newRow("axis, Escape") << "axis" << int(Qt::Key_Escape) << false;
        QTest::newRow("drive, Return") << "drive" << int(Qt::Key_Return) << false;
        QTest::newRow("drive, Return, after an unheard move") << "drive" << int(Qt::Key_Return) << true;
    }

    // The keyboard goes back to the main window when a dialog closes, with a window manager or
    // without one, where the X server would give it to the root window; also when the first
    // request for it carries a time older than the keyboard's last move, which the server ignores.
    void closingADialogGivesTheKeyboardBack()
    {
        QFETCH(QString, key);
        QFETCH(int, closingKey);
        QFETCH(bool, unheardMove);
        m_window->activateWindow();
        QTRY_COMPARE(inputFocus(), xcb_window_t(m_window->winId()));
        std::unique_ptr<QDialog> dialog(m_window->buildSnapshotDialog(key));
        dialog->show();
        dialog->activateWindow();
        QTRY_COMPARE(inputFocus(), xcb_window_t(dialog->winId()));
        QTRY_COMPARE(QApplication::activeWindow(), dialog.get());
        QWidget *focused = QApplication::focusWidget();
        if (unheardMove)
            dropKeyboardNow();
        QTest::keyClick(focused, Qt::Key(closingKey));
        QTRY_VERIFY(!dialog->isVisible());
        // A window manager on a busy machine takes seconds over the close.
        QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), xcb_window_t(m_window->winId()), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), m_window.get(), 20000);
    }

    // Errors over Manage Profiles, by the keyboard alone: "+ New" on a full disk gives one box
    // naming the profile that could not be saved; two errors at once come one box after the
    // other. Each takes the keys and Return closes it; then the keys are back in Manage
    // Profiles, which Escape closes.
    void errorsOverADialog_data()
    {
        QTest::addColumn<QStringList>("reported"); // by the controller at once; none: "+ New"
        QTest::addColumn<QStringList>("boxes");
        QTest::addColumn<bool>("dialogGoes"); // deleted, as exec() leaves it, under the first box
        QTest::newRow("new profile on a full disk") << QStringList() << QStringList{"Failed to save profile: Buggy"} << false;
        QTest::newRow("two errors at once") << QStringList{"First", "Second", "First"} << QStringList{"First", "Second"} << false;
        QTest::newRow("the dialog goes under them") << QStringList{"First", "Second"} << QStringList{"First", "Second"} << true;
    }

    void errorsOverADialog()
    {
        QFETCH(QStringList, reported);
        QFETCH(QStringList, boxes);
        QFETCH(bool, dialogGoes);
        const auto errorBoxes = [this] {
            QList<QMessageBox *> shown;
            for (QMessageBox *box : m_window->findChildren<QMessageBox *>(QStringLiteral("corvaneErrorBox"))) {
                if (box->isVisible())
                    shown << box;
            }
            return shown;
        };
        // Through the X server, as a user's, where xdotool is there.
        const auto press = [](Qt::Key key, const QString &name, QWidget *window) {
            if (QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), name}) != 0)
                QTest::keyClick(window, key);
        };
        ostra::Motion::instance()->setReducedMotion(true);
        std::unique_ptr<QDialog> dialog(m_window->buildSnapshotDialog(QStringLiteral("profiles")));
        // As exec() shows it.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
        QTRY_COMPARE(inputFocus(), xcb_window_t(dialog->winId()));
        QTRY_COMPARE(QApplication::activeWindow(), dialog.get());
        if (reported.isEmpty()) {
            const ostratest::Starved full(QStringLiteral("no room"));
            ostratest::ModalAnswerer answer;
            answer.type(QStringLiteral("Buggy"));
            // Return presses the primary "+ New".
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QCOMPARE(answer.pending(), 0);
            QVERIFY(ostratest::writesTried());
        }
        for (const QString &message : reported)
            emit m_window->controller()->errorOccurred(message);
        if (dialogGoes) {
            QTRY_COMPARE(errorBoxes().size(), 1);
            dialog.reset();
        }
        for (const QString &text : boxes) {
            QTRY_COMPARE(errorBoxes().size(), 1);
            QTest::qWait(300);
            QCOMPARE(errorBoxes().size(), 1);
            // Deleted once closed.
            const QPointer<QMessageBox> box = errorBoxes().constFirst();
            QCOMPARE(box->text(), text);
            QTRY_COMPARE(inputFocus(), xcb_window_t(box->winId()));
            press(Qt::Key_Return, QStringLiteral("Return"), box);
            QTRY_VERIFY(!box || !box->isVisible());
        }
        QTRY_VERIFY(errorBoxes().isEmpty());
        if (dialog) {
            QTRY_COMPARE(inputFocus(), xcb_window_t(dialog->winId()));
            press(Qt::Key_Escape, QStringLiteral("Escape"), dialog.get());
            QTRY_VERIFY(!dialog->isVisible());
        }
        ostra::Motion::instance()->setReducedMotion(false);
    }

    void stopClickedAsABoxOpens_data()
    {
        QTest::addColumn<QString>("lost"); // the device unplugged during the run
        QTest::addColumn<bool>("space"); // Space on the focused Stop, not a click
        QTest::addColumn<int>("afterMs"); // the press this long after the loss; -1: press and release before the box exists; -2: no press, the loss ends the run
        QTest::addColumn<QString>("answer"); // the key the user then presses (xdotool's name); empty: none
        // Then the device is back, the run starts again and Space stops it: "start" (answered
        // first), "phone" (the box left up, the API's Start), "auto-start" (the box left up).
        QTest::addColumn<QString>("restart");
        QTest::newRow("pedals, click at once, Return, again") << "pedals" << false << 0 << "Return" << "start";
        QTest::newRow("pedals, click 20 ms later, Return") << "pedals" << false << 20 << "Return" << "";
        QTest::newRow("pedals, click 40 ms later") << "pedals" << false << 40 << "" << "";
        QTest::newRow("pedals, click over before the box") << "pedals" << false << -1 << "" << "";
        QTest::newRow("shifter, click 10 ms later") << "shifter" << false << 10 << "" << "";
        QTest::newRow("collective lever, click 10 ms later, Space, again") << "lever" << false << 10 << "space" << "start";
        QTest::newRow("pedals, Space 10 ms later") << "pedals" << true << 10 << "" << "";
        QTest::newRow("pedals, Space 40 ms later, Space") << "pedals" << true << 40 << "space" << "";
        QTest::newRow("pedals, Space over before the box") << "pedals" << true << -1 << "" << "";
        QTest::newRow("pedals, click at once, box left up, phone") << "pedals" << false << 0 << "" << "phone";
        QTest::newRow("wheel base ends the run, box left up, auto-start") << "wheel" << false << -2 << "" << "auto-start";
        QTest::newRow("collective lever, click 10 ms later, box left up, phone") << "lever" << false << 10 << "" << "phone";
        QTest::newRow("stick ends the run, box left up, auto-start") << "stick" << false << -2 << "" << "auto-start";
    }

    // While the car (or the helicopter) transmits, a device is lost and its box opens as the user
    // clicks Stop (or presses Space on it), through the X server: the press may still wait there
    // as the box opens. The run stops, and the box stays to be read; it takes the keys then. The
    // button's lock hands them to no other control: once it unlocks, Space stops a run started
    // again by other means.
    void stopClickedAsABoxOpens()
    {
        QFETCH(QString, lost);
        QFETCH(bool, space);
        QFETCH(int, afterMs);
        QFETCH(QString, answer);
        QFETCH(QString, restart);
        if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP("needs xdotool");
        const bool heli = lost == QLatin1String("lever") || lost == QLatin1String("stick");
        corvane::CorvaneController *c = m_window->controller();
        corvane::ProfileManager *profiles = c->profileManager();
        const QString carProfile = profiles->activeProfileId();
        corvane::VirtualInputBackend *input = corvane::VirtualInputBackend::instance();
        input->reset();
        // At rest: wheel and stick centred, pedals up, the lever down.
        const auto add = [input](const char *name, int buttons, float rest) {
            corvane::VirtualInputDevice *device = input->addDevice(
                corvane::VirtualDeviceSpec(QString::fromLatin1(name), 8, buttons, 1));
            for (int axis = 0; axis < 8; ++axis)
                device->setAxis(axis, rest);
            return device;
        };
        corvane::VirtualInputDevice *devices[] = {add("Desk Wheel", 12, 0.0f), add("Desk Pedals", 8, -1.0f),
                                                  add("Desk Shifter", 16, 0.0f), add("Desk Stick", 12, 0.0f),
                                                  add("Desk Lever", 4, -1.0f)};
        // A lever is taken for down once it has been seen move there.
        const auto leverSeenDown = [&] {
            for (const float to : {1.0f, -1.0f}) {
                for (int axis = 0; axis < 8; ++axis)
                    devices[4]->setAxis(axis, to);
                c->heliThrottle()->poll();
            }
        };
        // The connects below name places in the list held, as a page's list does.
        c->listInputDevices();
        ostratest::SimulatedTransmitter tx;
        const auto restore = qScopeGuard([&] {
            for (QMessageBox *box : m_window->findChildren<QMessageBox *>(QStringLiteral("corvaneErrorBox")))
                box->close();
            c->setAutoStartEnabled(false);
            c->stopTransmissionAndHold();
            c->disconnectTransmitter();
            for (auto disconnect : {&corvane::CorvaneController::disconnectWheelBase, &corvane::CorvaneController::disconnectPedals,
                                    &corvane::CorvaneController::disconnectShifter, &corvane::CorvaneController::disconnectHeliJoystick,
                                    &corvane::CorvaneController::disconnectHeliThrottle})
                (c->*disconnect)();
            // Unplugged first: back on the car's profile, nothing it remembers is connected, to
            // be lost in the next row.
            input->reset();
            profiles->setActiveProfile(carProfile);
        });
        if (heli) {
            QVERIFY(!profiles->switchVehicleType(QStringLiteral("rc_helicopter"), QStringLiteral("Desk Heli")).isEmpty());
            QVERIFY(c->connectHeliJoystick(3) && c->connectHeliThrottle(4));
            leverSeenDown();
        } else {
            QVERIFY(c->connectWheelBase(0) && c->connectPedals(1) && c->connectShifter(2));
            // Its roles on the axes left up.
            c->setPedalsAxisMapping(AxisMapping());
        }
        QVERIFY(c->connectTransmitter(tx.portName(), 115200));
        QVERIFY(tx.waitFor([c] { return c->isTransmitterAnswered(); }));
        const auto errorBox = [this]() -> QMessageBox * {
            for (QMessageBox *box : m_window->findChildren<QMessageBox *>(QStringLiteral("corvaneErrorBox"))) {
                if (box->isVisible())
                    return box;
            }
            return nullptr;
        };
        m_window->showPage(heli ? MainWindow::HelicopterPage : MainWindow::CarPage);
        QSignalSpy refused(c, &corvane::CorvaneController::errorOccurred);
        if (restart == QLatin1String("auto-start"))
            c->setAutoStartEnabled(true);
        c->startTransmission();
        QVERIFY2(c->isRunning(), qPrintable(refused.isEmpty() ? QString() : refused.constLast().at(0).toString()));
        QVERIFY(tx.waitForChannelFrames(3));
        ostra::TxButton *stop = heli ? m_window->findChild<corvane::HelicopterSetupWidget *>()->findChild<ostra::TxButton *>()
                                     : m_window->findChild<ostra::TxButton *>(QStringLiteral("startStopBtn"));
        QCOMPARE(stop->state(), int(ostra::TxStop));
        const QPoint at = stop->mapToGlobal(stop->rect().center());
        QTRY_COMPARE(QApplication::widgetAt(at), stop);
        // The keys on Stop, as after a Start pressed with them or a click on it.
        if (space || afterMs == -2) {
            m_window->activateWindow();
            QTRY_COMPARE(inputFocus(), xcb_window_t(m_window->winId()));
            QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
            stop->setFocus(Qt::TabFocusReason);
        } else {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at.x()),
                                                                    QString::number(at.y())}),
                     0);
        }
        // Held as a user holds a click.
        QStringList press = space ? QStringList{QStringLiteral("keydown"), QStringLiteral("space"), QStringLiteral("sleep"),
                                                QStringLiteral("0.08"), QStringLiteral("keyup"), QStringLiteral("space")}
                                  : QStringList{QStringLiteral("mousedown"), QStringLiteral("1"), QStringLiteral("sleep"),
                                                QStringLiteral("0.08"), QStringLiteral("mouseup"), QStringLiteral("1")};
        const int which = QStringList{"wheel", "pedals", "shifter", "stick", "lever"}.indexOf(lost);
        corvane::VirtualInputDevice *unplugged = devices[which];
        QProcess xdotool;
        if (afterMs == -2) {
            unplugged->unplug();
        } else if (afterMs < 0) {
            // Sent while this thread reads nothing: the press and release wait in the X server
            // and the program's queue as the pass that reads the loss opens the box.
            unplugged->unplug();
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), press), 0);
            QMetaObject::invokeMethod(c, "onTransmitTimer", Qt::DirectConnection);
            QCoreApplication::sendPostedEvents();
            QVERIFY(errorBox());
        } else {
            if (afterMs > 0)
                press = QStringList{QStringLiteral("sleep"), QString::number(afterMs / 1000.0)} + press;
            xdotool.start(QStringLiteral("xdotool"), press);
            QVERIFY(xdotool.waitForStarted());
            unplugged->unplug();
        }
        QTRY_VERIFY(!c->isRunning());
        QVERIFY(tx.waitForLine("STOP"));
        const QString told = QStringList{"Wheel base disconnected", "Pedals disconnected", "Shifter disconnected",
                                         "Joystick disconnected", "Throttle disconnected"}.at(which);
        QTRY_VERIFY(xdotool.state() == QProcess::NotRunning);
        QVERIFY(errorBox());
        QCOMPARE(errorBox()->text(), told);
        if (answer.isEmpty() && restart.isEmpty())
            return;
        // Whatever else the keys press is a window that opens.
        ostratest::ModalAnswerer opened;
        opened.cancel();
        const auto key = [](const QString &name) {
            QCOMPARE(QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("key"), name}), 0);
        };
        const QPointer<QMessageBox> box = errorBox();
        QTRY_COMPARE(inputFocus(), xcb_window_t(box->winId()));
        QTRY_COMPARE(QApplication::activeWindow(), box.data());
        if (!answer.isEmpty()) {
            key(answer);
            QTRY_VERIFY(!box);
        }
        if (!restart.isEmpty()) {
            unplugged->replug();
            using Connect = bool (corvane::CorvaneController::*)(int);
            const Connect connectAgain[] = {&corvane::CorvaneController::connectWheelBase, &corvane::CorvaneController::connectPedals,
                                            &corvane::CorvaneController::connectShifter, &corvane::CorvaneController::connectHeliJoystick,
                                            &corvane::CorvaneController::connectHeliThrottle};
            QVERIFY(std::invoke(connectAgain[which], c, which));
            if (lost == QLatin1String("lever"))
                leverSeenDown();
            QWebSocket phone;
            if (restart == QLatin1String("phone")) {
                phone.open(QUrl(QStringLiteral("ws://127.0.0.1:%1").arg(m_window->server()->serverPort())));
                QTRY_COMPARE(phone.state(), QAbstractSocket::ConnectedState);
            }
            if (restart != QLatin1String("auto-start")) {
                QTRY_COMPARE(stop->state(), int(ostra::TxGo));
                if (restart == QLatin1String("phone"))
                    phone.sendTextMessage(QStringLiteral(R"({"event":"action_start","data":{}})"));
                else
                    c->startTransmission();
            }
            QTRY_VERIFY(c->isRunning());
            tx.clearRecords();
            QTRY_COMPARE(inputFocus(), xcb_window_t(m_window->winId()));
            QTRY_COMPARE(QApplication::activeWindow(), m_window.get());
            key(QStringLiteral("space"));
            QTRY_VERIFY(!c->isRunning());
            QVERIFY(tx.waitForLine("STOP"));
            // Left up, it stays to be read.
            QCOMPARE(box && box->isVisible(), answer.isEmpty());
        }
        QCOMPARE(opened.pending(), 1);
    }

    void toastFromAnotherPage_data()
    {
        QTest::addColumn<bool>("stopped"); // the car stopped already: its button resumes it
        QTest::addColumn<bool>("late"); // Refresh pressed again, and race control opened before its toast is due
        QTest::newRow("Stop") << false << false;
        QTest::newRow("Resume") << true << false;
        QTest::newRow("Stop, toast due after the switch") << false << true;
    }

    // Refresh's toast comes on the car page, and the user turns to race control at once: a click
    // through the X server on a car's button where the toast lay reaches the button.
    void toastFromAnotherPage()
    {
        QFETCH(bool, stopped);
        QFETCH(bool, late);
        const QString reason = ostratest::NetNamespaces::unavailableReason();
        if (!reason.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
            QSKIP(qPrintable("needs xdotool and network namespaces for race stations " + reason));
        // Two rows of cars at the widest: the page scrolls.
        QStringList hosts;
        for (int i = 3; i < 11; ++i)
            hosts << QStringLiteral("10.77.0.%1").arg(i);
        ostratest::RaceStationRig rig;
        QVERIFY2(rig.setUp(hosts), qPrintable(rig.error()));
        auto *control = m_window->findChild<corvane::RaceControl *>();
        const auto forget = qScopeGuard([control] {
            for (const corvane::RaceStation &station : control->stations())
                control->removeStation(station.id);
            ostra::Motion::instance()->setReducedMotion(false);
        });
        for (int i = 0; i < hosts.size(); ++i) {
            rig.station(i)->setStateValue("stopped", stopped);
            control->addStation(hosts.at(i), {});
        }
        ostra::Motion::instance()->setReducedMotion(true);
        m_window->showPage(MainWindow::RaceControlPage);
        QTRY_VERIFY(control->includedStations().size() == hosts.size());
        const auto linked = [control] {
            const QList<corvane::RaceStation> stations = control->includedStations();
            return std::all_of(stations.cbegin(), stations.cend(), corvane::isRaceControlSupported);
        };
        QTRY_VERIFY(linked());

        m_window->showPage(MainWindow::CarPage);
        auto *refresh = m_window->findChild<ostra::BusyButton *>(QStringLiteral("refreshDevicesBtn"));
        QTRY_VERIFY(!refresh->isBusy());
        refresh->click();
        QTRY_VERIFY(m_window->findChild<ostra::Toast *>() && m_window->findChild<ostra::Toast *>()->isVisible());
        ostra::Toast *shown = m_window->findChild<ostra::Toast *>();
        const QRect toast = globalRect(shown);
        m_window->showPage(MainWindow::RaceControlPage);
        // It went with its page.
        QVERIFY(!shown->isVisible());
        if (late) {
            m_window->showPage(MainWindow::CarPage);
            QTRY_VERIFY(!refresh->isBusy());
            refresh->click();
            m_window->showPage(MainWindow::RaceControlPage);
            // Due as the button reads Refresh again.
            QTRY_VERIFY(!refresh->isBusy());
            QVERIFY(!shown->isVisible());
        }
        // Scrolled as far as brings a car's button under the toast's clear foot, where it lay in
        // the venue it was seen in.
        QScrollBar *bar = m_window->findChild<corvane::RaceControlPage *>()->findChild<QScrollArea *>()->verticalScrollBar();
        QPushButton *button = nullptr;
        QString host;
        for (corvane::RaceCarCard *card : m_window->findChildren<corvane::RaceCarCard *>()) {
            QPushButton *each = ostratest::withText<QPushButton>(card, stopped ? "\u25B6 Resume" : "Stop");
            const QRect at = globalRect(each);
            const int down = at.top() - (toast.bottom() - 8);
            if (!button && at.left() < toast.right() && at.right() > toast.left() && down >= 0 && down <= bar->maximum() - bar->value()) {
                button = each;
                host = control->findStation(card->stationId())->host;
                bar->setValue(bar->value() + down);
            }
        }
        QVERIFY2(button, qPrintable("no car's button can come where the toast lay, " + text(toast)));
        const QRect under = globalRect(button) & toast;
        rig.net()->atHome([&] {
            QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(under.center().x()),
                                                          QString::number(toast.bottom() - 4), QStringLiteral("click"), QStringLiteral("1")});
        });
        const QString sent = stopped ? QStringLiteral("action_lounge_release") : QStringLiteral("action_lounge_stop");
        QTRY_VERIFY(rig.station(hosts.indexOf(host))->events().contains(sent));
    }

    void dialogsFit_data()
    {
        QTest::addColumn<QString>("key");
        for (const QString &key : MainWindow::snapshotDialogKeys())
            QTest::newRow(qPrintable(key)) << key;
    }

    // Every dialog fits the screen's available area; its footer buttons lie on the card, below
    // the scrolling content and clear of it; nothing inside is squeezed over its neighbour.
    void dialogsFit()
    {
        QFETCH(QString, key);
        ostra::Motion::instance()->setReducedMotion(true);
        std::unique_ptr<QDialog> dialog(m_window->buildSnapshotDialog(key));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), Patience));
        QTest::qWait(50);
        QVERIFY(dialog->windowFlags() & Qt::FramelessWindowHint);
        QTRY_VERIFY2(available().contains(dialog->geometry()),
                     qPrintable(QStringLiteral("%1 in %2").arg(text(dialog->geometry()), text(available()))));

        auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("ostraDialogScroll"));
        QVERIFY(scroll);
        const QRect content = globalRect(scroll->viewport());
        const QRect card = globalRect(dialog.get());
        if (auto *footer = dialog->findChild<QWidget *>(QStringLiteral("ostraDialogFooter"))) {
            for (QAbstractButton *button : footer->findChildren<QAbstractButton *>()) {
                if (!button->isVisible())
                    continue;
                QVERIFY2(card.contains(globalRect(button)), qPrintable(button->text()));
                QVERIFY2(!globalRect(button).intersects(content), qPrintable(button->text()));
            }
        }
        const QString overlap = overlapIn(dialog.get());
        QVERIFY2(overlap.isEmpty(), qPrintable(overlap));

        dialog->grab().save(ostratest::themedPicture(QStringLiteral("app"),
                                                     QStringLiteral("desktop-%1-%2").arg(screenName(), key)));
        dialog->close();
        ostra::Motion::instance()->setReducedMotion(false);
    }

    void shortTabsScrollNoFurther_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("tab");
        QTest::newRow("drive, Throttle / Brake") << "drive" << 0;
        QTest::newRow("drive, Steering") << "drive" << 1;
        QTest::newRow("telemetry, RF settings") << "transmission" << 1;
    }

    // A dialog whose tabs differ in height scrolls, on a short tab, no further than that tab's
    // content: a laptop screen shows no empty stretch below it.
    void shortTabsScrollNoFurther()
    {
        QFETCH(QString, key);
        QFETCH(int, tab);
        ostra::Motion::instance()->setReducedMotion(true);
        std::unique_ptr<QDialog> dialog(m_window->buildSnapshotDialog(key));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), Patience));
        auto *tabs = dialog->findChild<QTabWidget *>();
        QVERIFY(tabs);
        tabs->setCurrentIndex(tab);
        // Scrolled to its end once the tab has settled, which takes passes of the event loop
        // (more on a busy machine), the view ends at most the margins below the content.
        int contentBottom = 0;
        int viewBottom = 0;
        const auto endsWithContent = [&] {
            bool scrolls = false;
            for (QScrollArea *area : dialog->findChildren<QScrollArea *>()) {
                if (area->isVisible() && area->verticalScrollBar()->maximum() > 0) {
                    scrolls = true;
                    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                }
            }
            QCoreApplication::processEvents();
            contentBottom = 0;
            for (QWidget *part : tabs->currentWidget()->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
                if (part->isVisible())
                    contentBottom = std::max(contentBottom, globalRect(part).bottom());
            }
            viewBottom = globalRect(dialog->findChild<QScrollArea *>(QStringLiteral("ostraDialogScroll"))->viewport()).bottom();
            // Below the content: the margins of the tab, the dialog and the card.
            return contentBottom > 0 && (!scrolls || contentBottom >= viewBottom - 64);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(endsWithContent(), qPrintable(QStringLiteral("content ends at %1, the view at %2")
                                                                    .arg(contentBottom)
                                                                    .arg(viewBottom)),
                                  10000);
        dialog->close();
        ostra::Motion::instance()->setReducedMotion(false);
    }

    void nothingCutOrEmpty_data()
    {
        QTest::addColumn<int>("tab");
        QTest::newRow("telemetry, Telemetry") << 0;
        QTest::newRow("telemetry, RF settings") << 1;
        QTest::newRow("telemetry, Receiver") << 2;
    }

    // On this screen no text of a tab is cut short, and no card stands taller than what it holds.
    void nothingCutOrEmpty()
    {
        QFETCH(int, tab);
        std::unique_ptr<QDialog> dialog(m_window->buildSnapshotDialog(QStringLiteral("transmission")));
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get(), Patience));
        dialog->findChild<QTabWidget *>()->setCurrentIndex(tab);
        // The tab's layout settles over several event-loop passes, later on a busy machine.
        QString flaw;
        QTRY_VERIFY2_WITH_TIMEOUT((flaw = cutOrEmptyIn(dialog.get())).isEmpty(), qPrintable(flaw), 10000);
        dialog->grab().save(ostratest::themedPicture(QStringLiteral("app"),
                                                     QStringLiteral("desktop-%1-telemetry-tab%2").arg(screenName()).arg(tab)));
    }

    void dialogsFitDark()
    {
        QVERIFY(ostratest::renderDarkTwin(QStringLiteral("app"), {QStringLiteral("dialogsFit")}));
    }

    void cleanupTestCase() { m_window.reset(); }

private:
    std::unique_ptr<MainWindow> m_window;
};

OSTRA_TEST_MAIN_WIDGETS(TestDesktop)
#include "tst_desktop.moc"
