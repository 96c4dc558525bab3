/*
 * Runs the receiver V4 update dialog: the constructor builds the cards, moves a ReceiverV4Flasher
 * onto its own QThread and asks for the published version file, and every board read or flash
 * afterwards is a queued call into that thread whose reports come back as queued signals. m_busy
 * (Idle, ReadingBoard, Updating) together with m_readingFile decides which buttons are live, and
 * setBusy and refreshPortButtons are the only places that switch them. An update takes a loaded
 * image, either from "Use a file…" or from firmware.json then firmware.bin downloaded in that
 * order, and hands it to startFlasher. onFlasherFinished returns everything to Idle, and
 * updateVersionLabels draws both versions from the shared fields.
 */
#include "firmware/dialogs/receiverv4updatedialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTime>
#include <QVBoxLayout>

#include "bridge/corvanecontroller.h"
#include "firmware/firmwareupdateprocedure.h"
#include "ostraui/dialogcards.h"
#include "ostraui/dialogchrome.h"
#include "ostraui/portlist.h"
#include "platform/process/backgroundpool.h"
#include "platform/process/backgroundthreads.h"
#include "receiver/hintlabel.h"

namespace corvane {

const char ReceiverV4UpdateDialog::ReleaseFolder[] = "/qor-receiver-firmware-updater/main/v4/";

// What "Use a file…" found in the image and its description, read on a worker: a file may sit
// on a slow drive while the car's frames go out.
struct LocalFirmware
{
    // How readLocalFirmware ended; only Loaded carries an image, and only Refused carries a
    // refusal text.
    enum Outcome { Loaded, NotAFile, NoDescription, Unopened, Refused };
    // Stays Unopened unless readLocalFirmware sets another outcome.
    Outcome outcome = Unopened;
    ReceiverV4Flasher::Image image;
    QString refusal;
};

namespace {

// A published file far larger than any image or description is none: the request is dropped.
constexpr qint64 MaxDownloadBytes = 1024 * 1024;
// A description is a few hundred bytes: one cut off here no longer parses, and is refused so.
constexpr qint64 MaxDescriptionBytes = 64 * 1024;
// Compared with each listed port's vendor id in fillPorts to spot the cable.
constexpr quint16 Cp210xVendorId = 0x10C4;

// At most `limit` + 1 bytes of a regular file; false for anything else: a device such as
// /dev/zero or a pipe never ends.
bool readRegularFile(const QString &path, qint64 limit, QByteArray *bytes)
{
    QFile file(path);
    // Checking isFile before opening keeps the read below from blocking on a device that never
    // ends.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.read(limit + 1);
    return true;
}

// Runs on a worker and touches no dialog state. Each check runs only if the one before passed: a
// bin that is not a regular file, then a missing description, then an unreadable bin, then an
// oversized bin, then whatever loadImage refuses.
LocalFirmware readLocalFirmware(const QString &binPath, const QString &descriptionPath)
{
    LocalFirmware found;
    QByteArray description;
    QByteArray bin;
    // This test happens before the description is read, so a pipe picked as the bin reports
    // NotAFile even when no .json sits next to it.
    if (!QFileInfo(binPath).isFile())
        found.outcome = LocalFirmware::NotAFile;
    else if (!readRegularFile(descriptionPath, MaxDescriptionBytes, &description))
        found.outcome = LocalFirmware::NoDescription;
    else if (!readRegularFile(binPath, ReceiverV4Flasher::MaxImageBytes, &bin))
        found.outcome = LocalFirmware::Unopened;
    else if (bin.size() > ReceiverV4Flasher::MaxImageBytes)
        found = {LocalFirmware::Refused, {}, ReceiverV4Flasher::sizeFault(bin.size())};
    else if (!ReceiverV4Flasher::loadImage(bin, description, &found.image, &found.refusal))
        found.outcome = LocalFirmware::Refused;
    else
        found.outcome = LocalFirmware::Loaded;
    return found;
}

QLabel *makeValueLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Versions come from the board and the published files.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 600;"));
    return label;
}

} // namespace

