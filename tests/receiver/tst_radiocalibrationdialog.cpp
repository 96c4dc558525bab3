/*
 * Tests the radio calibration wizard against a ReceiverRig synced over USB, with the test itself
 * driving every timed step. Wizard sets up the rig and dialog, then has gate hold the dialog's
 * timers. The countdown and the move to the next page happen only when a test invokes
 * onCountdownTick and onAdvanceAfterRecord directly. Readings go in as report lines, and each call
 * waits until the controller's receiverDataReceived signal has carried that line. Outgoing traffic
 * is judged by filtering rx's lines down to the ENTER_CALIB, EXIT_CALIB and SET_FAILSAFE commands.
 */
#include "receiver/receiversettingspanel.h"
#include "panelprobe.h"
#include "receiver/radiocalibrationdialog.h"
#include "support/timergate.h"

#include <QProgressBar>
#include <QStackedWidget>

using corvane::RadioCalibrationDialog;
using namespace paneltest;

namespace {

// The wizard on a receiver opened over USB, with its pages reachable by name.
struct Wizard
{
    // Setup order matters: the port is listed before the sync, records are cleared after it so the
    // sync's own traffic never reaches calibrationCommands, and the gate takes hold only once the
    // dialog exists.
    Wizard()
    {
        listReceiverPort(rig);
        // A constructor cannot use QVERIFY, so the sync result is kept in ok and each test checks
        // it first.
        ok = rig.syncOverUsb();
        rig.rx.clearRecords();
        dialog = std::make_unique<RadioCalibrationDialog>(rig.controller.get());
        gate.hold(dialog.get());
    }

    // Next is found by object name, Back by its text through the button helper.
    QPushButton *next() const { return dialog->findChild<QPushButton *>("nextBtn"); }
    QPushButton *back() const { return button(dialog.get(), "Back"); }
    // Only the first QStackedWidget found is used, and labels are then looked up by object name
    // within its current page alone.
    QWidget *page() const { return dialog->findChild<QStackedWidget *>()->currentWidget(); }
    QString pageLabel(const char *name) const { return page()->findChild<QLabel *>(name)->text(); }

    // The receiver prints a report line; returns once the wizard has had it.
    bool report(const QByteArray &line)
    {
        // The spy exists before the line is sent, so the echo cannot be emitted before anything is
        // listening.
        QSignalSpy lines(rig.controller.get(), &corvane::CorvaneController::receiverDataReceived);
        return rig.rx.sendLine(line) && rig.rx.waitFor([&] {
            for (const QList<QVariant> &args : lines) {
                // A match needs the first signal argument to equal the whole sent line, read as
                // Latin-1, so a longer or partial line does not count.
                if (args.value(0).toString() == QString::fromLatin1(line))
                    return true;
            }
            return false;
        });
    }

    // With a direct connection the slot runs at once in this thread, so each call is exactly one
    // countdown step, with no event loop involved.
    void tick() { QMetaObject::invokeMethod(dialog.get(), "onCountdownTick", Qt::DirectConnection); }

    // Whether the page is set to move on by itself once its value shows.
    bool advancing() const
    {
        // Only direct children that are single-shot and active count. A repeating countdown timer
        // does not mean the page is advancing.
        const QList<QTimer *> timers = dialog->findChildren<QTimer *>(QString(), Qt::FindDirectChildrenOnly);
        return std::any_of(timers.cbegin(), timers.cend(), [](QTimer *t) { return t->isSingleShot() && t->isActive(); });
    }

    // From the introduction to the first measuring page.
    // True once the receiver's answer to the calibration command has come in.
    bool toThrottleMax()
    {
        QSignalSpy lines(rig.controller.get(), &corvane::CorvaneController::receiverDataReceived);
        // The first click leaves the introduction and the second leaves the wiring page, which
        // lands on step 2 and makes the receiver answer.
        next()->click();
        next()->click();
        // Any line at all from the receiver will do here, not a particular reply.
        return rig.rx.waitFor([&] { return !lines.isEmpty(); });
    }

