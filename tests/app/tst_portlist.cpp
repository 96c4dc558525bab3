/*
 * Drives each of the program's serial-port lists with fixed port sets and checks which port each
 * list chooses, marks as held, and enables its button for. open() builds the widget that owns a
 * list and finds its combo box and action button, by object name or, for most dialogs, by the
 * first QComboBox and a button's text. Every test acts on the resulting PortList. Ports fixed
 * through SerialPortLister stay in force until cleanup() restores the system listing after each
 * test function. Tests that connect a device use a PtyDevice, so there is a real path to open.
 */
#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSerialPort>
#include <QTest>

#include <memory>

#include "app/onboardingwizard.h"
#include "bridge/corvanecontroller.h"
#include "bridge/corvaneserialport.h"
#include "firmware/dialogs/firmwareupdatedialog.h"
#include "firmware/dialogs/receiverv4updatedialog.h"
#include "firmware/firmwareupdateprocedure.h"
#include "heli/helicoptersetupwidget.h"
#include "motion/motionsystemcontroller.h"
#include "motion/pages/motionsystemwidget.h"
#include "ostraui/theme.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/settingsfile.h"
#include "receiver/radiocalibrationdialog.h"
#include "receiver/receiversettingspanel.h"
#include "support/ptydevice.h"
#include "support/testenvironment.h"
#include "support/transmitrig.h"
#include "support/widgets/themedrender.h"
#include "support/widgets/widgetlookup.h"

using corvane::SerialPortEntry;
using corvane::SerialPortLister;

namespace {

// Tests carry these values through QTest data as int and cast them back with List(list), so open()
// must handle every value.
enum List { SetupGuide, MotionPage, RadioCalibration, ReceiverFirmware, ReceiverV4, ReceiverUsbCable, HelicopterPage };

// One port list as the user meets it: the list, the button that acts on its port, and what owns them.
struct PortList
{
    // The combo and button below are children found inside this widget, so they are valid only
    // while this PortList keeps the owner alive.
    std::unique_ptr<QWidget> owner;
    // Stays null if the lookup finds no combo; the tests check this before using it.
    QComboBox *combo = nullptr;
    QPushButton *action = nullptr;
};

// Returns the first descendant button whose text matches exactly, in findChildren order, or null
// if none does.
QPushButton *buttonNamed(QWidget *owner, const QString &text)
{
    for (QPushButton *button : owner->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// Each case builds the owner first and then looks inside it. Cases that return early use object
// names or their own button text; the rest fall through to the shared lookup at the end.
PortList open(List list, corvane::CorvaneController *controller, corvane::MotionSystemController *motion)
{
    PortList shown;
    switch (list) {
    case SetupGuide:
        shown.owner = std::make_unique<corvane::OnboardingWizard>(controller, nullptr);
        // Called before the lookups, which search the wizard's children by object name.
        static_cast<corvane::OnboardingWizard *>(shown.owner.get())->finishPages();
        shown.combo = shown.owner->findChild<QComboBox *>(QStringLiteral("guidePortCombo"));
        shown.action = shown.owner->findChild<QPushButton *>(QStringLiteral("guideTransmitterBtn"));
        return shown;
    case MotionPage:
        shown.owner = std::make_unique<corvane::MotionSystemWidget>(motion);
        // The widget gets the bridge controller only through this call, which is made before its
        // list and button are looked up.
        static_cast<corvane::MotionSystemWidget *>(shown.owner.get())->followPortsOf(controller);
        shown.combo = shown.owner->findChild<QComboBox *>(QStringLiteral("portList"));
        shown.action = shown.owner->findChild<QPushButton *>(QStringLiteral("connectButton"));
        return shown;
    case RadioCalibration:
        shown.owner = std::make_unique<corvane::RadioCalibrationDialog>(controller);
        break;
    case ReceiverFirmware:
        shown.owner = std::make_unique<corvane::FirmwareUpdateDialog>(controller, corvane::FirmwareReceiver);
        break;
    case ReceiverV4:
        shown.owner = std::make_unique<corvane::ReceiverV4UpdateDialog>(controller);
        // Takes the dialog's first combo box, and the button labelled "Update" rather than
        // "Connect".
        shown.combo = shown.owner->findChild<QComboBox *>();
        shown.action = buttonNamed(shown.owner.get(), QStringLiteral("Update"));
        return shown;
    case ReceiverUsbCable:
        shown.owner = std::make_unique<corvane::ReceiverSettingsPanel>(controller);
        break;
    case HelicopterPage:
        shown.owner = std::make_unique<corvane::HelicopterSetupWidget>(controller);
        // Leaves action null, which is why this page is absent from the tests that need a button.
        shown.combo = shown.owner->findChild<QComboBox *>(QStringLiteral("transmitterPort"));
        return shown;
    }
    // Reached by RadioCalibration, ReceiverFirmware and ReceiverUsbCable: the first combo box and
    // the "Connect" button.
    shown.combo = shown.owner->findChild<QComboBox *>();
    shown.action = buttonNamed(shown.owner.get(), QStringLiteral("Connect"));
    return shown;
}

// Sets only the name and vendor id. The default vendor id of 0 makes ttyS0 the on-board port; the
// tests give USB ports 0x2E8A.
SerialPortEntry entry(const QString &name, quint16 vendorId = 0)
{
    SerialPortEntry port;
    port.portName = name;
    port.vendorId = vendorId;
    return port;
}

} // namespace

class TestPortList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        ostra::installTheme(*qApp);
        // The V4 dialog looks up the latest release at once: nothing answers here.
        corvane::SettingsFile().setValue(QLatin1String(corvane::FirmwareUpdateProcedure::BaseUrlSetting),
                             QStringLiteral("http://127.0.0.1:1/"));
    }
    // Runs after every test function, so one test's fixed ports never reach the next.
    void cleanup() { SerialPortLister::useSystemPorts(); }

