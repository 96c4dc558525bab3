/*
 * Table-driven Qt tests of the car tick, the step that turns wheel, pedal and shifter input into
 * channel values sent to the simulated transmitter. Each data row builds its AxisSettings from
 * Settings lambdas applied to the plain settings. The startCar helper then connects and positions
 * the devices, and an Act carries out what happens next: ticks, unplugging or replugging devices,
 * lounge limits. Each test compares the controller's own channel value with the last frame the
 * transmitter received, always waiting first until the transmitter holds every frame the
 * controller counted. Further tests write out-of-range end points through a profile file, the
 * store's record and the setters, and check how they are clamped and bounded.
 */
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <functional>
#include <limits>

#include "platform/storage/filewriter.h"
#include "support/testenvironment.h"
#include "transmitrig.h"

using ostratest::TransmitRig;

namespace {

using Settings = std::function<void(AxisSettings &)>;
using Act = std::function<void(TransmitRig &)>;

// Each helper below returns a Settings that captures its arguments by value, so a table row can
// hold it and apply it later to a fresh AxisSettings; escMode 2 goes together with the three ESC
// channel values.
Settings esc(int neutral, int forward, int back)
{
    return [=](AxisSettings &s) {
        s.escMode = 2;
        s.escNeutral = neutral;
        s.escFullForward = forward;
        s.escFullReverse = back;
    };
}

Settings pit(int value)
{
    return [=](AxisSettings &s) { s.pitLimiterEnabled = true; s.pitLimiterValue = value; };
}

Settings gearLimit(int percent)
{
    // The same percent is written into every gear's slot, so the limit holds whichever gear the
    // shifter selects.
    return [=](AxisSettings &s) { s.gearThrottleLimitEnabled = true; s.gearThrottleLimitPercent.fill(percent); };
}

Settings reverse(int max, int button = -1)
{
    // A button of -1, the default, leaves the reverse button unset; reverse(100, 9) makes wheel
    // button 9 the reverse button, as the reverse-button rows press it.
    return [=](AxisSettings &s) { s.reverseEnabled = true; s.reverseMaxPercent = max; s.reverseButtonIndex = button; };
}

Settings softStart(int seconds)
{
    return [=](AxisSettings &s) { s.softStartEnabled = true; s.softStartDurationSec = seconds; };
}

Settings decel(int rate)
{
    return [=](AxisSettings &s) { s.smoothDeceleration = true; s.decelRate = rate; };
}

// Act that only advances the car by count ticks; row() substitutes ticks(2) for an empty Act.
Act ticks(int count)
{
    return [=](TransmitRig &rig) { rig.tick(count); };
}

// Starts a car in this gear (1..7, -1 reverse; 0 without a shifter) with the pedals pressed
// fully when above 0; a pedal below 1 reads exactly its value, its output range pinned to it.
bool startCar(TransmitRig &rig, const Settings &change, int gear, float throttle, float brake, float wheel = 0)
{
    // Row settings are applied on top of the plain settings, and an empty Settings (the "none"
    // rows) is skipped.
    AxisSettings s = TransmitRig::plainSettings();
    if (change)
        change(s);
    // Only a value strictly between 0 and 1 pins the pedal's output range. For example, throttle
    // 0.5 sets minOutput and maxOutput to 0.5, so the fully pressed axis below reads 0.5. With 1
    // or 0 the range stays as the plain settings have it.
    if (throttle > 0.0f && throttle < 1.0f)
        s.throttle.minOutput = s.throttle.maxOutput = throttle;
    if (brake > 0.0f && brake < 1.0f)
        s.brake.minOutput = s.brake.maxOutput = brake;
    // The shifter is asked for only when a gear is given; gear 0 drives without one.
    if (!rig.startCar(s, gear != 0))
        return false;
    if (gear != 0)
        rig.setButton(rig.shifter, gear == -1 ? 7 : gear - 1, true);
    rig.wheel->setAxis(0, wheel);
    // Axis 1 is throttle and axis 2 brake: pressed pedals go to +1, released ones to -1, and the
    // fraction actually read comes from the pinned output range.
    rig.pedals->setAxis(1, throttle > 0.0f ? 1.0f : -1.0f);
    rig.pedals->setAxis(2, brake > 0.0f ? 1.0f : -1.0f);
    // Succeeds only when the controller reports the requested gear, 0 when no shifter was
    // connected.
    return rig.controller->currentGear() == gear;
}

// The channel values and end points of the car controls, in the order of the test tables.
constexpr int AxisSettings::*EndPointFields[] = {&AxisSettings::escNeutral, &AxisSettings::escFullForward,
    &AxisSettings::escFullReverse, &AxisSettings::steeringLeft, &AxisSettings::steeringCenter,
    &AxisSettings::steeringRight, &AxisSettings::pitLimiterValue};
// JSON keys in the same order as EndPointFields, so index i names the same field in a file and in
// a record.
const char *const EndPointKeys[] = {"escNeutral", "escFullForward", "escFullReverse", "steeringLeft",
    "steeringCenter", "steeringRight", "pitLimiterValue"};
constexpr int IntMax = std::numeric_limits<int>::max();
constexpr int IntMin = std::numeric_limits<int>::min();

// Inclusive test against the smallest and largest of the ends in any order, so reversed end points
// such as forward below neutral still bound a range.
bool within(int value, std::initializer_list<int> ends)
{
    return value >= std::min(ends) && value <= std::max(ends);
}

} // namespace

