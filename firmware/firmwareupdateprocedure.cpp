/*
 * Runs one firmware update at a time as a state machine. start() picks the UF2 path or one of the
 * two system-software paths by target. Each step moves the state with setState and reports through
 * emitReport in two wordings, one for the dialog and one for the handler. The 500 ms poll timer
 * drives onPollTimer, which resends version queries and gives up after fixed tick counts. Network
 * replies and delayed callbacks check the run counter m_run and the state, so leftovers of an
 * earlier run or step are dropped. A pending question halts polling until answerQuestion continues
 * the run or ends it; showDone and showError stop every timer.
 */
#include "firmware/firmwareupdateprocedure.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "bridge/corvanecontroller.h"
#include "platform/storage/settingsfile.h"

namespace corvane {

// Paths from repositoryPath start with "/", and baseUrl strips trailing slashes, so the two join
// without a doubled separator.
const char FirmwareUpdateProcedure::DefaultBaseUrl[] = "https://raw.githubusercontent.com/qorvant";
// Settings key read by baseUrl(); a stored value overrides DefaultBaseUrl for later runs.
const char FirmwareUpdateProcedure::BaseUrlSetting[] = "firmware/baseUrl";

namespace {

// At the 500 ms poll interval a version query is resent every 6 ticks, that is every 3 s.
constexpr int kVersionResendTicks = 6;
// The UF2 version wait fails on tick 21, about 10.5 s after polling began.
constexpr int kVersionGiveUpTicks = 21;
// The system-software waits fail on tick 481, about 240 s of polling.
constexpr int kSocGiveUpTicks = 481;

} // namespace

// Each wording takes its own argument, so the dialog can get a translated device name while the
// handler gets the English one.
FirmwareUpdateProcedure::Words FirmwareUpdateProcedure::Words::arg(const QString &dialogArg,
                                                                   const QString &handlerArg) const
{
    // Each QString::arg fills the lowest-numbered %n marker, so repeated calls fill %1, then %2,
    // in order.
    return { dialog.arg(dialogArg), handler.arg(handlerArg) };
}

FirmwareUpdateProcedure::Words FirmwareUpdateProcedure::words(const char *source)
{
    // The dialog gets the translation; the handler gets the English source with line breaks turned
    // into spaces, e.g. "Update installed.\nRestart the transmitter to apply it." becomes "Update
    // installed. Restart the transmitter to apply it.".
    return { tr(source), QString::fromUtf8(source).replace(QLatin1Char('\n'), QLatin1Char(' ')) };
}

FirmwareUpdateProcedure::FirmwareUpdateProcedure(CorvaneController *controller, const Options &options,
                                                 QObject *parent)
    : QObject(parent)
    , m_controller(controller)
    , m_options(options)
    , m_network(new QNetworkAccessManager(this))
    , m_tempDir(std::make_shared<QTemporaryDir>())
    , m_pollTimer(new QTimer(this))
    , m_bootloaderWaitTimer(new QTimer(this))
    , m_rebootTimer(new QTimer(this))
{
    // Registration lets both report types travel through queued signal connections.
    qRegisterMetaType<FirmwareReport>();
    qRegisterMetaType<FirmwareQuestion>();
    m_pollTimer->setObjectName(QStringLiteral("pollTimer"));
    m_pollTimer->setInterval(PollIntervalMs);
    connect(m_pollTimer, &QTimer::timeout, this, &FirmwareUpdateProcedure::onPollTimer);
    m_bootloaderWaitTimer->setObjectName(QStringLiteral("bootloaderWaitTimer"));
    m_bootloaderWaitTimer->setSingleShot(true);
    m_bootloaderWaitTimer->setInterval(BootloaderWaitMs);
    connect(m_bootloaderWaitTimer, &QTimer::timeout, this, &FirmwareUpdateProcedure::onBootloaderWaitElapsed);
    m_rebootTimer->setObjectName(QStringLiteral("rebootTimer"));
    m_rebootTimer->setSingleShot(true);
    m_rebootTimer->setInterval(RebootSettleMs);
    // Precise timers keep the tick arithmetic (ticks × 500 ms) close to wall time.
    m_pollTimer->setTimerType(Qt::PreciseTimer);
    m_bootloaderWaitTimer->setTimerType(Qt::PreciseTimer);
    m_rebootTimer->setTimerType(Qt::PreciseTimer);
    // The reboot settle ends in reconnectDevice, which starts the reconnect polling.
    connect(m_rebootTimer, &QTimer::timeout, this, &FirmwareUpdateProcedure::reconnectDevice);

    // Version lines reach the UF2 steps from the target's own port, or from both for the handler;
    // system-software lines come from the transmitter.
    connect(m_controller, &CorvaneController::receiverDataReceived, this, [this](const QString &line) {
        // With versionLinesFromBothDevices set, a receiver line feeds the UF2 version steps even
        // when the transmitter is the target.
        if (m_options.versionLinesFromBothDevices || m_target == FirmwareReceiver)
            onLineReceived(line);
    });
    connect(m_controller, &CorvaneController::transmitterLineReceived, this, [this](const QString &line) {
        if (m_options.versionLinesFromBothDevices || m_target == FirmwareTransmitter)
            onLineReceived(line);
        // A transmitter line can reach both the UF2 handler and a system-software handler; each
        // handler also filters by its own state.
        if (m_target == FirmwareTransmitterSoftware)
            onSocLineReceived(line);
        else if (m_target == FirmwareTransmitterSoftwareV2)
            onSocV2LineReceived(line);
    });
}

FirmwareUpdateProcedure::~FirmwareUpdateProcedure()
{
    // Stops the timers so none fires into a half-destroyed object.
    stopTimers();
}

bool FirmwareUpdateProcedure::isRunning() const
{
    // Done and error count as finished, so a new run may start from either.
    return m_state != FirmwareIdle && m_state != FirmwareDone && m_state != FirmwareError;
}

void FirmwareUpdateProcedure::clearVersions()
{
    m_currentVersion.clear();
    m_publishedVersion.clear();
}

QString FirmwareUpdateProcedure::baseUrl()
{
    // The setting is read on every call; beginRun captures the result once per run into m_baseUrl.
    QString url = SettingsFile().value(QLatin1String(BaseUrlSetting), QLatin1String(DefaultBaseUrl)).toString();
    // Removes every trailing slash, e.g. "host/path//" becomes "host/path".
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

QString FirmwareUpdateProcedure::deviceName(FirmwareTarget target)
{
    switch (target) {
    case FirmwareReceiver:
        return QStringLiteral("QOR Receiver");
    case FirmwareTransmitterSoftware:
        return QStringLiteral("QOR Transmitter Software");
    case FirmwareTransmitterSoftwareV2:
        return QStringLiteral("QOR Transmitter Software (V2)");
    // Every target other than the three named, including FirmwareTransmitter, gets the transmitter
    // name.
    default:
        return QStringLiteral("QOR Transmitter");
    }
}

FirmwareUpdateProcedure::Words FirmwareUpdateProcedure::deviceWords() const
{
    // The order follows FirmwareTarget's values. QT_TR_NOOP only marks the strings for
    // translation, and tr translates them when used.
    static const char *const names[] = {
        QT_TR_NOOP("QOR Receiver"),
        QT_TR_NOOP("QOR Transmitter"),
        QT_TR_NOOP("QOR Transmitter Software"),
        QT_TR_NOOP("QOR Transmitter Software (V2)"),
    };
    // Clamps the index into the four-entry array. The handler's wording comes from deviceName, so
    // it stays English.
    const int index = qBound(0, int(m_target), 3);
    return { tr(names[index]), deviceName(m_target) };
}

QString FirmwareUpdateProcedure::stateName(FirmwareUpdateState state)
{
    // The position of each name equals the enum value it names, from FirmwareIdle (0) to
    // FirmwareError (16).
    static const char *const names[] = {
        "idle",
        "checking_version",
        "downloading_version",
        "downloading_firmware",
        "entering_dfu",
        "waiting_for_drive",
        "copying_firmware",
        "waiting_for_reboot",
        "verifying_version",
        "soc_checking_version",
        "soc_downloading_version",
        "soc_auto_updating",
        "soc_verifying_version",
        "ota_checking",
        "ota_installing",
        "done",
        "error",
    };
    const int index = int(state);
    // A value outside 0..16 gives an empty name, not a read past the array.
    return index >= 0 && index <= int(FirmwareError) ? QLatin1String(names[index]) : QString();
}

// --- run bookkeeping and reports ---

void FirmwareUpdateProcedure::beginRun(FirmwareTarget target, FirmwareUpdateState state)
{
    // Timers of a previous run must not tick into the new one.
    stopTimers();
    // Replies and delayed callbacks that captured the old value now fail their run check.
    ++m_run;
    m_target = target;
    m_pending = NoQuestion;
    m_reconnecting = false;
    m_tickCounter = 0;
    clearVersions();
    // Nothing recorded by an earlier run may pick the port after this run's reboot.
    m_portName.clear();
    m_vendorId = 0;
    m_productId = 0;
    m_firmwarePath.clear();
    // Taken once so every request of the run uses the same base address even if the setting
    // changes midway.
    m_baseUrl = baseUrl();
    setState(state);
}

void FirmwareUpdateProcedure::setState(FirmwareUpdateState state)
{
    // Emits stateChanged only on a real change, so repeated setState calls are silent.
    if (m_state == state)
        return;
    m_state = state;
    emit stateChanged(state);
}

void FirmwareUpdateProcedure::startPolling()
{
    m_tickCounter = 0;
    m_pollTimer->start(PollIntervalMs);
}

void FirmwareUpdateProcedure::stopTimers()
{
    m_pollTimer->stop();
    m_bootloaderWaitTimer->stop();
    m_rebootTimer->stop();
}

void FirmwareUpdateProcedure::emitReport(FirmwareReport::Kind kind, const Words &text, FirmwareReport::Line line,
                                         int progress, FirmwareUpdateState handlerState, int handlerProgress)
{
    FirmwareReport r;
    r.kind = kind;
    r.text = text.dialog;
    r.line = line;
    r.progress = progress;
    r.message = text.handler;
    r.stateName = stateName(handlerState);
    r.handlerProgress = handlerProgress;
    // A report with progress -1 leaves the remembered bar value as it was.
    if (progress >= 0)
        m_dialogProgress = progress;
    emit report(r);
}

void FirmwareUpdateProcedure::progressReport(const Words &text, FirmwareReport::Line line, int progress,
                                             FirmwareUpdateState handlerState, int handlerProgress)
{
    emitReport(FirmwareReport::Progress, text, line, progress, handlerState, handlerProgress);
}

void FirmwareUpdateProcedure::showDone(const Words &text)
{
    // Ending a run stops all three timers and clears any question or reconnect, so nothing of the
    // run acts afterwards.
    stopTimers();
    m_pending = NoQuestion;
    m_reconnecting = false;
    setState(FirmwareDone);
    emitReport(FirmwareReport::Done, text, FirmwareReport::StatusLine, 100, FirmwareDone, 100);
}

void FirmwareUpdateProcedure::showError(const Words &text)
{
    stopTimers();
    m_pending = NoQuestion;
    m_reconnecting = false;
    setState(FirmwareError);
    // An error reports dialog progress -1 (the bar stays) and handler progress 0.
    emitReport(FirmwareReport::Error, text, FirmwareReport::StatusLine, -1, FirmwareError, 0);
}

void FirmwareUpdateProcedure::ask(PendingQuestion pending, const QString &title, const QString &text)
{
    // Polling rests while the owner decides, so no give-up timeout can fire during the question.
    m_pollTimer->stop();
    m_pending = pending;
    emit questionAsked({ pending == AskOtaRestart ? FirmwareQuestion::RestartAfterInstall
                                                  : FirmwareQuestion::UpdateOffered,
                         title, text });
}

void FirmwareUpdateProcedure::answerQuestion(bool yes)
{
    // The pending question is cleared before acting, so a repeated answer finds NoQuestion and
    // does nothing.
    const PendingQuestion pending = m_pending;
    m_pending = NoQuestion;
    switch (pending) {
    case NoQuestion:
        return;
    case AskUf2Update:
    case AskSocUpdate:
        if (yes)
            installPublishedVersion(pending);
        else
            showDone(words(QT_TR_NOOP("Update canceled. You can check again anytime.")));
        return;
    case AskOtaUpdate:
        if (yes)
            startOtaInstall();
        else
            showDone(words(QT_TR_NOOP("Update canceled. You can check again anytime.")));
        return;
    case AskOtaRestart:
        if (yes) {
            // The reboot command goes out on the target's port before the run is marked done.
            writeToDevice(QByteArrayLiteral("SOC_OTA_REBOOT\n"));
            showDone(words(QT_TR_NOOP("Update installed. The transmitter is restarting...")));
        } else {
            showDone(words(QT_TR_NOOP("Update installed.\nRestart the transmitter to apply it.")));
        }
        return;
    }
}

// --- the device through the controller ---

bool FirmwareUpdateProcedure::devicePortOpen() const
{
    // Any target other than the receiver uses the controller's transmitter (serial) port.
    return m_target == FirmwareReceiver ? m_controller->isReceiverConnected() : m_controller->isSerialConnected();
}

QString FirmwareUpdateProcedure::devicePortName() const
{
    return m_target == FirmwareReceiver ? m_controller->receiverPortName() : m_controller->serialPortName();
}

void FirmwareUpdateProcedure::writeToDevice(const QByteArray &bytes)
{
    if (m_target == FirmwareReceiver)
        m_controller->receiverWrite(bytes);
    else
        m_controller->serialWrite(bytes);
}

void FirmwareUpdateProcedure::closeDevicePort()
{
    if (m_target == FirmwareReceiver)
        m_controller->disconnectReceiver();
    else
        m_controller->disconnectTransmitter();
}

bool FirmwareUpdateProcedure::openDevicePort(const QString &portName)
{
    return m_target == FirmwareReceiver ? m_controller->connectReceiver(portName, Baud)
                                        : m_controller->connectTransmitter(portName, Baud);
}

QString FirmwareUpdateProcedure::otherDevicePortName() const
{
    if (m_target == FirmwareReceiver)
        return m_controller->isSerialConnected() ? m_controller->serialPortName() : QString();
    return m_controller->isReceiverConnected() ? m_controller->receiverPortName() : QString();
}

QNetworkReply *FirmwareUpdateProcedure::get(const QString &path, qint64 maxBytes)
{
    // m_baseUrl is the value beginRun captured for this run.
    QNetworkReply *reply = m_network->get(QNetworkRequest(QUrl(m_baseUrl + path)));
    // Tags the reply with its run so isCurrentReply can drop it if a newer run has begun.
    reply->setProperty("run", m_run);
    reply->setProperty("maxBytes", maxBytes);
    // A body far larger than any such file is no such file: it ends as a failed request
    // rather than filling memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maxBytes](qint64 received, qint64 total) {
        // total is -1 when the size is unknown, so the received count alone is checked then. The
        // connection's context is the reply, so the lambda goes when the reply does.
        if (received > maxBytes || total > maxBytes)
            reply->abort();
    });
    return reply;
}

