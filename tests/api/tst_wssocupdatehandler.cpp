/*
 * Tests the SOC update handler against a fake python3 that stands in for the updater script.
 * initTestCase writes that shell script into a temporary directory and puts it first on PATH. Each
 * test tells it what to print, how long to sleep or whether to block, all through per-command
 * files, and reads back the argument log to count runs. Requests go through an API server and
 * client from ApiRig. The tests invoke the handler's onStatusTimer slot directly to poll.
 * RunDeadlineGate keeps script time-outs from firing, so only the fake script's answers decide
 * each outcome.
 */
#include "api/wssocupdatehandler.h"

#include "apirig.h"
#include "support/firmwarefixtures.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

using corvane::WsSocUpdateHandler;

using ostratest::TimerGate;

namespace {

// Milliseconds to wait for a reply or push; generous because each request starts a real process.
constexpr int Patience = 30000;

// Counts the requests the server hands over, so that a test can wait until they have all come in.
class CountingSocUpdateHandler : public WsSocUpdateHandler
{
public:
    using WsSocUpdateHandler::WsSocUpdateHandler;
    // Counts every request before handing it on, so a test can wait until all clients' requests
    // have reached the handler while a script is still held.
    void handleRequest(const QString &event, const QJsonObject &data, const corvane::WsReply &reply) override
    {
        ++asked;
        WsSocUpdateHandler::handleRequest(event, data, reply);
    }
    int asked = 0;
};

// Holds back the time-outs of the handler's script runs: a busy machine may take seconds to start
// one, and these tests are about what the script answers.
class RunDeadlineGate : public QObject
{
public:
    // Installed on the application, so it sees timer events of every object, including QTimers
    // created later inside the handler's processes.
    explicit RunDeadlineGate(const QObject *handler) : m_handler(handler) { QCoreApplication::instance()->installEventFilter(this); }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Swallows only timer events of a QTimer whose parent is a QProcess owned directly by the
        // handler, so run deadlines never fire while other timers keep working.
        return event->type() == QEvent::Timer && qobject_cast<QTimer *>(watched)
               && qobject_cast<QProcess *>(watched->parent()) && watched->parent()->parent() == m_handler;
    }

private:
    const QObject *m_handler;
};

} // namespace

class TestWsSocUpdateHandler : public QObject
{
    Q_OBJECT

    QTemporaryDir m_bin;
    // PATH as it was before the fake python3 was prepended, restored in cleanupTestCase.
    QByteArray m_path;
    std::unique_ptr<ostratest::ApiRig> m_api;
    // Owned by the server in m_api; it is reset along with m_api in cleanup.
    CountingSocUpdateHandler *m_handler = nullptr;
    // Filters the status timer's events; the tests trigger polls by invoking onStatusTimer
    // themselves.
    TimerGate m_gate;
    std::unique_ptr<RunDeadlineGate> m_deadlines;

    // What the fake python3 prints for a command word; `sleepSeconds` first when given.
    void can(const char *command, const QByteArray &output, const QByteArray &sleepSeconds = QByteArray())
    {
        // The fake script reads the file "<command>.out"; the command word is its second argument,
        // after the script path.
        QFile out(m_bin.filePath(QLatin1String(command) + ".out"));
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(output);
        out.close();
        // A sleep file left by an earlier call for the same command is removed, so a call without
        // sleepSeconds never inherits a delay.
        QFile::remove(m_bin.filePath(QLatin1String(command) + ".sleep"));
        if (!sleepSeconds.isEmpty()) {
            QFile sleep(m_bin.filePath(QLatin1String(command) + ".sleep"));
            QVERIFY(sleep.open(QIODevice::WriteOnly));
            sleep.write(sleepSeconds);
        }
    }

    // Each line of args.log is one run of the fake python3, written as "<script path> <command>".
    // A missing log means nothing has run and gives an empty list.
    QStringList calls() const
    {
        QFile log(m_bin.filePath("args.log"));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
    }

    // Looked up by object name; the tests rely on the handler naming its poll timer "statusTimer".
    QTimer *statusTimer() { return m_handler->findChild<QTimer *>("statusTimer"); }

    // The script for this command word runs until release() is called.
    void hold(const char *command)
    {
        // The fake script loops while this empty file exists, so opening it for writing is enough.
        QFile file(m_bin.filePath(QLatin1String(command) + ".hold"));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }

    // Removing the file lets the held script go on and print its output.
    void release(const char *command) { QVERIFY(QFile::remove(m_bin.filePath(QLatin1String(command) + ".hold"))); }

