/*
 * Tests InputDevice against a virtual input backend. Each test resets the backend singleton and
 * adds virtual devices built from specs, then opens one through InputDevice. It sets raw axis,
 * button and POV state on the virtual side, calls poll() and checks what InputDevice reports.
 * Failures are injected at single backend steps (device creation, capabilities, cooperative level,
 * acquire, poll, state read) to cover listing, opening, loss and reconnection. Data-driven tests
 * cover normalisation and dead zone, pedal latching, button debounce, rest detection, pedal roles
 * and the presets picked from a device name.
 */
#include <QSignalSpy>
#include <QTest>

#include <cmath>

#include "bridge/inputdevice.h"
#include "platform/input/virtualinputbackend.h"
#include "support/testenvironment.h"

using namespace corvane;

namespace {

using Raws = QList<int>;
using Flags = QList<bool>;
using Values = QList<float>;

// Raw value that reads `value` (-1..1) after normalisation, before the deadzone.
int rawFor(double value)
{
    // Maps -1..1 onto 0..65535. For example -1 gives 0 and 1 gives 65535. The centre 0 gives
    // lround(32767.5) = 32768, because lround rounds halves away from zero, and 0.5 gives
    // lround(49151.25) = 49151.
    return int(std::lround((value + 1.0) * 32767.5));
}

// Input that reads exactly `value` once the deadzone has been applied.
float beforeDeadzone(float value)
{
    // Inverts the dead zone the tests expect, out = (|in| - 0.02) / 0.98 with the sign kept. For
    // example 0.5 becomes 0.5 * 0.98 + 0.02 = 0.51, which reads back as 0.5. Zero stays zero,
    // since it lies inside the dead zone anyway.
    return value == 0.0f ? 0.0f : (value > 0 ? 1.0f : -1.0f) * (std::fabs(value) * 0.98f + 0.02f);
}

} // namespace

