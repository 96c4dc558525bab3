/*
 * Turns the car's telemetry arriving from the transmitter into controller state and signals. CRSF
 * frames enter at onCrsfTelemetryFrame, which unwraps a wrapped G-force frame, updates the sensor
 * table and then decodes GPS, attitude, G-force or battery-borne motion. checkCarLink runs on a
 * timer: it drains the transmitter port, drops the car link after 1500 ms without nonzero link
 * quality, and counts stale sensors. Losing the link zeroes the sensors, motion and attitude. The
 * sensor list is shared with the active profile: loadTelemetrySensors rebuilds it from there, and
 * discovered, renamed or removed sensors are written back through saveTelemetrySensors.
 */
#include "bridge/corvanecontroller.h"

#include <QDateTime>
#include <QDebug>
#include <QTimer>

#include "bridge/corvaneserialport.h"
#include "bridge/motiontelemetrysender.h"
#include "bridge/receiverconfigmanager.h"
#include "profiles/profilemanager.h"
#include "profiles/profilename.h"

namespace corvane {

namespace {

constexpr quint8 kWrappedFrameType = 0x50;
constexpr quint8 kWrappedGForceTag = 0xCA;
constexpr int kWrappedMinPayload = 9;
constexpr int kGpsMinPayload = 15;
constexpr int kAttitudeMinPayload = 6;
constexpr int kGForceMinPayload = 7;
constexpr int kBatteryMotionMinPayload = 6;
constexpr float kAttitudeScale = 10000.0f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kGravity = 9.80665f;
constexpr int kGForceGapLimit = 50;
constexpr qint64 kCarLinkTimeoutMs = 1500;
constexpr qint64 kGpsSatellitesValidMs = 3000;

// Reads the big-endian 16-bit field as unsigned and reinterprets it as signed, so 0xFFFF gives -1
// and 0x7FFF gives 32767.
int readSigned16(const QByteArray &payload, int offset)
{
    return int(qint16(quint16(CrsfProtocol::readBe16(payload, offset))));
}

// Wall-clock milliseconds; every age in this file is a difference of two of these values.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A frame of a known type too short to hold its fields is dropped, with a trace of why.
bool longEnough(quint8 type, const QByteArray &payload, int minimum)
{
    if (payload.size() >= minimum)
        return true;
    // The type is printed as two hex digits, so type 8 shows as 0x08.
    qDebug().noquote() << QStringLiteral("Telemetry frame 0x%1 with %2 payload bytes dropped (needs %3)")
                                  .arg(type, 2, 16, QLatin1Char('0'))
                                  .arg(payload.size())
                                  .arg(minimum);
    return false;
}

} // namespace

void CorvaneController::onMonitorTimer()
{
    readControllers();
    emit inputChanged();
}

void CorvaneController::onLinkStatisticsReceived(const LinkStatistics &stats)
{
    m_linkStats = stats;
    m_linkStatsValid = true;
    // A frame with zero link quality does not restart the stopwatch, so checkCarLink drops the
    // link 1500 ms after the last frame with nonzero quality.
    if (stats.linkQuality != 0) {
        m_carLinkStopwatch.restart();
        if (!m_carLinked)
            setCarLinked(true);
    }
    emit linkStatisticsUpdated(stats);
}

void CorvaneController::onCrsfTelemetryFrame(quint8 type, const QByteArray &payload)
{
    // A wrapped frame is never emitted or decoded itself. Only its G-force content is passed on,
    // as a frame of its own type.
    if (type == kWrappedFrameType) {
        // Byte 1 is the tag and the inner frame starts at byte 2. The 9-byte minimum leaves at
        // least 7 inner bytes, exactly the G-force minimum checked on re-entry.
        if (longEnough(type, payload, kWrappedMinPayload) && quint8(payload.at(1)) == kWrappedGForceTag)
            onCrsfTelemetryFrame(CrsfProtocol::FrameGForce, payload.mid(2));
        return;
    }

    emit crsfFrameReceived(type, payload);
    m_receiverConfig->onCarTelemetry(type);
    updateTelemetrySensors(type, payload);

    switch (type) {
    case CrsfProtocol::FrameGps: {
        if (!longEnough(type, payload, kGpsMinPayload))
            break;
        const GpsFix fix = CrsfProtocol::parseGps(payload);
        const qint64 now = nowMs();
        // Satellites and the packet time update on every GPS frame, but the fix only when it is
        // valid. gpsUpdated therefore re-sends the last valid fix while the car has none.
        m_gpsSatellites = fix.satellites;
        m_gpsPacketTimeMs = now;
        if (fix.valid) {
            m_gpsFix = fix;
            m_gpsFixTimeMs = now;
        }
        emit gpsUpdated(m_gpsFix);
        break;
    }
    case CrsfProtocol::FrameAttitude: {
        if (!longEnough(type, payload, kAttitudeMinPayload))
            break;
        // The raw value is radians times 10000: a raw 15708 is 1.5708 rad, times 57.29578, about
        // 90.0 degrees.
        const float pitch = float(readSigned16(payload, 0)) / kAttitudeScale * kRadToDeg;
        const float roll = float(readSigned16(payload, 2)) / kAttitudeScale * kRadToDeg;
        const float yaw = float(readSigned16(payload, 4)) / kAttitudeScale * kRadToDeg;
        // The profile's inversions apply only to the helicopter attitude. The motion sender and
        // carAttitudeReceived get the uninverted angles.
        const HelicopterConfig::Attitude inversion = m_profiles->helicopterConfig().attitude;
        m_heliAttitude = { inversion.invertPitch ? -pitch : pitch, inversion.invertRoll ? -roll : roll,
                           inversion.invertYaw ? -yaw : yaw };
        m_heliAttitudeValid = true;
        emit heliAttitudeReceived(m_heliAttitude[0], m_heliAttitude[1], m_heliAttitude[2]);
        m_motionSender->setAttitude(pitch, roll, yaw);
        emit carAttitudeReceived(pitch, roll, yaw);
        break;
    }
    case CrsfProtocol::FrameGForce: {
        if (!longEnough(type, payload, kGForceMinPayload))
            break;
        const GForceSample sample = CrsfProtocol::parseGForceFrame(payload);
        if (!sample.valid)
            break;
        // -1 marks that no G-force frame has been seen yet, so the first frame counts no loss.
        if (m_lastGForceSequence != -1) {
            // The gap is taken modulo 256, so the counter wraps. After 254, sequence 1 gives
            // 1-254-1 = -254, which is 2 (255 and 0 lost). A repeated sequence gives 255, which is
            // at or above the limit and is not counted.
            const int gap = quint8(sample.sequence - m_lastGForceSequence - 1);
            // A long gap is a restart of the sender rather than lost frames.
            if (gap < kGForceGapLimit)
                m_motionFramesLost += gap;
        }
        m_lastGForceSequence = sample.sequence;
        handleCarMotion(sample.x, sample.y, sample.z);
        break;
    }
    case CrsfProtocol::FrameBattery:
        // A receiver without motion telemetry sends its motion in the battery frame.
        if (receiverMotionLevel() != 0 || !longEnough(type, payload, kBatteryMotionMinPayload))
            break;
        // Offset 2 is speed in hundredths. Offset 0 is lateral acceleration in hundredths of m/s²,
        // turned into g with its sign flipped: a raw 981 is 9.81 m/s², about -1.0 g. Longitudinal
        // and vertical g stay zero.
        m_motionSender->setSpeed(float(readSigned16(payload, 2)) / 100.0f);
        handleCarMotion(0.0f, -(float(readSigned16(payload, 0)) / 100.0f) / kGravity, 0.0f);
        break;
    default:
        break;
    }
}

void CorvaneController::handleCarMotion(float lonG, float latG, float vertG)
{
    m_motion = { lonG, latG, vertG };
    m_motionStopwatch.restart();
    ++m_motionFramesReceived;
    if (!m_motionStatsStopwatch.isValid())
        m_motionStatsStopwatch.start();
    // Any motion frame stops the wait on the receiver's FFB and marks it active. The FFB timer
    // starts only if it is not already running.
    m_receiverFfbWaitTimer->stop();
    setReceiverFfbState(ReceiverFfbActive);
    m_motionSender->setGForces(lonG, latG, vertG);
    emit carMotionReceived(lonG, latG, vertG);
    if (!m_ffbTimer->isActive())
        m_ffbTimer->start();
}

void CorvaneController::checkCarLink()
{
    // Draining the port here keeps frames flowing into the link and sensor checks even when no
    // read notification has arrived.
    m_transmitterPort->readWaiting();
    if (m_carLinked && (!m_carLinkStopwatch.isValid() || m_carLinkStopwatch.elapsed() > kCarLinkTimeoutMs))
        setCarLinked(false);

    const qint64 now = nowMs();
    int stale = 0;
    for (const TelemetrySensor &sensor : std::as_const(m_sensors)) {
        if (sensor.isStale(now))
            ++stale;
    }
    // m_staleSensorCount is set to -1 after a load, so the first check always emits once.
    if (stale != m_staleSensorCount) {
        m_staleSensorCount = stale;
        emit telemetrySensorsUpdated();
    }
}

void CorvaneController::setCarLinked(bool linked)
{
    if (m_carLinked == linked)
        return;
    m_carLinked = linked;
    if (linked) {
        emit carLinkChanged(true);
        return;
    }
    // The sensors show what a zero reading of their frame would show.
    const int level = receiverMotionLevel();
    // Uses each frame type's last payload length, decoded with the current motion level. Only
    // sensors already known get a value, and their update times are left as they were.
    for (auto it = m_telemetryPayloadLengths.constBegin(); it != m_telemetryPayloadLengths.constEnd(); ++it) {
        const QList<TelemetrySensor> zeros = CrsfProtocol::decodeTelemetry(it.key(), QByteArray(it.value(), '\0'), level);
        for (const TelemetrySensor &zero : zeros) {
            const auto sensor = m_sensors.find(zero.id);
            if (sensor != m_sensors.end())
                sensor->value = zero.value;
        }
    }
    emit telemetrySensorsUpdated();
    m_motion = { 0.0f, 0.0f, 0.0f };
    m_motionSender->setGForces(0.0f, 0.0f, 0.0f);
    m_motionSender->setAttitude(0.0f, 0.0f, 0.0f);
    emit carMotionReceived(0.0f, 0.0f, 0.0f);
    emit carAttitudeReceived(0.0f, 0.0f, 0.0f);
    emit carLinkChanged(false);
}

qint64 CorvaneController::gpsFixAgeMs() const
{
    // Returns -1 until a valid fix has ever arrived.
    return m_gpsFixTimeMs < 0 ? -1 : nowMs() - m_gpsFixTimeMs;
}

int CorvaneController::gpsSatellites() const
{
    // Returns -1 while the car is unlinked, before any GPS packet, or once the last packet is 3000
    // ms old or older.
    if (!m_carLinked || m_gpsPacketTimeMs < 0 || nowMs() - m_gpsPacketTimeMs >= kGpsSatellitesValidMs)
        return -1;
    return m_gpsSatellites;
}

MotionTelemetrySender::Controls CorvaneController::fillMotionControls() const
{
    MotionTelemetrySender::Controls controls;
    // Only steering is processed with the true flag. The other three axes pass false.
    controls.steering = processAxis(m_axisSettings.steering, effectiveSteeringInput(), true);
    controls.throttle = processAxis(m_axisSettings.throttle, throttle(), false);
    controls.brake = processAxis(m_axisSettings.brake, brake(), false);
    controls.clutch = processAxis(m_axisSettings.clutch, clutch(), false);
    controls.gear = m_currentGear;
    return controls;
}

void CorvaneController::updateTelemetrySensors(quint8 type, const QByteArray &payload)
{
    const QList<TelemetrySensor> decoded = CrsfProtocol::decodeTelemetry(type, payload, receiverMotionLevel());
    if (decoded.isEmpty())
        return;
    // A payload length is remembered only for types that decode to sensors; setCarLinked uses it
    // to build their zero frames.
    m_telemetryPayloadLengths.insert(type, int(payload.size()));
    const qint64 now = nowMs();
    const bool discover = telemetryDiscoverEnabled();
    bool added = false;
    for (const TelemetrySensor &fresh : decoded) {
        const auto known = m_sensors.find(fresh.id);
        // Known sensors are refreshed even with discovery off. Discovery decides only whether
        // unknown ids are added, appended to the display order.
        if (known != m_sensors.end()) {
            known->label = fresh.label;
            known->value = fresh.value;
            known->lastUpdateMs = now;
        } else if (discover) {
            TelemetrySensor sensor = fresh;
            sensor.lastUpdateMs = now;
            m_sensors.insert(sensor.id, sensor);
            m_sensorOrder.append(sensor.id);
            added = true;
        }
    }
    if (added) {
        // A new sensor starts the save timer instead of saving at once. saveTelemetrySensors stops
        // that timer again.
        m_sensorSaveTimer->start();
        emit telemetrySensorListChanged();
    }
    emit telemetrySensorsUpdated();
}

QList<TelemetrySensor> CorvaneController::telemetrySensors() const
{
    QList<TelemetrySensor> list;
    list.reserve(m_sensorOrder.size());
    for (const QString &id : m_sensorOrder)
        list.append(m_sensors.value(id));
    return list;
}

TelemetrySensor CorvaneController::findTelemetrySensor(const QString &id) const
{
    return m_sensors.value(id);
}

void CorvaneController::loadTelemetrySensors()
{
    m_sensors.clear();
    m_sensorOrder.clear();
    m_staleSensorCount = -1;
    if (const Profile *profile = m_profiles->activeProfile()) {
        for (const TelemetrySensorEntry &entry : profile->telemetrySensors) {
            // Empty ids and repeated ids are skipped, so the first entry for an id wins. Values
            // start empty until frames arrive.
            if (entry.id.isEmpty() || m_sensors.contains(entry.id))
                continue;
            TelemetrySensor sensor;
            sensor.id = entry.id;
            sensor.label = entry.label.isEmpty() ? entry.id : entry.label;
            sensor.name = entry.name;
            m_sensors.insert(sensor.id, sensor);
            m_sensorOrder.append(sensor.id);
        }
    }
    emit telemetrySensorListChanged();
    emit telemetrySensorsUpdated();
}

void CorvaneController::saveTelemetrySensors()
{
    // Stopping the timer first keeps a pending delayed save from writing the same list again.
    m_sensorSaveTimer->stop();
    Profile *profile = m_profiles->mutableActiveProfile();
    if (!profile)
        return;
    QList<TelemetrySensorEntry> entries;
    entries.reserve(m_sensorOrder.size());
    for (const QString &id : std::as_const(m_sensorOrder)) {
        const TelemetrySensor sensor = m_sensors.value(id);
        entries.append(TelemetrySensorEntry { sensor.id, sensor.label, sensor.name });
    }
    profile->telemetrySensors = entries;
    m_profiles->saveActiveProfile();
}

void CorvaneController::removeTelemetrySensor(const QString &id)
{
    if (!m_sensors.remove(id))
        return;
    m_sensorOrder.removeAll(id);
    saveTelemetrySensors();
    // The removed id also leaves the dashboard, which is saved only when it held the id.
    QStringList dashboard = telemetryDashboard();
    if (dashboard.removeAll(id) > 0)
        setTelemetryDashboard(dashboard);
    emit telemetrySensorListChanged();
    emit telemetrySensorsUpdated();
}

bool CorvaneController::renameTelemetrySensor(const QString &id, const QString &name)
{
    const auto sensor = m_sensors.find(id);
    if (sensor == m_sensors.end())
        return false;
    if (const QString refusal = telemetrySensorNameRefusal(id, name); !refusal.isEmpty()) {
        emit errorOccurred(refusal);
        return false;
    }
    const QString clean = ProfileName::normalized(name);
    // Renaming to the current normalized name succeeds without saving or signalling.
    if (clean == sensor->name)
        return true;
    sensor->name = clean;
    saveTelemetrySensors();
    emit telemetrySensorListChanged();
    emit telemetryDashboardChanged();
    return true;
}

QString CorvaneController::telemetrySensorNameRefusal(const QString &id, const QString &name) const
{
    const auto sensor = m_sensors.constFind(id);
    // A sensor keeping its own current name is never refused, whatever ProfileName::refusal would
    // say.
    if (sensor != m_sensors.cend() && ProfileName::normalized(name) == sensor->name)
        return {};
    return ProfileName::refusal(name, ProfileName::Of::TelemetrySensor);
}

void CorvaneController::clearTelemetrySensors()
{
    m_sensors.clear();
    m_sensorOrder.clear();
    saveTelemetrySensors();
    emit telemetrySensorListChanged();
    emit telemetrySensorsUpdated();
}

QStringList CorvaneController::telemetryDashboard() const
{
    const Profile *profile = m_profiles->activeProfile();
    return profile ? profile->telemetryDashboard : QStringList();
}

void CorvaneController::setTelemetryDashboard(const QStringList &ids)
{
    Profile *profile = m_profiles->mutableActiveProfile();
    if (!profile)
        return;
    // Written even when memory holds it: a save of it may have failed.
    const bool changed = profile->telemetryDashboard != ids;
    profile->telemetryDashboard = ids;
    m_profiles->saveActiveProfile();
    if (changed)
        emit telemetryDashboardChanged();
}

bool CorvaneController::telemetryDiscoverEnabled() const
{
    const Profile *profile = m_profiles->activeProfile();
    // Without an active profile, discovery counts as on.
    return profile ? profile->telemetryDiscover : true;
}

void CorvaneController::setTelemetryDiscover(bool on)
{
    Profile *profile = m_profiles->mutableActiveProfile();
    if (!profile)
        return;
    // Written even when memory holds it: a save of it may have failed.
    const bool changed = profile->telemetryDiscover != on;
    profile->telemetryDiscover = on;
    m_profiles->saveActiveProfile();
    if (changed)
        emit telemetrySensorListChanged();
}

} // namespace corvane
