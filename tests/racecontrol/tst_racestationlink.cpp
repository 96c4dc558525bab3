/*
 * Tests a RaceStationLink against a fake station on localhost. Each test opens a link through
 * connectedLink, sends requests whose callbacks write into an Outcome, then makes the station
 * reply, stop or stay silent. It then checks how often and with what each callback ran, and which
 * opened, closed and pushed signals fired. Private slots such as onKeepAliveTick and
 * onRequestTimeout are called through the meta-object system, so the tests need not wait for real
 * timers.
 */
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QTimer>

#include "racecontrol/racestationlink.h"
#include "support/fakeracestation.h"
#include "support/testenvironment.h"

using corvane::RaceStationLink;
using ostratest::FakeRaceStation;

namespace {

// Keeps the count of callback calls next to the last call's arguments, so a test can prove a
// callback ran exactly once and not just that it ran.
struct Outcome
{
    int calls = 0;
    bool ok = false;
    QJsonObject data;
    QString message;
};

// The lambda holds a reference to outcome, so the Outcome must outlive every call the link may
// still make to this callback.
RaceStationLink::Callback recorder(Outcome &outcome)
{
    return [&outcome](bool ok, const QJsonObject &data, const QString &message) {
        ++outcome.calls;
        outcome.ok = ok;
        outcome.data = data;
        outcome.message = message;
    };
}

} // namespace

