/*
 * Tests the receiver V4 firmware update dialog against a local HTTP server serving the published
 * release files, a simulated V4 receiver on a fixed serial port list, and a controller built fresh
 * for each test. init clears the settings, points the update procedure's base URL at the server
 * and lists the receiver's port; cleanup waits for background threads before destroying the
 * controller, the receiver and the server. publish fills the served files and fileRequests counts
 * the requests made for one of them. Tests drive the dialog by button text and read its status
 * label, log and labels, waiting up to Patience for work done on its threads.
 */
#include "firmware/dialogs/receiverv4updatedialog.h"

#include "bridge/corvanecontroller.h"
#include "firmware/firmwareupdateprocedure.h"
#include "messageboxanswerer.h"
#include "ostraui/theme.h"
#include "platform/process/backgroundthreads.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/settingsfile.h"
#include "support/httpserver.h"
#include "support/simulatedtransmitter.h"
#include "support/simulatedv4receiver.h"
#include "support/testenvironment.h"
#include "support/v4firmwareimage.h"
#include "support/widgets/themedrender.h"
#include "support/widgets/widgetlookup.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <memory>

#include <sys/stat.h>

using corvane::CorvaneController;
using corvane::ReceiverV4UpdateDialog;
using corvane::SerialPortEntry;
using corvane::SerialPortLister;
using ostratest::HttpServer;
using ostratest::MessageBoxAnswerer;
using ostratest::SimulatedV4Receiver;
using ostratest::V4BoardModel;

namespace {

// Timeout in milliseconds for every wait on the dialog's background work.
constexpr int Patience = 20000;
// Path under the base URL where the served release files live.
const QString Release = QStringLiteral("/qor-receiver-firmware-updater/main/v4/");

QString picture(const QString &name) { return ostratest::themedPicture("firmware", name); }

// The dialog with its file dialog answered by the test.
class TestedDialog : public ReceiverV4UpdateDialog
{
public:
    using ReceiverV4UpdateDialog::ReceiverV4UpdateDialog;
    // The path the dialog receives when it asks for a file; empty unless a test sets it.
    QString file;

protected:
    // Replaces the file dialog, so a test picks the file without any user interaction.
    QString askForFirmwareFile() override { return file; }
};

QPushButton *button(QDialog &dialog, const QString &text) { return ostratest::withText<QPushButton>(&dialog, text); }

// The status label and the log are found by object name, the port list as the dialog's first combo
// box.
QString status(QDialog &dialog) { return dialog.findChild<QLabel *>("statusLabel")->text(); }
QString log(QDialog &dialog) { return dialog.findChild<QPlainTextEdit *>("log")->toPlainText(); }
QComboBox *ports(QDialog &dialog) { return dialog.findChild<QComboBox *>(); }

bool hasLabel(QDialog &dialog, const QString &text) { return ostratest::withText<QLabel>(&dialog, text); }

// toJson writes indented JSON by default.
QByteArray json(const QJsonObject &object) { return QJsonDocument(object).toJson(); }

} // namespace

class TestReceiverV4UpdateDialog : public QObject
{
    Q_OBJECT

    std::unique_ptr<HttpServer> m_http;
    // Keyed by path without its query, as the handler looks files up.
    QHash<QString, QByteArray> m_files;
    std::unique_ptr<CorvaneController> m_controller;
    std::unique_ptr<SimulatedV4Receiver> m_receiver;
    CorvaneController *c() { return m_controller.get(); }

    // VERSION.md is always served; the image and its description, built from the image with
    // binVersion, only when an image is given. Served files stay until the next init clears them.
    void publish(const QByteArray &version, const QByteArray &bin = QByteArray(), const QString &binVersion = "1.3.0")
    {
        m_files.insert(Release + "VERSION.md", HttpServer::ok(version));
        if (!bin.isEmpty()) {
            m_files.insert(Release + "firmware.bin", HttpServer::ok(bin));
            m_files.insert(Release + "firmware.json", HttpServer::ok(json(ostratest::v4DescriptionOf(bin, binVersion))));
        }
    }

    void listPorts(const QList<SerialPortEntry> &extra = {})
    {
        QList<SerialPortEntry> list = extra;
        // The receiver's port is appended after the extra entries, with the vendor id the port
        // picker prefers, as portList shows.
        list.append({ m_receiver->portName(), "CP2102 USB to UART Bridge Controller", "Silicon Labs", 0x10C4, 0xEA60 });
        SerialPortLister::setFixedPorts(list);
    }

