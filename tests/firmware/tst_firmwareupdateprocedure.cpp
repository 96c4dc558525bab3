/*
 * Runs a firmware update procedure through its receiver, transmitter, system-software and A/B
 * paths against simulated boards, a local HTTP server and fixed port and volume lists. Each test
 * gets a fresh controller and procedure from init, connects a simulated device, then moves the
 * procedure on by invoking its slots (onPollTimer, onBootloaderWaitElapsed, reconnectDevice) by
 * hand instead of waiting on its timers. The report and questionAsked signals are gathered into
 * m_reports and m_questions. Checks then read the procedure's state, the last report, the requests
 * the server saw and the lines each simulated device received. The procedure is built on a raw
 * controller pointer, so cleanup destroys it before the controller.
 */
#include "firmware/firmwareupdateprocedure.h"

#include "bridge/corvanecontroller.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/volumelister.h"
#include "platform/storage/settingsfile.h"
#include "support/firmwarefixtures.h"
#include "support/httpserver.h"
#include "support/simulatedrp2040.h"
#include "support/simulatedtransmitter.h"
#include "support/testenvironment.h"
#include "support/transmitrig.h"

#include <QDir>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <csignal>
#include <memory>
#include <thread>

#include <sys/resource.h>
#include <sys/stat.h>

using corvane::CorvaneController;
using corvane::FirmwareQuestion;
using corvane::FirmwareReport;
using corvane::FirmwareUpdateProcedure;
using corvane::SerialPortLister;
using corvane::VolumeLister;
using ostratest::HttpServer;
using ostratest::SimulatedRp2040;
using ostratest::SimulatedTransmitter;

using ostratest::TimerGate;
using ostratest::uf2Image;

namespace {

// Timeout in milliseconds for every QTRY wait and for the reader thread in
// receiverWhileTransmitting; a wait ends as soon as its condition holds, so this only bounds runs
// that fail.
constexpr int Patience = 10000;
// Paths under the test server's base URL; serveFirmware appends VERSION.md and firmware.uf2 to the
// two directories, while the system-software check fetches only the single VERSION.md below.
const QString ReceiverDir = QStringLiteral("/qor-receiver-firmware-updater/main/");
const QString TransmitterDir = QStringLiteral("/qor-transmitter-firmware-updater/main/");
const QString SocVersion = QStringLiteral("/qor-transmitter-soc-updater/master/VERSION.md");

// Flattens a report to message|stateName|handlerProgress, the form compared with
// ostratest::uf2HandlerReports() in uf2TransmitterEndToEnd.
QString column(const FirmwareReport &r)
{
    return r.message + QLatin1Char('|') + r.stateName + QLatin1Char('|') + QString::number(r.handlerProgress);
}

QString dialogColumn(const FirmwareReport &r)
{
    // Indexed by r.line, so a report's line must be 0, 1 or 2; a status report of "Checking
    // current version..." at 5 becomes "Checking current version...|status|5".
    static const char *const lines[] = { "-", "status", "detail" };
    return r.text + QLatin1Char('|') + QLatin1String(lines[r.line]) + QLatin1Char('|') + QString::number(r.progress);
}

// Options used where the test drives the procedure as the handler would: with askBeforeUpdate off
// no UpdateOffered question comes, so tests that use these options never call acceptOffer and a
// valid download runs straight on into DFU.
FirmwareUpdateProcedure::Options handlerOptions()
{
    FirmwareUpdateProcedure::Options options;
    options.askBeforeUpdate = false;
    options.checkPortAtStart = false;
    options.versionLinesFromBothDevices = true;
    options.socErrorInAnyState = false;
    return options;
}

} // namespace

