/*
 * Exercises the main window's launcher slots and checks what each one opens and stores. A
 * ModalScript polls for the topmost modal window and answers each window in turn with a scripted
 * step. Small helpers find buttons by text, read the active profile's axis record from disk and
 * list visible error boxes. Each test builds its own MainWindow, adds virtual devices or a
 * simulated transmitter where needed, then calls a slot directly or by name through the
 * meta-object system. Results are compared on both the running controller and the saved profile,
 * so the Apply or Save rows can be checked against the Cancel rows. UrlCatcher registers itself
 * for a URL scheme so that opened links are recorded rather than passed to the system.
 */
#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "app/mainwindow.h"
#include "bridge/corvanecontroller.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "firmware/dialogs/firmwareupdatedialog.h"
#include "heli/helicoptersetupwidget.h"
#include "app/onboardingwizard.h"
#include "ostraui/theme.h"
#include "ostraui/tickpace.h"
#include "platform/input/virtualinputbackend.h"
#include "profiles/profilemanager.h"
#include "platform/storage/settingsfile.h"
#include "receiver/ledconfigdialog.h"
#include "receiver/radiocalibrationdialog.h"
#include "support/simulatedtransmitter.h"
#include "support/testenvironment.h"
#include "support/widgets/modalanswerer.h"
#include "support/writesdone.h"

namespace {

// Acts on the modal windows a launcher opens, one step per window in the order they appear:
// a step runs when a window of its class is on top, and answers it.
class ModalScript : public QObject
{
public:
    // One scripted answer. className is matched with QObject::inherits, so a base name such as
    // QMessageBox also matches its subclasses, and act receives the matching window.
    struct Step
    {
        // Only the pointer is stored, so the string must outlive the script, which is why
        // firmwareHidesErrors keeps its QByteArray in a local.
        const char *className;
        std::function<void(QWidget *)> act;
    };

    // Polling starts at construction, so the script must exist before the launcher is called.
    // Every 5 ms it looks for the window the next step expects.
    explicit ModalScript(QList<Step> steps)
        : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalScript::poll);
        m_timer.start(5);
    }

    // True once every step has been taken for a window. Tests check it right after the launcher
    // returns, so a window that never appeared, or appeared in a different order, fails the test.
    bool done() const { return m_steps.isEmpty(); }

private:
    // Acts only on a new window: a visible active modal widget that is not the one last handled
    // and whose class matches the first remaining step. Anything else waits for the next tick. The
    // m_last check keeps a window that is still on top while its own step is pending from matching
    // a later step of the same class.
    void poll()
    {
        QWidget *window = QApplication::activeModalWidget();
        if (!window || !window->isVisible() || window == m_last || m_steps.isEmpty()
            || !window->inherits(m_steps.first().className))
            return;
        // Held by a QPointer, which becomes null when that window is deleted, so a later window
        // created at the same address is not mistaken for it.
        m_last = window;
        // Removed before its action runs, so done() already counts it and the next tick looks for
        // the following step.
        const Step step = m_steps.takeFirst();
        // Acted on from a call of its own, so what the step opens runs its own event loop.
        QTimer::singleShot(0, window, [step, window] { step.act(window); });
    }

    // Remaining steps in the order their windows are expected. Only the first one can match.
    QList<Step> m_steps;
    QPointer<QWidget> m_last;
    // A member, so polling stops when the script is destroyed at the end of the test.
    QTimer m_timer;
};