    // Holds the current page steady at one reading until it is recorded and the page moves on.
    bool hold(int channel, int us, int crsf)
    {
        const int before = dialog->step();
        next()->click();
        // For example, hold(2, 2000, 1811) sends "CH2:2000us CRSF:1811" after Next has started the
        // hold.
        if (!report(QStringLiteral("CH%1:%2us CRSF:%3").arg(channel).arg(us).arg(crsf).toLatin1()))
            return false;
        // Five ticks run the countdown out: one steady tick takes the countdown label from 5 to 4,
        // as the stability test shows.
        for (int i = 0; i < 5; ++i)
            tick();
        // The gated single-shot timer never fires on its own, so the move to the next page is
        // invoked here by hand.
        QMetaObject::invokeMethod(dialog.get(), "onAdvanceAfterRecord", Qt::DirectConnection);
        // Succeeds only if the page moved on by exactly one step.
        return dialog->step() == before + 1;
    }

    // The commands the receiver heard, the manager's own traffic left out.
    QList<QByteArray> calibrationCommands()
    {
        rig.rx.process();
        QList<QByteArray> commands;
        // Only lines starting with one of the three calibration prefixes are kept, and each is
        // kept whole, so "SET_FAILSAFE CH1:996 CH2:992" compares as one entry.
        for (const QByteArray &line : rig.rx.lines()) {
            if (line.startsWith("ENTER_CALIB") || line.startsWith("EXIT_CALIB") || line.startsWith("SET_FAILSAFE"))
                commands.append(line);
        }
        return commands;
    }

    ReceiverRig rig;
    bool ok = false;
    // The countdown's ticks and the move on are the test's: a busy machine adds none of its own.
    ostratest::TimerGate gate;
    // Members are destroyed in reverse order, so the dialog goes before gate and rig and its
    // controller pointer is still valid in its destructor.
    std::unique_ptr<RadioCalibrationDialog> dialog;
};

} // namespace

