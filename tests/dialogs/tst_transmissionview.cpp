/*
 * Drives a TransmissionView end to end against a simulated transmitter and checks what its
 * console, link card, RF-settings, sensor and WiFi controls show and send. Each test builds a
 * TransmitRig, whose controller talks to the simulated transmitter, and wraps a view in Host,
 * which finds widgets by their visible text, placeholder, header or object name. Timer-driven
 * slots such as refreshCounters and onRetryTimeout are invoked by name, so each step happens when
 * the test asks rather than when a timer fires. Waits go through the rig's waitFor and
 * waitForLine, which pump events until the transmitter side has seen the expected traffic. The
 * render rows save screenshots into the artefact directory for the light theme, and renderDark
 * covers the dark theme.
 */
#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <memory>

#include "bridge/corvanecontroller.h"
#include "bridge/elrsparametermanager.h"
#include "dialogs/currentpagetabwidget.h"
#include "dialogs/transmissionview.h"
#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "profiles/profile.h"
#include "profiles/profilemanager.h"
#include "profiles/profilename.h"
#include "receiver/receiversettingspanel.h"
#include "support/darktwin.h"
#include "support/testenvironment.h"
#include "support/timergate.h"
#include "support/transmitrig.h"
#include "support/widgets/contrast.h"
#include "support/widgets/modalanswerer.h"
#include "support/widgets/widgetlookup.h"

using corvane::ElrsParameterManager;
using corvane::TransmissionView;
using ostratest::ModalAnswerer;
using ostratest::SimulatedTransmitter;
using ostratest::TransmitRig;

namespace {

// Banner texts the RF tab shows: idle before configuring, while config mode engages, and after
// configuring stops with parameters already read.
const QString IdleText = QStringLiteral("Press Start Configuring to read RF settings.");
const QString EngagingText = QStringLiteral("Engaging ELRS module… (a few seconds)");
const QString ReadOnlyText = QStringLiteral(
    "Config mode stopped — settings shown from last discovery. Press Start Configuring to make changes.");

// What the tab says once nothing answered on the transmitter's port.
QString silentText(const corvane::CorvaneController &controller)
{
    // The controller's own silent-port message with the retry hint appended, so these tests stay
    // right if that message changes.
    return controller.transmitterSilentMessage() + QStringLiteral(" Then press Start configuring to try again.");
}

// The module of the parameter tests: a folder, a value under a non-folder parent, a bind entry
// and a command that get no row, and a power whose top option the module refuses (max 2).
QList<SimulatedTransmitter::Field> moduleFields()
{
    using T = SimulatedTransmitter;
    // Field ids run 1 to 6. Tests that edit this list by index rely on that order: fields[4] is
    // the bind entry with id 5.
    return {
        {1, T::textSelectionEntry(0, "Packet Rate", {"50Hz", "100Hz Full", "150Hz", "250Hz"}, 3, 0, 3, 3)},
        {2, T::folderEntry(0, "Radio")},
        {3, T::textSelectionEntry(2, "Max Power", {"10", "25", "50", "100"}, 2, 0, 2, 2, "mW")},
        {4, T::commandEntry(0, "Enable WiFi")},
        {5, T::textSelectionEntry(0, "bInD", {"Off", "On"}, 0, 0, 1, 0)},
        {6, T::uint8Entry(9, "Model Id", 5, 0, 63, 0, "#")},
    };
}

// A view over a rig's controller, shown in a window as the main window would host it.
struct Host
{
    // With connect false the port stays closed, which the console, WiFi and "port closed" tests
    // need. A failed QVERIFY returns from the constructor early and leaves view unset.
    explicit Host(TransmitRig &rig, bool connect = true)
        : rig(rig)
    {
        if (connect)
            QVERIFY(rig.openTransmitter());
        // The window is shown before the view is made as its child. finishBuilding then builds
        // every page at once, so the lookups below find widgets on any tab.
        window.resize(1100, 900);
        window.show();
        view = std::make_unique<TransmissionView>(rig.controller.get(), &window);
        view->finishBuilding();
    }

    // Returns the first push button whose text matches exactly, or null. Ampersands count, so
    // "Apply && restart" must be written as it is set.
    QPushButton *button(const QString &text) const
    {
        for (QPushButton *b : view->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return b;
        }
        return nullptr;
    }
    // Returns the first label with exactly this text, or null. Tests use a non-null result to
    // check a counter such as "1 frames".
    QLabel *label(const QString &text) const
    {
        for (QLabel *l : view->findChildren<QLabel *>()) {
            if (l->text() == text)
                return l;
        }
        return nullptr;
    }
    // The value under a link card caption.
    QLabel *statLabel(const QString &caption) const
    {
        // The caption's parent layout holds the card's grid as item 1. The value sits in the cell
        // one row below the caption, in the same column. An unknown caption dereferences null.
        QLabel *captionLabel = label(caption);
        auto *grid = qobject_cast<QGridLayout *>(captionLabel->parentWidget()->layout()->itemAt(1)->layout());
        int row = 0, column = 0, rs = 0, cs = 0;
        grid->getItemPosition(grid->indexOf(captionLabel), &row, &column, &rs, &cs);
        return qobject_cast<QLabel *>(grid->itemAtPosition(row + 1, column)->widget());
    }
    QString stat(const QString &caption) const { return statLabel(caption)->text(); }
    // The console is the plain-text edit whose placeholder starts with "Telemetry frames". Its
    // text must not change without changing this lookup.
    QPlainTextEdit *console() const
    {
        for (auto *edit : view->findChildren<QPlainTextEdit *>()) {
            if (edit->placeholderText().startsWith("Telemetry frames"))
                return edit;
        }
        return nullptr;
    }
    QStringList consoleLines() const
    {
        // An empty console gives no lines rather than one empty string, so size() counts lines
        // actually shown.
        const QString text = console()->toPlainText();
        return text.isEmpty() ? QStringList() : text.split('\n');
    }
    QLineEdit *commandLine() const
    {
        // The command entry is found by its placeholder prefix, as the console is.
        for (auto *edit : view->findChildren<QLineEdit *>()) {
            if (edit->placeholderText().startsWith("Type a command"))
                return edit;
        }
        return nullptr;
    }
    QTreeWidget *tree(const QString &firstHeader) const
    {
        // Trees are told apart by the text of their first header column: "Sensor" for the
        // telemetry list, "Setting" for the parameter tree.
        for (auto *tree : view->findChildren<QTreeWidget *>()) {
            if (tree->headerItem()->text(0) == firstHeader)
                return tree;
        }
        return nullptr;
    }
    QTreeWidget *sensors() const { return tree("Sensor"); }
    QTreeWidget *parameters() const { return tree("Setting"); }
    QString banner() const
    {
        // Returns an empty string while the state banner frame is hidden, so comparing with
        // QString() means no banner.
        auto *frame = view->findChild<QFrame *>("stateBanner");
        return frame->isHidden() ? QString() : frame->findChild<QLabel *>()->text();
    }
    // Shown as far as the view decides: the tab holding it may be another.
    static bool shown(QWidget *w) { return w && !w->isHidden(); }
    // Matches the widget whose "paramName" property equals the parameter name. Combo boxes are
    // skipped, so the match is the row widget that holds both the combo and its pending label.
    QWidget *row(const QString &name) const
    {
        for (QWidget *w : parameters()->findChildren<QWidget *>()) {
            if (!qobject_cast<QComboBox *>(w) && w->property("paramName").toString() == name)
                return w;
        }
        return nullptr;
    }
    QComboBox *combo(const QString &name) const { return row(name)->findChild<QComboBox *>(); }
    // The per-row status label, named "pendingLabel", shows texts such as "(unsaved)",
    // "(pending…)" or "Write refused".
    QLabel *rowLabel(const QString &name) const { return row(name)->findChild<QLabel *>("pendingLabel"); }
    // setCurrentIndex alone does not emit activated, which Qt keeps for user picks. Emitting it by
    // hand makes the view stage the change as if the user had chosen it.
    void choose(const QString &name, const QString &option) const
    {
        QComboBox *box = combo(name);
        const int index = box->findText(option);
        box->setCurrentIndex(index);
        emit box->activated(index);
    }
    // Manual-panel combos in child order. Tests index them: 0 is the packet rate list, 3 the power
    // list, 4 the entry written as field 7.
    QList<QComboBox *> manualCombos() const
    {
        return view->findChild<QFrame *>("manualPanel")->findChildren<QComboBox *>();
    }
    QString unsaved() const
    {
        // Returns an empty string while the apply bar is hidden, including when changes are staged
        // in read-only mode.
        auto *bar = view->findChild<QFrame *>("applyBar");
        return bar->isHidden() ? QString() : bar->findChild<QLabel *>()->text();
    }
    // Private slots are reached through the meta-object by name. DirectConnection runs them before
    // the call returns, so a test can tick the view without waiting on its timer.
    void tick() const { QMetaObject::invokeMethod(view.get(), "refreshCounters", Qt::DirectConnection); }
    void retryTimeout() const { QMetaObject::invokeMethod(view.get(), "onRetryTimeout", Qt::DirectConnection); }
    ElrsParameterManager *manager() const { return rig.controller->elrsParameterManager(); }

    // Configuration mode on and the module's parameters read.
    bool discover()
    {
        // Clicking sends CFGMODE ON. The walk only starts once the retry timeout has run, which is
        // invoked here instead of waited for.
        button("Start configuring")->click();
        if (!rig.tx.waitForLine("CFGMODE ON"))
            return false;
        retryTimeout();
        // Waits until the walk leaves WalkingFields and then requires Ready. A walk that reads
        // nothing ends elsewhere, so discover returns false.
        return rig.tx.waitFor([this] { return manager()->state() != ElrsParameterManager::WalkingFields; })
               && manager()->state() == ElrsParameterManager::Ready;
    }