// Returns the first push button under window, in findChildren order, whose text is exactly equal
// to text, or nullptr if none matches. text() keeps any '&' mnemonic marker, so a label with a
// shortcut would not match.
QPushButton *button(QWidget *window, const QString &text)
{
    for (QPushButton *b : window->findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Reads the axisSettings object from the active profile's JSON file, after calling
// ostratest::writesDone. Tests therefore compare what is on disk rather than what the controller
// holds in memory.
QJsonObject storedAxisSettings(corvane::CorvaneController *controller)
{
    ostratest::writesDone();
    corvane::ProfileManager *store = controller->profileManager();
    QFile file(store->profileFilePath(store->activeProfileId()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Invalid JSON or a missing key also yields an empty object, so an empty result cannot tell
    // these cases apart from an unreadable file. driveSettings therefore checks for non-empty
    // before relying on it.
    return QJsonDocument::fromJson(file.readAll()).object().value("axisSettings").toObject();
}

// Collects only the visible message boxes carrying the error box's object name. Hidden boxes that
// are still parented to the window are left out, so counts reflect what is on screen.
QList<QMessageBox *> openErrorBoxes(MainWindow &window)
{
    QList<QMessageBox *> open;
    for (QMessageBox *box : window.findChildren<QMessageBox *>(QStringLiteral("corvaneErrorBox")))
        if (box->isVisible())
            open << box;
    return open;
}

} // namespace

// Takes the addresses the program hands to the system's web browser.
class UrlCatcher : public QObject
{
    Q_OBJECT
public:
    // Registers this object's open slot as the QDesktopServices handler for scheme, so opening
    // such a URL calls open instead of the system. The slot is named by string, so it must stay
    // declared under slots.
    explicit UrlCatcher(const QString &scheme)
        : m_scheme(scheme)
    {
        QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // The handler is global to the application, so it is removed here and later links of that
    // scheme go back to the default behaviour.
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(m_scheme); }

    // Every URL received, in order. Tests use its size to tell whether anything was opened at all.
    QList<QUrl> urls;

public slots:
    void open(const QUrl &url) { urls << url; }

private:
    QString m_scheme;
};

class TestMainWindowLaunchers : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. It installs the theme and stores disclaimer/accepted as true in
    // the settings file before any MainWindow is built.
    void initTestCase()
    {
        ostra::installTheme(*qApp);
        corvane::SettingsFile().setValue(QStringLiteral("disclaimer/accepted"), true);
    }

    // Runs before each test function and each data row. The backend is a singleton that several
    // tests add devices to, so it is reset between them.
    void init() { corvane::VirtualInputBackend::instance()->reset(); }

    // Apply stores the dialog's record (here the defaults after a reset), Cancel stores nothing.
    void driveSettings_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("applied") << true;
        QTest::newRow("cancelled") << false;
    }

    // Stores a record that differs from the defaults, then opens the drive dialog, resets it, and
    // applies or cancels. In the applied row the reset fields come back as 1200, disabled and mode
    // 0 while wheelRotationDeg stays 540. In the cancelled row both the running and the stored
    // record keep 1500 and escNeutral 1000.
    void driveSettings()
    {
        QFETCH(bool, apply);
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        AxisSettings loaded = controller->axisSettings();
        loaded.wheelRotationDeg = 540;
        loaded.pitLimiterEnabled = true;
        loaded.pitLimiterValue = 1500;
        loaded.escMode = 2;
        loaded.escNeutral = 1000;
        // The later comparison with before needs this record on disk, hence the check on the
        // return value and the non-empty check that follows.
        QVERIFY(controller->setAxisSettings(loaded));
        const QJsonObject before = storedAxisSettings(controller);
        QVERIFY(!before.isEmpty());

        // Both clicks happen in one step: the reset runs inside the still-open dialog, then Apply
        // or Cancel closes it. For script.done() to hold afterwards, onConfigureEsc must have
        // shown the dialog modally before returning.
        ModalScript script({{"corvane::EscConfigDialog", [apply](QWidget *w) {
            auto *dialog = qobject_cast<corvane::EscConfigDialog *>(w);
            QCOMPARE(dialog->axisSettings().pitLimiterValue, 1500); // loaded from the controller
            button(w, "Reset to defaults")->click();
            button(w, apply ? "Apply" : "Cancel")->click();
        }}});
        // Blocks in the dialog's modal loop, and the script's timer keeps polling inside it. That
        // is how the step runs before this call returns.
        window.onConfigureEsc();
        QVERIFY(script.done());
        const AxisSettings running = controller->axisSettings();
        if (apply) {
            QCOMPARE(running.pitLimiterValue, 1200);
            QVERIFY(!running.pitLimiterEnabled);
            QCOMPARE(running.escMode, 0);
            QCOMPARE(running.wheelRotationDeg, 540);
            // Read from the file as well as from running, so the applied record is shown to be
            // saved and not only kept in memory.
            QCOMPARE(storedAxisSettings(controller).value("pitLimiterValue").toInt(), 1200);
            QCOMPARE(storedAxisSettings(controller).value("wheelRotationDeg").toInt(), 540);
        } else {
            QCOMPARE(running.pitLimiterValue, 1500);
            QCOMPARE(running.escNeutral, 1000);
            // The whole stored object must be unchanged, not just the fields the dialog reset.
            QCOMPARE(storedAxisSettings(controller), before);
        }
    }

    // Measured values reach the drive dialog only: cancelling it leaves the profile alone.
    void radioCalibration()
    {
        // Four windows appear in order: the drive dialog, the calibration wizard opened from its
        // button, the confirmation box, and the drive dialog again with the calibrated values,
        // which is then rejected.
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        const QJsonObject before = storedAxisSettings(controller);
        const AxisSettings runningBefore = controller->axisSettings();
        bool suppressedDuringRun = false;
        AxisSettings afterCalibration;
        ostratest::ModalRecord box;
        ModalScript script({
            {"corvane::EscConfigDialog", [](QWidget *w) { button(w, "Radio Calibration")->click(); }},
            {"corvane::RadioCalibrationDialog", [&](QWidget *w) {
                auto *calibration = qobject_cast<corvane::RadioCalibrationDialog *>(w);
                // Read while the wizard is open. After onConfigureEsc returns the flag is checked
                // again to confirm it was turned back off.
                suppressedDuringRun = window.suppressErrorDialogs();
                // Accepted before measuring: the six values are those the wizard starts from.
                calibration->accept();
            }},
            {"QMessageBox", [&](QWidget *w) {
                auto *message = qobject_cast<QMessageBox *>(w);
                box.title = message->windowTitle();
                box.text = message->text();
                message->accept();
            }},
            {"corvane::EscConfigDialog", [&](QWidget *w) {
                auto *dialog = qobject_cast<corvane::EscConfigDialog *>(w);
                // Captured before reject, so the values the calibration handed to the dialog can
                // still be checked after the dialog is gone.
                afterCalibration = dialog->axisSettings();
                dialog->reject();
            }},
        });
        window.onConfigureEsc();
        QVERIFY(script.done());
        QVERIFY(suppressedDuringRun);
        QVERIFY(!window.suppressErrorDialogs());
        QCOMPARE(box.title, QStringLiteral("Calibration Applied"));
        // The six zeros in the text are the same values checked on the dialog below, because the
        // wizard was accepted before any measurement.
        QCOMPARE(box.text, QStringLiteral("Radio calibration values have been applied to the ESC settings.\n\n"
                                          "Throttle: Max=0 | Neutral=0 | Reverse=0\n"
                                          "Steering: Left=0 | Center=0 | Right=0\n\n"
                                          "Click 'Apply' to save these settings to your profile."));
        QCOMPARE(afterCalibration.escMode, 2);
        QCOMPARE(QList<int>({afterCalibration.escFullForward, afterCalibration.escNeutral,
                             afterCalibration.escFullReverse, afterCalibration.steeringLeft,
                             afterCalibration.steeringCenter, afterCalibration.steeringRight}),
                 QList<int>({0, 0, 0, 0, 0, 0}));
        // Rejecting the second drive dialog discards the calibration. Neither the profile file nor
        // the running record changes, and the running record is compared through toJson so that
        // every field counts.
        QCOMPARE(storedAxisSettings(controller), before);
        QCOMPARE(controller->axisSettings().toJson(), runningBefore.toJson());
    }

    // No device is added after init's reset, so the button launcher only warns. The answerer
    // presses OK and must record exactly one box.
    void buttonsNeedWheelBase()
    {
        MainWindow window;
        // Created before the launcher, so it is already answering when the box opens inside the
        // call.
        ostratest::ModalAnswerer answer;
        answer.press("OK");
        window.onConfigureButtons();
        QCOMPARE(answer.records().size(), 1);
        QCOMPARE(answer.records().at(0).title, QStringLiteral("Wheel Base Required"));
        QCOMPARE(answer.records().at(0).text, QStringLiteral("Please connect a wheel base before configuring buttons."));
    }

    void buttons_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("applied") << true;
        QTest::newRow("cancelled") << false;
    }

    // Adds and connects a wheel base and stores one mapping. The dialog must show exactly that one
    // mapping. Adding a second and applying gives two mappings in both the controller and the
    // profile manager, while cancelling leaves one in each.
    void buttons()
    {
        QFETCH(bool, apply);
        corvane::VirtualInputBackend::instance()->addDevice(corvane::VirtualDeviceSpec(QStringLiteral("MOZA R9 Base")));
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        QVERIFY(controller->connectWheelBase(0));
        ButtonMappingSet existing;
        ButtonMapping horn;
        horn.name = QStringLiteral("Horn");
        horn.buttonIndex = 4;
        existing.mappings = {horn};
        QVERIFY(controller->setButtonMappings(existing));
        // Starts at -1, so a step that never ran fails the comparison with 1 instead of matching
        // by chance.
        int shown = -1;
        ModalScript script({{"corvane::ButtonConfigDialog", [&](QWidget *w) {
            auto *dialog = qobject_cast<corvane::ButtonConfigDialog *>(w);
            shown = int(dialog->mappings().mappings.size());
            ButtonMappingSet edited = dialog->mappings();
            ButtonMapping lights;
            lights.name = QStringLiteral("Lights");
            lights.buttonIndex = 6;
            edited.mappings.append(lights);
            dialog->setMappings(edited);
            button(w, apply ? "Apply" : "Cancel")->click();
        }}});
        window.onConfigureButtons();
        QVERIFY(script.done());
        QCOMPARE(shown, 1);
        QCOMPARE(controller->buttonMappings().mappings.size(), apply ? 2 : 1);
        // Also checked through the profile manager, so an applied set must reach the stored
        // profile and not only the controller.
        QCOMPARE(controller->profileManager()->buttonMappings().mappings.size(), apply ? 2 : 1);
    }

    // The LED record goes to the controller only when the dialog is saved.
    void led_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("saved") << true;
        QTest::newRow("cancelled") << false;
    }

    // The value 12 is stored first, so the dialog's starting count proves it loaded from the
    // controller. The value 30 is kept only when Save Settings is clicked.
    void led()
    {
        QFETCH(bool, save);
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        LedSettings stored = controller->ledSettings();
        stored.ledCount = 12;
        controller->setLedSettings(stored);
        // Starts at -1 for the same reason as in buttons: a step that never ran cannot match 12.
        int shown = -1;
        ModalScript script({{"corvane::LedConfigDialog", [&](QWidget *w) {
            auto *dialog = qobject_cast<corvane::LedConfigDialog *>(w);
            shown = dialog->settings().ledCount;
            LedSettings edited = dialog->settings();
            edited.ledCount = 30;
            dialog->setSettings(edited);
            button(w, save ? "Save Settings" : "Cancel")->click();
        }}});
        // The slot nothing connects is reachable by name.
        QVERIFY(QMetaObject::invokeMethod(&window, "onConfigureLed"));
        QVERIFY(script.done());
        QCOMPARE(shown, 12);
        QCOMPARE(controller->ledSettings().ledCount, save ? 30 : 12);
    }

    // The two SOC rows share one text and differ only in title, so the title column is what tells
    // them apart.
    void transmitterRequired_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        const QString soc = QStringLiteral("Please connect the QOR Transmitter first.\n"
                                           "The SOC update is performed over the USB serial connection.");
        QTest::newRow("firmware") << "onUpdateTransmitterFirmware" << "QOR Transmitter Required"
                                  << "Please connect the QOR Transmitter before updating firmware.";
        QTest::newRow("soc") << "onUpdateTransmitterSocFirmware" << "QOR Transmitter SOC Update" << soc;
        QTest::newRow("soc v2") << "onUpdateTransmitterSocFirmwareV2" << "QOR Transmitter SOC Update (V2)" << soc;
    }

    // Without a transmitter a warning and nothing else.
    void transmitterRequired()
    {
        // With no transmitter connected, each slot may show only one message box. Error
        // suppression must be off afterwards, so the warning path leaves error dialogs enabled.
        QFETCH(QString, slot);
        QFETCH(QString, title);
        QFETCH(QString, text);
        MainWindow window;
        ostratest::ModalAnswerer answer;
        answer.press("OK");
        // invokeMethod needs the slot name as Latin-1 bytes and returns false when no such
        // invokable exists, which QVERIFY catches.
        QVERIFY(QMetaObject::invokeMethod(&window, slot.toLatin1().constData()));
        QCOMPARE(answer.records().size(), 1);
        QCOMPARE(answer.records().at(0).kind, QStringLiteral("message"));
        QCOMPARE(answer.records().at(0).title, title);
        QCOMPARE(answer.records().at(0).text, text);
        QVERIFY(!window.suppressErrorDialogs());
    }

    // The receiver V4 row expects its own dialog class. The other four rows all open the same
    // updater class.
    void firmwareHidesErrors_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("dialogClass");
        QTest::newRow("receiver") << "onUpdateReceiverFirmware" << "corvane::FirmwareUpdateDialog";
        QTest::newRow("receiver v4") << "onUpdateReceiverV4Firmware" << "corvane::ReceiverV4UpdateDialog";
        QTest::newRow("transmitter") << "onUpdateTransmitterFirmware" << "corvane::FirmwareUpdateDialog";
        QTest::newRow("soc") << "onUpdateTransmitterSocFirmware" << "corvane::FirmwareUpdateDialog";
        QTest::newRow("soc v2") << "onUpdateTransmitterSocFirmwareV2" << "corvane::FirmwareUpdateDialog";
    }

    // The updaters report their own failures: an error the controller reports meanwhile opens no box.
    void firmwareHidesErrors()
    {
        QFETCH(QString, slot);
        QFETCH(QString, dialogClass);
        ostratest::SimulatedTransmitter tx;
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        QVERIFY(controller->connectTransmitter(tx.portName(), 115200));
        // Kept in a local so the const char* stored by the script stays valid while it polls.
        const QByteArray className = dialogClass.toLatin1();
        bool suppressed = false;
        int boxesDuringRun = -1;
        ModalScript script({{className.constData(), [&](QWidget *w) {
            suppressed = window.suppressErrorDialogs();
            emit controller->errorOccurred(QStringLiteral("Port lost"));
            // qWait runs the event loop, giving a deferred error box the chance to appear if
            // suppression did not hold.
            QTest::qWait(20);
            boxesDuringRun = int(openErrorBoxes(window).size());
            qobject_cast<QDialog *>(w)->reject();
        }}});
        QVERIFY(QMetaObject::invokeMethod(&window, slot.toLatin1().constData()));
        QVERIFY(script.done());
        QVERIFY(suppressed);
        QCOMPARE(boxesDuringRun, 0);
        QVERIFY(!window.suppressErrorDialogs());
        // Runs events posted during the updater's run, so an error box deferred until after it
        // closed would be seen by the next check.
        QCoreApplication::processEvents();
        QVERIFY(openErrorBoxes(window).isEmpty());
        // Afterwards errors are shown again.
        emit controller->errorOccurred(QStringLiteral("Port lost"));
        // QTRY polls, because the box may be shown through the event loop rather than inside emit.
        // It is closed afterwards so it does not stay open.
        QTRY_COMPARE(openErrorBoxes(window).size(), 1);
        openErrorBoxes(window).at(0)->close();
    }

    void updaterGoneUnopened_data()
    {
        QTest::addColumn<bool>("secondClick");
        QTest::newRow("deleted while readied") << false;
        QTest::newRow("a second click meanwhile") << true;
    }

    // While ticks come an updater is readied before it shows: one that never shows (gone while
    // readied, or dropped for the one readied already) hides errors only while another is there.
    void updaterGoneUnopened()
    {
        // A 7 ms timer feeds TickPace so that ticks keep coming. Each click adds one more tick
        // right before invoking the receiver updater launcher.
        QFETCH(bool, secondClick);
        MainWindow window;
        ostra::TickPace *pace = ostra::TickPace::instance();
        QTimer ticks;
        connect(&ticks, &QTimer::timeout, pace, &ostra::TickPace::ticked);
        ticks.start(7);
        QTRY_VERIFY(pace->ticksComing());
        // The click right after a tick. Built on a busy machine, the updater may still take longer
        // than a tick's time-out, and then opens at once, modal: closed unseen, as it would be
        // readied on a machine that keeps up.
        ostratest::ModalAnswerer answer;
        // Cancel is armed before each click, so an updater that opens at once is closed and
        // recorded. A record after the first click means that happened, and the test skips because
        // no updater is left waiting unshown.
        const auto click = [&] {
            answer.cancel();
            pace->ticked();
            return QMetaObject::invokeMethod(&window, "onUpdateReceiverFirmware");
        };
        QVERIFY(click());
        if (!answer.records().isEmpty())
            QSKIP("the machine held this thread past a tick's time-out while the updater was built");
        // The first click must leave exactly one updater child, still hidden. The QPointer lets
        // the delete below stay harmless if it is already gone.
        QPointer<corvane::FirmwareUpdateDialog> first = window.findChild<corvane::FirmwareUpdateDialog *>();
        QVERIFY(first && !first->isVisible());
        if (secondClick) {
            QVERIFY(click());
            // The second click creates no second updater, and errors stay hidden while the first
            // one exists.
            QCOMPARE(window.findChildren<corvane::FirmwareUpdateDialog *>().size(), 1);
            QVERIFY(window.suppressErrorDialogs());
        }
        // Deleting the updater that never showed must turn suppression off again, whether one or
        // two clicks were made.
        delete first.data();
        QVERIFY(!window.suppressErrorDialogs());
    }

    // The helicopter page's firmware buttons reach the same launchers.
    void helicopterFirmware_data()
    {
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QString>("title");
        QTest::newRow("receiver") << "updateReceiverFirmwareRequested" << "QOR Receiver Firmware Update";
        QTest::newRow("transmitter") << "updateTransmitterFirmwareRequested" << "QOR Transmitter Required";
        QTest::newRow("soc") << "updateTransmitterSocFirmwareRequested" << "QOR Transmitter SOC Update";
    }

    // Emits each helicopter page signal by name and expects one window, cancelled by the answerer,
    // whose title belongs to the launcher MainWindow connects it to. With no transmitter
    // connected, the transmitter row gets the warning title.
    void helicopterFirmware()
    {
        QFETCH(QString, signal);
        QFETCH(QString, title);
        MainWindow window;
        auto *heli = window.findChild<corvane::HelicopterSetupWidget *>();
        QVERIFY(heli);
        ostratest::ModalAnswerer answer;
        answer.cancel();
        // Calling invokeMethod on a signal name emits it, so every slot connected to it runs
        // inside this call.
        QVERIFY(QMetaObject::invokeMethod(heli, signal.toLatin1().constData()));
        QCOMPARE(answer.records().size(), 1);
        QCOMPARE(answer.records().at(0).title, title);
    }

    // The guide's requests open the axis dialog and start transmission over the running guide.
    void onboarding()
    {
        ostratest::SimulatedTransmitter tx;
        auto *input = corvane::VirtualInputBackend::instance();
        input->addDevice(corvane::VirtualDeviceSpec(QStringLiteral("Test Wheel"), 6, 12, 1, true));
        input->addDevice(corvane::VirtualDeviceSpec(QStringLiteral("Test Pedals"), 8, 8, 0));
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        QVERIFY(controller->connectTransmitter(tx.portName(), 115200));
        QVERIFY(controller->connectWheelBase(0));
        QVERIFY(controller->connectPedals(1));
        // Waited for, so the final not-running check reflects the rejected pedal dialog rather
        // than a controller that could not start anyway.
        QVERIFY(tx.waitFor([controller] { return controller->canStartTransmission(); }));
        window.updateCarPageStatus();
        QStringList opened;
        ModalScript script({
            {"corvane::OnboardingWizard", [&](QWidget *w) {
                auto *wizard = qobject_cast<corvane::OnboardingWizard *>(w);
                // Because the step runs from its own call, each request's modal dialog runs its
                // loop inside emit, where the later steps answer it. The wizard is rejected only
                // after both requests return.
                emit wizard->requestOpenAxisConfig();
                emit wizard->requestStartTransmission();
                wizard->reject();
            }},
            {"corvane::AxisConfigDialog", [&](QWidget *w) {
                opened << QLatin1String(w->metaObject()->className());
                qobject_cast<QDialog *>(w)->reject();
            }},
            {"corvane::PedalVerificationDialog", [&](QWidget *w) {
                opened << QLatin1String(w->metaObject()->className());
                qobject_cast<QDialog *>(w)->reject();
            }},
        });
        window.onOpenOnboarding();
        QVERIFY(script.done());
        QCOMPARE(opened, QStringList({"corvane::AxisConfigDialog", "corvane::PedalVerificationDialog"}));
        QVERIFY(!controller->isRunning());
    }

    // "Open in Maps": the fix's position, latitude first, seven decimals; nothing without a fix.
    void openInMaps()
    {
        ostratest::SimulatedTransmitter tx;
        MainWindow window;
        corvane::CorvaneController *controller = window.controller();
        QVERIFY(controller->connectTransmitter(tx.portName(), 115200));
        // Only https is caught, so a URL with any other scheme would leave urls empty and fail the
        // size check.
        UrlCatcher catcher(QStringLiteral("https"));
        window.openGpsInMaps();
        QVERIFY(catcher.urls.isEmpty());
        QVERIFY(tx.sendGps(47.1234567, 8.7654321, 12.0, 90.0, 400, 9));
        QTRY_VERIFY(controller->gpsFix().valid);
        auto *maps = window.findChild<QPushButton *>(QStringLiteral("openMapsBtn"));
        QVERIFY(maps->isEnabled());
        maps->click();
        QCOMPARE(catcher.urls.size(), 1);
        const QUrl url = catcher.urls.at(0);
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.path(), QStringLiteral("/maps/search/"));
        QCOMPARE(url.query(), QStringLiteral("api=1&query=47.1234567,8.7654321"));
    }

    // Info's link to the maker's site: in the browser, or, with no browser on the PC, a box that
    // says so and shows the address. Tab reaches it, and Space or Return opens it as a click does.
    void supportLink_data()
    {
        QTest::addColumn<bool>("browser");
        QTest::addColumn<int>("key"); // 0: a click
        QTest::newRow("browser") << true << 0;
        QTest::newRow("no browser") << false << 0;
        QTest::newRow("browser, Space") << true << int(Qt::Key_Space);
        QTest::newRow("browser, Return") << true << int(Qt::Key_Return);
        QTest::newRow("no browser, Return") << false << int(Qt::Key_Return);
    }

    // Runs with PATH pointing at a missing directory and BROWSER unset. With a catcher registered
    // the link's URL is recorded; without one, the no-browser box must appear instead.
    void supportLink()
    {
        QFETCH(bool, browser);
        QFETCH(int, key);
        // No catcher is created in the no-browser rows, so opening the link goes to the desktop
        // services with nothing to find.
        std::unique_ptr<UrlCatcher> catcher(browser ? new UrlCatcher(QStringLiteral("https")) : nullptr);
        // Nothing a browser could be found by.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", "/nonexistent");
        qunsetenv("BROWSER");
        MainWindow window;
        window.show();
        window.showPage(MainWindow::InfoPage);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *link = window.findChild<QWidget *>(QStringLiteral("supportLink"));
        QTRY_VERIFY(link->isVisible());
        if (key) {
            QApplication::setActiveWindow(&window);
            QVERIFY(QTest::qWaitForWindowActive(&window));
            window.setFocus(Qt::OtherFocusReason);
            // Tabs from the current focus widget up to 40 times until the link holds focus. The
            // bound makes a link outside the tab chain fail the check below instead of looping
            // forever.
            for (int i = 0; i < 40 && !link->hasFocus(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(link->hasFocus());
            QTest::keyClick(link, Qt::Key(key));
        } else {
            // Clicks at x 8 and half the link's height; for a link 20 pixels high that is the
            // point (8, 10).
            QTest::mouseClick(link, Qt::LeftButton, {}, QPoint(8, link->height() / 2));
        }
        // Restored before any comparison, since a failing QCOMPARE returns early and would
        // otherwise leave PATH changed for later tests.
        qputenv("PATH", path);
        auto *box = window.findChild<QMessageBox *>(QStringLiteral("noBrowserBox"));
        // The box must exist exactly when no catcher was registered. A box found in a browser row
        // fails here.
        QCOMPARE(box != nullptr, !browser);
        if (browser) {
            QCOMPARE(catcher->urls, QList<QUrl>({QUrl("https://qorvant.com")}));
            return;
        }
        QVERIFY(box->isVisible());
        QVERIFY(box->text().endsWith("https://qorvant.com"));
        // Accepted so the box is closed before the window is destroyed.
        box->accept();
    }
};

// Test entry point. The moc include below is needed because UrlCatcher and the test class both
// declare Q_OBJECT in this .cpp file.
OSTRA_TEST_MAIN_WIDGETS(TestMainWindowLaunchers)
#include "tst_mainwindowlaunchers.moc"