// Each test builds a fresh Wizard, or its own rig and dialog, so no state carries from one test to
// the next.
class TestRadioCalibrationDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ostra::installTheme(*qApp); }
    // Undoes any fixed port list so the next test starts from the system's ports.
    void cleanup() { SerialPortLister::useSystemPorts(); }

    void wiringPageSendsEnterOnce()
    {
        Wizard w;
        QVERIFY(w.ok);
        QVERIFY(w.toThrottleMax());
        // Going back from step 2 and forward again re-enters the measuring page, and ENTER_CALIB
        // must still be sent only once.
        w.back()->click();
        w.next()->click();
        QCOMPARE(w.dialog->step(), 2);
        // The short wait gives a duplicate command time to arrive before the count is taken.
        QTest::qWait(50);
        QCOMPARE(w.calibrationCommands(), QList<QByteArray>{"ENTER_CALIB"});
    }

    void fullRun()
    {
        Wizard w;
        QVERIFY(w.ok);
        QVERIFY(w.toThrottleMax());
        // Three CH2 holds are followed by three CH1 holds. results() keeps only the CRSF values,
        // in page order.
        QVERIFY(w.hold(2, 2000, 1811));
        QVERIFY(w.hold(2, 1500, 992));
        QVERIFY(w.hold(2, 1000, 172));
        QVERIFY(w.hold(1, 1000, 174));
        QVERIFY(w.hold(1, 1502, 996));
        QVERIFY(w.hold(1, 2000, 1809));
        QCOMPARE(w.dialog->results(), (QList<int>{1811, 992, 172, 174, 996, 1809}));
        QVERIFY(w.rig.rx.waitForLine("EXIT_CALIB"));
        QCOMPARE(w.calibrationCommands(),
                 (QList<QByteArray>{"ENTER_CALIB", "SET_FAILSAFE CH1:996 CH2:992", "EXIT_CALIB"}));
        QVERIFY(w.page()->findChildren<QLabel *>().last()->text().contains("Neutral=992"));
        // Next on the summary page accepts the dialog. The count of 3 afterwards shows that
        // accepting adds no second EXIT_CALIB.
        w.next()->click();
        QCOMPARE(w.dialog->result(), int(QDialog::Accepted));
        QTest::qWait(50);
        QCOMPARE(w.calibrationCommands().size(), 3);
    }

    void closeMidRunLeavesOnce()
    {
        Wizard w;
        QVERIFY(w.ok);
        QVERIFY(w.toThrottleMax());
        // A hold is under way on the first measuring page when the dialog closes.
        w.next()->click();
        w.dialog->close();
        // Both close and reject are called, yet the command list still ends with a single
        // EXIT_CALIB.
        w.dialog->reject();
        QVERIFY(w.rig.rx.waitForLine("EXIT_CALIB"));
        QTest::qWait(50);
        QCOMPARE(w.calibrationCommands(), (QList<QByteArray>{"ENTER_CALIB", "EXIT_CALIB"}));
    }

    void closeBeforeWiringSendsNothing()
    {
        Wizard w;
        QVERIFY(w.ok);
        // One Next reaches step 1 only. ENTER_CALIB goes out on leaving step 1, so rejecting here
        // sends nothing, EXIT_CALIB included.
        w.next()->click();
        w.dialog->reject();
        QTest::qWait(50);
        QVERIFY(w.calibrationCommands().isEmpty());
    }

    void stability_data()
    {
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("spread");
        QTest::addColumn<QString>("status");
        // Twenty samples swinging by 101 us restart the hold, while nine samples swinging by 900
        // us are still reported as good.
        QTest::newRow("spread 101 restarts") << 20 << 101 << "Hold steady! Input moving too much...";
        QTest::newRow("nine wild samples") << 9 << 900 << "Good! Keep holding...";
    }

    void stability()
    {
        QFETCH(int, samples);
        QFETCH(int, spread);
        QFETCH(QString, status);
        Wizard w;
        QVERIFY(w.ok);
        QVERIFY(w.toThrottleMax());
        w.next()->click();
        for (int i = 0; i < samples; ++i)
            QVERIFY(w.report(QStringLiteral("CH2:%1us CRSF:1800").arg(1900 + (i % 2) * spread).toLatin1()));
        w.tick();
        QCOMPARE(w.pageLabel("statusLabel"), status);
        // A good hold ticks down from 5 to 4, while a restart leaves the countdown at 5.
        QCOMPARE(w.pageLabel("countdownLabel"), status.startsWith("Good") ? "4" : "5");
    }

    void bothChannelsOnOneLine()
    {
        Wizard w;
        QVERIFY(w.ok);
        QVERIFY(w.toThrottleMax());
        QVERIFY(w.report("CH1:1100us CRSF:300 CH2:1500us CRSF:992"));
        // The throttle page reads only the CH2 half of a line that carries both channels.
        QCOMPARE(w.pageLabel("valueLabel"), QStringLiteral("1500 us (CRSF: 992)"));
        QVERIFY(w.hold(2, 1500, 992));
        QVERIFY(w.hold(2, 1500, 992));
        QVERIFY(w.hold(2, 1000, 172));
        // The steering page still holds the CH1 values of the double line.
        QCOMPARE(w.pageLabel("valueLabel"), QStringLiteral("\u2014"));
        QVERIFY(w.report("CH2:1000us CRSF:172"));
        // A CH2-only line refreshes the page, which then shows the CH1 reading kept from the
        // double line.
        QCOMPARE(w.pageLabel("valueLabel"), QStringLiteral("1100 us (CRSF: 300)"));
    }

    void silentHoldRecordsNothing()
    {
        Wizard w;
        QVERIFY(w.ok);
        QVERIFY(w.toThrottleMax());
        w.next()->click();
        QVERIFY(w.report("CH1:1500us CRSF:992")); // the other channel
        for (int i = 0; i < 5; ++i)
            w.tick();
        // Readings from the wrong channel leave CH2 silent, so five ticks end in the no-signal
        // status instead of a recording.
        QCOMPARE(w.pageLabel("statusLabel"), QStringLiteral("No signal on CH2 — check the wiring"));
        QVERIFY(!w.advancing());
        // Nothing is recorded, so all six results keep their starting value of zero.
        QCOMPARE(w.dialog->results(), (QList<int>{0, 0, 0, 0, 0, 0}));
    }

    static QLabel *nextHint(QDialog &dialog)
    {
        // The hint label is found by its text, not by its object name.
        return ostratest::withText<QLabel>(&dialog, QStringLiteral("Press 'Next' to continue."));
    }

    void connectCard()
    {
        ReceiverRig rig;
        // With an empty port list there is nothing to connect to.
        SerialPortLister::setFixedPorts({});
        {
            RadioCalibrationDialog dialog(rig.controller.get());
            QVERIFY(!dialog.findChild<QPushButton *>("nextBtn")->isEnabled());
            // The introduction asks for "Next" only when it can be pressed.
            QVERIFY(nextHint(dialog));
            // isVisibleTo is used because the dialog is never shown, so plain isVisible would
            // always be false.
            QVERIFY(!nextHint(dialog)->isVisibleTo(&dialog));
            // No port to open: Connect is not offered.
            QVERIFY(!button(&dialog, "Connect")->isEnabled());
        }
        // Once a port is listed, Connect becomes usable.
        listReceiverPort(rig);
        {
            RadioCalibrationDialog dialog(rig.controller.get());
            button(&dialog, "Connect")->click();
            QVERIFY(dialog.findChild<QPushButton *>("nextBtn")->isEnabled());
            QVERIFY(nextHint(dialog)->isVisibleTo(&dialog));
        }
        // The port the wizard opened closes with it.
        QVERIFY(!rig.controller->isReceiverConnected());
        // A receiver that was already open before the dialog was created stays open after the
        // dialog is destroyed.
        QVERIFY(rig.openReceiver());
        {
            RadioCalibrationDialog dialog(rig.controller.get());
        }
        QVERIFY(rig.controller->isReceiverConnected());
    }

    // The numbered lists of the first two pages line up at the left; wrapped, centred lines would not.
    void listsLineUpLeft()
    {
        ReceiverRig rig;
        RadioCalibrationDialog dialog(rig.controller.get());
        int lists = 0;
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            // Only labels containing a newline followed by "1. " count as numbered lists, and
            // exactly two such labels must exist.
            if (!label->text().contains(QLatin1String("\n1. ")))
                continue;
            ++lists;
            QVERIFY2(label->alignment() & Qt::AlignLeft, qPrintable(label->text()));
        }
        QCOMPARE(lists, 2);
    }

    // Every page, walked through in one run: each measuring page mid-hold with a live reading.
    void render()
    {
        Wizard w;
        QVERIFY(w.ok);
        w.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.dialog.get()));
        for (int step = 0; step <= 8; ++step) {
            QCOMPARE(w.dialog->step(), step);
            // Steps 2 to 4 measure CH2 and steps 5 to 7 measure CH1, so each page gets a reading
            // on its own channel.
            const QByteArray line = step <= 4 ? "CH2:1500us CRSF:992" : "CH1:1500us CRSF:992";
            // On each measuring page one tick after the report leaves the page mid-hold, with a
            // live reading, for its picture.
            if (step >= 2 && step <= 7) {
                w.next()->click();
                QVERIFY(w.report(line));
                w.tick();
            }
            // Pending events are handled before the grab so that label changes show in the
            // picture.
            QCoreApplication::processEvents();
            QVERIFY(w.dialog->grab().toImage().save(picture(QStringLiteral("radio-calibration-%1").arg(step))));
            // Steps 0 and 1 move on with Next. Leaving step 1 must send ENTER_CALIB before the
            // measuring pages begin.
            if (step < 2) {
                w.next()->click();
                if (step == 1)
                    QVERIFY(w.rig.rx.waitForLine("ENTER_CALIB"));
            } else if (step <= 7) {
                // The remaining four ticks make five in all, after which the advance is invoked by
                // hand. Step 8 is only pictured.
                for (int i = 0; i < 4; ++i)
                    w.tick();
                QMetaObject::invokeMethod(w.dialog.get(), "onAdvanceAfterRecord", Qt::DirectConnection);
            }
        }
    }

    void darkTheme() { QVERIFY(ostratest::renderDarkTwin("receiver", {"render"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestRadioCalibrationDialog)
#include "tst_radiocalibrationdialog.moc"