bool FirmwareUpdateProcedure::readBody(QNetworkReply *reply, QByteArray *body)
{
    const qint64 maxBytes = reply->property("maxBytes").toLongLong();
    // An aborted reply reports an error, and the size check catches a body over the limit that
    // arrived without an abort.
    if (reply->error() != QNetworkReply::NoError || reply->bytesAvailable() > maxBytes)
        return false;
    *body = reply->readAll();
    return true;
}

bool FirmwareUpdateProcedure::isCurrentReply(QNetworkReply *reply) const
{
    // A reply from any earlier run compares unequal, since beginRun increments m_run.
    return reply->property("run").toULongLong() == m_run;
}

// --- starting a run, offering the published version, the poll tick of every procedure ---

void FirmwareUpdateProcedure::start()
{
    // Targets 0 and 1, and any other value, take the UF2 path.
    if (m_target == FirmwareTransmitterSoftware)
        checkSocVersion();
    else if (m_target == FirmwareTransmitterSoftwareV2)
        checkSocOtaUpdate();
    else
        checkCurrentVersion();
}

FirmwareUpdateProcedure::Words FirmwareUpdateProcedure::comparisonWords(const QString &current,
                                                                         const QString &latest)
{
    // The dialog's two lines align the versions with spaces; the handler's wording stays on one
    // line.
    return { tr("Current: %1\nLatest:  %2").arg(current, latest),
             QStringLiteral("Current: %1, Latest: %2").arg(current, latest) };
}