// Registers the std::function types so they can be QTest columns and QFETCH targets.
Q_DECLARE_METATYPE(Settings)
Q_DECLARE_METATYPE(Act)

class TestCarTick : public QObject
{
    Q_OBJECT

private slots:
    void steering_data()
    {
        // With the plain settings' end points the rows expect 0 at full left, 1023 at centre and
        // 2047 at full lock.
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<float>("wheel");
        QTest::addColumn<int>("ch1");
        // An empty Settings, which startCar skips.
        const Settings none;
        const Settings endPoints = [](AxisSettings &s) {
            s.steeringLeft = 1000;
            s.steeringCenter = 1500;
            s.steeringRight = 2000;
            s.steering.deadzone = 0.5f;
        };
        QTest::newRow("full left") << none << -1.0f << 0;
        const Settings deadZone = [](AxisSettings &s) { s.steering.deadzone = 0.5f; };
        // A dead zone of 0.5 takes in a turn of 0.3, so the channel stays at centre.
        QTest::newRow("dead zone swallows a small turn") << deadZone << 0.3f << 1023;
        QTest::newRow("half the rotation reaches full lock")
            << Settings([](AxisSettings &s) { s.steeringAngleDeg = 450; }) << 0.6f << 2047;
        QTest::newRow("custom end points, full left") << endPoints << -1.0f << 1000;
        // The calibrated input range -0.5..0.5 means the wheel at 0.6 lies past its maximum and
        // reads as full lock.
        QTest::newRow("calibrated half travel is full lock") << Settings([](AxisSettings &s) {
            s.steering.useCalibration = true;
            s.steering.inputMin = -0.5f;
            s.steering.inputMax = 0.5f;
        }) << 0.6f << 2047;
    }

    void steering()
    {
        // Although the column is called ch1, it is checked against rig.ch(0), the steering
        // channel.
        QFETCH(Settings, settings);
        QFETCH(float, wheel);
        QFETCH(int, ch1);
        TransmitRig rig;
        // No gear and both pedals released; only the wheel axis varies.
        QVERIFY(startCar(rig, settings, 0, 0, 0, wheel));
        rig.tick(2);
        QCOMPARE(rig.ch(0), ch1);
    }

