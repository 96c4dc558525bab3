/*
 * Drives a motion platform's controller board over a serial line and turns its text replies into
 * signals. Commands go out as frames of 'P', a letter, binary arguments and "!!", while the
 * incoming text is split into lines and handed by prefix to parsers for heartbeats, positions,
 * test notices and settings or map echoes. A connection waits for the first heartbeat, which
 * pushes the stored settings, asks with 'Q' and checks once more that the actuator map was echoed;
 * a watchdog that each heartbeat restarts reports a silent link. Tests run either on the board
 * ('T', 'V') or from the host, through a precise tick that streams sine positions, and the full
 * system test chains both through a stage queue and a pause timer. Settings live in a
 * SettingsFile: every change is clamped, written back by key and sent, and edits made to the file
 * on disk are applied as well.
 */
#include "motion/motionsystemcontroller.h"

#include "platform/serial/seriallinestate.h"
#include "platform/serial/serialportlister.h"
#include "platform/storage/settingsfile.h"

#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Slot k holding actuator k: with this map an unconfirmed echo cannot move the wrong actuators, so
// startDofTest warns only for other maps.
constexpr std::array<int, 6> IdentitySlots { 0, 1, 2, 3, 4, 5 };

// Big-endian, high byte first, keeping only the low 16 bits: 300 gives 0x01 0x2C, and 70000 gives
// 0x11 0x70.
void appendU16(QByteArray &out, int value)
{
    out.append(char((value >> 8) & 0xFF));
    out.append(char(value & 0xFF));
}

// Each payload starts with its one command letter; sendFrame adds the 'P' and the "!!" around it.
QByteArray command(char letter)
{
    return QByteArray(1, letter);
}

// 'T' and 'V' carry "all actuators" as 0xFF and any other axis as its low byte.
char axisByte(int axis)
{
    // Every negative axis, not just -1, becomes 0xFF.
    return axis < 0 ? char(0xFF) : char(axis & 0xFF);
}

// Matches items such as "ax3=-12mm", capturing the axis 3 and the signed millimetres -12.
const QRegularExpression &axisItemPattern()
{
    static const QRegularExpression pattern(QStringLiteral("ax(\\d+)=(-?\\d+)mm"));
    return pattern;
}

// The flag is one of '-', 'a', 'd' or 'z'; the word boundary keeps a longer word ending in "slp="
// from matching.
const QRegularExpression &sleepItemPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\bslp=([-adz])"));
    return pattern;
}

// Captures 1 to 5 are read by parseSettingsEcho as intensity, travel, speed, acceleration and
// park; the optional "st=" capture 6 is the stroke.
const QRegularExpression &settingsEchoPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("i=(\\d+)\\s+t=(\\d+)\\s+s=(\\d+)\\s+a=(\\d+)\\s+p=(\\d+)(?:\\s+st=(\\d+))?"));
    return pattern;
}

// Captures a run of space-separated single characters, each a digit or '-', between "#MAP" and
// '#'; a number of two digits breaks the match.
const QRegularExpression &mapEchoPattern()
{
    static const QRegularExpression pattern(QStringLiteral("#MAP((?:\\s+[0-9-])+)#"));
    return pattern;
}

// Motion channel coefficients of a host-driven test for one DOF.
std::array<double, 6> dofCoefficients(int platformKind, int dof)
{
    if (platformKind == 2) {
        if (dof == 0)
            return { 1, 1, 0, 0, 0, 0 };
        if (dof == 1)
            return { 1, -1, 0, 0, 0, 0 };
        return {};
    }
    switch (dof) {
    case MotionSystemController::Surge: return { 0, 0, 0, 0, 0, 1 };
    case MotionSystemController::Yaw: return { 0, 0, 0, 0, 1, 0 };
    case MotionSystemController::Pitch: return { -1, -1, 1, 1, 0, 0 };
    case MotionSystemController::Roll: return { 1, -1, 1, -1, 0, 0 };
    case MotionSystemController::Heave: return { 1, 1, 1, 1, 0, 0 };
    default: return {};
    }
}

} // namespace