void FirmwareUpdateProcedure::offerPublishedVersion(PendingQuestion question)
{
    // Captured so both reports carry the state the comparison ran in, for example
    // FirmwareDownloadingVersion on the UF2 path.
    const FirmwareUpdateState reportState = m_state;
    progressReport(comparisonWords(m_currentVersion, m_publishedVersion), FirmwareReport::DetailLine, 20, reportState,
                   20);
    // Plain string equality: "1.2.3" against "1.2.3 " would differ, though both sides are trimmed
    // before they get here on the UF2 path.
    if (m_currentVersion == m_publishedVersion) {
        showDone(words(QT_TR_NOOP("Already up to date.\nVersion: %1")).arg(m_currentVersion));
        return;
    }
    // Versions are not ordered: any difference is offered, an older published one too.
    const QString handlerOffer = question == AskUf2Update ? QStringLiteral("New update available: %1 → %2")
                                                          : QStringLiteral("New version available: %1 → %2");
    progressReport({ tr("New update available! %1 → %2").arg(m_currentVersion, m_publishedVersion),
                     handlerOffer.arg(m_currentVersion, m_publishedVersion) },
                   FirmwareReport::StatusLine, -1, reportState, 22);
    // Without asking, the update starts at once with the same route the question would take on
    // Yes.
    if (m_options.askBeforeUpdate) {
        ask(question, tr("Update Available"),
            tr("A new version is available.\n\nCurrent: %1\nLatest:  %2\n\nDo you want to update now?")
                .arg(m_currentVersion, m_publishedVersion));
        return;
    }
    installPublishedVersion(question);
}

