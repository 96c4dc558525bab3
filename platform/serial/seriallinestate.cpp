/*
 * Asks the open serial line's descriptor, through a zero-timeout poll, whether it was hung up, can
 * take a write, or holds unread bytes. faccessat tells whether this user may open a port's device.
 * Off Unix, each answer is a fixed fallback or just whether the port is open.
 */
#include "platform/serial/seriallinestate.h"

#include <QCoreApplication>
#include <QFile>
#include <QSerialPort>
#include <QString>

#ifdef Q_OS_UNIX
#include <cerrno>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

namespace corvane {

bool serialLineHungUp(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    if (!port.isOpen())
        return false;
    // With no events asked, poll still reports POLLHUP, POLLERR and POLLNVAL, which are the only
    // bits read here.
    pollfd fd { int(port.handle()), 0, 0 };
    // A failing poll counts as not hung up.
    if (::poll(&fd, 1, 0) < 0)
        return false;
    return (fd.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    // Elsewhere a vanished device arrives as a resource error.
    Q_UNUSED(port);
    return false;
#endif
}

#ifdef Q_OS_UNIX
namespace {

// Whether the open line is ready now for what `events` asks, without waiting.
bool lineReady(const QSerialPort &port, short events)
{
    if (!port.isOpen())
        return false;
    pollfd fd { int(port.handle()), events, 0 };
    // Both a timeout (0) and an error (-1) read as not ready.
    return ::poll(&fd, 1, 0) > 0 && (fd.revents & events) != 0;
}

} // namespace
#endif

bool serialLineWritable(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    return lineReady(port, POLLOUT);
#else
    return port.isOpen();
#endif
}

bool serialLineReadable(const QSerialPort &port)
{
#ifdef Q_OS_UNIX
    return lineReady(port, POLLIN);
#else
    Q_UNUSED(port);
    return false;
#endif
}

bool serialPortAccessDenied(const QString &portName)
{
#ifdef Q_OS_UNIX
    // Where QSerialPort looks for a port given by its name alone.
    const QString location = portName.startsWith(QLatin1Char('/')) ? portName : QStringLiteral("/dev/") + portName;
    // AT_EACCESS checks with the effective ids. Only EACCES counts, so a device node that is
    // missing (ENOENT) is not reported as denied.
    return ::faccessat(AT_FDCWD, QFile::encodeName(location).constData(), R_OK | W_OK, AT_EACCESS) != 0
           && errno == EACCES;
#else
    Q_UNUSED(portName);
    return false;
#endif
}

QString serialPortAccessDeniedMessage(const QString &portName)
{
    // Empty when permission is not the cause, so callers can test the result with isEmpty().
    if (!serialPortAccessDenied(portName))
        return QString();
    return QCoreApplication::translate("corvane::SerialLine",
                                       "No permission to open %1. Add your user to the port's group (often "
                                       "dialout), then log in again.")
        .arg(portName);
}

} // namespace corvane