// Qt Test runs init before and cleanup after each private slot, so every test starts from cleared
// settings, a fresh server, empty port and volume lists and a new controller and procedure.
class TestFirmwareUpdateProcedure : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpServer> m_server;
    std::unique_ptr<CorvaneController> m_controller;
    std::unique_ptr<FirmwareUpdateProcedure> m_proc;
    // Installed as event filter on the procedure's three timers in makeProcedure; the tests step
    // the procedure by calling its slots themselves.
    TimerGate m_gate;
    // Every report and question the current procedure has emitted, in order; lastReport and the
    // QTRY waits read these, and acceptOffer empties the question list once it has checked it.
    QList<FirmwareReport> m_reports;
    QList<FirmwareQuestion> m_questions;

    CorvaneController *c() { return m_controller.get(); }
    FirmwareUpdateProcedure *proc() { return m_proc.get(); }

    // Replaces any earlier procedure, which takes its signal connections with it; with controller
    // left null the fixture's own controller is used. Each of the three names must find a QTimer
    // child, since the pointer found is used at once.
    void makeProcedure(const FirmwareUpdateProcedure::Options &options = {}, CorvaneController *controller = nullptr)
    {
        m_proc = std::make_unique<FirmwareUpdateProcedure>(controller ? controller : c(), options);
        for (const char *name : { "pollTimer", "bootloaderWaitTimer", "rebootTimer" })
            m_proc->findChild<QTimer *>(QLatin1String(name))->installEventFilter(&m_gate);
        connect(m_proc.get(), &FirmwareUpdateProcedure::report, this,
                [this](const FirmwareReport &r) { m_reports.append(r); });
        connect(m_proc.get(), &FirmwareUpdateProcedure::questionAsked, this,
                [this](const FirmwareQuestion &q) { m_questions.append(q); });
    }

    QTimer *timer(const char *name) { return m_proc->findChild<QTimer *>(QLatin1String(name)); }

    // One tick is one direct call of the onPollTimer slot in place of pollTimer firing; QVERIFY
    // fails the test if no slot by that name can be invoked.
    void tick(int times = 1)
    {
        for (int i = 0; i < times; ++i)
            QVERIFY(QMetaObject::invokeMethod(proc(), "onPollTimer"));
    }

    // A poll tick that looks at the volumes, and its report: the look runs on a worker.
    void pollOnce()
    {
        // Counting reports before the tick makes the wait end on this tick's own report, not on
        // one already in the list.
        const qsizetype before = m_reports.size();
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(m_reports.size() > before, Patience);
    }

    void serveFirmware(const QString &dir, const QByteArray &version, const QByteArray &image)
    {
        m_server->setResponse(dir + QLatin1String("VERSION.md"), HttpServer::ok(version));
        m_server->setResponse(dir + QLatin1String("firmware.uf2"), HttpServer::ok(image));
    }

    // Waits for the update question and says Yes.
    void acceptOffer()
    {
        // Exactly one question must be pending and it must be the update offer; clearing the list
        // afterwards lets a later wait for size 1 see only a new question.
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, Patience);
        QCOMPARE(m_questions.constLast().kind, FirmwareQuestion::UpdateOffered);
        m_questions.clear();
        proc()->answerQuestion(true);
    }

    // The drive has gone: the port is found, its 2000 ms pass, and the port is opened again.
    void reconnectAfterReboot()
    {
        // Invoking reconnectDevice by hand as soon as rebootTimer runs ends that wait without
        // letting its time pass; the tick after it lets the procedure go on with the reopened
        // port.
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(timer("rebootTimer")->isActive(), Patience);
        QVERIFY(QMetaObject::invokeMethod(proc(), "reconnectDevice"));
        tick();
    }

    // An empty default report when nothing has come yet, so a comparison on its text fails cleanly
    // instead of reading from an empty list.
    FirmwareReport lastReport() const { return m_reports.isEmpty() ? FirmwareReport() : m_reports.constLast(); }

    // Runs a receiver update up to the point where the image sits on the drive.
    void runToCopied(SimulatedRp2040 &board)
    {
        // Uses the fixture's default options, so the offer has to be accepted; the caller still
        // waits for board.rebooted() and calls reconnectAfterReboot to finish the run.
        QVERIFY(c()->connectReceiver(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareReceiver);
        proc()->checkCurrentVersion();
        acceptOffer();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareEnteringDfu, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(board.lineCount("DFU") == 1, Patience);
        // Ends the bootloader wait at once; the tick after it finds the board's drive and begins
        // the copy.
        QVERIFY(QMetaObject::invokeMethod(proc(), "onBootloaderWaitElapsed"));
        tick();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareWaitingForReboot, Patience);
    }