    // Declaration order matters: members die in reverse, so view, a child of window, is deleted by
    // its unique_ptr before window would delete it again.
    TransmitRig &rig;
    QWidget window;
    std::unique_ptr<TransmissionView> view;
};

QByteArray bytes(const char *hex)
{
    // Spaces in the hex are skipped by QByteArray::fromHex, so test rows may group bytes for
    // reading.
    return QByteArray::fromHex(hex);
}

QString picture(const QString &name)
{
    // One file per picture and theme, for example transmissionview-rf-idle-light.png, so the dark
    // twin run does not overwrite the light pictures.
    return ostratest::artefactDir("dialogs")
           + QStringLiteral("/transmissionview-%1-%2.png").arg(name, ostra::isDarkTheme() ? "dark" : "light");
}

void setSensors(TransmitRig &rig, const QStringList &ids, const QStringList &pinned)
{
    // Replaces the active profile's sensors: each id gets the label id plus " label" and an empty
    // third field. The pins are set as given, even pins without a row, and then the controller
    // reloads.
    Profile *profile = rig.controller->profileManager()->mutableActiveProfile();
    profile->telemetrySensors.clear();
    for (const QString &id : ids)
        profile->telemetrySensors.append({id, id + " label", QString()});
    profile->telemetryDashboard = pinned;
    rig.controller->loadTelemetrySensors();
}

// Tab reaches "Close" after every control of the pages; what takes no focus by Tab plays no part.
bool closeLastInTabOrder(TransmissionView &view)
{
    // The focus chain is circular. Walking from the view's next widget until it returns to the
    // view collects every widget once.
    auto *tabs = view.findChild<QTabWidget *>();
    QList<QWidget *> chain;
    for (QWidget *w = view.nextInFocusChain(); w != &view; w = w->nextInFocusChain())
        chain << w;
    // The first push button reading "Close" in chain order. If none is found the check fails.
    const auto close = std::find_if(chain.cbegin(), chain.cend(), [](QWidget *w) {
        return qobject_cast<QPushButton *>(w) && static_cast<QPushButton *>(w)->text() == "Close";
    });
    // After Close, no widget inside the tab widget may take Tab focus. Widgets outside the tabs,
    // or ones that only take click focus, may still follow.
    return close != chain.cend() && std::none_of(close, chain.cend(), [tabs](QWidget *w) {
               return (w->focusPolicy() & Qt::TabFocus) && tabs->isAncestorOf(w);
           });
}

} // namespace

class TestTransmissionView : public QObject
{
    Q_OBJECT

private slots:
    // The theme is installed once for the whole run. Colours and fonts checked later, such as
    // fixed pitch and contrast, depend on it.
    void initTestCase() { ostra::installTheme(*qApp); }

    // --- console ---

    void consoleFrames_data()
    {
        // Each row gives a frame type, its payload and the console line expected after the
        // timestamp. An empty line means the frame must neither show nor count.
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("line");

        // The ten payload bytes appear in hex after the bracketed length, and the decoded summary
        // after the bar.
        QTest::newRow("link statistics") << 0x14 << bytes("C40064090000000000 00")
                                         << "LINK_STATS  (0x14)  [10]  C4 00 64 09 00 00 00 00 00 00   |  "
                                            "RSSI -60 dBm  LQ 100%  SNR 9 dB";
        // RC channel frames produce no console line and leave the counter at zero.
        QTest::newRow("rc channels") << 0x16 << bytes("0000") << QString();
        // The 6, 7 and 8 byte motion rows differ only in their bytes. The extra seventh byte
        // changes nothing in the summary, and only the eight-byte row has a non-zero current.
        QTest::newRow("motion 6 bytes") << 0x08 << bytes("006400C8000A")
                                        << "MOTION      (0x08)  [ 6]  00 64 00 C8 00 0A   |  "
                                           "latA 1.00 m/s²  yaw 2.00 rad/s  jerk 1.0  I 0.0 A";
        QTest::newRow("motion 7 bytes") << 0x08 << bytes("FF9C00C8000A05")
                                        << "MOTION      (0x08)  [ 7]  FF 9C 00 C8 00 0A 05   |  "
                                           "latA -1.00 m/s²  yaw 2.00 rad/s  jerk 1.0  I 0.0 A";
        QTest::newRow("motion current") << 0x08 << bytes("00000000000000FA")
                                        << "MOTION      (0x08)  [ 8]  00 00 00 00 00 00 00 FA   |  "
                                           "latA 0.00 m/s²  yaw 0.00 rad/s  jerk 0.0  I 25.0 A";
        QTest::newRow("g-force") << 0x23 << bytes("07 03E8 FE0C 0000")
                                 << "QOR_MOTION  (0x23)  [ 7]  07 03 E8 FE 0C 00 00   |  seq 7  lon 1.00 g  lat -0.50 g  vert 0.00 g";
        // Frames the view does not summarise, or link statistics too short to read, show only the
        // type, length and hex bytes.
        QTest::newRow("vario, no summary") << 0x07 << bytes("0102") << "VARIO       (0x07)  [ 2]  01 02";
        QTest::newRow("short link statistics") << 0x14 << bytes("C400") << "LINK_STATS  (0x14)  [ 2]  C4 00";
    }

