/*
 * Drives a controller through a test rig to check when transmission may start, what goes on the
 * serial line while it runs, and how several ways of ending a run leave the line. Data-driven
 * slots pair a setup keyword with expected flags and messages. The test body branches on that
 * keyword to build the situation, then checks the controller's state, its reported error and the
 * simulated transmitter's counts. Some tests read the raw bytes of a pseudo-terminal so that frame
 * order and the final STOP line can be checked byte for byte. The cleanup slot puts port listing
 * back on the system's ports after a test pinned it.
 */
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/crsfprotocol.h"
#include "bridge/devicesecurity.h"
#include "platform/serial/serialportlister.h"
#include "support/ptydevice.h"
#include "support/testenvironment.h"
#include "transmitrig.h"

using ostratest::TransmitRig;

namespace {

// This is compared against the tail of the raw pty bytes and counted in them, so it includes the
// newline that ends the word on the line.
const QByteArray StopLine = QByteArrayLiteral("STOP\n");

// A car on wheel base and pedals, transmitting to `line` once the line gave its ID, with the
// 7 ms timer held.
bool startOnLine(TransmitRig &rig, ostratest::PtyDevice &line, const AxisSettings &settings = TransmitRig::plainSettings())
{
    // Settings go in before any device is connected. Each call short-circuits, so the first
    // failure returns false without running the later steps.
    if (!rig.controller->setAxisSettings(settings) || !rig.controller->connectWheelBase(TransmitRig::WheelPos)
        || !rig.controller->connectPedals(TransmitRig::PedalsPos))
        return false;
    rig.pedals->setAxis(1, -1.0f); // a report: the pedal set is seen released
    // Polling delivers that report before the transmitter is connected, so the later start check
    // sees the pedal set as released rather than as yet to report.
    rig.pollAll();
    // The write plays the transmitter's ID answer into the pty. waitFor then spins until the
    // controller has taken it, because Start is refused while the transmitter has not answered.
    return rig.controller->connectTransmitter(line.slavePath(), 115200) && line.write("QOR-ID:QORTX01\r\n")
           && rig.tx.waitFor([&rig] { return rig.controller->isTransmitterAnswered(); }) && rig.start();
}

// Only the last frame-sized slice of the bytes read is checked. It must begin with the fixed
// three-byte header, and its last byte must equal the CRC over the bytes from index 2 up to the
// byte before the last, which is size minus 3 bytes.
bool endsWithChannelFrame(const QByteArray &wire)
{
    const int size = corvane::CrsfProtocol::RcChannelsFrameSize;
    // Fewer bytes than one frame means no frame arrived since the last read.
    if (wire.size() < size)
        return false;
    const QByteArray frame = wire.right(size);
    return frame.startsWith(QByteArrayLiteral("\xC8\x18\x16"))
        && corvane::CrsfProtocol::crc8(frame.constData() + 2, size - 3) == quint8(frame.back());
}

} // namespace

// Each slot builds its own rig, so no state carries between rows or tests except the port lister,
// which cleanup resets.
class TestTransmission : public QObject
{
    Q_OBJECT

private slots:
    // Tests that pin the port list with setFixedPorts would otherwise leave it pinned for the next
    // test.
    void cleanup() { corvane::SerialPortLister::useSystemPorts(); }

    // Each row names a setup handled by refusals(), whether Start looks enabled before the press,
    // and the error the press must yield. An empty error means the press must start transmission.
    void refusals_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<bool>("canStart"); // what the start button shows beforehand
        QTest::addColumn<QString>("error");

