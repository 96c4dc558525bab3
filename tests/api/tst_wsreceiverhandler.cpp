/*
 * Drives the receiver handler over a real WebSocket API server and checks its replies, refusals
 * and pushed events. Each test gets a fresh ReceiverApiRig from init(): a simulated receiver, an
 * API server carrying one WsReceiverHandler, and one connected client. Most tests first sync the
 * simulated receiver over USB and then send requests through the client. The rig's rx side records
 * the command lines the receiver got, so a test can see which commands reached it and in what
 * order.
 */
#include <QCoreApplication>
#include <QJsonArray>
#include <QTest>

#include "api/wsreceiverhandler.h"
#include "apirig.h"
#include "support/testenvironment.h"
#include "support/timergate.h"

using corvane::WsReceiverHandler;

class TestWsReceiverHandler : public QObject
{
    Q_OBJECT

    // The receiver rig behind an API server with the receiver handler, and one client.
    std::unique_ptr<ostratest::ReceiverApiRig> api;
    // Set by ReceiverApiRig::started() in init(); it is the handler instance the server routes
    // requests to, used to read the state JSON it pushes.
    WsReceiverHandler *handler = nullptr;

    // The reply without the state object, which each test looks into on its own.
    QJsonObject outcome(const QString &event, const QJsonObject &data = {})
    {
        // The reply keeps "event" and the success or message fields, so the helper's result can be
        // compared whole against ok() or refused().
        QJsonObject reply = api->request(event, data);
        reply.remove(QStringLiteral("data"));
        return reply;
    }

private slots:
    // A new rig per test keeps the simulated receiver's state, subscriptions and recorded lines
    // from leaking between tests.
    void init() { QVERIFY((api = ostratest::ReceiverApiRig::started<WsReceiverHandler>(&handler))); }
    void cleanup() { api.reset(); }

    void stateWithoutReceiver()
    {
        // No sync has run, so USB status reads "Not connected". Commands needing a receiver are
        // refused, but an ELRS search is accepted because it needs no connected receiver.
        QCOMPARE(api->request("get_receiver_config").value("data").toObject().value("usbStatus"), QJsonValue("Not connected"));
        QCOMPARE(outcome("action_receiver_sync"), refused("action_receiver_sync", "Receiver not connected"));
        QCOMPARE(outcome("action_receiver_command", {{"command", "VER"}}), refused("action_receiver_command", "Receiver not connected"));
        QCOMPARE(outcome("action_receiver_calibrate_gyro"),
                 refused("action_receiver_calibrate_gyro", "Connect the receiver (USB or ELRS) first"));
        QCOMPARE(outcome("action_receiver_detect_mounting", {{"step", 0}}),
                 refused("action_receiver_detect_mounting", "Connect the receiver (USB, or ELRS with firmware 4.4.3+) first"));
        QCOMPARE(outcome("action_receiver_search_elrs"), ok("action_receiver_search_elrs"));
    }

    // Each row gives the settings to send and the refusal expected; an empty message means the
    // change must be accepted and stored.
    void settingsChecks_data()
    {
        QTest::addColumn<QJsonObject>("settings");
        QTest::addColumn<QString>("message"); // empty: stored
        QTest::newRow("hud snapped") << json(R"({"hudTopKmh":62})") << QString();
        QTest::newRow("motion rate text") << json(R"({"motionRateHz":"20"})")
                                          << "'settings.motionRateHz' must be a whole number, not a string";
        QTest::newRow("gps rate 3") << json(R"({"gpsRateHz":3})") << "gpsRateHz must be 0, 1, 2, 4, 5 or 10";
        QTest::newRow("gps rate 0") << json(R"({"gpsRateHz":0})") << QString();
    }

    // A refused change must leave the reply's settings equal to the ones from before the request.
    // An accepted one must store exactly the earlier settings plus "initialized", with hudTopKmh
    // 62 stored as 60 and gpsRateHz 0 kept as 0.
    void settingsChecks()
    {
        QFETCH(QJsonObject, settings);
        QFETCH(QString, message);
        QVERIFY(api->rig.syncOverUsb());
        const ReceiverSettings before = api->rig.manager()->settings();
        const QJsonObject reply = api->request("set_receiver_config", {{"settings", settings}});
        const QJsonObject stored = reply.value("data").toObject().value("settings").toObject();
        if (!message.isEmpty()) {
            QCOMPARE(reply.value("message").toString(), message);
            QCOMPARE(stored, before.toJson());
            return;
        }
        QJsonObject expected = before.toJson();
        expected.insert("initialized", true);
        if (settings.contains("hudTopKmh"))
            expected.insert("hudTopKmh", 60);
        if (settings.contains("gpsRateHz"))
            expected.insert("gpsRateHz", 0);
        QCOMPARE(api->rig.profile()->receiverSettings.toJson(), expected);
        // Synced: the reply says which settings the receiver takes.
        QCOMPARE(reply.value("data").toObject().value("supports").toObject().size(), 9);
    }

