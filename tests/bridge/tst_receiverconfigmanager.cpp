/*
 * Drives ReceiverConfigManager against a SimulatedReceiver through the ReceiverRig over the USB
 * line protocol. The tests check the lines the receiver records, the settings it ends up with and
 * the manager's state texts. Each test builds its own rig and sets up the profile and the
 * simulated receiver's behaviour (silent, echoes, noise, reported keys, mounting errors) before
 * opening the port or running a full sync. Expected command lists are compared after the fixed
 * probe, which a sync begins with. Time-outs are not waited out: the time-out slots are fired
 * directly through ReceiverRig::fire, so the failure paths run at once.
 */
#include "bridge/receiverconfigmanager.h"

#include "receiverrig.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>

using corvane::ReceiverConfigManager;
using ostratest::ReceiverRig;
using ostratest::SimulatedReceiver;

namespace {

// The fixed query lines a sync sends before any set command. Only their count is used here, to cut
// them off the front of the receiver's record.
QList<QByteArray> probeLines()
{
    return { "VER", "GET_TELEM", "GET_HUD_SPEED", "GET_OSD", "GET_IMU_AXES", "GET_TYPE" };
}

// The lines the receiver got after the probe.
QList<QByteArray> afterProbe(const SimulatedReceiver &rx)
{
    // QList::mid with a start past the end gives an empty list, so a receiver that got fewer lines
    // than the probe yields nothing instead of failing.
    return rx.lines().mid(probeLines().size());
}

// Profile settings that differ from the simulated receiver's own values in each pushed field: 10
// against 0 for the GPS rate, OSD on against off, and HUD top 80 against 60. A sync must therefore
// send a set command for each of them.
ReceiverSettings differingSettings()
{
    ReceiverSettings s;
    s.initialized = true;
    s.gpsRateHz = 10;
    s.imuTelem = false;
    s.osdEnabled = true;
    s.motionSensors = true;
    s.hudTopKmh = 80;
    return s;
}

} // namespace

class TestReceiverConfigManager : public QObject
{
    Q_OBJECT

private slots:
    // Two key sets. With HUD_SPEED reported, the HUD value is set and then read back. Without it,
    // neither SET_HUD_SPEED nor GET_HUD_SPEED goes out, while the other set commands and the
    // GET_TELEM/GET_OSD read-back stay the same and keep their order.
    void differingReceiverGetsSetCommands_data()
    {
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QList<QByteArray>>("expected");
        QTest::newRow("every key") << SimulatedReceiver::allKeys()
                                   << QList<QByteArray> { "GPS_RATE 10", "SET_IMU_TELEM 0", "SET_OSD 1",
                                                          "SET_MOTION_SENSORS 1", "SET_HUD_SPEED 80 30 60",
                                                          "GET_HUD_SPEED", "GET_TELEM", "GET_OSD" };
        QStringList noHud = SimulatedReceiver::allKeys();
        noHud.removeAll(QStringLiteral("HUD_SPEED"));
        QTest::newRow("no HUD_SPEED key") << noHud
                                          << QList<QByteArray> { "GPS_RATE 10", "SET_IMU_TELEM 0", "SET_OSD 1",
                                                                 "SET_MOTION_SENSORS 1", "GET_TELEM", "GET_OSD" };
    }

    // After the sync, the lines after the probe must be exactly the set commands followed by the
    // read-back queries. The simulated receiver must hold the new values, and the manager keeps
    // hudTopKmh 80 from the profile.
    void differingReceiverGetsSetCommands()
    {
        QFETCH(QStringList, keys);
        QFETCH(QList<QByteArray>, expected);
        ReceiverRig rig;
        rig.profile()->receiverSettings = differingSettings();
        rig.rx.setReportedKeys(keys);
        QVERIFY(rig.syncOverUsb());
        // The cycle may end on the GET_TELEM answer while GET_OSD is still on its way.
        QVERIFY(rig.rx.waitFor([&] { return afterProbe(rig.rx).size() >= expected.size(); }));
        QCOMPARE(afterProbe(rig.rx), expected);
        QCOMPARE(rig.rx.settings().gpsRateHz, 10);
        QVERIFY(rig.rx.settings().osdEnabled);
        QCOMPARE(rig.manager()->settings().hudTopKmh, 80);
    }