// The link against fake stations on 127.0.0.1 at free ports.
class TestRaceStationLink : public QObject
{
    Q_OBJECT

private:
    // A link connected to the station, which starts listening on a free port when it does not yet.
    std::unique_ptr<RaceStationLink> connectedLink(FakeRaceStation &station)
    {
        // Port 0 means the station is not yet listening; a failed listen returns nullptr, which
        // the caller's QVERIFY turns into a failure.
        if (station.port() == 0 && !station.listen())
            return nullptr;
        auto link = std::make_unique<RaceStationLink>(RaceStationLink::urlFor("127.0.0.1", station.port()));
        // The spy is made after construction, so this relies on opened being emitted later from
        // the event loop, which wait runs for up to 5 s.
        QSignalSpy opened(link.get(), &RaceStationLink::opened);
        if (!opened.wait(5000))
            return nullptr;
        return link;
    }

private slots:
    // Rows cover a reply named like the request, a reply named without the get_ prefix, a reply
    // without data that yields the whole object, and an error event whose source names the
    // request.
    void repliesMatchByNameAndOrder_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("expected");
        QTest::newRow("same name") << "get_axis_settings" << R"({"event":"get_axis_settings","data":{"n":1}})" << true << R"({"n":1})";
        QTest::newRow("without get_") << "get_lounge_state" << R"({"event":"lounge_state","data":{"n":2}})" << true << R"({"n":2})";
        QTest::newRow("no data: whole reply") << "set_axis_settings" << R"({"event":"set_axis_settings","success":true})" << true
                                              << R"({"event":"set_axis_settings","success":true})";
        QTest::newRow("error") << "get_lounge_state" << R"({"event":"error","source":"get_lounge_state","message":"Unknown event: get_lounge_state"})"
                               << false << "Unknown event: get_lounge_state";
    }

    void repliesMatchByNameAndOrder()
    {
        QFETCH(QString, request);
        QFETCH(QString, reply);
        QFETCH(bool, ok);
        QFETCH(QString, expected);
        FakeRaceStation station;
        // Silent keeps the station from answering by itself, so the test decides when each reply
        // arrives.
        station.setSilent(true);
        auto link = connectedLink(station);
        QVERIFY(link);
        QSignalSpy pushed(link.get(), &RaceStationLink::pushed);
        Outcome first, second;
        link->send(request, {}, recorder(first));
        link->send(request, {}, recorder(second));
        // Both requests must reach the station before any reply, so the first reply has two
        // waiting candidates of the same name.
        QTRY_COMPARE(station.requests(request).size(), 2);
        station.sendText(reply);
        QTRY_COMPARE(first.calls, 1);
        QCOMPARE(first.ok, ok);
        if (ok)
            QCOMPARE(first.data, QJsonDocument::fromJson(expected.toUtf8()).object());
        else
            QCOMPARE(first.message, expected);
        // One reply settles only the oldest waiting request.
        QCOMPARE(second.calls, 0);
        station.sendText(reply);
        QTRY_COMPARE(second.calls, 1);
        // A third reply finds nothing waiting: a reply is pushed, an error is dropped.
        station.sendText(reply);
        // Messages arrive in order, so once marker is pushed the third reply has been handled too.
        station.sendText(R"({"event":"marker"})");
        QTRY_VERIFY(!pushed.isEmpty() && pushed.last().at(0).toString() == "marker");
        // With ok the third reply and marker are both pushed (2); an unmatched error is dropped,
        // leaving only marker (1).
        QCOMPARE(pushed.size(), ok ? 2 : 1);
        QCOMPARE(first.calls + second.calls, 2);
    }

    void requestWireFormatAndPing()
    {
        FakeRaceStation station;
        auto link = connectedLink(station);
        QVERIFY(link);
        link->send("get_lounge_state");
        link->send("set_lounge_reverse", QJsonObject{{"allowed", false}});
        // Runs one keep-alive tick now instead of waiting for its timer.
        QMetaObject::invokeMethod(link.get(), "onKeepAliveTick");
        QTRY_COMPARE(station.messages().size(), 3);
        // QJsonDocument writes keys sorted, so data precedes event; an empty data object is left
        // out.
        QCOMPARE(station.messages(), QStringList({R"({"event":"get_lounge_state"})",
                                                  R"({"data":{"allowed":false},"event":"set_lounge_reverse"})",
                                                  R"({"event":"ping"})"}));
    }

    void notConnectedFailsAtOnce()
    {
        // Binding and then closing yields a port where nothing listens, so the link's connection
        // is refused.
        QTcpServer nothing;
        QVERIFY(nothing.listen(QHostAddress::LocalHost));
        const quint16 port = nothing.serverPort();
        nothing.close();
        RaceStationLink link(RaceStationLink::urlFor("127.0.0.1", port));
        QSignalSpy closed(&link, &RaceStationLink::closed);
        Outcome outcome;
        link.send("get_lounge_state", {}, recorder(outcome));
        // Without an open connection the callback runs synchronously inside send.
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.message, QString("Not connected"));
        // Refused: one `closed` per failed attempt, and a new attempt later.
        QVERIFY(closed.wait(5000));
        QCOMPARE(closed.size(), 1);
    }

    void requestTimeoutAnswersNoAnswer()
    {
        FakeRaceStation station;
        station.setSilent(true);
        auto link = connectedLink(station);
        QVERIFY(link);
        QSignalSpy pushed(link.get(), &RaceStationLink::pushed);
        Outcome outcome;
        link->send("get_wheel_ffb", {}, recorder(outcome));
        // The Q_ARG types must match the slot's parameters exactly, or the call does nothing and
        // calls stays 0.
        QMetaObject::invokeMethod(link.get(), "onRequestTimeout", Q_ARG(QString, "get_wheel_ffb"), Q_ARG(quint64, 1));
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.message, QString("No answer"));
        // The late reply finds nothing waiting and is pushed.
        station.sendText(R"({"event":"get_wheel_ffb","data":{"strength":0.5}})");
        // The late reply goes to pushed, not to the already failed callback, so calls stays 1.
        QVERIFY(pushed.wait(3000));
        QCOMPARE(outcome.calls, 1);
    }

    void stoppedStationFailsAndIsRetried()
    {
        FakeRaceStation station;
        station.setSilent(true);
        QVERIFY(station.listen());
        const quint16 port = station.port();
        auto link = connectedLink(station);
        QVERIFY(link);
        QSignalSpy closed(link.get(), &RaceStationLink::closed);
        QSignalSpy opened(link.get(), &RaceStationLink::opened);
        Outcome outcome;
        link->send("get_axis_settings", {}, recorder(outcome));
        QTRY_COMPARE(station.messages().size(), 1);
        // Stopping the station with a request still pending fails it with Connection lost once
        // closed fires.
        station.stop();
        QVERIFY(closed.wait(3000));
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.message, QString("Connection lost"));
        QElapsedTimer sinceClosed;
        sinceClosed.start();
        // Listening again on the same port lets the link's later reconnect attempt succeed; the
        // 2500 ms bound leaves slack under the 3 s delay.
        QVERIFY(station.listen(QHostAddress::LocalHost, port));
        QVERIFY(opened.wait(6000));
        QVERIFY2(sinceClosed.elapsed() >= 2500, "the link waits 3 s before it reconnects");
        QCOMPARE(outcome.calls, 1);
    }

    void closeFailsEachPendingOnce()
    {
        FakeRaceStation station;
        station.setSilent(true);
        QVERIFY(station.listen());
        // Plain new because close is expected to delete the link, which the QPointer then shows as
        // null; a unique_ptr would delete it twice.
        auto *link = new RaceStationLink(RaceStationLink::urlFor("127.0.0.1", station.port()));
        QSignalSpy opened(link, &RaceStationLink::opened);
        QVERIFY(opened.wait(5000));
        QPointer<RaceStationLink> guard(link);
        Outcome a, b;
        link->send("get_axis_settings", {}, recorder(a));
        link->send("get_wheel_ffb", {}, recorder(b));
        // Close fails each pending request synchronously with Closed before the link goes away.
        link->close();
        QCOMPARE(a.calls, 1);
        QCOMPARE(b.calls, 1);
        QCOMPARE(a.message, QString("Closed"));
        QCOMPARE(b.message, QString("Closed"));
        QTRY_VERIFY(guard.isNull());
        // 1000 is the WebSocket normal-closure code.
        QTRY_COMPARE(station.closeCodes(), QList<int>({1000}));
        // Deleting the link does not call any callback a second time.
        QCOMPARE(a.calls + b.calls, 2);
    }

    void silenceAfterPongEndsTheConnection()
    {
        FakeRaceStation station;
        auto link = connectedLink(station);
        QVERIFY(link);
        QSignalSpy closed(link.get(), &RaceStationLink::closed);
        QMetaObject::invokeMethod(link.get(), "onKeepAliveTick");
        QTRY_COMPARE(station.events().count("ping"), 1);
        // The station answers in order: once this reply is in, so is the pong.
        Outcome answered;
        link->send("get_lounge_state", {}, recorder(answered));
        QTRY_COMPARE_WITH_TIMEOUT(answered.calls, 1, 20000);
        station.setSilent(true);
        // After 3 s of silence a tick must keep the connection; after about 6.2 s the next tick
        // must end it, perhaps asynchronously, hence the wait.
        QTest::qWait(3000);
        QMetaObject::invokeMethod(link.get(), "onKeepAliveTick");
        QCOMPARE(closed.size(), 0);
        QTest::qWait(3200);
        QMetaObject::invokeMethod(link.get(), "onKeepAliveTick");
        QVERIFY(closed.size() == 1 || closed.wait(2000));
    }

    // The silence limit runs out while the event loop was elsewhere: what the station sent
    // meanwhile, still unread, is not silence.
    void silenceCountsWhatWaitsUnread_data()
    {
        QTest::addColumn<bool>("sent");
        QTest::newRow("a push waits unread") << true;
        QTest::newRow("nothing came") << false;
    }

    void silenceCountsWhatWaitsUnread()
    {
        QFETCH(bool, sent);
        FakeRaceStation station;
        auto link = connectedLink(station);
        QVERIFY(link);
        QSignalSpy pushed(link.get(), &RaceStationLink::pushed);
        QSignalSpy closed(link.get(), &RaceStationLink::closed);
        // The silence timer is not exposed, so it is found as the child timer whose interval
        // equals the 20 ms just set.
        link->setSilenceLimit(20);
        QTimer *silence = nullptr;
        for (QTimer *timer : link->findChildren<QTimer *>())
            silence = timer->interval() == 20 ? timer : silence;
        QVERIFY(silence);
        if (sent) {
            // Flush puts the push on the wire, so it waits unread at the link while this thread
            // sleeps.
            station.sendText(R"({"event":"event_lounge_live","data":{"throttle":0.5}})");
            station.flush();
        }
        // This thread held back past the limit, then the limit's timer comes round first.
        QThread::msleep(50);
        // Emitting timeout directly makes the silence timer fire before the socket's read
        // notification is handled.
        QVERIFY(QMetaObject::invokeMethod(silence, "timeout"));
        QCOMPARE(pushed.size(), sent ? 1 : 0);
        QCOMPARE(closed.size(), sent ? 0 : 1);
    }

    void oversizedMessageEndsTheConnection()
    {
        FakeRaceStation station;
        auto link = connectedLink(station);
        QVERIFY(link);
        QSignalSpy pushed(link.get(), &RaceStationLink::pushed);
        QSignalSpy closed(link.get(), &RaceStationLink::closed);
        // 2 << 20 is 2,097,152 padding characters; the link must close on such a message and push
        // nothing from it.
        station.sendText(R"({"event":"event_lounge_live","data":{"pad":")" + QString(2 << 20, 'x') + R"("}})");
        QVERIFY(closed.wait(5000));
        QVERIFY(pushed.isEmpty());
    }

    void destructionDropsCallbacks()
    {
        FakeRaceStation station;
        station.setSilent(true);
        auto link = connectedLink(station);
        QVERIFY(link);
        Outcome outcome;
        link->send("get_axis_settings", {}, recorder(outcome));
        // Destroying the link with a request pending must not run that request's callback, not
        // even from the event loop 50 ms later.
        link.reset();
        QTest::qWait(50);
        QCOMPARE(outcome.calls, 0);
    }
};

OSTRA_TEST_MAIN_CORE(TestRaceStationLink)
#include "tst_racestationlink.moc"