    // A list with only an on-board UART offers it to no one: its placeholder stays chosen and the
    // button waits until the user picks the port by hand. A USB serial port is chosen at once.
    void onBoardPortIsNotOffered_data()
    {
        // The list travels as an int and is cast back to List in the test.
        QTest::addColumn<int>("list");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<bool>("usb");
        const struct
        {
            const char *name;
            List list;
            const char *placeholder;
        } lists[] = {{"setup guide", SetupGuide, "Choose QOR Transmitter"},
                     {"motion page", MotionPage, "Choose QOR Motion Controller"},
                     {"radio calibration", RadioCalibration, "Choose QOR Receiver"},
                     {"receiver firmware", ReceiverFirmware, "Choose QOR Receiver"},
                     {"receiver V4", ReceiverV4, "Choose the cable's port"},
                     {"receiver USB cable", ReceiverUsbCable, "Choose the receiver's port"}};
        for (const auto &row : lists) {
            // Two rows per list, twelve in all. The part of the tag before the comma later names
            // the saved picture.
            QTest::addRow("%s, on-board only", row.name) << int(row.list) << row.placeholder << false;
            QTest::addRow("%s, with USB", row.name) << int(row.list) << row.placeholder << true;
        }
    }

    void onBoardPortIsNotOffered()
    {
        QFETCH(int, list);
        QFETCH(QString, placeholder);
        QFETCH(bool, usb);
        // ttyS0 keeps vendor id 0; ttyACM3 is added only in the USB rows.
        QList<SerialPortEntry> ports{entry(QStringLiteral("ttyS0"))};
        if (usb)
            ports.append(entry(QStringLiteral("ttyACM3"), 0x2E8A));
        SerialPortLister::setFixedPorts(ports);
        corvane::CorvaneController controller;
        corvane::MotionSystemController motion;
        PortList shown = open(List(list), &controller, &motion);
        // Fails the row rather than crashing if either lookup found nothing.
        QVERIFY(shown.combo && shown.action);
        QVERIFY(shown.combo->isEnabled());

        if (usb) {
            // With a USB port present, the placeholder is not merely unselected but absent from
            // the list.
            QCOMPARE(shown.combo->currentData().toString(), QStringLiteral("ttyACM3"));
            QCOMPARE(shown.combo->findText(placeholder), -1);
            QVERIFY(shown.action->isEnabled());
            return;
        }
        // The placeholder sits at index 0 with empty data, and the button stays disabled.
        QCOMPARE(shown.combo->currentIndex(), 0);
        QCOMPARE(shown.combo->currentText(), placeholder);
        QVERIFY(shown.combo->currentData().toString().isEmpty());
        QVERIFY(!shown.action->isEnabled());
        // The list's card or row, as the user meets it.
        QWidget *card = shown.combo->parentWidget();
        // At least 640 wide, and as tall as the card asks, so narrow cards still give a readable
        // picture.
        card->resize(std::max(card->width(), 640), card->sizeHint().height());
        // The tag "radio calibration, on-board only" becomes "radio calibration", then
        // "radio-calibration", so the file is named portlist-radio-calibration.
        QVERIFY(card->grab().save(ostratest::themedPicture(
            "app", QStringLiteral("portlist-%1").arg(QString::fromLatin1(QTest::currentDataTag()).section(',', 0, 0).replace(' ', '-')))));
        // Picked on purpose, the on-board port is taken.
        QTest::keyClick(shown.combo, Qt::Key_Down);
        // One step down from the placeholder at index 0 reaches ttyS0, the only other entry.
        QCOMPARE(shown.combo->currentData().toString(), QStringLiteral("ttyS0"));
        QVERIFY(shown.action->isEnabled());
    }