    QJsonObject startUpdate()
    {
        // Starts an update whose script reports success and target 2.0.0, the state later tests
        // poll from.
        can("start", R"({"ok": true, "target_version": "2.0.0"})");
        return m_api->request("soc_update_start");
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_bin.isValid());
        QDir(m_bin.path()).mkdir("bin");
        QFile fake(m_bin.filePath("bin/python3"));
        QVERIFY(fake.open(QIODevice::WriteOnly));
        const QByteArray dir = m_bin.path().toUtf8();
        // The fake python3 appends its arguments to args.log, sleeps if a .sleep file exists, and
        // waits while a .hold file exists. It then prints the .out file if there is one and exits
        // 0, so a command with no .out file prints nothing.
        fake.write("#!/bin/sh\necho \"$@\" >> '" + dir + "/args.log'\n"
                   "[ -f '" + dir + "/'\"$2\".sleep ] && sleep \"$(cat '" + dir + "/'\"$2\".sleep)\"\n"
                   "while [ -f '" + dir + "/'\"$2\".hold ]; do sleep 0.05; done\n"
                   "[ -f '" + dir + "/'\"$2\".out ] && cat '" + dir + "/'\"$2\".out\n"
                   "exit 0\n");
        fake.close();
        QVERIFY(fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_path = qgetenv("PATH");
        // Prepending bin puts the fake python3 ahead of any real one.
        qputenv("PATH", m_bin.filePath("bin").toUtf8() + ':' + m_path);
        QDir(m_bin.path()).mkdir("script");
        // The script exists but is empty; only its path matters, since the fake python3 never runs
        // it.
        QFile script(m_bin.filePath("script/updater.py"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        WsSocUpdateHandler::setScriptPath(script.fileName());
    }

    // Undoes the process-wide PATH and script path so other test cases in the process see the
    // originals.
    void cleanupTestCase()
    {
        qputenv("PATH", m_path);
        WsSocUpdateHandler::setScriptPath(QString());
    }

    void init()
    {
        // Only top-level files are removed: output, sleep, hold files and args.log go, while the
        // bin and script directories stay.
        for (const QString &name : QDir(m_bin.path()).entryList(QDir::Files))
            QFile::remove(m_bin.filePath(name));
        m_api = std::make_unique<ostratest::ApiRig>();
        m_handler = m_api->add<CountingSocUpdateHandler>();
        statusTimer()->installEventFilter(&m_gate);
        // Created after the handler exists, since it matches processes by their parent being this
        // handler.
        m_deadlines = std::make_unique<RunDeadlineGate>(m_handler);
        QVERIFY(m_api->start());
    }

    // The server and handler go first, so the gate still filters while the handler tears down its
    // processes.
    void cleanup()
    {
        m_api.reset();
        m_deadlines.reset();
    }

    // The rows show that output with surrounding blanks and a newline is still parsed, and that a
    // non-string error or a non-object reply falls back to fixed messages. They also show that a
    // failed start prefers "message" over "error", and that a reboot answering "{}" fails with an
    // empty message.
    void replies_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("check ok") << "soc_update_check"
            << QByteArray(R"(  {"ok": true, "current_version": "1.0.0", "latest_version": "1.1.0", "update_available": true, "notes": "Faster"})" "\n")
            << json(R"({"event":"soc_update_check","success":true,"currentVersion":"1.0.0","latestVersion":"1.1.0","updateAvailable":true,"notes":"Faster"})");
        QTest::newRow("check failed") << "soc_update_check" << QByteArray(R"({"ok": false, "error": "No network"})")
            << json(R"({"event":"soc_update_check","success":false,"message":"No network"})");
        QTest::newRow("check error not a string") << "soc_update_check" << QByteArray(R"({"error": 5})")
            << json(R"({"event":"soc_update_check","success":false,"message":"Could not check for updates"})");
        QTest::newRow("array") << "soc_update_check" << QByteArray("[1, 2]")
            << json(R"({"event":"soc_update_check","success":false,"message":"Unexpected updater response"})");
        QTest::newRow("start failed, message") << "soc_update_start" << QByteArray(R"({"ok": false, "message": "Busy", "error": "E"})")
            << json(R"({"event":"soc_update_start","success":false,"message":"Busy"})");
        QTest::newRow("start failed, bare") << "soc_update_start" << QByteArray(R"({"ok": false})")
            << json(R"({"event":"soc_update_start","success":false,"message":"Could not start the update"})");
        QTest::newRow("cancel") << "soc_update_cancel" << QByteArray(R"({"ok": true, "message": "Cancelling"})")
            << json(R"({"event":"soc_update_cancel","success":true,"message":"Cancelling"})");
        QTest::newRow("reboot, bare") << "soc_update_reboot" << QByteArray("{}")
            << json(R"({"event":"soc_update_reboot","success":false,"message":""})");
    }

    void replies()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, output);
        QFETCH(QJsonObject, reply);
        // "soc_update_check" gives "check", the word the script is run with and the prefix of its
        // .out file.
        const QString command = event.mid(QStringLiteral("soc_update_").size());
        can(command.toLatin1().constData(), output);
        QCOMPARE(m_api->request(event), reply);
        // Exactly one run, with the script path and the command word as arguments.
        QCOMPARE(calls(), QStringList({ QStringLiteral("%1 %2").arg(WsSocUpdateHandler::scriptPath(), command) }));
    }

    void pollsFollowTheUpdate()
    {
        QVERIFY(m_api->client.subscribe({ "event_soc_update_progress" }));
        // On success the reply reports the script's target_version as latestVersion.
        QCOMPARE(startUpdate(), json(R"({"event":"soc_update_start","success":true,"latestVersion":"2.0.0"})"));
        // A second start is refused without running the script.
        QCOMPARE(m_api->request("soc_update_start"),
                 json(R"({"event":"soc_update_start","success":false,"message":"An update is already in progress"})"));
        QCOMPARE(calls().filter(" start").size(), 1);

        can("status", R"({"state": "downloading", "percent": 42})");
        QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
        QCOMPARE(m_api->client.next(Patience),
                 json(R"({"event":"event_soc_update_progress","data":{"state":"downloading","progress":42,"message":""}})"));

        // An error reply is pushed as "idle" and polling goes on.
        can("status", "[]");
        QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
        QCOMPARE(m_api->client.next(Patience),
                 json(R"({"event":"event_soc_update_progress","data":{"state":"idle","progress":0,"message":""}})"));
        QVERIFY(statusTimer()->isActive());

        can("status", R"({"state": "success", "percent": 100, "message": "Installed", "target_version": "2.0.0"})");
        QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
        QCOMPARE(m_api->client.next(Patience),
                 json(R"({"event":"event_soc_update_progress","data":{"state":"success","progress":100,"message":"Installed","latestVersion":"2.0.0"}})"));
        // A success state stops polling and ends the update, so a new start is accepted again.
        QVERIFY(!statusTimer()->isActive());
        QCOMPARE(startUpdate().value("success").toBool(), true);
    }

    void pollLimit()
    {
        QVERIFY(m_api->client.subscribe({ "event_soc_update_progress" }));
        startUpdate();
        can("status", R"({"state": "installing", "percent": 60})");
        QSignalSpy pushes(m_handler, &WsSocUpdateHandler::pushEvent);
        // Each poll within the limit runs the status script and pushes one progress event; the
        // test waits for each before the next.
        for (int poll = 1; poll <= WsSocUpdateHandler::MaxPolls; ++poll) {
            QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
            QVERIFY(pushes.wait(Patience));
        }
        // The poll past MaxPolls must end the update with a "failed" push and stop the timer; the
        // counts below pin the total pushes and status runs seen by then.
        QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
        QTRY_COMPARE_WITH_TIMEOUT(pushes.count(), 302, Patience);
        QCOMPARE(pushes.last().at(1).toJsonObject(),
                 json(R"({"state":"failed","message":"The update timed out","progress":0})"));
        QVERIFY(!statusTimer()->isActive());
        QCOMPARE(calls().filter(" status").size(), 301);
    }

    // Without python3, or without the script (every desktop), no request runs anything useful.
    void noPython_data()
    {
        QTest::addColumn<bool>("python");
        QTest::addColumn<QString>("event");
        QTest::newRow("no python3") << false << "soc_update_check";
        QTest::newRow("no script, check") << true << "soc_update_check";
        QTest::newRow("no script, start") << true << "soc_update_start";
        QTest::newRow("no script, cancel") << true << "soc_update_cancel";
        QTest::newRow("no script, reboot") << true << "soc_update_reboot";
    }

    // Each row either empties PATH so no python3 is found, or keeps PATH and points the script
    // path at a file that does not exist.
    void noPython()
    {
        QFETCH(bool, python);
        QFETCH(QString, event);
        const QByteArray path = qgetenv("PATH");
        QTemporaryDir empty;
        qputenv("PATH", python ? path : empty.path().toUtf8());
        const QString script = WsSocUpdateHandler::scriptPath();
        if (python)
            WsSocUpdateHandler::setScriptPath(empty.filePath("updater.py"));
        const QJsonObject reply = m_api->request(event);
        // PATH and the script path are restored before any comparison, so a failing check cannot
        // leave them changed for later tests.
        qputenv("PATH", path);
        WsSocUpdateHandler::setScriptPath(script);
        QCOMPARE(reply, QJsonObject({ { "event", event }, { "success", false },
                                      { "message", "Updater is not available on this device" } }));
        QVERIFY(calls().isEmpty());
    }

    // The status poll runs beside the GUI thread's timers, not in their way.
    void slowPollLeavesTheGuiThreadRunning()
    {
        startUpdate();
        // Each status run sleeps half a second before answering.
        can("status", R"({"state": "installing"})", "0.5");
        int ticks = 0;
        QTimer ten;
        connect(&ten, &QTimer::timeout, [&ticks] { ++ticks; });
        // A 10 ms timer counts how often the GUI thread's event loop runs while the poll is under
        // way.
        ten.start(10);
        QSignalSpy pushes(m_handler, &WsSocUpdateHandler::pushEvent);
        QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
        const int ticksAtStart = ticks;
        // A poll while one is under way does not run a second script.
        QVERIFY(QMetaObject::invokeMethod(m_handler, "onStatusTimer"));
        QTRY_COMPARE_WITH_TIMEOUT(pushes.count(), 1, Patience);
        // At least 3 ticks during the half-second poll show the event loop was not blocked waiting
        // for the script.
        QVERIFY2(ticks - ticksAtStart >= 3, qPrintable(QString::number(ticks - ticksAtStart)));
        QCOMPARE(calls().filter(" status").size(), 1);
    }

    // The script runs beside the rest of the program: another client is answered meanwhile,
    // and the asking client's next request after the script's reply.
    void scriptRunsInTheBackground_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("check") << "soc_update_check" << QByteArray(R"({"ok": false, "error": "No network"})")
            << json(R"({"event":"soc_update_check","success":false,"message":"No network"})");
        QTest::newRow("start") << "soc_update_start" << QByteArray(R"({"ok": true, "target_version": "2.0.0"})")
            << json(R"({"event":"soc_update_start","success":true,"latestVersion":"2.0.0"})");
        QTest::newRow("reboot") << "soc_update_reboot" << QByteArray(R"({"ok": true, "message": "Rebooting"})")
            << json(R"({"event":"soc_update_reboot","success":true,"message":"Rebooting"})");
    }

    void scriptRunsInTheBackground()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, output);
        QFETCH(QJsonObject, reply);
        const QByteArray command = event.mid(QStringLiteral("soc_update_").size()).toLatin1();
        can(command.constData(), output);
        // Holding the script keeps the request unanswered while the rest of the test runs.
        hold(command.constData());
        ostratest::WsTestClient other;
        QVERIFY(other.open(m_api->server.serverPort()));
        m_api->client.send({ { "event", event } });
        m_api->client.send({ { "event", "ping" } });
        // The ping sent after the event must wait: the asking client gets no reply until the
        // script finishes.
        QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 1, Patience);
        QCOMPARE(other.request("ping"), json(R"({"event":"pong"})"));
        // A second start while the first one's script runs is refused without another run.
        if (event == "soc_update_start") {
            QCOMPARE(other.request("soc_update_start"),
                     json(R"({"event":"soc_update_start","success":false,"message":"An update is already in progress"})"));
        }
        QVERIFY(m_api->client.pending().isEmpty());
        release(command.constData());
        // Replies arrive in request order: the script's answer first, then the pong that was
        // queued behind it.
        QCOMPARE(m_api->client.next(Patience), reply);
        QCOMPARE(m_api->client.next(), json(R"({"event":"pong"})"));
        QCOMPARE(calls().size(), 1);
    }

    // Checks, cancels and reboots asked for while one of their kind runs wait for it and get its
    // answer; later ones run again.
    void requestsShareARun_data()
    {
        // "together" holds the script so that all three requests arrive during one run; "runs" is
        // how many runs the log must show.
        QTest::addColumn<QString>("event");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<QJsonObject>("reply");
        QTest::addColumn<bool>("together");
        QTest::addColumn<int>("runs");
        const QByteArray noNetwork = R"({"ok": false, "error": "No network"})";
        const QJsonObject checkReply = json(R"({"event":"soc_update_check","success":false,"message":"No network"})");
        QTest::newRow("at once") << "soc_update_check" << noNetwork << checkReply << true << 1;
        QTest::newRow("one after another") << "soc_update_check" << noNetwork << checkReply << false << 3;
        QTest::newRow("cancels at once") << "soc_update_cancel" << QByteArray(R"({"ok": true, "message": "Cancelling"})")
            << json(R"({"event":"soc_update_cancel","success":true,"message":"Cancelling"})") << true << 1;
        QTest::newRow("reboots at once") << "soc_update_reboot" << QByteArray(R"({"ok": true, "message": "Rebooting"})")
            << json(R"({"event":"soc_update_reboot","success":true,"message":"Rebooting"})") << true << 1;
    }

    void requestsShareARun()
    {
        QFETCH(QString, event);
        QFETCH(QByteArray, output);
        QFETCH(QJsonObject, reply);
        QFETCH(bool, together);
        QFETCH(int, runs);
        const QByteArray command = event.mid(QStringLiteral("soc_update_").size()).toLatin1();
        can(command.constData(), output);
        if (together)
            hold(command.constData());
        std::vector<std::unique_ptr<ostratest::WsTestClient>> phones;
        for (int i = 0; i < 3; ++i) {
            phones.push_back(std::make_unique<ostratest::WsTestClient>());
            QVERIFY(phones.back()->open(m_api->server.serverPort()));
            phones.back()->send({ { "event", event } });
            // Sent one after another, each request waits for its reply before the next client
            // sends, so each starts its own run.
            if (!together)
                QCOMPARE(phones.back()->next(Patience), reply);
        }
        if (together) {
            QTRY_COMPARE_WITH_TIMEOUT(calls().size(), 1, Patience);
            // Releasing only after the handler has counted all three requests ensures the later
            // two joined the held run rather than starting new ones.
            QTRY_COMPARE_WITH_TIMEOUT(m_handler->asked, 3, Patience); // the other requests come in meanwhile
            release(command.constData());
            for (const auto &phone : phones)
                QCOMPARE(phone->next(Patience), reply);
        }
        QCOMPARE(int(calls().size()), runs);
    }

    // Polls and script time-outs are counted in seconds: a coarse timer would move them by 5 %.
    void statusPollIsPrecise() { QCOMPARE(statusTimer()->timerType(), Qt::PreciseTimer); }

    // Asked for an answer at once, the handler never hands back an empty one and runs no script.
    void answersAtOnce_data()
    {
        QTest::addColumn<QString>("event");
        QTest::addColumn<bool>("updating");
        QTest::addColumn<QJsonObject>("reply");
        QTest::newRow("unknown event") << "soc_update_now" << false
            << json(R"({"event":"error","source":"soc_update_now","message":"Unhandled event in SOC update handler"})");
        QTest::newRow("check") << "soc_update_check" << false
            << json(R"({"event":"soc_update_check","success":false,"message":"The updater answers this request when it has run"})");
        QTest::newRow("second start") << "soc_update_start" << true
            << json(R"({"event":"soc_update_start","success":false,"message":"An update is already in progress"})");
    }

    // With "updating", a start is made first so that the second start is refused at once.
    void answersAtOnce()
    {
        QFETCH(QString, event);
        QFETCH(bool, updating);
        QFETCH(QJsonObject, reply);
        if (updating)
            QCOMPARE(startUpdate().value("success").toBool(), true);
        const int runs = int(calls().size());
        // handleEvent is the synchronous path. A check needs a script run, so it is refused with a
        // fixed message instead of an empty answer.
        QCOMPARE(m_handler->handleEvent(event, {}), reply);
        QCOMPARE(int(calls().size()), runs);
    }

    // While the car is transmitting, all four requests are refused before any script runs.
    void refusedWhileTransmitting()
    {
        QVERIFY(m_api->rig.startCar());
        for (const char *event : { "soc_update_check", "soc_update_start", "soc_update_cancel", "soc_update_reboot" }) {
            QCOMPARE(m_api->request(QLatin1String(event)),
                     QJsonObject({ { "event", event }, { "success", false },
                                   { "message", "Stop transmission before updating the system software" } }));
        }
        QVERIFY(calls().isEmpty());
    }
};

OSTRA_TEST_MAIN_CORE(TestWsSocUpdateHandler)
#include "tst_wssocupdatehandler.moc"
