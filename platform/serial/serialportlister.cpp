/*
 * Lists serial ports from QSerialPortInfo, or a fixed list a test installs under a mutex, and
 * moves USB ports to the front while keeping the order within each group. A port counts as USB
 * when it has a vendor id or its name begins ttyUSB or ttyACM.
 */
#include "platform/serial/serialportlister.h"

#include <QMutex>
#include <QSerialPortInfo>

#include <algorithm>
#include <optional>

namespace corvane {

namespace {

// A worker may list while a test installs its entries.
QMutex &fixedPortsLock()
{
    static QMutex lock;
    return lock;
}

std::optional<QList<SerialPortEntry>> &fixedPorts()
{
    static std::optional<QList<SerialPortEntry>> ports;
    return ports;
}

std::optional<QList<SerialPortEntry>> installedPorts()
{
    // The installed list is copied under the lock, so the system query runs unlocked.
    const QMutexLocker locker(&fixedPortsLock());
    return fixedPorts();
}

} // namespace

QList<SerialPortEntry> SerialPortLister::availablePorts()
{
    const std::optional<QList<SerialPortEntry>> installed = installedPorts();
    QList<SerialPortEntry> ports = installed ? *installed : systemPorts();
    // For example, [ttyS0, ttyUSB0, ttyS1, ttyACM0] becomes [ttyUSB0, ttyACM0, ttyS0, ttyS1].
    std::stable_partition(ports.begin(), ports.end(), isUsbPort);
    return ports;
}

bool SerialPortLister::isUsbPort(const SerialPortEntry &entry)
{
    // Taking the last path segment lets both "/dev/ttyUSB0" and "ttyUSB0" match.
    const QString name = entry.portName.section(QLatin1Char('/'), -1);
    return entry.vendorId != 0 || name.startsWith(QLatin1String("ttyUSB")) || name.startsWith(QLatin1String("ttyACM"));
}

QList<SerialPortEntry> SerialPortLister::systemPorts()
{
    QList<SerialPortEntry> entries;
    const QList<QSerialPortInfo> infos = QSerialPortInfo::availablePorts();
    entries.reserve(infos.size());
    for (const QSerialPortInfo &info : infos) {
        SerialPortEntry entry;
        entry.portName = info.portName();
        entry.description = info.description();
        entry.manufacturer = info.manufacturer();
        // Ports without an identifier get 0, which isUsbPort treats as having no vendor id.
        entry.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
        entry.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
        entries.append(entry);
    }
    return entries;
}

void SerialPortLister::setFixedPorts(const QList<SerialPortEntry> &ports)
{
    const QMutexLocker locker(&fixedPortsLock());
    fixedPorts() = ports;
}

void SerialPortLister::useSystemPorts()
{
    const QMutexLocker locker(&fixedPortsLock());
    // From here on, availablePorts asks the system again.
    fixedPorts().reset();
}

} // namespace corvane
