#pragma once

#include <QList>
#include <QString>

namespace corvane {

// One row of the serial port list.
struct SerialPortEntry
{
    QString portName;
    QString description;
    QString manufacturer;
    quint16 vendorId = 0;
    quint16 productId = 0;

    bool operator==(const SerialPortEntry &other) const
    {
        return portName == other.portName && description == other.description && manufacturer == other.manufacturer
               && vendorId == other.vendorId && productId == other.productId;
    }
    bool operator!=(const SerialPortEntry &other) const { return !(*this == other); }
};

// Stands in for the system's serial port enumeration, which does not list pseudo-terminals:
// tests (and anything else that needs a fixed list) install their own entries. Safe to call from
// any thread.
class SerialPortLister
{
public:
    // The installed entries when there are any, otherwise what the system lists; USB serial
    // ports first. The system lists on-board UARTs (ttyS0..) first, and lists that preselect
    // their first entry would otherwise offer a port with nothing on it. Listing the system's
    // takes milliseconds: the controller's port list makes it off the tick's thread while the
    // channel stream runs.
    static QList<SerialPortEntry> availablePorts();
    static QList<SerialPortEntry> systemPorts();
    // A USB serial adapter or a USB CDC device: ttyUSB*, ttyACM*, or any port with a USB vendor id.
    static bool isUsbPort(const SerialPortEntry &entry);

    // From now on availablePorts() returns exactly `ports` (an empty list lists nothing).
    static void setFixedPorts(const QList<SerialPortEntry> &ports);
    static void useSystemPorts();
};

} // namespace corvane
