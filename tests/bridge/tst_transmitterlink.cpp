/*
 * Exercises the controller's serial links against simulated transmitters: the ID handshake and its
 * retries, splitting incoming bytes into lines, losing and regaining the port, ports held by the
 * other link, and the WiFi switching sequence. init makes a fresh data folder, settings and
 * controller for each test, and cleanup drops the controller and restores the system port list.
 * Controller slots such as the ID retry, the reconnect attempt and the data handlers are invoked
 * by name, so their timers need not fire. Simulated devices record what they receive, so the tests
 * can compare the bytes and queries that reached them.
 */
#include "bridge/corvanecontroller.h"

#include "bridge/corvaneserialport.h"
#include "bridge/devicesecurity.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/settingsfile.h"
#include "support/simulatedtransmitter.h"
#include "support/testenvironment.h"
#include "support/writesdone.h"

#include <QDir>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

using corvane::CorvaneController;
using corvane::CrsfProtocol;
using corvane::SerialPortLister;
using ostratest::SimulatedTransmitter;

namespace {

// This link speed is passed to every connect in this file.
constexpr int Baud = 420000;
// Waits end as soon as their condition holds.
using ostratest::Patience;

// Collects the first argument of each emission the spy recorded, as text. A bool argument becomes
// "true" or "false".
QStringList lineArgs(const QSignalSpy &spy)
{
    QStringList lines;
    for (const QList<QVariant> &args : spy)
        lines << args.at(0).toString();
    return lines;
}

// A null data array means the slot is invoked with no argument. Any other array is passed as its
// single QByteArray argument.
void call(QObject *object, const char *slot, const QByteArray &data = QByteArray())
{
    QVERIFY(data.isNull() ? QMetaObject::invokeMethod(object, slot)
                          : QMetaObject::invokeMethod(object, slot, Q_ARG(QByteArray, data)));
}

// Lets what the program may still write arrive, then reads it.
void settle(SimulatedTransmitter &tx)
{
    // Waiting 50 ms lets pending writes reach the device before process() reads them.
    QTest::qWait(50);
    tx.process();
}

} // namespace

// Holds one controller per test. c() gives its raw pointer for slot calls and signal spies.
class TestTransmitterLink : public QObject
{
    Q_OBJECT

    std::unique_ptr<CorvaneController> m_controller;
    CorvaneController *c() { return m_controller.get(); }

    // Succeeds once the port is open and the device has seen exactly its first ID query.
    bool connectTo(SimulatedTransmitter &tx)
    {
        return c()->connectTransmitter(tx.portName(), Baud) && tx.waitFor([&] { return tx.idQueries() == 1; });
    }

private slots:
    void init()
    {
        // Each test starts from an empty data folder and settings, so allow-lists and saved ports
        // from an earlier test cannot carry over.
        ostratest::freshDataFolder();
        corvane::SettingsFile().remove(QString());
        m_controller = std::make_unique<CorvaneController>();
    }

    void cleanup()
    {
        m_controller.reset();
        // A test that pinned the port list would otherwise leave it pinned.
        SerialPortLister::useSystemPorts();
    }

