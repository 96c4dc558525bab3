/*
 * Checks ReceiverConfigManager when it reaches the receiver over the ELRS link instead of the USB
 * cable. The simulated receiver records each parameter request, and the tests compare the writes,
 * recorded as field=value, with what the profile asks for. A sync over the air pushes only the
 * values that differ and turns features on by the number of parameters the receiver reports. Gyro
 * calibration, the two mounting steps and the mode change are each driven through their states,
 * with time-outs either fired by hand or held so that only the receiver's answers move them. Older
 * car receivers that leave writes unanswered, car telemetry and the status texts with no receiver
 * are covered as well.
 */
#include "bridge/receiverconfigmanager.h"

#include "receiverrig.h"
#include "support/testenvironment.h"
#include "support/timergate.h"

#include <QSignalSpy>
#include <QTest>

using corvane::ReceiverConfigManager;
using corvane::ReceiverElrsLink;
using ostratest::ReceiverRig;
using ostratest::SimulatedReceiver;

namespace {

// Keeps only the write requests from the receiver's record of air requests, in order, so tests can
// compare what was changed without the reads.
QStringList writes(const SimulatedReceiver &rx)
{
    QStringList out;
    for (const QString &request : rx.airRequests()) {
        if (request.startsWith(QLatin1String("write")))
            out.append(request);
    }
    return out;
}

// The basic receiver's on-board values equal to the profile's: the manager has nothing to send.
void basicValuesOnBoard(Profile *profile)
{
    // The on-board OSD value is an int and is written as 1 or 0 here. The older-receiver test then
    // sets it to -1, the value it keeps while the OSD write goes unanswered.
    profile->receiverCaps.osdOnBoard = profile->receiverSettings.osdEnabled ? 1 : 0;
    profile->receiverCaps.hudTopOnBoard = profile->receiverSettings.hudTopKmh;
    profile->receiverCaps.hudAccelOnBoard = profile->receiverSettings.hudAccelKmhS;
    profile->receiverCaps.hudBrakeOnBoard = profile->receiverSettings.hudBrakeKmhS;
}

// Finds a telemetry sensor by id and gives "label=value", or an empty string when no sensor has
// that id, so a missing sensor fails the compare instead of being skipped.
QString sensor(const corvane::CorvaneController &controller, const QString &id)
{
    for (const corvane::TelemetrySensor &s : controller.telemetrySensors()) {
        if (s.id == id)
            return s.label + QLatin1Char('=') + s.value;
    }
    return QString();
}

} // namespace