    void throttle_data()
    {
        QTest::addColumn<Settings>("settings");
        QTest::addColumn<int>("gear");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        QTest::addColumn<Act>("act"); // after the start; without one the car ticks twice
        QTest::addColumn<int>("ch2");
        // An empty Act becomes ticks(2), so most rows need not spell out their ticks.
        const auto row = [](const char *name, const Settings &settings, int gear, float throttle, float brake,
                            const Act &act, int ch2) {
            QTest::newRow(name) << settings << gear << throttle << brake << (act ? act : ticks(2)) << ch2;
        };
        const Settings none;
        // Empty on purpose: row() turns it into two ticks.
        const Act twice;
        // The lounge limit is set after the car has started, then two ticks apply it.
        const Act noReverse = [](TransmitRig &rig) { rig.controller->setLoungeReverseAllowed(false); rig.tick(2); };
        const Act speedCap = [](TransmitRig &rig) { rig.controller->setLoungeSpeedCap(true, 50); rig.tick(2); };
        // Twenty ticks with the pedal held from the first tick, then released for one tick and
        // pressed again, so stuck-throttle detection sees a fresh press.
        const Act releaseAndPress = [](TransmitRig &rig) {
            rig.tick(20);
            rig.releasePedals();
            rig.tick();
            rig.pedals->setAxis(1, 1.0f);
            rig.tick();
        };
        // Neutral must appear on the very next tick after the unplug and still hold after 50 more.
        const Act unplug = [](TransmitRig &rig) {
            rig.tick();
            rig.pedals->unplug();
            rig.tick();
            QCOMPARE(rig.ch(1), 992);
            rig.tick(50);
        };
        // One tick pressed, then released for one tick, giving the first deceleration step.
        const Act letGo = [](TransmitRig &rig) { rig.tick(); rig.releasePedals(); rig.tick(); };
        // The shifter goes with its gear still engaged; the pedal is held throughout unless let go.
        const auto unplugShifter = [](bool letGoAndPress, bool backInGear) {
            // The three ticks give the controller time to notice that the shifter has gone and to
            // report its error.
            return [=](TransmitRig &rig) {
                rig.tick();
                rig.shifter->unplug();
                rig.tick(3);
                QCOMPARE(rig.lastError(), QStringLiteral("Shifter disconnected"));
                if (letGoAndPress) {
                    // Raw axis values are saved so the pedals can be pressed again at exactly the
                    // positions they were held at.
                    const auto held = rig.pedals->state().axes;
                    rig.releasePedals();
                    rig.tick();
                    rig.pedals->setAxisRaw(1, held[1]);
                    rig.pedals->setAxisRaw(2, held[2]);
                    rig.tick();
                }
                if (backInGear) {
                    rig.shifter->replug();
                    // The device list must be refreshed before the shifter can be connected again
                    // at ShifterPos.
                    QVERIFY(rig.listDevices() && rig.controller->connectShifter(TransmitRig::ShifterPos));
                    rig.tick(5);
                }
            };
        };
        // The pedal set goes with its throttle up while the wheel base's own pedal is down.
        // A shifter connected for the first time during the run, in reverse.
        const Act shifterComes = [](TransmitRig &rig) {
            rig.tick();
            // Button 7 is reverse, pressed before the connection, so the shifter arrives already
            // in reverse.
            rig.shifter->setButton(7, true);
            QVERIFY(rig.listDevices() && rig.controller->connectShifter(TransmitRig::ShifterPos));
            rig.tick(5);
            QCOMPARE(rig.controller->currentGear(), -1);
        };
        const Act unplugPedalsOverWheelPedal = [](TransmitRig &rig) {
            // While the pedal set is connected its released throttle rules, so the wheel base's
            // pedal at full still leaves neutral, 992.
            rig.wheel->setAxis(1, 1.0f);
            rig.tick();
            QCOMPARE(rig.ch(1), 992);
            rig.pedals->unplug();
            rig.tick(3);
        };
        // Presses wheel button 9, the reverse button that reverse(100, 9) configures.
        const Act reverseButton = [](TransmitRig &rig) { rig.setButton(rig.wheel, 9, true); };

        // In these rows 992 is neutral, 1811 full forward and 172 full brake or reverse under the
        // plain settings.
        row("full throttle", none, 0, 1, 0, twice, 1811);
        row("throttle inside the dead band", none, 0, 0.0244f, 0, twice, 992);
        row("half throttle", none, 0, 0.5f, 0, twice, 1391);
        row("light brake halves the throttle", none, 0, 1, 0.05f, twice, 1391);
        row("brake 0.55 in single precision", none, 0, 0, 0.55f, twice, 581);
        row("pit limiter caps at its value", pit(1200), 0, 1, 0, twice, 1200);
        // A 50 percent gear limit: 992 + 0.5 × (1811 − 992) = 1401.5, and the row expects 1401.
        row("third gear at 50 percent", gearLimit(50), 3, 1, 0, twice, 1401);
        // Half reverse: 992 − 0.5 × (992 − 172) = 582.
        row("reverse limited to half", reverse(50), -1, 1, 0, twice, 582);
        row("negative reverse maximum never drives forward", reverse(-100), -1, 1, 0, twice, 992);
        row("lounge forbids reverse", reverse(100), -1, 1, 0, noReverse, 992);
        // An ESC set up reversed: forward lies below neutral, and the cap holds back that side.
        row("reversed ESC, speed cap, full throttle", esc(992, 172, 1811), 0, 1, 0, speedCap, 582);
        // 7 ms into 30 s: limit 0.10021, just above the floor of ten percent.
        row("soft start, first tick", softStart(30), 0, 1, 0, ticks(1), 1055);
        // More milliseconds than an int holds: still ramps from the floor.
        row("soft start of a very long duration", softStart(3000000), 0, 1, 0, ticks(10), 1055);
        const Settings stuck = [](AxisSettings &s) { s.stuckThrottleDetectionEnabled = true; };
        row("stuck throttle: pressed from the first tick, held", stuck, 0, 1, 0, ticks(20), 992);
        row("stuck throttle: released and pressed again", stuck, 0, 1, 0, releaseAndPress, 1811);
        row("pedals unplugged at full throttle: the next tick and on", none, 0, 1, 0, unplug, 992);
        // Read from the wheel base's pedal roles instead, the throttle waits until that pedal is up.
        row("pedals unplugged, the wheel base's pedal down", none, 0, 0, 0, unplugPedalsOverWheelPedal, 992);
        // A lost shifter reads neutral: the car never turns from reverse to forward under the foot.
        row("shifter unplugged in reverse, throttle held", reverse(50), -1, 1, 0, unplugShifter(false, false), 992);
        row("shifter unplugged in reverse, brake held", reverse(100), -1, 0, 1, unplugShifter(false, false), 992);
        row("shifter unplugged, pedal let go and pressed again", reverse(50), -1, 1, 0, unplugShifter(true, false),
            1811);
        row("shifter unplugged, brake let go and pressed again", reverse(100), -1, 0, 1, unplugShifter(true, false),
            172);
        row("shifter unplugged in third gear, throttle held", none, 3, 1, 0, unplugShifter(false, false), 992);
        row("shifter unplugged in third gear, brake held", none, 3, 0, 1, unplugShifter(false, false), 172);
        // Driving forward meanwhile, it comes back in reverse: nor the other way under the foot.
        row("shifter back in reverse, throttle held", reverse(50), -1, 1, 0, unplugShifter(true, true), 992);
        row("shifter never seen comes in reverse, throttle held", reverse(50), 0, 1, 0, shifterComes, 992);
        row("smooth deceleration, first step", decel(20), 0, 1, 0, letGo, 1809);
        // A negative stored rate must not raise the throttle when the pedal is let go.
        row("negative deceleration rate coasts like rate 0", decel(-20), 0, 1, 0, letGo, 1804);
        row("reverse button pressed", reverse(100, 9), 0, 1, 0, reverseButton, 172);
    }

