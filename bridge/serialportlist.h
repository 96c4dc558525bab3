#pragma once

#include <utility>

#include "platform/process/devicelisting.h"
#include "platform/serial/serialportlister.h"

namespace corvane {

// The serial ports as last listed, in SerialPortLister's order. A listing reads every tty node
// the system has (some 20 ms with dozens of them).
class SerialPortList : public DeviceList<SerialPortEntry>
{
public:
    SerialPortList(std::function<bool()> busy, QObject *parent)
        : DeviceList(std::move(busy), parent)
    {
    }

protected:
    std::function<QList<SerialPortEntry>()> lister() const override { return &SerialPortLister::availablePorts; }
};

} // namespace corvane
