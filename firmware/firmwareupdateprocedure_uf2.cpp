// The UF2 update of the transmitter and the receiver: the version check, the download, the
// bootloader drive, copying the image and the check after the reboot.
#include "firmware/firmwareupdateprocedure.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>
#include <QtEndian>

#include <unistd.h>

#include "bridge/corvanecontroller.h"
#include "platform/process/backgroundpool.h"
#include "platform/storage/filewriter.h"
#include "platform/storage/volumelister.h"

namespace corvane {

namespace {

// The drive wait fails once the counter passes 30, on tick 31, about 15.5 s.
constexpr int kDriveGiveUpTicks = 30;
// Counts from the last tick the boot drive was still present, because pollForReboot resets the
// counter while it is.
constexpr int kRebootGiveUpTicks = 40;
// Reopening the port fails once the counter passes 10, about 5.5 s of retries.
constexpr int kReconnectGiveUpTicks = 10;
// Every UF2 block is 512 bytes, with two magic words at its start and one in its last four bytes.
constexpr int kUf2BlockSize = 512;
constexpr quint32 kUf2MagicStart0 = 0x0A324655;
constexpr quint32 kUf2MagicStart1 = 0x9E5D5157;
constexpr quint32 kUf2MagicEnd = 0x0AB16F30;
// Compared against the upper-cased volume name, so any letter case matches.
const char kBootDriveName[] = "RPI-RP2";
// Both the saved copy in the temporary folder and the file written onto the drive use this name.
const char kDriveImageName[] = "firmware.uf2";

// An RP2040 holds at most 16 MB of flash, which UF2 carries in 32 MB.
constexpr qint64 kMaxImageBytes = 32 * 1024 * 1024;

// The receiver has its own repository; every other target shares the transmitter's.
QString repositoryPath(FirmwareTarget target, const char *file)
{
    const char *repository = target == FirmwareReceiver ? "/qor-receiver-firmware-updater/main/"
                                                        : "/qor-transmitter-firmware-updater/main/";
    return QLatin1String(repository) + QLatin1String(file);
}

// "QOR:" and the version after it, or a line that is only a version of three dotted numbers.
QString versionFromLine(const QString &line)
{
    // Only an exact dotted triple of digits passes: "1.2.3" is taken, "v1.2.3" and "1.2" are not.
    static const QRegularExpression plainVersion(QStringLiteral("^\\d+\\.\\d+\\.\\d+$"));
    // A "QOR:" prefix is accepted whatever follows, e.g. "QOR: 2.0.1" gives "2.0.1", and "QOR:"
    // alone gives an empty version.
    if (line.startsWith(QLatin1String("QOR:")))
        return line.mid(4).trimmed();
    const QString trimmed = line.trimmed();
    return plainVersion.match(trimmed).hasMatch() ? trimmed : QString();
}

// The outcomes map one-to-one onto the error texts in copyFirmwareToDrive.
enum class DriveCopy { Copied, DriveLost, Unreadable, Unwritable };

// On a worker: the boot drive looked for again, the saved image read and written onto it.
DriveCopy copyImageToDrive(const QString &imagePath)
{
    // The drive is looked for again because it may have gone between the poll that found it and
    // this copy.
    const QString drive = FirmwareUpdateProcedure::findBootloaderDrive();
    if (drive.isEmpty())
        return DriveCopy::DriveLost;
    QFile source(imagePath);
    if (!source.open(QIODevice::ReadOnly))
        return DriveCopy::Unreadable;
    // The whole image is read into memory; its size was already capped at download.
    const QByteArray image = source.readAll();
    source.close();
    // An empty file counts as unreadable, so nothing empty is written onto the drive.
    if (image.isEmpty())
        return DriveCopy::Unreadable;
    // Unbuffered, so the count written is what reached the drive, not what went into a buffer.
    QFile target(QDir(drive).filePath(QLatin1String(kDriveImageName)));
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered))
        return DriveCopy::Unwritable;
    // A short write counts as a failure.
    if (target.write(image) != image.size())
        return DriveCopy::Unwritable;
    // The drive may be rebooting by the time the file closes: a failure there is not the copy's,
    // and the version check after the reboot tells whether the image took.
    ::fsync(target.handle());
    return DriveCopy::Copied;
}

} // namespace

QString FirmwareUpdateProcedure::findBootloaderDrive()
{
    // Returns the first match in the lister's order; with two such volumes, later ones are never
    // chosen.
    const QList<VolumeEntry> volumes = VolumeLister::availableVolumes();
    for (const VolumeEntry &volume : volumes) {
        if (volume.name.toUpper() == QLatin1String(kBootDriveName))
            return volume.rootPath;
    }
    return QString();
}