    // Each row is checked twice: the value the controller computed, and the value in the
    // transmitter's last frame.
    void throttle()
    {
        QFETCH(Settings, settings);
        QFETCH(int, gear);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        QFETCH(Act, act);
        QFETCH(int, ch2);
        TransmitRig rig;
        // Gear, pedals and settings come from the row; act then runs after the start.
        QVERIFY(startCar(rig, settings, gear, throttle, brake));
        act(rig);
        QCOMPARE(rig.ch(1), ch2);
        // No row may stop the car; unplug and shifter rows must hold neutral while still
        // transmitting.
        QVERIFY(rig.controller->isRunning());
        // Waiting until the transmitter holds every frame the controller counted makes
        // lastChannels the frame of the latest tick.
        QVERIFY(rig.tx.waitForChannelFrames(int(rig.controller->frameCount())));
        QCOMPARE(rig.tx.lastChannels()[1], ch2);
    }

    void throttleSpikeStopsAfterSendingNeutral()
    {
        // With spike rejection on, three ticks at rest, then the throttle jumps to full within one
        // tick.
        TransmitRig rig;
        AxisSettings s = TransmitRig::plainSettings();
        s.throttleSpikeRejectionEnabled = true;
        QVERIFY(rig.startCar(s));
        rig.tick(3);
        rig.pedals->setAxis(1, 1.0f);
        rig.tick();
        // The spike tick itself sends neutral.
        QCOMPARE(rig.ch(1), 992);
        QVERIFY(rig.controller->isRunning()); // the stop waits until the tick has sent its frame
        QTRY_VERIFY(!rig.controller->isRunning());
        QCOMPARE(rig.lastError(),
                 QStringLiteral("Transmission stopped for safety: impossible throttle spike detected. "
                                "Verify the pedals and press Start Transmission again."));
        QVERIFY(rig.tx.waitForLine("STOP"));
        QCOMPARE(rig.tx.lastChannels()[1], 992);
        // Four frames: the three calm ticks plus the spike tick's neutral frame, and none after
        // the stop.
        QCOMPARE(rig.tx.channelFrameCount(), 4);
    }