    void handshake_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("provisioning");
        QTest::addColumn<QString>("recorded"); // authorised when provisioning and recorded
        QTest::addColumn<bool>("streaming");
        // Spaces are trimmed and letters raised to upper case before the ID is recorded, so "
        // qortx01 " becomes QORTX01.
        QTest::newRow("provisioning, id normalised") << QByteArray("QOR-ID: qortx01 \r\n") << true << "QORTX01" << false;
        // With provisioning off, the ID is still recorded but not authorised.
        QTest::newRow("not on the list") << QByteArray("QOR-ID:CD34\n") << false << "CD34" << false;
        // A prefix that is not at the start of the line records nothing.
        QTest::newRow("prefix inside a line is no reply") << QByteArray("> QOR-ID:AB12\n") << true << "" << false;
        // Streaming has the device send telemetry frames before its reply. Only the reply reaches
        // the line signal.
        QTest::newRow("telemetry frames ahead of the reply") << QByteArray("QOR-ID:QORTX01\r\n") << true << "QORTX01" << true;
    }

    void handshake()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, provisioning);
        QFETCH(QString, recorded);
        QFETCH(bool, streaming);
        // Authorisation is expected only when provisioning is on and an ID was recorded.
        const bool authorized = provisioning && !recorded.isEmpty();
        c()->deviceSecurity()->setProvisioningMode(provisioning);
        SimulatedTransmitter tx;
        tx.setIdReply(reply);
        tx.setStreaming(streaming);
        QSignalSpy auth(c(), &CorvaneController::transmitterAuthorizationChanged);
        QSignalSpy lines(c(), &CorvaneController::transmitterLineReceived);
        QVERIFY(connectTo(tx));
        // Exactly one line arrives, including in the streaming row.
        QTRY_COMPARE_WITH_TIMEOUT(lines.count(), 1, Patience);
        // The emitted line loses only CR and LF and keeps its spaces. For the first row it is
        // "QOR-ID: qortx01 ".
        QCOMPARE(lineArgs(lines), QStringList{QString::fromLatin1(reply).remove(QLatin1Char('\r')).remove(QLatin1Char('\n'))});
        QCOMPARE(c()->isTransmitterAuthorized(), authorized);
        QCOMPARE(c()->deviceSecurity()->currentDeviceId(), recorded);
        // Closing announces a lost authorisation, once.
        c()->disconnectTransmitter();
        c()->disconnectTransmitter();
        // The second disconnect must emit nothing. Authorised rows see true once on the answer and
        // false once on close, and the other rows see no change at all.
        QCOMPARE(lineArgs(auth), authorized ? QStringList({ "true", "false" }) : QStringList());
        QVERIFY(!c()->isSerialConnected());
        // Closing also forgets the recorded device ID.
        QVERIFY(c()->deviceSecurity()->currentDeviceId().isEmpty());
    }

    // Four queries unanswered: the port counts as silent until the transmitter is heard (an ID
    // or a frame, which has it asked for its ID again) or the port is connected or closed again.
    void idQueryRetries_data()
    {
        QTest::addColumn<QString>("afterwards");
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("queries");
        QTest::newRow("stays silent") << "" << int(CorvaneController::TransmitterSilent) << 4;
        QTest::newRow("answers late") << "answer" << int(CorvaneController::TransmitterAnswered) << 4;
        QTest::newRow("a frame comes late") << "frame" << int(CorvaneController::TransmitterWaiting) << 5;
        QTest::newRow("closed") << "disconnect" << int(CorvaneController::TransmitterClosed) << 4;
        QTest::newRow("connected again") << "reconnect" << int(CorvaneController::TransmitterWaiting) << 5;
    }

    void idQueryRetries()
    {
        QFETCH(QString, afterwards);
        QFETCH(int, answer);
        QFETCH(int, queries);
        SimulatedTransmitter tx;
        // The device counts queries but never answers them.
        tx.setAnswersId(false);
        QSignalSpy changed(c(), &CorvaneController::transmitterAnswerChanged);
        QVERIFY(connectTo(tx));
        // connectTo already saw query 1. Three retries bring the count to 4, one query per retry.
        for (int retry = 1; retry <= 3; ++retry) {
            call(c(), "onDeviceIdRetry");
            QVERIFY(tx.waitFor([&] { return tx.idQueries() == 1 + retry; }));
        }
        // After four unanswered queries the state is still waiting. The fourth retry call is the
        // one that gives up.
        QCOMPARE(c()->transmitterAnswer(), CorvaneController::TransmitterWaiting);
        QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
        // This call sends no fifth query. It switches to silent and logs the warning, which
        // ignoreMessage expects.
        call(c(), "onDeviceIdRetry");
        settle(tx);
        QCOMPARE(tx.idQueries(), 4);
        QVERIFY(!c()->isTransmitterAuthorized());
        QCOMPARE(c()->transmitterAnswer(), CorvaneController::TransmitterSilent);
        // One change has happened so far: from waiting to silent.
        QCOMPARE(changed.count(), 1);
        if (afterwards == "answer")
            QVERIFY(tx.sendRaw("QOR-ID:QORTX01\r\n"));
        else if (afterwards == "frame")
            QVERIFY(tx.sendLinkStatistics(-60, -60, 100, 9));
        else if (afterwards == "disconnect")
            c()->disconnectTransmitter();
        else if (afterwards == "reconnect")
            QVERIFY(c()->connectTransmitter(tx.portName(), Baud));
        // The silent row needs only 100 ms to show that it stays silent. The other rows wait the
        // full patience.
        QVERIFY(tx.waitFor([&] { return c()->transmitterAnswer() == answer; }, afterwards.isEmpty() ? 100 : Patience));
        // A frame or a reconnect brings query 5, while an answer or a close leaves the count at 4.
        // settle then confirms that no further query follows.
        QVERIFY(tx.waitFor([&] { return tx.idQueries() >= queries; }));
        settle(tx);
        QCOMPARE(tx.idQueries(), queries);
        // The silent and closed rows see only the first change. The others add a second one.
        QCOMPARE(changed.count(), answer == CorvaneController::TransmitterSilent || answer == CorvaneController::TransmitterClosed ? 1 : 2);
    }

    void reconnect_data()
    {
        QTest::addColumn<bool>("comesBack");
        QTest::addColumn<bool>("silent"); // what comes back on the port answers nothing
        QTest::addColumn<QByteArray>("cutShort"); // the last bytes the device sent before it went
        QTest::newRow("device comes back") << true << false << QByteArray();
        QTest::newRow("a silent device in its place") << true << true << QByteArray();
        QTest::newRow("device stays away") << false << false << QByteArray();
        QTest::newRow("a settings frame cut short") << true << false << QByteArray("\xEE\x3C\x2B\xEA", 4);
    }

    void reconnect()
    {
        QFETCH(bool, comesBack);
        QFETCH(bool, silent);
        QFETCH(QByteArray, cutShort);
        QTemporaryDir dir;
        const QString alias = dir.filePath(QStringLiteral("ttyQOR0"));
        // The port list is pinned to one entry at the alias path, so reconnect attempts look only
        // at that path.
        SerialPortLister::setFixedPorts({ { alias, QStringLiteral("QOR Transmitter"), {}, 0x2E8A, 0x000A } });
        auto first = std::make_unique<SimulatedTransmitter>(QStringLiteral("QORTX01"), alias);
        QSignalSpy errors(c(), &CorvaneController::errorOccurred);
        QVERIFY(connectTo(*first));
        QTRY_VERIFY_WITH_TIMEOUT(c()->isTransmitterAuthorized(), Patience);
        // Configuration mode is entered on the first device, so the test can check that it does
        // not carry over to the device that comes back.
        c()->startConfigMode();
        QVERIFY(first->waitFor([&] { return first->configMode(); }));
        // The cut-short bytes are sent, and the test waits for telemetry, so they have been taken
        // in before the hang-up.
        if (!cutShort.isEmpty()) {
            QSignalSpy received(c(), &CorvaneController::telemetryReceived);
            QVERIFY(first->sendRaw(cutShort));
            QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), Patience);
        }
        // The drop must be logged with this message. ignoreMessage also fails the test if the
        // message never appears.
        QTest::ignoreMessage(QtDebugMsg, "Transmitter connection lost — starting auto-reconnect");
        first->hangUp();
        QTRY_VERIFY_WITH_TIMEOUT(!c()->isSerialConnected(), Patience);
        // The device that comes back starts out of configuration mode.
        QVERIFY(!c()->isConfigMode());
        // Removing the alias leaves no device at the path until the second one creates it.
        QFile::remove(alias);
        if (comesBack) {
            // While the device is away, attempts only wait.
            call(c(), "tryReconnectTransmitter");
            QVERIFY(!c()->isSerialConnected());
            // The second device serves the same alias path.
            SimulatedTransmitter second(QStringLiteral("QORTX01"), alias);
            second.setSilent(silent);
            QSignalSpy lines(c(), &CorvaneController::transmitterLineReceived);
            call(c(), "tryReconnectTransmitter");
            QVERIFY(c()->isSerialConnected());
            QVERIFY(second.waitFor([&] { return second.idQueries() == 1; }));
            // Regaining the port emits no error.
            QCOMPARE(errors.count(), 0);
            // The answer of the device that left counts for nothing on the port.
            if (silent) {
                QTest::ignoreMessage(QtWarningMsg, "[SECURITY] No device ID response from transmitter");
                // Four retry calls send three more queries and then give up, as in idQueryRetries.
                for (int retry = 0; retry <= 3; ++retry)
                    call(c(), "onDeviceIdRetry");
            }
            QVERIFY(second.waitFor([&] {
                return c()->transmitterAnswer()
                    == (silent ? CorvaneController::TransmitterSilent : CorvaneController::TransmitterAnswered);
            }));
            QCOMPARE(c()->isTransmitterAuthorized(), !silent);
            // Its first answer is a line of its own.
            QCOMPARE(lineArgs(lines).value(0), silent ? QString() : QStringLiteral("QOR-ID:QORTX01"));
            return;
        }
        // With the port list empty, attempts find nothing. Nineteen attempts pass without an
        // error, and the twentieth call reports the loss.
        SerialPortLister::setFixedPorts({});
        for (int attempt = 1; attempt < 20; ++attempt)
            call(c(), "tryReconnectTransmitter");
        // The drop is reported only once the reconnect gives up.
        QCOMPARE(errors.count(), 0);
        call(c(), "tryReconnectTransmitter");
        QCOMPARE(lineArgs(errors),
                 QStringList { QStringLiteral("Lost connection to the QOR Transmitter and could not reconnect. "
                                              "Check the USB cable and press Connect.") });
    }

    // A port one line holds is refused to the other at once, with the reason, and the holder
    // keeps it: a second open of it would wait out the port's lock for seconds.
    void heldPortRefused_data()
    {
        QTest::addColumn<bool>("receiverHolds");
        QTest::addColumn<QString>("message");
        QTest::newRow("transmitter asked for the receiver's port") << true << "%1 is in use by the QOR Receiver.";
        QTest::newRow("receiver asked for the transmitter's port") << false << "Receiver: %1 is in use by the QOR Transmitter.";
    }

    void heldPortRefused()
    {
        QFETCH(bool, receiverHolds);
        QFETCH(QString, message);
        SimulatedTransmitter tx;
        const QString port = tx.portName();
        // Whichever link is named first takes the port.
        QVERIFY(receiverHolds ? c()->connectReceiver(port, Baud) : c()->connectTransmitter(port, Baud));
        QSignalSpy errors(c(), &CorvaneController::errorOccurred);
        // The refusal is timed to show that it did not go through an open that retries.
        QElapsedTimer took;
        took.start();
        QString error;
        QVERIFY(!(receiverHolds ? c()->connectTransmitter(port, Baud, &error) : c()->connectReceiver(port, Baud, &error)));
        // A refusal quicker than one open retry delay shows that no open was retried.
        QVERIFY2(took.elapsed() < corvane::CorvaneSerialPort::OpenRetryDelayMs, "no attempt waited");
        // The returned text names the holder. The emitted error adds a "Receiver: " prefix only
        // when the receiver was the one refused.
        QCOMPARE(error, QStringLiteral("%1 is in use by the %2.").arg(port, receiverHolds ? "QOR Receiver" : "QOR Transmitter"));
        QCOMPARE(lineArgs(errors), QStringList{message.arg(port)});
        // heldPorts maps the port name to its holder's label.
        QCOMPARE(c()->heldPorts().value(port), receiverHolds ? "QOR Receiver" : "QOR Transmitter");
        QVERIFY(receiverHolds ? c()->isReceiverConnected() && !c()->isSerialConnected()
                              : c()->isSerialConnected() && !c()->isReceiverConnected());
    }

    void lineSplitting_data()
    {
        QTest::addColumn<bool>("receiver");
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<QStringList>("lines");
        // A "\r\n" right after a "\n" makes an empty line, which is not emitted, so the chunks
        // give only HELLO and WORLD.
        QTest::newRow("split over chunks, bare line end")
            << false << QList<QByteArray> { "HEL", "LO\r\nWOR", "LD\n\r\n" } << QStringList { "HELLO", "WORLD" };
        // The frame's printable bytes ("<<d") never reach a line.
        const QByteArray frame = CrsfProtocol::buildFrame(0x14, 0x3C, 0x3C, QByteArray::fromHex("6409000403466408"));
        // The frame is split after its fourth byte across the chunks, and another copy follows the
        // ID line. Neither copy leaks into the lines.
        QTest::newRow("frames between lines")
            << false << QList<QByteArray> { "OK\r\n" + frame.left(4), frame.mid(4) + "QOR-ID:QORTX01\r\n" + frame }
            << QStringList { "OK", "QOR-ID:QORTX01" };
        // The tab, the control bytes, DEL and the bytes above 0x7F are dropped, leaving the
        // printable characters ABC.
        QTest::newRow("bytes outside text dropped")
            << false << QList<QByteArray> { QByteArray("\xff\xfe" "A\tB\x01" "C\x7f\xc3\xa9\n") }
            << QStringList { "ABC" };
        // A runaway line keeps its newest half.
        const QByteArray runaway = QByteArray(8191, 'a') + 'z';
        // 8193 bytes go in before the newline. The transmitter keeps the last 4096 of them, all
        // 'a' except the final 'z'.
        QTest::newRow("transmitter over the limit") << false << QList<QByteArray> { "b" + runaway, "\n" }
                                                    << QStringList { QString::fromLatin1(runaway.right(4096)) };
        // The receiver's limit is lower: of 1025 bytes in, the last 512 are kept.
        QTest::newRow("receiver over the limit") << true << QList<QByteArray> { runaway.right(1025), "\n" }
                                                 << QStringList { QString::fromLatin1(runaway.right(512)) };
    }

    void lineSplitting()
    {
        QFETCH(bool, receiver);
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(QStringList, lines);
        QSignalSpy spy(
            c(), receiver ? &CorvaneController::receiverDataReceived : &CorvaneController::transmitterLineReceived);
        // Each chunk goes straight to the matching data slot, so the bytes arrive in exactly the
        // list's order.
        for (const QByteArray &chunk : chunks)
            call(c(), receiver ? "onReceiverDataReceived" : "onSerialDataReceived", chunk);
        QCOMPARE(lineArgs(spy), lines);
    }

    // Three writes of 1, then three of 4, inside config mode the sequence enters and leaves; also
    // when the program is held back past the times of the start and the confirm.
    void wifiSequence_data()
    {
        QTest::addColumn<int>("heldBackMs");
        QTest::newRow("on time") << 0;
        QTest::newRow("held back") << 3000;
    }

    void wifiSequence()
    {
        QFETCH(int, heldBackMs);
        SimulatedTransmitter tx;
        QVERIFY(connectTo(tx));
        // Only the sequence's own bytes are recorded below: the transmitter has answered, so no
        // ID query is asked again, and the keepalive is held still.
        QVERIFY(tx.waitFor([&] { return c()->isTransmitterAnswered(); }, Patience));
        // Stopping goes by interval alone, so every one-second child timer of the controller is
        // stopped here.
        for (QTimer *timer : c()->findChildren<QTimer *>()) {
            if (timer->interval() == 1000)
                timer->stop();
        }
        // Records are cleared after the handshake so the comparison below sees only the sequence.
        tx.clearRecords();
        QSignalSpy sent(c(), &CorvaneController::elrsWifiModeSent);
        QString error;
        QVERIFY(c()->enterWifiUpdateMode(false, &error));
        // A second request while the first is running is refused with a reason, whatever its
        // argument.
        QVERIFY(!c()->enterWifiUpdateMode(true, &error));
        QCOMPARE(error, QStringLiteral("Already switching to WiFi mode"));
        // Sleeping blocks this thread's event loop, so the sequence's timers fire late, once
        // waiting resumes.
        QThread::msleep(heldBackMs);
        // The sequence itself takes 4.5 seconds.
        QVERIFY(sent.wait(heldBackMs + 4500 + Patience));
        // The signal carries the argument of the accepted request, which is false.
        QCOMPARE(lineArgs(sent), QStringList { "false" });
        tx.process();
        const auto write = [&](char value) {
            return CrsfProtocol::buildParameterWrite(16, QByteArray(1, value), 0xEE, 0xEF);
        };
        // The expected bytes are CFGMODE ON, three parameter writes of value 1, three of value 4,
        // then CFGMODE OFF.
        const QByteArray expected = "CFGMODE ON\n" + write(1).repeated(3) + write(4).repeated(3) + "CFGMODE OFF\n";
        // The bytes are compared as spaced hex so that a mismatch shows which bytes differ.
        QCOMPARE(tx.rawReceived().toHex(' '), expected.toHex(' '));
        // The sequence leaves configuration mode behind it.
        QVERIFY(!c()->isConfigMode());
    }

};

OSTRA_TEST_MAIN_CORE(TestTransmitterLink)
#include "tst_transmitterlink.moc"