    void consoleFrames()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, payload);
        QFETCH(QString, line);
        // One view for every row: a rig and its view take their time to build.
        if (!m_frameHost) {
            m_frameRig = std::make_unique<TransmitRig>();
            m_frameHost = std::make_unique<Host>(*m_frameRig, false);
        }
        Host &host = *m_frameHost;
        // Clear first, so each row starts from an empty console and a zero counter whatever the
        // previous row left.
        host.button("Clear")->click();
        // Frames are handed straight to the view's slot. The host was made without opening the
        // port, so nothing else reaches the console.
        host.view->onCrsfFrameReceived(quint8(type), payload);
        host.tick();
        const QStringList lines = host.consoleLines();
        if (line.isEmpty()) {
            QVERIFY(lines.isEmpty());
            QCOMPARE(host.label("0 frames") != nullptr, true);
            return;
        }
        QCOMPARE(lines.size(), 1);
        // Each line starts with an hh:mm:ss.zzz stamp and two spaces. That is 12 characters plus
        // 2, so mid(14) is the rest of the line compared with the row.
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d  ").match(lines.at(0)).hasMatch());
        QCOMPARE(lines.at(0).mid(14), line);
        QVERIFY(host.label("1 frames"));
    }

    // QtTest runs private slots in declaration order, so this slot runs as its own test right
    // after the consoleFrames rows. The host is reset before the rig because Host keeps a
    // reference to it.
    void cleanupFrameHost()
    {
        m_frameHost.reset();
        m_frameRig.reset();
    }

    // Real bytes from the transmitter: the frame is logged, its bytes counted, its text lines shown.
    void consoleFromTransmitter()
    {
        TransmitRig rig;
        Host host(rig);
        // A text line and one framed link-statistics frame come over the real port. The wait ticks
        // the view until both appear as lines.
        QVERIFY(rig.tx.sendRaw("hello there\r\n"));
        QVERIFY(rig.tx.sendFrame(0x14, bytes("C4006409000000000000")));
        QVERIFY(rig.tx.waitFor([&] {
            host.tick();
            return host.consoleLines().size() >= 2;
        }));
        QVERIFY(host.consoleLines().contains("hello there"));
        QVERIFY(host.consoleLines().filter("RSSI -60 dBm  LQ 100%  SNR 9 dB").size() == 1);
        QVERIFY(host.label("1 frames"));
        // Falls back to the first label and then keeps the last label starting with "RX ". The
        // check below fails if no byte counter exists.
        QLabel *rx = host.view->findChildren<QLabel *>().at(0);
        for (QLabel *l : host.view->findChildren<QLabel *>()) {
            if (l->text().startsWith("RX "))
                rx = l;
        }
        QVERIFY(rx->text().startsWith("RX "));
        // The second word is the received byte count. It must cover the 13 bytes of "hello there"
        // with CR LF plus the frame's 14 bytes.
        QVERIFY(rx->text().section(' ', 1, 1).toInt() >= 13 + 14);
    }

    void consolePauseAndClear()
    {
        TransmitRig rig;
        Host host(rig, false);
        QPushButton *pause = host.button("Pause");
        // While paused, frames still raise the counter but are not written to the console. Text
        // lines from the transmitter are still shown, with their surrounding spaces trimmed.
        pause->click();
        for (int i = 0; i < 3; ++i)
            host.view->onCrsfFrameReceived(0x07, bytes("0001"));
        host.view->onTransmitterTextLine("  still shown  ");
        host.tick();
        QVERIFY(host.label("3 frames"));
        QCOMPARE(host.consoleLines(), QStringList{"still shown"});
        // Un-pausing does not replay the three held-back frames. Only the new frame joins the text
        // line, so the console has two lines.
        pause->click();
        host.view->onCrsfFrameReceived(0x07, bytes("0002"));
        host.tick();
        QVERIFY(host.label("4 frames"));
        QCOMPARE(host.consoleLines().size(), 2);
        QVERIFY(host.consoleLines().last().endsWith("00 02"));

        // A frame queued before Clear is dropped with everything else, so the following tick shows
        // nothing and the counter is back to zero.
        host.view->onCrsfFrameReceived(0x07, bytes("0003"));
        host.button("Clear")->click();
        host.tick();
        QVERIFY(host.consoleLines().isEmpty());
        QVERIFY(host.label("0 frames"));
    }

    // More frames than the console keeps, within one tick: the newest 400 remain.
    void consoleBurst()
    {
        TransmitRig rig;
        Host host(rig, false);
        // Payload i is i in two bytes, high first. Frames 50 to 449 are the newest 400, so the
        // first kept ends "00 32" (50) and the last "01 C1" (449), while the counter still says
        // 450.
        for (int i = 0; i < 450; ++i)
            host.view->onCrsfFrameReceived(0x07, QByteArray(1, char(i >> 8)) + char(i & 0xFF));
        host.tick();
        const QStringList lines = host.consoleLines();
        QCOMPARE(lines.size(), 400);
        QVERIFY(lines.first().endsWith("00 32"));
        QVERIFY(lines.last().endsWith("01 C1"));
        QVERIFY(host.label("450 frames"));
    }

    void commands_data()
    {
        QTest::addColumn<bool>("connected");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("echo");
        // The echo shows the trimmed command. "STATUS" is six letters, and the echo counts seven
        // bytes sent.
        QTest::newRow("sent") << true << "STATUS" << "> STATUS   [sent 7 bytes]";
        QTest::newRow("trimmed") << true << "  STATUS  " << "> STATUS   [sent 7 bytes]";
        QTest::newRow("port closed") << false << "STATUS" << "> STATUS   [write FAILED — transmitter not connected]";
        // A blank command is neither echoed nor sent, and the line keeps what was typed.
        QTest::newRow("blank") << true << "   " << QString();
    }

    void commands()
    {
        QFETCH(bool, connected);
        QFETCH(QString, typed);
        QFETCH(QString, echo);
        TransmitRig rig;
        // The controller's own clocks are held: however long the test is held back, no keepalive
        // goes out among what the command sent.
        ostratest::TimerGate clocks;
        // Held before the host connects, so no timer of the controller fires during this test.
        clocks.hold(rig.controller.get());
        Host host(rig, connected);
        // Records from connecting are cleared, so rawReceived below holds only what the command
        // sent.
        rig.tx.clearRecords();
        host.commandLine()->setText(typed);
        QTest::keyClick(host.commandLine(), Qt::Key_Return);
        // The transmitter's own lines may reach the console meanwhile; echoes start with "> ".
        const QStringList echoes = host.consoleLines().filter(QRegularExpression("^> "));
        if (echo.isEmpty()) {
            QVERIFY(echoes.isEmpty());
            QCOMPARE(host.commandLine()->text(), typed);
            // Gives any stray write time to reach the simulated transmitter before checking that
            // nothing was received.
            QTest::qWait(50);
            rig.tx.process();
            QVERIFY(rig.tx.rawReceived().isEmpty());
            return;
        }
        QCOMPARE(echoes, QStringList{echo});
        // A sent command, or a failed one on a closed port, clears the entry. Only a blank one
        // leaves it untouched.
        QVERIFY(host.commandLine()->text().isEmpty());
        if (connected)
            QVERIFY(rig.tx.waitForLine("STATUS"));
    }

    // --- link card ---

    void linkCard()
    {
        TransmitRig rig;
        Host host(rig);
        // Before any link statistics every value is the em dash U+2014.
        for (const char *caption : {"RSSI 1 (dBm)", "RSSI 2 (dBm)", "Link Quality", "SNR (dB)", "TX Power", "RF Mode"})
            QCOMPARE(host.stat(caption), QString("\u2014"));
        QCOMPARE(ostratest::shortDashes(host.view.get()), QStringList());
        // The hint stays shown until the first link statistics arrive, and then hides.
        QLabel *hint = host.label("Link status appears when connected to a receiver.");
        QVERIFY(host.shown(hint));

        // The spy is set up after the send but before its wait. The frame is only read back once
        // the event loop runs inside stats.wait(), so the update is still caught.
        QVERIFY(rig.tx.sendLinkStatistics(0, -72, 150, -3, 0, 5, 2));
        QSignalSpy stats(rig.controller.get(), &corvane::CorvaneController::linkStatisticsUpdated);
        QVERIFY(stats.wait());
        QCOMPARE(host.stat("RSSI 1 (dBm)"), QString("—"));
        QCOMPARE(host.stat("RSSI 2 (dBm)"), QString("-72"));
        QCOMPARE(host.stat("Link Quality"), QString("100%"));
        QCOMPARE(host.stat("SNR (dB)"), QString("-3"));
        QCOMPARE(host.stat("TX Power"), QString("2"));
        QCOMPARE(host.stat("RF Mode"), QString("5"));
        // The RF mode value uses a fixed-pitch font.
        QVERIFY(QFontInfo(host.statLabel("RF Mode")->font()).fixedPitch());
        QVERIFY(!host.shown(hint));

        // Discovered parameters name the power: "Max Power" under its folder.
        rig.tx.setFields(SimulatedTransmitter::typicalFields());
        QVERIFY(host.discover());
        // TX Power now shows 100 from the discovered parameter, not the 2 given by the link
        // statistics.
        QCOMPARE(host.stat("TX Power"), QString("100"));
    }

    // The empty console's placeholder says what will come there: readable at 3:1 or better.
    void consolePlaceholderReads()
    {
        TransmitRig rig;
        Host host(rig);
        host.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.view.get()));
        QPlainTextEdit *console = host.console();
        QVERIFY(console->toPlainText().isEmpty());
        // The viewport is grabbed while the console is empty, so only the placeholder text is
        // drawn.
        const QImage image = console->viewport()->grab().toImage();
        // A 2-pixel margin is cut from each edge, so the frame border does not count as text.
        const double ratio = ostratest::textContrast(image, image.rect().adjusted(2, 2, -2, -2));
        // The ratio is printed on failure, to show how far it missed.
        QVERIFY2(ratio >= 3.0, qPrintable(QString::number(ratio)));
    }

    // The scrolled content and its scroll bar keep off the card's right edge and rounded bottom.
    void scrollKeepsOffTheEdges()
    {
        TransmitRig rig;
        Host host(rig);
        host.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.view.get()));
        QScrollArea *scroll = nullptr;
        // Keeps the last scroll area not named ostraDialogScroll. That is the content scroller,
        // not the dialog chrome's own.
        for (QScrollArea *area : host.view->findChildren<QScrollArea *>()) {
            if (area->objectName() != QLatin1String("ostraDialogScroll"))
                scroll = area;
        }
        QVERIFY(scroll);
        // The card: the dialog less the chrome's shadow room.
        const QRect card = host.view->layout()->contentsRect();
        QWidget *view = host.view.get();
        // The viewport's lower edge in dialog coordinates. card.bottom()+1 is the card's exclusive
        // lower edge, so the viewport must end at least 12 pixels above it to clear the rounded
        // corners.
        const int viewportBottom = scroll->viewport()->mapTo(view, QPoint(0, scroll->viewport()->height())).y();
        QVERIFY2(viewportBottom <= card.bottom() + 1 - 12, qPrintable(QString::number(viewportBottom)));
        QScrollBar *bar = scroll->verticalScrollBar();
        QVERIFY(bar->isVisible());
        // The bar's right edge, mapped into the dialog, must sit at least 4 pixels inside the
        // card's right edge.
        QVERIFY(bar->mapTo(view, QPoint(bar->width(), 0)).x() <= card.right() + 1 - 4);
    }

    // --- RF settings states ---

    void rfDiscovery()
    {
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        Host host(rig);
        host.view->showRfSettingsTab();
        host.view->show();
        QCOMPARE(host.banner(), IdleText);
        QStringList progress;
        // Progress texts are recorded only while the label is shown. Each discoveryProgress signal
        // adds every matching visible label.
        QObject::connect(host.manager(), &ElrsParameterManager::discoveryProgress, host.view.get(), [&] {
            for (QLabel *l : host.view->findChildren<QLabel *>()) {
                if (l->text().startsWith("Discovering parameters") && host.shown(l))
                    progress.append(l->text());
            }
        });
        host.button("Start configuring")->click();
        QVERIFY(rig.tx.waitForLine("CFGMODE ON"));
        host.retryTimeout();
        QVERIFY(rig.tx.waitForLine("WALKRF"));
        // Progress counts against 8, and both the first step and the sixth must have been shown on
        // the way to Ready.
        QVERIFY(rig.tx.waitFor([&] { return host.manager()->state() == ElrsParameterManager::Ready; }));
        QVERIFY(progress.contains("Discovering parameters… 1 / 8"));
        QVERIFY(progress.contains("Discovering parameters… 6 / 8"));
        QCOMPARE(host.banner(), QString());
        QVERIFY(host.shown(host.parameters()));
        QVERIFY(host.combo("Packet Rate")->isEnabled());

        // Stopping keeps the tree visible but disables its combos, and the banner switches to the
        // read-only text.
        host.button("Stop configuring")->click();
        QVERIFY(rig.tx.waitForLine("CFGMODE OFF"));
        QCOMPARE(host.banner(), ReadOnlyText);
        QVERIFY(host.shown(host.parameters()));
        QVERIFY(!host.combo("Packet Rate")->isEnabled());

        // A new view over the same manager opens read-only on the tree, built in a later pass.
        TransmissionView again(rig.controller.get(), &host.window);
        again.show();
        // The second view reads the manager's state when it is built. Its RF page is built in a
        // later pass, hence QTRY.
        QTRY_VERIFY(again.isPageBuilt(TransmissionView::RfSettingsTab));
        QCOMPARE(again.findChild<QFrame *>("stateBanner")->findChild<QLabel *>()->text(), ReadOnlyText);
    }

    void rfConfigOffDuringWait()
    {
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        Host host(rig);
        // Stop is pressed while still engaging, before the retry timeout. The banner returns to
        // idle at once.
        host.button("Start configuring")->click();
        QCOMPARE(host.banner(), EngagingText);
        host.button("Stop configuring")->click();
        QCOMPARE(host.banner(), IdleText);
        // A retry timeout that fires after stopping must start no walk: no WALKRF line is sent and
        // the manager stays Idle.
        host.retryTimeout();
        QVERIFY(rig.tx.waitForLine("CFGMODE OFF"));
        QCOMPARE(rig.tx.lineCount("WALKRF"), 0);
        QCOMPARE(host.manager()->state(), ElrsParameterManager::Idle);
    }

    // A walk that reads nothing falls back to the manual panel with the table's defaults.
    void rfManualPanel()
    {
        TransmitRig rig;
        rig.tx.setFields({});
        Host host(rig);
        QSignalSpy errors(host.manager(), &ElrsParameterManager::error);
        // With no fields the walk ends without Ready, so discover is false and the manager reports
        // at least one error.
        QVERIFY(!host.discover());
        QVERIFY(errors.size() >= 1);
        QVERIFY(host.shown(host.view->findChild<QFrame *>("manualPanel")));
        QCOMPARE(host.banner(), QString());
        QList<QComboBox *> combos = host.manualCombos();
        QStringList shown;
        for (QComboBox *box : combos) {
            shown << box->currentText();
            QVERIFY(box->isEnabled());
        }
        // The manual panel's table defaults, in combo order, are all editable even though nothing
        // was discovered.
        QCOMPARE(shown, (QStringList{"250Hz", "Std", "Wide", "50mW", "Off"}));
        QVERIFY(!host.shown(host.label("Press Start Configuring to send RF settings.")));

        // Two combos moved from their defaults count as two staged changes.
        combos.at(0)->setCurrentIndex(5);
        combos.at(3)->setCurrentIndex(2);
        QCOMPARE(host.unsaved(), QString("2 unsaved change(s)"));
        QVERIFY(host.shown(host.label("unsaved")));
        // Discard restores every combo to the table defaults and hides the apply bar.
        host.button("Discard")->click();
        shown.clear();
        for (QComboBox *box : combos)
            shown << box->currentText();
        QCOMPARE(shown, (QStringList{"250Hz", "Std", "Wide", "50mW", "Off"}));
        QCOMPARE(host.unsaved(), QString());

        // Applied blind, by field id.
        combos.at(4)->setCurrentIndex(1);
        rig.tx.clearRecords();
        host.button("Apply && restart")->click();
        QVERIFY(rig.tx.waitFor([&] { return !rig.tx.parameterWrites().isEmpty(); }));
        QCOMPARE(rig.tx.parameterWrites().first().field, quint8(7));
        QCOMPARE(rig.tx.parameterWrites().first().value, QByteArray(1, '\x01'));

        // Once configuring stops, the panel shows the "send RF settings" hint and its combos are
        // disabled.
        host.button("Stop configuring")->click();
        QVERIFY(host.shown(host.label("Press Start Configuring to send RF settings.")));
        QVERIFY(!combos.at(0)->isEnabled());
    }

    void rfErrorRetry_data()
    {
        QTest::addColumn<bool>("configuring");
        QTest::addColumn<bool>("readsNothing"); // the walk reads no parameter: the manual panel stands in
        QTest::addColumn<bool>("swapped"); // then a transmitter that answers nothing takes its place
        QTest::newRow("configuration mode on") << true << false << false;
        QTest::newRow("configuration mode off") << false << false << false;
        QTest::newRow("walk reads nothing") << true << true << false;
        QTest::newRow("walk reads nothing, then a silent transmitter") << true << true << true;
    }

    // An error that came while discovering shows once the discovery stopped without a result;
    // Retry reads the module again, out of configuration mode by starting it first.
    void rfErrorRetry()
    {
        QFETCH(bool, configuring);
        QFETCH(bool, readsNothing);
        QFETCH(bool, swapped);
        TransmitRig rig;
        // With readsNothing the walk reads no field. moduleFields is put back afterwards so the
        // Retry walk finds parameters.
        rig.tx.setFields(readsNothing ? QList<SimulatedTransmitter::Field>{} : moduleFields());
        Host host(rig);
        host.button("Start configuring")->click();
        QVERIFY(rig.tx.waitForLine("CFGMODE ON"));
        host.retryTimeout();
        QVERIFY(host.manager()->isDiscovering());
        if (readsNothing) {
            QVERIFY(rig.tx.waitFor([&] { return !host.manager()->isDiscovering(); }));
            rig.tx.setFields(moduleFields());
        } else {
            // A write from elsewhere (the mobile app) during the walk is refused; then the walk stops.
            QVERIFY(!host.manager()->setParameterByIndex("Packet Rate", 1));
            // With configuring the walk is aborted and config mode stays on; without it, Stop
            // configuring ends both.
            if (configuring)
                host.manager()->abortDiscovery();
            else
                host.button("Stop configuring")->click();
        }
        auto *error = host.view->findChild<QFrame *>("errorBanner");
        QVERIFY(host.shown(error));
        // Only the refused-write rows have a known error text. A walk that read nothing shows the
        // manager's own error.
        QVERIFY(readsNothing || error->findChild<QLabel *>()->text() == QString("ELRS parameters are not yet discovered."));
        QCOMPARE(host.banner(), QString());
        // "Use manual settings" is offered only when the panel is not already shown in place of
        // the tree.
        QCOMPARE(host.shown(host.button("Use manual settings")), !readsNothing);
        QVERIFY(!host.shown(host.parameters()));
        QCOMPARE(host.shown(host.view->findChild<QFrame *>("manualPanel")), readsNothing);
        if (swapped) {
            // A second simulated transmitter that never answers replaces the first. Four ID
            // retries make the controller give up with the warning ignored here. The silent banner
            // then replaces the error banner and the manual panel.
            SimulatedTransmitter silent(QStringLiteral("QORTX02"));
            silent.setSilent(true);
            rig.controller->disconnectTransmitter();
            QVERIFY(rig.controller->connectTransmitter(silent.portName(), 115200));
            QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
            for (int query = 0; query < 4; ++query)
                QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onDeviceIdRetry"));
            QCOMPARE(host.banner(), silentText(*rig.controller));
            QVERIFY(!host.shown(error));
            QVERIFY(!host.shown(host.view->findChild<QFrame *>("manualPanel")));
            return;
        }
        // Retry stays enabled after an error.
        QPushButton *retry = host.button("Retry");
        QVERIFY(retry->isEnabled());
        retry->click();
        // Out of config mode, Retry enters it first and waits to engage. Invoking the retry
        // timeout starts the walk.
        if (!configuring) {
            QVERIFY(rig.controller->isConfigMode());
            QCOMPARE(host.banner(), EngagingText);
            host.retryTimeout();
        }
        QVERIFY(host.manager()->isDiscovering());
        QVERIFY(!host.shown(error));
        QVERIFY(rig.tx.waitFor([&] { return host.manager()->state() == ElrsParameterManager::Ready; }));
        // Two WALKRF lines are expected: one from the first walk and one from Retry.
        QVERIFY(rig.tx.waitFor([&] { return rig.tx.lineCount("WALKRF") == 2; }));
        QVERIFY(host.shown(host.parameters()));
        QVERIFY(host.combo("Packet Rate")->isEnabled());
    }

    // Configuring waits while transmission runs. On a port known silent it asks the transmitter
    // again; the WiFi switch waits for an answer.
    void rfTransmitting_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("transmitting") << false;
        QTest::newRow("nothing answers on the port") << true;
    }

    void rfTransmitting()
    {
        QFETCH(bool, silent);
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        // On the silent row the transmitter never answers ID queries, and the port is only opened.
        // The other row starts the car, so transmission runs.
        rig.tx.setAnswersId(!silent);
        QVERIFY(silent ? rig.openTransmitter() : rig.startCar());
        Host host(rig, false);
        host.view->showRfSettingsTab();
        host.view->show();
        QCOMPARE(host.banner(), IdleText);
        // Four invoked ID retries make the controller give up on a silent port.
        if (silent) {
            QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
            for (int query = 0; query < 4; ++query)
                QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onDeviceIdRetry"));
        }
        QPushButton *configure = host.button("Start configuring");
        QPushButton *wifi = host.button("QOR Transmitter");
        // Configuring is blocked while transmitting but allowed on a silent port, where pressing
        // it asks the transmitter again. The WiFi switch stays disabled in both cases.
        QCOMPARE(configure->isEnabled(), silent);
        QVERIFY(!wifi->isEnabled());
        QString refused;
        // The refusal reason matches the situation: the silent message, or "Stop transmission
        // first".
        QVERIFY(!rig.controller->enterWifiUpdateMode(false, &refused));
        QCOMPARE(refused, silent ? rig.controller->transmitterSilentMessage() : QString("Stop transmission first"));
        QCOMPARE(configure->toolTip(), silent ? QString() : QString("Stop transmission first"));
        QCOMPARE(host.banner(), silent ? silentText(*rig.controller) : IdleText);
        if (silent) {
            // The transmitter now answers, so pressing Start configuring re-queries it, gets an
            // answer and begins engaging.
            rig.tx.setAnswersId(true);
            configure->click();
            QVERIFY(rig.tx.waitFor([&] { return rig.controller->isTransmitterAnswered(); }));
            QCOMPARE(host.banner(), EngagingText);
        } else {
            // Holding transmission enables Start configuring and clears its tooltip.
            rig.controller->stopTransmissionAndHold();
            QVERIFY(configure->isEnabled());
            QVERIFY(configure->toolTip().isEmpty());
            configure->click();
        }
        // Once configuring begins, both the WiFi button and Stop configuring are enabled.
        QVERIFY(wifi->isEnabled());
        QVERIFY(host.button("Stop configuring")->isEnabled());
    }

    // "Start configuring" pressed before the transmitter has answered: once its ID queries give
    // up, configuring ends with the search, and the tab names the silent port and how to try
    // again. The big button, pressed from the keyboard, asks the transmitter again.
    void rfSilentEndsSearch_data()
    {
        QTest::addColumn<bool>("discovering");
        QTest::newRow("while discovering") << true;
        QTest::newRow("while engaging the module") << false;
    }

    void rfSilentEndsSearch()
    {
        QFETCH(bool, discovering);
        TransmitRig rig;
        // Nothing answers on the port at all, not even the ID query.
        rig.tx.setSilent(true);
        rig.tx.setFields(moduleFields());
        Host host(rig);
        host.view->showRfSettingsTab();
        host.view->show();
        host.button("Start configuring")->click();
        QCOMPARE(host.banner(), EngagingText);
        const QString progress = QStringLiteral("Discovering parameters… 0 / 8");
        // On the discovering row the walk has started and shows 0 / 8 before the ID queries give
        // up. On the other row the search ends while still engaging.
        if (discovering) {
            host.retryTimeout();
            QVERIFY(rig.tx.waitForLine("WALKRF"));
            QVERIFY(host.shown(host.label(progress)));
        }
        QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
        for (int query = 0; query < 4; ++query)
            QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onDeviceIdRetry"));
        // Giving up leaves config mode and stops any discovery. The progress label, error banner
        // and manual panel are all hidden, and only the silent banner remains.
        QVERIFY(!rig.controller->isConfigMode());
        QVERIFY(!host.manager()->isDiscovering());
        QCOMPARE(host.banner(), silentText(*rig.controller));
        QVERIFY(!host.shown(host.label(progress)));
        QVERIFY(!host.shown(host.view->findChild<QFrame *>("errorBanner")));
        QVERIFY(!host.shown(host.view->findChild<QFrame *>("manualPanel")));
        QPushButton *configure = host.button("Start configuring");
        QVERIFY(configure && configure->isEnabled());
        rig.tx.setSilent(false);
        // Space on the focused button presses it as a click would. The transmitter answers this
        // time, so the tab is engaging again.
        configure->setFocus();
        QTest::keyClick(configure, Qt::Key_Space);
        QVERIFY(rig.tx.waitFor([&] { return rig.controller->isTransmitterAnswered(); }));
        QVERIFY(rig.controller->isConfigMode());
        QCOMPARE(host.banner(), EngagingText);
    }

    // --- parameters ---

    void parameterTreeLeavesOutBindAndCommands_data()
    {
        QTest::addColumn<QByteArray>("bind");
        QTest::addColumn<int>("parent");
        // The same bind entry is placed at the top, under the "Radio" folder (id 2) and under
        // parent 9, and it must vanish in each case whatever its letter case.
        QTest::newRow("Bind at the top") << QByteArray("Bind") << 0;
        QTest::newRow("BIND in a folder") << QByteArray("BIND") << 2;
        QTest::newRow("bInD under a value") << QByteArray("bInD") << 9;
    }

    // Binding and commands are never one combo pick away: they get no row at all.
    void parameterTreeLeavesOutBindAndCommands()
    {
        QFETCH(QByteArray, bind);
        QFETCH(int, parent);
        using T = SimulatedTransmitter;
        QList<T::Field> fields = moduleFields();
        // Slot 4 holds the id 5 bind entry of moduleFields. A command under the folder is added as
        // id 7.
        fields[4] = {5, T::textSelectionEntry(quint8(parent), bind, {"Off", "On"}, 0, 0, 1, 0)};
        fields.append({7, T::commandEntry(2, "Enable Rx WiFi")});
        TransmitRig rig;
        rig.tx.setFields(fields);
        Host host(rig);
        QVERIFY(host.discover());
        // The manager still holds all seven fields. Only the tree leaves out the bind and command
        // entries.
        QCOMPARE(host.manager()->parameters().size(), 7);
        QStringList shown;
        QTreeWidget *tree = host.parameters();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = tree->topLevelItem(i);
            shown << item->text(0);
            // Children are indented by two spaces so the expected list shows the nesting.
            for (int j = 0; j < item->childCount(); ++j)
                shown << "  " + item->child(j)->text(0);
        }
        // The folder comes first with its one child. The WiFi commands and the bind entry have no
        // row.
        QCOMPARE(shown, (QStringList{"Radio", "  Max Power", "Packet Rate", "Model Id"}));
        QVERIFY(!host.row(QString::fromLatin1(bind)));
    }

    void parameterStaging()
    {
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        Host host(rig);
        QVERIFY(host.discover());
        // Choosing a value other than the module's shows "(unsaved)". Choosing the module's own
        // "250Hz" again drops the staged change instead of staging a second one.
        host.choose("Packet Rate", "100Hz Full");
        QCOMPARE(host.rowLabel("Packet Rate")->text(), QString("(unsaved)"));
        QVERIFY(host.shown(host.rowLabel("Packet Rate")));
        QCOMPARE(host.unsaved(), QString("1 unsaved change(s)"));
        host.choose("Packet Rate", "250Hz");
        QVERIFY(!host.shown(host.rowLabel("Packet Rate")));
        QCOMPARE(host.unsaved(), QString());

        host.choose("Packet Rate", "50Hz");
        host.choose("Max Power", "25");
        // Tree and manual-panel changes share one count: two tree picks and one manual combo make
        // 3.
        host.manualCombos().at(2)->setCurrentIndex(1);
        QCOMPARE(host.unsaved(), QString("3 unsaved change(s)"));
        host.button("Discard")->click();
        QCOMPARE(host.combo("Packet Rate")->currentText(), QString("250Hz"));
        QCOMPARE(host.unsaved(), QString());

        // Staged while read-only: counted, but the bar stays hidden.
        host.button("Stop configuring")->click();
        QCOMPARE(host.banner(), ReadOnlyText);
        // In read-only mode the pick is staged through the slot, but the apply bar stays hidden.
        host.view->onComboActivated("Packet Rate", 0);
        QCOMPARE(host.unsaved(), QString());
    }

    void parameterApply()
    {
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        Host host(rig);
        QVERIFY(host.discover());
        host.choose("Packet Rate", "100Hz Full");
        host.choose("Max Power", "25");
        rig.tx.clearRecords();
        // Both staged writes are sent. Their order is not fixed, so the list is sorted by field
        // before comparing.
        host.button("Apply && restart")->click();
        QVERIFY(rig.tx.waitFor([&] { return rig.tx.parameterWrites().size() >= 2; }));
        QList<QPair<int, int>> written;
        for (const auto &write : rig.tx.parameterWrites())
            written.append({write.field, quint8(write.value.at(0))});
        std::sort(written.begin(), written.end());
        // "100Hz Full" is index 1 of Packet Rate (field 1), and "25" is index 1 of Max Power
        // (field 3).
        QCOMPARE(written, (QList<QPair<int, int>>{{1, 1}, {3, 1}}));
        QVERIFY(!host.shown(host.rowLabel("Packet Rate")));
        QCOMPARE(host.combo("Packet Rate")->currentText(), QString("100Hz Full"));
        // Applying does not leave config mode by itself. That waits until the applied notice is
        // shown, which is invoked next.
        QCOMPARE(rig.tx.lineCount("CFGMODE OFF"), 0);

        QMetaObject::invokeMethod(host.view.get(), "showAppliedNotice", Qt::DirectConnection);
        QVERIFY(rig.tx.waitForLine("CFGMODE OFF"));
        QVERIFY(host.shown(host.label("✓ Configuration applied")));
        QCOMPARE(host.banner(), ReadOnlyText);
    }

    void parameterWriteFeedback()
    {
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        Host host(rig);
        QVERIFY(host.discover());
        QSignalSpy errors(host.manager(), &ElrsParameterManager::error);

        // The module's range stops at "50": the write is refused and the old value comes back.
        host.choose("Max Power", "100");
        host.button("Apply && restart")->click();
        QCOMPARE(host.rowLabel("Max Power")->text(), QString("Write refused"));
        QCOMPARE(host.combo("Max Power")->currentText(), QString("50"));
        QVERIFY(host.combo("Max Power")->isEnabled());
        QCOMPARE(errors.size(), 1);

        // Sent but never confirmed.
        host.choose("Packet Rate", "150Hz");
        {
            // Blocking the manager's signals hides the write confirmation, so the row stays
            // pending with its combo disabled until the timeout slot is invoked.
            const QSignalBlocker silent(host.manager());
            host.button("Apply && restart")->click();
        }
        QCOMPARE(host.rowLabel("Packet Rate")->text(), QString("(pending…)"));
        QVERIFY(!host.combo("Packet Rate")->isEnabled());
        host.view->onWriteTimeout("Packet Rate");
        // On timeout the row says "Write failed", the combo shows the module's value again and it
        // becomes editable.
        QCOMPARE(host.rowLabel("Packet Rate")->text(), QString("Write failed"));
        QCOMPARE(host.combo("Packet Rate")->currentText(), QString("250Hz"));
        QVERIFY(host.combo("Packet Rate")->isEnabled());
    }

    // --- sensors ---

    void sensorList()
    {
        TransmitRig rig;
        Host host(rig);
        // Rows keep the order of the ids given, so row 1 is GSpd, the only pinned sensor.
        setSensors(rig, {"RQly", "GSpd"}, {"GSpd"});
        host.tick();
        QTreeWidget *list = host.sensors();
        QCOMPARE(list->topLevelItemCount(), 2);
        QVERIFY(host.label("2 sensors"));
        QTreeWidgetItem *never = list->topLevelItem(1);
        QCOMPARE(never->text(0), QString("GSpd label"));
        // With no value yet the row shows an em dash, drawn in the text face rather than the mono
        // one.
        QCOMPARE(never->text(1), QString("—"));
        // The list's mono face, or the text face for no value, as its rows are drawn.
        list->ensurePolished();
        const auto fixedPitch = [list](QTreeWidgetItem *item) {
            return QFontInfo(item->font(1).resolve(list->font())).fixedPitch();
        };
        QVERIFY(!fixedPitch(never));
        QCOMPARE(never->checkState(0), Qt::Checked);

        QVERIFY(rig.tx.sendLinkStatistics(-60, -61, 99, 7));
        // The statistics frame fills the RQly row with 99 %, and that value is drawn in the mono
        // face.
        QVERIFY(rig.tx.waitFor([&] {
            host.tick();
            return list->topLevelItem(0)->text(1) != QString("—");
        }));
        QCOMPARE(list->topLevelItem(0)->text(1), QString("99 %"));
        QVERIFY(fixedPitch(list->topLevelItem(0)));
    }

    void sensorTicks()
    {
        TransmitRig rig;
        Host host(rig);
        // Pinned in another order than the rows, and one pin without a row.
        setSensors(rig, {"AAAA", "BBBB", "CCCC"}, {"CCCC", "GONE", "AAAA"});
        QSignalSpy dashboard(rig.controller.get(), &corvane::CorvaneController::telemetryDashboardChanged);
        // Loading the sensors must not emit telemetryDashboardChanged.
        host.tick();
        QCOMPARE(dashboard.size(), 0);

        // From the keyboard: Tab from "Delete all" reaches the list, and Space ticks a row.
        host.view->show();
        // Key clicks need an active window, since focus changes only happen there.
        QApplication::setActiveWindow(host.view.get());
        QVERIFY(QTest::qWaitForWindowActive(host.view.get()));
        host.button("Delete all")->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), host.sensors());
        // Space unticks row 0, AAAA. Pins are rebuilt as ticked rows in row order, then pins
        // without a row in their old order: CCCC then GONE. The second Space ticks it again.
        QTest::keyClick(host.sensors(), Qt::Key_Space);
        QCOMPARE(rig.controller->telemetryDashboard(), (QStringList{"CCCC", "GONE"}));
        QTest::keyClick(host.sensors(), Qt::Key_Space);

        // Ticking BBBB gives all three rows in row order, AAAA, BBBB, CCCC, followed by the
        // row-less pin GONE.
        host.sensors()->topLevelItem(1)->setCheckState(0, Qt::Checked);
        QCOMPARE(rig.controller->telemetryDashboard(), (QStringList{"AAAA", "BBBB", "CCCC", "GONE"}));
        host.sensors()->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
        QCOMPARE(rig.controller->telemetryDashboard(), (QStringList{"BBBB", "CCCC", "GONE"}));

        // "Delete all" keeps the pins; a sensor ticked afterwards keeps them too.
        ModalAnswerer answer;
        // ModalAnswerer answers the confirmation dialog with Yes, which lets Delete all go ahead.
        answer.press("Yes");
        host.button("Delete all")->click();
        QCOMPARE(answer.records().at(0).title, QString("Delete all sensors"));
        host.tick();
        QCOMPARE(host.sensors()->topLevelItemCount(), 0);
        Profile *profile = rig.controller->profileManager()->mutableActiveProfile();
        profile->telemetrySensors = {{"DDDD", "DDDD label", QString()}};
        rig.controller->loadTelemetrySensors();
        host.tick();
        // After Delete all, the pins of the deleted rows remain as row-less pins. Ticking DDDD
        // puts it first because it is the only row, with BBBB, CCCC and GONE after it in their old
        // order.
        host.sensors()->topLevelItem(0)->setCheckState(0, Qt::Checked);
        QCOMPARE(rig.controller->telemetryDashboard(), (QStringList{"DDDD", "BBBB", "CCCC", "GONE"}));
    }

    void sensorRenameAndDelete()
    {
        TransmitRig rig;
        Host host(rig);
        setSensors(rig, {"RQly", "GSpd"}, {});
        rig.controller->renameTelemetrySensor("RQly", "Quality");
        host.tick();
        QTreeWidget *list = host.sensors();
        QCOMPARE(list->topLevelItem(0)->text(0), QString("Quality"));
        // The label, from the profile file, set apart from the words after it.
        QCOMPARE(list->topLevelItem(0)->toolTip(0), QString("\u2068RQly label\u2069 (renamed). Right-click to rename or delete."));
        const QPoint at = list->visualItemRect(list->topLevelItem(0)).center();

        ModalAnswerer answer;
        // Answers are queued in order: the menu pick, then the text for the rename dialog. Records
        // 0 and 1 are the menu and the input dialog.
        answer.press("Rename…");
        answer.type("  RQly label  ");
        emit list->customContextMenuRequested(at);
        QTRY_COMPARE(answer.pending(), 0);
        QCOMPARE(answer.records().at(0).entries, (QStringList{"Rename…", "Delete"}));
        QCOMPARE(answer.records().at(1).title, QString("Rename sensor"));
        QCOMPARE(answer.records().at(1).text, QString("Name for \u2068RQly label\u2069 (leave empty for the default):"));
        QCOMPARE(answer.records().at(1).preset, QString("Quality"));
        // The typed name, once trimmed, equals the default label, so it is stored as an empty name
        // and the row shows the label.
        QVERIFY(rig.controller->findTelemetrySensor("RQly").name.isEmpty());
        host.tick();
        QCOMPARE(list->topLevelItem(0)->text(0), QString("RQly label"));
        // A name is held to the length the API's import takes.
        answer.press("Rename…");
        // Records 2 and 3. A name of 5000 characters is cut to ProfileName::MaxLength.
        answer.type(QString(5000, 'q'));
        emit list->customContextMenuRequested(at);
        QTRY_COMPARE(answer.pending(), 0);
        QCOMPARE(rig.controller->findTelemetrySensor("RQly").name, QString(corvane::ProfileName::MaxLength, 'q'));
        // A name the name rule refuses is asked again, as typed, after the reason.
        answer.press("Rename…");
        // Records 4 to 7: the menu, the input with U+202E, the reason for refusing it answered
        // with OK (record 6), and the input asked again with the rejected text preset (record 7),
        // which is then cancelled.
        answer.type("Mine\u202E");
        answer.press("OK");
        answer.cancel();
        emit list->customContextMenuRequested(at);
        QTRY_COMPARE(answer.pending(), 0);
        QCOMPARE(answer.records().at(6).text, corvane::ProfileName::forbiddenCharacterMessage(corvane::ProfileName::Of::TelemetrySensor));
        QCOMPARE(answer.records().at(7).preset, QString("Mine\u202E"));
        // The cancelled rename leaves the previous name in place.
        QCOMPARE(rig.controller->findTelemetrySensor("RQly").name, QString(corvane::ProfileName::MaxLength, 'q'));

        answer.press("Delete");
        // Deleting the second row, GSpd, leaves one row after the tick.
        emit list->customContextMenuRequested(list->visualItemRect(list->topLevelItem(1)).center());
        QTRY_COMPARE(answer.pending(), 0);
        QVERIFY(rig.controller->findTelemetrySensor("GSpd").id.isEmpty());
        host.tick();
        QCOMPARE(list->topLevelItemCount(), 1);

        // "Delete all" on an empty list asks nothing.
        rig.controller->clearTelemetrySensors();
        ModalAnswerer unused;
        // Cancel is queued but must never be used. No dialog is recorded even after a short wait.
        unused.cancel();
        host.button("Delete all")->click();
        QTest::qWait(30);
        QVERIFY(unused.records().isEmpty());
    }

    // --- closing and WiFi ---

    void closeLeavesConfigMode()
    {
        TransmitRig rig;
        Host host(rig);
        // The view is opened as a dialog so that its chrome close button works.
        host.view->open();
        host.button("Start configuring")->click();
        QVERIFY(rig.tx.waitForLine("CFGMODE ON"));
        QPushButton *chromeClose = nullptr;
        // The chrome's close button is the push button with the iconRound property. If several
        // have it, the last found is used.
        for (QPushButton *b : host.view->findChildren<QPushButton *>()) {
            if (b->property("iconRound").toBool())
                chromeClose = b;
        }
        chromeClose->click();
        QVERIFY(!host.view->isVisible());
        QVERIFY(rig.tx.waitForLine("CFGMODE OFF"));
        // After the wait, processing must still show exactly one CFGMODE OFF, not a second one
        // from another close path.
        QTest::qWait(50);
        rig.tx.process();
        QCOMPARE(rig.tx.lineCount("CFGMODE OFF"), 1);
        QVERIFY(!rig.controller->isConfigMode());
    }

    void wifiButtons()
    {
        TransmitRig rig;
        Host host(rig, false);
        const QList<QPushButton *> buttons{host.button("QOR Transmitter"), host.button("QOR Receiver")};
        const auto enabled = [&] { return buttons.at(0)->isEnabled() && buttons.at(1)->isEnabled(); };
        const auto disabled = [&] { return !buttons.at(0)->isEnabled() && !buttons.at(1)->isEnabled(); };
        // Both WiFi buttons need an open port and no running transmission.
        QVERIFY(disabled());
        QVERIFY(rig.openTransmitter());
        QVERIFY(enabled());
        QVERIFY(rig.connectCar() && rig.start());
        QVERIFY(disabled());
        rig.controller->stopTransmissionAndHold();
        QVERIFY(enabled());

        ModalAnswerer answer;
        // Answering No leaves no switch pending. Record 0 is that question.
        answer.press("No");
        buttons.at(1)->click();
        QCOMPARE(answer.records().at(0).text,
                 QString("Put the QOR Receiver in WiFi update mode? The car must be on and linked; the link drops "
                         "until you power-cycle the car."));
        QVERIFY(!rig.controller->isWifiSwitchPending());

        // Record 1 is the Yes to the transmitter question and record 2 the OK notice that follows.
        // The buttons stay disabled while the switch is pending.
        answer.press("Yes");
        answer.press("OK");
        buttons.at(0)->click();
        QVERIFY(rig.controller->isWifiSwitchPending());
        QVERIFY(disabled());
        QSignalSpy sent(rig.controller.get(), &corvane::CorvaneController::elrsWifiModeSent);
        // The switch takes 4.5 s, longer when the program is held back.
        QTRY_VERIFY(!sent.isEmpty());
        QTRY_COMPARE(answer.pending(), 0);
        QCOMPARE(answer.records().at(2).text,
                 QString("The transmitter's radio is in WiFi update mode. Power-cycle the transmitter when you're done."));
        QVERIFY(enabled());
    }

    // Closing while the switch waits for its ELRS command leaves configuration mode only after it.
    void closeDuringWifiSwitch()
    {
        TransmitRig rig;
        Host host(rig);
        host.view->open();
        host.button("Start configuring")->click();
        QVERIFY(rig.tx.waitForLine("CFGMODE ON"));
        QString error;
        // The switch is started straight on the controller while in config mode.
        QVERIFY(rig.controller->enterWifiUpdateMode(false, &error));
        host.button("Close")->click();
        // Destroying the view must not leave config mode while the switch still needs it: field 16
        // is written first, and only then does one CFGMODE OFF follow.
        host.view.reset();
        QVERIFY(rig.controller->isConfigMode());
        QVERIFY(rig.tx.waitFor([&] { return !rig.tx.parameterWrites().isEmpty(); }));
        QCOMPARE(rig.tx.parameterWrites().first().field, quint8(16));
        QCOMPARE(rig.tx.lineCount("CFGMODE OFF"), 0);
        QVERIFY(rig.tx.waitForLine("CFGMODE OFF"));
        QVERIFY(!rig.controller->isConfigMode());
        QTest::qWait(50);
        rig.tx.process();
        QCOMPARE(rig.tx.lineCount("CFGMODE OFF"), 1);
    }

    // "Close" stays in view below the tabs, on every tab, however far their content scrolls.
    void closeStaysInView()
    {
        TransmitRig rig;
        Host host(rig);
        host.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.view.get()));
        QPushButton *close = host.button("Close");
        QVERIFY(close);
        // No ancestor of Close may be a scroll area, so scrolling a page never moves it.
        for (QWidget *w = close->parentWidget(); w; w = w->parentWidget())
            QVERIFY2(!qobject_cast<QAbstractScrollArea *>(w), qPrintable(w->objectName()));
        // Close lies entirely within the view's rectangle.
        QVERIFY(QRect(QPoint(), host.view->size()).contains(QRect(close->mapTo(host.view.get(), QPoint()), close->size())));
        QVERIFY(close->isVisible());
    }

    // An opening builds the tab it shows; the other pages come when chosen or one per pass after
    // the dialog shows, and are there whichever comes first.
    void pagesBuiltWhenShown_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<int>("chosen");
        QTest::newRow("telemetry, then shown") << int(TransmissionView::TelemetryTab) << -1;
        QTest::newRow("RF settings, then shown") << int(TransmissionView::RfSettingsTab) << -1;
        QTest::newRow("receiver") << int(TransmissionView::ReceiverTab) << -1;
        QTest::newRow("telemetry, then the receiver tab")
            << int(TransmissionView::TelemetryTab) << int(TransmissionView::ReceiverTab);
        QTest::newRow("receiver, then the telemetry tab")
            << int(TransmissionView::ReceiverTab) << int(TransmissionView::TelemetryTab);
    }

    void pagesBuiltWhenShown()
    {
        QFETCH(int, shown);
        QFETCH(int, chosen);
        TransmitRig rig;
        // Made without a parent and not shown, so only the page of the given tab is built.
        TransmissionView view(rig.controller.get(), nullptr, TransmissionView::Tab(shown));
        const auto receiverPanels = [&] { return view.findChildren<corvane::ReceiverSettingsPanel *>().size(); };
        const auto built = [&] {
            int count = 0;
            for (const auto tab : {TransmissionView::TelemetryTab, TransmissionView::RfSettingsTab,
                                   TransmissionView::ReceiverTab})
                count += view.isPageBuilt(tab) ? 1 : 0;
            return count;
        };
        QCOMPARE(view.findChild<QTabWidget *>()->currentIndex(), shown);
        // The receiver panel exists only on the receiver page, so it counts one only when that tab
        // was built.
        QCOMPARE(receiverPanels(), shown == TransmissionView::ReceiverTab ? 1 : 0);
        QCOMPARE(built(), 1);
        QVERIFY(view.isPageBuilt(TransmissionView::Tab(shown)));
        const auto telemetryCards = [&] {
            QWidget *page = view.findChild<QTabWidget *>()->widget(0);
            // A built telemetry page has three cards as direct QFrame children, and an unbuilt one
            // has none.
            return page->findChildren<QFrame *>(QString(), Qt::FindDirectChildrenOnly).size();
        };
        QCOMPARE(telemetryCards(), shown == TransmissionView::TelemetryTab ? 3 : 0);
        if (chosen >= 0) {
            // Switching tabs builds the chosen page at once, so both the telemetry cards and the
            // receiver panel are present with two pages built.
            view.findChild<QTabWidget *>()->setCurrentIndex(chosen);
            QCOMPARE(receiverPanels(), 1);
            QCOMPARE(telemetryCards(), 3);
            QCOMPARE(built(), 2);
        }
        view.show();
        // Showing builds nothing more: the other pages come in the passes after, and the page
        // painted first (laid out as the event loop does before it paints) looks the same once
        // they have come.
        QCOMPARE(built(), chosen >= 0 ? 2 : 1);
        // Four layout passes do what the event loop does before painting, and must build nothing
        // more.
        for (int pass = 0; pass < 4; ++pass)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(built(), chosen >= 0 ? 2 : 1);
        const QImage first = view.grab().toImage();
        // The rest is built in later passes. The grab taken before must match the one taken after,
        // so late pages do not shift the page shown first.
        QTRY_COMPARE(built(), 3);
        QCOMPARE(receiverPanels(), 1);
        QCOMPARE(telemetryCards(), 3);
        auto *tabs = view.findChild<QTabWidget *>();
        QVERIFY(view.findChild<corvane::ReceiverSettingsPanel *>()->isVisibleTo(tabs->widget(2)));
        QVERIFY(ostratest::withText<QPushButton>(tabs->widget(0), "Delete all")->isVisibleTo(tabs->widget(0)));
        QVERIFY(view.findChild<QFrame *>("stateBanner")->isVisibleTo(tabs->widget(1)));
        // Tab reaches "Close" after every control of the pages, those made later too.
        QTRY_VERIFY(ostratest::withText<QPushButton>(tabs->widget(2), "Live stream"));
        QTRY_VERIFY(closeLastInTabOrder(view));
        QCOMPARE(view.grab().toImage(), first);
    }

    // Opened while the channel stream ticks, the page shown is built in the slacks after the ticks
    // before anything shows, and looks as one built at once.
    void openedWhileTicking_data()
    {
        QTest::addColumn<int>("shown");
        QTest::newRow("telemetry") << int(TransmissionView::TelemetryTab);
        QTest::newRow("RF settings") << int(TransmissionView::RfSettingsTab);
        QTest::newRow("receiver") << int(TransmissionView::ReceiverTab);
    }

    void openedWhileTicking()
    {
        QFETCH(int, shown);
        TransmitRig rig;
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTimer ticks;
        // A 7 ms timer feeds TickPace ticks, standing for a running channel stream.
        ticks.setInterval(7);
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        QList<QImage> pictures;
        for (const bool ticking : {false, true}) {
            if (ticking) {
                ticks.start();
                QTRY_VERIFY(pace->isTicking());
            } else {
                // The first, non-ticking pass waits until ticks from an earlier row have stopped,
                // so its view is built at once.
                QTRY_VERIFY(!pace->ticksComing()); // the ticks of an earlier row are over
            }
            // Made while ticks come, the page is built in the slacks after: nothing runs
            // meanwhile inside its making.
            QSignalSpy slacks(pace, &ostra::TickPace::slack);
            TransmissionView view(rig.controller.get(), nullptr, TransmissionView::Tab(shown));
            QCOMPARE(slacks.count(), 0);
            // With ticks coming, construction defers the page and emits no slack signal. The page
            // appears in the slacks between ticks.
            QCOMPARE(view.isPageBuilt(TransmissionView::Tab(shown)), !ticking);
            QTRY_VERIFY(view.isPageBuilt(TransmissionView::Tab(shown)));
            // Ticks stop before showing, so the two passes are pictured under the same conditions
            // and must give equal images.
            ticks.stop();
            view.show();
            QVERIFY(QTest::qWaitForWindowExposed(&view));
            pictures.append(view.grab().toImage());
            // The other pages follow, the receiver's folded settings in passes of their own, and
            // Tab still reaches Close last.
            QTRY_VERIFY(view.findChild<corvane::ReceiverSettingsPanel *>()
                        && view.findChild<corvane::ReceiverSettingsPanel *>()->isBuilt());
            QTRY_VERIFY(closeLastInTabOrder(view));
        }
        QCOMPARE(pictures.at(1), pictures.at(0));
    }

    // What the controller says while a page is not built yet is on the page once it is.
    void valuesBeforePageBuilt_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("news");
        // Each row shows a tab other than the page the news is for, so that page is not yet built
        // when the news arrives.
        QTest::newRow("link statistics") << int(TransmissionView::ReceiverTab) << "link";
        QTest::newRow("console lines and frames") << int(TransmissionView::RfSettingsTab) << "console";
        QTest::newRow("discovery progress") << int(TransmissionView::TelemetryTab) << "progress";
        QTest::newRow("a walk that read nothing") << int(TransmissionView::TelemetryTab) << "manual";
        QTest::newRow("sensors, before any refresh") << int(TransmissionView::ReceiverTab) << "sensors";
    }

    void valuesBeforePageBuilt()
    {
        QFETCH(int, shown);
        QFETCH(QString, news);
        TransmitRig rig;
        QVERIFY(rig.openTransmitter());
        TransmissionView view(rig.controller.get(), nullptr, TransmissionView::Tab(shown));
        if (news == "link") {
            corvane::LinkStatistics stats;
            stats.uplinkRssi1 = -48;
            stats.linkQuality = 97;
            // The statistics reach the view before its telemetry page exists and must show once
            // the page is built.
            view.onLinkStatisticsUpdated(stats);
        } else if (news == "console") {
            view.onTransmitterTextLine("HELLO");
            view.onCrsfFrameReceived(0x07, bytes("0102"));
            QMetaObject::invokeMethod(&view, "refreshCounters", Qt::DirectConnection);
        } else if (news == "sensors") {
            setSensors(rig, {"RQly", "GSpd"}, {});
        } else if (news == "progress") {
            view.onDiscoveryStarted();
            view.onDiscoveryProgress(3, 8);
        } else {
            view.onManagerError("Nothing read");
        }
        // Link, console and sensor news belong to the telemetry page. Progress and error news
        // belong to the RF page.
        const bool telemetryNews = news == "link" || news == "console" || news == "sensors";
        QVERIFY(!view.isPageBuilt(telemetryNews ? TransmissionView::TelemetryTab : TransmissionView::RfSettingsTab));
        // Building every page must apply what arrived before.
        view.finishBuilding();
        // The sensor list is checked straight after building, before any counter refresh.
        if (news == "sensors") {
            auto *sensors = view.findChild<QTabWidget *>()->widget(0)->findChild<QTreeWidget *>();
            QCOMPARE(sensors->topLevelItemCount(), 2);
            return;
        }
        QMetaObject::invokeMethod(&view, "refreshCounters", Qt::DirectConnection);
        // Shown as far as the view decides (the tab holding it is another), or only there.
        const auto labelled = [&](const QString &text, bool shownToo = true) {
            for (QLabel *l : view.findChildren<QLabel *>()) {
                if (l->text() == text && (!shownToo || !l->isHidden()))
                    return true;
            }
            return false;
        };
        if (news == "link") {
            QVERIFY(labelled("-48"));
            QVERIFY(labelled("97%"));
        } else if (news == "console") {
            auto *console = view.findChild<QTabWidget *>()->widget(0)->findChild<QPlainTextEdit *>();
            QVERIFY(console->toPlainText().contains("HELLO"));
            QVERIFY(console->toPlainText().contains("VARIO"));
            QVERIFY(labelled("1 frames"));
        } else if (news == "progress") {
            QVERIFY(labelled("Discovering parameters… 3 / 8", false));
        } else {
            // An error before the RF page exists still leads to the manual panel with the error
            // text once the page is built.
            QVERIFY(!view.findChild<QFrame *>("manualPanel")->isHidden());
            QVERIFY(labelled("Nothing read"));
        }
    }

    // The tab widget measures the page it shows; a hidden one is not laid out for every width.
    void heightForWidthAsksTheShownPage()
    {
        struct Page : QWidget
        {
            mutable int asked = 0;
            // Counts each height-for-width query, to show whether the tab widget asked this page.
            int heightForWidth(int width) const override { return ++asked, QWidget::heightForWidth(width); }
        };
        corvane::CurrentPageTabWidget tabs;
        auto *tall = new Page;
        auto *hidden = new Page;
        for (Page *page : {tall, hidden}) {
            // The tall page wraps 40 repetitions of the text and the short one 4, so at 300 pixels
            // wide their heights differ.
            auto *label = new QLabel(QString("Wrapped text ").repeated(page == tall ? 40 : 4), page);
            label->setWordWrap(true);
            (new QVBoxLayout(page))->addWidget(label);
        }
        tabs.addTab(tall, "tall");
        tabs.addTab(hidden, "short");
        for (const int current : {0, 1}) {
            tabs.setCurrentIndex(current);
            Page *other = current == 0 ? hidden : tall;
            other->asked = 0;
            // The page not shown is never asked. With the tall page current the height equals
            // QTabWidget's own. With the short one it is smaller, and never larger.
            const int height = tabs.heightForWidth(300);
            QCOMPARE(other->asked, 0);
            // The tallest shown: the height Qt's own sum gives; a shorter one: less.
            QCOMPARE(height == tabs.QTabWidget::heightForWidth(300), current == 0);
            QVERIFY(height <= tabs.QTabWidget::heightForWidth(300));
        }
    }

    // --- pictures ---

    void render_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"telemetry", "telemetry-no-link", "receiver", "rf-idle", "rf-discovering", "rf-editable", "rf-manual",
              "rf-silent", "rf-silent-search"})
            QTest::newRow(name) << QString(name);
    }

    void render()
    {
        QFETCH(QString, name);
        TransmitRig rig;
        rig.tx.setFields(moduleFields());
        // rf-silent opens a port whose transmitter never answers ID queries. rf-silent-search has
        // no answer at all.
        rig.tx.setAnswersId(name != "rf-silent");
        rig.tx.setSilent(name == "rf-silent-search");
        Host host(rig);
        // The host window is hidden so that the view is pictured as its own window.
        host.window.hide();
        if (name == "telemetry") {
            setSensors(rig, {"RQly", "1RSS", "GSpd"}, {"RQly"});
            rig.controller->renameTelemetrySensor("GSpd", "Speed");
            QVERIFY(rig.tx.sendLinkStatistics(-48, -51, 100, 9));
            host.commandLine()->setText("STATUS");
            QTest::keyClick(host.commandLine(), Qt::Key_Return);
            QVERIFY(rig.tx.waitFor([&] {
                host.tick();
                return host.consoleLines().size() >= 2;
            }));
            // Two extra frames are fed after the command, so the console shows decoded summaries
            // as well.
            host.view->onCrsfFrameReceived(0x1E, bytes("0064FF9C0000"));
            host.view->onCrsfFrameReceived(0x23, bytes("07 03E8 FE0C 0000"));
            host.tick();
        } else if (name == "receiver") {
            host.view->showReceiverTab();
        } else if (name.startsWith("rf-")) {
            host.view->showRfSettingsTab();
            if (name == "rf-discovering") {
                // A module that starts its walk and takes its time.
                rig.tx.scriptReplies("WALKRF", {"WALK: starting\r\n"});
                host.button("Start configuring")->click();
                host.retryTimeout();
                host.view->onDiscoveryProgress(3, 8);
            } else if (name == "rf-editable") {
                QVERIFY(host.discover());
                host.choose("Packet Rate", "100Hz Full");
            } else if (name == "rf-manual") {
                rig.tx.setFields({});
                QVERIFY(!host.discover());
                host.manualCombos().at(3)->setCurrentIndex(2);
            } else if (name.startsWith("rf-silent")) {
                // rf-silent-search starts configuring first, so the ID queries give up in the
                // middle of the search.
                if (name == "rf-silent-search") {
                    host.button("Start configuring")->click();
                    host.retryTimeout();
                }
                QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
                for (int query = 0; query < 4; ++query)
                    QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onDeviceIdRetry"));
            }
        }
        host.view->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.view.get()));
        // Gives painting a moment to settle before the grab.
        QTest::qWait(60);
        QVERIFY(host.view->grab().toImage().save(picture(name)));
    }

    // Passes at once under the dark theme. Otherwise runDarkTwin must succeed for the "dialogs"
    // group with the render function.
    void renderDark() { QVERIFY(ostra::isDarkTheme() || ostratest::runDarkTwin("dialogs", {"render"})); }

private:
    // Declared before m_frameHost, so it is destroyed after it: Host keeps a reference to the rig.
    std::unique_ptr<TransmitRig> m_frameRig;
    std::unique_ptr<Host> m_frameHost;
};

// The test class is a Q_OBJECT declared in this .cpp, so its moc output is included after it.
OSTRA_TEST_MAIN_WIDGETS(TestTransmissionView)
#include "tst_transmissionview.moc"