class TestReceiverSettingsOverAir : public QObject
{
    Q_OBJECT

private slots:
    // The profile wants OSD on, HUD top 62 and motion rate 25, while the receiver holds HUD top
    // 100. The sync writes only the fields that differ, one per field. The receiver ends with HUD
    // top 60, so 62 arrives there as 60, just as setSettings stores it over USB.
    void v4ReceiverIsBroughtInStep()
    {
        ReceiverRig rig;
        ReceiverSettings wanted;
        wanted.initialized = true;
        wanted.osdEnabled = true;
        wanted.hudTopKmh = 62;
        wanted.motionRateHz = 25;
        rig.profile()->receiverSettings = wanted;
        ReceiverSettings onBoard;
        onBoard.hudTopKmh = 100;
        rig.rx.setSettings(onBoard);
        QVERIFY(rig.startAndSyncOverAir());
        QCOMPARE(writes(rig.rx), (QStringList { "write 10=3", "write 1=1", "write 18=10" }));
        QCOMPARE(rig.rx.settings().hudTopKmh, 60);
        QVERIFY(rig.rx.settings().osdEnabled);
        // statusText names the ELRS path, while connectionStatusText gives the same state without
        // it.
        QCOMPARE(rig.manager()->statusText(), QStringLiteral("Connected over ELRS · firmware 4.5.3 · settings applied"));
        QCOMPARE(rig.manager()->connectionStatusText(), QStringLiteral("Connected · firmware 4.5.3 · settings applied"));

        // A later change goes out at once.
        rig.rx.clearRecords();
        // Only the GPS rate changed, so exactly one write goes out after the sync, and the manager
        // reports synced again once the receiver holds 10.
        wanted.gpsRateHz = 10;
        rig.manager()->setSettings(wanted);
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.settings().gpsRateHz == 10 && rig.manager()->isSynced(); }));
        QCOMPARE(writes(rig.rx), (QStringList { "write 4=5" }));
    }

    // The profile's settings are left at their defaults, so the manager takes the receiver's first
    // read as the profile's values and marks them initialized. Only one write follows, since
    // motion telemetry is the single value changed after adopting.
    void firstReadIsAdoptedIntoTheProfile()
    {
        ReceiverRig rig;
        ReceiverSettings onBoard;
        onBoard.gpsRateHz = 5;
        onBoard.motionTelem = false;
        onBoard.hudBrakeKmhS = 120;
        rig.rx.setSettings(onBoard);
        QVERIFY(rig.startAndSyncOverAir());
        const ReceiverSettings adopted = rig.manager()->settings();
        QVERIFY(adopted.initialized);
        QCOMPARE(adopted.gpsRateHz, 5);
        QCOMPARE(adopted.hudBrakeKmhS, 120);
        // Motion telemetry is switched on for the car.
        QVERIFY(adopted.motionTelem);
        QCOMPARE(writes(rig.rx), (QStringList { "write 9=1" }));
    }

    // Features turn on as the parameter count rises: none at 14, motion sensors at 15, mounting by
    // 17, HUD speed by 20 and mode change at 21.
    void gatesFollowTheParameterCount_data()
    {
        QTest::addColumn<int>("parameters");
        QTest::addColumn<bool>("hud");
        QTest::addColumn<bool>("motionSensors");
        QTest::addColumn<bool>("mounting");
        QTest::addColumn<bool>("mode");
        QTest::newRow("14") << 14 << false << false << false << false;
        QTest::newRow("15") << 15 << false << true << false << false;
        QTest::newRow("17") << 17 << false << true << true << false;
        QTest::newRow("20") << 20 << true << true << true << false;
        QTest::newRow("21") << 21 << true << true << true << true;
    }

    // The profile wants HUD top 100 and motion sensors on, so a feature that is turned on also
    // shows up as its write, and with the feature off that write must be absent. modeHintText is
    // empty exactly when mode change is possible.
    void gatesFollowTheParameterCount()
    {
        QFETCH(int, parameters);
        QFETCH(bool, hud);
        QFETCH(bool, motionSensors);
        QFETCH(bool, mounting);
        QFETCH(bool, mode);
        ReceiverRig rig;
        ReceiverSettings wanted;
        wanted.initialized = true;
        wanted.hudTopKmh = 100;
        wanted.motionSensors = true;
        rig.profile()->receiverSettings = wanted;
        rig.rx.setParameterCount(parameters);
        QVERIFY(rig.startAndSyncOverAir());
        ReceiverConfigManager *manager = rig.manager();
        QCOMPARE(manager->supportsSetting(QStringLiteral("HUD_SPEED")), hud);
        QCOMPARE(manager->supportsSetting(QStringLiteral("MOTION_SENSORS")), motionSensors);
        QCOMPARE(manager->canDetectMounting(), mounting);
        QCOMPARE(manager->canChangeMode(), mode);
        QCOMPARE(writes(rig.rx).contains(QStringLiteral("write 18=18")), hud);
        QCOMPARE(writes(rig.rx).contains(QStringLiteral("write 15=1")), motionSensors);
        QCOMPARE(manager->modeHintText().isEmpty(), mode);
    }

    void gyroCalibrationOverTheAir()
    {
        ReceiverRig rig;
        // Only the receiver's answers move the calibration on. The clocks that would end it or
        // ask again when the test is held back for seconds are held: the controller's car-link
        // check, the link's request time-out and watchdog, the manager's time-outs.
        ostratest::TimerGate clocks;
        clocks.hold(rig.controller.get());
        clocks.hold(rig.link());
        clocks.hold(rig.manager());
        QVERIFY(rig.startAndSyncOverAir());
        rig.rx.clearRecords();
        // Over the air the calibration is a series of three writes to field 13. The test waits
        // until the state leaves running, then checks the final text and all three writes in
        // order.
        QVERIFY(rig.manager()->startGyroCalibration());
        QCOMPARE(rig.manager()->gyroCalText(), QStringLiteral("Starting over ELRS…"));
        QVERIFY(rig.rx.waitFor([&] { return rig.manager()->gyroCalState() != ReceiverConfigManager::GyroCalRunning; }));
        QCOMPARE(rig.manager()->gyroCalText(), QStringLiteral("Gyro calibrated, yaw reset to 0"));
        QCOMPARE(writes(rig.rx), (QStringList { "write 13=1", "write 13=4", "write 13=6" }));
    }

    void gyroCalibrationEnds_data()
    {
        QTest::addColumn<bool>("linkLost");
        QTest::addColumn<QString>("text");
        QTest::newRow("time-out") << false << "Not finished: the car must stand still. Try again.";
        QTest::newRow("link lost") << true << "Lost the receiver during calibration.";
    }

    // Field 13 is left unanswered, so the calibration stays running until either the time-out slot
    // is fired or the link is stopped. Each path ends in failure with its own text.
    void gyroCalibrationEnds()
    {
        QFETCH(bool, linkLost);
        QFETCH(QString, text);
        ReceiverRig rig;
        QVERIFY(rig.startAndSyncOverAir());
        rig.rx.setUnansweredFields({ 13 });
        QVERIFY(rig.manager()->startGyroCalibration());
        if (linkLost)
            rig.link()->stop(0);
        else
            ReceiverRig::fire(rig.manager(), "onGyroCalTimeout");
        QCOMPARE(rig.manager()->gyroCalState(), int(ReceiverConfigManager::GyroCalFailed));
        QCOMPARE(rig.manager()->gyroCalText(), text);
    }

    // The simulator's axes change between the sync and the steps. The expected FWD=Y LEFT=X UP=Z
    // can therefore only come from the read after the nose-up step, not from the sync, which
    // showed FWD=X LEFT=Y UP=Z.
    void mountingOverTheAir_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("axes");
        QTest::newRow("both steps") << QByteArray() << int(ReceiverConfigManager::MountingDone)
                                    << "FWD=Y LEFT=X UP=Z";
        QTest::newRow("not level") << QByteArray("Not level") << int(ReceiverConfigManager::MountingFailed) << "";
    }

    // A level error ends the first step with the same hint text as over USB. Otherwise step 1 is
    // started, and the test waits for the axes text to match before it checks the state and the
    // two writes, one per step.
    void mountingOverTheAir()
    {
        QFETCH(QByteArray, error);
        QFETCH(int, state);
        QFETCH(QString, axes);
        ReceiverRig rig;
        rig.rx.setImuAxes("+X +Y +Z");
        QVERIFY(rig.startAndSyncOverAir());
        // The axes field read with the field list is shown in its long form.
        QCOMPARE(rig.manager()->imuAxesText(), QStringLiteral("FWD=X LEFT=Y UP=Z"));
        rig.rx.setImuAxes("+Y -X +Z");
        rig.rx.setMountingError(error);
        QVERIFY(rig.manager()->startMountingStep(0));
        QVERIFY(rig.rx.waitFor([&] { return rig.manager()->mountingState() != ReceiverConfigManager::MountingRunning; }));
        if (state == ReceiverConfigManager::MountingFailed) {
            QCOMPARE(rig.manager()->mountingState(), state);
            QCOMPARE(rig.manager()->mountingText(),
                     QStringLiteral("The car is not flat and still. Put it on a flat surface and try again."));
            return;
        }
        QCOMPARE(rig.manager()->mountingState(), int(ReceiverConfigManager::MountingNeedNoseUp));
        QVERIFY(rig.manager()->startMountingStep(1));
        QVERIFY(rig.rx.waitFor([&] { return rig.manager()->imuAxesText() == axes; }));
        QCOMPARE(rig.manager()->mountingState(), state);
        QCOMPARE(writes(rig.rx), (QStringList { "write 16=1", "write 17=1" }));
    }

    void modeChangeOverTheAir_data()
    {
        QTest::addColumn<bool>("applies");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("taken") << true << int(ReceiverConfigManager::ModeChangeDone)
                               << "Saved. The receiver restarts in helicopter mode (the car's link drops for a moment).";
        QTest::newRow("not answered") << false << int(ReceiverConfigManager::ModeChangeFailed)
                                      << "No answer from the receiver. Try again.";
    }

    // setMode takes only lower-case names, so Heli is refused. Asking for car is accepted, then
    // heli is asked last, so the texts checked belong to the heli change. With field 21
    // unanswered, the change stays running until the time-out slot is fired.
    void modeChangeOverTheAir()
    {
        QFETCH(bool, applies);
        QFETCH(int, state);
        QFETCH(QString, text);
        ReceiverRig rig;
        QVERIFY(rig.startAndSyncOverAir());
        if (!applies)
            rig.rx.setUnansweredFields({ 21 });
        QVERIFY(!rig.manager()->setMode(QStringLiteral("Heli")));
        QVERIFY(rig.manager()->setMode(QStringLiteral("car")));
        QVERIFY(rig.manager()->setMode(QStringLiteral("heli")));
        QCOMPARE(rig.manager()->modeChangeText(), QStringLiteral("Sending to the receiver over ELRS…"));
        if (applies)
            QVERIFY(rig.rx.waitFor([&] { return rig.manager()->modeChangeState() != ReceiverConfigManager::ModeChangeRunning; }));
        else
            ReceiverRig::fire(rig.manager(), "onModeChangeTimeout");
        QCOMPARE(rig.manager()->modeChangeState(), state);
        QCOMPARE(rig.manager()->modeChangeText(), text);
    }

    // For an older car receiver the mode goes by a direct write to field 6. When that answers, one
    // write is enough. When it stays silent, the write is sent four times, and then field 21 is
    // tried four times. Even with no answer at all the change counts as done, with a text that
    // tells how to read the receiver's LED, and the mode is left empty.
    void modeChangeByDirectWrite_data()
    {
        QTest::addColumn<QSet<quint8>>("unanswered");
        QTest::addColumn<QStringList>("requests");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("mode");
        const QString heli = QStringLiteral(
            "Saved. The receiver restarts in helicopter mode (the car's link drops for a moment).");
        QTest::newRow("field 6 answers") << QSet<quint8> {} << QStringList { "write 6=1" } << heli << "heli";
        QTest::newRow("field 6 silent, 21 silent")
            << QSet<quint8> { 6 }
            << QStringList { "write 6=1", "write 6=1", "write 6=1", "write 6=1",
                             "write 21=1", "write 21=1", "write 21=1", "write 21=1" }
            << QStringLiteral("Sent over ELRS, but no answer came back. If the receiver took it, it restarts now: its "
                              "blue LED is solid in car mode, on for 2 s then two blinks in helicopter mode. It needs "
                              "receiver firmware 4.5.3 (V4) or 1.9.2 (older receiver).")
            << "";
    }

    void modeChangeByDirectWrite()
    {
        QFETCH(QSet<quint8>, unanswered);
        QFETCH(QStringList, requests);
        QFETCH(QString, text);
        QFETCH(QString, mode);
        ReceiverRig rig;
        rig.rx.setOlderCarReceiver(true);
        rig.rx.setUnansweredFields(unanswered);
        basicValuesOnBoard(rig.profile());
        QVERIFY(rig.startOverAir(QString()));
        QVERIFY(rig.manager()->setMode(QStringLiteral("heli")));
        QCOMPARE(rig.manager()->modeChangeText(), QStringLiteral("Sending to the receiver over ELRS…"));
        // Each pass waits up to 200 ms for an answer and then fires the link's request time-out by
        // hand, which moves a silent write on to its next try. Ten passes cover the eight tries in
        // the silent row.
        for (int i = 0; i < 10 && rig.manager()->modeChangeState() == ReceiverConfigManager::ModeChangeRunning; ++i) {
            rig.rx.waitFor([&] { return rig.manager()->modeChangeState() != ReceiverConfigManager::ModeChangeRunning; }, 200);
            ReceiverRig::fire(rig.link(), "onRequestTimeout");
        }
        QCOMPARE(rig.manager()->modeChangeState(), int(ReceiverConfigManager::ModeChangeDone));
        QCOMPARE(rig.manager()->modeChangeText(), text);
        QCOMPARE(rig.manager()->receiverMode(), mode);
        // Writes can still reach the simulator after the state has changed, so the test waits for
        // the full count before it compares them.
        QVERIFY(rig.rx.waitFor([&] { return writes(rig.rx).size() >= requests.size(); }));
        QCOMPARE(writes(rig.rx), requests);
    }

    void olderCarReceiverIsWrittenBlind()
    {
        // An older car receiver with field 1 unanswered. The on-board caps say OSD unknown (-1)
        // and both HUD values 60, while the profile wants OSD on, HUD top 80 and brake 100.
        ReceiverRig rig;
        rig.rx.setOlderCarReceiver(true);
        rig.rx.setUnansweredFields({ 1 });
        ReceiverSettings wanted;
        wanted.initialized = true;
        wanted.osdEnabled = true;
        wanted.hudTopKmh = 80;
        wanted.hudBrakeKmhS = 100;
        rig.profile()->receiverSettings = wanted;
        basicValuesOnBoard(rig.profile());
        rig.profile()->receiverCaps.osdOnBoard = -1;
        rig.profile()->receiverCaps.hudTopOnBoard = 60;
        rig.profile()->receiverCaps.hudBrakeOnBoard = 60;
        QVERIFY(rig.startOverAir(QString()));
        ReceiverConfigManager *manager = rig.manager();
        manager->pushBasicReceiverSetting();
        QCOMPARE(manager->connectionStatusText(), QStringLiteral("Connected · sending the receiver settings…"));
        // Four fired request time-outs use up the four tries of the OSD write, and after that the
        // HUD writes follow.
        for (int i = 0; i < 4; ++i)
            ReceiverRig::fire(rig.link(), "onRequestTimeout");
        // The OSD write went unanswered; the HUD values still go, one at a time.
        QVERIFY(rig.rx.waitFor([&] { return manager->caps().hudBrakeOnBoard == 100; }));
        // The caps follow each answered write, while the OSD value stays -1 because its write
        // never got an answer.
        QCOMPARE(manager->caps().hudTopOnBoard, 80);
        QCOMPARE(manager->caps().osdOnBoard, -1);
        QCOMPARE(writes(rig.rx),
                 (QStringList { "write 1=1", "write 1=1", "write 1=1", "write 1=1", "write 3=14", "write 5=9" }));
        QCOMPARE(rig.rx.settings().hudTopKmh, 80);
        QCOMPARE(manager->connectionStatusText(),
                 QStringLiteral("Connected · the receiver did not answer the OSD setting (it needs QOR receiver "
                                "firmware 1.8.0 or later). It is sent again next time."));
        // Nothing more until the car link comes up again; then the OSD is tried once more.
        manager->pushBasicReceiverSetting();
        // A second push in the same car link sends nothing, so after a short wait the write count
        // is still six.
        QTest::qWait(50);
        QCOMPARE(writes(rig.rx).size(), 6);
        // Dropping the car and hearing it again starts a new car link, after which the OSD write
        // is tried once more as the seventh write.
        rig.controller->setCarLinked(false);
        rig.carHeard();
        QVERIFY(rig.rx.waitFor([&] { return rig.controller->isCarLinked(); }));
        manager->pushBasicReceiverSetting();
        QVERIFY(rig.rx.waitFor([&] { return writes(rig.rx).size() == 7; }));
        QCOMPARE(writes(rig.rx).constLast(), QStringLiteral("write 1=1"));
    }

    // With the air link silent, car telemetry alone fills the caps. An attitude frame marks the
    // IMU present but not GPS, leaves the link searching and sets motion level 1, and these caps
    // are saved to the profile. A GPS frame then marks GPS as well.
    void carTelemetryFillsTheCapsAndStartsTheSearch()
    {
        ReceiverRig rig;
        rig.rx.setAirSilent(true);
        QVERIFY(rig.startOverAir(QString()));
        QSignalSpy caps(rig.manager(), &ReceiverConfigManager::capsChanged);
        rig.tx.sendAttitude(0.1, 0.0, 0.0);
        QVERIFY(caps.wait(5000));
        QVERIFY(rig.manager()->caps().imu);
        QVERIFY(!rig.manager()->caps().gps);
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Searching);
        QCOMPARE(rig.controller->receiverMotionLevel(), 1);
        corvane::ProfileManager reloaded;
        QVERIFY(reloaded.activeProfile()->receiverCaps.imu);
        rig.tx.sendGps(48.1, 11.5, 0.0, 0.0, 500, 7);
        QVERIFY(caps.wait(5000));
        QVERIFY(rig.manager()->caps().gps);
    }

    // With motion sensors wanted and the IMU known, a USB sync raises the motion level to 2. At
    // that level the battery frame is read as g-forces: each sensor is relabelled with the axis it
    // carries, and the battery percent keeps its meaning.
    void motionLevelTwoReadsTheBatteryFrameAsGForces()
    {
        ReceiverRig rig;
        ReceiverSettings wanted;
        wanted.initialized = true;
        wanted.motionSensors = true;
        rig.profile()->receiverSettings = wanted;
        rig.profile()->receiverCaps.imu = true;
        QVERIFY(rig.syncOverUsb());
        QCOMPARE(rig.controller->receiverMotionLevel(), 2);
        QVERIFY(rig.openTransmitter());
        QSignalSpy motion(rig.controller.get(), &corvane::CorvaneController::carMotionReceived);
        QSignalSpy sensors(rig.controller.get(), &corvane::CorvaneController::telemetrySensorsUpdated);
        // 1.2 g longitudinal, -0.5 g lateral, 0.981 g vertical, 80 % battery.
        rig.tx.sendFrame(0x08, QByteArray::fromHex("000c fffb 0003d5 50"));
        QVERIFY(sensors.wait(5000));
        QCOMPARE(sensor(*rig.controller, QStringLiteral("RxBt")), QStringLiteral("RxBt · Longitudinal G (radio copy)=1.2 g"));
        QCOMPARE(sensor(*rig.controller, QStringLiteral("Curr")), QStringLiteral("Curr · Lateral G (radio copy)=-0.5 g"));
        // Values are shown to two decimals, so 0.981 g reads 0.98 g.
        QCOMPARE(sensor(*rig.controller, QStringLiteral("Capa")), QStringLiteral("Capa · Vertical G (radio copy)=0.98 g"));
        QCOMPARE(sensor(*rig.controller, QStringLiteral("Bat%")), QStringLiteral("Bat% · Battery=80 %"));
        // Only a receiver without motion telemetry carries motion in the battery frame.
        QVERIFY(motion.isEmpty());
    }

    // The GPS status field is turned into fix state, satellite count and antenna state. Off has
    // its own text, and an unrecognised field gives an empty text.
    void gpsStatusFromTheReceiver_data()
    {
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<QString>("text");
        QTest::newRow("fix, antenna open") << QByteArray("Fix, 7 sats, antenna open")
                                           << "fix, 7 satellites · antenna not detected, check the GPS antenna cable";
        QTest::newRow("no fix, short") << QByteArray("No fix, 3 sats, antenna short")
                                       << "no fix yet, 3 satellites (needs open sky) · antenna short circuit";
        QTest::newRow("off") << QByteArray("Off") << "off on the receiver";
        QTest::newRow("other") << QByteArray("Booting") << "";
    }

    void gpsStatusFromTheReceiver()
    {
        QFETCH(QByteArray, field);
        QFETCH(QString, text);
        ReceiverRig rig;
        rig.rx.setGpsStatus(field);
        QVERIFY(rig.startAndSyncOverAir());
        QCOMPARE(rig.manager()->gpsStatusText(), text);
    }

    void statusWithoutTheReceiver_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<QString>("status");
        QTest::newRow("V4") << "4.5.3"
                            << "Receiver not connected. Start transmitting to reach it over ELRS, or plug in the J14 "
                               "cable. Changes are saved and applied the next time it is reached.";
        QTest::newRow("basic") << "1.9.2"
                               << "Receiver not connected. OSD and HUD speed changes are sent over ELRS when you "
                                  "transmit with the car on, or over the USB cable.";
    }

    // With no receiver reached, the status text follows the firmware stored in the profile's caps.
    // The V4 text points to ELRS or the cable, and the basic text lists what can still be sent.
    // Without a connection, mode change, gyro calibration and mounting are all refused.
    void statusWithoutTheReceiver()
    {
        QFETCH(QString, firmware);
        QFETCH(QString, status);
        ReceiverRig rig;
        rig.profile()->receiverCaps.firmware = firmware;
        QCOMPARE(rig.manager()->statusText(), status);
        QCOMPARE(rig.manager()->connectionStatusText(),
                 QStringLiteral("Not connected · start transmission with the car on"));
        QVERIFY(!rig.manager()->canChangeMode());
        QVERIFY(!rig.manager()->startGyroCalibration());
        QVERIFY(!rig.manager()->startMountingStep(0));
    }
};

OSTRA_TEST_MAIN_CORE(TestReceiverSettingsOverAir)
#include "tst_receiverconfigmanager_elrs.moc"
