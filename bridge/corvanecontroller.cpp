/*
 * Builds and tears down the controller that ties the active profile, the transmitter and receiver
 * serial ports, six input devices and a set of timers together, and answers channel, profile-store
 * and auto-start requests. The constructor first caches the profile's axis, button, LED,
 * auto-start, shifter and wheel force-feedback settings. It then wires port, device, protocol and
 * profile signals into the controller's slots and starts the monitor, car-link and keepalive
 * timers. The destructor stops transmission, lets the wheel, pedals and shifter go, and closes
 * both ports. A profile switch reloads every cached setting and may first stop a transmission
 * whose vehicle type no longer matches.
 */
#include "bridge/corvanecontroller.h"

#include <QPointer>
#include <QTimer>

#include <algorithm>

#include "bridge/axisresponse.h"
#include "bridge/corvaneserialport.h"
#include "bridge/devicesecurity.h"
#include "bridge/elrsparametermanager.h"
#include "bridge/inputdevicelist.h"
#include "bridge/serialportlist.h"
#include "bridge/motiontelemetrysender.h"
#include "bridge/receiverconfigmanager.h"
#include "bridge/steeringmonitor.h"
#include "platform/storage/filewriter.h"
#include "profiles/profilemanager.h"
#include "platform/storage/settingsfile.h"

