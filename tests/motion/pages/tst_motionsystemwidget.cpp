/*
 * Drives the motion page, a MotionSystemWidget, end to end. Each test builds a
 * SimulatedMotionController board, a MotionSystemController and a page on that controller inside a
 * shown 1280 by 800 host. It then works the page's buttons, sliders and combo boxes and checks
 * labels, toasts, log lines and the frames the board received. Connecting goes through the page's
 * own Connect button and the board's first heartbeat, after which the board's records are cleared
 * so later checks see only the frames their own actions caused. The page's run clock and the
 * controller's timeout slots are driven by the test rather than by real time, and several tests
 * save screenshots of the page.
 */
#include "motion/pages/motionsystemwidget.h"

#include "motion/motionsystemcontroller.h"
#include "motion/pages/motionrunbutton.h"
#include "ostraui/dot.h"
#include "ostraui/pill.h"
#include "ostraui/segmented.h"
#include "ostraui/sliderrow.h"
#include "ostraui/theme.h"
#include "ostraui/toast.h"
#include "ostraui/toggle.h"
#include "ostraui/vmeter.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/settingsfile.h"

#include "support/fixednetwork.h"
#include "support/simulatedmotioncontroller.h"
#include "support/testenvironment.h"
#include "support/widgets/themedrender.h"
#include "support/widgets/widgetlookup.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTcpServer>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

#include <sys/stat.h>
#include <unistd.h>

using corvane::MotionRunButton;
using corvane::MotionSystemController;
using corvane::MotionSystemSettings;
using corvane::MotionSystemWidget;
using corvane::SerialPortLister;
using ostratest::SimulatedMotionController;

namespace {

// Timeout in milliseconds for every QTRY wait and board wait here, since the board's answers reach
// the controller only as the event loop turns.
constexpr int Patience = 10000;

// Turns a screenshot name into the file path it is saved under, passing "motion" and the name to
// ostratest::themedPicture.
QString picture(const QString &name) { return ostratest::themedPicture("motion", name); }

// Formats payload bytes with the board helper's own formatter, so expected payloads can be written
// as spaced hex text such as "FF 14 0C 03".
QByteArray hex(const QByteArray &bytes)
{
    return SimulatedMotionController::hex(bytes);
}

// The page with its run clock set by the test.
class ClockedPage : public MotionSystemWidget
{
public:
    using MotionSystemWidget::MotionSystemWidget;
    // The run time in milliseconds that the page reads through runElapsedMs; tests set it and then
    // call refreshRun, so countdown texts depend on this value alone and not on the wall clock.
    qint64 elapsedMs = 0;

protected:
    qint64 runElapsedMs() const override { return elapsedMs; }
};

// Finds a descendant by object name; findChild searches recursively and gives null when no widget
// has that name.
template <typename T>
T *child(QWidget *page, const QString &name)
{
    return page->findChild<T *>(name);
}

// Matches on trimmed text because some page buttons pad their labels with leading spaces, as the
// Auto home button's "    Auto home" shows; the first match wins and null means none.
QPushButton *button(QWidget *page, const QString &text)
{
    for (QPushButton *b : page->findChildren<QPushButton *>()) {
        if (b->text().trimmed() == text)
            return b;
    }
    return nullptr;
}

// The first QSlider inside a SliderRow, used where a test needs the row's slider range.
QSlider *slider(ostra::SliderRow *row)
{
    return row->findChild<QSlider *>();
}

// Searches the page's top-level window rather than the page, and returns an empty string when no
// toast exists yet.
QString toastText(QWidget *page)
{
    auto *toast = page->window()->findChild<ostra::Toast *>();
    return toast ? toast->text() : QString();
}

// The text of each log line, newest first.
QStringList logLines(QWidget *page)
{
    QStringList lines;
    QTextDocument *document = child<QTextEdit>(page, "logView")->document();
    // Blocks come newest first; empty blocks and blocks holding the U+25CF dot character are
    // dropped before pairing.
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        if (!block.text().isEmpty() && !block.text().contains(QChar(0x25CF)))
            lines.append(block.text());
    }
    // Each line is a table of three cells: time, dot, text; keep the texts.
    QStringList texts;
    // For blocks [time1, dot, text1, time2, dot, text2] the filter leaves [time1, text1, time2,
    // text2], and stepping by two keeps text1 and text2; a trailing unpaired block is left out by
    // the i + 1 bound.
    for (int i = 0; i + 1 < lines.size(); i += 2)
        texts.append(lines.at(i + 1));
    return texts;
}

QColor dotColorOfNewestLine(QWidget *page)
{
    QTextDocument *document = child<QTextEdit>(page, "logView")->document();
    // The first dot found belongs to the newest line, because the log lists newest first.
    const QTextCursor found = document->find(QString(QChar(0x25CF)));
    QTextCursor at(document);
    // A cursor placed just after the dot reports the format of the character before it, which is
    // the dot itself, so this reads the dot's colour and not the colour of the line's text.
    at.setPosition(found.selectionEnd());
    return at.charFormat().foreground().color();
}

} // namespace

class TestMotionSystemWidget : public QObject
{
    Q_OBJECT

    std::unique_ptr<SimulatedMotionController> m_board;
    // The page is constructed on this controller, which must therefore outlive it; cleanup
    // destroys the host first for that reason.
    std::unique_ptr<MotionSystemController> m_controller;
    std::unique_ptr<QWidget> m_host;
    // Owned by m_host through its layout once added, so it is never deleted here directly.
    ClockedPage *m_page = nullptr;

