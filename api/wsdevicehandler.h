#pragma once

#include <QElapsedTimer>

#include "api/wshandler.h"

namespace corvane {

namespace wsjson {
class FieldReader;
}

// Lists and connects the PC's devices for the app: the transmitter's and the receiver's serial
// ports, the wheel base, pedals and shifter, and the profile's automatic reconnection; pushes
// "event_device_disconnected" when one of the five goes away.
class WsDeviceHandler : public WsHandler
{
    Q_OBJECT
public:
    // A listing of the serial ports takes milliseconds (of the thread of the 7 ms tick while
    // nothing transmits), and any client may ask for it back to back: the ports as listed at most
    // this long ago are the list.
    static constexpr qint64 PortListAgeMs = 1000;

    WsDeviceHandler(CorvaneController *controller, QObject *parent);

    QStringList supportedEvents() const override;
    QJsonObject handleEvent(const QString &event, const QJsonObject &data) override;
    // The device list and the automatic reconnection answer once the game controllers are listed;
    // the port list and the connects once the serial ports are, when the last listing asked for
    // is older than PortListAgeMs.
    void handleRequest(const QString &event, const QJsonObject &data, const WsReply &reply) override;

    // Whether a port name from the network may be opened: only a port the port list offers (by
    // its name or its /dev path). Any other terminal may be someone's shell, which must never be
    // switched to raw mode and read.
    bool isListedPort(const QString &portName) const;
    // The baud rate a port is opened at, and stored with it once it opens: a whole number above 0.
    static void readBaudRate(const wsjson::FieldReader &in, int &baudRate);

private:
    QJsonObject handleConnectTransmitter(const QString &event, const QJsonObject &data);
    QJsonObject handleConnectReceiver(const QString &event, const QJsonObject &data);
    QJsonObject handleConnectInput(const QString &event, const QJsonObject &data,
                                   bool (CorvaneController::*connectDevice)(const QString &), const QString &device);
    QJsonObject serialPortsJson() const;
    QJsonObject inputDevicesJson();
    QJsonObject autoConnectReply(const QString &event) const;
    void pushDisconnected(bool connected, const QString &device);

    QElapsedTimer m_portsListed; // since the last listing of the serial ports asked for
};

} // namespace corvane