    // A profile edited by hand, or a record some caller stored as it stood: whatever the ESC and
    // steering end points, the car tick computes within range and the frames stay inside them.
    void handEditedEndPoints_data()
    {
        QTest::addColumn<bool>("fromFile"); // else stored in the store's record, past every reader
        QTest::addColumn<QList<int>>("endPoints"); // in the order of EndPointFields
        QTest::addColumn<int>("gearPercent");
        // Each row holds seven values in EndPointFields order; gearPercents and names pair with
        // the rows by index.
        const QList<QList<int>> rows{{IntMax, IntMin, IntMax, IntMin, IntMax, IntMin, IntMax},
            {-5, -1000, -1, -300, -1, -2, -1200}, {2048, -1, 2048, -1, 2048, 2049, -1},
            {1500, 300, 1900, 1800, 1000, 200, 1000}};
        const char *const names[] = {"32-bit limits", "negative", "just outside", "inside, reversed"};
        const int gearPercents[] = {IntMax, IntMin, 101, 50};
        // Every row runs twice, once loaded from a JSON file and once written straight into the
        // loaded record.
        for (bool fromFile : {true, false}) {
            for (int i = 0; i < rows.size(); ++i) {
                QTest::addRow("%s, %s", fromFile ? "file" : "stored", names[i])
                    << fromFile << rows[i] << gearPercents[i];
            }
        }
    }

