/*
 * Plays a serial device over a pseudo-terminal. The constructor opens a raw master/slave pair, and
 * the test reads and writes the nonblocking master. Every wait goes through pump, which runs the
 * Qt event loop, waits on the master and appends whatever arrived to m_pending. Reads hand out and
 * clear m_pending, except readLine, which keeps the bytes that follow the line. hangUp closes both
 * descriptors; after that writes fail and no new bytes are read.
 */
#include "support/ptydevice.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ostratest {

PtyDevice::PtyDevice()
{
    // openpty writes the slave's path here. On failure both descriptors are -1, so isOpen() is
    // false and later calls do nothing.
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    termios tio {};
    tcgetattr(m_slave, &tio);
    // Raw mode, so bytes pass without echo or line editing; the program may change these settings
    // later, and lineSpeed reports what it set.
    cfmakeraw(&tio);
    tcsetattr(m_slave, TCSANOW, &tio);
    // Nonblocking, so readMaster's loop ends when the master is empty instead of blocking.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(name);
    // Keeping our own slave descriptor open means the master never sees EIO while the
    // program has the port closed between reconnects.
}

PtyDevice::~PtyDevice()
{
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
}

unsigned int PtyDevice::lineSpeed() const
{
    termios tio {};
    if (m_slave < 0 || tcgetattr(m_slave, &tio) != 0)
        return 0;
    // This is the termios speed constant, such as B115200, not a baud number.
    return unsigned(cfgetospeed(&tio));
}

bool PtyDevice::write(const QByteArray &bytes)
{
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    // The whole write gets 2 s. When the master is full (EAGAIN) it pumps 1 ms so the program can
    // read and make room. The result is false on a hard error or when bytes are still unwritten at
    // the deadline.
    const QDeadlineTimer deadline(2000);
    while (done < bytes.size() && !deadline.hasExpired()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n > 0)
            done += n;
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        else
            pump(1);
    }
    return done == bytes.size();
}

void PtyDevice::pump(int waitMs)
{
    // Events run first so the program can write, then poll waits up to waitMs for input on the
    // master. Events run again so the program handles anything that arrived, and finally the
    // master is drained into m_pending.
    QCoreApplication::processEvents(QEventLoop::AllEvents, waitMs);
    if (m_master >= 0) {
        pollfd p { m_master, POLLIN, 0 };
        ::poll(&p, 1, waitMs);
    } else {
        // Without a master there is nothing to poll, so the wait is a plain sleep.
        QThread::msleep(quint64(waitMs));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    readMaster();
}

void PtyDevice::readMaster()
{
    if (m_master < 0)
        return;
    char buf[4096];
    for (;;) {
        // Reads 4 KiB at a time until read returns 0 or -1; on the nonblocking master, -1 with
        // EAGAIN means empty for now.
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n <= 0)
            break;
        m_pending.append(buf, qsizetype(n));
    }
}

QByteArray PtyDevice::readArrived()
{
    readMaster();
    QByteArray out;
    out.swap(m_pending);
    return out;
}

QByteArray PtyDevice::readAvailable()
{
    pump(0);
    QByteArray out;
    out.swap(m_pending);
    return out;
}

void PtyDevice::pumpUntil(const std::function<bool(const QByteArray &)> &done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Pumps once even when done already holds, so the first check sees fresh bytes; then pumps 2
    // ms at a time. A timeout of 0 still pumps once.
    pump(0);
    while (!done(m_pending) && !deadline.hasExpired())
        pump(2);
}

QByteArray PtyDevice::readUntil(const std::function<bool(const QByteArray &)> &done, int timeoutMs)
{
    pumpUntil(done, timeoutMs);
    QByteArray out;
    out.swap(m_pending);
    return out;
}

QByteArray PtyDevice::readAtLeast(int bytes, int timeoutMs)
{
    return readUntil([bytes](const QByteArray &b) { return b.size() >= bytes; }, timeoutMs);
}

QByteArray PtyDevice::readLine(int timeoutMs)
{
    pumpUntil([](const QByteArray &b) { return b.contains('\n'); }, timeoutMs);
    // pumpUntil may stop at the deadline without a newline; then nothing is consumed and the
    // partial bytes stay pending.
    const qsizetype nl = m_pending.indexOf('\n');
    if (nl < 0)
        return {};
    QByteArray line = m_pending.left(nl);
    m_pending.remove(0, nl + 1);
    // A CR before the LF is dropped, so "OK\r\n" gives "OK".
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

void PtyDevice::drain()
{
    pump(0);
    m_pending.clear();
}

void PtyDevice::hangUp()
{
    if (m_master >= 0)
        ::close(m_master);
    // Marked -1 so isOpen() turns false and later reads and writes skip the closed descriptors.
    m_master = -1;
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
}

} // namespace ostratest
