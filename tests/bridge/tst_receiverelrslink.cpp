/*
 * Tests ReceiverElrsLink through a ReceiverRig, which pairs a simulated receiver (rx) that answers
 * over the air and records each request with a simulated transmitter (tx) that feeds frames in.
 * Each test builds a fresh rig and starts it with startOverAir or startAndReadOverAir. It then
 * checks the link's state, stop reason and stored values against the receiver's request log
 * (airRequests, pingCount). Timer slots such as onSearchTimeout, onRequestTimeout, onRetryTimer
 * and onWatchdog are invoked by name through ReceiverRig::fire, so retry limits are counted
 * exactly without waiting real time.
 */
#include "bridge/receiverelrslink.h"

#include "receiverrig.h"
#include "support/testenvironment.h"

#include <QSignalSpy>
#include <QTest>


using corvane::ReceiverElrsLink;
using ostratest::ReceiverRig;

namespace {

// Builds a device-info payload: the two fixed leading bytes, the name, the name's terminating zero
// byte, then the tail bytes as given.
QByteArray deviceInfo(const QByteArray &name, const QByteArray &tail)
{
    // The first byte is wrapped in a QByteArray because adding two plain chars would give an int
    // sum, not a two-byte array.
    return QByteArray(1, char(0xEA)) + char(0xC8) + name + '\0' + tail;
}

} // namespace

class TestReceiverElrsLink : public QObject
{
    Q_OBJECT

private slots:
    // After the ping, reads go out in a fixed order, starting with field 14 and then 1, 3, 4, 7,
    // 8, 9, 10, 12 and 5; the full read goes on to reach field 21.
    void findsAndReadsTheV4Receiver()
    {
        ReceiverRig rig;
        QVERIFY(rig.startAndReadOverAir());
        ReceiverElrsLink *link = rig.link();
        QCOMPARE(link->firmware(), QStringLiteral("4.5.3"));
        QCOMPARE(link->parameterCount(), 21);
        QVERIFY(!link->isQor1());
        QCOMPARE(rig.rx.airRequests().mid(0, 11),
                 (QStringList { "ping", "read 14", "read 1", "read 3", "read 4", "read 7", "read 8", "read 9",
                                "read 10", "read 12", "read 5" }));
        QVERIFY(rig.rx.airRequests().contains(QStringLiteral("read 21")));
        QCOMPARE(link->intValue(21), 0);
        QCOMPARE(link->textValue(5), QStringLiteral("No fix, 4 sats"));
        // Field 99 was never read, so intValue reports -1 for it.
        QCOMPARE(link->intValue(99), -1);
    }