private slots:
    void init()
    {
        // Settings are cleared and the base URL pointed at this test's new server, so every
        // version and image request of the run goes to it.
        corvane::SettingsFile().remove(QString());
        m_server = std::make_unique<HttpServer>();
        corvane::SettingsFile().setValue(QLatin1String(FirmwareUpdateProcedure::BaseUrlSetting), m_server->baseUrl());
        // Empty fixed lists keep the host's own serial ports and volumes out of every listing;
        // cleanup switches both back to the system ones.
        SerialPortLister::setFixedPorts({});
        VolumeLister::setFixedVolumes({});
        m_controller = std::make_unique<CorvaneController>();
        m_reports.clear();
        m_questions.clear();
        makeProcedure();
    }

    void cleanup()
    {
        // Reverse order of construction: the procedure goes before the controller it was built on,
        // and the server after both.
        m_proc.reset();
        m_controller.reset();
        m_server.reset();
        SerialPortLister::useSystemPorts();
        VolumeLister::useSystemVolumes();
    }

    void uf2TransmitterEndToEnd()
    {
        const QByteArray image = uf2Image(40);
        // The published version carries a trailing newline, which must not stop 1.4.3 being read
        // as newer than the board's 1.4.2.
        serveFirmware(TransmitterDir, "1.4.3\n", image);
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        board.setVersionAfterUpdate(QStringLiteral("1.4.3"));
        QVERIFY(c()->connectTransmitter(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareTransmitter);
        proc()->checkCurrentVersion();
        // Version and published version come in by themselves; after Yes the image, then "DFU".
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, Patience);
        QCOMPARE(m_questions.first().title, QStringLiteral("Update Available"));
        QCOMPARE(m_questions.first().text, QStringLiteral("A new version is available.\n\nCurrent: 1.4.2\n"
                                                          "Latest:  1.4.3\n\nDo you want to update now?"));
        // No DFU line before the answer, since the default options ask first.
        QCOMPARE(board.lineCount("DFU"), 0);
        acceptOffer();
        QTRY_VERIFY_WITH_TIMEOUT(board.lineCount("DFU") == 1, Patience);
        QVERIFY(QMetaObject::invokeMethod(proc(), "onBootloaderWaitElapsed"));
        tick(); // the drive is there: the image goes onto it
        QTRY_VERIFY_WITH_TIMEOUT(board.rebooted(), Patience);
        QCOMPARE(board.receivedImage(), image);
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareWaitingForReboot, Patience);

        tick(); // drive gone, port back under its name
        QTRY_VERIFY_WITH_TIMEOUT(timer("rebootTimer")->isActive(), Patience);
        QVERIFY(QMetaObject::invokeMethod(proc(), "reconnectDevice"));
        tick();
        // After the reboot the controller is on the board's port name again, and the board is
        // asked for its version a second time.
        QCOMPARE(c()->serialPortName(), board.portName());
        QTRY_VERIFY_WITH_TIMEOUT(board.lineCount("VER") == 2, Patience); // asked again after the reboot
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);

        QStringList handler;
        QStringList dialog;
        int downloadSteps = 0;
        // Download progress reports are counted apart because the test does not fix how many
        // arrive; each must keep handlerProgress within 25 to 50 and show the same value on the
        // dialog bar.
        for (const FirmwareReport &r : std::as_const(m_reports)) {
            if (r.message.startsWith(QLatin1String("Downloading update... "))) {
                ++downloadSteps;
                QVERIFY(r.handlerProgress >= 25 && r.handlerProgress <= 50);
                QCOMPARE(r.progress, r.handlerProgress);
                continue;
            }
            handler << column(r);
            // Reports with empty text appear only in the handler column and have no dialog row.
            if (!r.text.isEmpty())
                dialog << dialogColumn(r);
        }
        QVERIFY(downloadSteps > 0);
        QCOMPARE(handler, ostratest::uf2HandlerReports());
        // One row per report that has text, in order, from the first version check to the verified
        // 1.4.3.
        const QStringList expectedDialog = {
            "Checking current version...|status|5",
            "Current version: 1.4.2|detail|10",
            "Checking for updates...|status|15",
            "Current: 1.4.2\nLatest:  1.4.3|detail|20",
            "New update available! 1.4.2 → 1.4.3|status|-1",
            "Downloading update...|status|25",
            "Preparing device for update...|status|55",
            "Waiting for device...|status|60",
            "Device ready|detail|-1",
            "Installing update...|status|70",
            "Update applied. Device restarting...|status|90",
            "Device restarting...|status|-1",
            "Device found. Starting up...|status|-1",
            "Reconnecting to QOR Transmitter...|status|95",
            "Verifying update...|status|-1",
            "Updated successfully!\nVersion: 1.4.3|status|100",
        };
        QCOMPARE(dialog, expectedDialog);
        // Exactly one version fetch and one image fetch: nothing is downloaded again after the
        // reboot.
        QCOMPARE(m_server->requests,
                 QStringList({ TransmitterDir + "VERSION.md", TransmitterDir + "firmware.uf2" }));
    }

    // A receiver updated while the car transmits: the drive holds the copy up (a pipe nobody
    // reads yet) and the poll tick that began it has long returned, the car's frames going on
    // meanwhile; the board then reboots and a listing made off the tick's thread finds it again.
    void receiverWhileTransmitting()
    {
        // The rig runs a car on its own controller; the procedure is built on that controller, so
        // the update shares it with the live transmission.
        ostratest::TransmitRig rig;
        QVERIFY(rig.startCar());
        // Written again just before the procedure is built, so this run's procedure reads the test
        // server's URL.
        corvane::SettingsFile().setValue(QLatin1String(FirmwareUpdateProcedure::BaseUrlSetting), m_server->baseUrl());
        makeProcedure(handlerOptions(), rig.controller.get());
        // Declared before joined, so at scope end the reader thread is released and joined first
        // and the procedure destroyed after it.
        const auto finished = qScopeGuard([this] { m_proc.reset(); });
        const QByteArray image = uf2Image(6);
        serveFirmware(ReceiverDir, "1.4.3", image);
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        board.setVersionAfterUpdate(QStringLiteral("1.4.3"));
        // While the hold is on the board does not take the image and reboot; it is lifted only
        // after the pipe has been read.
        board.setHoldDrive(true);
        QVERIFY(rig.controller->connectReceiver(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareReceiver);
        proc()->checkCurrentVersion();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareEnteringDfu, Patience);
        QTRY_VERIFY_WITH_TIMEOUT(board.lineCount("DFU") == 1, Patience);
        const QString onDrive = QDir(board.drivePath()).filePath(QStringLiteral("firmware.uf2"));
        // The drive's target file becomes a named pipe: opening it for writing blocks until the
        // reader thread opens it, which keeps the copy going for as long as the test holds the
        // semaphore.
        QCOMPARE(::mkfifo(QFile::encodeName(onDrive).constData(), 0600), 0);
        QSemaphore release;
        QByteArray copied;
        std::thread reader([&] {
            // Should the poll tick itself wait for the drive, only this ends the wait.
            release.tryAcquire(1, Patience);
            QFile pipe(onDrive);
            if (pipe.open(QIODevice::ReadOnly))
                copied = pipe.readAll();
        });
        // Releasing here too lets the reader go at once if the test ends early, so join never sits
        // out the full Patience.
        const auto joined = qScopeGuard([&] {
            release.release();
            reader.join();
        });
        QVERIFY(QMetaObject::invokeMethod(proc(), "onBootloaderWaitElapsed"));
        tick();
        // Right after the tick the procedure only waits for the drive; the copy begins afterwards
        // on a worker, so Copying is waited for rather than expected at once.
        QCOMPARE(proc()->state(), corvane::FirmwareWaitingForDrive);
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareCopyingFirmware, Patience);
        // While the copy is blocked, three rig ticks must still yield three more channel frames
        // and the state must stay Copying, so the blocked write does not hold up the event loop
        // that drives the car.
        rig.tx.process();
        const int frames = rig.tx.channelFrameCount();
        rig.tick(3);
        QVERIFY(rig.tx.waitForChannelFrames(frames + 3));
        QCOMPARE(proc()->state(), corvane::FirmwareCopyingFirmware);

        // Letting the reader open the pipe completes the copy; the bytes it read must equal the
        // served image.
        release.release();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareWaitingForReboot, Patience);
        QCOMPARE(copied, image);
        // The pipe is swapped for a regular file with the same bytes before the hold is lifted, so
        // the board finds the image as a plain file on its drive.
        QVERIFY(QFile::remove(onDrive));
        QFile file(onDrive);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(copied) == copied.size());
        file.close();
        board.setHoldDrive(false);
        QTRY_VERIFY_WITH_TIMEOUT(board.rebooted(), Patience);
        reconnectAfterReboot();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);
        QCOMPARE(board.receivedImage(), image);
        // The car must still be running once the whole update is over.
        QVERIFY(rig.controller->isRunning());
    }

    void alreadyUpToDate_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // The reply has a prefix, a trailing blank and CRLF, and must still read as 1.4.2, equal
        // to the published version.
        QTest::newRow("prefixed, blanks around") << QByteArray("QOR: 1.4.2 \r\n");
    }

    void alreadyUpToDate()
    {
        QFETCH(QByteArray, reply);
        serveFirmware(ReceiverDir, "1.4.2\n", uf2Image(2));
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        board.setVersionReply(reply);
        QVERIFY(c()->connectReceiver(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareReceiver);
        proc()->checkCurrentVersion();
        // Equal versions end the run in Done with no question and no DFU line.
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);
        QCOMPARE(lastReport().text, QStringLiteral("Already up to date.\nVersion: 1.4.2"));
        // The short wait gives any stray DFU line time to reach the board before it is counted.
        QTest::qWait(20);
        QCOMPARE(board.lineCount("DFU"), 0);
        QVERIFY(m_questions.isEmpty());
    }

    void silentDeviceIsAskedAgainThenGivenUp()
    {
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        // An empty reply leaves every version request unanswered.
        board.setVersionReply(QByteArray(""));
        QVERIFY(c()->connectReceiver(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareReceiver);
        proc()->checkCurrentVersion();
        QTRY_VERIFY_WITH_TIMEOUT(board.lineCount("VER") == 1, Patience);
        // "VER" again at ticks 6, 12 and 18; the error at 21.
        const QList<int> expected = { 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 4, 4, 4 };
        // expected[t - 1] is the VER count after tick t: index 5 is the first 2, index 11 the
        // first 3, index 17 the first 4, and the state stays CheckingVersion through tick 20.
        for (int t = 1; t <= 20; ++t) {
            tick();
            QTest::qWait(5);
            QTRY_VERIFY_WITH_TIMEOUT(board.lineCount("VER") == expected.at(t - 1), Patience);
            QCOMPARE(proc()->state(), corvane::FirmwareCheckingVersion);
        }
        // Tick 21 ends the wait with an error that names the receiver.
        tick();
        QCOMPARE(proc()->state(), corvane::FirmwareError);
        QCOMPARE(lastReport().text, QStringLiteral("Could not reach the QOR Receiver.\nMake sure it is connected."));
    }

    void noDriveAfterDfu()
    {
        serveFirmware(ReceiverDir, "1.4.3", uf2Image(4));
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        // The board enters DFU but never shows a drive, so every poll looks at the volumes in
        // vain.
        board.setShowsDrive(false);
        QVERIFY(c()->connectReceiver(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareReceiver);
        proc()->checkCurrentVersion();
        acceptOffer();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareEnteringDfu, Patience);
        QVERIFY(QMetaObject::invokeMethod(proc(), "onBootloaderWaitElapsed"));
        // Each poll reports the wait as t / 2 seconds: tick 1 shows 0s, tick 2 shows 1s, tick 30
        // shows 15s.
        for (int t = 1; t <= 30; ++t) {
            pollOnce();
            QCOMPARE(lastReport().text, QStringLiteral("Preparing device for update... (%1s)").arg(t / 2));
        }
        // The 31st poll gives up; three more ticks must add no report, so a run that has ended
        // stops reporting.
        pollOnce();
        const int before = int(m_reports.size());
        QCOMPARE(lastReport().text,
                 QStringLiteral("Could not connect to device for update.\nPlease disconnect and reconnect, then try again."));
        tick(3);
        QCOMPARE(m_reports.size(), before);
    }

    void badDownloadOrWrite_data()
    {
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<bool>("driveFull");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("dfu");
        QTest::addColumn<int>("fileLimit"); // bytes a file may grow to while the image is copied
        const QString invalid = QStringLiteral("The downloaded update is not a valid firmware image.\n"
                                               "The device was left as it is.");
        const QString download = QStringLiteral("Could not download the update.\nPlease check your internet connection.");
        // Index 512 + 508 lies in the image's second 512-byte block; the row name says this zero
        // takes that block's end magic.
        QByteArray damaged = uf2Image(3);
        damaged[512 + 508] = 0;
        const QString write = QStringLiteral("Could not write the update to the device.");
        // Rows whose download fails or is refused end before DFU (dfu false); only the two write
        // rows reach the drive.
        QTest::newRow("html page") << HttpServer::ok("<html><body>rate limited</body></html>") << false << invalid
                                   << false << 0;
        QTest::newRow("one block without its end magic") << HttpServer::ok(damaged) << false << invalid << false << 0;
        // A 404 counts as a download failure, while a 200 with a wrong body counts as an invalid
        // image.
        QTest::newRow("not found") << HttpServer::ok("missing", 404) << false << download << false << 0;
        // driveFull makes the drive refuse every byte; the last row instead lets 1024 bytes
        // through by the file size limit set in the test.
        QTest::newRow("drive takes no bytes") << HttpServer::ok(uf2Image(3)) << true << write << true << 0;
        QTest::newRow("drive takes part of the image") << HttpServer::ok(uf2Image(3)) << false << write << true << 1024;
    }

    void badDownloadOrWrite()
    {
        QFETCH(QByteArray, response);
        QFETCH(bool, driveFull);
        QFETCH(QString, error);
        QFETCH(bool, dfu);
        QFETCH(int, fileLimit);
        m_server->setResponse(ReceiverDir + "VERSION.md", HttpServer::ok("1.4.3"));
        m_server->setResponse(ReceiverDir + "firmware.uf2", response);
        // Handler options: no question is asked, so a valid download goes straight on to DFU.
        makeProcedure(handlerOptions());
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        board.setDriveFull(driveFull);
        QVERIFY(c()->connectReceiver(board.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareReceiver);
        proc()->checkCurrentVersion();
        if (dfu) {
            QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareEnteringDfu, Patience);
            QVERIFY(QMetaObject::invokeMethod(proc(), "onBootloaderWaitElapsed"));
            // A file size limit makes the drive take only the first part of the image.
            rlimit saved {};
            // Only the soft limit is lowered and the hard one kept, so setrlimit can raise it back
            // to the saved value afterwards. The limit holds for the whole process, the copying
            // worker included.
            getrlimit(RLIMIT_FSIZE, &saved);
            // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending
            // the test process.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            if (fileLimit > 0) {
                rlimit limited = saved;
                limited.rlim_cur = rlim_t(fileLimit);
                setrlimit(RLIMIT_FSIZE, &limited);
            }
            // The copy runs on a worker: the limit stands until it has ended.
            tick();
            QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareError, Patience);
            // Restored only once the error is seen, since the copy ends on its worker; both the
            // limit and the earlier handler come back so later tests write files normally.
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, previous);
        }
        // For rows without DFU the error comes from the download step alone.
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareError, Patience);
        QCOMPARE(lastReport().text, error);
        for (const FirmwareReport &r : std::as_const(m_reports))
            QVERIFY(r.handlerProgress != 85); // never reported as installed
        QTest::qWait(20);
        // The DFU line was sent only in rows whose image passed the checks.
        QCOMPARE(board.lineCount("DFU"), dfu ? 1 : 0);
    }

    void deviceNotConnected_data()
    {
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("error");
        // The target is given as an int and cast to FirmwareTarget; the rows' messages tie 0 to
        // the receiver, 1 to the transmitter and 2 to the system software.
        QTest::newRow("receiver") << 0 << "QOR Receiver is not connected.";
        QTest::newRow("transmitter") << 1 << "QOR Transmitter is not connected.";
        QTest::newRow("system software")
            << 2 << "Transmitter is not connected.\nPlease connect the QOR Transmitter first.";
    }

    void deviceNotConnected()
    {
        QFETCH(int, target);
        QFETCH(QString, error);
        proc()->setTarget(corvane::FirmwareTarget(target));
        // With nothing connected start() fails at once, so the state is checked without waiting.
        proc()->start();
        QCOMPARE(proc()->state(), corvane::FirmwareError);
        QCOMPARE(lastReport().text, error);
    }

    void earlierRunLeavesNoPortBehind()
    {
        // A receiver run records the receiver's port and USB ids ...
        serveFirmware(ReceiverDir, "1.4.3", uf2Image(2));
        serveFirmware(TransmitterDir, "2.0.0", uf2Image(2));
        SimulatedRp2040 receiver(QStringLiteral("1.4.2"), QStringLiteral("ttyACM0"));
        receiver.setVersionAfterUpdate(QStringLiteral("1.4.3"));
        // A full receiver run; the receiver is then disconnected, but its earlier port stays
        // listed.
        runToCopied(receiver);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.rebooted(), Patience);
        reconnectAfterReboot();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);
        c()->disconnectReceiver();

        // ... then the transmitter, on a port the list does not show, returns under a new name.
        SimulatedRp2040 transmitter(QStringLiteral("1.9.0"), QStringLiteral("ttyACM7"));
        // The transmitter's port is taken off the listing and the board comes back as ttyACM8
        // after its reboot.
        SimulatedRp2040::unlistPort(transmitter.portName());
        transmitter.setReturnName(QStringLiteral("ttyACM8"));
        QVERIFY(c()->connectTransmitter(transmitter.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareTransmitter);
        proc()->checkCurrentVersion();
        acceptOffer();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareEnteringDfu, Patience);
        QVERIFY(QMetaObject::invokeMethod(proc(), "onBootloaderWaitElapsed"));
        tick();
        QTRY_VERIFY_WITH_TIMEOUT(transmitter.rebooted(), Patience);
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareWaitingForReboot, Patience);
        // Only the old name could match; the receiver's port, listed with the same ids, is never taken.
        for (int t = 0; t < 41 && proc()->state() == corvane::FirmwareWaitingForReboot; ++t)
            pollOnce();
        QCOMPARE(proc()->state(), corvane::FirmwareError);
        QCOMPARE(lastReport().text, QStringLiteral("Device is taking longer than expected to restart.\nThe update "
                                                   "may have completed. Please reconnect and check."));
        // The failed wait leaves no serial connection open.
        QVERIFY(!c()->isSerialConnected());
    }

    void sameIdsOnAnotherBoard_data()
    {
        QTest::addColumn<bool>("newName");
        // The twin runs on ttyACM0 and is held as the transmitter connection through the whole
        // receiver update.
        QTest::newRow("back under a new name, twin held as transmitter") << true;
    }

    void sameIdsOnAnotherBoard()
    {
        QFETCH(bool, newName);
        serveFirmware(ReceiverDir, "1.4.3", uf2Image(2));
        SimulatedRp2040 twin(QStringLiteral("3.0.0"), QStringLiteral("ttyACM0"));
        SimulatedRp2040 receiver(QStringLiteral("1.4.2"), QStringLiteral("ttyACM1"));
        receiver.setVersionAfterUpdate(QStringLiteral("1.4.3"));
        if (newName) {
            receiver.setReturnName(QStringLiteral("ttyACM2"));
            QVERIFY(c()->connectTransmitter(twin.portName(), FirmwareUpdateProcedure::Baud));
        }
        runToCopied(receiver);
        QTRY_VERIFY_WITH_TIMEOUT(receiver.rebooted(), Patience);
        reconnectAfterReboot();
        // After reconnecting, the controller's receiver port must match the board's port name.
        QCOMPARE(c()->receiverPortName(), receiver.portName());
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);
        // The twin never got a DFU line, and the transmitter connection to it is left as it was.
        QCOMPARE(twin.lineCount("DFU"), 0);
        QCOMPARE(c()->serialPortName(), newName ? twin.portName() : QString());
    }

    void versionAfterReboot_data()
    {
        QTest::addColumn<QString>("after");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // The message column is the text with its line break turned into a space; the published
        // version gets "!", any other new version ".", and an unchanged one an error.
        QTest::newRow("the published one") << "1.4.3" << int(corvane::FirmwareDone)
                                           << "Updated successfully!\nVersion: 1.4.3"
                                           << "Updated successfully! Version: 1.4.3";
        QTest::newRow("unchanged") << "1.4.2" << int(corvane::FirmwareError)
                                   << "Update may not have been applied.\nPlease try again."
                                   << "Update may not have been applied. Please try again.";
        QTest::newRow("a third one") << "1.4.9" << int(corvane::FirmwareDone) << "Updated successfully.\nVersion: 1.4.9"
                                     << "Updated successfully. Version: 1.4.9";
    }

    // The version the board reports after its reboot decides whether the update took.
    void versionAfterReboot()
    {
        QFETCH(QString, after);
        QFETCH(int, state);
        QFETCH(QString, text);
        QFETCH(QString, message);
        serveFirmware(ReceiverDir, "1.4.3", uf2Image(2));
        SimulatedRp2040 board(QStringLiteral("1.4.2"));
        board.setVersionAfterUpdate(after);
        runToCopied(board);
        QTRY_VERIFY_WITH_TIMEOUT(board.rebooted(), Patience);
        reconnectAfterReboot();
        QTRY_VERIFY_WITH_TIMEOUT(proc()->state() == corvane::FirmwareDone || proc()->state() == corvane::FirmwareError,
                                 Patience);
        // The run ends in Done or Error; the row's state decides which, and the last report's kind
        // must agree with it.
        QCOMPARE(int(proc()->state()), state);
        QCOMPARE(lastReport().text, text);
        QCOMPARE(lastReport().message, message);
        QCOMPARE(lastReport().kind, state == corvane::FirmwareDone ? FirmwareReport::Done : FirmwareReport::Error);
    }

    void systemSoftwareAutoUpdate_data()
    {
        QTest::addColumn<bool>("dialog");
        QTest::newRow("dialog asks") << true;
        QTest::newRow("handler goes on") << false;
    }

    void systemSoftwareAutoUpdate()
    {
        QFETCH(bool, dialog);
        // In the handler row these options let the update start without a question.
        if (!dialog)
            makeProcedure(handlerOptions());
        m_server->setResponse(SocVersion, HttpServer::ok("2.0.1\n"));
        SimulatedTransmitter tx;
        // The first SOC_VER reply is "unknown" and the second 2.0.1, for the checks before and
        // after the update.
        tx.scriptReplies("SOC_VER", { "SOC_VER:unknown\r\n", "SOC_VER:2.0.1\r\n" });
        // One reply carries four progress lines, so four reports with these texts arrive in this
        // order.
        tx.scriptReplies("SOC_UPDATE_AUTO:2.0.1", { "SOC_AUTO_PROGRESS:Downloading\r\nSOC_AUTO_PROGRESS:Unpacking\r\n"
                                                    "SOC_AUTO_PROGRESS:Writing\r\nSOC_AUTO_PROGRESS:Writing\r\n" });
        QVERIFY(c()->connectTransmitter(tx.portName(), FirmwareUpdateProcedure::Baud));
        proc()->checkSocVersion();
        if (dialog) {
            QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, Patience);
            QVERIFY(m_questions.first().text.contains(QStringLiteral("Current: unknown\nLatest:  2.0.1")));
            // The update command is not sent while the question is open.
            QVERIFY(!tx.lines().contains("SOC_UPDATE_AUTO:2.0.1"));
            proc()->answerQuestion(true);
        }
        QVERIFY(tx.waitFor([&] { return tx.lineCount("SOC_UPDATE_AUTO:2.0.1") == 1; }));
        QTRY_COMPARE_WITH_TIMEOUT(m_reports.constLast().text, QStringLiteral("Writing"), Patience);
        // The fourth report from the end must be "Downloading", so the four progress lines are the
        // last four reports before the done line.
        QTRY_VERIFY_WITH_TIMEOUT(m_reports.size() >= 4 && m_reports.at(m_reports.size() - 4).text == "Downloading",
                                 Patience);
        // The done line is sent by the test only after the progress reports have been seen.
        tx.sendRaw("SOC_AUTO_DONE:ok\r\n");
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);
        QCOMPARE(lastReport().text, QStringLiteral("Updated successfully!\nVersion: 2.0.1"));

        QStringList texts;
        QList<int> bar;
        QList<int> handlerBar;
        for (const FirmwareReport &r : std::as_const(m_reports)) {
            texts << r.text;
            // Only reports in the soc_auto_updating state feed the two bars.
            if (r.stateName == QLatin1String("soc_auto_updating")) {
                bar << r.progress;
                handlerBar << r.handlerProgress;
            }
        }
        // An "unknown" version is shown to the user as "Not installed".
        QVERIFY(texts.contains(QStringLiteral("Current version: Not installed")));
        // Five such reports: the dialog bar goes 50, 65, 80, 90 and stays at 90, while the
        // handler's progress stays at 50 throughout.
        QCOMPARE(bar, QList<int>({ 50, 65, 80, 90, 90 }));
        QCOMPARE(handlerBar, QList<int>({ 50, 50, 50, 50, 50 }));
    }

    void systemSoftwareVerification_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("text");
        const QString unverified = QStringLiteral("Update could not be verified.\nPlease restart the device and try again.");
        // Verification passes only for a version that is known and differs from the one before:
        // unknown, the old version or still unknown all fail, and 2.0.5 passes though it is not
        // the published 2.0.1.
        QTest::newRow("unknown afterwards") << QByteArray("2.0.0") << QByteArray("unknown") << int(corvane::FirmwareError)
                                            << unverified;
        QTest::newRow("the old version afterwards") << QByteArray("2.0.0") << QByteArray("2.0.0")
                                                    << int(corvane::FirmwareError) << unverified;
        QTest::newRow("still not installed") << QByteArray("unknown") << QByteArray("unknown")
                                             << int(corvane::FirmwareError) << unverified;
        QTest::newRow("a third version") << QByteArray("2.0.0") << QByteArray("2.0.5") << int(corvane::FirmwareDone)
                                         << "Updated successfully.\nVersion: 2.0.5";
    }

    // After "SOC_AUTO_DONE:" the system software must report a version it did not have before.
    void systemSoftwareVerification()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        QFETCH(int, state);
        QFETCH(QString, text);
        m_server->setResponse(SocVersion, HttpServer::ok("2.0.1"));
        makeProcedure(handlerOptions());
        SimulatedTransmitter tx;
        tx.scriptReplies("SOC_VER", { "SOC_VER:" + before + "\r\n", "SOC_VER:" + after + "\r\n" });
        tx.scriptReplies("SOC_UPDATE_AUTO:2.0.1", { "SOC_AUTO_DONE:installed\r\n" });
        QVERIFY(c()->connectTransmitter(tx.portName(), FirmwareUpdateProcedure::Baud));
        proc()->checkSocVersion();
        QTRY_VERIFY_WITH_TIMEOUT(proc()->state() == corvane::FirmwareDone || proc()->state() == corvane::FirmwareError,
                                 Patience);
        // One version query before the update and one after the done line.
        QCOMPARE(tx.lineCount("SOC_VER"), 2);
        QCOMPARE(int(proc()->state()), state);
        QCOMPARE(lastReport().text, text);
        // The report's message is its text with each line break replaced by a space.
        QCOMPARE(lastReport().message, QString(text).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    void systemSoftwareErrorLine()
    {
        m_server->setResponse(SocVersion, HttpServer::ok("2.0.1"));
        makeProcedure(handlerOptions());
        SimulatedTransmitter tx;
        tx.scriptReplies("SOC_VER", { "SOC_VER:2.0.0\r\n" });
        // The text after "SOC_UPDATE_ERROR:" becomes the error shown.
        tx.scriptReplies("SOC_UPDATE_AUTO:2.0.1", { "SOC_UPDATE_ERROR:boom\r\n" });
        QVERIFY(c()->connectTransmitter(tx.portName(), FirmwareUpdateProcedure::Baud));
        proc()->checkSocVersion();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareError, Patience);
        QCOMPARE(lastReport().text, QStringLiteral("boom"));
        // The handler ignores the line once its run has ended.
        const int count = int(m_reports.size());
        // Called directly, as if one more line had arrived from the transmitter.
        proc()->onSocLineReceived(QStringLiteral("SOC_UPDATE_ERROR:late"));
        QCOMPARE(m_reports.size(), count);
    }

    void publishedVersionRefused_data()
    {
        QTest::addColumn<QByteArray>("body");
        // Each body must be refused before any of it reaches the transmitter: a line break, an
        // escape sequence or 100 KiB of digits.
        QTest::newRow("a line break would inject a command") << QByteArray("2.0.1\nSOC_OTA_REBOOT\n");
        QTest::newRow("a control character") << QByteArray("2.0.1\x1b[2J");
        QTest::newRow("far too large") << QByteArray(100 * 1024, '1');
    }

    void publishedVersionRefused()
    {
        QFETCH(QByteArray, body);
        m_server->setResponse(SocVersion, HttpServer::ok(body));
        makeProcedure(handlerOptions());
        SimulatedTransmitter tx;
        tx.scriptReplies("SOC_VER", { "SOC_VER:2.0.0\r\n" });
        QVERIFY(c()->connectTransmitter(tx.portName(), FirmwareUpdateProcedure::Baud));
        proc()->checkSocVersion();
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareError, Patience);
        QCOMPARE(lastReport().text,
                 QStringLiteral("Could not check for updates.\nPlease check your internet connection."));
        QTest::qWait(20);
        // Only ID, SOC_VER or empty lines may have reached the transmitter, so no part of a
        // refused body was passed on.
        tx.process();
        for (const QByteArray &line : tx.lines())
            QVERIFY2(line == "ID" || line == "SOC_VER" || line.isEmpty(), line.constData());
    }

    void abUpdate()
    {
        SimulatedTransmitter tx;
        QVERIFY(c()->connectTransmitter(tx.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareTransmitterSoftwareV2);

        // A reply that is no object is ignored; the check goes out again at the 6th tick.
        tx.scriptReplies("SOC_OTA_CHECK", { "SOC_OTA_CHECK:[1,2]\r\n" });
        QSignalSpy lines(c(), &CorvaneController::transmitterLineReceived);
        proc()->start();
        // Waits until the controller has passed the bad reply on, so the procedure has seen it
        // before the count is checked.
        QTRY_VERIFY_WITH_TIMEOUT(lines.contains({QStringLiteral("SOC_OTA_CHECK:[1,2]")}), Patience);
        QCOMPARE(tx.lineCount("SOC_OTA_CHECK"), 1);
        QCOMPARE(proc()->state(), corvane::FirmwareOtaChecking);
        // Blanks after the colon and inside the JSON are accepted; with no update_available the
        // check ends as up to date.
        tx.scriptReplies("SOC_OTA_CHECK", { "SOC_OTA_CHECK: {\"ok\": true, \"current_version\": \"1.0\"}\r\n" });
        // Five ticks send nothing; the single tick after them resends the check, which now gets a
        // valid object.
        tick(5);
        tick();
        QVERIFY(tx.waitFor([&] { return tx.lineCount("SOC_OTA_CHECK") == 2; }));
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareDone, Patience);
        QCOMPARE(lastReport().text, QStringLiteral("Already up to date.\nVersion: 1.0"));

        // An offered update, accepted, then cancelled on the transmitter: back to idle.
        tx.scriptReplies("SOC_OTA_CHECK", { "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"unknown\","
                                            "\"latest_version\":\"1.1\",\"update_available\":true,"
                                            "\"notes\":\"Faster\"}\r\n" });
        tx.scriptReplies("SOC_OTA_START", { "SOC_OTA_START:{\"ok\":true}\r\n" });
        tx.scriptReplies("SOC_OTA_STATUS", { "SOC_OTA_STATUS:{\"state\":\"downloading\",\"percent\":42}\r\n",
                                             "SOC_OTA_STATUS:{\"state\":\"cancelled\"}\r\n" });
        proc()->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, Patience);
        QCOMPARE(m_questions.first().text,
                 QStringLiteral("A new version is available.\n\nCurrent: Not installed\nLatest:  1.1\n\nWhat's new:\n"
                                "Faster\n\nDo you want to update now?"));
        // The answer switches the state at once and sends SOC_OTA_START.
        proc()->answerQuestion(true);
        QCOMPARE(proc()->state(), corvane::FirmwareOtaInstalling);
        QVERIFY(tx.waitFor([&] { return tx.lineCount("SOC_OTA_START") == 1; }));
        // Two ticks poll SOC_OTA_STATUS; the downloading reply's percent 42 becomes the report's
        // progress.
        tick(2);
        QTRY_COMPARE_WITH_TIMEOUT(lastReport().progress, 42, Patience);
        QCOMPARE(lastReport().text, QStringLiteral("Downloading update…"));
        // Cancelling sends SOC_OTA_CANCEL; the next status reply, cancelled, returns the procedure
        // to Idle.
        proc()->cancelSocOtaUpdate();
        QVERIFY(tx.waitFor([&] { return tx.lineCount("SOC_OTA_CANCEL") == 1; }));
        tick(2);
        QTRY_COMPARE_WITH_TIMEOUT(proc()->state(), corvane::FirmwareIdle, Patience);
        QCOMPARE(lastReport().text, QStringLiteral("Update cancelled."));
    }

    void abRestartAfterInstall_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("reboots");
        QTest::addColumn<QString>("text");
        // "restart now" sends one SOC_OTA_REBOOT; "later" sends none and tells the user to
        // restart.
        QTest::newRow("restart now") << true << 1 << "Update installed. The transmitter is restarting...";
        QTest::newRow("later") << false << 0 << "Update installed.\nRestart the transmitter to apply it.";
    }

    // A finished A/B install restarts the transmitter only when the user says so, once.
    void abRestartAfterInstall()
    {
        QFETCH(bool, yes);
        QFETCH(int, reboots);
        QFETCH(QString, text);
        SimulatedTransmitter tx;
        QVERIFY(c()->connectTransmitter(tx.portName(), FirmwareUpdateProcedure::Baud));
        proc()->setTarget(corvane::FirmwareTransmitterSoftwareV2);
        tx.scriptReplies("SOC_OTA_CHECK", { "SOC_OTA_CHECK:{\"ok\":true,\"current_version\":\"1.0\","
                                            "\"latest_version\":\"1.1\",\"update_available\":true}\r\n" });
        tx.scriptReplies("SOC_OTA_START", { "SOC_OTA_START:{\"ok\":true}\r\n" });
        tx.scriptReplies("SOC_OTA_STATUS", { "SOC_OTA_STATUS:{\"state\":\"success\"}\r\n" });
        proc()->start();
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, Patience);
        m_questions.clear();
        proc()->answerQuestion(true);
        // Two status polls reach the success reply, which raises the restart question with the bar
        // at 100.
        tick(2);
        QTRY_COMPARE_WITH_TIMEOUT(m_questions.size(), 1, Patience);
        QCOMPARE(m_questions.first().kind, FirmwareQuestion::RestartAfterInstall);
        QCOMPARE(lastReport().progress, 100);
        // Nothing restarts while the question is open.
        QTest::qWait(20);
        tx.process();
        QCOMPARE(tx.lineCount("SOC_OTA_REBOOT"), 0);
        // The answer ends the run synchronously in Done.
        proc()->answerQuestion(yes);
        QCOMPARE(proc()->state(), corvane::FirmwareDone);
        QCOMPARE(lastReport().text, text);
        if (yes)
            QVERIFY(tx.waitFor([&] { return tx.lineCount("SOC_OTA_REBOOT") == 1; }));
        // Answers after the first change nothing.
        proc()->answerQuestion(true);
        QTest::qWait(20);
        tx.process();
        // The reboot count is checked again after a second Yes and a wait, so the first answer
        // alone decides it.
        QCOMPARE(tx.lineCount("SOC_OTA_REBOOT"), reboots);
    }
};

OSTRA_TEST_MAIN_CORE(TestFirmwareUpdateProcedure)
#include "tst_firmwareupdateprocedure.moc"