    int fileRequests(const char *name) const
    {
        int count = 0;
        for (const QString &request : m_http->requests)
            count += request.startsWith(Release + QLatin1String(name) + "?t=") ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase() { ostra::installTheme(*qApp); }

    void init()
    {
        corvane::SettingsFile().remove(QString());
        m_files.clear();
        m_http = std::make_unique<HttpServer>();
        // Requests carry a cache-busting query.
        m_http->handler = [this](const QString &path) {
            return m_files.value(path.section('?', 0, 0), HttpServer::ok("not found", 404));
        };
        // Written after the settings are cleared, so every download in the test goes to this
        // test's server.
        corvane::SettingsFile().setValue(QLatin1String(corvane::FirmwareUpdateProcedure::BaseUrlSetting), m_http->baseUrl());
        m_receiver = std::make_unique<SimulatedV4Receiver>();
        listPorts();
        // The controller is made last, after the port list is fixed.
        m_controller = std::make_unique<CorvaneController>();
    }

    void cleanup()
    {
        // Background threads finish first, so no worker still runs when the objects it talks to
        // are destroyed.
        corvane::waitForBackgroundThreads();
        m_controller.reset();
        m_receiver.reset();
        m_http.reset();
        // Later tests see the system's ports again.
        SerialPortLister::useSystemPorts();
    }

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("order");
        // Parts are compared as numbers: 10 is greater than 9, although "1.1" sorts before "1.9"
        // as text.
        QTest::newRow("numeric, not text") << "1.10.0" << "1.9.2" << 1;
        QTest::newRow("older") << "1.2.0" << "1.3.0" << -1;
        // The extra part decides when all shared parts are equal.
        QTest::newRow("longer wins") << "1.3.0.1" << "1.3" << 1;
        // "x" reads as 0, so this compares as 1.0.5 against 1.0.4.
        QTest::newRow("not a number is 0") << "1.x.5" << "1.0.4" << 1;
    }

    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, order);
        QCOMPARE(ReceiverV4UpdateDialog::compareVersions(a, b), order);
        // Each pair is checked both ways, so the order must be antisymmetric.
        QCOMPARE(ReceiverV4UpdateDialog::compareVersions(b, a), -order);
    }

    void portList_data()
    {
        QTest::addColumn<QList<SerialPortEntry>>("list");
        QTest::addColumn<QString>("picked");
        const SerialPortEntry acm { "/dev/ttyACM0", "Board CDC", "Raspberry Pi", 0x2E8A, 0x00C0 };
        // The entry with the preferred vendor id is picked although it comes second.
        QTest::newRow("by vendor id") << QList<SerialPortEntry>({ acm, { "/dev/ttyUSB3", "", "", 0x10C4, 1 } }) << "/dev/ttyUSB3";
        // When no entry has that vendor id, the first one is picked.
        QTest::newRow("else the first") << QList<SerialPortEntry>({ acm, { "/dev/ttyS0", "", "", 0, 0 } }) << "/dev/ttyACM0";
    }

    void portList()
    {
        QFETCH(QList<SerialPortEntry>, list);
        QFETCH(QString, picked);
        SerialPortLister::setFixedPorts(list);
        ReceiverV4UpdateDialog dialog(c());
        QCOMPARE(ports(dialog)->currentData().toString(), picked);

        // No port left: nothing to read or flash.
        SerialPortLister::setFixedPorts({});
        // After Refresh finds no port, both actions are disabled.
        button(dialog, "Refresh")->click();
        QVERIFY(!button(dialog, "Check version")->isEnabled());
        QVERIFY(!button(dialog, "Update")->isEnabled());
    }

    void latestRelease_data()
    {
        QTest::addColumn<QByteArray>("published");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("logged");
        // Surrounding whitespace and a leading "v" are dropped, and only the first line is used as
        // the version.
        QTest::newRow("leading v") << QByteArray(" v4.6.0 \nNotes follow\n") << "4.6.0" << "Latest release on GitHub: 4.6.0";
        QTest::newRow("none") << QByteArray() << "none published yet" << "No V4 release is published on GitHub yet.";
        // 5000 characters is over the 32-character limit the log names.
        QTest::newRow("5000 digits") << QByteArray(5000, '4') << "no usable version published"
                                     << "The published release's version is too long (5000 characters, at most 32).";
        QTest::newRow("a zero-width space") << QByteArray("4.2\u200b") << "no usable version published"
                                            << "The published release's version holds invisible characters";
    }

    void latestRelease()
    {
        QFETCH(QByteArray, published);
        QFETCH(QString, shown);
        QFETCH(QString, logged);
        // With nothing published, VERSION.md answers 404.
        if (!published.isEmpty())
            publish(published);
        ReceiverV4UpdateDialog dialog(c());
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(dialog, shown), Patience);
        QVERIFY(log(dialog).contains(logged));
        // Building the dialog fetches VERSION.md exactly once, whatever the file holds.
        QCOMPARE(fileRequests("VERSION.md"), 1);
    }

    void transmitterPortRefused()
    {
        ostratest::SimulatedTransmitter tx;
        QVERIFY(c()->connectTransmitter(tx.portName(), 115200));
        listPorts({ { tx.portName(), "QOR Transmitter", "", 0x2E8A, 0x000A } });
        ReceiverV4UpdateDialog dialog(c());
        // The transmitter's port is picked explicitly, since the picker would prefer the
        // receiver's vendor id.
        ports(dialog)->setCurrentIndex(0);
        for (const char *action : { "Check version", "Update" }) {
            button(dialog, action)->click();
            QCOMPARE(status(dialog), QString("%1 is the QOR transmitter's port. Pick the receiver cable's port.").arg(tx.portName()));
        }
        // Both refusals leave the transmitter connection open.
        QVERIFY(c()->isSerialConnected());
    }

    // A console closed while its last bytes still go out holds the port until they are out; the
    // flasher waits for it on its own thread.
    void receiverConsoleClosedThenBoardRead_data()
    {
        QTest::addColumn<QByteArray>("lastWords");
        QTest::newRow("console idle") << QByteArray();
        QTest::newRow("console still sending") << QByteArray(256 * 1024, '\n');
    }

    void receiverConsoleClosedThenBoardRead()
    {
        QFETCH(QByteArray, lastWords);
        // A hardware name that is not a V4 makes the read log a warning without stopping it.
        m_receiver->board().hardware = "QOR-RX-G0";
        QVERIFY(c()->connectReceiver(m_receiver->portName(), 115200));
        ReceiverV4UpdateDialog dialog(c());
        // The whole buffer is queued, so in the second row the console still has bytes to send
        // when Check version closes it.
        QCOMPARE(c()->receiverWrite(lastWords), qint64(lastWords.size()));
        button(dialog, "Check version")->click();
        // Check version closes the receiver console before it reads the board.
        QVERIFY(!c()->isReceiverConnected());
        QVERIFY(log(dialog).contains(QString("Closed the receiver console on %1.").arg(m_receiver->portName())));
        // Reading cannot be cancelled.
        dialog.reject();
        // After reject the read still completes and shows the version.
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QString("The receiver runs 1.2.0."), Patience);
        QVERIFY(log(dialog).contains("Warning: the board reports \"QOR-RX-G0\", not a V4."));
        // What the board says is never read as markup.
        for (QLabel *label : dialog.findChildren<QLabel *>()) {
            // The version label and the status label must be plain text.
            if (label->text() == "1.2.0" || label == dialog.findChild<QLabel *>("statusLabel"))
                QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }

    // A whole update; Cancel while pages are written is ignored.
    void updateFromRelease()
    {
        // Two pages of 2048 bytes each.
        const QByteArray bin = ostratest::v4FirmwareBytes(2 * 2048);
        publish("1.3.0", bin);
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        ReceiverV4UpdateDialog dialog(c());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(dialog, "1.3.0"), Patience);
        QList<int> bar;
        // Every progress value is recorded, so intermediate steps can be checked later.
        connect(dialog.findChild<QProgressBar *>(), &QProgressBar::valueChanged, this, [&bar](int v) { bar << v; });
        button(dialog, "Update")->click();
        QTRY_VERIFY_WITH_TIMEOUT(status(dialog).startsWith("Writing the firmware… page"), Patience);
        QVERIFY(status(dialog).endsWith(" of 2. Don't unplug the receiver."));
        // Cancel during page writing is ignored: the dialog stays open and keeps writing.
        dialog.reject();
        QVERIFY(dialog.isVisible());
        QVERIFY(status(dialog).startsWith("Writing the firmware… page"));

        QTRY_VERIFY_WITH_TIMEOUT(status(dialog).startsWith("Updated to 1.3.0. Now power-cycle the receiver once"), Patience);
        // Only the image's length is compared; the rest of the flash is not checked.
        QCOMPARE(m_receiver->board().flash.left(bin.size()), bin);
        // Two pages: 5 + done × 90 / 2.
        for (int value : { 5, 50, 95, 97, 100 })
            QVERIFY2(bar.contains(value), qPrintable(QString::number(value)));
        // One completion message is asked, answered Ok by the answerer.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.asked.size(), 1, Patience);
        QVERIFY(answerer.asked.first().startsWith("Update complete|The receiver runs 1.3.0.\n\nPower-cycle it once now"));

        // The kept image goes again without a download; this time the board stays silent until
        // the power cycle, and Cancel during that wait ends the run.
        m_receiver->board().mode = V4BoardModel::Off;
        button(dialog, "Reinstall")->click();
        QFrame *panel = dialog.findChild<QFrame *>("powerCycle");
        QTRY_VERIFY_WITH_TIMEOUT(panel->isVisible(), Patience);
        QCOMPARE(status(dialog), QString("Power-cycle the board now"));
        dialog.reject();
        QVERIFY(dialog.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QString("Update failed: Cancelled."), Patience);
        QVERIFY(!panel->isVisible());
        // Two runs but one download of the image.
        QCOMPARE(fileRequests("firmware.bin"), 1);
    }

    // Destroyed while pages are written (the program quitting under it): the destructor neither
    // waits for the run nor runs events of its own; the run stops at its next page or wait on
    // its thread, page 0 left erased so the board stays in its boot loader, and the thread then
    // goes by itself, whether the board answers (from this event loop) or has gone silent.
    void destroyedWhileWritingPages_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("programEnds");
        QTest::newRow("board answers") << false << false;
        QTest::newRow("board falls silent") << true << false;
        // The program's end waits for the run to stop, and the thread is gone then.
        QTest::newRow("program ends") << false << true;
    }

    void destroyedWhileWritingPages()
    {
        QFETCH(bool, silent);
        QFETCH(bool, programEnds);
        // 120 pages make the run last long enough to delete the dialog in the middle of it.
        constexpr int Pages = 120;
        const QByteArray bin = ostratest::v4FirmwareBytes(Pages * 2048);
        publish("1.3.0", bin);
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        auto *dialog = new ReceiverV4UpdateDialog(c());
        dialog->show();
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(*dialog, "1.3.0"), Patience);
        button(*dialog, "Update")->click();
        // Waiting past page 0 ensures page 0 has already been erased when the dialog goes.
        QTRY_VERIFY_WITH_TIMEOUT(status(*dialog).startsWith("Writing the firmware… page")
                                     && !status(*dialog).startsWith("Writing the firmware… page 0 "), Patience);
        if (silent)
            m_receiver->board().mode = V4BoardModel::Off;
        // A QPointer becomes null when the thread object is destroyed, which shows that the thread
        // goes by itself.
        const QPointer<QThread> worker = dialog->findChild<QThread *>();
        QVERIFY(worker && worker->isRunning());
        int beats = 0;
        QTimer beat;
        connect(&beat, &QTimer::timeout, this, [&beats] { ++beats; });
        // A zero-interval timer counts turns of this event loop; no count after delete shows the
        // destructor processed no events.
        beat.start(0);
        delete dialog;
        QCOMPARE(beats, 0);
        if (programEnds) {
            // Waiting for background threads must return only after the run has stopped and its
            // thread is gone.
            corvane::waitForBackgroundThreads();
            QVERIFY(worker.isNull());
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), Patience);
            // The loop ran while the thread wound down, which the board's answers need.
            QVERIFY(beats > 0);
        }
        beat.stop();
        const QByteArray flash = m_receiver->board().flash;
        // Page 0 stays erased, all 0xFF, so the board stays in its boot loader.
        QCOMPARE(flash.left(2048), QByteArray(2048, char(0xFF)));
        // The last page was never written, so the run stopped early.
        QVERIFY(flash.mid((Pages - 1) * 2048, 2048) != bin.mid((Pages - 1) * 2048, 2048));
        QVERIFY(answerer.asked.isEmpty());
    }

    // A run that fails after erasing page 0 leaves the board without firmware in its boot loader,
    // and "On the receiver" says so; one that fails before keeps the version.
    void boardAfterAFailedUpdate_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("board");
        QTest::newRow("a page never verifies") << "corrupt" << "Update failed: Page 1 could not be programmed."
                                               << "no firmware (in the bootloader)";
        // Sent back to its firmware, which says what it runs; or says nothing, and so nothing is known.
        QTest::newRow("another chip: nothing erased")
            << "chip" << "Update failed: This is not a QOR receiver V4 (chip ID 0x460, expected 0x467). Nothing was "
                         "written. It was sent back to its firmware." << "1.2.0";
        QTest::newRow("another chip, silent") << "silent" << "" << "unknown";
    }

    void boardAfterAFailedUpdate()
    {
        QFETCH(QString, fault);
        QFETCH(QString, failure);
        QFETCH(QString, board);
        publish("1.3.0", ostratest::v4FirmwareBytes(3 * 2048));
        V4BoardModel &model = m_receiver->board();
        const QByteArray running = ostratest::v4FirmwareBytes(2048);
        // A one-page running image sits at the start of the flash, so a failure can be told apart
        // by whether it survives.
        model.flash.replace(0, running.size(), running);
        if (fault == "corrupt") {
            // Page 1 reads back corrupted for 4 reads, so its verification never passes.
            model.corruptPage = 1;
            model.corruptReads = 4;
        } else {
            model.chipId = QByteArray::fromHex("0460");
            // The chip id differs from the expected one; only the "chip" row's board still answers
            // for its version and hardware.
            model.answersVersion = model.answersHardware = fault == "chip";
        }
        ReceiverV4UpdateDialog dialog(c());
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(dialog, "1.3.0"), Patience);
        button(dialog, "Update")->click();
        // Waits for the "Try again" button, which appears after a failed run.
        QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Try again"), Patience);
        // The silent row has no expected status; only the board label is checked.
        if (!failure.isEmpty())
            QCOMPARE(status(dialog), failure);
        QVERIFY2(hasLabel(dialog, board), qPrintable(status(dialog)));
        dialog.resize(dialog.sizeHint());
        QVERIFY(dialog.grab().toImage().save(picture(QLatin1String("receiver-v4-dialog-failed-") + fault)));
        // Only the corrupt row erased page 0, left the board in its boot loader and logs that it
        // holds no firmware.
        QCOMPARE(log(dialog).contains("The board holds no firmware now"), fault == "corrupt");
        QCOMPARE(model.flash.left(2048) == running, fault != "corrupt");
        QCOMPARE(model.mode == V4BoardModel::Firmware, fault != "corrupt");
    }

    void upToDateAsks()
    {
        publish("1.2.0");
        MessageBoxAnswerer answerer(QMessageBox::No);
        ReceiverV4UpdateDialog dialog(c());
        button(dialog, "Check version")->click();
        QTRY_COMPARE_WITH_TIMEOUT(status(dialog), QString("The receiver runs 1.2.0."), Patience);
        QTRY_VERIFY_WITH_TIMEOUT(button(dialog, "Reinstall"), Patience);
        button(dialog, "Reinstall")->click();
        // Each asked entry holds the title and the text, joined by '|'.
        QCOMPARE(answerer.asked, QStringList({ "Up to date|The receiver already runs 1.2.0, the latest release. Install it again?" }));
        QCOMPARE(answerer.defaults, QList<QMessageBox::StandardButton>{QMessageBox::No});
        // Declining the reinstall requests no description file.
        QCOMPARE(fileRequests("firmware.json"), 0);
    }

    void localFile_data()
    {
        QTest::addColumn<QString>("image"); // "fitting", "oversized", "device" (/dev/zero), "pipe"
        QTest::addColumn<QString>("description"); // "none", "matching", "mismatching", "device"
        QTest::addColumn<QString>("message");
        const QString notAFile = QStringLiteral("fw.bin is a device or a pipe, not a firmware file.");
        QTest::newRow("no description") << "fitting" << "none" << "fw.bin needs its description file fw.json next to it.";
        // Only the prefix is given; the refusal reason follows it.
        QTest::newRow("refused") << "fitting" << "mismatching" << "fw.bin refused: ";
        QTest::newRow("accepted") << "fitting" << "matching" << "Ready to install 1.4.0 from the file.";
        // 64 MiB is over the 256 KB a board takes.
        QTest::newRow("an image larger than a board takes") << "oversized" << "matching"
                                                            << "fw.bin refused: The firmware file is larger than 256 KB.";
        QTest::newRow("a device as the image") << "device" << "matching" << notAFile;
        QTest::newRow("a pipe as the image") << "pipe" << "matching" << notAFile;
        QTest::newRow("a device as the description") << "fitting" << "device"
                                                     << "fw.bin needs its description file fw.json next to it.";
    }

    // A file is read on a worker, and only a regular one of a size an image may have, whole.
    void localFile()
    {
        QFETCH(QString, image);
        QFETCH(QString, description);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const QByteArray bin = ostratest::v4FirmwareBytes(3000);
        const QString binPath = dir.filePath("fw.bin");
        const QString descriptionPath = dir.filePath("fw.json");
        if (image == "device") {
            // A symbolic link named like an image but pointing at a device.
            QVERIFY(QFile::link("/dev/zero", binPath));
        } else if (image == "pipe") {
            // A named pipe with no writer; the expected message shows the dialog refuses it rather
            // than reading it.
            QCOMPARE(::mkfifo(QFile::encodeName(binPath).constData(), 0600), 0);
        } else {
            QFile file(binPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bin);
            // Sparse: it takes no room on the disk.
            QVERIFY(image != "oversized" || file.resize(64 * 1024 * 1024));
        }
        if (description == "device") {
            QVERIFY(QFile::link("/dev/zero", descriptionPath));
        } else if (description != "none") {
            QFile file(descriptionPath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A mismatching description is built from the first 2000 bytes only, so it fails to
            // match the 3000-byte image.
            file.write(json(ostratest::v4DescriptionOf(description == "matching" ? bin : bin.left(2000), "1.4.0")));
        }
        TestedDialog dialog(c());
        dialog.file = binPath;
        const QString before = status(dialog);
        button(dialog, "Use a file…")->click();
        // Nothing is read in the click, and Update waits for what is.
        QCOMPARE(status(dialog), before);
        QVERIFY(!button(dialog, "Update")->isEnabled());
        QTRY_VERIFY2_WITH_TIMEOUT(status(dialog).startsWith(message), qPrintable(status(dialog)), Patience);
        QVERIFY(button(dialog, "Update")->isEnabled());
        // The log names a refusal only for the rows whose message does.
        QCOMPARE(log(dialog).contains("File refused: "), message.contains(" refused: "));
        // The version with the file's name is shown only when the file was accepted.
        QCOMPARE(hasLabel(dialog, "1.4.0 (from fw.bin)"), message.startsWith("Ready"));
    }

    void render_data()
    {
        QTest::addColumn<bool>("running");
        QTest::newRow("idle") << false;
        QTest::newRow("power-cycle, then writing") << true;
    }

    // Idle; then one real run, shot while it waits for the power cycle and while it writes.
    void render()
    {
        QFETCH(bool, running);
        const QByteArray bin = ostratest::v4FirmwareBytes(2 * 2048);
        publish("1.3.0", bin);
        // The board is off, so the run stops at the power-cycle panel until it is powered.
        m_receiver->board().mode = V4BoardModel::Off;
        MessageBoxAnswerer answerer(QMessageBox::Ok);
        ReceiverV4UpdateDialog dialog(c());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY_WITH_TIMEOUT(hasLabel(dialog, "1.3.0"), Patience);
        const auto shoot = [&dialog](const char *name) {
            // Resized to its size hint before each grab, so every picture shows the whole dialog.
            dialog.resize(dialog.sizeHint());
            return dialog.grab().toImage().save(picture(QLatin1String("receiver-v4-dialog-") + name));
        };
        if (!running) {
            QVERIFY(shoot("idle"));
            return;
        }
        button(dialog, "Update")->click();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.findChild<QFrame *>("powerCycle")->isVisible(), Patience);
        QVERIFY(shoot("power-cycle"));
        // The power cycle lets the waiting run go on to writing.
        m_receiver->board().powerCycle();
        QTRY_VERIFY_WITH_TIMEOUT(status(dialog).startsWith("Writing the firmware… page 1 of 2"), Patience);
        QVERIFY(shoot("writing"));
        // Waits for the completion message, so the run ends before the dialog is destroyed.
        QTRY_COMPARE_WITH_TIMEOUT(answerer.asked.size(), 1, Patience);
    }

    void darkTheme() { QVERIFY(ostratest::renderDarkTwin("firmware", {"render", "boardAfterAFailedUpdate"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestReceiverV4UpdateDialog)
#include "tst_receiverv4updatedialog.moc"