    // A QOR4 serial is accepted with 14 parameters and refused with 13; a QOR1 serial is accepted
    // with just 1; an ELRS serial stays Idle even with 30 parameters.
    void deviceInfoAcceptance_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<int>("parameters");
        QTest::addColumn<int>("state");
        QTest::newRow("QOR4 with 14") << QByteArray("QOR4") << 14 << int(ReceiverElrsLink::Ready);
        QTest::newRow("QOR4 with 13") << QByteArray("QOR4") << 13 << int(ReceiverElrsLink::Idle);
        QTest::newRow("QOR1 with 1") << QByteArray("QOR1") << 1 << int(ReceiverElrsLink::Ready);
        QTest::newRow("foreign device") << QByteArray("ELRS") << 30 << int(ReceiverElrsLink::Idle);
    }

    void deviceInfoAcceptance()
    {
        QFETCH(QByteArray, serial);
        QFETCH(int, parameters);
        QFETCH(int, state);
        ReceiverRig rig;
        rig.rx.setSerial(serial);
        rig.rx.setDeviceName(serial == "ELRS" ? QByteArray("ELRS RX") : QByteArray("QOR Receiver"));
        rig.rx.setParameterCount(parameters);
        QVERIFY(rig.startOverAir());
        // The Idle rows can only pass this wait through the second condition, so a refused device
        // info must leave a non-zero stop reason.
        QVERIFY(rig.rx.waitFor([&] {
            return rig.link()->state() == ReceiverElrsLink::Ready || rig.link()->stopReason() != 0;
        }));
        QCOMPARE(int(rig.link()->state()), state);
        if (state == ReceiverElrsLink::Idle) {
            } else if (serial == "QOR1") {
            // A QOR1 receiver is read for field 1 only, so the whole log is the ping plus one
            // read.
            QVERIFY(rig.link()->isQor1());
            QCOMPARE(rig.rx.airRequests(), (QStringList { "ping", "read 1" }));
        }
    }

    void shortDeviceInfoIsDropped()
    {
        ReceiverRig rig;
        rig.rx.setAirSilent(true);
        QVERIFY(rig.startOverAir());
        QVERIFY(rig.waitForLinkState(ReceiverElrsLink::Searching));
        // Name without its zero byte, then a name with only part of the fields behind it.
        rig.tx.sendFrame(0x29, QByteArray(1, char(0xEA)) + char(0xC8) + "QOR Receiver");
        // The implicit QByteArray built from this literal ends at its first zero byte, so the tail
        // holds only the four serial characters.
        rig.tx.sendFrame(0x29, deviceInfo("QOR Receiver", "QOR4\0\0\0\0"));
        rig.tx.sendFrame(0x29, QByteArray(1, char(0xEA)));
        // The link is given 100 ms to handle the three frames; none of them may move it out of
        // Searching or set a parameter count.
        QTest::qWait(100);
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Searching);
        QCOMPARE(rig.link()->parameterCount(), 0);
    }

    void noAnswerGivesFivePingsThenRetries()
    {
        ReceiverRig rig;
        rig.rx.setAirSilent(true);
        QVERIFY(rig.startOverAir());
        QVERIFY(rig.waitForLinkState(ReceiverElrsLink::Searching));
        // The first ping goes out on start, each of the first four timeouts sends another, and the
        // fifth gives up with stop reason 1, so the receiver has seen five pings in all.
        QCOMPARE(rig.link()->retryIntervalMs(), 10000);
        for (int i = 0; i < 5; ++i)
            ReceiverRig::fire(rig.link(), "onSearchTimeout");
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Idle);
        QCOMPARE(int(rig.link()->stopReason()), 1);
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.pingCount() == 5; }));
        // Car frames alone no longer start a search after a failed one.
        rig.tx.sendAttitude(0.1, 0.0, 0.0);
        QTest::qWait(50);
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Idle);
        // Only the retry timer restarts the search, and its ping is the sixth.
        ReceiverRig::fire(rig.link(), "onRetryTimer");
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Searching);
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.pingCount() == 6; }));
    }

    void writesGoBeforeQueuedReads()
    {
        ReceiverRig rig;
        QVERIFY(rig.startAndReadOverAir());
        rig.rx.setAirSilent(true);
        rig.rx.clearRecords();
        ReceiverElrsLink *link = rig.link();
        // With the receiver silent, read 1 stays in flight while everything after it is queued:
        // the second read 3 is not queued twice, and the later write of field 7 takes the place of
        // the earlier one, behind the write of field 8.
        link->readParameter(1);
        link->readParameter(3);
        link->readParameter(4);
        link->readParameter(3);
        link->writeParameter(7, 0);
        link->writeParameter(8, 0);
        link->writeParameter(7, 1);
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.airRequests().size() == 1; }));
        rig.rx.setAirSilent(false);
        // The timeout resends read 1, which is now answered; the queue then drains with the writes
        // ahead of the reads, giving the six-entry log below.
        ReceiverRig::fire(link, "onRequestTimeout");
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.airRequests().size() == 6; }));
        QCOMPARE(rig.rx.airRequests(),
                 (QStringList { "read 1", "read 1", "write 8=0", "write 7=1", "read 3", "read 4" }));
        QCOMPARE(rig.rx.settings().imuTelem, false);
        QCOMPARE(link->intValue(7), 1);
    }

    void chunkedEntryIsAssembled()
    {
        ReceiverRig rig;
        ReceiverSettings onBoard;
        onBoard.osdEnabled = true;
        rig.rx.setSettings(onBoard);
        // With six-byte chunks, field 1's 18-byte entry takes three requests: read 1, then read
        // 1/1 and read 1/2.
        rig.rx.setChunkSize(6);
        QCOMPARE(rig.rx.fieldEntry(1).size(), 18);
        QVERIFY(rig.startAndReadOverAir());
        const QStringList requests = rig.rx.airRequests();
        const qsizetype first = requests.indexOf(QStringLiteral("read 1"));
        QCOMPARE(requests.mid(first, 3), (QStringList { "read 1", "read 1/1", "read 1/2" }));
        // The on-board osdEnabled setting comes back as 1 once the three chunks are joined.
        QCOMPARE(rig.link()->intValue(1), 1);
        QCOMPARE(rig.link()->textValue(12), QStringLiteral("+X +Y +Z"));
    }

    void oversizedOrShortEntriesAreNotTaken()
    {
        ReceiverRig rig;
        QVERIFY(rig.startAndReadOverAir());
        rig.rx.setAirSilent(true);
        ReceiverElrsLink *link = rig.link();
        QSignalSpy changed(link, &ReceiverElrsLink::valueChanged);
        const auto requested = [&](int count) {
            return rig.rx.waitFor([&] { return rig.rx.airRequests().size() >= count; }, 2000);
        };
        // An entry too short to hold a type, then a selection without its value bytes.
        const QByteArray entries[] = { QByteArray::fromHex("efc8050000"),
                                       QByteArray::fromHex("efc8050000") + QByteArray("\x09OSD\0Off;On\0", 12) };
        // The count tracks the log size, so each readParameter is awaited as exactly one new
        // request.
        int sent = int(rig.rx.airRequests().size());
        for (const QByteArray &entry : entries) {
            link->readParameter(5);
            QVERIFY(requested(++sent));
            // Until the entry has ended the read, a read of the same field is the one under way.
            QSignalSpy ended(link, &ReceiverElrsLink::idle);
            rig.tx.sendFrame(0x2B, entry);
            QVERIFY(ended.wait(10000));
        }
        QTest::qWait(100);
        // Neither bad entry emitted valueChanged or stored a value, and the link stayed Ready.
        QVERIFY(changed.isEmpty());
        QCOMPARE(link->intValue(5), -1);
        QCOMPARE(link->state(), ReceiverElrsLink::Ready);

        // An entry that keeps announcing more chunks stops at the size limit: the receiver is
        // taken as lost instead of the buffer growing without end.
        link->readParameter(5);
        QVERIFY(requested(++sent));
        // Each reply is the same four header bytes plus 60 filler bytes, and each one draws a
        // request for the next chunk.
        const QByteArray chunk = QByteArray::fromHex("efc805ff") + QByteArray(60, 'x');
        // The cap of 80 replies only ends the loop if the link never gives up; the loop stops as
        // soon as the link leaves Ready.
        for (int i = 0; i < 80 && link->state() == ReceiverElrsLink::Ready; ++i) {
            rig.tx.sendFrame(0x2B, chunk);
            rig.rx.waitFor([&] { return rig.rx.airRequests().size() > sent || link->state() != ReceiverElrsLink::Ready; },
                           2000);
            // The count is reset to the actual log size so the next wait looks for a genuinely new
            // request.
            sent = int(rig.rx.airRequests().size());
        }
        QCOMPARE(link->state(), ReceiverElrsLink::Idle);
        // The cut-off falls after the request for chunk 60 and before the one for chunk 70.
        QVERIFY(rig.rx.airRequests().contains(QStringLiteral("read 5/60")));
        QVERIFY(!rig.rx.airRequests().contains(QStringLiteral("read 5/70")));
        QVERIFY(changed.isEmpty());
    }

    void transmissionChangeAndSilenceEndTheLink()
    {
        ReceiverRig rig;
        QVERIFY(rig.startAndReadOverAir());
        QSignalSpy changed(rig.link(), &ReceiverElrsLink::stateChanged);
        // Stopping transmission drops the link straight to Idle with stop reason 0, clears
        // firmware and values, and emits one stateChanged.
        rig.controller->stopTransmissionAndHold();
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Idle);
        QCOMPARE(int(rig.link()->stopReason()), 0);
        QVERIFY(rig.link()->firmware().isEmpty());
        QCOMPARE(rig.link()->intValue(21), -1);
        QCOMPARE(changed.size(), 1);
        // Starting again finds the link idle with no reason: the car's next frame searches anew.
        QVERIFY(rig.start());
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Idle);
        QCOMPARE(int(rig.link()->stopReason()), 0);
        rig.tx.sendAttitude(0.0, 0.1, 0.0);
        QVERIFY(rig.waitForLinkState(ReceiverElrsLink::Ready));
    }

    // The first three timeouts resend the read and the fourth gives up, so the log holds the read
    // plus three resends.
    void unansweredRequestLosesTheReceiver()
    {
        ReceiverRig rig;
        QVERIFY(rig.startAndReadOverAir());
        rig.rx.setAirSilent(true);
        rig.rx.clearRecords();
        rig.link()->readParameter(5);
        for (int i = 0; i < 3; ++i)
            ReceiverRig::fire(rig.link(), "onRequestTimeout");
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Ready);
        ReceiverRig::fire(rig.link(), "onRequestTimeout");
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Idle);
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.airRequests().size() == 4; }));
    }

    void directWrites()
    {
        ReceiverRig rig;
        rig.rx.setOlderCarReceiver(true);
        // The profile's basic-receiver values are on board already: the manager sends nothing itself.
        rig.profile()->receiverCaps.osdOnBoard = 0;
        rig.profile()->receiverCaps.hudTopOnBoard = 60;
        rig.profile()->receiverCaps.hudAccelOnBoard = 30;
        rig.profile()->receiverCaps.hudBrakeOnBoard = 60;
        ReceiverElrsLink *link = rig.link();
        // Before the rig is started, a direct write is refused.
        QVERIFY(!link->directWrite(1, 1));
        QVERIFY(rig.startOverAir(QString()));
        QSignalSpy done(link, &ReceiverElrsLink::directWriteDone);
        QVERIFY(link->directWrite(1, 1));
        // A second direct write is refused while the first one is still pending.
        QVERIFY(!link->directWrite(3, 2));
        QVERIFY(done.wait(5000));
        // The done signal carries the field, whether it succeeded, and the value.
        QCOMPARE(done.takeFirst(), (QVariantList { 1, true, 1 }));
        QVERIFY(rig.rx.settings().osdEnabled);

        rig.rx.setUnansweredFields({ 3 });
        // Field 3 gets no answer, so three timeouts resend the write and the fourth reports
        // failure with value -1, after four writes in all.
        QVERIFY(link->directWrite(3, 2));
        for (int i = 0; i < 3; ++i)
            ReceiverRig::fire(link, "onRequestTimeout");
        QVERIFY(done.isEmpty());
        ReceiverRig::fire(link, "onRequestTimeout");
        QCOMPARE(done.takeFirst(), (QVariantList { 3, false, -1 }));
        QVERIFY(rig.rx.waitFor([&] { return rig.rx.airRequests().count(QStringLiteral("write 3=2")) == 4; }));
    }

    void carLinkLossEndsTheLink()
    {
        ReceiverRig rig;
        QVERIFY(rig.startAndReadOverAir());
        // A watchdog tick on its own leaves a linked, ready link alone; only losing the car link
        // ends it.
        ReceiverRig::fire(rig.link(), "onWatchdog");
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Ready);
        rig.controller->setCarLinked(false);
        QCOMPARE(rig.link()->state(), ReceiverElrsLink::Idle);
    }
};

OSTRA_TEST_MAIN_CORE(TestReceiverElrsLink)
#include "tst_receiverelrslink.moc"
