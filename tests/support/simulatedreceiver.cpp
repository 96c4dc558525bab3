/*
 * Simulates a receiver on two paths at once. On the USB line, a 1 ms timer runs process, which
 * splits what the PtyDevice received into lines, records each with its time and answers text
 * commands from m_settings. Answers can be echoed first, prefixed with MSP noise or held back.
 * Over the air, attach connects a SimulatedTransmitter whose frames reach onAirFrame. While that
 * transmitter was last told START, pings get a device-info frame, and parameter reads and writes
 * get chunked entry frames built from the same settings. m_appliesSettings decides on both paths
 * whether setters change anything, and m_olderCar switches to a shorter field table.
 */
#include "support/simulatedreceiver.h"

#include <QTimer>

#include <algorithm>
#include <utility>

#include "support/eventwait.h"
#include "support/simulatedtransmitter.h"

namespace ostratest {

namespace {

// Frame types that onAirFrame tells apart or that sendDeviceInfo and sendEntry send.
constexpr quint8 TypeDevicePing = 0x28;
constexpr quint8 TypeDeviceInfo = 0x29;
constexpr quint8 TypeEntry = 0x2B;
constexpr quint8 TypeRead = 0x2C;
constexpr quint8 TypeWrite = 0x2D;
// Reads and writes are handled only when their first byte is ReceiverAddress; answers go from it
// to the handset or the config tool.
constexpr quint8 ReceiverAddress = 0xC8;
constexpr quint8 HandsetAddress = 0xEA;
constexpr quint8 ConfigToolAddress = 0xEF;

// Binary MSP traffic as it reaches the USB line before a text answer.
const QByteArray MspNoise = QByteArray::fromHex("90 01 fe 7f 00 ") + "$M";

// Index 0 is Off, so the air value of a bool setting is its own 0 or 1.
const QStringList OnOff { QStringLiteral("Off"), QStringLiteral("On") };
// Option lists: an air read reports an index into one of these, and a write picks a value by
// index.
constexpr int GpsRates[] = { 0, 1, 2, 4, 5, 10 };
constexpr int MotionRates[] = { 5, 10, 20, 25 };

// A HUD speed offered as `options` values minimum, minimum+step and so on; HudTop runs from 10 to
// 150 in fives, HudAccel from 5 to 100, HudBrake from 10 to 200.
struct Hud
{
    int minimum;
    int step;
    int options;
};
constexpr Hud HudTop { 10, 5, 29 };
constexpr Hud HudAccel { 5, 5, 20 };
constexpr Hud HudBrake { 10, 10, 20 };

int hudIndex(const Hud &hud, int value)
{
    // Rounds down to an option and clamps to the range. For HudTop, 37 gives (37-10)/5 = 5, which
    // stands for 35, and 500 clamps to index 28.
    return std::clamp((value - hud.minimum) / hud.step, 0, hud.options - 1);
}

QStringList hudOptions(const Hud &hud)
{
    QStringList labels;
    for (int i = 0; i < hud.options; ++i)
        labels.append(QString::number(hud.minimum + i * hud.step));
    return labels;
}

template<size_t N>
QStringList numberOptions(const int (&values)[N])
{
    QStringList labels;
    for (int v : values)
        labels.append(QString::number(v));
    return labels;
}

template<size_t N>
int indexIn(const int (&values)[N], int value)
{
    const auto it = std::find(std::begin(values), std::end(values), value);
    // A value missing from the list reports index 0; for example, 3 Hz in GpsRates reads as the
    // first option.
    return it == std::end(values) ? 0 : int(it - std::begin(values));
}

QByteArray selection(const QByteArray &name, const QStringList &options, int value)
{
    // A text selection at index `value`, ranging from 0 to options-1; the value is narrowed to a
    // byte.
    return SimulatedTransmitter::textSelectionEntry(0, name, options, quint8(value), 0, quint8(options.size() - 1), 0);
}

} // namespace

QStringList SimulatedReceiver::allKeys()
{
    // Names of the optional features that handleLine and telemLine gate with hasKey.
    return { QStringLiteral("GPS"), QStringLiteral("IMU"), QStringLiteral("GPS_RATE"), QStringLiteral("MOTION"),
             QStringLiteral("MOTION_RATE"), QStringLiteral("GPS_ON"), QStringLiteral("MOTION_SENSORS"),
             QStringLiteral("OSD"), QStringLiteral("HUD_SPEED"), QStringLiteral("TYPE") };
}

SimulatedReceiver::SimulatedReceiver(QObject *parent)
    : QObject(parent)
    , m_poll(new QTimer(this))
{
    m_clock.start();
    // Polling every 1 ms handles lines whenever the test runs the event loop, without the test
    // calling process itself.
    m_poll->setInterval(1);
    connect(m_poll, &QTimer::timeout, this, &SimulatedReceiver::process);
    m_poll->start();
}

SimulatedReceiver::~SimulatedReceiver() = default;

QList<QByteArray> SimulatedReceiver::linesStartingWith(const QByteArray &prefix) const
{
    QList<QByteArray> out;
    for (const QByteArray &line : m_lines) {
        if (line.startsWith(prefix))
            out.append(line);
    }
    return out;
}

void SimulatedReceiver::clearRecords()
{
    // Pending input is handled first, so lines already sent are dropped with the record instead of
    // showing up after the clear. The restart makes m_lineTimes count from here.
    process();
    m_lines.clear();
    m_lineTimes.clear();
    m_clock.restart();
    m_pings = 0;
    m_airRequests.clear();
}

void SimulatedReceiver::hangUp()
{
    // Handles what arrived before the line goes. Polling stops because the pty is closed
    // afterwards.
    process();
    m_poll->stop();
    m_pty.hangUp();
}

bool SimulatedReceiver::waitFor(const std::function<bool()> &done, int timeoutMs)
{
    // Passes process as the step that runs while waiting, so each check sees lines that reached
    // the pty.
    return waitWithEvents(done, timeoutMs, [this] { process(); });
}

bool SimulatedReceiver::waitForLine(const QByteArray &line, int timeoutMs)
{
    return waitFor([&] { return m_lines.contains(line); }, timeoutMs);
}

void SimulatedReceiver::process()
{
    if (!m_pty.isOpen())
        return;
    m_in.append(m_pty.readAvailable());
    qsizetype nl;
    // A partial line stays in m_in until its newline arrives. A CR before the LF is dropped, so
    // "VER\r\n" is handled as "VER".
    while ((nl = m_in.indexOf('\n')) >= 0) {
        QByteArray line = m_in.left(nl);
        m_in.remove(0, nl + 1);
        if (line.endsWith('\r'))
            line.chop(1);
        handleLine(line);
    }
}

bool SimulatedReceiver::sendLine(const QByteArray &line)
{
    return m_pty.write(line + "\r\n");
}

bool SimulatedReceiver::answer(const QByteArray &line)
{
    // MSP noise goes in front of the text on the same line. A held answer is queued whole and
    // reports success although nothing was written.
    const QByteArray sent = m_mspNoise ? MspNoise + line : line;
    if (m_holdsAnswers) {
        m_heldAnswers.append(sent);
        return true;
    }
    return sendLine(sent);
}

void SimulatedReceiver::setHoldsAnswers(bool on)
{
    m_holdsAnswers = on;
    if (on)
        return;
    // Sends the held answers in order; std::exchange empties the queue first, so none is sent
    // twice.
    for (const QByteArray &held : std::exchange(m_heldAnswers, {}))
        sendLine(held);
}

QByteArray SimulatedReceiver::telemLine() const
{
    // Bools become 0/1 through the int pair.
    const std::pair<const char *, int> values[] = {
        { "GPS", m_settings.gpsTelem },
        { "IMU", m_settings.imuTelem },
        { "MOTION", m_settings.motionTelem },
        { "GPS_RATE", m_settings.gpsRateHz },
        { "MOTION_RATE", m_settings.motionRateHz },
        { "GPS_ON", m_settings.gpsEnabled },
        { "MOTION_SENSORS", m_settings.motionSensors },
    };
    QByteArrayList parts;
    // Lists only the keys the receiver has, in this fixed order, e.g. "TELEM:GPS:1 GPS_RATE:10";
    // with none, the empty result makes GET_TELEM answer as unknown.
    for (const auto &[key, value] : values) {
        if (hasKey(key))
            parts.append(QByteArray(key) + ':' + QByteArray::number(value));
    }
    return parts.isEmpty() ? QByteArray() : "TELEM:" + parts.join(' ');
}

void SimulatedReceiver::handleLine(const QByteArray &line)
{
    // Every line is recorded with its time even when silent, so a test can see what reached a
    // receiver that answers nothing.
    m_lines.append(line);
    m_lineTimes.append(m_clock.elapsed());
    if (m_silent)
        return;
    // The echo goes before any answer, with neither MSP noise nor holding.
    if (m_echoes)
        sendLine(line);

    const QByteArray unknown = "ERR unknown command";
    const QList<QByteArray> words = line.split(' ');
    const QByteArray command = words.value(0);
    // Missing or non-numeric arguments parse as 0.
    const int arg = words.value(1).toInt();
    // Setters change a copy, which replaces m_settings below only when m_appliesSettings is set.
    // Otherwise the acknowledgement reports the old value: SET_GPS 1 on a receiver with GPS off
    // answers "GPS_OK 0".
    ReceiverSettings next = m_settings;
    // These commands skip the answer chain and are acknowledged after it from the settings as they
    // now stand.
    const QByteArrayList setters { "SET_GPS", "GPS_RATE", "SET_GPS_TELEM", "SET_IMU_TELEM", "SET_MOTION_TELEM",
                                   "SET_MOTION_RATE", "SET_OSD", "SET_MOTION_SENSORS", "SET_HUD_SPEED" };

    if (command == "VER") {
        answer("QOR:" + m_firmware.toLatin1());
    } else if (command == "GET_TELEM") {
        const QByteArray telem = telemLine();
        answer(telem.isEmpty() ? unknown : telem);
    } else if (command == "GET_OSD") {
        answer(hasKey("OSD") ? "OSD:" + QByteArray::number(int(m_settings.osdEnabled)) : unknown);
    } else if (command == "GET_HUD_SPEED") {
        answer(hasKey("HUD_SPEED") ? QStringLiteral("HUD_SPEED:%1 %2 %3")
                                         .arg(m_settings.hudTopKmh)
                                         .arg(m_settings.hudAccelKmhS)
                                         .arg(m_settings.hudBrakeKmhS)
                                         .toLatin1()
                                   : unknown);
    } else if (command == "GET_IMU_AXES") {
        answer("IMU_AXES:" + m_imuAxes);
    } else if (command == "GET_TYPE") {
        answer(hasKey("TYPE") ? "TYPE:" + QByteArray::number(m_type) : unknown);
    } else if (command == "SET_GPS") {
        next.gpsEnabled = arg != 0;
    } else if (command == "GPS_RATE") {
        next.gpsRateHz = arg;
    } else if (command == "SET_GPS_TELEM") {
        next.gpsTelem = arg != 0;
    } else if (command == "SET_IMU_TELEM") {
        next.imuTelem = arg != 0;
    } else if (command == "SET_MOTION_TELEM") {
        next.motionTelem = arg != 0;
    } else if (command == "SET_MOTION_RATE") {
        next.motionRateHz = arg;
    } else if (command == "SET_OSD") {
        next.osdEnabled = arg != 0;
    } else if (command == "SET_MOTION_SENSORS") {
        next.motionSensors = arg != 0;
    } else if (command == "SET_HUD_SPEED") {
        next.hudTopKmh = arg;
        next.hudAccelKmhS = words.value(2).toInt();
        next.hudBrakeKmhS = words.value(3).toInt();
    } else if (command == "IMU_CAL") {
        answer("IMU calibration started");
    } else if (line == "IMU_ORIENT FLAT" || line == "IMU_ORIENT NOSEUP") {
        if (!m_mountingError.isEmpty())
            answer("IMU_ORIENT_ERR (" + m_mountingError + ")");
        else
            answer(line.endsWith("FLAT") ? "IMU_ORIENT_FLAT_OK" : "IMU_ORIENT_OK");
    } else if (command == "SET_TYPE") {
        // SET_TYPE only records the type. A later REBOOT applies it when m_restartsOnReboot is
        // set, so SET_TYPE 2 then REBOOT makes GET_TYPE answer "TYPE:2". REBOOT itself answers
        // nothing and clears the pending type either way.
        m_pendingType = arg;
        answer("SET_TYPE_OK " + QByteArray::number(arg));
    } else if (command == "REBOOT") {
        if (m_restartsOnReboot && m_pendingType != 0)
            m_type = m_pendingType;
        m_pendingType = 0;
    } else if (command == "LED_COMMIT") {
        // Without m_answersLedCommit the commit goes unanswered too.
        if (m_answersLedCommit)
            answer("LED_COMMIT_OK");
    } else if (command.startsWith("LED_")) {
        // The LED block is taken silently until its commit.
    } else {
        answer(unknown);
    }

    // Every command but a setter is finished at this point.
    if (!setters.contains(command))
        return;
    if (m_appliesSettings)
        m_settings = next;
    // Only these four setters report a value; the other setters answer a bare OK.
    if (command == "SET_GPS")
        answer("GPS_OK " + QByteArray::number(int(m_settings.gpsEnabled)));
    else if (command == "GPS_RATE")
        answer("GPS_RATE_OK " + QByteArray::number(m_settings.gpsRateHz));
    else if (command == "SET_OSD")
        answer("OSD_OK " + QByteArray::number(int(m_settings.osdEnabled)));
    else if (command == "SET_HUD_SPEED")
        answer(QStringLiteral("HUD_SPEED:%1 %2 %3")
                   .arg(m_settings.hudTopKmh)
                   .arg(m_settings.hudAccelKmhS)
                   .arg(m_settings.hudBrakeKmhS)
                   .toLatin1());
    else
        answer("OK");
}

void SimulatedReceiver::attach(SimulatedTransmitter *transmitter)
{
    m_tx = transmitter;
    // Air frames arrive only through this connection; m_tx also sends the answers and is consulted
    // for START and STOP.
    connect(transmitter, &SimulatedTransmitter::frameReceived, this, &SimulatedReceiver::onAirFrame);
}

bool SimulatedReceiver::transmitting() const
{
    if (!m_tx)
        return false;
    const QList<QByteArray> lines = m_tx->lines();
    // lastIndexOf gives -1 when a line is absent, so with neither line the result is false and a
    // START alone makes it true.
    return lines.lastIndexOf("START") > lines.lastIndexOf("STOP");
}

void SimulatedReceiver::onAirFrame(quint8 type, const QByteArray &payload)
{
    // Frames are ignored while not transmitting and when shorter than the two address bytes.
    if (!transmitting() || payload.size() < 2)
        return;
    if (type == TypeDevicePing) {
        ++m_pings;
        m_airRequests.append(QStringLiteral("ping"));
        // Pings are counted and recorded even when no device info follows, as with the older car
        // or an air-silent receiver.
        if (!m_olderCar && !m_airSilent)
            sendDeviceInfo();
        return;
    }
    // Only reads and writes of at least four bytes addressed to this receiver go on. Byte 2 is the
    // field, and byte 3 is the chunk for a read or the value for a write.
    if ((type != TypeRead && type != TypeWrite) || payload.size() < 4 || quint8(payload.at(0)) != ReceiverAddress)
        return;
    const quint8 field = quint8(payload.at(2));
    const int arg = quint8(payload.at(3));
    if (type == TypeRead) {
        // Recorded as "read 7" for a first chunk and "read 7/1" for a later one.
        m_airRequests.append(arg == 0 ? QStringLiteral("read %1").arg(field) : QStringLiteral("read %1/%2").arg(field).arg(arg));
        // The older car receiver sends only the rest of an entry it answered a write with.
        if (m_airSilent || (m_olderCar && arg == 0) || m_unanswered.contains(field) || field > m_parameterCount)
            return;
        sendEntry(field, arg);
        return;
    }
    m_airRequests.append(QStringLiteral("write %1=%2").arg(field).arg(arg));
    // A write to a field applyAirWrite does not know gets no reply. An accepted one is answered
    // with the entry's first chunk, which shows the value as it now stands.
    if (m_airSilent || m_unanswered.contains(field) || !applyAirWrite(field, arg))
        return;
    sendEntry(field, 0);
}

void SimulatedReceiver::sendDeviceInfo()
{
    const QList<QString> version = m_firmware.split(QLatin1Char('.'));
    QByteArray payload;
    payload.append(char(HandsetAddress));
    payload.append(char(ReceiverAddress));
    // Payload order: the two addresses, the NUL-ended name, and the serial cut or NUL-padded to
    // four bytes. Then come five zero bytes, three version bytes, the parameter count and a
    // closing zero.
    payload.append(m_deviceName + '\0');
    payload.append(m_serial.leftJustified(4, '\0', true));
    payload.append(QByteArray(4, '\0'));
    payload.append('\0');
    // Each dot-separated part of m_firmware becomes one byte, so "2.1.0" gives 2, 1, 0 and a
    // missing part gives 0.
    for (int i = 0; i < 3; ++i)
        payload.append(char(version.value(i).toInt()));
    payload.append(char(m_parameterCount));
    payload.append('\0');
    m_tx->sendFrame(TypeDeviceInfo, payload);
}

void SimulatedReceiver::sendEntry(quint8 field, int chunk)
{
    const QByteArray entry = fieldEntry(field);
    if (entry.isEmpty())
        return;
    // A chunk size below 1 is treated as 1.
    const int size = std::max(1, m_chunkSize);
    // Rounds up: a 25-byte entry in chunks of 10 makes 3, and byte 3 of each payload counts the
    // chunks still to come, 2, 1 and then 0.
    const int chunks = int((entry.size() + size - 1) / size);
    // An empty entry or a chunk past the end gets no frame.
    if (chunk >= chunks)
        return;
    QByteArray payload;
    payload.append(char(ConfigToolAddress));
    payload.append(char(ReceiverAddress));
    payload.append(char(field));
    payload.append(char(chunks - chunk - 1));
    payload.append(entry.mid(qsizetype(chunk) * size, size));
    m_tx->sendFrame(TypeEntry, payload);
}

int SimulatedReceiver::airValue(quint8 field) const
{
    // An entry's current index: a bool as 0/1, a rate or HUD speed as its option index, and the
    // type as type-1, so type 1 reads as Car. Fields without a selection give -1, and the older
    // car numbers its fields differently.
    const ReceiverSettings &s = m_settings;
    if (m_olderCar) {
        switch (field) {
        case 1: return s.osdEnabled;
        case 3: return hudIndex(HudTop, s.hudTopKmh);
        case 4: return hudIndex(HudAccel, s.hudAccelKmhS);
        case 5: return hudIndex(HudBrake, s.hudBrakeKmhS);
        case 6: return m_type - 1;
        default: return -1;
        }
    }
    switch (field) {
    case 1: return s.osdEnabled;
    case 3: return s.gpsEnabled;
    case 4: return indexIn(GpsRates, s.gpsRateHz);
    case 7: return s.gpsTelem;
    case 8: return s.imuTelem;
    case 9: return s.motionTelem;
    case 10: return indexIn(MotionRates, s.motionRateHz);
    case 15: return s.motionSensors;
    case 18: return hudIndex(HudTop, s.hudTopKmh);
    case 19: return hudIndex(HudAccel, s.hudAccelKmhS);
    case 20: return hudIndex(HudBrake, s.hudBrakeKmhS);
    case 21: return m_type - 1;
    default: return -1;
    }
}

QByteArray SimulatedReceiver::fieldEntry(quint8 field) const
{
    // Builds a field's whole entry; info and command entries carry text instead of an index.
    // Unknown fields give an empty entry, which sendEntry leaves unanswered.
    const QStringList modes { QStringLiteral("Car"), QStringLiteral("Heli") };
    if (m_olderCar) {
        switch (field) {
        case 1: return selection("OSD", OnOff, airValue(field));
        case 3: return selection("HUD Top", hudOptions(HudTop), airValue(field));
        case 4: return selection("HUD Accel", hudOptions(HudAccel), airValue(field));
        case 5: return selection("HUD Brake", hudOptions(HudBrake), airValue(field));
        case 6: return selection("Mode", modes, airValue(field));
        default: return QByteArray();
        }
    }
    switch (field) {
    case 1: return selection("OSD", OnOff, airValue(field));
    case 3: return selection("GPS", OnOff, airValue(field));
    case 4: return selection("GPS Rate", numberOptions(GpsRates), airValue(field));
    case 5: return SimulatedTransmitter::infoEntry(0, "GPS Status", m_gpsStatus);
    case 7: return selection("GPS Telem", OnOff, airValue(field));
    case 8: return selection("IMU Telem", OnOff, airValue(field));
    case 9: return selection("Motion Telem", OnOff, airValue(field));
    case 10: return selection("Motion Rate", numberOptions(MotionRates), airValue(field));
    case 12: return SimulatedTransmitter::infoEntry(0, "IMU Axes", m_imuAxes);
    // Shows the calibration status and text that writes to field 13 last set.
    case 13: return SimulatedTransmitter::commandEntry(0, "IMU_CAL", quint8(m_gyroStatus), 200, m_gyroInfo);
    case 14: return SimulatedTransmitter::infoEntry(0, "Model", m_deviceName);
    case 15: return selection("Motion Sensors", OnOff, airValue(field));
    // m_mountReply[0] belongs to FLAT and m_mountReply[1] to NOSEUP, both filled by writes to
    // fields 16 and 17.
    case 16: return SimulatedTransmitter::commandEntry(0, "IMU_ORIENT FLAT", 0, 200, m_mountReply[0]);
    case 17: return SimulatedTransmitter::commandEntry(0, "IMU_ORIENT NOSEUP", 0, 200, m_mountReply[1]);
    case 18: return selection("HUD Top", hudOptions(HudTop), airValue(field));
    case 19: return selection("HUD Accel", hudOptions(HudAccel), airValue(field));
    case 20: return selection("HUD Brake", hudOptions(HudBrake), airValue(field));
    case 21: return selection("Mode", modes, airValue(field));
    default: return QByteArray();
    }
}

bool SimulatedReceiver::applyAirWrite(quint8 field, int value)
{
    ReceiverSettings next = m_settings;
    // Clamps the index to the last option and turns it back into a speed: index 4 of HudBrake
    // gives 4*10+10 = 50, and any index above 19 gives 200.
    const auto hudValue = [value](const Hud &hud) { return std::min(value, hud.options - 1) * hud.step + hud.minimum; };
    if (m_olderCar) {
        switch (field) {
        case 1: next.osdEnabled = value != 0; break;
        case 3: next.hudTopKmh = hudValue(HudTop); break;
        case 4: next.hudAccelKmhS = hudValue(HudAccel); break;
        case 5: next.hudBrakeKmhS = hudValue(HudBrake); break;
        // On the older car, the type changes whether or not m_appliesSettings is set.
        case 6: m_type = value + 1; return true;
        default: return false;
        }
    } else {
        switch (field) {
        case 1: next.osdEnabled = value != 0; break;
        case 3: next.gpsEnabled = value != 0; break;
        // An index past the end takes the last rate, so 9 selects 10 Hz.
        case 4: next.gpsRateHz = GpsRates[std::min<int>(value, int(std::size(GpsRates)) - 1)]; break;
        case 7: next.gpsTelem = value != 0; break;
        case 8: next.imuTelem = value != 0; break;
        case 9: next.motionTelem = value != 0; break;
        case 10: next.motionRateHz = MotionRates[std::min<int>(value, int(std::size(MotionRates)) - 1)]; break;
        case 15: next.motionSensors = value != 0; break;
        case 18: next.hudTopKmh = hudValue(HudTop); break;
        case 19: next.hudAccelKmhS = hudValue(HudAccel); break;
        case 20: next.hudBrakeKmhS = hudValue(HudBrake); break;
        case 21:
            if (m_appliesSettings)
                m_type = value + 1;
            return true;
        // Write 1 asks to keep the car still (status 3), 4 starts calibrating (status 2), and any
        // other value ends with status 0, as "Done" for 6 and "Cancelled" otherwise.
        case 13:
            // Start asks for confirmation, the confirmation runs, a poll finds it done.
            if (value == 1) {
                m_gyroStatus = 3;
                m_gyroInfo = "Keep the car still?";
            } else if (value == 4) {
                m_gyroStatus = 2;
                m_gyroInfo = "Calibrating";
            } else {
                m_gyroStatus = 0;
                m_gyroInfo = value == 6 ? "Done" : "Cancelled";
            }
            return true;
        case 16:
        case 17:
            // The reply is kept until the next read of that command entry: "OK level" for FLAT,
            // "Saved" for NOSEUP, or the mounting error.
            m_mountReply[field - 16] = m_mountingError.isEmpty() ? QByteArray(field == 16 ? "OK level" : "Saved") : m_mountingError;
            return true;
        default:
            return false;
        }
    }
    // Without m_appliesSettings the write is still accepted and answered, and the reply shows the
    // unchanged value.
    if (m_appliesSettings)
        m_settings = next;
    return true;
}

} // namespace ostratest