// m_flasher is created without a parent, because moveToThread refuses an object that has one; the
// thread's finished signal then deletes it on its own thread.
ReceiverV4UpdateDialog::ReceiverV4UpdateDialog(CorvaneController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_network(new QNetworkAccessManager(this))
    , m_thread(new QThread(this))
    , m_flasher(new ReceiverV4Flasher)
{
    // Registering the type lets Image values travel through queued calls between the flasher's
    // thread and this one.
    qRegisterMetaType<ReceiverV4Flasher::Image>();
    m_flasher->moveToThread(m_thread);
    connect(m_thread, &QThread::finished, m_flasher, &QObject::deleteLater);
    // Every flasher report is queued explicitly, so the slots always run on the dialog's thread,
    // one after another, never on the worker.
    connect(m_flasher, &ReceiverV4Flasher::logMessage, this, &ReceiverV4UpdateDialog::appendLog, Qt::QueuedConnection);
    connect(m_flasher, &ReceiverV4Flasher::progress, this, &ReceiverV4UpdateDialog::onFlasherProgress,
            Qt::QueuedConnection);
    connect(m_flasher, &ReceiverV4Flasher::boardInfo, this, &ReceiverV4UpdateDialog::onBoardInfo, Qt::QueuedConnection);
    connect(m_flasher, &ReceiverV4Flasher::finished, this, &ReceiverV4UpdateDialog::onFlasherFinished,
            Qt::QueuedConnection);
    connect(m_flasher, &ReceiverV4Flasher::powerCycleRequested, this, &ReceiverV4UpdateDialog::onPowerCycleRequested,
            Qt::QueuedConnection);
    // Only a listing that changed refills the combo, which keeps the user's current pick stable
    // across repeated listings.
    connect(controller, &CorvaneController::serialPortsListed, this, [this](bool changed) {
        if (changed)
            fillPorts();
    });

    setWindowTitle(tr("QOR Receiver V4 Firmware"));
    setMinimumWidth(560);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 12, 24, 20);

    // 1. The cable.
    QFrame *cableCard = ostra::makeDialogCard(this);
    auto *cable = new QVBoxLayout(cableCard);
    cable->setContentsMargins(16, 14, 16, 14);
    auto *cableTitle = new QLabel(tr("Connect the cable"), cableCard);
    cableTitle->setStyleSheet(QStringLiteral("color: #0F1720; font-weight: 600;"));
    cable->addWidget(cableTitle);
    cable->addWidget(makeHintLabel(tr("Use the USB-UART cable (CP2102) on the receiver's J14: cable TXD → J14 RX, "
                                 "RXD → J14 TX, GND → GND. Leave 3V3/5V unconnected and power the receiver from "
                                 "its normal supply. The camera can stay connected."),
                              cableCard));
    auto *portRow = new QHBoxLayout;
    m_portCombo = new QComboBox(cableCard);
    m_portCombo->setMinimumWidth(260);
    portRow->addWidget(m_portCombo, 1);
    // Each change of selection, including the prompt entry, re-decides whether Check version and
    // Update may run.
    connect(m_portCombo, &QComboBox::currentIndexChanged, this, &ReceiverV4UpdateDialog::refreshPortButtons);
    m_refreshButton = new QPushButton(tr("Refresh"), cableCard);
    connect(m_refreshButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::refreshPorts);
    portRow->addWidget(m_refreshButton);
    cable->addLayout(portRow);
    layout->addWidget(cableCard);

    // 2. The versions.
    QFrame *versionCard = ostra::makeDialogCard(this);
    auto *versions = new QVBoxLayout(versionCard);
    versions->setContentsMargins(16, 14, 16, 14);
    auto *boardRow = new QHBoxLayout;
    boardRow->addWidget(makeHintLabel(tr("On the receiver"), versionCard));
    m_boardLabel = makeValueLabel(tr("not checked"), versionCard);
    boardRow->addWidget(m_boardLabel);
    boardRow->addStretch(1);
    m_checkButton = new QPushButton(tr("Check version"), versionCard);
    connect(m_checkButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::onCheckVersionClicked);
    boardRow->addWidget(m_checkButton);
    versions->addLayout(boardRow);
    auto *latestRow = new QHBoxLayout;
    latestRow->addWidget(makeHintLabel(tr("Latest release"), versionCard));
    m_latestLabel = makeValueLabel(tr("checking…"), versionCard);
    latestRow->addWidget(m_latestLabel);
    latestRow->addStretch(1);
    versions->addLayout(latestRow);
    layout->addWidget(versionCard);

    // 3. The power-cycle prompt.
    m_powerCycle = new QFrame(this);
    m_powerCycle->setObjectName(QStringLiteral("powerCycle"));
    m_powerCycle->setStyleSheet(
        QStringLiteral("QFrame#powerCycle { background: #FDF1DC; border: 1px solid #B06F00; border-radius: 10px; }"));
    auto *prompt = new QVBoxLayout(m_powerCycle);
    prompt->setContentsMargins(16, 12, 16, 12);
    auto *promptTitle = new QLabel(tr("Power-cycle the board now"), m_powerCycle);
    promptTitle->setStyleSheet(QStringLiteral(
        "color: #B06F00; font-size: 13pt; font-weight: 700; background: transparent; border: none;"));
    prompt->addWidget(promptTitle);
    auto *promptText = new QLabel(tr("Switch the receiver's power off and on again. If that doesn't work, also "
                                     "unplug the USB-UART cable while the receiver is off. Waiting up to 60 s…"),
                                  m_powerCycle);
    promptText->setWordWrap(true);
    promptText->setStyleSheet(QStringLiteral("color: #0F1720; background: transparent; border: none;"));
    prompt->addWidget(promptText);
    // Hidden until the flasher asks for a power cycle; onPowerCycleRequested and onFlasherFinished
    // toggle it.
    m_powerCycle->hide();
    layout->addWidget(m_powerCycle);

    // 4.-6. Status, bar and log.
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("statusLabel"));
    m_status->setWordWrap(true);
    m_status->setTextFormat(Qt::PlainText);
    layout->addWidget(m_status);
    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    layout->addWidget(m_progress);
    m_log = new QPlainTextEdit(this);
    m_log->setObjectName(QStringLiteral("log"));
    m_log->setReadOnly(true);
    // The log drops its oldest lines beyond MaxLogLines, which keeps a long run from growing it
    // without bound.
    m_log->setMaximumBlockCount(MaxLogLines);
    m_log->setMinimumHeight(150);
    m_log->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: #F7F9FB; color: #0F1720; border: 1px solid #E6EAF0; border-radius: 6px; "
        "font-family: 'Geist Mono'; font-size: 8.5pt; }"));
    layout->addWidget(m_log, 1);

    // 7. Buttons.
    auto *buttons = new QHBoxLayout;
    m_fileButton = new QPushButton(tr("Use a file…"), this);
    m_fileButton->setToolTip(tr("Install a .bin with its .json next to it instead of the GitHub release"));
    connect(m_fileButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::onUseFileClicked);
    buttons->addWidget(m_fileButton);
    buttons->addStretch(1);
    m_closeButton = new QPushButton(tr("Close"), this);
    connect(m_closeButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::reject);
    buttons->addWidget(m_closeButton);
    m_updateButton = new QPushButton(tr("Update"), this);
    m_updateButton->setProperty("primary", true);
    connect(m_updateButton, &QPushButton::clicked, this, &ReceiverV4UpdateDialog::onUpdateClicked);
    buttons->addWidget(m_updateButton);
    layout->addLayout(buttons);

    ostra::applyDialogChrome(this, tr("Update over the J14 cable"));

    // The thread has to be running before any queued call to the flasher can be executed.
    m_thread->start();
    refreshPorts();
    setStatus(tr("Pick the cable's port, then check the version or press Update."), NoLevel);
    // The latest release is fetched once, when the dialog opens; onLatestVersionReceived fills the
    // label whether the request succeeds or fails.
    QNetworkReply *reply = makeRequest(releaseUrl(QStringLiteral("VERSION.md")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onLatestVersionReceived(reply); });
}

