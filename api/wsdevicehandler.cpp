/*
 * Answers the mobile app's device requests: it lists serial ports and input devices, reports and
 * changes the connection of the transmitter, receiver, wheelbase, pedals and shifter, and reports
 * the app mode. handleRequest picks the asynchronous paths (input devices through replyWhenListed,
 * auto connect answered on the controller's callback, a serial port list refreshed once older than
 * PortListAgeMs) and otherwise hands the request to the base WsHandler::handleRequest. handleEvent
 * picks by event name and builds each reply from the controller's state at that moment. Connect
 * requests check their fields before the controller is asked, and a serial port is tried only when
 * the controller lists it. Controller signals of a device going disconnected become
 * event_device_disconnected pushes.
 */
#include "api/wsdevicehandler.h"

#include <QJsonArray>

#include <algorithm>
#include <functional>

#include "api/wsjson.h"
#include "bridge/corvanecontroller.h"
#include "bridge/receiverconfigmanager.h"

namespace corvane {

using namespace wsjson;

namespace {

// Used when a connect request carries no baudRate, and as the value readBaudRate starts from.
constexpr int DefaultBaudRate = 115200;
// Replaces the controller's reason when the port was never tried because it is not listed.
const QString kNotListed = QStringLiteral(": not a listed serial port");

// Why a listed port did not open, or was not tried (a transmission running, the line still
// opening another): the app's user can tell a busy port from a car still being driven.
QString connectFailure(const QString &prefix, const QString &port, bool listed, const QString &reason)
{
    // Example: prefix "Failed to connect to ", port COM9 not listed gives "Failed to connect to "
    // + echoed("COM9") + ": not a listed serial port". A listed port with an empty reason gives
    // only prefix and port; any other reason follows ": ".
    return prefix + echoed(port) + (!listed ? kNotListed : reason.isEmpty() ? QString() : QStringLiteral(": ") + reason);
}

// The baud rate of a connect request; absent, the default. The refusal naming it, or empty.
QString baudRateRefusal(const QJsonObject &data, int &baudRate)
{
    // The refusal, if any, is recorded on this reader by readBaudRate and read back from it below.
    const FieldReader in(data);
    // Preset so that an absent field leaves the default in place.
    baudRate = DefaultBaudRate;
    WsDeviceHandler::readBaudRate(in, baudRate);
    return in.refusal();
}

// The requests that read the serial port list: it is listed anew for them once it is old.
bool usesPortList(const QString &event)
{
    // These three reply from availableSerialPorts, so handleRequest lists the ports anew first
    // when the last listing is too old.
    return event == QLatin1String("get_serial_ports") || event == QLatin1String("action_connect_transmitter")
           || event == QLatin1String("action_connect_receiver");
}

// Reply data shared by the wheelbase, pedals and shifter status requests.
QJsonObject connectedData(bool connected, const QString &deviceName)
{
    return {{QStringLiteral("connected"), connected}, {QStringLiteral("deviceName"), deviceName}};
}

} // namespace

WsDeviceHandler::WsDeviceHandler(CorvaneController *controller, QObject *parent)
    : WsHandler(controller, parent)
{
    // Each of the five signals goes through pushDisconnected, which pushes only on a change to
    // disconnected; the string names the device in the push.
    connect(controller, &CorvaneController::serialConnectedChanged, this,
            [this](bool connected) { pushDisconnected(connected, QStringLiteral("transmitter")); });
    connect(controller, &CorvaneController::receiverConnectedChanged, this,
            [this](bool connected) { pushDisconnected(connected, QStringLiteral("receiver")); });
    connect(controller, &CorvaneController::wheelBaseConnectedChanged, this,
            [this](bool connected) { pushDisconnected(connected, QStringLiteral("wheelbase")); });
    connect(controller, &CorvaneController::pedalsConnectedChanged, this,
            [this](bool connected) { pushDisconnected(connected, QStringLiteral("pedals")); });
    connect(controller, &CorvaneController::shifterConnectedChanged, this,
            [this](bool connected) { pushDisconnected(connected, QStringLiteral("shifter")); });
}

QStringList WsDeviceHandler::supportedEvents() const
{
    // The event names this handler answers; each has a branch in handleEvent, whose last line
    // answers any other name with an error.
    return {QStringLiteral("get_serial_ports"),        QStringLiteral("get_transmitter_status"),
            QStringLiteral("action_connect_transmitter"), QStringLiteral("action_disconnect_transmitter"),
            QStringLiteral("get_receiver_status"),     QStringLiteral("action_connect_receiver"),
            QStringLiteral("action_disconnect_receiver"), QStringLiteral("get_input_devices"),
            QStringLiteral("get_wheelbase_status"),    QStringLiteral("action_connect_wheelbase"),
            QStringLiteral("action_disconnect_wheelbase"), QStringLiteral("get_pedals_status"),
            QStringLiteral("action_connect_pedals"),   QStringLiteral("action_disconnect_pedals"),
            QStringLiteral("get_shifter_status"),      QStringLiteral("action_connect_shifter"),
            QStringLiteral("action_disconnect_shifter"), QStringLiteral("action_auto_connect"),
            QStringLiteral("get_app_mode")};
}

void WsDeviceHandler::readBaudRate(const FieldReader &in, int &baudRate)
{
    const char *key = "baudRate";
    // Starts from the caller's value, so the comparison below can tell a value read from one left
    // untouched.
    int read = baudRate;
    in.readWholeNumber(key, read);
    // Refuses only a value below 1 that differs from the starting one. From 115200: a field of 0
    // or -5 is refused, 9600 is taken, and an absent field leaves 115200.
    if (read < 1 && read != baudRate)
        in.refuse(key, QStringLiteral("a whole number above 0"));
    else
        baudRate = read;
}

bool WsDeviceHandler::isListedPort(const QString &portName) const
{
    // Fetched anew at each call, so a port is matched against the controller's current list.
    const QList<SerialPortEntry> ports = m_controller->availableSerialPorts();
    return std::any_of(ports.cbegin(), ports.cend(), [&portName](const SerialPortEntry &port) {
        // A port listed without a '/' also matches when the request adds "/dev/": listed ttyUSB0
        // matches a request for /dev/ttyUSB0, while a request for ttyUSB0 with /dev/ttyUSB0 listed
        // does not.
        return port.portName == portName
               || (!port.portName.contains(QLatin1Char('/')) && QLatin1String("/dev/") + port.portName == portName);
    });
}

QJsonObject WsDeviceHandler::handleEvent(const QString &event, const QJsonObject &data)
{
    CorvaneController *c = m_controller;
    if (event == QLatin1String("get_serial_ports"))
        return dataReply(event, serialPortsJson());
    if (event == QLatin1String("get_transmitter_status")) {
        // In the desktop's words: an open port is not connected until the transmitter gave its ID.
        const CorvaneController::TransmitterStatus tx = c->transmitterStatus();
        // An open port whose transmitter has not answered reports connected false; its status word
        // goes out as the controller gives it.
        return dataReply(event, {{QStringLiteral("connected"), tx.answer == CorvaneController::TransmitterAnswered},
                                 {QStringLiteral("status"), tx.word},
                                 {QStringLiteral("portName"), c->serialPortName()},
                                 {QStringLiteral("deviceName"), QStringLiteral("QOR Transmitter")},
                                 {QStringLiteral("isGpioUart"), false},
                                 {QStringLiteral("isLinuxGpioMode"), false}});
    }
    if (event == QLatin1String("action_connect_transmitter"))
        return handleConnectTransmitter(event, data);
    if (event == QLatin1String("action_disconnect_transmitter")) {
        // Disconnect requests always reply success, whatever was connected before.
        c->disconnectTransmitter();
        return actionReply(event, true);
    }
    if (event == QLatin1String("get_receiver_status")) {
        return dataReply(event, {{QStringLiteral("connected"), c->isReceiverConnected()},
                                 {QStringLiteral("portName"), c->receiverPortName()},
                                 {QStringLiteral("deviceName"), QStringLiteral("QOR Receiver")}});
    }
    if (event == QLatin1String("action_connect_receiver"))
        return handleConnectReceiver(event, data);
    if (event == QLatin1String("action_disconnect_receiver")) {
        c->disconnectReceiver();
        return actionReply(event, true);
    }
    if (event == QLatin1String("get_input_devices"))
        return dataReply(event, inputDevicesJson());
    if (event == QLatin1String("get_wheelbase_status"))
        return dataReply(event, connectedData(c->isWheelBaseConnected(), c->wheelBaseName()));
    if (event == QLatin1String("action_connect_wheelbase"))
        return handleConnectInput(event, data, &CorvaneController::connectWheelBase, QStringLiteral("wheelbase"));
    if (event == QLatin1String("action_disconnect_wheelbase")) {
        c->disconnectWheelBase();
        return actionReply(event, true);
    }
    if (event == QLatin1String("get_pedals_status"))
        return dataReply(event, connectedData(c->isPedalsConnected(), c->pedalsName()));
    if (event == QLatin1String("action_connect_pedals"))
        return handleConnectInput(event, data, &CorvaneController::connectPedals, QStringLiteral("pedals"));
    if (event == QLatin1String("action_disconnect_pedals")) {
        c->disconnectPedals();
        return actionReply(event, true);
    }
    if (event == QLatin1String("get_shifter_status"))
        return dataReply(event, connectedData(c->isShifterConnected(), c->shifterName()));
    if (event == QLatin1String("action_connect_shifter"))
        return handleConnectInput(event, data, &CorvaneController::connectShifter, QStringLiteral("shifter"));
    if (event == QLatin1String("action_disconnect_shifter")) {
        c->disconnectShifter();
        return actionReply(event, true);
    }
    if (event == QLatin1String("action_auto_connect")) {
        // The synchronous form; the connection states in the reply are read after it returns.
        c->autoConnectDevices();
        return autoConnectReply(event);
    }
    // This program always reports the "pc" mode.
    if (event == QLatin1String("get_app_mode"))
        return dataReply(event, {{QStringLiteral("mode"), QStringLiteral("pc")}});
    return errorReply(event, QStringLiteral("Unhandled event in device handler"));
}

void WsDeviceHandler::handleRequest(const QString &event, const QJsonObject &data, const WsReply &reply)
{
    if (event == QLatin1String("get_input_devices")) {
        // Input devices are listed through the base class's replyWhenListed instead of straight
        // from handleEvent.
        replyWhenListed(event, data, reply);
    } else if (event == QLatin1String("action_auto_connect")) {
        // The reply is built when the controller calls back, so it reports the states after the
        // auto connect has finished.
        m_controller->autoConnectDevices(this, [this, event, reply] { reply(autoConnectReply(event)); });
    } else if (usesPortList(event) && (!m_portsListed.isValid() || m_portsListed.hasExpired(PortListAgeMs))) {
        // Restarted before listing, so another such request within PortListAgeMs takes the plain
        // path below instead of listing again.
        m_portsListed.start();
        // Once the list is fresh, handleEvent builds the reply, or runs the connect, against it.
        m_controller->listSerialPorts(this, [this, event, data, reply] { reply(handleEvent(event, data)); });
    } else {
        WsHandler::handleRequest(event, data, reply);
    }
}

QJsonObject WsDeviceHandler::autoConnectReply(const QString &event) const
{
    const CorvaneController *c = m_controller;
    QJsonObject reply = actionReply(event, true);
    // Four booleans; the receiver is not among them.
    reply.insert(QStringLiteral("data"), QJsonObject{{QStringLiteral("transmitter"), c->isSerialConnected()},
                                                     {QStringLiteral("wheelbase"), c->isWheelBaseConnected()},
                                                     {QStringLiteral("pedals"), c->isPedalsConnected()},
                                                     {QStringLiteral("shifter"), c->isShifterConnected()}});
    return reply;
}

QJsonObject WsDeviceHandler::handleConnectTransmitter(const QString &event, const QJsonObject &data)
{
    const QString port = readString(data, QStringLiteral("port"));
    int baudRate = DefaultBaudRate;
    // An absent port and an empty string are refused alike, before the baud rate is read.
    if (port.isEmpty())
        return actionReply(event, false, QStringLiteral("Missing 'port' parameter"));
    if (const QString refusal = baudRateRefusal(data, baudRate); !refusal.isEmpty())
        return actionReply(event, false, refusal);
    const bool listed = isListedPort(port);
    QString reason;
    // Short-circuits: an unlisted port is never handed to the controller, and `reason` stays empty
    // for connectFailure.
    const bool connected = listed && m_controller->connectTransmitter(port, baudRate, &reason);
    QJsonObject reply = actionReply(event, connected,
                                    connected ? QString() : connectFailure(QStringLiteral("Failed to connect to "), port, listed, reason));
    reply.insert(QStringLiteral("isGpioUart"), false);
    return reply;
}

QJsonObject WsDeviceHandler::handleConnectReceiver(const QString &event, const QJsonObject &data)
{
    const QString port = readString(data, QStringLiteral("port"));
    int baudRate = DefaultBaudRate;
    if (port.isEmpty())
        return actionReply(event, false, QStringLiteral("Missing 'port' parameter"));
    if (const QString refusal = baudRateRefusal(data, baudRate); !refusal.isEmpty())
        return actionReply(event, false, refusal);
    const bool listed = isListedPort(port);
    QString reason;
    const bool connected = listed && m_controller->connectReceiver(port, baudRate, &reason);
    // Only after a successful connect is the receiver's configuration synced.
    if (connected)
        m_controller->receiverConfigManager()->resync();
    return actionReply(event, connected,
                       connected ? QString() : connectFailure(QStringLiteral("Failed to connect receiver to "), port, listed, reason));
}

QJsonObject WsDeviceHandler::handleConnectInput(const QString &event, const QJsonObject &data,
                                                bool (CorvaneController::*connectDevice)(const QString &),
                                                const QString &device)
{
    // With the -1 default, an absent deviceIndex is refused along with any negative one.
    const int index = readInt(data, QStringLiteral("deviceIndex"), -1);
    if (index < 0)
        return actionReply(event, false, QStringLiteral("Missing or invalid 'deviceIndex' parameter"));
    // An empty name here gets the plain failure, without trying to connect.
    const QString chosen = handedInputDevice(index);
    // Example: device "pedals" and index 3 give "Failed to connect pedals at index 3".
    const QString failure = QStringLiteral("Failed to connect %1 at index %2").arg(device).arg(index);
    if (chosen.isEmpty())
        return actionReply(event, false, failure);
    // Not `(m_controller->*connectDevice)(chosen)`: GCC 10 to 12 instrument a member-function
    // pointer called on a data member wrongly under -fsanitize=vptr (they check a code or stack
    // address as the object, and the checked call can crash).
    CorvaneController *const controller = m_controller;
    QString report;
    // The connect call is wrapped for reportedBy, whose result is the reply's success; on failure
    // whatever it left in `report` is added to the message.
    if (reportedBy([controller, connectDevice, &chosen] { return std::invoke(connectDevice, controller, chosen); }, report))
        return actionReply(event, true);
    // The desktop's words for why (the device unplugged since the list), as its user reads them.
    return actionReply(event, false, report.isEmpty() ? failure : failure + QStringLiteral(": ") + report);
}

QJsonObject WsDeviceHandler::serialPortsJson() const
{
    QJsonArray ports;
    const QList<SerialPortEntry> entries = m_controller->availableSerialPorts();
    for (const SerialPortEntry &entry : entries) {
        // vendorId and productId become int, as QJsonValue has no unsigned type; isGpioUart is
        // always false here.
        ports.append(QJsonObject{{QStringLiteral("name"), entry.portName},
                                 {QStringLiteral("description"), entry.description},
                                 {QStringLiteral("manufacturer"), entry.manufacturer},
                                 {QStringLiteral("vendorId"), int(entry.vendorId)},
                                 {QStringLiteral("productId"), int(entry.productId)},
                                 {QStringLiteral("isGpioUart"), false}});
    }
    return {{QStringLiteral("ports"), ports}, {QStringLiteral("isLinuxGpioMode"), false}};
}

QJsonObject WsDeviceHandler::inputDevicesJson()
{
    QJsonArray devices;
    // Each entry's index goes out as "index"; a later connect request sends it back as
    // deviceIndex, which handedInputDevice resolves.
    const QList<InputDeviceInfo> infos = handOutInputDevices();
    for (const InputDeviceInfo &info : infos) {
        devices.append(QJsonObject{{QStringLiteral("index"), info.index},
                                   {QStringLiteral("name"), info.name},
                                   {QStringLiteral("productName"), info.productName},
                                   {QStringLiteral("numAxes"), info.numAxes},
                                   {QStringLiteral("numButtons"), info.numButtons},
                                   {QStringLiteral("numPovs"), info.numPovs},
                                   {QStringLiteral("supportsFfb"), info.supportsFfb}});
    }
    return {{QStringLiteral("devices"), devices}};
}

void WsDeviceHandler::pushDisconnected(bool connected, const QString &device)
{
    // Going connected pushes nothing; only a device going away is pushed, under the name each
    // constructor lambda gives.
    if (!connected)
        emit pushEvent(QStringLiteral("event_device_disconnected"), {{QStringLiteral("device"), device}});
}

} // namespace corvane