    void usePorts(bool withBoard)
    {
        // The list always begins with an unrelated USB serial entry; the board's port is appended
        // second only when withBoard is set, which lets portList check that the board is
        // preselected even though it is not first.
        QList<corvane::SerialPortEntry> ports { { "ttyUSB7", "USB Serial", "QinHeng", 0x1A86, 0x7523 } };
        if (withBoard)
            ports.append({ m_board->portName(), "STM32 STLink", "STMicroelectronics", 0x0483, 0x374B });
        SerialPortLister::setFixedPorts(ports);
    }

    void makePage()
    {
        // The margins and the 1280 by 800 size set the geometry the saved screenshots start from;
        // waiting for exposure makes isVisible checks and grab() see a painted window.
        m_host = std::make_unique<QWidget>();
        m_host->setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(m_host.get());
        layout->setContentsMargins(16, 16, 16, 0);
        m_page = new ClockedPage(m_controller.get());
        layout->addWidget(m_page);
        m_host->resize(1280, 800);
        m_host->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
    }

    // Connected through the page with the board in `state`; the board's records cleared.
    void connectBoard(const QByteArray &state = "ready", const QMap<int, int> &mm = {}, char sleep = 0)
    {
        // Connect is clicked on the page so its own connect path runs; the board then sends one
        // heartbeat carrying state, the millimetre positions keyed by channel and the sleep flag,
        // where 0 means no flag is reported.
        child<QPushButton>(m_page, "connectButton")->click();
        QVERIFY(m_controller->isConnected());
        QVERIFY(m_board->sendHeartbeat(state, mm, sleep));
        // 'Q' is the last of the frames the controller sends after the first heartbeat (the
        // controller test sees them as S, C, A, I, Q), so once it arrives clearing the records
        // cannot cut that burst in half.
        QVERIFY(m_board->waitForFrame('Q'));
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->state(), QString::fromLatin1(state), Patience);
        m_board->clearRecords();
    }

    void selectTarget(const QString &label)
    {
        auto *targets = child<ostra::Segmented>(m_page, "testTargets");
        // The option is picked by the index of its label in the current list, because the list
        // differs per platform; the compare then confirms the label was present and taken.
        targets->setCurrentIndex(int(targets->options().indexOf(label)));
        QCOMPARE(targets->options().at(targets->currentIndex()), label);
    }

    QStringList visibleNames(const QString &prefix, int max)
    {
        // Widgets added to a shown page appear with the next turn of the event loop.
        QCoreApplication::processEvents();
        QStringList names;
        for (int i = 1; i <= max; ++i) {
            // Names run from prefix1 to prefix max, as in "liveColumn1"; missing or hidden widgets
            // are skipped, so the result lists only what a user would see.
            auto *w = m_page->findChild<QWidget *>(prefix + QString::number(i));
            if (w && w->isVisible())
                names.append(w->objectName());
        }
        return names;
    }

    // Calls the page's refreshRunButton slot by name through the meta-object system; tests call it
    // right after changing elapsedMs, and sleepStatus shows that it also refreshes the sleep
    // label.
    void refreshRun() { QMetaObject::invokeMethod(m_page, "refreshRunButton"); }