bool FirmwareUpdateProcedure::isUf2Image(const QByteArray &bytes)
{
    // Rejects an empty body and any size that is not whole blocks, e.g. 1000 bytes.
    if (bytes.isEmpty() || bytes.size() % kUf2BlockSize != 0)
        return false;
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    // For 1024 bytes the blocks start at 0 and 512; the start words are read at 0, 4, 512 and 516,
    // and the end words at 508 and 1020.
    for (qsizetype offset = 0; offset < bytes.size(); offset += kUf2BlockSize) {
        // The words are read little-endian, as UF2 stores them.
        if (qFromLittleEndian<quint32>(data + offset) != kUf2MagicStart0
            || qFromLittleEndian<quint32>(data + offset + 4) != kUf2MagicStart1
            || qFromLittleEndian<quint32>(data + offset + kUf2BlockSize - 4) != kUf2MagicEnd)
            return false;
    }
    return true;
}

void FirmwareUpdateProcedure::checkCurrentVersion()
{
    // Any target other than the receiver becomes the transmitter, so calling this with target 2 or
    // 3 runs a transmitter UF2 update.
    beginRun(m_target == FirmwareReceiver ? FirmwareReceiver : FirmwareTransmitter, FirmwareCheckingVersion);
    progressReport(words(QT_TR_NOOP("Checking current version...")), FirmwareReport::StatusLine, 5,
                   FirmwareCheckingVersion, 5);
    // With checkPortAtStart off, VER is written whether or not the port is open, and the poll
    // timeout reports a failure to reach the device.
    if (m_options.checkPortAtStart && !devicePortOpen()) {
        showError(words(QT_TR_NOOP("%1 is not connected.")).arg(deviceWords().dialog, deviceWords().handler));
        return;
    }
    writeToDevice(QByteArrayLiteral("VER\n"));
    startPolling();
}

void FirmwareUpdateProcedure::onLineReceived(const QString &line)
{
    // Lines outside the two version states, or while a question waits, are ignored.
    if (m_pending != NoQuestion || (m_state != FirmwareCheckingVersion && m_state != FirmwareVerifyingVersion))
        return;
    const QString version = versionFromLine(line);
    // A "QOR:" line with nothing after it is still accepted, with an empty version.
    if (version.isEmpty() && !line.startsWith(QLatin1String("QOR:")))
        return;
    acceptVersionLine(version);
}

void FirmwareUpdateProcedure::acceptVersionLine(const QString &version)
{
    // Stops the resend and give-up ticks of the version wait.
    m_pollTimer->stop();
    if (m_state == FirmwareCheckingVersion) {
        m_currentVersion = version;
        progressReport(words(QT_TR_NOOP("Current version: %1")).arg(version), FirmwareReport::DetailLine, 10,
                       FirmwareCheckingVersion, 10);
        setState(FirmwareDownloadingVersion);
        progressReport(words(QT_TR_NOOP("Checking for updates...")), FirmwareReport::StatusLine, 15,
                       FirmwareDownloadingVersion, 15);
        // The version file is capped at MaxVersionFileBytes; a larger body aborts and fails in
        // readBody.
        QNetworkReply *reply = get(repositoryPath(m_target, "VERSION.md"), MaxVersionFileBytes);
        connect(reply, &QNetworkReply::finished, this, [this, reply] { onVersionFileReceived(reply); });
        return;
    }

    // After the update, a version equal to the published one is success, one still equal to the
    // old version is a failure, and any other version is reported as success with a full stop
    // instead of an exclamation mark.
    const QString updated = version.trimmed();
    if (updated == m_publishedVersion.trimmed())
        showDone(words(QT_TR_NOOP("Updated successfully!\nVersion: %1")).arg(updated));
    else if (updated == m_currentVersion)
        showError(words(QT_TR_NOOP("Update may not have been applied.\nPlease try again.")));
    else
        showDone(words(QT_TR_NOOP("Updated successfully.\nVersion: %1")).arg(updated));
}

void FirmwareUpdateProcedure::onVersionFileReceived(QNetworkReply *reply)
{
    // deleteLater runs first so the reply is freed on every return path, including the stale ones.
    reply->deleteLater();
    // A reply from an earlier run, or one arriving after the run moved on, is dropped.
    if (!isCurrentReply(reply) || m_state != FirmwareDownloadingVersion)
        return;
    QByteArray body;
    if (!readBody(reply, &body)) {
        showError(words(QT_TR_NOOP("Could not check for updates.\nPlease check your internet connection.")));
        return;
    }
    // Trimmed so a trailing newline in the file does not make every comparison differ.
    m_publishedVersion = QString::fromUtf8(body).trimmed();
    offerPublishedVersion(AskUf2Update);
}