    // The simulated receiver takes the set commands but does not change its values, so each
    // read-back still differs. The counts show the cycle: SET_OSD 1 goes out twice, and GET_TELEM
    // goes out three times (once in the probe and once after each push). After that the manager
    // stops pushing and takes the receiver's values instead.
    void readBackStillDifferingAfterTwoPushesIsAdopted()
    {
        ReceiverRig rig;
        rig.profile()->receiverSettings = differingSettings();
        rig.rx.setAppliesSettings(false);
        QVERIFY(rig.syncOverUsb());
        QCOMPARE(rig.rx.lineCount("SET_OSD 1"), 2);
        QCOMPARE(rig.rx.lineCount("GET_TELEM"), 3);
        // The receiver's values now stand in the profile, saved.
        const ReceiverSettings adopted = rig.manager()->settings();
        QCOMPARE(adopted.gpsRateHz, 0);
        QVERIFY(!adopted.osdEnabled);
        QCOMPARE(adopted.hudTopKmh, 60);
        // A new ProfileManager loads from storage, so finding 60 there shows the adopted value was
        // written out and was not only held by the manager.
        corvane::ProfileManager reloaded;
        QCOMPARE(reloaded.activeProfile()->receiverSettings.hudTopKmh, 60);
    }

    // Two ways a cycle ends without a full answer, with the reported keys cleared: a receiver that
    // never answers, and one that gives only its firmware version. Each case has its own status
    // text.
    void cycleWithoutFullAnswer_data()
    {
        QTest::addColumn<QString>("firmware");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("status");
        QTest::newRow("silent") << QString() << true
                                << QStringLiteral("Connected · no reply to settings commands (older receiver?)");
        QTest::newRow("version only") << QStringLiteral("3.2") << false
                                      << QStringLiteral("Connected · firmware 3.2 · this receiver has no GPS/IMU settings");
    }

    // Waiting for GET_TYPE, the last probe line, makes sure the whole probe went out before the
    // reply time-out is fired by hand. In the version-only case the test also waits until the
    // manager holds the firmware, which the status text then shows.
    void cycleWithoutFullAnswer()
    {
        QFETCH(QString, firmware);
        QFETCH(bool, silent);
        QFETCH(QString, status);
        ReceiverRig rig;
        rig.rx.setSilent(silent);
        rig.rx.setFirmware(firmware);
        rig.rx.setReportedKeys({});
        QVERIFY(rig.openReceiver());
        rig.manager()->resync();
        QVERIFY(rig.rx.waitForLine("GET_TYPE"));
        if (!silent)
            QTRY_COMPARE_WITH_TIMEOUT(rig.manager()->caps().firmware, firmware, SimulatedReceiver::DefaultTimeoutMs);
        ReceiverRig::fire(rig.manager(), "onReplyTimeout");
        QCOMPARE(rig.manager()->statusText(), status);
    }