    // The sent " VER " arrives at the receiver trimmed to "VER", and its answer comes back to
    // subscribers as an event_receiver_console line.
    void consoleCommands()
    {
        QVERIFY(api->rig.syncOverUsb());
        QVERIFY(api->client.subscribe({"event_receiver_console"}));
        api->rig.rx.clearRecords();
        QCOMPARE(outcome("action_receiver_command", {{"command", " VER "}}), ok("action_receiver_command"));
        QCOMPARE(api->client.next(), json(R"({"event":"event_receiver_console","data":{"line":"QOR:4.5.3"}})"));
        QCOMPARE(api->rig.rx.lines(), QList<QByteArray>{"VER"});

        // Refused: "dfu" in either case, a DFU hidden after a newline, empty or blank text, and a
        // non-string command.
        for (const char *command : {"dfu", "DFU", "GPS_DEBUG 1\nDFU", "", "  "})
            QCOMPARE(outcome("action_receiver_command", {{"command", command}}), refused("action_receiver_command", "Command refused"));
        QCOMPARE(outcome("action_receiver_command", {{"command", 5}}), refused("action_receiver_command", "Command refused"));
        // Waiting two pacing intervals gives any wrongly queued command time to be sent, so an
        // unchanged line list proves none was queued.
        QTest::qWait(2 * corvane::ReceiverConfigManager::CommandPacingMs);
        QCOMPARE(api->rig.rx.lines(), QList<QByteArray>{"VER"});

        QCOMPARE(outcome("action_receiver_sync"), ok("action_receiver_sync"));
    }

    // A client fills the receiver's queue only so far and is told so; every command it was told
    // is queued reaches the receiver, in order. The test paces the queue: however late the
    // requests are read, none is sent on meanwhile.
    void commandQueueBounded()
    {
        QVERIFY(api->rig.syncOverUsb());
        // The gate holds the manager's pacing timer, so nothing leaves the queue until the test
        // fires sendNextCommand itself.
        ostratest::TimerGate pacing;
        pacing.hold(api->rig.manager());
        api->rig.rx.clearRecords();
        // Twice the queue's limit guarantees some requests overflow and are refused.
        const int sent = 2 * corvane::ReceiverConfigManager::MaxQueuedCommands;
        for (int i = 0; i < sent; ++i)
            api->client.send({{"event", "action_receiver_command"}, {"data", QJsonObject{{"command", QString("NOTE %1").arg(i)}}}});
        QList<QByteArray> queued;
        for (int i = 0; i < sent; ++i) {
            QJsonObject reply = api->client.next();
            reply.remove("data");
            if (reply == ok("action_receiver_command"))
                queued.append(QString("NOTE %1").arg(i).toLatin1());
            else
                QCOMPARE(reply, refused("action_receiver_command",
                                        "Too many commands waiting for the receiver (at most 32): try again shortly"));
        }
        QVERIFY(queued.size() < sent);
        // One manual send per accepted command drains the queue exactly; the lines must then equal
        // the accepted commands in the order sent.
        for (int i = 0; i < queued.size(); ++i)
            ostratest::ReceiverRig::fire(api->rig.manager(), "sendNextCommand");
        QVERIFY(api->rig.rx.waitForLine(queued.last()));
        QCOMPARE(api->rig.rx.lines(), queued);
    }

    void mountingAndMode()
    {
        QVERIFY(api->rig.syncOverUsb());
        // Step 2 is out of range and 0.5 is not whole, so both are refused; step 0.0 below is
        // accepted as a whole number.
        for (const QJsonObject &data : {json(R"({"step":2})"), json(R"({"step":0.5})")})
            QCOMPARE(outcome("action_receiver_detect_mounting", data), refused("action_receiver_detect_mounting", "step must be 0 or 1"));
        // The receiver is still at the step until it answers.
        api->rig.rx.setHoldsAnswers(true);
        const QJsonObject started = api->request("action_receiver_detect_mounting", {{"step", 0.0}});
        QCOMPARE(started.value("data").toObject().value("mounting"), QJsonValue("running"));
        QCOMPARE(outcome("action_receiver_detect_mounting", {{"step", 1}}),
                 refused("action_receiver_detect_mounting", "A step is already running"));
        api->rig.rx.setHoldsAnswers(false);
        QTRY_COMPARE(api->rig.manager()->mountingState(), int(corvane::ReceiverConfigManager::MountingNeedNoseUp));
        QCOMPARE(outcome("action_receiver_detect_mounting", {{"step", 1}}), ok("action_receiver_detect_mounting"));

        // Mode names are matched case-sensitively, so "Heli" is refused.
        QCOMPARE(outcome("action_receiver_set_mode", {{"mode", "Heli"}}), refused("action_receiver_set_mode", "mode must be car or heli"));
        // Already a car receiver: nothing to change.
        QCOMPARE(outcome("action_receiver_set_mode", {{"mode", "car"}}), ok("action_receiver_set_mode"));
    }

    // Reachable over the air only: a USB resync has nothing to talk to.
    void syncOverAirRefused()
    {
        QVERIFY(api->rig.startAndSyncOverAir());
        const QJsonObject reply = api->request("action_receiver_sync");
        QCOMPARE(reply.value("message"), QJsonValue("Receiver not connected"));
        // The refusal still carries state, showing the receiver is reachable over ELRS.
        QCOMPARE(reply.value("data").toObject().value("overElrs"), QJsonValue(true));
    }

    // Three change signals in a row must be merged into one event_receiver_config push carrying
    // the handler's current state JSON.
    void burstGivesOnePush()
    {
        QVERIFY(api->client.subscribe({"event_receiver_config"}));
        emit api->rig.manager()->stateChanged();
        emit api->rig.manager()->settingsChanged();
        emit api->rig.manager()->mountingChanged();
        QCOMPARE(api->client.next(), (QJsonObject{{"event", "event_receiver_config"}, {"data", handler->receiverStateJson()}}));
        // Nothing else follows.
        QTest::qWait(2 * WsReceiverHandler::PushDebounceMs);
        QCOMPARE(api->client.pending(), QList<QJsonObject>());
    }
};

OSTRA_TEST_MAIN_CORE(TestWsReceiverHandler)
#include "tst_wsreceiverhandler.moc"