void FirmwareUpdateProcedure::installPublishedVersion(PendingQuestion question)
{
    // Only AskUf2Update downloads an image; every other question value goes to the auto update.
    if (question == AskUf2Update)
        startFirmwareDownload();
    else
        startSocAutoUpdate();
}

void FirmwareUpdateProcedure::onPollTimer()
{
    // While a question waits, ticks do nothing; ask has already stopped the timer.
    if (m_pending != NoQuestion)
        return;
    switch (m_state) {
    case FirmwareCheckingVersion:
    case FirmwareVerifyingVersion:
        ++m_tickCounter;
        // Ticks 6, 12 and 18 resend VER, and tick 21 ends the run, about 10.5 s after polling
        // began.
        if (m_tickCounter % kVersionResendTicks == 0)
            writeToDevice(QByteArrayLiteral("VER\n"));
        if (m_tickCounter >= kVersionGiveUpTicks)
            showError(words(QT_TR_NOOP("Could not reach the %1.\nMake sure it is connected."))
                          .arg(deviceWords().dialog, deviceWords().handler));
        return;
    case FirmwareWaitingForDrive:
        pollForDrive();
        return;
    case FirmwareWaitingForReboot:
        // After the settle time, m_reconnecting sends the ticks to port reopening instead of drive
        // and port watching.
        if (m_reconnecting)
            verifyAfterReboot();
        else
            pollForReboot();
        return;
    case FirmwareSocCheckingVersion:
    case FirmwareSocVerifyingVersion:
    case FirmwareSocAutoUpdating:
    case FirmwareOtaChecking:
    case FirmwareOtaInstalling:
        pollSoc();
        return;
    default:
        // A state with nothing to poll stops the timer instead of ticking idly.
        m_pollTimer->stop();
        return;
    }
}

