/*
 * Simulates a board on a pseudo-terminal that answers "VER" and, on "DFU", drops its serial port
 * and shows a drive folder as a mounted volume. Once a complete image file lands in that folder,
 * it deletes the file, comes back on a fresh pseudo-terminal and reports the version after the
 * update. A 1 ms timer drives process(), which reads command lines while the port is open and
 * polls the drive while in the boot loader. The program under test finds the port, a symbolic link
 * to the slave path, through SerialPortLister's fixed list, and the drive through VolumeLister's
 * fixed list.
 */
#include "support/simulatedrp2040.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include "platform/serial/serialportlister.h"
#include "platform/storage/volumelister.h"

using corvane::SerialPortEntry;
using corvane::SerialPortLister;
using corvane::VolumeEntry;
using corvane::VolumeLister;

namespace ostratest {

namespace {

const char kImageName[] = "firmware.uf2";

} // namespace

SimulatedRp2040::SimulatedRp2040(const QString &version, const QString &name, QObject *parent)
    : QObject(parent)
    , m_pty(std::make_unique<PtyDevice>())
    , m_poll(new QTimer(this))
    , m_version(version)
    , m_versionAfterUpdate(version)
{
    // The link and its listing exist from construction, so the port is visible before the event
    // loop first runs.
    linkPort(name);
    // A 1 ms interval lets answers and the reboot after a copy happen promptly without the test
    // driving anything.
    m_poll->setInterval(1);
    connect(m_poll, &QTimer::timeout, this, &SimulatedRp2040::process);
    m_poll->start();
}

SimulatedRp2040::~SimulatedRp2040()
{
    // Both listings are dropped so later tests' listers do not show this board; if the drive was
    // never mounted, the volume filter removes nothing.
    unlistPort(m_portName);
    QList<VolumeEntry> volumes = VolumeLister::availableVolumes();
    volumes.removeIf([this](const VolumeEntry &v) { return v.rootPath == m_drive.path(); });
    VolumeLister::setFixedVolumes(volumes);
}

void SimulatedRp2040::listPort(const QString &name, quint16 vendorId, quint16 productId)
{
    QList<SerialPortEntry> ports = SerialPortLister::availablePorts();
    ports.append({ name, QStringLiteral("Board CDC"), QStringLiteral("Raspberry Pi"), vendorId, productId });
    SerialPortLister::setFixedPorts(ports);
}

void SimulatedRp2040::unlistPort(const QString &name)
{
    QList<SerialPortEntry> ports = SerialPortLister::availablePorts();
    ports.removeIf([&](const SerialPortEntry &e) { return e.portName == name; });
    SerialPortLister::setFixedPorts(ports);
}

void SimulatedRp2040::linkPort(const QString &name)
{
    m_portName = m_links.filePath(name);
    // An old link of the same name goes first, because QFile::link does not replace an existing
    // file.
    QFile::remove(m_portName);
    QFile::link(m_pty->slavePath(), m_portName);
    listPort(m_portName, VendorId, ProductId);
}

bool SimulatedRp2040::isListed() const
{
    const QList<SerialPortEntry> ports = SerialPortLister::availablePorts();
    return std::any_of(ports.cbegin(), ports.cend(), [this](const SerialPortEntry &e) { return e.portName == m_portName; });
}

bool SimulatedRp2040::isDriveMounted() const
{
    const QList<VolumeEntry> volumes = VolumeLister::availableVolumes();
    return std::any_of(volumes.cbegin(), volumes.cend(),
                       [this](const VolumeEntry &v) { return v.rootPath == m_drive.path(); });
}

void SimulatedRp2040::process()
{
    if (m_inBootloader) {
        takeImage();
        return;
    }
    if (!m_pty || !m_pty->isOpen())
        return;
    m_in.append(m_pty->readAvailable());
    qsizetype nl;
    // m_inBootloader is checked again so that no line after "DFU" reaches a board that has just
    // hung up.
    while (!m_inBootloader && (nl = m_in.indexOf('\n')) >= 0) {
        QByteArray line = m_in.left(nl).trimmed();
        m_in.remove(0, nl + 1);
        if (!line.isEmpty())
            handleLine(line);
    }
}

void SimulatedRp2040::handleLine(const QByteArray &line)
{
    m_lines.append(line);
    if (line == "VER") {
        const QString version = m_rebooted ? m_versionAfterUpdate : m_version;
        // A null override gives the default "QOR: <version> \r\n"; an empty but non-null one
        // leaves the board silent.
        const QByteArray reply = m_versionReply.isNull() ? "QOR: " + version.toLatin1() + " \r\n" : m_versionReply;
        if (!reply.isEmpty())
            m_pty->write(reply);
    } else if (line == "DFU") {
        enterBootloader();
    }
}

void SimulatedRp2040::enterBootloader()
{
    m_inBootloader = true;
    m_in.clear();
    m_pty->hangUp();
    unlistPort(m_portName);
    if (!m_showsDrive)
        return;
    if (m_driveFull)
        QFile::link(QStringLiteral("/dev/full"), m_drive.filePath(QLatin1String(kImageName)));
    QList<VolumeEntry> volumes = VolumeLister::availableVolumes();
    volumes.append({ m_driveName, m_drive.path() });
    VolumeLister::setFixedVolumes(volumes);
}

void SimulatedRp2040::takeImage()
{
    if (m_holdDrive || m_driveFull || !isDriveMounted())
        return;
    QFile file(m_drive.filePath(QLatin1String(kImageName)));
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return;
    const QByteArray image = file.readAll();
    // Still being copied: the boot loader reboots once it holds every block the image announces.
    constexpr int blockSize = 512;
    // A file under one block or of a size that is not a multiple of 512 is still partial; a
    // 2048-byte file is 4 blocks, so an announced count of 8 waits for more.
    if (image.size() < blockSize || image.size() % blockSize != 0
        || quint32(image.size() / blockSize) < qFromLittleEndian<quint32>(image.constData() + 24))
        return;
    m_image = image;
    file.close();
    // The folder keeps no image, so a later visit to the boot loader starts empty.
    file.remove();
    returnFromBootloader();
}

void SimulatedRp2040::returnFromBootloader()
{
    QList<VolumeEntry> volumes = VolumeLister::availableVolumes();
    volumes.removeIf([this](const VolumeEntry &v) { return v.rootPath == m_drive.path(); });
    VolumeLister::setFixedVolumes(volumes);
    m_inBootloader = false;
    m_rebooted = true;
    // The new pseudo-terminal replaces the hung-up one; linkPort points the link at its slave path
    // under the old name unless m_returnName is set.
    m_pty = std::make_unique<PtyDevice>();
    QFile::remove(m_portName);
    linkPort(m_returnName.isEmpty() ? QFileInfo(m_portName).fileName() : m_returnName);
}

} // namespace ostratest