private slots:
    // Installed once on the application, before any page is built.
    void initTestCase() { ostra::installTheme(*qApp); }

    void init()
    {
        // Stored settings are removed before the controller is made, so values another test saved,
        // such as saveWhileDisconnected's intensity of 60, cannot carry over.
        corvane::SettingsFile(QStringLiteral("MotionSystem")).remove(QString());
        m_board = std::make_unique<SimulatedMotionController>();
        m_controller = std::make_unique<MotionSystemController>();
        usePorts(true);
        makePage();
    }

    void cleanup()
    {
        // The host goes first because it owns the page and the page was built on the controller;
        // the board goes last, and the static port and interface listers are put back to the
        // system lists.
        m_host.reset();
        m_controller.reset();
        m_board.reset();
        SerialPortLister::useSystemPorts();
        corvane::NetworkInterfaceLister::useSystemInterfaces();
    }

    void portList()
    {
        auto *ports = child<QComboBox>(m_page, "portList");
        // The board was preselected at construction: nothing had been chosen.
        QCOMPARE(ports->currentData().toString(), m_board->portName());
        // A port the user chose stays chosen across a refresh.
        ports->setCurrentIndex(0);
        m_page->onRefreshPorts();
        QCOMPARE(ports->currentData().toString(), QString("ttyUSB7"));

        // With an empty list the combo shows a placeholder item, and Connect is refused before any
        // open is tried, with both a toast and a log line whose "! " prefix marks it as an error
        // entry.
        SerialPortLister::setFixedPorts({});
        m_page->onRefreshPorts();
        QCOMPARE(ports->currentText(), QString("No serial ports found"));
        m_page->onConnectClicked();
        QCOMPARE(toastText(m_page), QString("Choose a serial port first"));
        QCOMPARE(logLines(m_page).first(), QString("! Select a serial port first"));
    }

    void connectionStates()
    {
        auto *status = child<QLabel>(m_page, "statusLabel");
        auto *dot = child<ostra::Dot>(m_page, "statusDot");
        QCOMPARE(status->text(), QString("Offline"));
        QCOMPARE(ostratest::shortDashes(m_page), QStringList()); // actuators without a position
        child<QPushButton>(m_page, "connectButton")->click();
        QCOMPARE(status->text(), QString("Connecting"));

        // Each step pairs a heartbeat state with the label text, the level whose accent colour the
        // dot must take, and whether the dot ripples.
        struct Step { QByteArray state; QString text; int level; bool ripple; };
        const QList<Step> steps {
            { "Ready", "Ready", ostra::LevelWarning, false }, // not "ready"
            { "ready", "Online", ostra::LevelSuccess, true },
            { "FAIL", QString::fromUtf8("Fault \u2014 fix, then Auto home"), ostra::LevelDanger, false },
            { "released", QString::fromUtf8("Released \u2014 Auto home to resume"), ostra::LevelWarning, false },
            { "calibrate", "Calibrating", ostra::LevelInfo, true },
        };
        // States are matched case-sensitively: "Ready" is not "ready", so it is shown as the
        // board's own text at warning level, while "ready" reads Online; only the ready and
        // calibrate steps ripple.
        for (const Step &step : steps) {
            QVERIFY(m_board->sendHeartbeat(step.state));
            QTRY_COMPARE_WITH_TIMEOUT(status->text(), step.text, Patience);
            QCOMPARE(dot->color(), ostra::levelAccentColor(step.level));
            QCOMPARE(dot->hasRipple(), step.ripple);
        }
        // A state the page does not know shows as the board's text, never as markup.
        QVERIFY(m_board->sendHeartbeat("<b>odd</b>"));
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("<b>odd</b>"), Patience);
        // The label's size hint must cover the full advance of the unknown text, so a long state
        // from the board is not clipped.
        QVERIFY(status->sizeHint().width() >= status->fontMetrics().horizontalAdvance(status->text()));
        // Homing shows on Auto home; calibrating tints Calibration.
        QVERIFY(m_board->sendHeartbeat("homing"));
        QTRY_COMPARE_WITH_TIMEOUT(status->text(), QString("Homing"), Patience);
        // While homing, the Auto home button's text turns into "Homing…", keeping the same leading
        // spaces.
        QCOMPARE(child<QPushButton>(m_page, "homeButton")->text(), QString::fromUtf8("    Homing\u2026"));
        QVERIFY(m_board->sendHeartbeat("calibrate"));
        // Calibrating gives the Calibration button a style sheet, and leaving homing puts the Auto
        // home text back.
        QTRY_VERIFY_WITH_TIMEOUT(!child<QPushButton>(m_page, "calibrationButton")->styleSheet().isEmpty(), Patience);
        QCOMPARE(child<QPushButton>(m_page, "homeButton")->text(), QString("    Auto home"));

        // A second click on Connect disconnects, and the label is back to Offline at once, without
        // any answer from the board.
        child<QPushButton>(m_page, "connectButton")->click();
        QCOMPARE(status->text(), QString("Offline"));
    }

    // A refused Connect says why by the button, not only in the collapsed log: a port this user
    // may not open is named so, apart from one another program holds; a good connect clears it.
    void connectRefusal_data()
    {
        // The reason text holds %1 for the port name, filled in with arg where it is compared.
        QTest::addColumn<bool>("denied");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no permission") << true << "No permission to open %1. Add your user to the port's group "
                                                  "(often dialout), then log in again.";
        QTest::newRow("held by another program")
            << false << "%1 is in use by another program (PuTTY? a test script?). Close it and connect again.";
    }

    void connectRefusal()
    {
        QFETCH(bool, denied);
        QFETCH(QString, reason);
        const QString port = m_board->portName();
        // The port name is turned into a file path so its mode can be changed with chmod.
        const QByteArray path = QFile::encodeName(port);
        auto other = std::make_unique<MotionSystemController>();
        if (denied) {
            // Mode 0 removes every permission on the port; it is set back to 0600 before the final
            // reconnect.
            QCOMPARE(::chmod(path.constData(), 0), 0);
            // Root opens it whatever its mode: the open runs as nobody.
            if (::geteuid() == 0 && ::seteuid(65534) != 0)
                QSKIP("cannot take another user's rights");
        } else {
            // Here a second controller opens the port first, so the page's connect finds it held.
            QVERIFY(other->connectPort(port));
        }
        child<QPushButton>(m_page, "connectButton")->click();
        // A root run takes its effective user back before anything else, whether or not it gave it
        // up above.
        if (::getuid() == 0)
            QCOMPARE(::seteuid(0), 0);
        QVERIFY(!m_controller->isConnected());
        auto *problem = child<QLabel>(m_page, "connectProblem");
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), reason.arg(port));
        // Plain text format keeps a port name from ever being read as markup.
        QCOMPARE(problem->textFormat(), Qt::PlainText);
        QCOMPARE(logLines(m_page).first(), "! " + reason.arg(port));
        // One screenshot per refusal kind, named denied or held.
        QVERIFY(m_host->grab().toImage().save(picture(QStringLiteral("motion-page-refused-%1").arg(denied ? "denied" : "held"))));

        // Closing the holder and restoring the mode lets connectBoard succeed, and a good connect
        // must hide the problem label again.
        other.reset();
        QCOMPARE(::chmod(path.constData(), 0600), 0);
        connectBoard();
        QVERIFY(problem->isHidden());
    }

    // A link that connected but is not up says why by the button too, until the board answers.
    void linkProblem_data()
    {
        QTest::addColumn<QByteArray>("firstState"); // empty: no heartbeat at all
        // Names the controller slot a timer would call, so the test can fire it at once instead of
        // waiting out the delay.
        QTest::addColumn<QString>("timeout");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no heartbeat") << QByteArray() << "onFirstHeartbeatTimeout"
                                      << "No heartbeat from the controller within 3.5 s \u2014 wrong port, or the "
                                         "ST-LINK is wedged (unplug and replug the USB).";
        QTest::newRow("heartbeats stopped") << QByteArray("ready") << "onHeartbeatTimeout"
                                            << "Heartbeats stopped \u2014 link may be wedged (unplug and replug the USB if it persists).";
    }

    void linkProblem()
    {
        QFETCH(QByteArray, firstState);
        QFETCH(QString, timeout);
        QFETCH(QString, reason);
        // With no first state the page only clicks Connect and no heartbeat ever arrives;
        // otherwise connectBoard first brings the link up in that state.
        if (firstState.isEmpty())
            child<QPushButton>(m_page, "connectButton")->click();
        else
            connectBoard(firstState);
        // Fired directly through the meta-object system, so the test does not wait for the real
        // timer.
        QVERIFY(QMetaObject::invokeMethod(m_controller.get(), qPrintable(timeout)));
        auto *problem = child<QLabel>(m_page, "connectProblem");
        QVERIFY(problem->isVisible());
        QCOMPARE(problem->text(), reason);
        auto *status = child<QLabel>(m_page, "statusLabel");
        // After either timeout the status label returns to Connecting while the problem label says
        // why.
        QCOMPARE(status->text(), QString("Connecting"));
        // The label must be laid out at least as wide as its size hint asks, so Connecting is
        // never clipped.
        QTRY_VERIFY(status->width() >= status->sizeHint().width());
        // The row tag with its spaces turned into dashes names the screenshot, for example
        // motion-page-no-heartbeat.
        QVERIFY(m_host->grab().toImage().save(picture(QStringLiteral("motion-page-%1").arg(QTest::currentDataTag()).replace(' ', '-'))));

        // Any heartbeat after the timeout clears the problem label.
        QVERIFY(m_board->sendHeartbeat("ready"));
        QTRY_VERIFY_WITH_TIMEOUT(problem->isHidden(), Patience);
    }

    void logCard_data()
    {
        // Each row is one status line and the level its dot should show: the saved line at
        // success, homing at warning, the release line muted though it names a release, any "! "
        // line and markup-bearing text at danger.
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("level"); // -1: faint text
        QTest::newRow("saved") << QString::fromUtf8("Settings saved \u2014 will apply on connect") << int(ostra::LevelSuccess);
        QTest::newRow("homing") << "Homing requested" << int(ostra::LevelWarning);
        QTest::newRow("release is not released") << QString::fromUtf8("Release requested \u2014 motion disabled, Home to resume") << -1;
        QTest::newRow("bang") << "! anything" << int(ostra::LevelDanger);
        QTest::newRow("markup stays text") << "<b>error</b> & more" << int(ostra::LevelDanger);
    }

    void logCard()
    {
        QFETCH(QString, line);
        QFETCH(int, level);
        // The controller's statusLine signal is emitted directly, as if the line had come from the
        // controller, so no board takes part.
        emit m_controller->statusLine(line);
        QCOMPARE(logLines(m_page).first(), line);
        // Level -1 maps to the theme's muted text colour; any other level to that level's accent
        // colour.
        QCOMPARE(dotColorOfNewestLine(m_page), level < 0 ? ostra::ThemeColors::textMuted : ostra::levelAccentColor(level));
    }

    void platformChange()
    {
        // The page starts at 5 DOF with all six live columns visible.
        QCOMPARE(m_page->platformDof(), 5);
        QCOMPARE(visibleNames("liveColumn", 6).size(), 6);
        // Setting the DOF on the page passes it on to the controller, relabels the pill, leaves
        // four live columns and switches to the 3-DOF targets with Pitch chosen first.
        m_page->setPlatformDof(3);
        QCOMPARE(m_controller->platformDof(), 3);
        QCOMPARE(child<ostra::Pill>(m_page, "dofPill")->text(), QString("3DOF"));
        QCOMPARE(visibleNames("liveColumn", 6), QStringList({ "liveColumn1", "liveColumn2", "liveColumn3", "liveColumn4" }));
        auto *targets = child<ostra::Segmented>(m_page, "testTargets");
        QCOMPARE(targets->options(), QStringList({ "Pitch", "Roll", "Heave", "Free", "Full system", "Haptics" }));
        QCOMPARE(targets->options().at(targets->currentIndex()), QString("Pitch"));

        // Nothing reported yet: empty meters reading "—"; channel 5 has no meter here.
        auto *value = child<QWidget>(m_page, "liveColumn1")->findChildren<QLabel *>().last();
        QCOMPARE(value->text(), QString::fromUtf8("\u2014"));
        // Channel 0 reports 75 mm and channel 5 reports 40 mm; at 3 DOF the 40 mm has no meter to
        // show on.
        connectBoard("ready", { { 0, 75 }, { 5, 40 } });
        QCOMPARE(value->text(), QString("75 mm"));
        // 75 mm on the default 150 mm stroke fills the meter to 75 / 150 = 0.5.
        QCOMPARE(child<QWidget>(m_page, "liveColumn1")->findChild<ostra::VMeter *>()->value(), 0.5);

        m_page->setPlatformDof(5);
        selectTarget("Roll");
        // Roll, chosen at 5 DOF, is not among the 2-DOF targets, and the selection lands on
        // Traction loss rather than on the first option.
        m_page->setPlatformDof(2);
        QCOMPARE(targets->options(), QStringList({ "Surge", "Traction loss", "Free", "Full system", "Haptics" }));
        QCOMPARE(targets->options().at(targets->currentIndex()), QString("Traction loss"));
        auto *names = child<QWidget>(m_page, "liveColumn2")->findChildren<QLabel *>().first();
        // Column 2's name label is rich text whose last span reads CH2.
        QVERIFY(names->text().endsWith(">CH2</span>"));
    }

    // A map naming a channel the new platform lacks goes back to the identity map (unsaved);
    // one that fits is kept.
    void platformChangeResetsActuatorSlots_data()
    {
        // Only the entries for actuators the platform drives are checked. In the first row 3 DOF
        // sees 5, 1, 2, 3, and channel 5 sends the whole map back to identity; in the last row the
        // 5 and 4 past the 2-DOF actuators are kept as they are because the map fits.
        QTest::addColumn<QList<int>>("stored");
        QTest::addColumn<int>("dof");
        QTest::addColumn<QList<int>>("expected");
        const QList<int> identity { 0, 1, 2, 3, 4, 5 };
        QTest::newRow("3 DOF, channel 5 on actuator 1") << QList<int> { 5, 1, 2, 3, 4, 0 } << 3 << identity;
        QTest::newRow("3 DOF, channel 4 on actuator 4") << QList<int> { 0, 1, 2, 4, 3, 5 } << 3 << identity;
        QTest::newRow("3 DOF, four channels swapped") << QList<int> { 1, 0, 3, 2, 4, 5 } << 3 << QList<int> { 1, 0, 3, 2, 4, 5 };
        QTest::newRow("2 DOF, channel 2 on actuator 2") << QList<int> { 0, 2, 1, 3, 4, 5 } << 2 << identity;
        QTest::newRow("2 DOF, two channels swapped") << QList<int> { 1, 0, 2, 3, 5, 4 } << 2 << QList<int> { 1, 0, 2, 3, 5, 4 };
    }

    void platformChangeResetsActuatorSlots()
    {
        QFETCH(QList<int>, stored);
        QFETCH(int, dof);
        QFETCH(QList<int>, expected);
        MotionSystemSettings s = m_controller->settings();
        std::copy(stored.begin(), stored.end(), s.actuatorSlots.begin());
        // The second argument names the fields being applied, here the slots only.
        m_controller->applySettings(s, {"actuatorSlots"});
        m_page->setPlatformDof(dof);
        // Each actuator row's combo must hold the expected channel as its current item data.
        for (int i = 0; i < MotionSystemController::actuatorCount(dof); ++i) {
            auto *combo = child<QWidget>(m_page, QString("actuatorRow%1").arg(i + 1))->findChild<QComboBox *>();
            QCOMPARE(combo->currentData().toInt(), expected.at(i));
        }
        // A reset shows only on the page until saved: Save is enabled and the map status asks for
        // a save; after the optional save the stored slots equal expected in both cases.
        const bool reset = expected != stored;
        QCOMPARE(child<QLabel>(m_page, "mapStatus")->text(),
                 reset ? QString("Save to apply the new positions") : QString("Sent to the controller on connect"));
        auto *save = child<QPushButton>(m_page, "saveButton");
        QCOMPARE(save->isEnabled(), reset);
        if (reset)
            save->click();
        const std::array<int, 6> saved = m_controller->settings().actuatorSlots;
        QCOMPARE(QList<int>(saved.begin(), saved.end()), expected);
    }

    void freeTestAxis_data()
    {
        // selector is the index in the freeActuators control, where 0 means All; payload is the
        // exact text expected for the first T frame.
        QTest::addColumn<int>("selector");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("All") << 0 << QByteArray("FF 1E 00 32 05");
        QTest::newRow("3") << 3 << QByteArray("02 1E 00 32 05");
    }

    void freeTestAxis()
    {
        QFETCH(int, selector);
        QFETCH(QByteArray, payload);
        connectBoard();
        selectTarget("Free");
        child<ostra::Segmented>(m_page, "freeActuators")->setCurrentIndex(selector);
        child<MotionRunButton>(m_page, "runButton")->click();
        QVERIFY(m_board->waitForFrame('T'));
        QCOMPARE(hex(m_board->frames('T').first().payload), payload);
        // The status names the Free test and its travel and tells the user that Release aborts it.
        QCOMPARE(child<QLabel>(m_page, "testStatus")->text(), QString::fromUtf8("Running Free at 30% travel \u2014 Release aborts"));
        // Release ends the run at once: the controller is no longer busy and the page toasts.
        child<QPushButton>(m_page, "releaseButton")->click();
        QVERIFY(!m_controller->isBusy());
        QCOMPARE(toastText(m_page), QString("Motors released"));
    }

    void runButtonCountsDown()
    {
        connectBoard();
        selectTarget("Full system");
        auto *run = child<MotionRunButton>(m_page, "runButton");
        run->click();
        // Right after the click the full test shows 5 min, with elapsedMs still 0.
        QCOMPARE(run->text(), QString::fromUtf8("Running \u00b7 5 min"));

        struct Tick { qint64 ms; QString text; };
        const QList<Tick> ticks {
            { 181000, QString::fromUtf8("Running \u00b7 119s") },
            { 179000, QString::fromUtf8("Running \u00b7 3 min") },
            { 310000, QString::fromUtf8("Running \u00b7 0s") },
        };
        // Against those 300 s: 181000 ms leaves 119 s and shows seconds, 179000 ms leaves 121 s
        // and shows 3 min, and 310000 ms, past the end, shows 0s with progress held at 1.0.
        for (const Tick &tick : ticks) {
            m_page->elapsedMs = tick.ms;
            refreshRun();
            QCOMPARE(run->text(), tick.text);
        }
        QCOMPARE(run->progress(), 1.0);
        QCOMPARE(child<QLabel>(m_page, "testStatus")->text(), QString::fromUtf8("Running the full system test \u2014 Release aborts"));

        child<QPushButton>(m_page, "releaseButton")->click();
        // Reset half a second after the test finished.
        QTRY_COMPARE_WITH_TIMEOUT(run->text(), QString("Run test"), Patience);
    }

    void hapticPreset()
    {
        connectBoard();
        selectTarget("Haptics");
        // The Kerb preset button is found by its text; Run then sends a single V frame whose
        // payload and status text come from that preset.
        button(m_page, "Kerb")->click();
        child<MotionRunButton>(m_page, "runButton")->click();
        QVERIFY(m_board->waitForFrame('V'));
        // The map goes again 1.5 s after the heartbeat unless echoed: a slow run may see it.
        QCOMPARE(m_board->letters().remove(QLatin1Char('A')), QString("V"));
        QCOMPARE(hex(m_board->frames('V').first().payload), QByteArray("FF 14 0C 03"));
        QCOMPARE(child<QLabel>(m_page, "testStatus")->text(), QString::fromUtf8("Running haptics: 2.0 mm at 12 Hz \u2014 Release aborts"));
    }

    void draggedSliderIsNotPulledBack()
    {
        connectBoard();
        selectTarget("Free");
        auto *first = child<ostra::SliderRow>(m_page, "axisRow1");
        auto *second = child<ostra::SliderRow>(m_page, "axisRow2");
        // setValue here plays the part of a user drag and sends one M frame for the first axis.
        first->setValue(100); // as the user drags it
        QVERIFY(m_board->waitForFrame('M'));
        QCOMPARE(hex(m_board->frames('M').first().payload), QByteArray("00 00 64"));
        // The board then reports positions for all six channels.
        QVERIFY(m_board->sendPositions({ 40, 50, 60, 70, 80, 90 }));
        // The untouched second slider follows the report to 50, while the dragged first slider
        // keeps 100 and only its readout label shows the reported 40 mm.
        QTRY_COMPARE_WITH_TIMEOUT(second->value(), 50, Patience);
        QCOMPARE(first->value(), 100);
        QCOMPARE(first->findChildren<QLabel *>().last()->text(), QString("40 mm"));
        QCOMPARE(m_board->frameCount('M'), 1); // reports move no actuator
    }

    void strokeMovesTravelAndPark_data()
    {
        // Park is set before stroke. From the default 150 mm stroke, park 75 becomes 100 at 200 mm
        // and 50 at 100 mm, matching 75 scaled by the stroke ratio, and the travel maximum ends 10
        // below the new stroke; the default travel of 140 fits under 190 but drops to the maximum
        // of 90.
        QTest::addColumn<int>("park");
        QTest::addColumn<int>("stroke");
        QTest::addColumn<int>("parkAfter");
        QTest::addColumn<int>("travelMax");
        QTest::addColumn<int>("travelAfter");
        QTest::newRow("150 to 200, park 75") << 75 << 200 << 100 << 190 << 140;
        QTest::newRow("150 to 100, park 75") << 75 << 100 << 50 << 90 << 90;
    }

    void strokeMovesTravelAndPark()
    {
        QFETCH(int, park);
        QFETCH(int, stroke);
        QFETCH(int, parkAfter);
        QFETCH(int, travelMax);
        QFETCH(int, travelAfter);
        child<ostra::SliderRow>(m_page, "parkRow")->setValue(park);
        child<ostra::SliderRow>(m_page, "strokeRow")->setValue(stroke);
        QCOMPARE(child<ostra::SliderRow>(m_page, "parkRow")->value(), parkAfter);
        QCOMPARE(slider(child<ostra::SliderRow>(m_page, "maxTravelRow"))->maximum(), travelMax);
        QCOMPARE(child<ostra::SliderRow>(m_page, "maxTravelRow")->value(), travelAfter);
        // Any such edit leaves the settings marked unsaved until Save.
        QCOMPARE(child<QLabel>(m_page, "saveStatus")->text(), QString::fromUtf8("Unsaved \u2014 applies on connect"));
    }

    void saveWhileDisconnected()
    {
        child<ostra::SliderRow>(m_page, "intensityRow")->setValue(60);
        // Save puts the value into the controller at once, while the toast follows only once the
        // settings are on disk, hence the QTRY wait.
        child<QPushButton>(m_page, "saveButton")->click();
        QCOMPARE(m_controller->settings().intensity, 60);
        // Said once the settings are on disk.
        QTRY_COMPARE(toastText(m_page), QString::fromUtf8("Saved \u2014 applies on connect"));
        QCOMPARE(logLines(m_page).first(), QString::fromUtf8("Settings saved \u2014 will apply on connect"));
        // Revert brings back the stored values.
        child<ostra::SliderRow>(m_page, "intensityRow")->setValue(30);
        // Revert restores the last saved value of 60, not the default.
        child<QPushButton>(m_page, "revertButton")->click();
        QCOMPARE(child<ostra::SliderRow>(m_page, "intensityRow")->value(), 60);
        QCOMPARE(toastText(m_page), QString("Changes reverted"));
    }

    void actuatorPositionsSwap()
    {
        MotionSystemSettings s = m_controller->settings();
        // Actuator 3 starts on channel 3 and actuator 4 on channel 2.
        s.actuatorSlots = { 0, 1, 3, 2, 4, 5 };
        m_controller->applySettings(s, {"actuatorSlots"});
        auto *first = child<QWidget>(m_page, "actuatorRow1")->findChild<QComboBox *>();
        // activated is emitted by hand because QComboBox emits it only for user choices, never for
        // setCurrentIndex.
        emit first->activated(first->findData(2));
        QCOMPARE(first->currentData().toInt(), 2);
        // Picking channel 2 for actuator 1 swaps it with actuator 4, which held channel 2, so
        // actuator 4 takes actuator 1's old channel 0 and no channel appears twice.
        QCOMPARE(child<QWidget>(m_page, "actuatorRow4")->findChild<QComboBox *>()->currentData().toInt(), 0);
        QCOMPARE(child<QLabel>(m_page, "mapStatus")->text(), QString("Save to apply the new positions"));
        child<QPushButton>(m_page, "saveButton")->click();
        // Only Save writes the swapped map, giving 2, 1, 3, 0, 4, 5.
        QCOMPARE(m_controller->settings().actuatorSlots, (std::array<int, 6> { 2, 1, 3, 0, 4, 5 }));
        QCOMPARE(first->itemText(0), QString::fromUtf8("Front left  \u00b7  sim ch 1"));
    }

    void buzz()
    {
        // The buzz button is the first QPushButton in actuator row 3, found before connecting
        // because the row exists offline.
        auto *buzz = child<QWidget>(m_page, "actuatorRow3")->findChild<QPushButton *>();
        connectBoard();
        buzz->click();
        QVERIFY(m_board->waitForFrame('V'));
        // The map goes again 1.5 s after the heartbeat unless echoed: a slow run may see it.
        QCOMPARE(m_board->letters().remove(QLatin1Char('A')), QString("V"));
        QCOMPARE(hex(m_board->frames('V').first().payload), QByteArray("02 14 08 02"));
        QCOMPARE(logLines(m_page).first(), QString("Buzzing actuator 3"));
        // While the buzz runs its button stays disabled, and 500 ms in the run button counts 2s
        // left.
        QVERIFY(!buzz->isEnabled());
        m_page->elapsedMs = 500;
        refreshRun();
        QCOMPARE(child<MotionRunButton>(m_page, "runButton")->text(), QString::fromUtf8("Running \u00b7 2s"));
    }

    void sleepStatus_data()
    {
        // flag is the sleep character the board's heartbeat carries; char(0) sends none, and each
        // flag maps to its own status text.
        QTest::addColumn<char>("flag");
        QTest::addColumn<QString>("text");
        QTest::newRow("waiting") << '-' << QString::fromUtf8("Waiting for the controller\u2026");
        QTest::newRow("awake") << 'a' << QString::fromUtf8("Awake \u2014 sleeps after 10 s without motion");
        QTest::newRow("asleep") << 'z' << QString::fromUtf8("Asleep \u2014 servos off. Motion wakes it.");
        QTest::newRow("not reported") << char(0) << QString::fromUtf8("Controller does not report sleep \u2014 it may need the firmware update");
    }

    void sleepStatus()
    {
        QFETCH(char, flag);
        QFETCH(QString, text);
        auto *status = child<QLabel>(m_page, "sleepStatus");
        MotionSystemSettings s = m_controller->settings();
        s.sleepEnabled = true;
        // With sleep enabled but no connection, the status says the setting goes out on connect.
        m_controller->applySettings(s, {"sleepEnabled"});
        QCOMPARE(status->text(), QString("Sent to the controller on connect"));
        connectBoard("ready", {}, flag);
        QCOMPARE(status->text(), text);
        // Edits show at the next refresh, not while moving the controls.
        child<ostra::SliderRow>(m_page, "sleepAfterRow")->setValue(20);
        QCOMPARE(status->text(), text);
        // refreshRun also refreshes the sleep label, which now reports the unsaved edit.
        refreshRun();
        QCOMPARE(status->text(), QString("Save to apply"));
    }

    // A settings echo without a usable stroke leaves the page drawable.
    void echoWithoutStroke()
    {
        // At 3 DOF, channel 0 then reports 60 mm.
        m_page->setPlatformDof(3);
        connectBoard("ready", { { 0, 60 } });
        // The echo's values come in settingsEcho's order, intensity, travel, speed, accel, park,
        // stroke, so the final 0 sets the stroke to 0.
        QVERIFY(m_board->sendSettingsEcho(80, 100, 90, 70, 30, 0));
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->settings().strokeMm, 0, Patience);
        // With no usable stroke the stroke slider shows 50, the travel maximum 40 (again 10 below
        // it) and the first axis maximum 45, and the meter reads 0 for the 60 mm report.
        QCOMPARE(child<ostra::SliderRow>(m_page, "strokeRow")->value(), 50);
        QCOMPARE(slider(child<ostra::SliderRow>(m_page, "maxTravelRow"))->maximum(), 40);
        QCOMPARE(slider(child<ostra::SliderRow>(m_page, "axisRow1"))->maximum(), 45);
        QCOMPARE(child<QWidget>(m_page, "liveColumn1")->findChild<ostra::VMeter *>()->value(), 0.0);
        // The page still paints into a usable image.
        QVERIFY(!m_host->grab().toImage().isNull());
    }

    // Holds 8090..8099: ctest runs it under a resource lock. Off every network the panel runs for
    // this PC alone, and the page says a phone finds no network.
    void webPanelButton_data()
    {
        QTest::addColumn<bool>("network");
        QTest::newRow("home network") << true;
        QTest::newRow("no network") << false;
    }

    void webPanelButton()
    {
        QFETCH(bool, network);
        // The single fixed interface decides the panel's URL: the interface's own address when on
        // a network, the loopback address when not.
        corvane::NetworkInterfaceLister::setFixedInterfaces({network ? ostratest::networkInterface("wlan0", "192.168.1.20")
                                                                     : ostratest::networkInterface("lo", "127.0.0.1")});
        const QString url = network ? "http://192.168.1.20:8090" : "http://127.0.0.1:8090";
        auto *web = child<QPushButton>(m_page, "webPanelButton");
        auto *address = child<QLabel>(m_page, "webAddressLabel");
        QList<QTcpServer *> taken;
        // All ten ports are taken so the page's start must fail; if any is already busy on the
        // machine that setup is impossible, so the test deletes what it took and skips.
        for (quint16 p = 8090; p <= 8099; ++p) {
            auto *server = new QTcpServer;
            taken.append(server);
            if (!server->listen(QHostAddress::AnyIPv4, p)) {
                qDeleteAll(taken);
                QSKIP("a port of 8090..8099 is in use on this machine");
            }
        }
        web->click();
        QCOMPARE(address->text(), QString("Web panel failed to start (ports 8090-8099 all in use)"));
        QCOMPARE(logLines(m_page).first(), QString("! Web panel failed to start (ports 8090-8099 in use)"));
        // Freeing only 8090 makes the next start bind there, giving a known URL.
        delete taken.takeFirst(); // 8090 free again

        QStringList shown;
        // The click opens a modal QR dialog and returns only once it closes, so a zero-delay timer
        // queued before the click runs inside the dialog's event loop, records its URL label and
        // accepts it; shown counts the dialogs seen.
        const auto closeQrDialog = [this, &shown] {
            QTimer::singleShot(0, this, [&shown] {
                if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                    shown.append(dialog->findChild<QLabel *>("urlLabel")->text());
                    dialog->accept();
                }
            });
        };
        closeQrDialog();
        web->click();
        QCOMPARE(shown.size(), 1);
        // Off the network the dialog says no network was found, while the address label still
        // gives the loopback URL with a note.
        QCOMPARE(shown.first(), network ? url : QString("No network found"));
        QCOMPARE(address->text(), network ? QString("Web panel running at %1").arg(url)
                                          : QString::fromUtf8("Web panel running at %1 \u2014 no network found for a phone").arg(url));
        QCOMPARE(logLines(m_page).first(), QString("Web panel started at %1").arg(url));
        // A click on the address shows the code again.
        closeQrDialog();
        // Clicking the address label opens the same dialog again with the same URL.
        QTest::mouseClick(address, Qt::LeftButton);
        QCOMPARE(shown.size(), 2);
        QCOMPARE(shown.last(), shown.first());

        // A further click on the button stops the panel and hides the address label.
        web->click();
        QVERIFY(address->isHidden());

        QCOMPARE(logLines(m_page).first(), QString("Web panel stopped"));
        // The nine servers still held are deleted.
        qDeleteAll(taken);
    }

    void render_data()
    {
        // dof and state choose the screenshot variant, which is named after the row tag.
        QTest::addColumn<int>("dof");
        QTest::addColumn<QString>("state");
        QTest::newRow("5dof-disconnected") << 5 << "disconnected";
        QTest::newRow("3dof-connected") << 3 << "connected";
        QTest::newRow("2dof-running") << 2 << "running";
        QTest::newRow("5dof-running") << 5 << "running";
    }

    void render()
    {
        QFETCH(int, dof);
        QFETCH(QString, state);
        m_page->setPlatformDof(dof);
        if (state != QLatin1String("disconnected")) {
            // Connected variants report all six channels and an awake flag, get a confirmed
            // identity map, and open the log.
            connectBoard("ready", { { 0, 40 }, { 1, 75 }, { 2, 110 }, { 3, 20 }, { 4, 75 }, { 5, 140 } }, 'a');
            QVERIFY(m_board->sendMapEcho({ 0, 1, 2, 3, 4, 5 }));
            QTRY_VERIFY_WITH_TIMEOUT(m_controller->isMapConfirmed(), Patience);
            child<QPushButton>(m_page, "showLogButton")->click();
        }
        if (state == QLatin1String("running")) {
            // Running variants add a Free test 2 s into its run.
            selectTarget("Free");
            child<MotionRunButton>(m_page, "runButton")->click();
            QVERIFY(m_controller->isBusy());
            m_page->elapsedMs = 2000;
            refreshRun();
        }
        const QString name = QStringLiteral("motion-page-%1").arg(QString::fromLatin1(QTest::currentDataTag()));
        QCoreApplication::processEvents(); // rows built while shown appear first
        // The height is set to what the layout needs at 1280 width, so the screenshot holds the
        // whole page; the short wait lets the resize paint.
        m_host->resize(1280, m_host->layout()->totalHeightForWidth(1280));
        QTest::qWait(50);
        QVERIFY(m_host->grab().toImage().save(picture(name)));
    }

    // Passes the three screenshot-saving tests' names, under "motion", to renderDarkTwin.
    void darkTheme() { QVERIFY(ostratest::renderDarkTwin("motion", {"render", "connectRefusal", "linkProblem"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestMotionSystemWidget)
#include "tst_motionsystemwidget.moc"