MotionSystemController::MotionSystemController(QObject *parent)
    : QObject(parent)
    , m_port(new QSerialPort(this))
    , m_firstHeartbeatTimer(new QTimer(this))
    , m_heartbeatWatchdog(new QTimer(this))
    , m_testTick(new QTimer(this))
    , m_boardTestWatchdog(new QTimer(this))
    , m_stageTimer(new QTimer(this))
{
    // Single-shot timers are armed again by hand: the first heartbeat on connecting, the watchdog
    // on every heartbeat, the board test per run, and the stage pause between full-test stages.
    m_firstHeartbeatTimer->setSingleShot(true);
    m_firstHeartbeatTimer->setInterval(FirstHeartbeatMs);
    m_heartbeatWatchdog->setSingleShot(true);
    m_heartbeatWatchdog->setInterval(HeartbeatTimeoutMs);
    // The host test tick repeats; onTestTick counts elapsed time by adding TestTickMs on each
    // tick, so the timer is made precise to keep that count close to real time.
    m_testTick->setInterval(TestTickMs);
    m_testTick->setTimerType(Qt::PreciseTimer);
    m_boardTestWatchdog->setSingleShot(true);
    m_stageTimer->setSingleShot(true);
    m_stageTimer->setInterval(StagePauseMs);
    m_firstHeartbeatTimer->setTimerType(Qt::PreciseTimer);
    m_heartbeatWatchdog->setTimerType(Qt::PreciseTimer);
    m_boardTestWatchdog->setTimerType(Qt::PreciseTimer);
    m_stageTimer->setTimerType(Qt::PreciseTimer);

    // Only read, error and timer events drive the controller; apart from the connect and
    // disconnect calls, nothing else polls the port.
    connect(m_port, &QSerialPort::readyRead, this, &MotionSystemController::onReadyRead);
    connect(m_port, &QSerialPort::errorOccurred, this, &MotionSystemController::onPortError);
    connect(m_testTick, &QTimer::timeout, this, &MotionSystemController::onTestTick);
    connect(m_boardTestWatchdog, &QTimer::timeout, this, &MotionSystemController::onBoardTestTimeout);
    connect(m_stageTimer, &QTimer::timeout, this, &MotionSystemController::runFullTestStage);
    connect(m_firstHeartbeatTimer, &QTimer::timeout, this, &MotionSystemController::onFirstHeartbeatTimeout);
    connect(m_heartbeatWatchdog, &QTimer::timeout, this, &MotionSystemController::onHeartbeatTimeout);
    m_store = new SettingsFile(QStringLiteral("MotionSystem"), this);
    // m_settingsStored holds the outcome of the last write reported back; the ticket lets callers
    // match the report to what applySettings returned.
    connect(m_store, &SettingsFile::written, this, [this](quint64 ticket, bool ok) {
        m_settingsStored = ok;
        if (!ok)
            emit errorOccurred(tr("Failed to save the platform settings"));
        emit settingsWritten(ticket, ok);
    });
    // A hand edit or a tool changed them: the platform runs on what the file holds, as it would
    // after the next start.
    connect(m_store, &SettingsFile::changedOnDisk, this, [this] {
        // Reloading starts from the current values, so a key the file lacks keeps what the
        // platform runs on; an unchanged result sends nothing and announces nothing.
        const MotionSystemSettings before = m_settings;
        loadSettings();
        if (m_settings == before)
            return;
        sendSettings();
        emit settingsApplied(m_settings);
    });
    // Only loaded here: nothing reaches the board until a connection's first heartbeat runs
    // applySettings.
    loadSettings();
}

MotionSystemController::~MotionSystemController()
{
    // Its owner is going down too: what it would announce could reach a half-destroyed window.
    const QSignalBlocker quiet(this);
    // Closes the port and stops every test and timer, with the signals blocked by the line above.
    disconnectPort();
}

// An unknown DOF gives an empty name, which the status lines then show as a blank.
QString MotionSystemController::dofName(int dof)
{
    switch (dof) {
    case Surge: return tr("Surge");
    case Yaw: return tr("Yaw");
    case Pitch: return tr("Pitch");
    case Roll: return tr("Roll");
    case Heave: return tr("Heave");
    default: return QString();
    }
}

QString MotionSystemController::channelName(int channel, int platformKind)
{
    // Kind 2 channels are numbered from 1, so channel 0 is "Sim channel 1".
    if (platformKind == 2)
        return tr("Sim channel %1").arg(channel + 1);
    switch (channel) {
    case 0: return tr("Front left");
    case 1: return tr("Front right");
    case 2: return tr("Rear left");
    case 3: return tr("Rear right");
    case 4: return tr("Yaw");
    case 5: return tr("Surge");
    default: return QString();
    }
}

int MotionSystemController::actuatorCount(int platformKind)
{
    // Kind 2 has two actuators, kind 3 four, and every other kind, 5 included, six.
    return platformKind == 2 ? 2 : platformKind == 3 ? 4 : 6;
}

QString MotionSystemController::portText(const SerialPortEntry &port)
{
    // A port whose vendor id is 0x0483, or whose description mentions STLink or STM32 in any case,
    // is labelled as the motion controller instead of its own description.
    const bool board = port.vendorId == 0x0483 || port.description.contains(QLatin1String("STLink"), Qt::CaseInsensitive)
                       || port.description.contains(QLatin1String("STM32"), Qt::CaseInsensitive);
    if (board)
        return port.portName + QStringLiteral(" \u2014 ") + tr("QOR Motion Controller");
    if (!port.description.isEmpty())
        return port.portName + QStringLiteral(" \u2014 ") + port.description;
    return port.portName;
}

bool MotionSystemController::isConnected() const
{
    return m_port->isOpen();
}

void MotionSystemController::setPlatformDof(int dof)
{
    // Any other value is ignored and the previous kind stays.
    if (dof == 2 || dof == 3 || dof == 5)
        m_platformKind = dof;
}

