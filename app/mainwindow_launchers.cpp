// Launchers of the setup dialogs, the motion windows and the firmware updaters.
#include "app/mainwindow.h"

#include <QMessageBox>
#include <QPointer>
#include <QUrl>

#include <algorithm>

#include "bridge/corvanecontroller.h"
#include "dialogs/buttonconfigdialog.h"
#include "dialogs/escconfigdialog.h"
#include "dialogs/wheelffbdialog.h"
#include "firmware/dialogs/firmwareupdatedialog.h"
#include "firmware/dialogs/receiverv4updatedialog.h"
#include "motion/pages/ffbmotionpreviewdialog.h"
#include "motion/pages/motionoutputdialog.h"
#include "ostraui/browserlink.h"
#include "ostraui/tickpace.h"
#include "ostraui/unsavededits.h"
#include "receiver/ledconfigdialog.h"
#include "receiver/motioncalibrationdialog.h"
#include "receiver/radiocalibrationdialog.h"

namespace {

// Runs a dialog that reports its own failures (a firmware update, the radio calibration): the
// controller's errors open no box meanwhile. `done` hears its result.
void execReportingItself(MainWindow *window, QDialog *dialog, std::function<void(int result)> done = {})
{
    // The property marks every dialog run this way, so the destroyed handler below can tell
    // whether another self-reporting dialog is still open among the window's children.
    static const char *const reportsItself = "reportsItself";
    dialog->setProperty(reportsItself, true);
    // Error boxes are switched off before the dialog runs; only the destroyed handler below
    // switches them back on.
    window->setSuppressErrorDialogs(true);
    // However it goes (closed, deleted unopened as another was being readied, or gone while
    // readied), unless another such dialog is still there.
    QObject::connect(dialog, &QObject::destroyed, window, [window](QObject *gone) {
        // The search is recursive over the window's children; the dialog being destroyed is
        // skipped by pointer in case it is still listed.
        const QList<QDialog *> dialogs = window->findChildren<QDialog *>();
        // Example: two updates open and one closes, the other is still marked, so boxes stay off;
        // when the last closes, any_of finds none and they come back.
        window->setSuppressErrorDialogs(std::any_of(dialogs.cbegin(), dialogs.cend(), [gone](const QDialog *other) {
            return other != gone && other->property(reportsItself).toBool();
        }));
    });
    // `done` may be empty, as for the SOC updates; the dialog is handed to execAfterTick with it.
    ostra::execAfterTick(dialog, std::move(done));
}

// The transmitter updates go over its USB serial line: without it, say so and open nothing.
bool transmitterConnected(MainWindow *window, const QString &title, const QString &text)
{
    // Only the serial link is checked here, not which device is on the other end.
    if (window->controller()->isSerialConnected())
        return true;
    QMessageBox::warning(window, title, text);
    return false;
}

// Both SOC updaters share this text, so their warnings read the same.
QString socNeedsTransmitterText()
{
    return MainWindow::tr("Please connect the QOR Transmitter first.\n"
                          "The SOC update is performed over the USB serial connection.");
}

} // namespace

void MainWindow::onConfigureEsc()
{
    auto *dialog = new corvane::EscConfigDialog(m_controller, this);
    // The dialog edits a working copy seeded from the controller; the controller itself changes
    // only through the callback given to profileStore.
    dialog->setAxisSettings(m_controller->axisSettings());
    // runRadioCalibration finds this dialog again through sender(), so it must be reached through
    // this signal.
    connect(dialog, &corvane::EscConfigDialog::radioCalibrationRequested, this, &MainWindow::runRadioCalibration);
    // The setup runner gets the working copy as JSON and a profile store wrapping the step that
    // copies it back into the controller.
    ostra::execSetupDialog(dialog, [dialog] { return dialog->axisSettings().toJson(); },
                           m_controller->profileStore([this, dialog] { m_controller->setAxisSettings(dialog->axisSettings()); }));
}

void MainWindow::runRadioCalibration()
{
    // Only the drive settings dialog asks; its working copy takes the measured values.
    const QPointer<corvane::EscConfigDialog> drive = qobject_cast<corvane::EscConfigDialog *>(sender());
    auto *calibration = new corvane::RadioCalibrationDialog(m_controller, this);
    execReportingItself(this, calibration, [this, drive, calibration](int result) {
        const QList<int> v = calibration->results();
        // A cancelled calibration, a closed drive dialog or any count other than six values leaves
        // the drive settings as they were.
        if (result != QDialog::Accepted || !drive || v.size() != 6)
            return;
        AxisSettings settings = drive->axisSettings();
        settings.escMode = 2;
        // The six values go in order: throttle full forward, neutral, full reverse, then steering
        // left, center, right.
        settings.escFullForward = v[0];
        settings.escNeutral = v[1];
        settings.escFullReverse = v[2];
        settings.steeringLeft = v[3];
        settings.steeringCenter = v[4];
        settings.steeringRight = v[5];
        // Only the dialog's working copy changes here; the message tells the user that Apply still
        // has to save it.
        drive->setAxisSettings(settings);
        QMessageBox::information(
            this, tr("Calibration Applied"),
            tr("Radio calibration values have been applied to the ESC settings.\n\n"
               "Throttle: Max=%1 | Neutral=%2 | Reverse=%3\nSteering: Left=%4 | Center=%5 | Right=%6\n\n"
               "Click 'Apply' to save these settings to your profile.")
                .arg(v[0])
                .arg(v[1])
                .arg(v[2])
                .arg(v[3])
                .arg(v[4])
                .arg(v[5]));
    });
}