void FirmwareUpdateProcedure::startFirmwareDownload()
{
    setState(FirmwareDownloadingFirmware);
    progressReport(words(QT_TR_NOOP("Downloading update...")), FirmwareReport::StatusLine, 25,
                   FirmwareDownloadingFirmware, 25);
    // The image is capped at kMaxImageBytes by the same abort as the version file.
    QNetworkReply *reply = get(repositoryPath(m_target, "firmware.uf2"), kMaxImageBytes);
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        // Progress of a stale reply, or after the state left downloading, is ignored.
        if (isCurrentReply(reply) && m_state == FirmwareDownloadingFirmware)
            onDownloadProgress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onFirmwareDownloaded(reply); });
}

void FirmwareUpdateProcedure::onDownloadProgress(qint64 received, qint64 total)
{
    // An unknown size (-1) or zero total gives no percentage.
    if (total <= 0)
        return;
    // Maps the download onto 25..50; e.g. 5 MB of 10 MB gives 25 + 12 = 37.
    const int progress = 25 + int(qBound<qint64>(0, received, total) * 25 / total);
    // The empty dialog text with NoLine moves only the dialog's bar; the handler gets the
    // percentage as text.
    progressReport({ QString(), QStringLiteral("Downloading update... %1%").arg(progress) },
                   FirmwareReport::NoLine, progress, FirmwareDownloadingFirmware, progress);
}

void FirmwareUpdateProcedure::onFirmwareDownloaded(QNetworkReply *reply)
{
    reply->deleteLater();
    if (!isCurrentReply(reply) || m_state != FirmwareDownloadingFirmware)
        return;
    QByteArray image;
    if (!readBody(reply, &image)) {
        showError(words(QT_TR_NOOP("Could not download the update.\nPlease check your internet connection.")));
        return;
    }
    // An error page or an empty body would send the device into a boot loader that never leaves.
    if (!isUf2Image(image)) {
        showError(words(QT_TR_NOOP("The downloaded update is not a valid firmware image.\n"
                                   "The device was left as it is.")));
        return;
    }
    // A temporary folder that could not be created gives an empty path and ends the run.
    const QString path = m_tempDir->isValid() ? m_tempDir->filePath(QStringLiteral("firmware.uf2")) : QString();
    if (path.isEmpty()) {
        showError(words(QT_TR_NOOP("Could not save the update file.")));
        return;
    }
    // Synced on a worker: the 7 ms tick may be sending the car's frames meanwhile.
    const quint64 run = m_run;
    // The worker lambda holds a share of the temporary folder, so the folder outlives this object
    // if the write is still running.
    runInBackground<bool>(
        this, [path, image, folder = m_tempDir] { return FileWriter::writeFile(path, image); },
        [this, run, path](bool saved) {
            // The run is captured before the worker starts; if a new run began or the state
            // changed meanwhile, the result is dropped.
            if (run != m_run || m_state != FirmwareDownloadingFirmware)
                return;
            if (!saved) {
                showError(words(QT_TR_NOOP("Could not save the update file.")));
                return;
            }
            m_firmwarePath = path;
            progressReport({ QString(), QStringLiteral("Download complete.") }, FirmwareReport::NoLine, 50,
                           FirmwareDownloadingFirmware, 50);
            enterBootloader();
        });
}

void FirmwareUpdateProcedure::enterBootloader()
{
    setState(FirmwareEnteringDfu);
    progressReport(words(QT_TR_NOOP("Preparing device for update...")), FirmwareReport::StatusLine, 55,
                   FirmwareEnteringDfu, 55);
    // The port name and, below, its USB ids are recorded before DFU so the board can be found
    // again if it returns under another name.
    m_portName = devicePortName();
    const quint64 run = m_run;
    // The port list is fetched asynchronously; the callback checks that this run is still entering
    // DFU.
    m_controller->listSerialPorts(this, [this, run] {
        if (run != m_run || m_state != FirmwareEnteringDfu)
            return;
        const QList<SerialPortEntry> ports = m_controller->availableSerialPorts();
        for (const SerialPortEntry &port : ports) {
            // If the port is not in the list, the ids stay 0 and only the name is matched after
            // the reboot.
            if (port.portName == m_portName) {
                m_vendorId = port.vendorId;
                m_productId = port.productId;
                break;
            }
        }
        writeToDevice(QByteArrayLiteral("DFU\n"));
        // The port stays open for 500 ms so the DFU command can leave before
        // onBootloaderWaitElapsed closes it.
        m_bootloaderWaitTimer->start();
    });
}

