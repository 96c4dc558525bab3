/*
 * Builds and removes network namespaces for tests by running the ip tool in batch mode and moves
 * the calling thread between them with setns. NetNamespaces names its two namespaces and its veth
 * ends after the process id. setUp first deletes namespaces whose owning process is gone and keeps
 * a descriptor to the thread's starting namespace. It then creates both namespaces and the veth
 * pair, enters control and waits for the link to run. The enter methods switch the thread
 * afterwards, and the destructor returns it home and deletes both namespaces. OwnLoopback instead
 * unshares a fresh namespace for the thread and raises its loopback with ioctl.
 */
#include "support/netnamespaces.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkInterface>
#include <QProcess>
#include <QThread>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ostratest {

namespace {

// Searches only these system directories, not PATH; the result is empty when none of them holds
// ip.
QString ipTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("ip"), {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
}

// Runs ip's commands in one process (in the namespace named, if any), as each process costs a
// test a fork of itself, which a busy machine makes slow. Stops at the first that fails unless
// forced; the error says which.
bool runIp(const QString &inNamespace, const QStringList &commands, QString *error, bool force = false)
{
    QStringList arguments;
    if (!inNamespace.isEmpty())
        arguments << QStringLiteral("-n") << inNamespace;
    // With -force ip carries on past a failing command, which cleanup needs when some namespaces
    // are already gone.
    if (force)
        arguments << QStringLiteral("-force");
    // "-batch -" makes ip read one command per line from standard input; the write below supplies
    // them and closeWriteChannel ends the input.
    arguments << QStringLiteral("-batch") << QStringLiteral("-");
    QProcess process;
    process.start(ipTool(), arguments);
    // The trailing newline ends the last command as well.
    process.write(commands.join(QLatin1Char('\n')).toLocal8Bit() + '\n');
    process.closeWriteChannel();
    // However long a busy machine takes to run it.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        // The error names the whole batch joined with "; " and adds ip's trimmed standard error,
        // e.g. "ip netns add ostra42c; netns add ostra42s: <stderr>". A start that fails, such as
        // with no ip found, lands here too.
        if (error)
            *error = QStringLiteral("ip %1: %2").arg(commands.join(QStringLiteral("; ")),
                                                      QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
        return false;
    }
    return true;
}

// Namespaces left behind by a test process that died are removed before new ones are made.
void removeStaleNamespaces()
{
    // Matches only names this code makes, ostra<pid>c and ostra<pid>s, and captures the pid. An
    // entry is stale when /proc/<pid> no longer exists, so namespaces of running test processes
    // stay.
    static const QRegularExpression name(QStringLiteral("^ostra(\\d+)[cs]$"));
    QStringList stale;
    for (const QString &entry : QDir(QStringLiteral("/run/netns")).entryList(QDir::Files)) {
        const QRegularExpressionMatch match = name.match(entry);
        if (match.hasMatch() && !QDir(QStringLiteral("/proc/") + match.captured(1)).exists())
            stale << QStringLiteral("netns del ") + entry;
    }
    // Forced, so one entry that cannot be deleted does not keep the others; the outcome is
    // ignored.
    if (!stale.isEmpty())
        runIp(QString(), stale, nullptr, true);
}

} // namespace

// Both names carry this process's pid, so parallel test processes do not collide and
// removeStaleNamespaces can tell when an owner has died.
NetNamespaces::NetNamespaces()
    : m_control(QStringLiteral("ostra%1c").arg(QCoreApplication::applicationPid()))
    , m_stations(QStringLiteral("ostra%1s").arg(QCoreApplication::applicationPid()))
{
}

NetNamespaces::~NetNamespaces()
{
    // Puts the thread back where setUp found it before anything is deleted.
    if (m_originalFd >= 0) {
        setns(m_originalFd, CLONE_NEWNET);
        ::close(m_originalFd);
    }
    // Forced, because a setUp that failed partway may have made only one of the two namespaces.
    if (m_created)
        runIp(QString(), {QStringLiteral("netns del ") + m_control, QStringLiteral("netns del ") + m_stations}, nullptr, true);
}

QString NetNamespaces::unavailableReason()
{
    // Root is checked before the ip tool, and only the first missing one is reported.
    if (geteuid() != 0)
        return QStringLiteral("needs root to make network namespaces");
    if (ipTool().isEmpty())
        return QStringLiteral("needs the ip tool (iproute2) to make network namespaces");
    return QString();
}