ReceiverV4UpdateDialog::~ReceiverV4UpdateDialog()
{
    // A run ends at its next page or wait, on its own thread, which then deletes the flasher
    // (and its port) and goes itself: the program goes on meanwhile (the transmitter's frames
    // too), and nothing more of the run reaches this half-gone dialog.
    m_flasher->disconnect(this);
    // Network replies still pending would otherwise call the lambdas that capture this after it is
    // gone.
    for (QNetworkReply *reply : m_network->findChildren<QNetworkReply *>())
        reply->disconnect(this);
    QCoreApplication::removePostedEvents(this, QEvent::MetaCall);
    m_flasher->requestStop();
    finishInBackground(m_thread);
}

QUrl ReceiverV4UpdateDialog::releaseUrl(const QString &file)
{
    // For example, releaseUrl("VERSION.md") is the base address, then ReleaseFolder, then the file
    // name, joined as plain text with nothing added between them.
    return QUrl(FirmwareUpdateProcedure::baseUrl() + QLatin1String(ReleaseFolder) + file);
}

// Compares the parts from left to right; a part that is missing or not a number counts as 0.
// "1.10" against "1.9" gives 1 (10 > 9), and "1.2" against "1.2.0" gives 0.
int ReceiverV4UpdateDialog::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    for (int i = 0; i < qMax(left.size(), right.size()); ++i) {
        const int x = left.value(i).toInt();
        const int y = right.value(i).toInt();
        if (x != y)
            return x > y ? 1 : -1;
    }
    return 0;
}