// Qt Test calls init() before every test function and before every data row, so each case starts
// from an empty backend.
class TestInputDevice : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The backend is one shared instance, so reset() keeps devices and injected failures from
        // leaking from one test into the next.
        m_input = VirtualInputBackend::instance();
        QVERIFY(m_input);
        m_input->reset();
    }

    void enumerateDevices()
    {
        // The expected string "6 64 1 1" shows the numbers land as axes, buttons, POVs and
        // force-feedback support.
        VirtualDeviceSpec wheel(QStringLiteral("MOZA R9 Base"), 6, 64, 1, true);
        wheel.productName = QStringLiteral("MOZA R9");
        wheel.vendorId = 0x346e;
        wheel.productId = 0x0006;
        m_input->addDevice(wheel);
        // The unplugged device is left out of the list. The device after it gets index 1, so
        // indexes count listed devices, not added ones.
        m_input->addDevice(VirtualDeviceSpec(QStringLiteral("Unplugged")))->unplug();
        // A device whose capabilities cannot be read is listed without them.
        m_input->addDevice(VirtualDeviceSpec("Odd", 3, 0, 0))->failStep(VirtualInputStep::GetCapabilities);

        const QList<InputDeviceInfo> list = InputDevice::enumerateDevices();
        QStringList seen;
        for (const InputDeviceInfo &d : list)
            seen << QStringLiteral("%1 %2/%3 %4 %5 %6 %7").arg(d.index).arg(d.name, d.productName).arg(d.numAxes)
                        .arg(d.numButtons).arg(d.numPovs).arg(d.supportsFfb);
        // "Odd" declares 3 axes but reports 0, because its capability read failed. It keeps its
        // name as the product name.
        QCOMPARE(seen, (QStringList{"0 MOZA R9 Base/MOZA R9 6 64 1 1", "1 Odd/Odd 0 0 0 0"}));
        // Product id 0x0006 and vendor id 0x346e fill the first group of the GUID as 0006346E.
        QCOMPARE(list.at(0).productGuid, QStringLiteral("{0006346E-0000-0000-0000-504944564944}"));
        // The instance GUID is the backend's own GUID, in upper-case string form.
        QCOMPARE(list.at(0).instanceGuid, m_input->device(0)->spec().instanceGuid.toString().toUpper());

        // Listed over and over, a device counts every call and holds only the latest.
        VirtualInputDevice *listed = m_input->device(0);
        listed->clearCalls();
        // Each listing records at least a CreateDevice and a GetCapabilities call.
        // MaxRecordedCalls listings therefore overflow the log: the counters still reach the full
        // number, while the log keeps only the cap, newest last.
        const int listings = int(VirtualInputDevice::MaxRecordedCalls);
        for (int i = 0; i < listings; ++i)
            InputDevice::enumerateDevices();
        QCOMPARE(listed->callCount(VirtualInputStep::CreateDevice), listings);
        QCOMPARE(listed->callCount(VirtualInputStep::GetCapabilities), listings);
        QCOMPARE(listed->calls().size(), VirtualInputDevice::MaxRecordedCalls);
        QCOMPARE(listed->calls().constLast().step, VirtualInputStep::GetCapabilities);

        // When the input context cannot be created, enumeration returns nothing rather than a
        // partial list.
        m_input->setContextFailure(true);
        QVERIFY(InputDevice::enumerateDevices().isEmpty());
    }

    void openFailures_data()
    {
        QTest::addColumn<VirtualInputStep>("step");
        QTest::addColumn<bool>("opens");
        // Failures before acquisition make open() fail. A failing acquire still leaves the device
        // open and connected.
        QTest::newRow("device creation") << VirtualInputStep::CreateDevice << false;
        QTest::newRow("cooperative level") << VirtualInputStep::SetCooperativeLevel << false;
        QTest::newRow("acquire") << VirtualInputStep::Acquire << true;
    }

    void openFailures()
    {
        QFETCH(VirtualInputStep, step);
        QFETCH(bool, opens);
        VirtualInputDevice *virtualDevice = m_input->addDevice(VirtualDeviceSpec(QStringLiteral("Wheel")));
        virtualDevice->failStep(step);
        InputDevice device;
        QCOMPARE(device.open(0), opens);
        QCOMPARE(device.isConnected(), opens);
        // A failed open must not leave the device held on the backend side.
        if (!opens)
            QVERIFY(!virtualDevice->isAcquired());
    }

    void openAndRelease()
    {
        // No productName is set here, and the Logitech vendor and product ids give the "Logitech"
        // preset and the GUID checked below.
        VirtualDeviceSpec spec(QStringLiteral("Logitech G29 Driving Force Racing Wheel"), 6, 25, 1, false);
        spec.vendorId = 0x046d;
        spec.productId = 0xc24f;
        VirtualInputDevice *virtualDevice = m_input->addDevice(spec);
        InputDevice device;
        QVERIFY(device.open(0));
        QCOMPARE(device.productGuid(), QStringLiteral("{C24F046D-0000-0000-0000-504944564944}"));
        QCOMPARE(device.axisMapping().presetName, QStringLiteral("Logitech"));
        // The device is acquired in shared mode, not exclusively.
        QVERIFY(virtualDevice->isAcquired() && !virtualDevice->isAcquiredExclusively());
        // An index outside the list keeps the open device.
        QVERIFY(!device.open(1) && !device.open(-1) && device.isConnected());

        // Hundredths of a degree become whole degrees.
        virtualDevice->setPov(0, 4599);
        virtualDevice->setButton(0, true);
        // Four polls, because a button changes only after four identical reads (see
        // buttonDebounce).
        for (int i = 0; i < 4; ++i)
            device.poll();
        // 4599 hundredths read as 45, so the conversion truncates rather than rounds.
        QVERIFY(device.button(0) && device.pov(0) == 45);
        QSignalSpy connected(&device, &InputDevice::connectedChanged);
        // Releasing emits connectedChanged(false) once. It clears buttons, POVs (-1), the name and
        // the axis count, and gives the device back to the backend.
        device.releaseDevice();
        QVERIFY(connected.size() == 1 && !connected.at(0).at(0).toBool());
        QVERIFY(!device.button(0) && device.pov(0) == -1 && device.deviceName().isEmpty() && device.numAxes() == 0);
        QVERIFY(!virtualDevice->isAcquired());
        // The mapping stays.
        QCOMPARE(device.axisMapping().presetName, QStringLiteral("Logitech"));
    }

    // Raw values of one axis, one per read, and what each read gives.
    void axisReads_data()
    {
        QTest::addColumn<int>("axis");
        QTest::addColumn<Raws>("raws");
        QTest::addColumn<Values>("expected");
        // 0 and 65535 are the ends. 32767 and 32768 straddle the centre and read 0. ±0.019 fall
        // inside the 0.02 dead zone. 0.0299 gives (0.0299-0.02)/0.98 = 0.0101 and 0.5 gives
        // 0.4898. The out-of-range 70000 clamps to 1.
        QTest::newRow("normalisation and dead zone of a live axis") << int(InputAxisX)
            << Raws{0, 65535, 32767, 32768, rawFor(0.019), rawFor(-0.019), rawFor(0.0299), rawFor(0.5), 70000}
            << Values{-1, 1, 0, 0, 0, 0, 0.0101f, 0.4898f, 1};
        // A pedal axis reads released (-1) until it first moves far enough. Offsets of up to 0.11
        // from the centre don't free it.
        QTest::newRow("untouched pedal reads released, small moves stay latched") << int(InputAxisZ)
            << Raws{32767, 32768, rawFor(0.1), rawFor(-0.1), rawFor(0.11)} << Values{-1, -1, -1, -1, -1};
        // After the 0.5 move frees it, the axis reads normally: the centre gives 0 and raw 0 gives
        // -1.
        QTest::newRow("first real move frees it") << int(InputAxisZ) << Raws{32767, rawFor(0.5), 32767, 0}
                                                  << Values{-1, 0.4898f, 0, -1};
        // Resting at the released end counts as the first move, so the centre then reads 0.
        QTest::newRow("released end counts as a move") << int(InputAxisZ) << Raws{0, 32767} << Values{-1, 0};
    }

    void axisReads()
    {
        QFETCH(int, axis);
        QFETCH(Raws, raws);
        QFETCH(Values, expected);
        InputDevice device;
        // openOne returns nullptr when open() fails, which stops the test here instead of
        // dereferencing null.
        VirtualInputDevice *virtualDevice = openOne(device);
        QVERIFY(virtualDevice);
        for (int i = 0; i < raws.size(); ++i) {
            virtualDevice->setAxisRaw(InputAxis(axis), raws.at(i));
            device.poll();
            // Expected values are rounded to four places, hence the 1e-4 tolerance.
            QVERIFY2(std::fabs(device.axis(axis) - expected.at(i)) < 1e-4f,
                     qPrintable(QStringLiteral("read %1: %2").arg(i).arg(device.axis(axis))));
        }
        // Indexes from outside are checked.
        QVERIFY(device.axis(-1) == 0.0f && device.axis(8) == 0.0f && !device.isAxisLive(8)
                && !device.axisRestsAtCentre(-1));
        // Invalid button and POV indexes read as released and centred (-1) instead of failing.
        QVERIFY(!device.button(-1) && !device.button(128) && device.pov(-1) == -1 && device.pov(4) == -1);
    }

    void buttonDebounce_data()
    {
        QTest::addColumn<Flags>("raws");     // raw state of button 3, one per read
        QTest::addColumn<Flags>("expected"); // debounced state after each read
        // Three pressed reads followed by a released one reset the count, so the button never
        // reaches four and stays released.
        QTest::newRow("three-read flicker ignored")
            << Flags{true, true, true, false, true, true, true, false} << Flags(8, false);
        // The press shows on the fourth read (index 3). The single pressed read at index 7
        // restarts the release count, so the release shows only at index 11.
        QTest::newRow("press and release need four reads")
            << Flags{true, true, true, true, false, false, false, true, false, false, false, false}
            << Flags{false, false, false, true, true, true, true, true, true, true, true, false};
    }

    void buttonDebounce()
    {
        QFETCH(Flags, raws);
        QFETCH(Flags, expected);
        InputDevice device;
        VirtualInputDevice *virtualDevice = openOne(device);
        for (int i = 0; i < raws.size(); ++i) {
            // Only bit 7 counts.
            virtualDevice->setButtonByte(3, raws.at(i) ? 0x80 : 0x7F);
            device.poll();
            QCOMPARE(device.button(3), expected.at(i));
        }
    }

    void restingAxes_data()
    {
        QTest::addColumn<Values>("values"); // steering axis values, one per read
        QTest::addColumn<bool>("restsAtCentre");
        const auto hold = [](float value, int reads) { return Values(reads, value); };
        // Fifteen consecutive still reads at the centre are needed, so fourteen fall one short.
        QTest::newRow("fourteen still reads are not enough") << hold(0, 14) << false;
        // Holding still at an end never counts as resting at the centre.
        QTest::newRow("still at an end") << hold(-1, 30) << false;
        // Once set, the flag survives 40 later reads off the centre.
        QTest::newRow("fifteen still reads at centre, then between keeps the flag") << hold(0, 15) + hold(0.6f, 40)
                                                                                     << true;
        // The single 0.2 read resets the count, so 10 + 14 still reads never reach fifteen.
        QTest::newRow("movement restarts the count") << hold(0, 10) + Values{0.2f} + hold(0, 14) << false;
    }

    void restingAxes()
    {
        QFETCH(Values, values);
        QFETCH(bool, restsAtCentre);
        InputDevice device;
        VirtualInputDevice *virtualDevice = openOne(device);
        for (float value : std::as_const(values)) {
            // Passing the value through beforeDeadzone makes the axis read exactly `value` after
            // the dead zone.
            virtualDevice->setAxis(InputAxisX, beforeDeadzone(value));
            device.poll();
        }
        QCOMPARE(device.axisRestsAtCentre(InputAxisX), restsAtCentre);
    }

    void roleAxisValue_data()
    {
        QTest::addColumn<bool>("combined");
        QTest::addColumn<float>("centre");
        QTest::addColumn<bool>("throttleInverted");
        QTest::addColumn<float>("axisValue");
        QTest::addColumn<float>("throttle");
        QTest::addColumn<float>("brake");
        // Combined around centre 0: axis 1 drives throttle to 1 and leaves the brake released at
        // -1.
        QTest::newRow("combined, pressed up") << true << 0.0f << false << 1.0f << 1.0f << -1.0f;
        // With the throttle inverted, the halves swap, so the same push is full brake and released
        // throttle.
        QTest::newRow("combined, inverted halves") << true << 0.0f << true << 1.0f << -1.0f << 1.0f;
        // With the centre at 0.5, -0.25 lies halfway from the centre to the -1 end. The brake
        // scales as (0.5+0.25)/1.5 = 0.5, mapped to 2*0.5-1 = 0, and the throttle stays released.
        QTest::newRow("combined, off centre below") << true << 0.5f << false << -0.25f << -1.0f << 0.0f;
        // With separate pedals, inversion only negates the throttle reading: 0.5 becomes -0.5, and
        // the brake reads 0.5 directly.
        QTest::newRow("separate, inverted throttle") << false << 0.0f << true << 0.5f << -0.5f << 0.5f;
    }

    void roleAxisValue()
    {
        QFETCH(bool, combined);
        QFETCH(float, centre);
        QFETCH(bool, throttleInverted);
        QFETCH(float, axisValue);
        QFETCH(float, throttle);
        QFETCH(float, brake);
        InputDevice device;
        VirtualInputDevice *virtualDevice = openOne(device);
        AxisMapping mapping;
        // The entries are steering, throttle, brake and clutch axes, and -1 means no axis, so the
        // clutch reads 0.
        mapping.map = {0, 0, 0, -1}; // everything on the steering axis, which is live
        mapping.inverted = {false, throttleInverted, false, false};
        mapping.combinedPedals = combined;
        mapping.combinedPedalsCenter = centre;
        device.setAxisMapping(mapping);
        virtualDevice->setAxis(InputAxisX, beforeDeadzone(axisValue));
        device.poll();
        const float t = device.roleAxisValue(InputDevice::Throttle);
        const float b = device.roleAxisValue(InputDevice::Brake);
        QVERIFY2(std::fabs(t - throttle) < 1e-3f && std::fabs(b - brake) < 1e-3f,
                 qPrintable(QStringLiteral("%1 %2").arg(t).arg(b)));
        QCOMPARE(device.roleAxisValue(InputDevice::Clutch), 0.0f); // no axis
        // Role indexes out of range give 0.
        QVERIFY(device.roleAxisValue(-1) == 0.0f && device.roleAxisValue(8) == 0.0f);
    }

    void combinedPedalsCheck_data()
    {
        QTest::addColumn<int>("raw"); // where the shared pedal axis rests
        QTest::addColumn<float>("centre");
        QTest::addColumn<QString>("warning");
        QTest::newRow("rests at its centre") << 32767 << 0.0f << QString();
        // A declared centre of -1 is clamped to -0.95. The shared axis resting at raw 65535 reads
        // 1, far from that centre, so the check turns combined pedals off.
        QTest::newRow("declared centre is clamped, rests at an end")
            << 65535 << -1.0f
            << QStringLiteral("InputDevice: combinedPedals disabled — axis 4 rests at 1 but preset declares center "
                              "-0.95 (preset likely misapplied)");
    }

    void combinedPedalsCheck()
    {
        QFETCH(int, raw);
        QFETCH(float, centre);
        QFETCH(QString, warning);
        InputDevice device;
        // A "PS3" Logitech name picks the preset with combined pedals on.
        VirtualInputDevice *virtualDevice = openOne(device, "Logitech G29 Driving Force Racing Wheel PS3");
        AxisMapping mapping = device.axisMapping();
        QVERIFY(mapping.combinedPedals);
        mapping.combinedPedalsCenter = centre;
        device.setAxisMapping(mapping);
        virtualDevice->setAxisRaw(InputAxisY, raw);
        // 29 reads leave the mapping unchanged. The check runs on the thirtieth read, below.
        for (int i = 0; i < 29; ++i)
            device.poll();
        QVERIFY(device.axisMapping().combinedPedals);
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        device.poll();
        QCOMPARE(device.axisMapping().combinedPedals, warning.isEmpty());
    }

    // The preset as "name: steering throttle brake clutch axes, inverted flags, combined".
    void vendorFromName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("preset");
        // Each preset is given in the format described in the comment above.
        const QString moza = "MOZA / Fanatec: 0 1 2 3, 0000, 0";
        const QString generic = "Generic: 0 5 3 4, 0111, 0";
        // "moza" wins over "logitech" when a name holds both.
        QTest::newRow("moza beats logitech") << "moza logitech bridge" << moza;
        QTest::newRow("g29 ps3") << "Logitech G29 Driving Force Racing Wheel PS3"
                                 << "Logitech (PS3/PS4): 0 4 4 -1, 0000, 1";
        // "PS3" alone, without a Logitech key, gives the generic preset.
        QTest::newRow("ps3 without logitech key") << "Generic PS3 Pad" << generic;
        QTest::newRow("t300") << "T300RS Racing Wheel" << "Thrustmaster: 0 4 3 6, 0111, 0";
        // "TX" joined to the next word does not pick the Thrustmaster preset.
        QTest::newRow("tx without space") << "TXRacing" << generic;
    }

    void vendorFromName()
    {
        QFETCH(QString, name);
        QFETCH(QString, preset);
        const AxisMapping m = InputDevice::vendorFromName(name);
        QString inverted;
        // The inverted flags are written in role order, steering first.
        for (const bool flag : m.inverted)
            inverted += flag ? '1' : '0';
        QCOMPARE(QStringLiteral("%1: %2 %3 %4 %5, %6, %7").arg(m.presetName).arg(m.map[0]).arg(m.map[1]).arg(m.map[2])
                     .arg(m.map[3]).arg(inverted).arg(int(m.combinedPedals)), preset);
    }

    void unplugDuringPoll()
    {
        InputDevice device;
        VirtualInputDevice *virtualDevice = openOne(device);
        QSignalSpy state(&device, &InputDevice::stateChanged);
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);
        // Set directly, not through beforeDeadzone, so 0.5 reads (0.5-0.02)/0.98 = 0.4898.
        virtualDevice->setAxis(InputAxisX, 0.5f);
        device.poll();
        virtualDevice->unplug();
        // The poll after unplugging reports the loss once, through deviceDisconnected and
        // stateChanged.
        device.poll();
        QVERIFY(lost.size() == 1 && state.size() == 1 && !device.isConnected());
        // The last values stay readable.
        QVERIFY(std::fabs(device.axis(0) - 0.4898f) < 1e-3f);

        virtualDevice->replug();
        virtualDevice->setAxis(InputAxisX, -1.0f);
        // After the replug, a plain poll reconnects without another open() and emits a second
        // stateChanged.
        device.poll();
        QVERIFY(device.isConnected() && state.size() == 2);
        QCOMPARE(device.axis(0), -1.0f);
    }

    // A failed read reports the device lost; a lost input is acquired again, a few times at most.
    void readFailures_data()
    {
        QTest::addColumn<VirtualInputStep>("step");
        QTest::addColumn<int>("times");
        QTest::addColumn<int>("lostAcquires");
        QTest::addColumn<bool>("good");
        QTest::addColumn<int>("acquires");
        // The first poll failure is retried after one acquire, which succeeds, so the device stays
        // connected.
        QTest::newRow("poll fails once, acquire recovers") << VirtualInputStep::Poll << 1 << 0 << true << 1;
        // The second poll failure comes after the one acquire, and the device is reported lost.
        QTest::newRow("poll fails twice") << VirtualInputStep::Poll << 2 << 0 << false << 1;
        // A failed state read is not retried with an acquire.
        QTest::newRow("state read fails") << VirtualInputStep::GetState << 1 << 0 << false << 0;
        // Three failing acquires exhaust the attempts.
        QTest::newRow("acquire gives up after three") << VirtualInputStep::Poll << 1 << 3 << false << 3;
    }

    void readFailures()
    {
        QFETCH(VirtualInputStep, step);
        QFETCH(int, times);
        QFETCH(int, lostAcquires);
        QFETCH(bool, good);
        QFETCH(int, acquires);
        InputDevice device;
        VirtualInputDevice *virtualDevice = openOne(device);
        QSignalSpy lost(&device, &InputDevice::deviceDisconnected);
        // `times` is how many consecutive calls of the step fail. A count of 0 injects no failure
        // for the acquire step.
        virtualDevice->failStep(step, InputError::InputLost, times);
        virtualDevice->failStep(VirtualInputStep::Acquire, InputError::InputLost, lostAcquires);
        // Clears the calls made by open(), so the count below covers only this poll.
        virtualDevice->clearCalls();
        device.poll();
        QCOMPARE(device.isConnected(), good);
        QCOMPARE(lost.size(), good ? 0 : 1);
        QCOMPARE(virtualDevice->callCount(VirtualInputStep::Acquire), acquires);
        virtualDevice->clearFailures();
        // With every failure cleared, one poll is enough to reconnect.
        device.poll();
        QVERIFY(device.isConnected());
    }

private:
    // Adds a device and opens it as the only one; the steering axis of the preset (lX) is live.
    VirtualInputDevice *openOne(InputDevice &device, const QString &name = QStringLiteral("Wheel"))
    {
        // The spec has 8 axes, 32 buttons and 1 POV. The index opened is that of the device just
        // added.
        VirtualInputDevice *virtualDevice = m_input->addDevice(VirtualDeviceSpec(name, 8, 32, 1));
        return device.open(m_input->devices().size() - 1) ? virtualDevice : nullptr;
    }

    VirtualInputBackend *m_input = nullptr;
};

OSTRA_TEST_MAIN_CORE(TestInputDevice)
#include "tst_inputdevice.moc"