bool NetNamespaces::setUp(const QStringList &stationAddresses)
{
    m_error = unavailableReason();
    if (!m_error.isEmpty())
        return false;
    removeStaleNamespaces();
    // The thread's own namespace (thread-self, not the whole process's). It is opened before
    // control is entered and kept for enterHome and the destructor.
    m_originalFd = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const QString vethControl = QStringLiteral("v%1c").arg(QCoreApplication::applicationPid());
    const QString vethStations = QStringLiteral("v%1s").arg(QCoreApplication::applicationPid());
    // Whatever of them was made is removed again.
    m_created = true;
    QStringList stations = {"link set lo up", "link set " + vethStations + " up"};
    for (const QString &address : stationAddresses)
        stations << "addr add " + address + "/24 dev " + vethStations;
    // The veth pair is made inside control with its peer moved straight into stations, so the
    // third batch can configure that end. The && chain stops at the first failing step and leaves
    // its reason in m_error.
    return runIp(QString(), {"netns add " + m_control, "netns add " + m_stations}, &m_error)
           && runIp(m_control,
                    {"link add " + vethControl + " type veth peer name " + vethStations + " netns " + m_stations,
                     "addr add " + controlAddress() + "/24 dev " + vethControl, "link set lo up",
                     "link set " + vethControl + " up"},
                    &m_error)
           && runIp(m_stations, stations, &m_error) && enter(m_control) && waitForLink(vethControl);
}

bool NetNamespaces::setStationsLinkUp(bool up)
{
    // Rebuilds the same name that setUp gave the stations end of the veth pair.
    const QString vethStations = QStringLiteral("v%1s").arg(QCoreApplication::applicationPid());
    return runIp(m_stations, {"link set " + vethStations + (up ? " up" : " down")}, &m_error);
}

// A veth pair reports its carrier a moment after "link set up" returns; a scan that lists the
// interfaces before then sees nothing to sweep, so wait until the link runs.
bool NetNamespaces::waitForLink(const QString &name)
{
    // Polls every 10 ms for up to 30 s. interfaceFromName looks in the thread's current namespace,
    // which is control once enter has succeeded.
    QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        const QNetworkInterface link = QNetworkInterface::interfaceFromName(name);
        if (link.isValid() && link.flags().testFlag(QNetworkInterface::IsRunning))
            return true;
        QThread::msleep(10);
    }
    m_error = QStringLiteral("link %1 did not come up").arg(name);
    return false;
}

bool NetNamespaces::enter(const QString &name)
{
    // Opens the name that "ip netns add" bound under /run/netns. setns moves only the calling
    // thread. The descriptor is closed either way, since the thread keeps the namespace after
    // setns.
    const int fd = open(QStringLiteral("/run/netns/%1").arg(name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!ok)
        m_error = QStringLiteral("cannot enter namespace %1").arg(name);
    return ok;
}

void NetNamespaces::enterControl()
{
    // The result is dropped here, but enter still leaves a failure's reason in m_error.
    enter(m_control);
}

void NetNamespaces::enterStations()
{
    enter(m_stations);
}

void NetNamespaces::enterHome()
{
    // Uses the descriptor opened in setUp; until then m_originalFd is -1.
    setns(m_originalFd, CLONE_NEWNET);
}

OwnLoopback::OwnLoopback()
{
    // The current namespace is kept open first. m_home is set only after unshare succeeds, so
    // entered() and the destructor know whether there is a namespace to go back to.
    const int home = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0)
        return;
    if (unshare(CLONE_NEWNET) != 0) {
        ::close(home);
        return;
    }
    m_home = home;
    // Reads the loopback's flags and sets IFF_UP through an ordinary datagram socket, so raising
    // lo needs no ip tool.
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request {};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP;
        ioctl(fd, SIOCSIFFLAGS, &request);
    }
    if (fd >= 0)
        ::close(fd);
}

bool OwnLoopback::addIPv6Address(const QString &address)
{
    // The child starts in this thread's namespace.
    return entered() && !ipTool().isEmpty()
           && QProcess::execute(ipTool(), {"-6", "addr", "add", address + "/128", "dev", "lo", "nodad"}) == 0;
}

OwnLoopback::~OwnLoopback()
{
    // The unshared namespace has no name, so going back and closing the descriptor is all there is
    // to undo.
    if (m_home >= 0) {
        setns(m_home, CLONE_NEWNET);
        ::close(m_home);
    }
}

} // namespace ostratest