QString ReceiverV4UpdateDialog::askForFirmwareFile()
{
    return QFileDialog::getOpenFileName(this, tr("QOR receiver V4 firmware"), QString(), tr("Firmware (*.bin)"));
}

void ReceiverV4UpdateDialog::reject()
{
    // Escape and the Close/Cancel button both arrive here; only an idle dialog actually closes.
    if (m_busy == Idle) {
        QDialog::reject();
        return;
    }
    // The button is disabled while pages are being written and after a stop has already been asked
    // for, so in those states Escape does nothing either.
    if (!m_closeButton->isEnabled())
        return;
    // The flag makes the next download reply end as "cancelled"; requestStop reaches a run that is
    // already in the flasher's hands.
    m_cancelRequested = true;
    m_flasher->requestStop();
    m_closeButton->setEnabled(false);
    setStatus(tr("Stopping…"), NoLevel);
}

void ReceiverV4UpdateDialog::refreshPorts()
{
    // While transmitting the list comes when the listing ends; what is known meanwhile shows.
    m_controller->listSerialPorts();
    fillPorts();
}

void ReceiverV4UpdateDialog::fillPorts()
{
    const QList<SerialPortEntry> ports = m_controller->availableSerialPorts();
    ostra::PortListSetup setup;
    setup.prompt = tr("Choose the cable's port");
    setup.empty = tr("No serial ports. Plug in the cable and press Refresh.");
    // Keeps the current selection when it is still listed.
    setup.keep = selectedPort();
    // The receiver console's port is freed for the cable when the run starts.
    setup.held = m_controller->heldPorts();
    // The receiver console's port stays selectable, because releasePort closes that console before
    // a run.
    setup.held.remove(m_controller->receiverPortName());
    // Only the first port that matches by vendor id, description or manufacturer becomes the
    // preferred one.
    for (const SerialPortEntry &port : ports) {
        const bool cp210x = port.vendorId == Cp210xVendorId
                            || port.description.contains(QLatin1String("CP210"), Qt::CaseInsensitive)
                            || port.manufacturer.contains(QLatin1String("Silicon Lab"), Qt::CaseInsensitive);
        if (cp210x) {
            setup.preferred = port.portName;
            break;
        }
    }
    const int listed = ostra::fillPortList(m_portCombo, ports, setup);
    // A list that shows only the empty-message or the prompt stays disabled, and so does any list
    // while a run is under way.
    m_portCombo->setEnabled(listed > 0 && m_busy == Idle);
    refreshPortButtons();
}

// Reading and flashing need a port: not the "Choose…" prompt of a list without a USB serial port.
void ReceiverV4UpdateDialog::refreshPortButtons()
{
    // A file still being read would be the image of the run.
    const bool ready = m_busy == Idle && !m_readingFile && ostra::portChosen(m_portCombo);
    m_checkButton->setEnabled(ready);
    m_updateButton->setEnabled(ready);
}

QString ReceiverV4UpdateDialog::selectedPort() const
{
    return m_portCombo->currentData().toString();
}

bool ReceiverV4UpdateDialog::releasePort(const QString &port)
{
    // An empty value means the prompt or empty-message entry is selected.
    if (port.isEmpty()) {
        setStatus(tr("Pick the cable's port first."), Fail);
        return false;
    }
    // The transmitter's port is refused only while it is connected and on this same port name.
    if (m_controller->isSerialConnected() && m_controller->serialPortName() == port) {
        setStatus(tr("%1 is the QOR transmitter's port. Pick the receiver cable's port.").arg(port), Fail);
        return false;
    }
    if (m_controller->isReceiverConnected() && m_controller->receiverPortName() == port) {
        // The console is closed so the flasher can open the port; it is not reopened afterwards.
        m_controller->disconnectReceiver();
        appendLog(tr("Closed the receiver console on %1.").arg(port));
    }
    return true;
}