    // A device connected elsewhere (another page, the phone) on a port picked by hand: every list
    // that offers its port shows that port, not its prompt or another USB port, also a list filled
    // before the port appeared.
    void connectedPortIsShown_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<bool>("receiver");
        // receiver false means the transmitter is connected; true means the receiver.
        QTest::newRow("setup guide") << int(SetupGuide) << false;
        QTest::newRow("helicopter page") << int(HelicopterPage) << false;
        QTest::newRow("radio calibration") << int(RadioCalibration) << true;
        QTest::newRow("receiver firmware") << int(ReceiverFirmware) << true;
        QTest::newRow("receiver USB cable") << int(ReceiverUsbCable) << true;
    }

    void connectedPortIsShown()
    {
        QFETCH(int, list);
        QFETCH(bool, receiver);
        ostratest::PtyDevice device;
        QVERIFY(device.isOpen());
        SerialPortLister::setFixedPorts({entry(QStringLiteral("ttyACM3"), 0x2E8A)});
        corvane::CorvaneController controller;
        corvane::MotionSystemController motion;
        // Opened while only ttyACM3 is listed, so this list must still move to the device's port
        // after the connection.
        const PortList before = open(List(list), &controller, &motion);
        // The device's port now comes first, ahead of the USB port the lists would otherwise
        // choose.
        SerialPortLister::setFixedPorts({entry(device.slavePath()), entry(QStringLiteral("ttyACM3"), 0x2E8A)});
        QVERIFY(receiver ? controller.connectReceiver(device.slavePath(), 115200)
                         : controller.connectTransmitter(device.slavePath(), 115200));
        const PortList after = open(List(list), &controller, &motion);
        // The list opened before the connection and the one opened after it must both show the
        // connected path.
        for (const PortList *shown : {&before, &after})
            QCOMPARE(shown->combo->currentData().toString(), device.slavePath());
    }

    // The port the other device of this program holds is listed as in use by it, and neither
    // the list nor the keyboard chooses it; the V4 update frees the receiver console's port itself.
    void heldPortIsMarked_data()
    {
        QTest::addColumn<int>("list");
        QTest::addColumn<bool>("receiverHolds");
        QTest::addColumn<QString>("holder"); // empty: not marked
        QTest::addColumn<bool>("heldLater"); // the device connects while the list is open
        QTest::newRow("setup guide") << int(SetupGuide) << true << "QOR Receiver" << false;
        QTest::newRow("helicopter page") << int(HelicopterPage) << true << "QOR Receiver" << false;
        QTest::newRow("radio calibration") << int(RadioCalibration) << false << "QOR Transmitter" << false;
        QTest::newRow("receiver firmware") << int(ReceiverFirmware) << false << "QOR Transmitter" << false;
        QTest::newRow("receiver USB cable") << int(ReceiverUsbCable) << false << "QOR Transmitter" << false;
        QTest::newRow("receiver V4, transmitter's port") << int(ReceiverV4) << false << "QOR Transmitter" << false;
        // This is the only row with an empty holder: the held port is neither marked nor avoided.
        QTest::newRow("receiver V4, receiver console's port") << int(ReceiverV4) << true << "" << false;
        QTest::newRow("motion page") << int(MotionPage) << false << "QOR Transmitter" << false;
        QTest::newRow("motion page, receiver connects later") << int(MotionPage) << true << "QOR Receiver" << true;
    }

    void heldPortIsMarked()
    {
        QFETCH(int, list);
        QFETCH(bool, receiverHolds);
        QFETCH(QString, holder);
        QFETCH(bool, heldLater);
        ostratest::PtyDevice device;
        const QString held = device.slavePath();
        SerialPortLister::setFixedPorts({entry(held, 0x2E8A), entry(QStringLiteral("ttyACM3"), 0x2E8A)});
        corvane::CorvaneController controller;
        corvane::MotionSystemController motion;
        // Connects the held path as the receiver or the transmitter, following the row.
        const auto connectHolder = [&] {
            return receiverHolds ? controller.connectReceiver(held, 115200) : controller.connectTransmitter(held, 115200);
        };
        // When heldLater is false, the connection is made before open(). When it is true, the ||
        // short-circuits and nothing connects here.
        QVERIFY(heldLater || connectHolder());
        PortList shown = open(List(list), &controller, &motion);
        // The converse of the check above: only heldLater rows connect after the list exists.
        QVERIFY(!heldLater || connectHolder());
        const int index = shown.combo->findData(held);
        QVERIFY(index >= 0);
        const bool marked = !holder.isEmpty();
        // For example " (in use by the QOR Receiver)". When the port is unmarked, neither this
        // suffix nor any other "in use" text may appear.
        QCOMPARE(shown.combo->itemText(index).endsWith(QStringLiteral(" (in use by the %1)").arg(holder)), marked);
        QCOMPARE(shown.combo->itemText(index).contains(QLatin1String("in use")), marked);
        // The held port is current exactly when it is not marked.
        QCOMPARE(shown.combo->currentData().toString() == held, !marked);
        if (!marked)
            return;
        // Only this row saves a picture of the open popup, so it is made once.
        if (list == ReceiverFirmware) {
            // The list open, as the user meets the port in use.
            shown.owner->show();
            QVERIFY(QTest::qWaitForWindowExposed(shown.owner.get()));
            shown.combo->showPopup();
            QWidget *popup = shown.combo->view()->window();
            QTRY_VERIFY(popup->isVisible());
            QImage picture = shown.owner->grab().toImage();
            // The popup is a separate top-level window, so it is drawn onto the owner's image at
            // the difference of their positions.
            QPainter(&picture).drawImage(popup->pos() - shown.owner->pos(), popup->grab().toImage());
            QVERIFY(picture.save(ostratest::themedPicture("app", "portlist-held")));
            shown.combo->hidePopup();
        }
        // Five steps up and down from the current entry. After each one, the held port must still
        // not be chosen.
        for (Qt::Key key : {Qt::Key_Up, Qt::Key_Up, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up}) {
            QTest::keyClick(shown.combo, key);
            QVERIFY(shown.combo->currentData().toString() != held);
        }
    }

    // While the car is driven no port list is listed on the tick's thread: a Refresh shows what
    // the program knew at once, and a port plugged in since once a listing on a worker has ended.
    void refreshWhileTransmitting_data()
    {
        QTest::addColumn<int>("list");
        QTest::newRow("setup guide") << int(SetupGuide);
        QTest::newRow("motion page") << int(MotionPage);
        QTest::newRow("radio calibration") << int(RadioCalibration);
        QTest::newRow("receiver firmware") << int(ReceiverFirmware);
        QTest::newRow("receiver V4") << int(ReceiverV4);
        QTest::newRow("receiver USB cable") << int(ReceiverUsbCable);
        QTest::newRow("helicopter page") << int(HelicopterPage);
    }

    void refreshWhileTransmitting()
    {
        QFETCH(int, list);
        // Its controller drives the car, so the listing below happens while the program is
        // transmitting.
        ostratest::TransmitRig rig;
        // The rig starts from a fresh installation: nothing answers the V4 dialog here either.
        corvane::SettingsFile().setValue(QLatin1String(corvane::FirmwareUpdateProcedure::BaseUrlSetting),
                                         QStringLiteral("http://127.0.0.1:1/"));
        corvane::CorvaneController *controller = rig.controller.get();
        const SerialPortEntry known = entry(QStringLiteral("ttyACM3"), 0x2E8A);
        SerialPortLister::setFixedPorts({known});
        corvane::MotionSystemController motion;
        PortList shown = open(List(list), controller, &motion);
        QVERIFY(shown.combo->findData(known.portName) >= 0);
        // The car starts only after the list has been filled with the known port.
        QVERIFY(rig.startCar());
        const QString plugged = QStringLiteral("ttyACM4");
        SerialPortLister::setFixedPorts({known, entry(plugged, 0x2E8A)});
        // The setup guide's refresh button is found by object name; every other list's is found by
        // its "Refresh" text.
        QPushButton *refresh = list == SetupGuide
                                   ? shown.owner->findChild<QPushButton *>(QStringLiteral("guideRefreshPortsBtn"))
                                   : buttonNamed(shown.owner.get(), QStringLiteral("Refresh"));
        QVERIFY(refresh);
        refresh->click();
        // Straight after the click, only what was already known shows; the new port is still
        // absent.
        QCOMPARE(shown.combo->findData(plugged), -1);
        QVERIFY(shown.combo->findData(known.portName) >= 0);
        // Waits for the worker's listing to end and bring in ttyACM4.
        QTRY_VERIFY(shown.combo->findData(plugged) >= 0);
        // The refresh must not have stopped the transmitting controller.
        QVERIFY(controller->isRunning());
    }

    // A port the system refuses is named with the reason, once the attempts are over.
    void refusedPortNamesReason()
    {
        ostratest::PtyDevice device;
        // Holding the pty open in this process is what makes the program's own open fail.
        QSerialPort otherProgram(device.slavePath());
        QVERIFY(otherProgram.open(QIODevice::ReadWrite));
        SerialPortLister::setFixedPorts({entry(device.slavePath(), 0x2E8A)});
        corvane::CorvaneController controller;
        corvane::MotionSystemController motion;
        PortList shown = open(ReceiverFirmware, &controller, &motion);
        // The single USB port is chosen at once, so the Connect click targets it.
        QCOMPARE(shown.combo->currentData().toString(), device.slavePath());
        shown.action->click();
        QVERIFY(!controller.isReceiverConnected());
        const QString reason = controller.receiverPort()->openError();
        QVERIFY(reason.contains(QLatin1String("it may be in use by another application")));
        // The label joins the port path and the controller's own open error into one sentence.
        QVERIFY(ostratest::withText<QLabel>(shown.owner.get(),
                                            QStringLiteral("Could not connect to %1. %2").arg(device.slavePath(), reason)));
    }

    // Renders dark-theme twins of the pictures saved by these two tests.
    void darkTheme() { QVERIFY(ostratest::renderDarkTwin("app", {"onBoardPortIsNotOffered", "heldPortIsMarked"})); }
};

OSTRA_TEST_MAIN_WIDGETS(TestPortList)
#include "tst_portlist.moc"