        QTest::newRow("nothing connected") << "none" << false << "RP2040 Bridge not connected";
        QTest::newRow("transmitter not on the allow-list")
            << "unauthorized" << true << "Transmitter device is not authorized. Cannot start transmission.";
        QTest::newRow("transmitter taken off the allow-list after its ID")
            << "removedFromList" << true << "Transmitter device is not authorized. Cannot start transmission.";
        // Frames go only to a device that gave its ID, in provisioning mode too; Start is locked till then.
        QTest::newRow("transmitter yet to name itself") << "waiting" << false << "%1 is open. Waiting for the transmitter to answer\u2026";
        // The "port" setup opens only the transmitter, so the first missing input named is the
        // wheel base.
        QTest::newRow("no wheel base") << "port" << false << "Wheel base not connected";
        // The "heli" setup switches the profile to a helicopter but connects the car's inputs, so
        // the joystick is reported missing.
        QTest::newRow("no joystick") << "heli" << false << "Joystick not connected";
        QTest::newRow("configuring the transmitter") << "config" << true << "Stop configuring before starting transmission";
        QTest::newRow("throttle pressed, no pedal set")
            << "wheelThrottle" << false << "Release the throttle pedal before starting transmission.";
        // Auto-start starts inside the connect, before anything has read the pedal set.
        QTest::newRow("pedal set just connected, throttle down")
            << "pedalsJustConnected" << true << "Release the throttle pedal before starting transmission.";
        // Arm at idle, on by default, refuses a helicopter whose first frame would lift it.
        QTest::newRow("helicopter collective at the top")
            << "heliLeverUp" << true << "Lower the collective before starting transmission.";
        // Here the lever is moved to its top but never connected as the helicopter's throttle, so
        // its absence is reported instead of its position.
        QTest::newRow("helicopter without a lever")
            << "heliNoLever" << true << "Connect the throttle lever before starting transmission.";
        // It reads its low end, but may stand anywhere: the first nudge would lift the collective.
        // A lever connected in place of one that moved is as new.
        QTest::newRow("helicopter lever at its centre, never moved")
            << "heliLeverResting" << true << "Move the collective to its lowest position before starting transmission.";
        QTest::newRow("helicopter lever replaced by another at its centre")
            << "heliLeverReplaced" << true << "Move the collective to its lowest position before starting transmission.";
        // Without its preset's throttle and brake axes (Z, Rz) a pedal set has nothing pressed: it starts.
        QTest::newRow("pedal set lacking its preset's axes") << "twoAxisPedals" << true << QString();
        // Read released at open, as a set just plugged in is until its first report: the start
        // holds the throttle until a report shows it released.
        QTest::newRow("pedal set just plugged in, yet to report") << "pedalsUnreported" << true << QString();
        QTest::newRow("helicopter lever just plugged in, yet to report") << "heliLeverUnreported" << true << QString();
        // A report of the brake says nothing of the throttle.
        QTest::newRow("pedal set just plugged in, brake reported first") << "pedalsBrakeFirst" << true << QString();
    }

    void refusals()
    {
        QFETCH(QString, setup);
        QFETCH(bool, canStart);
        QFETCH(QString, error);

        TransmitRig rig;
        if (setup == "port") {
            QVERIFY(rig.openTransmitter());
        } else if (setup == "heli") {
            // Only the active profile's vehicle type changes before the car's inputs are
            // connected, so the inputs fall short of what a helicopter needs.
            rig.controller->profileManager()->mutableActiveProfile()->vehicleType = QString(VehicleType::Helicopter);
            QVERIFY(rig.connectCar());
        } else if (setup == "unauthorized") {
            // With provisioning off, an unknown ID is not taken onto the allow-list, so STRANGER
            // stays unauthorised.
            rig.controller->deviceSecurity()->setProvisioningMode(false);
            rig.tx.setDeviceId(QStringLiteral("STRANGER"));
            QVERIFY(rig.connectCar());
            // The test waits for at least one ID query, then lets 300 ms pass with a condition
            // that never holds. This gives the reply time to be taken in before Start is pressed.
            QTRY_VERIFY(rig.tx.idQueries() >= 1);
            rig.tx.waitFor([] { return false; }, 300);
        } else if (setup == "removedFromList") {
            QVERIFY(rig.connectCar());
            corvane::DeviceSecurity *security = rig.controller->deviceSecurity();
            security->setProvisioningMode(false);
            // The device answered and was accepted first. Removing its ID afterwards checks that
            // Start looks at the list again instead of relying on the earlier answer.
            security->removeDevice(security->currentDeviceId());
        } else if (setup == "waiting") {
            rig.tx.setAnswersId(false);
            QVERIFY(rig.connectCar());
            // The expected message holds %1 for the transmitter's port name, which is known only
            // once the rig exists.
            error = error.arg(rig.tx.portName());
        } else if (setup == "config") {
            QVERIFY(rig.connectCar());
            rig.controller->startConfigMode();
            QVERIFY(rig.controller->isConfigMode());
        } else if (setup == "wheelThrottle") {
            // The wheel base's axis 1 is set fully pressed at 1.0, and the poll delivers it, with
            // no pedal set connected.
            QVERIFY(rig.connectCar(false));
            rig.wheel->setAxis(1, 1.0f);
            rig.pollAll();
        } else if (setup == "heliLeverUp" || setup == "heliNoLever") {
            // Only the lever-up row passes true. In the other row the lever is still moved to its
            // top, but the refusal asks for it to be connected.
            QVERIFY(rig.connectHelicopter(setup == "heliLeverUp"));
            rig.lever->setAxis(5, 1.0f);
            rig.pollAll();
        } else if (setup == "heliLeverResting") {
            // Nothing is moved after connecting, so the lever is read but has never shown its low
            // end.
            QVERIFY(rig.connectRestingHelicopter(4, 3, 0));
            rig.pollAll();
        } else if (setup == "heliLeverReplaced") {
            QVERIFY(rig.connectHelicopter());
            rig.input->addDevice(corvane::VirtualDeviceSpec(QStringLiteral("Spare Throttle")));
            // The spare device is the last one added, so its index is the device count minus one.
            // Connecting it takes the place of the lever already connected.
            QVERIFY(rig.controller->connectHeliThrottle(int(rig.input->devices().size()) - 1));
            rig.pollAll();
        } else if (setup == "pedalsJustConnected") {
            QVERIFY(rig.connectCar(false));
            // The throttle axis is set to 0.4 before the pedal set is connected, and no poll
            // follows, so the refusal rests on what the connect itself read.
            rig.pedals->setAxis(1, 0.4f);
            QVERIFY(rig.controller->connectPedals(TransmitRig::PedalsPos));
        } else if (setup == "pedalsUnreported" || setup == "pedalsBrakeFirst") {
            QVERIFY(rig.connectCar(false));
            // Axis 1 is released before connecting, and no poll follows in the plain row. The
            // brake-first row then reports only axis 2, which must not count as a report of the
            // throttle.
            rig.pedals->setAxis(1, -1.0f);
            QVERIFY(rig.controller->connectPedals(TransmitRig::PedalsPos));
            if (setup == "pedalsBrakeFirst") {
                rig.pedals->setAxis(2, -1.0f);
                rig.pollAll();
            }
        } else if (setup == "heliLeverUnreported") {
            QVERIFY(rig.connectHelicopter(false));
            rig.lever->setAxis(5, -1.0f);
            QVERIFY(rig.controller->connectHeliThrottle(TransmitRig::ThrottlePos));
        } else if (setup == "twoAxisPedals") {
            // The two-axis set is added and connected as pedals before connectCar, indexed as the
            // last device for the same reason as the spare lever.
            rig.input->addDevice(corvane::VirtualDeviceSpec(QStringLiteral("USB Pedals"), 2, 0, 0));
            QVERIFY(rig.controller->connectPedals(int(rig.input->devices().size()) - 1));
            QVERIFY(rig.connectCar(false));
        }
        // This is checked before the press, so the button's state is compared with the row
        // separately from the error the press gives.
        QCOMPARE(rig.controller->canStartTransmission(), canStart);
        rig.controller->startTransmission();
        // A row starts only when it expects no error. Otherwise exactly one error must be emitted.
        QCOMPARE(rig.controller->isRunning(), error.isEmpty());
        QCOMPARE(rig.lastError(), error);
        QCOMPARE(rig.errors->count(), error.isEmpty() ? 0 : 1);
        // Letting 50 ms pass gives any START the controller wrote time to reach the simulated
        // transmitter before its count is read.
        rig.tx.waitFor([] { return false; }, 50);
        QCOMPARE(rig.tx.startCount(), error.isEmpty() ? 1 : 0);
        // A car that starts sends the throttle channel at neutral.
        if (error.isEmpty()) {
            QVERIFY(rig.tx.waitForChannelFrames(1));
            QCOMPARE(rig.tx.lastChannels()[1], 992);
            // Until a report shows it released, the control drives nothing.
            const auto channels = [&rig] { return QList<int>{rig.ch(0), rig.ch(1), rig.ch(2), rig.ch(3)}; };
            // This is a snapshot of channels 0 to 3 after the first frame, compared again after
            // three ticks.
            const QList<int> before = channels();
            (setup.startsWith("heli") ? rig.lever : rig.pedals)->setAxis(setup.startsWith("heli") ? 5 : 1, 0.0f);
            rig.tick(3);
            QCOMPARE(channels(), before);
        }
    }

    void startAndStopOnTheLine()
    {
        TransmitRig rig;
        QVERIFY(rig.connectCar());
        // The spy is made before Start so its count covers both calls. A second emission would
        // mean the repeated call restarted the run.
        QSignalSpy running(rig.controller.get(), &corvane::CorvaneController::runningChanged);
        rig.controller->startTransmission();
        rig.controller->startTransmission(); // already running: nothing
        QCOMPARE(running.count(), 1);
        QVERIFY(rig.tx.waitForLine("START"));
        QVERIFY(rig.tx.waitForChannelFrames(5)); // frames flow by themselves at the 7 ms cadence

        // Stop-and-hold sends STOP. The frame count is taken right after it so later checks can
        // see that no frame followed.
        rig.controller->stopTransmissionAndHold();
        QVERIFY(rig.tx.waitForLine("STOP"));
        const int frames = rig.tx.channelFrameCount();
        // A safety stop while idle must not send another STOP, restart frames or raise an error.
        // The 100 ms wait gives any such write time to arrive.
        rig.controller->stopForSafety(QStringLiteral("ignored while idle"));
        rig.tx.waitFor([] { return false; }, 100);
        QCOMPARE(rig.tx.stopCount(), 1);
        QCOMPARE(rig.tx.channelFrameCount(), frames);
        QCOMPARE(rig.errors->count(), 0);
    }

    // A paint due after the tick must not hold the frame back: it is on the line when the tick
    // returns, without the event loop having run.
    void tickFrameIsOnTheLineWhenTheTickReturns()
    {
        TransmitRig rig;
        ostratest::PtyDevice line;
        // startOnLine holds the 7 ms timer, so every frame below comes from an explicit tick.
        QVERIFY(startOnLine(rig, line));
        // Reading drains the pty, so each later read holds only the bytes written during one tick.
        QVERIFY(line.readArrived().endsWith("START\n"));
        for (int tick = 0; tick < 20; ++tick) {
            rig.tick();
            const QByteArray wire = line.readArrived();
            // The failure message carries the tick index and the bytes read, in hex.
            QVERIFY2(endsWithChannelFrame(wire), qPrintable(QStringLiteral("tick %1: %2").arg(tick).arg(QString::fromLatin1(wire.toHex()))));
        }
        // The controller's own count equals the number of ticks, so the start itself counted no
        // frame.
        QCOMPARE(rig.controller->frameCount(), 20u);
    }

    void stopIsLastOnTheLine_data()
    {
        // Each path names one way the run ends, handled by a branch in stopIsLastOnTheLine.
        QTest::addColumn<QString>("path");
        QTest::newRow("stop button") << "stop";
        QTest::newRow("safety stop: calibration changed") << "calibration";
        QTest::newRow("safety stop: throttle spike") << "spike";
        QTest::newRow("safety stop: wheel base mapping changed") << "mapping";
        QTest::newRow("wheel base gone, caught by the tick") << "unplug";
        QTest::newRow("wheel base disconnected") << "disconnectWheel";
        QTest::newRow("transmitter disconnected") << "disconnectTransmitter";
        QTest::newRow("transmitter names itself anew, rejected") << "rejected";
        QTest::newRow("controller destroyed") << "destroy";
    }

    // However a transmission ends, "STOP" reaches the line once, at once, and no frame follows it.
    void stopIsLastOnTheLine()
    {
        QFETCH(QString, path);
        TransmitRig rig;
        ostratest::PtyDevice line;
        AxisSettings settings = TransmitRig::plainSettings();
        // Spike rejection is enabled only for the spike row, so the other rows cannot be stopped
        // by a throttle jump.
        settings.throttleSpikeRejectionEnabled = path == "spike";
        QVERIFY(startOnLine(rig, line, settings));
        // Three ticks put frames on the line first, so a STOP sent before or between them would
        // show up.
        rig.tick(3);
        if (path == "stop") {
            rig.controller->stopTransmissionAndHold();
        } else if (path == "calibration") {
            // Changing ESC neutral counts as a calibration change, which stops a running
            // transmission, as settingsChangeWhileRunning also checks.
            settings.escNeutral = 1000;
            QVERIFY(rig.controller->setAxisSettings(settings));
        } else if (path == "spike") {
            // The pedal jumps from released straight to fully pressed, which the enabled spike
            // rejection treats as a spike.
            rig.pedals->setAxis(1, 1.0f);
            rig.tick(); // that frame goes out with the throttle held back; the stop follows it
            // processEvents gives the stop that follows the spiked frame a chance to run before
            // the line is read.
            QCoreApplication::processEvents();
        } else if (path == "mapping") {
            AxisMapping mapping = rig.controller->wheelBase()->axisMapping();
            // Flipping combinedPedals is enough to change the wheel base's mapping.
            mapping.combinedPedals = !mapping.combinedPedals;
            rig.controller->setWheelBaseAxisMapping(mapping);
        } else if (path == "unplug") {
            rig.wheel->unplug();
            // onMonitorTimer is invoked by name to run the device check now, without waiting for
            // its timer. The two ticks that follow then meet the missing wheel base.
            QVERIFY(QMetaObject::invokeMethod(rig.controller.get(), "onMonitorTimer"));
            rig.tick(2);
        } else if (path == "disconnectWheel") {
            rig.controller->disconnectWheelBase();
        } else if (path == "disconnectTransmitter") {
            rig.controller->disconnectTransmitter();
        } else if (path == "rejected") {
            rig.controller->deviceSecurity()->setProvisioningMode(false);
            // Provisioning is off, so a fresh ID that is not on the list ends the run. waitFor
            // spins until it does.
            QVERIFY(line.write("QOR-ID:STRANGER\r\n") && rig.tx.waitFor([&rig] { return !rig.controller->isRunning(); }));
        } else if (path == "destroy") {
            // Destroying the controller must by itself put STOP on the line.
            rig.controller.reset();
        }
        // The controller is null only on the destroy path.
        QVERIFY(!rig.controller || !rig.controller->isRunning());
        const QByteArray wire = line.readArrived();
        // On failure, the last 40 bytes read are printed in hex.
        QVERIFY2(wire.endsWith(StopLine), qPrintable(QString::fromLatin1(wire.right(40).toHex())));
        // STOP must appear exactly once, even where one path could reach the stop twice.
        QCOMPARE(wire.count(StopLine), 1);
        // A destroyed controller cannot tick, so that path checks only that nothing arrived late.
        if (rig.controller)
            rig.tick(2); // a tick that was already due finds it stopped
        QCOMPARE(line.readArrived(), QByteArray());
    }

    void transmitterComesBack_data()
    {
        // "user", "safety", "stopStart" (Stop, Start), "afterUnplug" (Stop, cable out), "disconnect",
        // "disconnectPedals", "reopenWheel", "vehicle" (a helicopter's profile, then the car's)
        QTest::addColumn<QString>("stop");
        // cable out, then in "replug" or "stranger"; "autoStartOn"; "connect" or "connectPedals"; ""
        QTest::addColumn<QString>("then");
        // This says whether the run is on at the end and whether frames reached the transmitter
        // then on the port.
        QTest::addColumn<bool>("resumes");
        // An empty stop keeps the run going until the cable is pulled.
        QTest::newRow("unplug during a run, plug") << "" << "replug" << true;
        QTest::newRow("unplug during a run, another device on the port") << "" << "stranger" << false;
        QTest::newRow("user Stop, unplug, plug") << "user" << "replug" << false;
        QTest::newRow("safety stop, unplug, plug") << "safety" << "replug" << false;
        QTest::newRow("Stop and Start, unplug, plug") << "stopStart" << "replug" << true;
        QTest::newRow("unplug during a run, Stop, plug") << "afterUnplug" << "replug" << false;
        QTest::newRow("user Stop, auto-start switched on") << "user" << "autoStartOn" << false;
        // A run the user's own act ends holds as a Stop does.
        QTest::newRow("Disconnect during a run, Connect") << "disconnect" << "connect" << false;
        QTest::newRow("pedals' Disconnect during a run, Connect") << "disconnectPedals" << "connectPedals" << false;
        QTest::newRow("wheel base reopened during a run") << "reopenWheel" << "" << false;
        QTest::newRow("another vehicle chosen during a run, the car again, unplug, plug") << "vehicle" << "replug" << false;
    }

    // Auto-start resumes a run the lost transmitter ended once the car's own is back; the user's
    // stop, and a run the user's own act ended, hold until the user's Start; a device the
    // allow-list rejects gets no frame.
    void transmitterComesBack()
    {
        QFETCH(QString, stop);
        QFETCH(QString, then);
        QFETCH(bool, resumes);
        TransmitRig rig;
        corvane::CorvaneController *c = rig.controller.get();
        QTemporaryDir dir;
        const QString alias = dir.filePath(QStringLiteral("ttyQOR0"));
        // Port listing is pinned to one entry at the alias path, so reconnect attempts find that
        // path whichever simulated device serves it at the time.
        corvane::SerialPortLister::setFixedPorts({{alias, QStringLiteral("QOR Transmitter"), {}, 0x2E8A, 0x000A}});
        // The simulated transmitter serves its port at the alias path inside the temporary
        // directory.
        ostratest::SimulatedTransmitter first(QStringLiteral("QORTX01"), alias);
        QVERIFY(rig.connectCar() && c->connectTransmitter(alias, 115200));
        QVERIFY(first.waitFor([c] { return c->isTransmitterAnswered(); }) && rig.start());
        // Provisioning goes off only after the first device has answered, so that device stays
        // authorised while a later STRANGER is rejected.
        c->deviceSecurity()->setProvisioningMode(false);
        // Auto-start is on in every row except autoStartOn, which switches it on only after the
        // stop.
        c->setAutoStartEnabled(then != "autoStartOn");
        if (stop == "safety")
            c->stopForSafety(QStringLiteral("a test"));
        else if (stop == "user" || stop == "stopStart")
            c->stopTransmissionAndHold();
        // In the stopStart row, Start is pressed again right after the stop. Other rows pass this
        // check without starting.
        QVERIFY(stop != "stopStart" || rig.start());
        if (stop == "disconnect")
            c->disconnectTransmitter();
        else if (stop == "disconnectPedals")
            c->disconnectPedals();
        if (stop == "reopenWheel")
            QVERIFY(rig.listDevices() && c->connectWheelBase(TransmitRig::WheelPos) && c->reconnectWheelBase());
        if (stop == "vehicle") {
            corvane::ProfileManager *store = c->profileManager();
            const QString car = store->activeProfileId();
            const QString bird = store->duplicateProfile(car, QStringLiteral("Bird"));
            store->mutableProfile(bird)->vehicleType = QString(VehicleType::Helicopter);
            // Switching to the helicopter profile must stop the run before the car's profile is
            // made active again.
            QVERIFY(store->setActiveProfile(bird) && !c->isRunning() && store->setActiveProfile(car));
        }
        std::unique_ptr<ostratest::SimulatedTransmitter> second;
        if (then == "autoStartOn") {
            c->setAutoStartEnabled(true);
        } else if (then == "connectPedals") {
            QVERIFY(c->connectPedals(TransmitRig::PedalsPos));
        } else if (then == "connect") {
            QVERIFY(c->connectTransmitter(alias, 115200) && first.waitFor([c] { return c->isTransmitterAnswered(); }));
        } else if (!then.isEmpty()) {
            // hangUp drops the device's end of the port. The controller must notice the loss and
            // end the run by itself.
            first.hangUp();
            QVERIFY(first.waitFor([c] { return !c->isSerialConnected(); }) && !c->isRunning());
            if (stop == "afterUnplug")
                c->stopTransmissionAndHold();
            // The new device carries either the first device's ID or one the allow-list lacks.
            second = std::make_unique<ostratest::SimulatedTransmitter>(then == "replug" ? "QORTX01" : "STRANGER", alias);
            // The reconnect is invoked directly so it happens now rather than on its timer.
            QVERIFY(QMetaObject::invokeMethod(c, "tryReconnectTransmitter"));
            QVERIFY(second->waitFor([c] { return c->isTransmitterAnswered(); }));
        }
        ostratest::SimulatedTransmitter &now = second ? *second : first;
        // A resuming run gets up to 10 s to send a frame. The other rows get 200 ms, in which no
        // frame may arrive.
        now.waitFor([&now] { return now.channelFrameCount() > 0; }, resumes ? 10000 : 200);
        QCOMPARE(c->isRunning(), resumes);
        QCOMPARE(now.channelFrameCount() > 0, resumes);
    }

    void settingsChangeWhileRunning_data()
    {
        // calibration picks which setting changes. viaProfileSwitch applies the change through
        // another profile instead of through setAxisSettings.
        QTest::addColumn<bool>("calibration");
        QTest::addColumn<bool>("viaProfileSwitch");
        QTest::newRow("ESC neutral stops") << true << false;
        QTest::newRow("deceleration rate is taken over") << false << false;
        // Another vehicle chosen while driving must not take over the car mid-run.
        QTest::newRow("profile with another ESC neutral stops") << true << true;
    }

    void settingsChangeWhileRunning()
    {
        QFETCH(bool, calibration);
        QFETCH(bool, viaProfileSwitch);
        TransmitRig rig;
        QVERIFY(rig.startCar());
        corvane::ProfileManager *store = rig.controller->profileManager();
        AxisSettings s = rig.controller->axisSettings();
        (calibration ? s.escNeutral : s.decelRate) = calibration ? 1000 : 70;
        if (viaProfileSwitch) {
            const QString other = store->duplicateProfile(store->activeProfileId(), "Other car");
            // The duplicate gets the changed settings before it is made active, so the switch
            // itself brings in the change.
            store->mutableProfile(other)->axisSettings = s;
            QVERIFY(store->setActiveProfile(other));
        } else {
            QVERIFY(rig.controller->setAxisSettings(s));
        }
        // Only the calibration change stops the run.
        QCOMPARE(rig.controller->isRunning(), !calibration);
        QCOMPARE(rig.lastError(),
                 calibration ? QStringLiteral("Transmission stopped for safety: axis calibration changed. "
                                              "Verify the pedals and press Start Transmission again.")
                             : QString());
        // Either way the new settings take effect, including after a safety stop.
        QCOMPARE(rig.controller->axisSettings().toJson(), s.toJson());
    }
};

OSTRA_TEST_MAIN_CORE(TestTransmission)
#include "tst_transmission.moc"