void FirmwareUpdateProcedure::onBootloaderWaitElapsed()
{
    m_bootloaderWaitTimer->stop();
    // A wait that ends after the run has left DFU does nothing.
    if (m_state != FirmwareEnteringDfu)
        return;
    closeDevicePort();
    setState(FirmwareWaitingForDrive);
    progressReport(words(QT_TR_NOOP("Waiting for device...")), FirmwareReport::StatusLine, 60,
                   FirmwareWaitingForDrive, 60);
    startPolling();
}

void FirmwareUpdateProcedure::lookForDrive(std::function<void(const QString &drive)> looked)
{
    // The timer rests while the worker looks, so no second look starts before the first returns.
    m_pollTimer->stop();
    const quint64 run = m_run;
    const FirmwareUpdateState state = m_state;
    runInBackground<QString>(this, &findBootloaderDrive, [this, run, state, looked](const QString &drive) {
        // A result is dropped if the run, its state or its reconnect phase changed while the
        // worker looked.
        if (run == m_run && m_state == state && !m_reconnecting)
            looked(drive);
    });
}

void FirmwareUpdateProcedure::pollForDrive()
{
    // A tick fired by hand while a look is under way finds the timer stopped and does nothing.
    if (!m_pollTimer->isActive())
        return;
    ++m_tickCounter;
    lookForDrive([this](const QString &drive) {
        if (!drive.isEmpty()) {
            progressReport(words(QT_TR_NOOP("Device ready")), FirmwareReport::DetailLine, -1,
                           FirmwareWaitingForDrive, 65);
            copyFirmwareToDrive();
            return;
        }
        // The counter is checked only after a look finds nothing, so a drive seen on the last tick
        // still wins.
        if (m_tickCounter > kDriveGiveUpTicks) {
            showError(words(QT_TR_NOOP(
                "Could not connect to device for update.\nPlease disconnect and reconnect, then try again.")));
            return;
        }
        // Elapsed whole seconds, e.g. tick 7 gives 7 × 500 / 1000 = 3 s.
        const QString seconds = QString::number(m_tickCounter * PollIntervalMs / 1000);
        progressReport(words(QT_TR_NOOP("Preparing device for update... (%1s)")).arg(seconds),
                       FirmwareReport::StatusLine, -1, FirmwareWaitingForDrive, 60);
        // Restarting the timer lets the next tick look again.
        m_pollTimer->start();
    });
}

void FirmwareUpdateProcedure::copyFirmwareToDrive()
{
    setState(FirmwareCopyingFirmware);
    progressReport(words(QT_TR_NOOP("Installing update...")), FirmwareReport::StatusLine, 70,
                   FirmwareCopyingFirmware, 70);
    const quint64 run = m_run;
    runInBackground<DriveCopy>(
        this, [path = m_firmwarePath, folder = m_tempDir] { return copyImageToDrive(path); },
        [this, run](DriveCopy copy) {
            if (run != m_run || m_state != FirmwareCopyingFirmware)
                return;
            switch (copy) {
            case DriveCopy::DriveLost:
                showError(words(QT_TR_NOOP("Connection to device lost. Please try again.")));
                return;
            case DriveCopy::Unreadable:
                showError(words(QT_TR_NOOP("Could not read the update file.")));
                return;
            case DriveCopy::Unwritable:
                showError(words(QT_TR_NOOP("Could not write the update to the device.")));
                return;
            case DriveCopy::Copied:
                break;
            }
            progressReport({ QString(), QStringLiteral("Update installed.") }, FirmwareReport::NoLine, 85,
                           FirmwareCopyingFirmware, 85);
            setState(FirmwareWaitingForReboot);
            progressReport(words(QT_TR_NOOP("Update applied. Device restarting...")), FirmwareReport::StatusLine,
                           90, FirmwareWaitingForReboot, 90);
            // The counter restarts at 0, so the reboot limit counts from here.
            startPolling();
        });
}