    // Each row feeds one received line straight to the manager. It lists which keys the manager
    // must then report as supported, and how the settings read once the reported values are
    // adopted. The result gps 1 imu 1 rate 0 osd 0 means the line changed nothing. Echoes of the
    // manager's own commands add no keys. A TELEM part that does not parse (GPS:x) is dropped
    // while the rest still counts. GPS_OK marks GPS_ON supported without changing gps. A TYPE
    // reply is still found behind leading binary bytes.
    void repliesUpdateTheReportedState_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("keys");
        QTest::addColumn<QString>("adopted");
        QTest::newRow("echoed GET_TELEM") << "GET_TELEM" << QStringList() << "gps 1 imu 1 rate 0 osd 0";
        QTest::newRow("TELEM") << "TELEM:GPS:1 IMU:0 GPS_RATE:5" << QStringList { "GPS", "IMU", "GPS_RATE" }
                               << "gps 1 imu 0 rate 5 osd 0";
        QTest::newRow("TELEM with a bad part") << "TELEM:GPS:x IMU:0" << QStringList { "IMU" } << "gps 1 imu 0 rate 0 osd 0";
        QTest::newRow("OSD_OK") << "OSD_OK 1" << QStringList { "OSD" } << "gps 1 imu 1 rate 0 osd 1";
        QTest::newRow("echoed SET_OSD") << "SET_OSD 1" << QStringList() << "gps 1 imu 1 rate 0 osd 0";
        QTest::newRow("GPS_OK") << "GPS_OK 0" << QStringList { "GPS_ON" } << "gps 1 imu 1 rate 0 osd 0";
        QTest::newRow("TYPE after noise") << QString::fromLatin1("\x01\x02\x7f$MTYPE:2") << QStringList { "TYPE" }
                                          << "gps 1 imu 1 rate 0 osd 0";
    }

    // The receiver is silent, so the only input is the line passed in by hand. supportsSetting is
    // checked for every key the simulator knows, so a key reported by mistake fails just as a
    // missing one does.
    void repliesUpdateTheReportedState()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, keys);
        QFETCH(QString, adopted);
        ReceiverRig rig;
        rig.rx.setSilent(true);
        QVERIFY(rig.openReceiver());
        rig.manager()->onReceiverLine(line);
        for (const QString &key : SimulatedReceiver::allKeys())
            QCOMPARE(rig.manager()->supportsSetting(key), keys.contains(key));
        rig.manager()->adoptReportedSettings();
        const ReceiverSettings s = rig.manager()->settings();
        QCOMPARE(QStringLiteral("gps %1 imu %2 rate %3 osd %4")
                     .arg(int(s.gpsTelem))
                     .arg(int(s.imuTelem))
                     .arg(s.gpsRateHz)
                     .arg(int(s.osdEnabled)),
                 adopted);
    }

    // With echoes and binary noise on the line, the push must still happen exactly once. SET_OSD 1
    // is counted, so an echo taken as a wrong answer and pushed again would show up as a second
    // line.
    void noiseAndEchoesDoNotDisturbTheCycle()
    {
        ReceiverRig rig;
        rig.profile()->receiverSettings = differingSettings();
        rig.rx.setEchoes(true);
        rig.rx.setMspNoise(true);
        QVERIFY(rig.syncOverUsb());
        QCOMPARE(rig.rx.lineCount("SET_OSD 1"), 1);
        QVERIFY(rig.rx.settings().osdEnabled);
    }

    // Receiver answers to the first mounting step. No error moves the state to waiting for the
    // nose-up step. Each known error text maps to its own hint, and an unknown text is shown after
    // a fixed prefix.
    void mountingReplies_data()
    {
        QTest::addColumn<QByteArray>("error");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::newRow("level read") << QByteArray() << int(ReceiverConfigManager::MountingNeedNoseUp)
                                    << "Level read. Now lift the FRONT of the car about 30° and hold it.";
        QTest::newRow("not flat") << QByteArray("Not flat") << int(ReceiverConfigManager::MountingFailed)
                                  << "The car is not flat and still. Put it on a flat surface and try again.";
        QTest::newRow("tilt") << QByteArray("tilt not detected") << int(ReceiverConfigManager::MountingFailed)
                              << "No tilt seen: lift the front more (about 30°) and try again.";
        QTest::newRow("flat first") << QByteArray("do FLAT first") << int(ReceiverConfigManager::MountingFailed)
                                    << "Start again from step 1.";
        QTest::newRow("no imu") << QByteArray("No IMU") << int(ReceiverConfigManager::MountingFailed)
                                << "The receiver's IMU is not running.";
        QTest::newRow("other") << QByteArray("Busy") << int(ReceiverConfigManager::MountingFailed)
                               << "The receiver says: Busy";
    }

    // A second start while step 0 runs is refused. The test waits for at least two mountingChanged
    // signals, so that the receiver's answer has arrived and not only the start, before it reads
    // the state.
    void mountingReplies()
    {
        QFETCH(QByteArray, error);
        QFETCH(int, state);
        QFETCH(QString, text);
        ReceiverRig rig;
        rig.rx.setMountingError(error);
        QVERIFY(rig.openReceiver());
        QSignalSpy changed(rig.manager(), &ReceiverConfigManager::mountingChanged);
        QVERIFY(rig.manager()->startMountingStep(0));
        QVERIFY(!rig.manager()->startMountingStep(0));
        QVERIFY(rig.rx.waitFor([&] { return changed.size() >= 2; }));
        QCOMPARE(rig.manager()->mountingState(), state);
        QCOMPARE(rig.manager()->mountingText(), text);
    }

    // Runs both steps. Step 2 is refused after the level read, and step 1 finishes mounting and
    // reads the axes back. The receiver must have got exactly the FLAT and then the NOSEUP
    // orientation command, in that order.
    void mountingNoseUpSavesAndReadsTheAxes()
    {
        ReceiverRig rig;
        QVERIFY(rig.openReceiver());
        QVERIFY(rig.manager()->startMountingStep(0));
        QTRY_COMPARE_WITH_TIMEOUT(rig.manager()->mountingState(), int(ReceiverConfigManager::MountingNeedNoseUp),
                                  SimulatedReceiver::DefaultTimeoutMs);
        QVERIFY(!rig.manager()->startMountingStep(2));
        QVERIFY(rig.manager()->startMountingStep(1));
        QVERIFY(rig.rx.waitFor([&] { return !rig.manager()->imuAxesText().isEmpty(); }));
        QCOMPARE(rig.manager()->mountingState(), int(ReceiverConfigManager::MountingDone));
        QCOMPARE(rig.manager()->imuAxesText(), QStringLiteral("+X +Y +Z"));
        QCOMPARE(rig.rx.linesStartingWith("IMU_ORIENT"), (QList<QByteArray> { "IMU_ORIENT FLAT", "IMU_ORIENT NOSEUP" }));
    }

    // The silent receiver never answers step 0, so firing the mounting time-out by hand must end
    // in failure with the retry text.
    void mountingWithoutAnswerTimesOut()
    {
        ReceiverRig rig;
        rig.rx.setSilent(true);
        QVERIFY(rig.openReceiver());
        QVERIFY(rig.manager()->startMountingStep(0));
        ReceiverRig::fire(rig.manager(), "onMountingTimeout");
        QCOMPARE(rig.manager()->mountingState(), int(ReceiverConfigManager::MountingFailed));
        QCOMPARE(rig.manager()->mountingText(), QStringLiteral("No answer from the receiver. Try again."));
    }

    // Gyro calibration is refused before the port is open and while one run is already going. The
    // done slot is fired by hand once IMU_CAL has gone out, without waiting for the receiver's own
    // end.
    void gyroCalibrationOverUsb()
    {
        ReceiverRig rig;
        QVERIFY(!rig.manager()->startGyroCalibration());
        QVERIFY(rig.openReceiver());
        QVERIFY(rig.manager()->startGyroCalibration());
        QVERIFY(!rig.manager()->startGyroCalibration());
        QCOMPARE(rig.manager()->gyroCalText(), QStringLiteral("Calibrating: keep the car still…"));
        QVERIFY(rig.rx.waitForLine("IMU_CAL"));
        ReceiverRig::fire(rig.manager(), "onUsbGyroCalDone");
        QCOMPARE(rig.manager()->gyroCalState(), int(ReceiverConfigManager::GyroCalDone));
        QCOMPARE(rig.manager()->gyroCalText(), QStringLiteral("Gyro calibrated, yaw reset to 0"));
    }

    // Text that sendCommand must refuse: DFU in either case or with blanks, any line break or
    // carriage return that would put a second command on the line, text that is only blanks, and
    // anything while the port is closed. The last row shows that surrounding blanks are trimmed
    // from an accepted command.
    void sendCommandRefusals_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("open");
        QTest::addColumn<bool>("queued");
        QTest::newRow("dfu with blanks") << "  dfu " << true << false;
        QTest::newRow("DFU behind a line feed") << "GPS_DEBUG 1\nDFU" << true << false;
        QTest::newRow("carriage return") << "GPS_DEBUG 1\rX" << true << false;
        QTest::newRow("empty") << "   " << true << false;
        QTest::newRow("closed port") << "GPS_DEBUG 1" << false << false;
        QTest::newRow("plain command") << " GPS_DEBUG 1 " << true << true;
    }

    // After refused text on an open port, VER is sent next. The final compare needs it to be the
    // only line recorded, which shows that nothing of the refused text went out.
    void sendCommandRefusals()
    {
        QFETCH(QString, text);
        QFETCH(bool, open);
        QFETCH(bool, queued);
        ReceiverRig rig;
        rig.rx.setSilent(true);
        if (open)
            QVERIFY(rig.openReceiver());
        QCOMPARE(rig.manager()->sendCommand(text), queued);
        if (queued) {
            QVERIFY(rig.rx.waitForLine("GPS_DEBUG 1"));
        } else if (open) {
            // A command let through goes out behind whatever the refused one would have queued.
            QVERIFY(rig.manager()->sendCommand(QStringLiteral("VER")));
            QVERIFY(rig.rx.waitForLine("VER"));
        }
        rig.rx.process();
        QCOMPARE(rig.rx.lines(), queued ? QList<QByteArray> { "GPS_DEBUG 1" }
                                 : open ? QList<QByteArray> { "VER" }
                                        : QList<QByteArray> {});
    }

    // setSettings keeps the rates it accepts and drops the others. After 5 Hz and 10 Hz are
    // stored, asking for 3 Hz GPS and 15 Hz motion leaves the stored 5 and 10. hudTopKmh 62 comes
    // back as 60, and the stored settings become initialized.
    void settingsRatesAreChecked()
    {
        ReceiverRig rig;
        ReceiverSettings s;
        s.gpsRateHz = 5;
        s.motionRateHz = 10;
        rig.manager()->setSettings(s);
        QCOMPARE(rig.manager()->settings().gpsRateHz, 5);
        s.gpsRateHz = 3;
        s.motionRateHz = 15;
        s.hudTopKmh = 62;
        rig.manager()->setSettings(s);
        const ReceiverSettings stored = rig.manager()->settings();
        QCOMPARE(stored.gpsRateHz, 5);
        QCOMPARE(stored.motionRateHz, 10);
        QCOMPARE(stored.hudTopKmh, 60);
        QVERIFY(stored.initialized);
    }

    // After a sync, a settings change is pushed without a new cycle. The first line the receiver
    // gets after its record is cleared is SET_OSD 1, and the manager reports itself synced again.
    void settingsChangedAfterTheCyclePushAtOnce()
    {
        ReceiverRig rig;
        QVERIFY(rig.syncOverUsb());
        rig.rx.clearRecords();
        ReceiverSettings s = rig.manager()->settings();
        s.osdEnabled = true;
        rig.manager()->setSettings(s);
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.settings().osdEnabled && rig.manager()->isSynced(); }));
        QCOMPARE(rig.rx.lines().value(0), QByteArray("SET_OSD 1"));
    }

    // Hanging up the simulated receiver must make the controller see it gone. After that no key is
    // supported, the summary reads Not connected and commands are refused.
    void unpluggingEndsTheCycle()
    {
        ReceiverRig rig;
        QVERIFY(rig.syncOverUsb());
        rig.rx.hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!rig.controller->isReceiverConnected(), SimulatedReceiver::DefaultTimeoutMs);
        QVERIFY(!rig.manager()->supportsSetting(QStringLiteral("OSD")));
        QCOMPARE(rig.manager()->summaryText(), QStringLiteral("Not connected"));
        QVERIFY(!rig.manager()->sendCommand(QStringLiteral("VER")));
    }
};

OSTRA_TEST_MAIN_CORE(TestReceiverConfigManager)
#include "tst_receiverconfigmanager.moc"