void FirmwareUpdateProcedure::pollSoc()
{
    // One counter serves all system-software states; startPolling resets it when a step begins to
    // poll.
    ++m_tickCounter;
    switch (m_state) {
    case FirmwareSocCheckingVersion:
    case FirmwareSocVerifyingVersion:
        if (m_tickCounter % kVersionResendTicks == 0)
            writeToDevice(QByteArrayLiteral("SOC_VER\n"));
        if (m_tickCounter >= kSocGiveUpTicks)
            showError(words(QT_TR_NOOP("Could not reach the device.\nMake sure the transmitter is connected.")));
        return;
    case FirmwareOtaChecking:
        if (m_tickCounter % kVersionResendTicks == 0)
            writeToDevice(QByteArrayLiteral("SOC_OTA_CHECK\n"));
        if (m_tickCounter >= kSocGiveUpTicks)
            showError(words(QT_TR_NOOP("Could not reach the device.\nMake sure the transmitter is connected.")));
        return;
    case FirmwareOtaInstalling:
        // While installing, the status query goes out every second tick, about once a second, and
        // the give-up check below also applies.
        if (m_tickCounter % 2 == 0)
            writeToDevice(QByteArrayLiteral("SOC_OTA_STATUS\n"));
        [[fallthrough]];
    default: // auto updating
        // Auto updating sends nothing itself; it only waits for device lines until the 481-tick
        // limit.
        if (m_tickCounter >= kSocGiveUpTicks)
            showError(words(QT_TR_NOOP("The update is taking too long.\nPlease try again.")));
        return;
    }
}

} // namespace corvane