void FirmwareUpdateProcedure::pollForReboot()
{
    if (!m_pollTimer->isActive())
        return;
    ++m_tickCounter;
    lookForDrive([this](const QString &drive) {
        // The drive still being there means the board has not rebooted yet: the counter restarts
        // so the limit counts from the drive's disappearance.
        if (!drive.isEmpty()) {
            progressReport(words(QT_TR_NOOP("Installing update, please wait...")), FirmwareReport::StatusLine, -1,
                           FirmwareWaitingForReboot, 90);
            m_tickCounter = 0;
            m_pollTimer->start();
            return;
        }
        progressReport(words(QT_TR_NOOP("Device restarting...")), FirmwareReport::StatusLine, -1,
                       FirmwareWaitingForReboot, 90);
        const quint64 run = m_run;
        // Once the drive is gone, the port list is refreshed before findReturnedPort looks for the
        // board's serial port.
        m_controller->listSerialPorts(this, [this, run] {
            if (run == m_run && m_state == FirmwareWaitingForReboot && !m_reconnecting)
                findReturnedPort();
        });
    });
}

void FirmwareUpdateProcedure::findReturnedPort()
{
    // The recorded name first, then the recorded USB ids; never the other device's port.
    const QString other = otherDevicePortName();
    const QList<SerialPortEntry> ports = m_controller->availableSerialPorts();
    QString found;
    for (const SerialPortEntry &port : ports) {
        // A returning board never takes the port the controller holds for the other device, even
        // under the recorded name.
        if (port.portName == m_portName && port.portName != other) {
            found = port.portName;
            break;
        }
    }
    // The id match runs only when both ids were recorded; a zero id would match unrelated ports.
    if (found.isEmpty() && m_vendorId != 0 && m_productId != 0) {
        for (const SerialPortEntry &port : ports) {
            if (port.vendorId == m_vendorId && port.productId == m_productId && port.portName != other) {
                found = port.portName;
                break;
            }
        }
    }
    if (!found.isEmpty()) {
        m_portName = found;
        progressReport(words(QT_TR_NOOP("Device found. Starting up...")), FirmwareReport::StatusLine, -1,
                       FirmwareWaitingForReboot, 93);
        // The poll timer is still resting from lookForDrive, so nothing ticks during the 2 s
        // settle.
        m_rebootTimer->start();
        return;
    }
    // Not found yet: the run fails after 40 ticks without the drive, or polling resumes.
    if (m_tickCounter > kRebootGiveUpTicks) {
        showError(words(QT_TR_NOOP("Device is taking longer than expected to restart.\nThe update may have "
                                   "completed. Please reconnect and check.")));
        return;
    }
    m_pollTimer->start();
}

void FirmwareUpdateProcedure::reconnectDevice()
{
    m_rebootTimer->stop();
    // Ends the settle only when the run is still waiting, not yet reconnecting and not polling.
    if (m_state != FirmwareWaitingForReboot || m_reconnecting || m_pollTimer->isActive())
        return;
    // The handler is told the verifying state already, though m_state stays waiting for reboot
    // until the port opens.
    progressReport({ tr("Reconnecting to %1...").arg(deviceWords().dialog), QStringLiteral("Reconnecting...") },
                   FirmwareReport::StatusLine, 95, FirmwareVerifyingVersion, 95);
    // From here the poll ticks go to verifyAfterReboot and stale drive looks are dropped.
    m_reconnecting = true;
    startPolling();
}

void FirmwareUpdateProcedure::verifyAfterReboot()
{
    ++m_tickCounter;
    // A port the controller already reopened counts as open without a new attempt.
    bool open = devicePortOpen();
    if (!open) {
        // Opening may wait out a busy port in a nested event loop: no tick may run in between,
        // and the run (or this object) may be gone when it returns.
        m_pollTimer->stop();
        const quint64 run = m_run;
        const QPointer<FirmwareUpdateProcedure> alive(this);
        open = openDevicePort(m_portName);
        if (!alive || run != m_run || m_state != FirmwareWaitingForReboot || !m_reconnecting)
            return;
        // A failed open leaves polling on for the next attempt.
        m_pollTimer->start();
    }
    if (open) {
        m_pollTimer->stop();
        m_reconnecting = false;
        setState(FirmwareVerifyingVersion);
        progressReport(words(QT_TR_NOOP("Verifying update...")), FirmwareReport::StatusLine, -1,
                       FirmwareVerifyingVersion, 97);
        // The VER reply then goes through onLineReceived and acceptVersionLine's comparison after
        // the update.
        writeToDevice(QByteArrayLiteral("VER\n"));
        startPolling();
        return;
    }
    // Each failed attempt counts one tick; once the counter passes 10 the run ends in an error.
    if (m_tickCounter > kReconnectGiveUpTicks)
        showError(words(QT_TR_NOOP("Could not reconnect to verify the update.\nPlease reconnect and check manually.")));
}

} // namespace corvane