bool MotionSystemController::connectPort(const QString &portName)
{
    // Reconnecting first tears down the old link, its tests and timers; clearing m_losingPort
    // makes a queued close from closeForLostPort return without touching the new port.
    disconnectPort();
    m_losingPort = false;
    m_port->setPortName(portName);
    m_port->setBaudRate(QSerialPort::Baud115200, QSerialPort::AllDirections);
    m_port->setDataBits(QSerialPort::Data8);
    m_port->setParity(QSerialPort::NoParity);
    m_port->setStopBits(QSerialPort::OneStop);
    m_port->setFlowControl(QSerialPort::NoFlowControl);
    if (!m_port->open(QIODevice::ReadWrite)) {
        // Qt names a port this user may not open and one another program holds alike.
        QString message;
        // A permission error gets the platform's access message when serialPortAccessDeniedMessage
        // gives one, otherwise the in-use text.
        if (m_port->error() == QSerialPort::PermissionError) {
            message = serialPortAccessDeniedMessage(portName);
            if (message.isEmpty())
                message = tr("%1 is in use by another program (PuTTY? a test script?). Close it and connect again.")
                              .arg(portName);
        } else {
            message = tr("Failed to open %1: %2").arg(portName, m_port->errorString());
        }
        // The error is cleared so the next failure is reported afresh rather than as a left-over.
        m_port->clearError();
        reportLinkProblem(message);
        return false;
    }
    // A line without modem control refuses DTR and RTS; the board does not need them.
    const bool dtrLow = m_port->setDataTerminalReady(false);
    const bool rtsLow = m_port->setRequestToSend(false);
    // Failing to drop DTR or RTS is not fatal: the error is cleared and the connection goes on.
    if (!dtrLow || !rtsLow)
        m_port->clearError();

    // State is reset per connection: an empty m_state makes host tests refuse until a heartbeat,
    // and '?' ensures the first heartbeat's sleep flag is announced.
    m_rxBuffer.clear();
    m_state.clear();
    m_mapConfirmed = false;
    m_sleepFlag = QLatin1Char('?');
    m_livePositions = false;
    emit connectedChanged(true);
    emit statusLine(tr("Connected to %1 \u2014 waiting for heartbeat\u2026").arg(portName));
    // onFirstHeartbeatTimeout reports only while this flag holds; parseHeartbeat clears it through
    // runFirstHeartbeatActions.
    m_waitingFirstHeartbeat = true;
    m_firstHeartbeatTimer->start();
    return true;
}

void MotionSystemController::disconnectPort()
{
    // A running host test ends with testFinished; a board test only has its flag and watchdog
    // cleared.
    if (m_testTick->isActive()) {
        m_testTick->stop();
        emit testFinished();
    }
    m_waitingFirstHeartbeat = false;
    m_firstHeartbeatTimer->stop();
    m_heartbeatWatchdog->stop();
    if (m_boardTestRunning) {
        m_boardTestRunning = false;
        m_boardTestWatchdog->stop();
    }
    stopFullTest();
    // connectedChanged(false) comes only when the port was open, so calling this twice announces
    // the disconnection once.
    if (m_port->isOpen()) {
        m_port->close();
        emit connectedChanged(false);
        emit statusLine(tr("Disconnected"));
    }
    m_state.clear();
}