namespace corvane {

namespace {
// Interval of the monitor timer started at construction; 16 ms gives about 62 ticks a second.
constexpr int kMonitorIntervalMs = 16;
constexpr int kKeepaliveIntervalMs = 1000;
constexpr int kCarLinkIntervalMs = 500;
// The sensor save timer is single-shot with this delay, so saveTelemetrySensors runs one second
// after its last start; a restart before then moves the save later.
constexpr int kSensorSaveDelayMs = 1000;
// Set as the force-feedback timer's interval: 20 ms is 50 calls of onFfbTick a second while it
// runs.
constexpr int kFfbIntervalMs = 20;
// Length of the single-shot receiver force-feedback wait; when it runs out, onReceiverFfbTimeout
// is called.
constexpr int kReceiverFfbWaitMs = 5000;
// Interval set on the lounge watchdog timer, so onLoungeWatchdogTick runs every 250 ms while that
// timer is active.
constexpr int kLoungeWatchdogIntervalMs = 250;
} // namespace

CorvaneController::CorvaneController(QObject *parent)
    : QObject(parent)
{
    // Registered by name so these types can be carried by queued signal connections, such as
    // signals sent from another thread.
    qRegisterMetaType<corvane::ReceiverFfbState>("corvane::ReceiverFfbState");
    qRegisterMetaType<corvane::LinkStatistics>("corvane::LinkStatistics");
    qRegisterMetaType<corvane::GpsFix>("corvane::GpsFix");

    // Created first, since the cached axis, button, LED and auto-start settings below are read
    // from it.
    m_profiles = new ProfileManager(this);
    m_security = new DeviceSecurity(this);
    m_transmitterPort = new CorvaneSerialPort(this);
    m_receiverPort = new CorvaneSerialPort(this);
    m_wheelBase = new InputDevice(this);
    m_pedals = new InputDevice(this);
    m_shifter = new InputDevice(this);
    m_heliJoystick = new InputDevice(this);
    m_heliThrottle = new InputDevice(this);
    m_heliPedals = new InputDevice(this);
    // Each lister gets a callback reading m_running, so a listing can see whether transmission is
    // on; its listed result is re-emitted as the controller's own signal.
    m_inputDevices = new InputDeviceList([this] { return m_running; }, this);
    connect(m_inputDevices, &InputDeviceList::listed, this, &CorvaneController::inputDevicesListed);
    m_serialPorts = new SerialPortList([this] { return m_running; }, this);
    connect(m_serialPorts, &SerialPortList::listed, this, &CorvaneController::serialPortsListed);
    m_crsf = new CrsfProtocol(this);
    m_motionSender = new MotionTelemetrySender(this);
    m_transmitTimer = new QTimer(this);
    // A coarse timer may fire up to 5 % early or late: 7.3, 7.3, 6.3 ms instead of 7.
    m_transmitTimer->setTimerType(Qt::PreciseTimer);
    m_monitorTimer = new QTimer(this);

    // The motion sender pulls its controls through this callback when it needs them, instead of
    // having them pushed to it.
    m_motionSender->setControlsProvider([this] { return fillMotionControls(); });

    m_axisSettings = m_profiles->axisSettings();
    m_buttonMappings = m_profiles->buttonMappings();
    m_ledSettings = m_profiles->ledSettings();
    m_autoStartEnabled = m_profiles->autoStartEnabled();
    // Also run on each profile change, so the shifter table always matches the active profile's
    // stored shifter connection.
    takeStoredShifterMapping(m_profiles->deviceConnections().shifter);
    loadWheelFfb();

    connect(m_profiles, &ProfileManager::activeProfileChanged, this,
            &CorvaneController::onActiveProfileChanged);

    connect(m_transmitterPort, &CorvaneSerialPort::connectedChanged, this,
            &CorvaneController::serialConnectedChanged);
    connect(m_transmitterPort, &CorvaneSerialPort::portNameChanged, this,
            &CorvaneController::serialPortNameChanged);
    connect(m_transmitterPort, &CorvaneSerialPort::dataReceived, this,
            &CorvaneController::onSerialDataReceived);
    connect(m_transmitterPort, &CorvaneSerialPort::errorOccurred, this,
            &CorvaneController::onSerialError);
    connect(m_transmitterPort, &CorvaneSerialPort::connectedChanged, this,
            &CorvaneController::onTransmitterConnectionChanged);

    connect(m_receiverPort, &CorvaneSerialPort::connectedChanged, this,
            &CorvaneController::receiverConnectedChanged);
    connect(m_receiverPort, &CorvaneSerialPort::portNameChanged, this,
            &CorvaneController::receiverPortNameChanged);
    connect(m_receiverPort, &CorvaneSerialPort::dataReceived, this,
            &CorvaneController::onReceiverDataReceived);
    connect(m_receiverPort, &CorvaneSerialPort::errorOccurred, this,
            &CorvaneController::onReceiverError);

    // A device that comes back may come with a button still held by a hand that never left it:
    // that is no press. Lost, its buttons read up, which is no release either.
    for (InputDevice *device :
         {m_wheelBase, m_pedals, m_shifter, m_heliJoystick, m_heliThrottle, m_heliPedals}) {
        m_buttonsHeldSinceConnect[device].set();
        connect(device, &InputDevice::connectedChanged, this,
                [this, device] { m_buttonsHeldSinceConnect[device].set(); });
    }
    connect(m_wheelBase, &InputDevice::connectedChanged, this,
            &CorvaneController::wheelBaseConnectedChanged);
    connect(m_pedals, &InputDevice::connectedChanged, this,
            &CorvaneController::pedalsConnectedChanged);
    connect(m_shifter, &InputDevice::connectedChanged, this,
            &CorvaneController::shifterConnectedChanged);
    connect(m_wheelBase, &InputDevice::deviceDisconnected, this,
            &CorvaneController::onWheelBaseDisconnected);
    connect(m_pedals, &InputDevice::deviceDisconnected, this,
            &CorvaneController::onPedalsDisconnected);
    connect(m_shifter, &InputDevice::deviceDisconnected, this,
            &CorvaneController::onShifterDisconnected);
    // Lost, let go or plugged in, the shifter changes the gear under the driver's foot.
    connect(m_shifter, &InputDevice::connectedChanged, this,
            &CorvaneController::holdPedalsForGearChange);
    connect(m_heliJoystick, &InputDevice::connectedChanged, this,
            &CorvaneController::heliJoystickConnectedChanged);
    connect(m_heliThrottle, &InputDevice::connectedChanged, this,
            &CorvaneController::heliThrottleConnectedChanged);
    connect(m_heliPedals, &InputDevice::connectedChanged, this,
            &CorvaneController::heliPedalsConnectedChanged);
    connect(m_heliJoystick, &InputDevice::deviceDisconnected, this,
            [this] { onHeliDeviceDisconnected(HeliDevice::Joystick); });
    connect(m_heliThrottle, &InputDevice::deviceDisconnected, this,
            [this] { onHeliDeviceDisconnected(HeliDevice::Throttle); });
    connect(m_heliPedals, &InputDevice::deviceDisconnected, this,
            [this] { onHeliDeviceDisconnected(HeliDevice::Pedals); });

    // Auto-start is re-checked on three signals: a transmitter port change, a wheel base change
    // and an authorization change; setAutoStartEnabled also calls it directly when turned on.
    connect(m_transmitterPort, &CorvaneSerialPort::connectedChanged, this,
            &CorvaneController::onAutoStartCheck);
    connect(m_wheelBase, &InputDevice::connectedChanged, this,
            &CorvaneController::onAutoStartCheck);
    connect(this, &CorvaneController::transmitterAuthorizationChanged, this,
            &CorvaneController::onAutoStartCheck);

    connect(m_crsf, &CrsfProtocol::linkStatisticsReceived, this,
            &CorvaneController::onLinkStatisticsReceived);
    connect(m_crsf, &CrsfProtocol::frameReceived, this,
            &CorvaneController::onCrsfTelemetryFrame);

    // Built after m_crsf, which it is handed.
    m_elrs = new ElrsParameterManager(m_crsf, this);
    m_steeringMonitor = new SteeringMonitor(this);
    m_receiverConfig = new ReceiverConfigManager(this);

    m_carLinkTimer = new QTimer(this);
    m_carLinkTimer->setTimerType(Qt::PreciseTimer);
    connect(m_carLinkTimer, &QTimer::timeout, this, &CorvaneController::checkCarLink);
    // Started here, so checkCarLink runs every 500 ms from construction on.
    m_carLinkTimer->start(kCarLinkIntervalMs);
    m_sensorSaveTimer = new QTimer(this);
    m_sensorSaveTimer->setSingleShot(true);
    m_sensorSaveTimer->setInterval(kSensorSaveDelayMs);
    m_sensorSaveTimer->setTimerType(Qt::PreciseTimer);
    connect(m_sensorSaveTimer, &QTimer::timeout, this, &CorvaneController::saveTelemetrySensors);
    loadTelemetrySensors();
    m_ffbTimer = new QTimer(this);
    m_ffbTimer->setTimerType(Qt::PreciseTimer);
    m_ffbTimer->setInterval(kFfbIntervalMs);
    connect(m_ffbTimer, &QTimer::timeout, this, &CorvaneController::onFfbTick);
    m_receiverFfbWaitTimer = new QTimer(this);
    m_receiverFfbWaitTimer->setSingleShot(true);
    m_receiverFfbWaitTimer->setInterval(kReceiverFfbWaitMs);
    m_receiverFfbWaitTimer->setTimerType(Qt::PreciseTimer);
    connect(m_receiverFfbWaitTimer, &QTimer::timeout, this,
            &CorvaneController::onReceiverFfbTimeout);
    connect(m_transmitterPort, &CorvaneSerialPort::connectedChanged, this,
            &CorvaneController::onTransmitterPortChangedForFfb);
    m_settings = new SettingsFile(this);
    connect(m_settings, &SettingsFile::changedOnDisk, this, &CorvaneController::onSettingsChangedOnDisk);
    // Before any device can open: no auto-start or frame comes ahead of a stop.
    loadLoungeState();
    // The lounge clock starts after the stored lounge state is loaded and before arming is
    // restored.
    m_loungeMonotonic.start();
    m_loungeWatchdogTimer = new QTimer(this);
    m_loungeWatchdogTimer->setInterval(kLoungeWatchdogIntervalMs);
    connect(m_loungeWatchdogTimer, &QTimer::timeout, this,
            &CorvaneController::onLoungeWatchdogTick);
    restoreLoungeArming();

    connect(this, &CorvaneController::transmitterLineReceived, m_elrs,
            &ElrsParameterManager::onTransmitterLine);
    // The transmit timer is connected but not started in the constructor.
    connect(m_transmitTimer, &QTimer::timeout, this, &CorvaneController::onTransmitTimer);
    connect(m_monitorTimer, &QTimer::timeout, this, &CorvaneController::onMonitorTimer);
    m_monitorTimer->start(kMonitorIntervalMs);
    // Started together with the keepalive timer so the stopwatch and the timer's ticks count from
    // the same moment.
    m_keepaliveStopwatch.start();
    m_keepaliveTimer = new QTimer(this);
    m_keepaliveTimer->setTimerType(Qt::PreciseTimer);
    connect(m_keepaliveTimer, &QTimer::timeout, this, &CorvaneController::onKeepaliveTimer);
    m_keepaliveTimer->start(kKeepaliveIntervalMs);
    m_ledStepTimer = new QTimer(this);
    m_ledStepTimer->setTimerType(Qt::PreciseTimer);
    connect(m_ledStepTimer, &QTimer::timeout, this, &CorvaneController::onLedConfigTimer);
    m_ledConfirmTimer = new QTimer(this);
    m_ledConfirmTimer->setSingleShot(true);
    m_ledConfirmTimer->setTimerType(Qt::PreciseTimer);
    connect(m_ledConfirmTimer, &QTimer::timeout, this,
            &CorvaneController::onLedConfirmationTimeout);
    // transmitterLineReceived reaches both the ELRS parameter manager and onDeviceIdLine, and
    // frameReceived reaches both onCrsfTelemetryFrame and onTransmitterFrame; Qt calls them in the
    // order they were connected.
    connect(this, &CorvaneController::transmitterLineReceived, this,
            &CorvaneController::onDeviceIdLine);
    connect(m_crsf, &CrsfProtocol::frameReceived, this, &CorvaneController::onTransmitterFrame);
}

CorvaneController::~CorvaneController()
{
    // Pending wheel force-feedback settings are saved before the transmission stops and the
    // devices are released.
    savePendingWheelFfb();
    stopTransmissionAndHold();
    // Only the wheel, pedals and shifter are released here; the three helicopter devices are not
    // touched.
    for (InputDevice *device : {m_shifter, m_pedals, m_wheelBase}) {
        device->releaseDevice();
        device->shutdownDirectInput();
    }

    // Leaving is a user disconnect of the transmitter: no reconnect may start on the way out.
    m_userDisconnected = true;
    if (m_reconnectTimer)
        m_reconnectTimer->stop();
    // A second stop, now made with m_userDisconnected already set and the reconnect timer stopped.
    stopTransmissionAndHold();
    m_transmitterPort->close();
    m_transmitterAuthorized = false;
    m_security->checkDevice(QString());

    // The receiver is disconnected last, after the transmitter port is closed.
    disconnectReceiver();
}

// The returned store applies change at once when given no callback; with a callback it runs change
// inside the shared FileWriter batch and reports whether the batch succeeded.
std::function<void(const std::function<void(bool)> &)> CorvaneController::profileStore(const std::function<void()> &change)
{
    return [self = QPointer<CorvaneController>(this), change](const std::function<void(bool)> &stored) {
        // The closure may outlive the controller; once the controller is destroyed the QPointer
        // reads null, change is never run and a given callback hears false.
        if (!self) {
            if (stored)
                stored(false);
            return;
        }
        // Without a callback nobody waits for the disk, so the change is applied directly and not
        // batched.
        if (!stored) {
            change();
            return;
        }
        // An empty failure text means the batch was written and reports true; any text reports
        // false.
        FileWriter::shared().batch(change, [stored](const QString &failure) { stored(failure.isEmpty()); });
    };
}

int CorvaneController::channelValue(int channel) const
{
    // Out-of-range channels, such as -1 or ChannelCount, return InvalidChannelValue instead of
    // reading past m_channels.
    if (channel < 0 || channel >= ChannelCount)
        return InvalidChannelValue;
    return m_channels[static_cast<size_t>(channel)];
}

void CorvaneController::setChannelValue(int channel, int value)
{
    if (channel < 0 || channel >= ChannelCount)
        return;
    // A negative value is stored as 0 and anything above ChannelMax as ChannelMax; an out-of-range
    // channel is ignored without notice.
    m_channels[static_cast<size_t>(channel)] = std::clamp(value, 0, ChannelMax);
}

float CorvaneController::processAxis(const AxisConfig &config, float value, bool bipolar)
{
    // Forwards to the free function of the same name in corvane.
    return corvane::processAxis(config, value, bipolar);
}

int CorvaneController::receiverMotionLevel() const
{
    const Profile *profile = m_profiles->activeProfile();
    // Without an active profile, or with receiver caps that are not advanced, the level is 0.
    if (!profile || !profile->receiverCaps.isAdvanced())
        return 0;
    // Otherwise 2 when the receiver config reports motion sensors on, else 1.
    return m_receiverConfig && m_receiverConfig->motionSensorsSetting() ? 2 : 1;
}

void CorvaneController::setAutoStartEnabled(bool enabled)
{
    // Written even when memory holds it: a save of it may have failed, and the request is
    // answered by the disk.
    if (m_autoStartEnabled == enabled) {
        m_profiles->saveActiveProfile();
        return;
    }
    // The cache and signal come first, then the profile and its save; turning it on checks
    // auto-start at once.
    m_autoStartEnabled = enabled;
    emit autoStartEnabledChanged(enabled);
    m_profiles->setAutoStartEnabled(enabled);
    m_profiles->saveActiveProfile();
    if (enabled)
        onAutoStartCheck();
}

void CorvaneController::onActiveProfileChanged(const QString &id)
{
    // The frames were built for the other vehicle's devices: stop, and say why, before the
    // new vehicle's tick finds its own devices missing.
    if (m_running && isHelicopterMode() != m_runningHelicopter) {
        stopTransmissionAndHold();
        emit transmissionStopped(tr("Transmission stopped: the vehicle type changed."));
    }
    // stopIfResponseChanges sees the new settings while m_axisSettings still holds the old ones,
    // so the comparison must come before the assignment.
    const AxisSettings next = m_profiles->axisSettings();
    stopIfResponseChanges(next);
    m_axisSettings = next;
    // Applied after the assignment, so the override acts on the new profile's axis settings.
    applyWheelRotationOverride();
    m_buttonMappings = m_profiles->buttonMappings();
    m_ledSettings = m_profiles->ledSettings();
    // Called only on a difference, so a profile switch does not trigger the extra save that
    // setAutoStartEnabled makes for an unchanged value.
    if (m_profiles->autoStartEnabled() != m_autoStartEnabled)
        setAutoStartEnabled(m_profiles->autoStartEnabled());
    loadWheelFfb();
    loadTelemetrySensors();
    // Else the outgoing profile's table would shift this one's gears and be saved into it.
    takeStoredShifterMapping(m_profiles->deviceConnections().shifter);
    // Emitted last, once every cached setting belongs to the new profile.
    emit profileChanged(id);
}

} // namespace corvane