void ReceiverV4UpdateDialog::onCheckVersionClicked()
{
    const QString port = selectedPort();
    if (!releasePort(port))
        return;
    m_busy = ReadingBoard;
    // Reading the board cannot be cancelled, so the Close button stays disabled until
    // onFlasherFinished.
    setBusy(true, false);
    setStatus(tr("Reading the receiver on %1…").arg(port), NoLevel);
    m_boardLabel->setText(tr("reading…"));
    // The lambda captures the flasher and the port by value, not `this`, so it runs on the worker
    // without touching dialog fields.
    ReceiverV4Flasher *flasher = m_flasher;
    QMetaObject::invokeMethod(flasher, [flasher, port] { flasher->readBoard(port); }, Qt::QueuedConnection);
}

bool ReceiverV4UpdateDialog::confirm(const QString &title, const QString &text)
{
    // The title and text carry versions that came from the board or a file, so plain text keeps
    // them from being read as markup.
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No, this);
    box.setTextFormat(Qt::PlainText);
    // Both questions put back firmware the board already has or a newer one: Return keeps it.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void ReceiverV4UpdateDialog::onUpdateClicked()
{
    const QString port = selectedPort();
    if (!releasePort(port))
        return;
    // Saved here because startFlasher may only run after the downloads, when the combo could show
    // another entry.
    m_runPort = port;
    // A board that is in the bootloader, or that was never read, triggers no confirmation
    // question.
    const bool boardKnown = !m_boardVersion.isEmpty() && !m_boardInBootloader;
    if (m_imageLoaded) {
        // An image from a file is compared with the board and asks only when the board is strictly
        // newer; for example a board on 4.3 with a file of 4.2 asks, while a file of 4.3 goes
        // straight ahead.
        if (boardKnown && compareVersions(m_boardVersion, m_image.version) > 0
            && !confirm(tr("Older firmware"), tr("The receiver runs %1, newer than %2. Install %2 anyway?")
                                                  .arg(m_boardVersion, m_image.version)))
            return;
        startFlasher(m_image);
        return;
    }
    // With no image loaded, the published latest version is the target, and a board at or above it
    // asks whether to install it again.
    if (boardKnown && !m_latestVersion.isEmpty() && compareVersions(m_boardVersion, m_latestVersion) >= 0
        && !confirm(tr("Up to date"),
                    tr("The receiver already runs %1, the latest release. Install it again?").arg(m_boardVersion)))
        return;
    m_busy = Updating;
    m_cancelRequested = false;
    setBusy(true, true);
    m_progress->setValue(0);
    setStatus(tr("Downloading the firmware…"), NoLevel);
    appendLog(tr("Downloading the firmware from GitHub."));
    // The description is downloaded first, because loadImage needs it to accept the bin.
    QNetworkReply *reply = makeRequest(releaseUrl(QStringLiteral("firmware.json")));
    connect(reply, &QNetworkReply::finished, this, [this, reply] { onDescriptionReceived(reply); });
}

void ReceiverV4UpdateDialog::onDescriptionReceived(QNetworkReply *reply)
{
    if (downloadFailed(reply))
        return;
    // Kept in a member until the bin arrives, since onImageReceived has only the bin's reply.
    m_description = reply->readAll();
    QNetworkReply *image = makeRequest(releaseUrl(QStringLiteral("firmware.bin")));
    connect(image, &QNetworkReply::finished, this, [this, image] { onImageReceived(image); });
}

void ReceiverV4UpdateDialog::onImageReceived(QNetworkReply *reply)
{
    if (downloadFailed(reply))
        return;
    ReceiverV4Flasher::Image image;
    QString error;
    // A refused download leaves any image loaded before it untouched.
    if (!ReceiverV4Flasher::loadImage(reply->readAll(), m_description, &image, &error)) {
        m_busy = Idle;
        setBusy(false, false);
        setStatus(tr("The downloaded firmware was refused: %1").arg(error), Fail);
        appendLog(tr("Downloaded firmware refused: %1").arg(error));
        return;
    }
    m_image = image;
    m_imageLoaded = true;
    m_imageSource = QStringLiteral("GitHub");
    // Fills in the latest version when VERSION.md failed or was refused, so the labels and the
    // Reinstall check have a target.
    if (m_latestVersion.isEmpty())
        m_latestVersion = image.version;
    updateVersionLabels();
    startFlasher(m_image);
}