void MotionSystemController::loadSettings()
{
    const SettingsFile &store = *m_store;
    // Starts from the current values so a missing key keeps its value rather than resetting it.
    MotionSystemSettings s = m_settings;
    s.intensity = store.value(QStringLiteral("intensity"), s.intensity).toInt();
    s.travelMm = store.value(QStringLiteral("travelMm"), s.travelMm).toInt();
    s.speedPct = store.value(QStringLiteral("speedPct"), s.speedPct).toInt();
    s.accelPct = store.value(QStringLiteral("accelPct"), s.accelPct).toInt();
    s.parkMm = store.value(QStringLiteral("parkMm"), s.parkMm).toInt();
    s.strokeMm = store.value(QStringLiteral("strokeMm"), s.strokeMm).toInt();
    const QStringList parts =
        store.value(QStringLiteral("actuatorSlots")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The slot list is taken only when it has exactly one entry per slot, such as "0,1,2,3,4,5"; a
    // shorter or longer list leaves the slots as they were, and a non-numeric entry reads as 0.
    if (parts.size() == int(s.actuatorSlots.size())) {
        for (size_t k = 0; k < s.actuatorSlots.size(); ++k)
            s.actuatorSlots[k] = parts.at(qsizetype(k)).toInt();
    }
    s.sleepEnabled = store.value(QStringLiteral("sleepEnabled"), s.sleepEnabled).toBool();
    s.sleepSeconds = store.value(QStringLiteral("sleepSeconds"), s.sleepSeconds).toInt();
    // Whatever the file holds, the platform runs on the clamped values.
    m_settings = clampMotionSettings(s);
}

quint64 MotionSystemController::saveSettings(const QStringList &keys)
{
    // Only the listed keys are written, each with its value taken from the current settings.
    const QVariantMap values = motionSettingsValues(m_settings);
    QVariantMap changed;
    for (const QString &key : keys)
        changed.insert(key, values.value(key));
    // Returns the store's ticket, which settingsWritten later reports together with the outcome.
    return m_store->setValues(QString(), changed);
}

quint64 MotionSystemController::applySettings(const MotionSystemSettings &settings, const QStringList &keys)
{
    // Clamped first, so the board and the file both receive the limited values.
    m_settings = clampMotionSettings(settings);
    // What the limits changed is set as well.
    const quint64 ticket = saveSettings(keys + changedMotionSettings(settings, m_settings));
    // Sent even while disconnected, in which case sendFrame drops it; the settingsApplied signal
    // is emitted either way.
    sendSettings();
    emit settingsApplied(m_settings);
    return ticket;
}

void MotionSystemController::sendSettings()
{
    // Four frames in fixed order: stroke 'S', the five config values 'C' in the same order as the
    // echo pattern, the actuator map 'A', then sleep 'I' as an on/off byte and a u16 of seconds.
    QByteArray stroke = command('S');
    appendU16(stroke, m_settings.strokeMm);
    sendFrame(stroke);
    QByteArray config = command('C');
    for (int value : { m_settings.intensity, m_settings.travelMm, m_settings.speedPct, m_settings.accelPct, m_settings.parkMm })
        appendU16(config, value);
    sendFrame(config);
    sendActuatorMap();
    QByteArray sleep = command('I');
    sleep.append(char(m_settings.sleepEnabled ? 1 : 0));
    appendU16(sleep, m_settings.sleepSeconds);
    sendFrame(sleep);
}

void MotionSystemController::sendFrame(const QByteArray &payload)
{
    // Silently dropped while the port is closed; callers rely on this and do not check the
    // connection first.
    if (!m_port->isOpen())
        return;
    QByteArray frame;
    frame.reserve(payload.size() + 3);
    frame.append('P');
    frame.append(payload);
    // Home, for example, goes out as "PH!!"; the reserve covers the 'P' and the two '!'.
    frame.append("!!", 2);
    m_port->write(frame);
}

void MotionSystemController::sendActuatorMap()
{
    QByteArray map = command('A');
    // One byte per channel: the slot that holds the channel, with a later slot winning, or 0xFF
    // when none holds it. Slots {1,0,2,3,4,5} send 01 00 02 03 04 05.
    for (int channel = 0; channel < 6; ++channel) {
        char actuator = char(0xFF);
        for (size_t k = 0; k < m_settings.actuatorSlots.size(); ++k) {
            if (m_settings.actuatorSlots[k] == channel)
                actuator = char(k);
        }
        map.append(actuator);
    }
    const bool wasConfirmed = m_mapConfirmed;
    // The map counts as unconfirmed from the moment it is sent until parseMapEcho sees it echoed
    // back.
    m_mapConfirmed = false;
    if (wasConfirmed)
        emit mapConfirmedChanged(false);
    sendFrame(map);
}

void MotionSystemController::sendPositions(const std::array<quint16, 6> &positions)
{
    // Six u16 positions with 32767 as the centre, in the order of the channels in dofCoefficients.
    QByteArray frame = command('6');
    for (quint16 position : positions)
        appendU16(frame, position);
    sendFrame(frame);
}

void MotionSystemController::sendBoardTest(int axis, int travelPct, int hzX100, int seconds)
{
    // The arguments are clamped: travel 5–100 %, frequency 10–300 hundredths of a hertz (0.1–3
    // Hz), and duration 1–30 s.
    const int clampedSeconds = std::clamp(seconds, 1, 30);
    QByteArray frame = command('T');
    frame.append(axisByte(axis));
    frame.append(char(std::clamp(travelPct, 5, 100)));
    appendU16(frame, std::clamp(hzX100, 10, 300));
    frame.append(char(clampedSeconds));
    sendFrame(frame);
    // The board's "#TST done" ends the test; otherwise the watchdog gives it 2.5 s of slack, e.g.
    // 8 s runs get 10500 ms.
    m_boardTestRunning = true;
    m_boardTestWatchdog->start(clampedSeconds * 1000 + 2500);
}

bool MotionSystemController::moveAxis(int axis, int mm)
{
    // Refused while a host test ticks, before a "ready" heartbeat, or for axes outside 0–5; a
    // board test does not block it.
    if (!m_port->isOpen() || m_testTick->isActive() || m_state != QLatin1String("ready") || axis < 0 || axis >= 6)
        return false;
    QByteArray frame = command('M');
    frame.append(char(axis));
    // The target is kept within 0 and the configured stroke.
    appendU16(frame, std::clamp(mm, 0, m_settings.strokeMm));
    sendFrame(frame);
    return true;
}

void MotionSystemController::home()
{
    // Only a host-driven test blocks homing; a board test does not.
    if (m_testTick->isActive()) {
        emit errorOccurred(tr("Test running \u2014 wait for it to finish"));
        return;
    }
    sendFrame(command('H'));
    emit statusLine(tr("Homing requested"));
}

void MotionSystemController::requestCalibration()
{
    if (m_testTick->isActive()) {
        emit errorOccurred(tr("Test running \u2014 wait for it to finish"));
        return;
    }
    sendFrame(command('Z'));
}

void MotionSystemController::release()
{
    // Stops every kind of test and emits testFinished even when none was running, before the board
    // is told to release.
    m_testTick->stop();
    m_boardTestRunning = false;
    m_boardTestWatchdog->stop();
    stopFullTest();
    emit testFinished();
    sendFrame(command('R'));
    emit statusLine(tr("Release requested \u2014 motion disabled, Home to resume"));
}

bool MotionSystemController::isBusy() const
{
    return m_testTick->isActive() || m_boardTestRunning || m_fullTestRunning;
}

bool MotionSystemController::passesTestGate(bool hostTest)
{
    QString refusal;
    // The checks go in order, and only the first failing one is reported: no port, busy, no
    // heartbeat yet (host tests only), then any state other than "ready".
    if (!m_port->isOpen()) {
        refusal = tr("Not connected");
    } else if (isBusy()) {
        refusal = tr("Test already running");
    } else if (hostTest && m_state.isEmpty()) {
        refusal = tr("Waiting for controller status (heartbeat) \u2014 try again in a moment");
    } else if (m_state != QLatin1String("ready")) {
        if (hostTest) {
            // Only host tests get the Auto Home advice for the FAIL state; a board test before any
            // heartbeat is told that the state is an empty string.
            const QString advice = m_state == QLatin1String("FAIL") ? tr(" (use Auto Home after fixing the cause)") : QString();
            refusal = tr("Controller is in \"%1\" state \u2014 tests need \"ready\"%2").arg(m_state, advice);
        } else {
            refusal = tr("Controller is in \"%1\" state \u2014 tests need \"ready\"").arg(m_state);
        }
    }
    if (refusal.isEmpty())
        return true;
    emit errorOccurred(refusal);
    return false;
}

bool MotionSystemController::startBoardTest(int axis, int travelPct, int hzX100, int seconds)
{
    if (!passesTestGate(false))
        return false;
    sendBoardTest(axis, travelPct, hzX100, seconds);
    // Whatever the axis, the test is announced as Heave.
    emit testStarted(Heave, travelPct);
    return true;
}

bool MotionSystemController::vibrate(int axis, int amplitude, int hz, int seconds)
{
    if (!passesTestGate(false))
        return false;
    // Amplitude 1–50, whole hertz 5–80, and 1–30 s; it is watched over like a board test, with 2.5
    // s of slack.
    const int clampedSeconds = std::clamp(seconds, 1, 30);
    QByteArray frame = command('V');
    frame.append(axisByte(axis));
    frame.append(char(std::clamp(amplitude, 1, 50)));
    frame.append(char(std::clamp(hz, 5, 80)));
    frame.append(char(clampedSeconds));
    sendFrame(frame);
    m_boardTestRunning = true;
    m_boardTestWatchdog->start(clampedSeconds * 1000 + 2500);
    emit testStarted(Heave, 0);
    return true;
}

bool MotionSystemController::startDofTest(int dof, int travelPct, int hzX100, int seconds)
{
    // Heave on a 3-DOF rig and the first DOF of a 2-DOF rig move every actuator together:
    // the board runs that itself.
    if ((m_platformKind == 2 && dof == 0) || (m_platformKind == 3 && dof == Heave))
        return startBoardTest(-1, travelPct, hzX100, seconds);
    // A non-identity map that has not been echoed only triggers a warning; the test still runs.
    if (!m_mapConfirmed && m_settings.actuatorSlots != IdentitySlots)
        emit statusLine(tr("! Actuator positions not confirmed by the controller \u2014 %1 may move the wrong actuators. Flash the latest firmware.")
                            .arg(dofName(dof)));
    return startHostTest(dof, travelPct, hzX100, seconds);
}

bool MotionSystemController::startHostTest(int dof, int travelPct, int hzX100, int seconds)
{
    if (!passesTestGate(true))
        return false;
    // The frequency is given in hundredths of a hertz, so 150 becomes 1.5 Hz, and the seconds are
    // turned into milliseconds.
    const int travel = std::clamp(travelPct, 1, 100);
    startHostTicking(dof, travel, std::clamp(hzX100, 10, 300) / 100.0, std::clamp(seconds, 1, 30) * 1000);
    emit testStarted(dof, travel);
    // The status line shows the values that were stored, after clamping, not those that were asked
    // for.
    emit statusLine(tr("Testing %1 \u2014 travel %2%, %3 Hz, %4 s")
                        .arg(dofName(dof))
                        .arg(travel)
                        .arg(m_testHz, 0, 'f', 2)
                        .arg(m_testDurationMs / 1000));
    return true;
}

void MotionSystemController::startHostTicking(int dof, int travelPct, double hz, int durationMs)
{
    // No gate is checked here: startHostTest and the full test's stages have already checked it.
    m_testDof = dof;
    m_testTravelPct = travelPct;
    m_testHz = hz;
    m_testDurationMs = durationMs;
    m_testElapsedMs = 0;
    m_testTick->start();
}

void MotionSystemController::onTestTick()
{
    // The first tick already counts as one interval, so the sine starts at TestTickMs, not at
    // zero.
    m_testElapsedMs += TestTickMs;
    if (m_testElapsedMs >= m_testDurationMs) {
        // At the end every channel goes to ParkPosition; inside the full test the stage timer then
        // pauses before the next stage, so testFinished is not emitted.
        sendPositions({ ParkPosition, ParkPosition, ParkPosition, ParkPosition, ParkPosition, ParkPosition });
        m_testTick->stop();
        if (m_hostStageRunning) {
            m_hostStageRunning = false;
            m_stageTimer->start();
        } else {
            emit statusLine(tr("Test finished \u2014 recentered to park"));
            emit testFinished();
        }
        return;
    }
    const double t = m_testElapsedMs / 1000.0;
    // The amplitude rises over `ramp` seconds at the start and falls over the same span at the
    // end. For an 8 s test the ramp is 0.6 s: at 0.3 s the envelope is 0.5, and it stays at 1 from
    // 0.6 s until 0.6 s before the end. A 1 s test ramps over 0.25 s.
    const double ramp = std::min(m_testDurationMs / 4000.0, 0.6);
    const double envelope =
        ramp > 0 ? std::clamp(std::min((m_testDurationMs - m_testElapsedMs) / 1000.0, t) / ramp, 0.0, 1.0) : 1.0;
    const double s = std::sin(2.0 * M_PI * m_testHz * t);
    // The travel percentage is taken of half the u16 range: 50 % at full envelope gives 16383.5
    // around the centre.
    const double amplitude = m_testTravelPct / 100.0 * envelope * 32767.0;
    const std::array<double, 6> c = dofCoefficients(m_platformKind, m_testDof);
    std::array<quint16, 6> positions {};
    for (size_t i = 0; i < positions.size(); ++i) {
        // Values are truncated after adding the centre, so a coefficient of 1 at the sine's peak
        // gives 49150; the clamp keeps the result within the u16 range.
        const double value = std::trunc(c[i] * amplitude * s + 32767.0);
        positions[i] = quint16(std::clamp(value, 0.0, 65535.0));
    }
    sendPositions(positions);
}

bool MotionSystemController::startFullSystemTest(int minutes)
{
    if (!passesTestGate(false))
        return false;
    const int clampedMinutes = std::clamp(minutes, 1, 30);
    // The duration is 1–30 minutes, measured against the clock started here rather than by adding
    // up stage lengths.
    m_fullTestLengthMs = clampedMinutes * 60000;
    m_fullTestClock.start();
    m_stageQueue.clear();
    m_fullTestRunning = true;
    emit testStarted(Heave, 100);
    emit statusLine(tr("Full system test started \u2014 %1 min").arg(clampedMinutes));
    // The first stage runs at once; each later one starts from the stage timer after its
    // predecessor ends.
    runFullTestStage();
    return true;
}

void MotionSystemController::runFullTestStage()
{
    // A stage timer that fires after the test was stopped does nothing.
    if (!m_fullTestRunning)
        return;
    // The controller is checked at every stage boundary; a state other than "ready" ends the whole
    // test.
    if (m_state != QLatin1String("ready")) {
        stopFullTest();
        emit statusLine(tr("Full system test stopped (controller left ready state)"));
        emit testFinished();
        return;
    }
    const qint64 elapsed = fullTestElapsedMs();
    if (elapsed >= m_fullTestLengthMs) {
        m_fullTestRunning = false;
        emit statusLine(tr("Full system test complete"));
        emit testFinished();
        return;
    }
    // The stage list is refilled each time it runs empty, so the cycle repeats until time runs
    // out. Each round has 2 × actuators + 4 stages, e.g. 16 on a six-actuator rig: each actuator
    // at 80 % and 0.5 Hz for 8 s, then each at 30 % and 2 Hz for 5 s, then all actuators twice,
    // then two host-driven stages.
    if (m_stageQueue.isEmpty()) {
        const int actuators = actuatorCount(m_platformKind);
        for (int a = 0; a < actuators; ++a)
            m_stageQueue.append({ false, Heave, a, 80, 50, 8 });
        for (int a = 0; a < actuators; ++a)
            m_stageQueue.append({ false, Heave, a, 30, 200, 5 });
        m_stageQueue.append({ false, Heave, -1, 60, 100, 8 });
        m_stageQueue.append({ false, Heave, -1, 25, 250, 5 });
        if (m_platformKind == 2) {
            m_stageQueue.append({ true, Yaw, -1, 60, 100, 8 });
            m_stageQueue.append({ true, Yaw, -1, 30, 200, 5 });
        } else {
            m_stageQueue.append({ true, Pitch, -1, 60, 100, 8 });
            m_stageQueue.append({ true, Roll, -1, 60, 100, 8 });
        }
    }
    const MotionFullTestStage stage = m_stageQueue.takeFirst();
    // The last stage is cut to the time that remains, but never below 1 s: with 3.4 s left it runs
    // 3 s, and with under a second left it still runs 1 s.
    const int remaining = int((m_fullTestLengthMs - elapsed) / 1000);
    const int seconds = std::clamp(std::min(stage.seconds, remaining), 1, 30);
    QString label;
    if (stage.hostDriven)
        label = m_platformKind == 2 && stage.dof == Yaw ? tr("traction loss (opposed)") : dofName(stage.dof);
    else
        label = stage.axis == -1 ? tr("all actuators") : tr("actuator %1").arg(stage.axis + 1);
    // The remaining time is shown as minutes and zero-padded seconds, so 125 s reads "2:05".
    emit statusLine(tr("Full test [%1:%2 left]: %3 \u2014 travel %4%, %5 Hz, %6 s")
                        .arg(remaining / 60)
                        .arg(remaining % 60, 2, 10, QLatin1Char('0'))
                        .arg(label)
                        .arg(stage.travelPct)
                        .arg(stage.hzX100 / 100.0, 0, 'f', 2)
                        .arg(seconds));
    if (stage.hostDriven) {
        m_hostStageRunning = true;
        startHostTicking(stage.dof, stage.travelPct, stage.hzX100 / 100.0, seconds * 1000);
    } else {
        sendBoardTest(stage.axis, stage.travelPct, stage.hzX100, seconds);
    }
}

void MotionSystemController::stopFullTest()
{
    // The host tick is stopped only when it belongs to a stage; a board-run stage keeps its flag
    // and watchdog here.
    if (m_hostStageRunning) {
        m_hostStageRunning = false;
        m_testTick->stop();
    }
    m_fullTestRunning = false;
    m_stageQueue.clear();
    m_stageTimer->stop();
}

void MotionSystemController::finishControllerTest(const QString &status)
{
    m_boardTestRunning = false;
    m_boardTestWatchdog->stop();
    emit statusLine(status);
    // During a full test a finished board stage leads on, after the pause, to the next stage
    // instead of ending the run.
    if (m_fullTestRunning)
        m_stageTimer->start();
    else
        emit testFinished();
}

void MotionSystemController::onBoardTestTimeout()
{
    // A late "#TST done" may already have cleared the flag, in which case the timeout does
    // nothing.
    if (m_boardTestRunning)
        finishControllerTest(tr("Board test assumed finished (no #TST done# seen)"));
}

void MotionSystemController::onReadyRead()
{
    const QByteArray data = m_port->readAll();
    // Taken in pieces that fill the buffer at most one byte past its limit: a run without a
    // line end is cut at the same byte however the reads split it, so a late read cannot glue
    // the line after such a run to it.
    for (qsizetype at = 0; at < data.size();) {
        // The buffer is never more than the limit when a piece starts, so `take` is at least 1 and
        // the loop always advances; at most one byte past the limit is ever held.
        const qsizetype take = std::min(data.size() - at, qsizetype(ReceiveBufferLimit) + 1 - m_rxBuffer.size());
        m_rxBuffer.append(data.constData() + at, take);
        at += take;
        qsizetype newline;
        while ((newline = m_rxBuffer.indexOf('\n')) >= 0) {
            // Read as Latin-1 and trimmed, which also drops a trailing '\r'; empty lines are
            // skipped.
            const QString line = QString::fromLatin1(m_rxBuffer.constData(), newline).trimmed();
            m_rxBuffer.remove(0, newline + 1);
            if (!line.isEmpty())
                parseLine(line);
        }
        // A buffer still above the limit holds no line end, so the run is dropped and the next
        // line starts clean.
        if (m_rxBuffer.size() > ReceiveBufferLimit)
            m_rxBuffer.clear();
    }
}

void MotionSystemController::parseLine(const QString &line)
{
    // Prefixes decide the parser first; after them a line containing "#TST" wins over "#CFG" and
    // "#MAP", and anything unmatched is shown as status.
    if (line.startsWith(QLatin1Char('[')))
        parseHeartbeat(line);
    else if (line.startsWith(QLatin1String("@P")))
        parsePositions(line);
    else if (line.contains(QLatin1String("#TST"))) {
        // A "done" notice only finishes a test while a board test is running; otherwise it is
        // simply shown.
        if (line.contains(QLatin1String("done")) && m_boardTestRunning)
            finishControllerTest(line);
        else
            emit statusLine(line);
    } else if (line.contains(QLatin1String("#CFG")))
        parseSettingsEcho(line);
    else if (line.contains(QLatin1String("#MAP")))
        parseMapEcho(line);
    else
        emit statusLine(line);
}

void MotionSystemController::parseHeartbeat(const QString &line)
{
    // Every heartbeat restarts the watchdog, so onHeartbeatTimeout fires a full timeout after the
    // last one.
    m_heartbeatWatchdog->start();
    const qsizetype close = line.indexOf(QLatin1Char(']'));
    // The state is the text between '[' and the first ']': "[ready] …" gives "ready", while "[]"
    // or a missing ']' leaves the state as it was.
    if (close >= 2) {
        const QString state = line.mid(1, close - 1);
        if (state != m_state) {
            m_state = state;
            emit controllerStateChanged(m_state);
        }
    }
    // Runs after the state update, so the first heartbeat's status line and its settings push see
    // the new state.
    if (m_waitingFirstHeartbeat)
        runFirstHeartbeatActions();

    QMap<int, int> positions;
    QRegularExpressionMatchIterator items = axisItemPattern().globalMatch(line);
    while (items.hasNext()) {
        const QRegularExpressionMatch item = items.next();
        bool axisOk = false;
        bool mmOk = false;
        const int axis = item.captured(1).toInt(&axisOk);
        const int mm = item.captured(2).toInt(&mmOk);
        if (axisOk && mmOk)
            positions.insert(axis, mm);
    }
    // When any axis item is present the new set replaces all known positions; a heartbeat without
    // items keeps the old ones.
    if (!positions.isEmpty()) {
        m_positions = positions;
        emit axisPositionsUpdated(m_positions);
    }

    const QRegularExpressionMatch sleep = sleepItemPattern().match(line);
    // A missing sleep item reads as '?', so its disappearing is announced as a change too.
    const QChar flag = sleep.hasMatch() ? sleep.captured(1).at(0) : QLatin1Char('?');
    if (flag != m_sleepFlag) {
        m_sleepFlag = flag;
        emit sleepFlagChanged(flag);
    }
    emit heartbeat(line);
}

void MotionSystemController::parsePositions(const QString &line)
{
    const QStringList tokens = line.mid(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QMap<int, int> positions;
    // At most the first six tokens are read, and each is keyed by its place: "@P 100 200 x 300"
    // gives 0→100, 1→200, 3→300.
    for (int i = 0; i < std::min<int>(int(tokens.size()), 6); ++i) {
        bool ok = false;
        const int value = tokens.at(i).toInt(&ok, 10);
        if (ok)
            positions.insert(i, value);
    }
    if (positions.isEmpty())
        return;
    m_livePositions = true;
    m_positions = positions;
    emit axisPositionsUpdated(m_positions);
}

void MotionSystemController::parseSettingsEcho(const QString &line)
{
    const QRegularExpressionMatch match = settingsEchoPattern().match(line);
    if (match.hasMatch()) {
        // The board reports what it runs with; it is kept as sent.
        MotionSystemSettings s = m_settings;
        s.intensity = match.captured(1).toInt();
        s.travelMm = match.captured(2).toInt();
        s.speedPct = match.captured(3).toInt();
        s.accelPct = match.captured(4).toInt();
        s.parkMm = match.captured(5).toInt();
        QStringList echoed{QStringLiteral("intensity"), QStringLiteral("travelMm"), QStringLiteral("speedPct"),
                           QStringLiteral("accelPct"), QStringLiteral("parkMm")};
        if (match.capturedStart(6) >= 0) {
            s.strokeMm = match.captured(6).toInt();
            echoed.append(QStringLiteral("strokeMm"));
        }
        m_settings = s;
        saveSettings(echoed);
        emit settingsEchoed(m_settings);
    }
    // The line is shown whether or not it matched the pattern.
    emit statusLine(line);
}

void MotionSystemController::parseMapEcho(const QString &line)
{
    bool confirmed = false;
    const QRegularExpressionMatch match = mapEchoPattern().match(line);
    if (match.hasMatch()) {
        const QStringList tokens = match.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (tokens.size() == 6) {
            confirmed = true;
            // Each channel's token must equal the index of the first slot holding that channel:
            // slots {1,0,2,3,4,5} need "#MAP 1 0 2 3 4 5#". A token count other than six, or no
            // match at all, counts as unconfirmed.
            for (int channel = 0; channel < 6 && confirmed; ++channel) {
                const auto first = std::find(m_settings.actuatorSlots.begin(), m_settings.actuatorSlots.end(), channel);
                const int expected = int(first - m_settings.actuatorSlots.begin());
                const QString &token = tokens.at(channel);
                const int echoed = token == QLatin1String("-") ? 0 : token.toInt();
                confirmed = echoed == expected;
            }
        }
    }
    if (confirmed != m_mapConfirmed) {
        m_mapConfirmed = confirmed;
        emit mapConfirmedChanged(confirmed);
    }
    // Every unconfirmed echo raises an error, even when the map was already unconfirmed.
    if (!confirmed)
        emit errorOccurred(tr("Controller did not take the actuator map (%1)").arg(line));
    emit statusLine(line);
}

void MotionSystemController::runFirstHeartbeatActions()
{
    // Runs once per connection: the flag stops later heartbeats from repeating it.
    m_waitingFirstHeartbeat = false;
    m_firstHeartbeatTimer->stop();
    emit statusLine(tr("Controller alive \u2014 state [%1]").arg(m_state));
    // No keys are passed, so only values that clamping altered are written; all settings, the map
    // included, are sent.
    applySettings(m_settings, {});
    sendFrame(command('Q'));
    // A single retry: if the echo has not confirmed the map by then, it is sent once more and
    // never again.
    QTimer::singleShot(MapResendMs, Qt::PreciseTimer, this, &MotionSystemController::onMapResendTimeout);
}

void MotionSystemController::onMapResendTimeout()
{
    if (m_port->isOpen() && !m_mapConfirmed)
        sendActuatorMap();
}

void MotionSystemController::onFirstHeartbeatTimeout()
{
    if (!m_waitingFirstHeartbeat)
        return;
    // The link is only reported, not closed; a heartbeat arriving later still completes the
    // start-up.
    reportLinkProblem(tr("No heartbeat from the controller within 3.5 s \u2014 wrong port, or the ST-LINK is wedged (unplug and replug the USB)."));
}

void MotionSystemController::onHeartbeatTimeout()
{
    if (!m_port->isOpen())
        return;
    // Clearing the state makes the test gates refuse until heartbeats resume; the port stays open.
    m_state.clear();
    emit controllerStateChanged(m_state);
    reportLinkProblem(tr("Heartbeats stopped \u2014 link may be wedged (unplug and replug the USB if it persists)."));
}

void MotionSystemController::reportLinkProblem(const QString &reason)
{
    // Both signals are emitted for the same reason: one for link handling, the other for the
    // general error display.
    emit linkProblem(reason);
    emit errorOccurred(reason);
}

void MotionSystemController::onPortError(QSerialPort::SerialPortError error)
{
    // Errors are ignored while a lost-port close is pending or the port is closed, which also
    // covers the failure inside connectPort's own open.
    if (error == QSerialPort::NoError || m_losingPort || !m_port->isOpen())
        return;
    // A vanished device shows here as a hang-up with read errors rather than as a resource error.
    if (error == QSerialPort::ResourceError || serialLineHungUp(*m_port)) {
        closeForLostPort();
        return;
    }
    // Other errors are cleared after the message, so that the next one is reported again.
    if (error == QSerialPort::WriteError || error == QSerialPort::TimeoutError)
        emit errorOccurred(tr("Serial writes failing \u2014 this is the known ST-LINK USB wedge. Unplug and replug the controller USB."));
    m_port->clearError();
}

// The port is still inside its own notification here: it is closed once the event loop is back,
// and the repeats of the error until then are ignored.
void MotionSystemController::closeForLostPort()
{
    // onPortError skips while this flag holds; connectPort clears it, which makes a pending close
    // return without acting.
    m_losingPort = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!m_losingPort)
                return;
            m_losingPort = false;
            // The port may already have been closed by a disconnect between the queuing and this
            // call, and then nothing is reported.
            if (!m_port->isOpen())
                return;
            disconnectPort();
            reportLinkProblem(tr("Motion controller disconnected (port lost)"));
        },
        Qt::QueuedConnection);
}

} // namespace corvane
