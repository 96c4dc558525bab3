/*
 * Serves the helicopter side of the API: choosing the vehicle type, assigning a joystick, throttle
 * and pedals by role, the helicopter config and its calibration captures, the live channel output,
 * the rate mode, arming, and saving a helicopter profile. handleEvent dispatches on the event name
 * to the controller and the profile store. get_helicopter_devices goes through replyWhenListed, so
 * the list is fresh and handed to the asking client, and that client's later connect names a place
 * in it. The controller's connection, arming and rate-mode signals become pushed events, and a
 * disarm from anywhere is also emitted as a stop. isStop, stopHolds and stateOf let the server
 * apply disarms ahead of waiting requests and refresh the state a delayed reply carries.
 */
#include "api/wshelicopterhandler.h"

#include <QJsonArray>

#include <cmath>

#include "api/helicopterconfigmerge.h"
#include "api/storeerrors.h"
#include "api/wsjson.h"
#include "bridge/corvanecontroller.h"
#include "bridge/crsfprotocol.h"
#include "bridge/helicopterinput.h"
#include "profiles/helicopterconfig.h"
#include "profiles/profile.h"
#include "profiles/profilemanager.h"
#include "profiles/profilename.h"

namespace corvane {

using namespace wsjson;

namespace {

const QString kJoystick = QStringLiteral("joystick");
const QString kThrottle = QStringLiteral("throttle");
const QString kPedals = QStringLiteral("pedals");
const QString kRole = QStringLiteral("role");
const QString kData = QStringLiteral("data");

// Replaces whatever "data" the reply already carries.
QJsonObject withData(QJsonObject reply, const QJsonObject &data)
{
    reply.insert(kData, data);
    return reply;
}

// The calibration record of a function, in the order roll, pitch, throttle, rudder.
template <class Config>
auto &calibrationOf(Config &config, int function)
{
    // Any value other than 0, 1 or 2 falls through to the rudder, so handleCapture refuses
    // NoFunction before calling this.
    switch (function) {
    case 0:
        return config.calibration.roll;
    case 1:
        return config.calibration.pitch;
    case 2:
        return config.calibration.throttle;
    default:
        return config.calibration.rudder;
    }
}

} // namespace

WsHelicopterHandler::WsHelicopterHandler(CorvaneController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    // Connection changes of each of the three roles become event_helicopter_device_changed through
    // pushDeviceChanged.
    connect(m_controller, &CorvaneController::heliJoystickConnectedChanged, this,
            &WsHelicopterHandler::onHeliJoystickConnected);
    connect(m_controller, &CorvaneController::heliThrottleConnectedChanged, this,
            &WsHelicopterHandler::onHeliThrottleConnected);
    connect(m_controller, &CorvaneController::heliPedalsConnectedChanged, this,
            &WsHelicopterHandler::onHeliPedalsConnected);
    // Every change of the armed state is pushed; only a change to disarmed is also emitted as a
    // stop.
    connect(m_controller, &CorvaneController::heliArmedChanged, this, [this](bool armed) {
        emit pushEvent(QStringLiteral("event_heli_armed"), {{QStringLiteral("armed"), armed}});
        // A disarm from the desktop holds against an arming that reached the machine before it,
        // read or not, as the API's own disarm does.
        if (!armed)
            emit stopped(QStringLiteral("action_set_heli_armed"), {{QStringLiteral("armed"), false}});
    });
    connect(m_controller, &CorvaneController::heliRateModeChanged, this, [this](int mode) {
        emit pushEvent(QStringLiteral("event_heli_rate_mode"), {{QStringLiteral("mode"), mode}});
    });
}

QStringList WsHelicopterHandler::supportedEvents() const
{
    return {QStringLiteral("get_vehicle_type"),
            QStringLiteral("action_select_helicopter"),
            QStringLiteral("action_select_car"),
            QStringLiteral("get_helicopter_devices"),
            QStringLiteral("action_connect_helicopter_device"),
            QStringLiteral("action_disconnect_helicopter_device"),
            QStringLiteral("get_helicopter_config"),
            QStringLiteral("set_helicopter_config"),
            QStringLiteral("action_capture_helicopter_calibration"),
            QStringLiteral("get_helicopter_output"),
            QStringLiteral("action_set_rate_mode"),
            QStringLiteral("get_heli_armed"),
            QStringLiteral("action_set_heli_armed"),
            QStringLiteral("action_save_helicopter_profile")};
}

QJsonObject WsHelicopterHandler::channelJson(int channelIndex, int value, int percent)
{
    // Channels are reported one-based (index 0 is "channel" 1), with the CRSF value also converted
    // to microseconds.
    return {{QStringLiteral("channel"), channelIndex + 1},
            {QStringLiteral("value"), value},
            {QStringLiteral("micros"), CrsfProtocol::crsfToMicroseconds(value)},
            {QStringLiteral("percent"), percent}};
}

void WsHelicopterHandler::handleRequest(const QString &event, const QJsonObject &data, const WsReply &reply)
{
    // Only the device list waits for a fresh listing of the game controllers; every other event is
    // answered at once.
    if (event == QLatin1String("get_helicopter_devices"))
        replyWhenListed(event, data, reply);
    else
        WsHandler::handleRequest(event, data, reply);
}

QJsonObject WsHelicopterHandler::handleEvent(const QString &event, const QJsonObject &data)
{
    ProfileManager *store = m_controller->profileManager();
    if (event == QLatin1String("get_vehicle_type"))
        return dataReply(event, {{QStringLiteral("vehicleType"), m_controller->vehicleType()}});
    if (event == QLatin1String("action_select_helicopter") || event == QLatin1String("action_select_car")) {
        const bool heli = event == QLatin1String("action_select_helicopter");
        // StoreErrors watches the store while it lives, and its reply answers from what the store
        // reported during the switch.
        const StoreErrors errors(store);
        // The second argument is the profile name used for the vehicle type: "RC Helicopter" for a
        // helicopter, "Default" for a car.
        store->switchVehicleType(QString(heli ? VehicleType::Helicopter : VehicleType::Car),
                                 heli ? QStringLiteral("RC Helicopter") : QStringLiteral("Default"));
        return errors.reply(event);
    }
    if (event == QLatin1String("get_helicopter_devices"))
        return dataReply(event, devicesJson());
    if (event == QLatin1String("action_connect_helicopter_device"))
        return handleConnect(event, data);
    if (event == QLatin1String("action_disconnect_helicopter_device")) {
        // An unknown or missing role disconnects nothing and is still answered as a success.
        handleDisconnect(readString(data, kRole));
        return actionReply(event, true);
    }
    if (event == QLatin1String("get_helicopter_config"))
        return dataReply(event, m_controller->helicopterConfig().toJson());
    if (event == QLatin1String("set_helicopter_config")) {
        HelicopterConfig config = m_controller->helicopterConfig();
        // The merge works on a copy, so a refused request leaves the stored config untouched; only
        // a fully merged config is stored.
        if (const QString refusal = mergeHelicopterConfig(config, data); !refusal.isEmpty())
            return actionReply(event, false, refusal);
        store->setHelicopterConfig(config);
        return actionReply(event, true);
    }
    if (event == QLatin1String("action_capture_helicopter_calibration"))
        return handleCapture(event, data);
    if (event == QLatin1String("get_helicopter_output"))
        return dataReply(event, outputJson());
    if (event == QLatin1String("action_set_rate_mode")) {
        int mode = 0;
        const FieldReader in(data);
        in.clampInt("mode", mode, 0, 2);
        if (!in.ok())
            return actionReply(event, false, in.refusal());
        m_controller->setHeliRateMode(mode);
        // The mode is read back from the controller, so the reply shows the mode in force rather
        // than the one asked for.
        return withData(actionReply(event, true), {{QStringLiteral("mode"), m_controller->heliRateMode()}});
    }
    if (event == QLatin1String("get_heli_armed"))
        return dataReply(event, {{QStringLiteral("armed"), m_controller->isHeliArmed()}});
    if (event == QLatin1String("action_set_heli_armed")) {
        bool armed = false;
        if (const QString refusal = readFlag(data, "armed", armed); !refusal.isEmpty())
            return actionReply(event, false, refusal);
        QString refusal;
        // The controller may refuse to arm and fills `refusal`; either way the reply carries the
        // armed state after the attempt.
        const bool done = m_controller->setHeliArmed(armed, &refusal);
        return withData(actionReply(event, done, refusal), {{QStringLiteral("armed"), m_controller->isHeliArmed()}});
    }
    if (event == QLatin1String("action_save_helicopter_profile"))
        return handleSave(event, data);
    // Any event not matched above ends here.
    return errorReply(event, QStringLiteral("Unhandled event in helicopter handler"));
}

WsHelicopterHandler::Function WsHelicopterHandler::functionOf(const QString &name)
{
    if (name == QLatin1String("roll"))
        return Roll;
    if (name == QLatin1String("pitch"))
        return Pitch;
    if (name == QLatin1String("throttle"))
        return Throttle;
    if (name == QLatin1String("rudder"))
        return Rudder;
    return NoFunction;
}

float WsHelicopterHandler::rawAxis(const HelicopterConfig &config, Function function) const
{
    InputDevice *device = nullptr;
    int axis = -1;
    switch (function) {
    case Roll:
        device = m_controller->heliJoystick();
        axis = config.inputs.joystick.xAxis;
        break;
    case Pitch:
        device = m_controller->heliJoystick();
        axis = config.inputs.joystick.yAxis;
        break;
    case Throttle:
        device = m_controller->heliThrottle();
        axis = config.inputs.throttle.axis;
        break;
    case Rudder:
        device = m_controller->heliPedals();
        axis = config.inputs.pedals.axis;
        break;
    // NoFunction leaves no device and axis -1.
    case NoFunction:
        break;
    }
    // The last polled value: the app's reads never poll a device themselves. Read as the radio
    // reads it: the lever stays low until it moves, the others are where they rest.
    return function == Throttle ? heliLeverReading(config.calibration.throttle, device, axis)
                                : heliCentredReading(device, axis);
}

QJsonObject WsHelicopterHandler::devicesJson()
{
    QJsonArray devices;
    // handOutInputDevices files this list under the asking client, so a later connect's index
    // names an entry of exactly these devices.
    const QList<InputDeviceInfo> attached = handOutInputDevices();
    for (const InputDeviceInfo &info : attached) {
        devices.append(QJsonObject{{QStringLiteral("index"), info.index},
                                   {QStringLiteral("name"), info.name},
                                   {QStringLiteral("productName"), info.productName},
                                   {QStringLiteral("numAxes"), info.numAxes}});
    }
    // A role with nothing connected shows an empty name.
    const QJsonObject assigned{
        {kJoystick, m_controller->isHeliJoystickConnected() ? m_controller->heliJoystickName() : QString()},
        {kThrottle, m_controller->isHeliThrottleConnected() ? m_controller->heliThrottleName() : QString()},
        {kPedals, m_controller->isHeliPedalsConnected() ? m_controller->heliPedalsName() : QString()}};
    return {{QStringLiteral("devices"), devices}, {QStringLiteral("assigned"), assigned}};
}

QJsonObject WsHelicopterHandler::outputJson() const
{
    const HelicopterConfig config = m_controller->helicopterConfig();
    const HeliOutput out = m_controller->heliLiveOutput(config);
    const auto output = [&out](int channel, int function) {
        // Percent is the shaped value times 100, rounded: a shaped 0.456 gives 45.6 and then 46.
        return channelJson(channel, out.values[size_t(function)], int(std::lroundf(out.shaped[size_t(function)] * 100.0f)));
    };
    return {{QStringLiteral("roll"), output(config.channels.roll, Roll)},
            {QStringLiteral("pitch"), output(config.channels.pitch, Pitch)},
            {QStringLiteral("throttle"), output(config.channels.throttle, Throttle)},
            {QStringLiteral("rudder"), output(config.channels.rudder, Rudder)},
            {QStringLiteral("rateMode"), m_controller->heliRateMode()}};
}

QJsonObject WsHelicopterHandler::handleConnect(const QString &event, const QJsonObject &data)
{
    const QString role = readString(data, kRole);
    // A missing index reads as -1, so it is refused just as a negative one is.
    const int index = readInt(data, QStringLiteral("index"), -1);
    if (index < 0)
        return actionReply(event, false, QStringLiteral("Missing or invalid 'index'"));
    if (role != kJoystick && role != kThrottle && role != kPedals)
        return actionReply(event, false, QStringLiteral("Unknown role: ") + echoed(role));
    // The app names a place in the list it was handed.
    const QString chosen = handedInputDevice(index);
    const QString failure = QStringLiteral("Failed to connect ") + role;
    // An index past the end of that list gives an empty GUID, refused with the plain failure.
    if (chosen.isEmpty())
        return actionReply(event, false, failure);
    CorvaneController *const c = m_controller;
    QString report;
    // reportedBy keeps what the controller reports on errorOccurred during the connect, giving
    // messages such as "Failed to connect throttle: " followed by that report.
    const bool connected = reportedBy([c, &role, &chosen] {
        // The last branch can only be pedals, because the role was checked above.
        return role == kJoystick   ? c->connectHeliJoystick(chosen)
               : role == kThrottle ? c->connectHeliThrottle(chosen)
                                   : c->connectHeliPedals(chosen);
    }, report);
    if (!connected)
        return actionReply(event, false, report.isEmpty() ? failure : failure + QStringLiteral(": ") + report);
    return actionReply(event, true);
}

void WsHelicopterHandler::handleDisconnect(const QString &role)
{
    if (role == kJoystick)
        m_controller->disconnectHeliJoystick();
    else if (role == kThrottle)
        m_controller->disconnectHeliThrottle();
    else if (role == kPedals)
        m_controller->disconnectHeliPedals();
}

QJsonObject WsHelicopterHandler::handleCapture(const QString &event, const QJsonObject &data)
{
    // An unknown function name is refused before any config is read.
    const Function function = functionOf(readString(data, QStringLiteral("function")));
    if (function == NoFunction)
        return actionReply(event, false, QStringLiteral("Unknown function"));
    HelicopterConfig config = m_controller->helicopterConfig();
    // The axis is read before the point is checked; an unknown point is refused and the edited
    // copy is simply dropped, so nothing is stored.
    const float raw = rawAxis(config, function);
    AxisConfig &calibration = calibrationOf(config, function);
    const QString point = readString(data, QStringLiteral("point"));
    if (point == QLatin1String("min"))
        calibration.inputMin = raw;
    else if (point == QLatin1String("center"))
        calibration.inputCenter = raw;
    else if (point == QLatin1String("max"))
        calibration.inputMax = raw;
    else
        return actionReply(event, false, QStringLiteral("Unknown point: ") + echoed(point));
    // Capturing any one point turns calibration on for that function, even before the other points
    // are set.
    calibration.useCalibration = true;
    m_controller->profileManager()->setHelicopterConfig(config);
    QJsonObject reply = actionReply(event, true);
    // The captured raw value is sent back so the app can show what was taken.
    reply.insert(QStringLiteral("value"), double(raw));
    return reply;
}

bool WsHelicopterHandler::isStop(const QString &event, const QJsonObject &data) const
{
    // As the request reads it: no flag disarms too.
    bool armed = false;
    // A request whose flag cannot be read is no stop; it is refused later by handleEvent.
    return event == QLatin1String("action_set_heli_armed") && readFlag(data, "armed", armed).isEmpty() && !armed;
}

bool WsHelicopterHandler::stopHolds(const QString &, const QJsonObject &) const
{
    // The disarm still holds while the machine stays disarmed; once armed again, a waiting disarm
    // is not applied again over that arming.
    return !m_controller->isHeliArmed();
}

QJsonObject WsHelicopterHandler::stateOf(const QString &event, const QJsonObject &data)
{
    // The action's reply carries its state in "data", so a delayed reply is given the armed state
    // and mode as they are when it goes.
    if (event == QLatin1String("action_set_heli_armed"))
        return {{QStringLiteral("armed"), m_controller->isHeliArmed()}};
    if (event == QLatin1String("action_set_rate_mode"))
        return {{QStringLiteral("mode"), m_controller->heliRateMode()}};
    return WsHandler::stateOf(event, data);
}

QJsonObject WsHelicopterHandler::unstoredReply(QJsonObject reply, const QString &failure) const
{
    // A save that could not be stored drops the profile id and name it would have reported.
    if (reply.value(QStringLiteral("event")).toString() == QLatin1String("action_save_helicopter_profile"))
        reply.remove(kData);
    return WsHandler::unstoredReply(reply, failure);
}

QJsonObject WsHelicopterHandler::handleSave(const QString &event, const QJsonObject &data)
{
    // A blank or missing name becomes "RC Helicopter".
    QString name = readString(data, QStringLiteral("name")).trimmed();
    if (name.isEmpty())
        name = QStringLiteral("RC Helicopter");
    if (const QString refusal = invisibleNameRefusal(name); !refusal.isEmpty())
        return actionReply(event, false, refusal);
    // Checked before the switch: a name the store refuses must not leave the station in
    // helicopter mode.
    if (const QString refusal = ProfileName::refusal(name); !refusal.isEmpty())
        return actionReply(event, false, refusal);
    ProfileManager *store = m_controller->profileManager();
    const StoreErrors errors(store);
    // The switch yields the active profile's id, empty on failure.
    const QString id = store->switchVehicleType(QString(VehicleType::Helicopter), name);
    // Renaming and saving run in that order and stop at the first failure; errors.reply then
    // answers from what the store reported.
    if (id.isEmpty() || !store->renameProfile(id, name) || !store->saveActiveProfile())
        return errors.reply(event);
    // The name kept may carry a number: another profile may have had the one asked for.
    return withData(actionReply(event, true),
                    {{QStringLiteral("profileId"), id}, {QStringLiteral("name"), store->activeProfileName()}});
}

void WsHelicopterHandler::onHeliJoystickConnected(bool connected)
{
    pushDeviceChanged(kJoystick, connected);
}

void WsHelicopterHandler::onHeliThrottleConnected(bool connected)
{
    pushDeviceChanged(kThrottle, connected);
}

void WsHelicopterHandler::onHeliPedalsConnected(bool connected)
{
    pushDeviceChanged(kPedals, connected);
}

// The three role slots share this one push, told apart by "role".
void WsHelicopterHandler::pushDeviceChanged(const QString &role, bool connected)
{
    emit pushEvent(QStringLiteral("event_helicopter_device_changed"),
                   {{kRole, role}, {QStringLiteral("connected"), connected}});
}

} // namespace corvane