    void handEditedEndPoints()
    {
        QFETCH(bool, fromFile);
        QFETCH(QList<int>, endPoints);
        QFETCH(int, gearPercent);
        TransmitRig rig;
        corvane::ProfileManager *store = rig.controller->profileManager();
        // Pit limiter, smooth deceleration and the gear limit are on, so the end points feed those
        // paths; soft start, stuck-throttle and spike checks are off and cannot change the output.
        QJsonObject axis{{"escMode", 2}, {"pitLimiterEnabled", true}, {"smoothDeceleration", true},
                         {"gearThrottleLimitEnabled", true}, {"softStartEnabled", false},
                         {"stuckThrottleDetectionEnabled", false}, {"throttleSpikeRejectionEnabled", false}};
        QJsonArray gearLimits;
        for (int gear = 0; gear < 7; ++gear)
            gearLimits.append(gearPercent);
        axis.insert("gearThrottleLimitPercent", gearLimits);
        for (int i = 0; i < endPoints.size(); ++i)
            axis.insert(EndPointKeys[i], endPoints[i]);
        // A button mapping on channel 3 whose output and start values are the first two end
        // points, so they are out of range as well.
        const QJsonObject mapping{{"buttonIndex", 0}, {"channel", 3}, {"mode", 0}, {"outputValue", endPoints[0]},
                                  {"startValue", endPoints[1]}};
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QJsonObject document{{"id", id}, {"name", "Hand edited"}, {"axisSettings", axis},
                                   {"buttonMappings", QJsonArray{mapping}}};
        QVERIFY(ostratest::writesDone());
        QVERIFY(corvane::FileWriter::writeFile(store->profileFilePath(id), QJsonDocument(document).toJson()));
        // Reads the profiles again, the new file included, before the record is looked up by id.
        store->loadProfiles();
        // Stored rows overwrite the loaded record's fields, so the end points reach the controller
        // without passing the loader.
        if (!fromFile) {
            AxisSettings &stored = store->mutableProfile(id)->axisSettings;
            for (int i = 0; i < endPoints.size(); ++i)
                stored.*EndPointFields[i] = endPoints[i];
            stored.gearThrottleLimitPercent.fill(gearPercent);
        }
        QVERIFY(store->setActiveProfile(id));
        QVERIFY(rig.connectCar(true, true));
        QVERIFY(rig.start());
        // Button 2 is third gear, so the gear throttle limit takes effect.
        rig.setButton(rig.shifter, 2, true);
        QCOMPARE(rig.controller->currentGear(), 3);

        // The values a file load should keep, each clamped to 0..2047: IntMax becomes 2047 and -5
        // becomes 0. For stored rows they serve only as range ends.
        int limited[7];
        for (int i = 0; i < 7; ++i)
            limited[i] = std::clamp(endPoints[i], 0, 2047);
        // Only loading from the file is expected to clamp the fields themselves.
        if (fromFile) {
            for (int i = 0; i < 7; ++i)
                QCOMPARE(rig.controller->axisSettings().*EndPointFields[i], limited[i]);
        }
        const auto [neutral, forward, reverse, left, center, right, pit] = limited;
        // pit is not checked against the channels.
        Q_UNUSED(pit)
        for (float wheel : {-1.0f, -0.4f, 0.0f, 0.7f, 1.0f}) {
            // Twenty combinations: five wheel positions times four pedal states, each given three
            // ticks to settle.
            for (const auto &[throttle, brake] : {std::pair(1.0f, -1.0f), std::pair(-1.0f, 1.0f),
                                                  std::pair(-1.0f, -1.0f), std::pair(1.0f, 0.0f)}) {
                rig.wheel->setAxis(0, wheel);
                rig.pedals->setAxis(1, throttle);
                rig.pedals->setAxis(2, brake);
                rig.tick(3);
                // The failure message prints the offending channel value.
                QVERIFY2(within(rig.ch(0), {left, center, right}), qPrintable(QString::number(rig.ch(0))));
                QVERIFY2(within(rig.ch(1), {neutral, forward, reverse}), qPrintable(QString::number(rig.ch(1))));
                // The mapped channel 3 is checked only for file rows.
                if (fromFile)
                    QVERIFY(within(rig.ch(3), {0, 2047}));
                QVERIFY(rig.tx.waitForChannelFrames(int(rig.controller->frameCount())));
                // The frame must carry exactly what the tick computed.
                const auto sent = rig.tx.lastChannels();
                QCOMPARE(sent[0], rig.ch(0));
                QCOMPARE(sent[1], rig.ch(1));
            }
        }
        // Every frame arrived whole: the transmitter counts only frames with a good checksum.
        QCOMPARE(rig.tx.channelFrameCount(), int(rig.controller->frameCount()));
        QVERIFY(rig.controller->isRunning());
    }

    // What the mobile app or a dialog passes to the setters is held within 0..2047 too, in the
    // controller's working copy and in the saved profile.
    void settersLimitChannelValues_data()
    {
        // The value written through every setter, and the value each copy must keep after clamping
        // to 0..2047.
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("kept");
        QTest::newRow("32-bit maximum") << IntMax << 2047;
        QTest::newRow("32-bit minimum") << IntMin << 0;
        QTest::newRow("just below") << -1 << 0;
        QTest::newRow("just above") << 2048 << 2047;
        QTest::newRow("inside") << 1500 << 1500;
    }