bool ReceiverV4UpdateDialog::downloadFailed(QNetworkReply *reply)
{
    // The reply is released on every path, including success, where the caller still reads it
    // afterwards in this same call.
    reply->deleteLater();
    // A cancellation wins over any network error, so an aborted transfer reads as "cancelled"
    // rather than as an error string.
    if (m_cancelRequested)
        failDownload(tr("cancelled"));
    else if (reply->error() != QNetworkReply::NoError)
        failDownload(reply->errorString());
    else
        return false;
    return true;
}

void ReceiverV4UpdateDialog::failDownload(const QString &reason)
{
    m_busy = Idle;
    setBusy(false, false);
    const QString text = tr("Download failed: %1").arg(reason);
    setStatus(text, Fail);
    appendLog(text);
}

void ReceiverV4UpdateDialog::onUseFileClicked()
{
    const QString path = askForFirmwareFile();
    if (path.isEmpty())
        return;
    const QFileInfo binInfo(path);
    // The description has the bin's complete base name with .json in the same folder; for example
    // /fw/rx.v4.bin pairs with /fw/rx.v4.json.
    const QString descriptionPath = binInfo.dir().filePath(binInfo.completeBaseName() + QLatin1String(".json"));
    m_readingFile = true;
    // With m_readingFile set, this call disables the file, Check version and Update buttons while
    // keeping Close enabled.
    setBusy(false, false);
    runInBackground<LocalFirmware>(
        this, [path, descriptionPath] { return readLocalFirmware(path, descriptionPath); },
        [this, name = binInfo.fileName(), description = QFileInfo(descriptionPath).fileName()](
            const LocalFirmware &found) {
            m_readingFile = false;
            setBusy(false, false);
            useLocalFirmware(found, name, description);
        });
}

void ReceiverV4UpdateDialog::useLocalFirmware(const LocalFirmware &found, const QString &name,
                                              const QString &description)
{
    switch (found.outcome) {
    case LocalFirmware::NotAFile:
        // Any failed outcome leaves the image loaded before it in place, so Update still installs
        // that one.
        setStatus(tr("%1 is a device or a pipe, not a firmware file.").arg(name), Fail);
        return;
    case LocalFirmware::NoDescription:
        setStatus(tr("%1 needs its description file %2 next to it.").arg(name, description), Fail);
        return;
    case LocalFirmware::Unopened:
        setStatus(tr("Can't open %1.").arg(name), Fail);
        return;
    case LocalFirmware::Refused:
        setStatus(tr("%1 refused: %2").arg(name, found.refusal), Fail);
        appendLog(tr("File refused: %1").arg(found.refusal));
        return;
    case LocalFirmware::Loaded:
        break;
    }
    m_image = found.image;
    m_imageLoaded = true;
    // Any source name other than "GitHub" makes the latest-release label show this file's version
    // and name.
    m_imageSource = name;
    appendLog(tr("Using %1: firmware %2, %3 bytes.").arg(name, m_image.version).arg(m_image.size));
    setStatus(tr("Ready to install %1 from the file.").arg(m_image.version), NoLevel);
    updateVersionLabels();
}

void ReceiverV4UpdateDialog::startFlasher(const ReceiverV4Flasher::Image &image)
{
    m_busy = Updating;
    setBusy(true, true);
    m_progress->setValue(0);
    const QString port = m_runPort;
    setStatus(tr("Connecting to the bootloader on %1…").arg(port), NoLevel);
    ReceiverV4Flasher *flasher = m_flasher;
    // The image is captured by value, so the worker gets its own copy even if m_image changes
    // while the run is going on.
    QMetaObject::invokeMethod(flasher, [flasher, port, image] { flasher->update(port, image); }, Qt::QueuedConnection);
}

void ReceiverV4UpdateDialog::setBusy(bool busy, bool cancellable)
{
    // Stays true only while busy; onFlasherProgress clears it once programming starts.
    m_cancellable = busy && cancellable;
    m_portCombo->setEnabled(!busy && ostra::portsListed(m_portCombo));
    m_refreshButton->setEnabled(!busy);
    m_fileButton->setEnabled(!busy && !m_readingFile);
    refreshPortButtons();
    m_closeButton->setText(busy ? tr("Cancel") : tr("Close"));
    // Close turns into Cancel while busy, and it is enabled only when the work can be cancelled.
    m_closeButton->setEnabled(!busy || cancellable);
}

