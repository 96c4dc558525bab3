/*
 * Lists the machine's network interfaces, or a fixed list a test installs, and picks the LAN
 * address to show. bestLanAddress skips loopback, down, not-running and virtual adapters, scores
 * each remaining address by its private IPv4 range, and keeps the highest; with none it answers
 * 127.0.0.1. bestLanAddressLater runs that lookup on the background pool and hands the answer to a
 * callback on the context's thread. A mutex guards the fixed list, which may be replaced while a
 * worker reads it.
 */
#include "platform/network/networkinterfacelister.h"

#include <QMutex>
#include <QNetworkInterface>

#include <optional>

#include "platform/process/backgroundpool.h"

namespace corvane {

namespace {

// A worker may list while a test installs its entries.
QMutex &fixedInterfacesLock()
{
    static QMutex lock;
    return lock;
}

std::optional<QList<NetworkInterfaceEntry>> &fixedInterfaces()
{
    // nullopt means the system is asked. An installed empty list is still a fixed list, and
    // bestLanAddress then answers 127.0.0.1.
    static std::optional<QList<NetworkInterfaceEntry>> entries;
    return entries;
}

} // namespace

QList<NetworkInterfaceEntry> NetworkInterfaceLister::interfaces()
{
    {
        // The lock covers only the copy of the fixed list. The system query below runs without it.
        const QMutexLocker locker(&fixedInterfacesLock());
        if (fixedInterfaces())
            return *fixedInterfaces();
    }
    return systemInterfaces();
}

QList<NetworkInterfaceEntry> NetworkInterfaceLister::systemInterfaces()
{
    QList<NetworkInterfaceEntry> entries;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    entries.reserve(all.size());
    for (const QNetworkInterface &iface : all) {
        NetworkInterfaceEntry entry;
        entry.name = iface.name();
        entry.humanReadableName = iface.humanReadableName();
        const QNetworkInterface::InterfaceFlags flags = iface.flags();
        entry.up = flags.testFlag(QNetworkInterface::IsUp);
        entry.running = flags.testFlag(QNetworkInterface::IsRunning);
        entry.loopback = flags.testFlag(QNetworkInterface::IsLoopBack);
        // Only each address's IP is kept; netmask and broadcast are dropped.
        for (const QNetworkAddressEntry &address : iface.addressEntries())
            entry.addresses.append(address.ip());
        entries.append(entry);
    }
    return entries;
}

void NetworkInterfaceLister::setFixedInterfaces(const QList<NetworkInterfaceEntry> &entries)
{
    const QMutexLocker locker(&fixedInterfacesLock());
    fixedInterfaces() = entries;
}

void NetworkInterfaceLister::useSystemInterfaces()
{
    const QMutexLocker locker(&fixedInterfacesLock());
    fixedInterfaces().reset();
}

int NetworkInterfaceLister::lanAddressScore(const QHostAddress &address)
{
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    // ok alone also accepts an IPv4-mapped IPv6 address, so the protocol check keeps only plain
    // IPv4. Any IPv6 address scores 0.
    if (!ok || address.protocol() != QAbstractSocket::IPv4Protocol)
        return 0;
    const quint32 a = ip >> 24;
    const quint32 b = (ip >> 16) & 0xFF;
    if (a == 192 && b == 168)
        return 100;
    if (a == 10)
        return 90;
    if (a == 172 && b >= 16 && b <= 31)
        return 80;
    if (a == 100 && b >= 64 && b <= 127)
        return 10;
    return 50;
}

// Adapters a phone cannot reach this PC through. The first seven are words of Windows adapter
// names; the rest name Linux interfaces, where a container bridge (docker0, 172.17.x.x) would
// otherwise beat the LAN.
static bool isVirtualAdapter(const NetworkInterfaceEntry &entry)
{
    static const char *const words[] = {"tailscale", "openvpn", "vethernet", "wsl",  "hyper-v", "virtualbox",
                                        "vmware",    "docker",  "br-",       "veth", "virbr",   "vboxnet",
                                        "vmnet",     "tun",     "wg"};
    // Words match anywhere in either name, case-insensitively.
    for (const QString &name : {entry.name, entry.humanReadableName}) {
        const QString lower = name.toLower();
        for (const char *word : words) {
            if (lower.contains(QLatin1String(word)))
                return true;
        }
    }
    return false;
}

QString NetworkInterfaceLister::bestLanAddress()
{
    QString best;
    // Starting at 0 means an address scoring 0 (IPv6) is never picked.
    int bestScore = 0;
    for (const NetworkInterfaceEntry &entry : interfaces()) {
        if (entry.loopback || !entry.up || !entry.running || isVirtualAdapter(entry))
            continue;
        for (const QHostAddress &address : entry.addresses) {
            const int score = lanAddressScore(address);
            // Equal scores keep the first address found.
            if (score > bestScore) {
                best = address.toString();
                bestScore = score;
            }
        }
    }
    return best.isEmpty() ? QStringLiteral("127.0.0.1") : best;
}

void NetworkInterfaceLister::bestLanAddressLater(QObject *context, std::function<void(const QString &address)> done)
{
    // The answer reaches `done` on `context`'s thread, and not at all if `context` is gone by
    // then.
    runInBackground<QString>(context, &bestLanAddress, std::move(done));
}

} // namespace corvane