void MainWindow::onConfigureButtons()
{
    // Without a wheel base the button dialog is never created.
    if (!m_controller->isWheelBaseConnected()) {
        QMessageBox::warning(this, tr("Wheel Base Required"), tr("Please connect a wheel base before configuring buttons."));
        return;
    }
    auto *dialog = new corvane::ButtonConfigDialog(m_controller, this);
    dialog->setMappings(m_controller->buttonMappings());
    ostra::execSetupDialog(dialog, [dialog] { return dialog->mappings().toJson(); },
                           m_controller->profileStore([this, dialog] { m_controller->setButtonMappings(dialog->mappings()); }));
}

void MainWindow::onConfigureLed()
{
    auto *dialog = new corvane::LedConfigDialog(m_controller, this);
    dialog->setSettings(m_controller->ledSettings());
    ostra::execSetupDialog(dialog, [dialog] { return dialog->settings().toJson(); },
                           m_controller->profileStore([this, dialog] { m_controller->setLedSettings(dialog->settings()); }));
}

void MainWindow::openLedDialogFromRow()
{
    // Opens the same dialog, seeded the same way, as the LED setup action.
    onConfigureLed();
}

void MainWindow::openWheelFfbDialog()
{
    // Unlike the updaters, these dialogs leave the controller's error boxes on.
    ostra::execAfterTick(new corvane::WheelFfbDialog(m_controller, this));
}

void MainWindow::openMotionOutputDialog()
{
    ostra::execAfterTick(new corvane::MotionOutputDialog(m_controller, this));
}

void MainWindow::openMotionCalibrationDialog()
{
    ostra::execAfterTick(new corvane::MotionCalibrationDialog(m_controller, this));
}

// Not modal: the preview stays beside the window until the user closes it.
void MainWindow::openFfbMotionPreview()
{
    auto *preview = new corvane::FfbMotionPreviewDialog(m_controller, this);
    showCompanionWindow(preview, false, preview->firstPaintParts());
}

void MainWindow::onUpdateReceiverFirmware()
{
    // Whatever the update's result, the car page status is read again afterwards.
    execReportingItself(this, new corvane::FirmwareUpdateDialog(m_controller, corvane::FirmwareReceiver, this),
                        [this](int) { updateCarPageStatus(); });
}

void MainWindow::onUpdateReceiverV4Firmware()
{
    execReportingItself(this, new corvane::ReceiverV4UpdateDialog(m_controller, this),
                        [this](int) { updateCarPageStatus(); });
}

void MainWindow::onUpdateTransmitterFirmware()
{
    // Both transmitter updates need the serial link; the receiver updates are not checked for it.
    if (!transmitterConnected(this, tr("QOR Transmitter Required"),
                              tr("Please connect the QOR Transmitter before updating firmware.")))
        return;
    execReportingItself(this, new corvane::FirmwareUpdateDialog(m_controller, corvane::FirmwareTransmitter, this),
                        [this](int) { updateCarPageStatus(); });
}

void MainWindow::onUpdateTransmitterSocFirmware()
{
    if (!transmitterConnected(this, tr("QOR Transmitter SOC Update"), socNeedsTransmitterText()))
        return;
    // No `done` callback: unlike the other updaters, the SOC updates leave the car page status as
    // it was.
    execReportingItself(this, new corvane::FirmwareUpdateDialog(m_controller, corvane::FirmwareTransmitterSoftware, this));
}

void MainWindow::onUpdateTransmitterSocFirmwareV2()
{
    if (!transmitterConnected(this, tr("QOR Transmitter SOC Update (V2)"), socNeedsTransmitterText()))
        return;
    execReportingItself(this,
                        new corvane::FirmwareUpdateDialog(m_controller, corvane::FirmwareTransmitterSoftwareV2, this));
}

void MainWindow::openGpsInMaps()
{
    const corvane::GpsFix fix = m_controller->gpsFix();
    // Without a valid fix nothing opens and nothing is said.
    if (!fix.valid)
        return;
    QUrl url(QStringLiteral("https://www.google.com/maps/search/"));
    // Each coordinate gets fixed notation with seven decimals, e.g. latitude 51.5 becomes
    // 51.5000000.
    url.setQuery(QStringLiteral("api=1&query=%1,%2").arg(fix.latitude, 0, 'f', 7).arg(fix.longitude, 0, 'f', 7));
    ostra::openInBrowser(this, url);
}