void ReceiverV4UpdateDialog::setStatus(const QString &text, Level level)
{
    // Indexed by Level in its declared order: NoLevel, Ok, Warn, Fail.
    static const char *const colors[] = { "#5B6675", "#0D8A57", "#B06F00", "#C81F24" };
    m_status->setText(text);
    m_status->setStyleSheet(QStringLiteral("color: %1; font-weight: %2;")
                                .arg(QLatin1String(colors[level]))
                                .arg(level == NoLevel ? 400 : 600));
}

void ReceiverV4UpdateDialog::appendLog(const QString &text)
{
    // Each line gets the time it was added, with two spaces before the text; the view then scrolls
    // to the end so the newest line is visible.
    m_log->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QLatin1String("  ") + text);
    m_log->verticalScrollBar()->setValue(m_log->verticalScrollBar()->maximum());
}

QNetworkReply *ReceiverV4UpdateDialog::makeRequest(const QUrl &url)
{
    QUrl address(url);
    // No cache on the way may answer.
    address.setQuery(QStringLiteral("t=%1").arg(QDateTime::currentMSecsSinceEpoch()));
    QNetworkRequest request(address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setTransferTimeout(RequestTimeoutMs);
    QNetworkReply *reply = m_network->get(request);
    // When the server announces no size, total is -1 and only the received count can cross the
    // limit; the abort ends the reply with an error that downloadFailed reports.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > MaxDownloadBytes || total > MaxDownloadBytes)
            reply->abort();
    });
    return reply;
}

void ReceiverV4UpdateDialog::onLatestVersionReceived(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply->error() == QNetworkReply::NoError) {
        // Only the first line counts and a leading v is dropped, so "v4.2.1" followed by notes
        // becomes "4.2.1".
        QString version = QString::fromUtf8(reply->readAll()).trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
        if (version.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
            version.remove(0, 1);
        // A refused version is not stored, so only a version that passed versionFault becomes the
        // target that Update compares with.
        if (const QString fault = ReceiverV4Flasher::versionFault(version); !fault.isEmpty()) {
            m_latestRefused = true;
            appendLog(tr("The published release's version %1.").arg(fault));
        } else {
            m_latestVersion = version;
            appendLog(tr("Latest release on GitHub: %1").arg(version));
        }
    } else if (reply->error() == QNetworkReply::ContentNotFoundError) {
        // The label code matches this marker to tell "none published yet" apart from an
        // unreachable server.
        m_latestError = QStringLiteral("404");
        appendLog(tr("No V4 release is published on GitHub yet."));
    } else {
        m_latestError = reply->errorString();
        appendLog(tr("Couldn't check the latest release: %1").arg(m_latestError));
    }
    updateVersionLabels();
}

void ReceiverV4UpdateDialog::onBoardInfo(const QString &version, const QString &hardware, bool inBootloader)
{
    m_boardVersion = version;
    m_boardInBootloader = inBootloader;
    // A board that answered without a version, or not at all, runs something unknown.
    if (!inBootloader && version.isEmpty())
        m_boardLabel->setText(tr("unknown"));
    // This only logs a warning; the run continues whatever the hardware string says.
    if (!inBootloader && !hardware.isEmpty() && !hardware.contains(QLatin1String("V4"), Qt::CaseInsensitive))
        appendLog(tr("Warning: the board reports \"%1\", not a V4.").arg(hardware));
    updateVersionLabels();
}

void ReceiverV4UpdateDialog::onFlasherProgress(const QString &stage, int done, int total)
{
    if (stage == QLatin1String("connect")) {
        // The connect stage moves the bar to 1 when it starts and to 5 once connected.
        m_progress->setValue(done != 0 ? 5 : 1);
    } else if (stage == QLatin1String("program")) {
        if (done == 0) {
            // From the first page on the run can no longer be cancelled, and from this point Close
            // is re-enabled only by a power-cycle prompt or by the end of the run.
            m_cancellable = false;
            m_closeButton->setEnabled(false);
        }
        // The pages fill the bar from 5 to 95; for example page 45 of 90 gives 5 + 45 * 90 / 90 =
        // 50.
        m_progress->setValue(total > 0 ? 5 + done * 90 / total : 5);
        setStatus(tr("Writing the firmware… page %1 of %2. Don't unplug the receiver.").arg(done).arg(total), NoLevel);
    } else if (stage == QLatin1String("verify")) {
        if (done == 0) {
            m_progress->setValue(97);
            setStatus(tr("Starting the new firmware…"), NoLevel);
        } else {
            m_progress->setValue(100);
        }
    }
}

