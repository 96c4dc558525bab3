/*
 * Drives the WebSocket axis handler through a running API rig. Each test sends named requests,
 * reads the JSON replies and pushes that the client receives, and checks the controller state and
 * the active profile file on disk. init builds a fresh rig around a new handler and holds the
 * handler's timers in a TimerGate, so the level stream and the test pulse move only when a test
 * invokes their slots by name. cleanup tears the rig down, so tests share no state.
 */
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QTest>

#include "api/wsaxishandler.h"
#include "apirig.h"
#include "profiles/profilemanager.h"
#include "support/testenvironment.h"
#include "support/timergate.h"

using corvane::VirtualDeviceSpec;
using corvane::WsAxisHandler;
using ostratest::ApiRig;

namespace {

// Returns the data object of a get_axis_settings reply, that is, the settings as the handler
// reports them live.
QJsonObject settingsOf(ApiRig &api)
{
    return api.request("get_axis_settings").value("data").toObject();
}

// The axis settings as the active profile's file on disk holds them.
QJsonObject savedSettings(ApiRig &api)
{
    corvane::ProfileManager *store = api.rig.controller->profileManager();
    QFile file(store->profileFilePath(store->activeProfileId()));
    // An absent or unreadable file yields an empty object, so a save that never happened fails the
    // later comparisons instead of passing them.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object().value("axisSettings").toObject();
}

// Invokes the named slot synchronously, standing in for a timer the gate holds; the name must
// match a slot or invokable exactly, or nothing is called.
void fire(QObject *object, const char *slot)
{
    QMetaObject::invokeMethod(object, slot, Qt::DirectConnection);
}

QJsonArray ints(std::initializer_list<int> values)
{
    QJsonArray array;
    for (int value : values)
        array.append(value);
    return array;
}

} // namespace