    void settersLimitChannelValues()
    {
        QFETCH(int, value);
        QFETCH(int, kept);
        TransmitRig rig;
        corvane::CorvaneController *controller = rig.controller.get();
        AxisSettings settings;
        // Every end point field gets the same raw value.
        for (int AxisSettings::*field : EndPointFields)
            settings.*field = value;
        QVERIFY(controller->setAxisSettings(settings));
        ButtonMappingSet mappings;
        ButtonMapping mapping = TransmitRig::buttonMapping(0, 4, 1, value, value);
        // Minimum and maximum are set to the raw value too, so all four mapping values go through
        // the limits.
        mapping.minValue = mapping.maxValue = value;
        mappings.mappings = {mapping};
        QVERIFY(controller->setButtonMappings(mappings));

        // Waits for pending writes, then reads back the saved profile file and parses it as a
        // Profile.
        QVERIFY(ostratest::writesDone());
        QFile file(controller->profileManager()->profileFilePath(controller->profileManager()->activeProfileId()));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const Profile saved = Profile::fromJson(QJsonDocument::fromJson(file.readAll()).object());
        // Three copies: the controller's working settings, the store's and the file's.
        for (const AxisSettings &s : {controller->axisSettings(), controller->profileManager()->axisSettings(),
                                      saved.axisSettings}) {
            for (int AxisSettings::*field : EndPointFields)
                QCOMPARE(s.*field, kept);
        }
        for (const ButtonMappingSet &set : {controller->buttonMappings(),
                                            controller->profileManager()->buttonMappings(), saved.buttonMappings}) {
            const ButtonMapping &m = set.mappings.at(0);
            QCOMPARE(m.outputValue, kept);
            QCOMPARE(m.minValue, kept);
            QCOMPARE(m.maxValue, kept);
            QCOMPARE(m.startValue, kept);
        }

        // The store holds the same limits for whoever sets its records directly.
        corvane::ProfileManager *store = controller->profileManager();
        // A second path: the store's own setters, with no controller in between.
        store->setAxisSettings(settings);
        store->setButtonMappings(mappings);
        for (int AxisSettings::*field : EndPointFields)
            QCOMPARE(store->axisSettings().*field, kept);
        QCOMPARE(store->buttonMappings().mappings.at(0).outputValue, kept);

        // Steering calibration is a third path into the three steering end points.
        controller->setSteeringCalibration(value, value, value);
        const AxisSettings live = controller->axisSettings();
        QCOMPARE(live.steeringLeft, kept);
        QCOMPARE(live.steeringCenter, kept);
        QCOMPARE(live.steeringRight, kept);
    }

    // Whoever hears of reverse mode during a tick may stop the car: that tick's frame must not
    // follow the "STOP".
    void stopDuringTickSendsNoFrame()
    {
        TransmitRig rig;
        // Reverse on button 9 with the pedals released, and one tick before the stop is connected.
        QVERIFY(startCar(rig, reverse(100, 9), 0, 0, 0));
        rig.tick();
        // Stopping as soon as reverse mode changes means the stop happens inside the tick that
        // pressed the button.
        QObject::connect(rig.controller.get(), &corvane::CorvaneController::reverseModeChanged,
                         rig.controller.get(), &corvane::CorvaneController::stopTransmissionAndHold);
        rig.setButton(rig.wheel, 9, true);
        QVERIFY(rig.tx.waitForLine("STOP"));
        // The raw stream ends with the STOP line, so no channel frame came after it.
        QVERIFY(rig.tx.rawReceived().endsWith("STOP\n"));
        // Equal counts mean the stopped tick's frame was neither counted by the controller nor
        // received by the transmitter.
        QCOMPARE(rig.tx.channelFrameCount(), int(rig.controller->frameCount()));
    }
};

OSTRA_TEST_MAIN_CORE(TestCarTick)
#include "tst_cartick.moc"