void ReceiverV4UpdateDialog::onPowerCycleRequested(bool active)
{
    m_powerCycle->setVisible(active);
    // The prompt's wait can be left with Cancel even when the run is otherwise not cancellable;
    // once the prompt ends, Close goes back to m_cancellable.
    m_closeButton->setEnabled(active || m_cancellable);
    if (active)
        setStatus(tr("Power-cycle the board now"), Warn);
}

void ReceiverV4UpdateDialog::onFlasherFinished(bool ok, const QString &message)
{
    // The previous state is kept before the reset, because the board read and the update report
    // their results differently.
    const Busy was = m_busy;
    m_busy = Idle;
    setBusy(false, false);
    m_powerCycle->hide();
    if (was == ReadingBoard) {
        if (!ok) {
            m_boardLabel->setText(tr("no reply"));
            setStatus(message, Fail);
            appendLog(message);
        } else if (m_boardInBootloader) {
            setStatus(tr("The receiver is waiting in the bootloader (no firmware). Press Update to install it."), Warn);
        } else {
            setStatus(tr("The receiver runs %1.").arg(m_boardVersion), Ok);
        }
        updateVersionLabels();
        return;
    }
    if (!ok) {
        const QString text = tr("Update failed: %1").arg(message);
        setStatus(text, Fail);
        appendLog(text);
        // The image and m_runPort stay set, so "Try again" installs the same image again.
        m_updateButton->setText(tr("Try again"));
        return;
    }
    // On success the message carries the new version, which then becomes the board's version
    // without a second read.
    m_boardVersion = message;
    m_boardInBootloader = false;
    m_progress->setValue(100);
    setStatus(tr("Updated to %1. Now power-cycle the receiver once (switch its power off and on): started straight "
                 "from the bootloader, the IMU may not start until a normal power-up.")
                  .arg(message),
              Ok);
    updateVersionLabels();
    QMessageBox box(QMessageBox::Information, tr("Update complete"),
                    tr("The receiver runs %1.\n\nPower-cycle it once now (switch its power off and on). Started "
                       "straight from the bootloader, the IMU may not start until a normal power-up.")
                        .arg(message),
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void ReceiverV4UpdateDialog::updateVersionLabels()
{
    // The bootloader state takes priority over a version; with neither, the label keeps the text
    // it already had.
    if (m_boardInBootloader)
        m_boardLabel->setText(tr("no firmware (in the bootloader)"));
    else if (!m_boardVersion.isEmpty())
        m_boardLabel->setText(m_boardVersion);

    // The order goes file image, then published version, then refused version, then error; with
    // none of them the label keeps "checking…".
    const bool fromFile = m_imageLoaded && m_imageSource != QLatin1String("GitHub");
    if (fromFile)
        m_latestLabel->setText(tr("%1 (from %2)").arg(m_image.version, m_imageSource));
    else if (!m_latestVersion.isEmpty())
        m_latestLabel->setText(m_latestVersion);
    else if (m_latestRefused)
        m_latestLabel->setText(tr("no usable version published"));
    else if (!m_latestError.isEmpty())
        m_latestLabel->setText(m_latestError == QLatin1String("404") ? tr("none published yet")
                                                                    : tr("can't reach GitHub"));

    // The button text is left alone during a run, so it does not change while Cancel and the
    // progress bar are in use.
    if (m_busy != Idle)
        return;
    const QString target = m_imageLoaded ? m_image.version : m_latestVersion;
    // For example a board on 4.2 against a target of 4.2 shows Reinstall; an unknown board, a
    // board in the bootloader, or no target shows Update.
    const bool current = !target.isEmpty() && !m_boardVersion.isEmpty() && !m_boardInBootloader
                         && compareVersions(m_boardVersion, target) >= 0;
    m_updateButton->setText(current ? tr("Reinstall") : tr("Update"));
}

} // namespace corvane