class TestWsAxisHandler : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // started fills handler with the handler it creates; a null rig fails the test before it
        // runs.
        QVERIFY((api = ApiRig::started<WsAxisHandler>(&handler)));
        // Must follow started, since handler is only set once the rig is built.
        m_gate.hold(handler);
    }
    // Destroying the rig before the next init gives each test a fresh server, controller and
    // profile.
    void cleanup() { api.reset(); }

    void mergeSettings_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QJsonObject>("expected"); // the keys that change
        // Worked numbers: wheelRotationDeg 3000 is clamped down to 2520 and steeringAngleDeg -5 up
        // to 0. The one-entry gear list is padded to seven entries with 100, and escNeutral 992.0
        // reads back as the integer 992.
        QTest::newRow("several keys at once")
            << json(R"({"wheelRotationDeg":3000,"steeringAngleDeg":-5,"gearThrottleLimitPercent":[50],"escMode":"standard","escNeutral":992.0})")
            << json(R"({"wheelRotationDeg":2520,"steeringAngleDeg":0,"gearThrottleLimitPercent":[50,100,100,100,100,100,100],"escMode":"standard","escNeutral":992})");
        // A rotation of 45 degrees is raised to 90, while the valid steering angle of 90 is kept.
        QTest::newRow("rotation low") << json(R"({"wheelRotationDeg":45,"steeringAngleDeg":90})")
                                      << json(R"({"wheelRotationDeg":90,"steeringAngleDeg":90})");
        // Gear limits past the seventh are dropped.
        QTest::newRow("nine gears") << json(R"({"gearThrottleLimitPercent":[1,2,3,4,5,6,7,8,9]})")
                                    << json(R"({"gearThrottleLimitPercent":[1,2,3,4,5,6,7]})");
        // A numeric escPresetId reads back as the empty string, while the other custom keys are
        // stored as given.
        QTest::newRow("custom") << json(R"({"escMode":"custom","escPresetId":7,"decelRate":100,"reverseEnabled":true})")
                                << json(R"({"escMode":"custom","escPresetId":"","decelRate":100,"reverseEnabled":true})");
        // Axes are matched by array position: the empty objects leave the first two axes alone and
        // only the third changes, so its expectation is built in the test instead of in this
        // column.
        QTest::newRow("axes by position") << json(R"({"axes":[{},{},{"curve":"logarithmic"}]})") << QJsonObject();
        // An empty object is accepted and changes no setting.
        QTest::newRow("empty") << QJsonObject() << QJsonObject();
    }

    void mergeSettings()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QJsonObject, expected);
        // The steering axis starts exponential with a dead zone, so what keeps it shows.
        AxisSettings start = api->rig.controller->axisSettings();
        start.steering.curve = 1;
        start.steering.deadzone = 0.25f;
        api->rig.controller->setAxisSettings(start);
        // The expectation starts from the live settings after that change and overlays the row's
        // changed keys, so every unchanged key must compare equal too.
        QJsonObject wanted = settingsOf(*api);
        for (auto it = expected.begin(); it != expected.end(); ++it)
            wanted.insert(it.key(), it.value());
        // Patches only the curve of the third axis entry, keeping its other fields, to mirror the
        // positional merge.
        if (QTest::currentDataTag() == QByteArray("axes by position")) {
            QJsonArray axes = wanted.value("axes").toArray();
            QJsonObject brake = axes.at(2).toObject();
            brake.insert("curve", "logarithmic");
            axes[2] = brake;
            wanted.insert("axes", axes);
        }

        // Deleting the active profile file first means the saved values read below can only come
        // from a save done by this request.
        QFile::remove(api->rig.controller->profileManager()->profileFilePath(api->rig.controller->profileManager()->activeProfileId()));
        QCOMPARE(api->request("set_axis_settings", data), ok("set_axis_settings"));
        QCOMPARE(settingsOf(*api), wanted);
        // Saved, also when nothing changed.
        const QJsonObject saved = savedSettings(*api);
        QCOMPARE(saved.value("wheelRotationDeg"), wanted.value("wheelRotationDeg"));
        QCOMPARE(saved.value("escNeutral"), wanted.value("escNeutral"));
        // The file stores the steering axis under the key Steering; the dead zone set before the
        // request must survive the save.
        QCOMPARE(saved.value("Steering").toObject().value("deadzone").toDouble(), 0.25);
    }

    void escMode()
    {
        QCOMPARE(api->request("set_esc_mode", json(R"({"mode":"custom","neutral":1000,"presetId":"p1"})")), ok("set_esc_mode"));
        // fullForward 1811 and fullReverse 172 were not sent; they keep their prior values while
        // mode, neutral and presetId take the new ones.
        QCOMPARE(api->request("get_esc_mode").value("data").toObject(),
                 json(R"({"mode":"custom","neutral":1000,"fullForward":1811,"fullReverse":172,"presetId":"p1"})"));
        // The new neutral reaches the profile file, not only the live settings.
        QCOMPARE(savedSettings(*api).value("escNeutral"), QJsonValue(1000));
    }

    void trim()
    {
        // With no trim open, revert reports zeros for all three points.
        QCOMPARE(api->request("revert_steering_trim"),
                 json(R"({"event":"revert_steering_trim","success":true,"data":{"steeringLeft":0,"steeringCenter":0,"steeringRight":0}})"));

        // The first live value opens a trim and remembers the points as they were before it.
        QCOMPARE(api->request("set_steering_trim_live", {{"steeringCenter", 1000}}), ok("set_steering_trim_live"));
        // A second live value continues the same trim.
        QCOMPARE(api->request("set_steering_trim_live", {{"steeringCenter", 990}}), ok("set_steering_trim_live"));
        // The revert returns the points remembered when the trim opened (0, 1024, 2047), not the
        // 1000 or 990 sent live; had the second live value reopened the trim, the remembered
        // centre would have been 1000.
        QCOMPARE(api->request("revert_steering_trim"),
                 json(R"({"event":"revert_steering_trim","success":true,"data":{"steeringLeft":0,"steeringCenter":1024,"steeringRight":2047}})"));

        QCOMPARE(api->request("set_steering_trim_live", {{"steeringCenter", 1010}, {"steeringLeft", 20}}), ok("set_steering_trim_live"));
        // Applying closes the trim and saves the live values, so steeringLeft 20 reaches the
        // profile file.
        QCOMPARE(api->request("apply_steering_trim"), ok("apply_steering_trim"));
        QCOMPARE(savedSettings(*api).value("steeringLeft"), QJsonValue(20));
        // Closed: a revert now changes nothing and reports the values remembered last.
        QCOMPARE(api->request("revert_steering_trim").value("data").toObject(),
                 json(R"({"steeringLeft":0,"steeringCenter":1024,"steeringRight":2047})"));
        // The applied centre stays in the live settings after the revert.
        QCOMPARE(settingsOf(*api).value("steeringCenter"), QJsonValue(1010));
    }

    // A new ESC neutral while the car runs stops it; a live trim never does.
    void safetyStopWhileTransmitting()
    {
        QVERIFY(api->rig.startCar());
        QCOMPARE(api->request("set_steering_trim_live", {{"steeringCenter", 900}}), ok("set_steering_trim_live"));
        QCOMPARE(api->request("apply_steering_trim"), ok("apply_steering_trim"));
        // An applied trim and a pit limiter change leave the car transmitting, as the next check
        // confirms.
        QCOMPARE(api->request("set_axis_settings", {{"pitLimiterValue", 1300}}), ok("set_axis_settings"));
        QVERIFY(api->rig.controller->isRunning());
        // Changing only the ESC neutral is enough to stop transmission and set the error text
        // checked below.
        QCOMPARE(api->request("set_esc_mode", {{"neutral", 1000}}), ok("set_esc_mode"));
        QVERIFY(!api->rig.controller->isRunning());
        QCOMPARE(api->rig.lastError(),
                 QString("Transmission stopped for safety: axis calibration changed. Verify the pedals and press Start Transmission again."));
    }

    void forceFeedbackWithoutWheel()
    {
        // Without a wheel base, the test pulse is refused with a message instead of acknowledged.
        QCOMPARE(api->request("action_test_wheel_ffb", {{"level", 0.5}}), refused("action_test_wheel_ffb", "No FFB-capable wheel connected"));
        const QJsonObject set = api->request("set_wheel_ffb", json(R"({"strength":0.8,"centering":7,"enabled":true})"));
        // enabled reads back false because no wheel is connected, although true was requested.
        QCOMPARE(set.value("data").toObject().value("enabled"), QJsonValue(false));
        // centering 7 is clamped to 1.
        QCOMPARE(set.value("data").toObject().value("centering"), QJsonValue(1));
        // get_wheel_ffb reports exactly what set_wheel_ffb returned, so that reply reflects the
        // stored state.
        QCOMPARE(api->request("get_wheel_ffb").value("data"), set.value("data"));
    }

    void testPulse()
    {
        // The device added here is the last in the device list, which is how the test finds it
        // below.
        api->rig.input->addDevice(VirtualDeviceSpec("Virtual FFB Wheel", 8, 32, 1, true));
        QVERIFY(api->rig.controller->connectWheelBase(6));
        corvane::VirtualInputDevice *wheel = api->rig.input->devices().last();
        // Reads the constant-force effect on the wheel, with 0 when none is set, so an ended pulse
        // and a zero pulse read the same.
        const auto magnitude = [wheel] {
            const auto effect = wheel->effect(corvane::InputEffectType::ConstantForce);
            return effect ? effect->params.magnitude : 0;
        };

        // A level of 2 is clamped to 1, giving the full magnitude of 10000.
        QCOMPARE(api->request("action_test_wheel_ffb", {{"level", 2}}), ok("action_test_wheel_ffb"));
        QCOMPARE(magnitude(), 10000);
        // Ends the pulse as its held timer would.
        fire(handler, "endTestPulse");
        QCOMPARE(magnitude(), 0);

        // A negative level keeps its sign: -0.5 gives -5000.
        QCOMPARE(api->request("action_test_wheel_ffb", {{"level", -0.5}}), ok("action_test_wheel_ffb"));
        QCOMPARE(magnitude(), -5000);
        // A request without a level sets a zero magnitude.
        QCOMPARE(api->request("action_test_wheel_ffb"), ok("action_test_wheel_ffb"));
        QCOMPARE(magnitude(), 0);

        // With a capable wheel connected, the check reports full support and no errorCode.
        const QJsonObject check = api->request("check_wheel_ffb").value("data").toObject();
        QCOMPARE(check.value("full"), QJsonValue(true));
        QVERIFY(!check.contains("errorCode"));
    }

    // Levels between two ticks: only the latest is pushed, and a tick without one sends nothing.
    void levelStream()
    {
        // The subscribe reply is the first of the three messages counted at the end.
        QVERIFY(api->client.subscribe({"event_wheel_ffb_level"}));
        emit api->rig.controller->ffbLevelReceived(0.25f);
        emit api->rig.controller->ffbLevelReceived(-0.5f);
        // The first tick pushes -0.5 and drops 0.25; the second finds no new level and sends
        // nothing.
        fire(handler, "pushFfbLevel");
        fire(handler, "pushFfbLevel");
        QCOMPARE(api->client.next(), json(R"({"event":"event_wheel_ffb_level","data":{"level":-0.5}})"));
        // The get reply is the next message the client holds, so the second tick pushed nothing
        // ahead of it.
        QCOMPARE(api->request("get_wheel_ffb").value("event"), QJsonValue("get_wheel_ffb"));
        QCOMPARE(api->client.received.size(), 3); // subscribe reply, one push, the reply
    }

    void shifterMapping()
    {
        QVERIFY(api->client.subscribe({"shifter_mapping_changed"}));
        // Sent raw instead of through request, because the change push arrives before the reply
        // and both are read in order.
        api->client.send({{"event", "set_shifter_mapping"}, {"data", json(R"({"buttonIndex":[3]})")}});
        // A one-entry mapping replaces only the first of nine slots; the rest keep their defaults
        // 7, 0, 1 through 6.
        QCOMPARE(api->client.next(), (QJsonObject{{"event", "shifter_mapping_changed"}, {"data", QJsonObject{{"buttonIndex", ints({3, 7, 0, 1, 2, 3, 4, 5, 6})}}}}));
        QCOMPARE(api->client.next(), ok("set_shifter_mapping"));
        // Unsubscribing stops further pushes, so the requests that follow read only their replies.
        api->request("action_unsubscribe", {{"events", QJsonArray{"shifter_mapping_changed"}}});
        // Ten entries are cut to nine.
        QCOMPARE(api->request("set_shifter_mapping", json(R"({"buttonIndex":[9,8,7,6,5,4,3,2,1,0]})")), ok("set_shifter_mapping"));
        QCOMPARE(api->request("get_shifter_mapping").value("data").toObject().value("buttonIndex"), QJsonValue(ints({9, 8, 7, 6, 5, 4, 3, 2, 1})));
        // A non-array value is refused and, as the next check shows, leaves the mapping unchanged.
        QCOMPARE(api->request("set_shifter_mapping", json(R"({"buttonIndex":5})")),
                 refused("set_shifter_mapping", "'buttonIndex' must be an array, not a number"));
        QCOMPARE(api->request("get_shifter_mapping").value("data").toObject().value("buttonIndex"), QJsonValue(ints({9, 8, 7, 6, 5, 4, 3, 2, 1})));
        // An empty array gives -1 in the first slot, not the 9 set before: slots that are not sent
        // come from the defaults, not from the current mapping.
        QCOMPARE(api->request("set_shifter_mapping", json(R"({"buttonIndex":[]})")), ok("set_shifter_mapping"));
        QCOMPARE(api->request("get_shifter_mapping").value("data").toObject().value("buttonIndex"), QJsonValue(ints({-1, 7, 0, 1, 2, 3, 4, 5, 6})));
        // With no data at all, the request is refused.
        QCOMPARE(api->request("set_shifter_mapping"), refused("set_shifter_mapping", "Missing 'buttonIndex' array"));
    }

    void shifterDetection_data()
    {
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("message");
        const QString invalid = "Invalid gearIndex: must be 0-8";
        // 9 is out of range and 2.5 is not whole; both rows expect the same message.
        QTest::newRow("9") << json(R"({"gearIndex":9})") << invalid;
        QTest::newRow("2.5") << json(R"({"gearIndex":2.5})") << invalid;
        QTest::newRow("missing") << QJsonObject() << "Missing 'gearIndex' (0=neutral, 1=reverse, 2-8=gears 1-7)";
    }

    void shifterDetection()
    {
        QFETCH(QJsonObject, data);
        QFETCH(QString, message);
        // Subscribing to both detection pushes means any push sent before a refusal would be read
        // first and fail the comparison.
        QVERIFY(api->client.subscribe({"shifter_detection_result", "shifter_detection_started"}));
        api->client.send({{"event", "start_shifter_detection"}, {"data", data}});
        QCOMPARE(api->client.next(), refused("start_shifter_detection", message));
    }

    // No shifter: the failure comes at once, before the reply; a lost shifter names its gear.
    void shifterDetectionResults()
    {
        QVERIFY(api->client.subscribe({"shifter_detection_result", "shifter_detection_started"}));
        // Gear index 1 is named Reverse; with no shifter open, the failed result is pushed before
        // the success reply.
        api->client.send({{"event", "start_shifter_detection"}, {"data", QJsonObject{{"gearIndex", 1}}}});
        QCOMPARE(api->client.next(), json(R"({"event":"shifter_detection_result","data":{"gearIndex":1,"gearName":"Reverse","buttonIndex":-1,"success":false}})"));
        QCOMPARE(api->client.next(), json(R"({"event":"start_shifter_detection","success":true,"gearIndex":1})"));

        QVERIFY(api->rig.controller->shifter()->open(ostratest::TransmitRig::ShifterPos));
        api->client.send({{"event", "start_shifter_detection"}, {"data", QJsonObject{{"gearIndex", 8}}}});
        // With a shifter open, the started push comes first and names index 8 Gear 7.
        QCOMPARE(api->client.next(), json(R"({"event":"shifter_detection_started","data":{"gearIndex":8,"gearName":"Gear 7"}})"));
        QCOMPARE(api->client.next(), json(R"({"event":"start_shifter_detection","success":true,"gearIndex":8})"));
        api->rig.shifter->unplug();
        // Polls at most three times, processing events after each poll, until a message waits; the
        // unplugged shifter then reports failure for the gear being detected.
        for (int i = 0; i < 3 && api->client.pending().isEmpty(); ++i) {
            fire(api->rig.controller.get(), "onShifterDetectionPoll");
            QCoreApplication::processEvents();
        }
        QCOMPARE(api->client.next(), json(R"({"event":"shifter_detection_result","data":{"gearIndex":8,"gearName":"Gear 7","buttonIndex":-1,"success":false}})"));
    }

    void buttonDetection()
    {
        // The device name is case-sensitive: Wheelbase is refused.
        QCOMPARE(api->request("start_button_detection", {{"deviceName", "Wheelbase"}}),
                 refused("start_button_detection", "Invalid deviceName: must be 'wheelbase', 'pedals', or 'shifter'"));
        QCOMPARE(api->request("start_button_detection"),
                 refused("start_button_detection", "Missing 'deviceName' (e.g. 'wheelbase', 'pedals', 'shifter')"));
        QVERIFY(api->rig.controller->wheelBase()->open(ostratest::TransmitRig::WheelPos));
        QVERIFY(api->client.subscribe({"button_detection_started", "button_detection_result"}));
        api->client.send({{"event", "start_button_detection"}, {"data", QJsonObject{{"deviceName", "wheelbase"}}}});
        QCOMPARE(api->client.next(), json(R"({"event":"button_detection_started","data":{"deviceName":"wheelbase"}})"));
        QCOMPARE(api->client.next(), json(R"({"event":"start_button_detection","success":true,"deviceName":"wheelbase"})"));
        // Pressing button 5 produces a successful result push with that index.
        api->rig.wheel->setButton(5, true);
        QCOMPARE(api->client.next(), json(R"({"event":"button_detection_result","data":{"buttonIndex":5,"success":true}})"));
        QCOMPARE(api->request("stop_button_detection"), ok("stop_button_detection"));
    }

    void axisMappings()
    {
        // A get without pedals answers with an error event carrying source and message, unlike the
        // refused reply to a set.
        QCOMPARE(api->request("get_pedals_axis_mapping"),
                 json(R"({"event":"error","source":"get_pedals_axis_mapping","message":"Pedals are not connected"})"));
        QCOMPARE(api->request("set_wheelbase_axis_mapping"), refused("set_wheelbase_axis_mapping", "Wheel base is not connected"));
        QVERIFY(api->rig.controller->connectPedals(ostratest::TransmitRig::PedalsPos));
        QVERIFY(api->rig.controller->connectWheelBase(ostratest::TransmitRig::WheelPos));

        // A one-entry map replaces only the first axis; the others keep 1, 2 and 3, and inversion
        // stays false.
        QCOMPARE(api->request("set_pedals_axis_mapping", json(R"({"map":[2]})")), ok("set_pedals_axis_mapping"));
        QCOMPARE(api->request("get_pedals_axis_mapping").value("data").toObject(),
                 json(R"({"map":[2,1,2,3],"inverted":[false,false,false,false],"presetName":""})"));

        // Five map entries are cut to four, and the single inversion flag is padded with false for
        // the other three axes.
        QCOMPARE(api->request("set_wheelbase_axis_mapping", json(R"({"map":[0,1,2,3,4],"inverted":[true],"presetName":"Mine","combinedPedals":true,"combinedPedalsCenter":0.5})")),
                 ok("set_wheelbase_axis_mapping"));
        QCOMPARE(api->request("get_wheelbase_axis_mapping").value("data").toObject(),
                 json(R"({"map":[0,1,2,3],"inverted":[true,false,false,false],"presetName":"Mine","combinedPedals":true,"combinedPedalsCenter":0.5})"));
    }

    void pushes()
    {
        QVERIFY(api->client.subscribe({"reverse_mode_changed", "event_receiver_ffb"}));
        // A reverse mode change from the controller is pushed with source button.
        emit api->rig.controller->reverseModeChanged(true);
        QCOMPARE(api->client.next(), json(R"({"event":"reverse_mode_changed","data":{"active":true,"source":"button"}})"));
        // ReceiverFfbNoResponse is pushed as the state missing.
        emit api->rig.controller->receiverFfbStateChanged(corvane::ReceiverFfbNoResponse);
        QCOMPARE(api->client.next(), json(R"({"event":"event_receiver_ffb","data":{"state":"missing"}})"));
    }

private:
    // Holds the rig for one test only; cleanup resets it.
    std::unique_ptr<ApiRig> api;
    // Set by started in init and used as the target for fire and the timer gate.
    WsAxisHandler *handler = nullptr;
    // The handler's level stream and test pulse are the test's to fire: a busy machine, slow to
    // answer a request, never ends a pulse before the test has read it.
    ostratest::TimerGate m_gate;
};

OSTRA_TEST_MAIN_CORE(TestWsAxisHandler)
#include "tst_wsaxishandler.moc"
