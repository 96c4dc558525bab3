/*
 * Flashes firmware onto a QOR receiver V4 over a serial link using the STM32 UART boot loader
 * protocol, and reports which firmware or boot loader a board is running. loadImage checks a .bin
 * against its .json description and pads it. update then opens the port, either finds the boot
 * loader or asks the running firmware to enter it (falling back to a power-cycle prompt), checks
 * the chip ID and the command set, programs every page with page 0 last, jumps to the new firmware
 * and compares the version it reports. All primitives share m_port and the m_rx buffer, which
 * keeps bytes that arrived beyond what a read asked for; m_stop is polled to cancel between steps.
 * Failures travel as exceptions that update and readBoard turn into a single finished signal.
 */
#include "firmware/receiverv4flasher.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSerialPort>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <utility>

#include "bridge/corvaneserialport.h"
#include "platform/serial/seriallinestate.h"
#include "profiles/profilename.h"

namespace corvane {

namespace {

// Boot loader protocol bytes: a sync byte opens the link, and each command or parameter frame is
// answered with an ACK or a NACK byte.
constexpr quint8 kSync = 0x7F;
constexpr quint8 kAck = 0x79;
constexpr quint8 kNack = 0x1F;
constexpr quint8 kCmdGet = 0x00;
constexpr quint8 kCmdGetId = 0x02;
constexpr quint8 kCmdReadMemory = 0x11;
constexpr quint8 kCmdGo = 0x21;
constexpr quint8 kCmdWriteMemory = 0x31;
constexpr quint8 kCmdExtendedErase = 0x44;
// Every command code this flasher sends; cmdGetId refuses a board whose GET reply lacks any of
// them and reports it as readout protection.
constexpr std::array<quint8, 6> kNeededCommands { kCmdGet, kCmdGetId, kCmdReadMemory, kCmdGo, kCmdWriteMemory,
                                                  kCmdExtendedErase };

// kRetryAttempts bounds one step inside withRetry, kPageAttempts bounds whole erase-write-verify
// cycles of a page, and kMaxRestarts bounds the power-cycle restarts that runUpdate makes after a
// LostContact.
constexpr int kRetryAttempts = 5;
constexpr int kPageAttempts = 4;
constexpr int kMaxRestarts = 2;
// Timeouts in milliseconds: a short sync probe, a longer sync after the DFU request, reply windows
// for the firmware console, a pause for the new firmware to start, and the per-wait write timeout.
constexpr int kProbeSyncMs = 300;
constexpr int kDfuSyncMs = 2000;
constexpr int kFirmwareReplyMs = 600;
constexpr int kStartupWaitMs = 1500;
constexpr int kVersionReplyMs = 800;
constexpr int kWriteWaitMs = 2000;
// A port the program has just closed stays busy while its device takes the last bytes; one that
// takes none frees it after the serial port's CloseFlushMs.
constexpr int kBusyPortWaitMs = 3 * CorvaneSerialPort::CloseFlushMs;
// The pause between attempts to open a port that is still busy.
constexpr int kBusyPortRetryMs = 50;
// resync makes up to kResyncPasses passes, each sending up to kResyncSyncBytes sync bytes.
constexpr int kResyncPasses = 3;
constexpr int kResyncSyncBytes = 300;

// The smallest image holding the two words loadImage checks: the stack pointer and the reset
// address.
constexpr int kImageMin = 8;
constexpr quint32 kStackMin = 0x20000001;
constexpr quint32 kStackMax = 0x20024000;
// The value the description's "hardware" field must hold exactly.
const char kHardware[] = "QOR-V4-G0B1";

// Zero-padded eight-digit lowercase hex, e.g. 0x467 gives "00000467".
QString hex8(quint32 value)
{
    return QStringLiteral("%1").arg(value, 8, 16, QLatin1Char('0'));
}

QByteArray bytesOf(std::initializer_list<quint8> values)
{
    QByteArray out;
    out.reserve(int(values.size()));
    for (quint8 v : values)
        out.append(char(v));
    return out;
}

} // namespace

// Registering Image by name lets it travel through queued signal connections, for example to a
// flasher living in another thread.
ReceiverV4Flasher::ReceiverV4Flasher(QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<Image>("corvane::ReceiverV4Flasher::Image");
}

// The flasher owns m_port; a port still open at destruction is deleted here.
ReceiverV4Flasher::~ReceiverV4Flasher()
{
    delete m_port;
}

QString ReceiverV4Flasher::wiringHint()
{
    return tr("Check the wiring: cable TXD -> J14 RX, RXD -> J14 TX, GND. If it still fails, unplug the USB-UART "
              "cable as well while the board is off (the cable can keep the chip half-powered), or fit the BOOT "
              "jumper (JP1), then retry.");
}

// --- image ---

bool ReceiverV4Flasher::loadImage(const QByteArray &binBytes, const QByteArray &jsonBytes, Image *image,
                                  QString *error)
{
    // error is optional: with a null pointer, refuse still returns false and drops the message.
    const auto refuse = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(jsonBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return refuse(tr("The firmware description (.json) can't be read."));
    const QJsonObject description = document.object();

    const QString hardware = description.value(QLatin1String("hardware")).toString();
    if (hardware != QLatin1String(kHardware))
        return refuse(tr("This firmware is for \"%1\", not a QOR receiver V4.").arg(hardware));

    // flash_address must be a hex string, with or without a 0x prefix, equal to FlashBase; a JSON
    // number gives empty text, toULongLong fails, and the image is refused.
    const QJsonValue addressValue = description.value(QLatin1String("flash_address"));
    QString addressText = addressValue.isString() ? addressValue.toString() : QString();
    if (addressText.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        addressText.remove(0, 2);
    bool addressOk = false;
    const qulonglong address = addressText.toULongLong(&addressOk, 16);
    if (!addressOk || address != FlashBase)
        return refuse(tr("The firmware's flash address is not 0x08000000."));

    // A missing size reads as -1, which can never equal a byte count; the SHA-256 is compared as
    // hex, ignoring case.
    const int size = description.value(QLatin1String("size")).toInt(-1);
    const QString sha = description.value(QLatin1String("sha256")).toString();
    if (size != binBytes.size()
        || sha.compare(QString::fromLatin1(QCryptographicHash::hash(binBytes, QCryptographicHash::Sha256).toHex()),
                       Qt::CaseInsensitive)
               != 0)
        return refuse(tr("The firmware file doesn't match its description (corrupted or wrong file)."));

    // The version is normalized before validation, so image.version and the later comparison with
    // the board's reply use the normalized form.
    const QString version = ProfileName::normalized(description.value(QLatin1String("version")).toString());
    if (version.isEmpty())
        return refuse(tr("The firmware description has no version."));
    if (const QString fault = versionFault(version); !fault.isEmpty())
        return refuse(tr("The firmware description's version %1.").arg(fault));
    if (const QString fault = sizeFault(binBytes.size()); !fault.isEmpty())
        return refuse(fault);

    // The image's first two little-endian words are read: the stack pointer must lie within
    // kStackMin..kStackMax, and the reset word needs bit 0 set with the address (bit 0 cleared)
    // inside the image, e.g. 0x080001C5 gives 0x080001C4, which passes only if the image is longer
    // than 0x1C4 bytes.
    const auto *words = reinterpret_cast<const uchar *>(binBytes.constData());
    const quint32 stack = qFromLittleEndian<quint32>(words);
    if (stack < kStackMin || stack > kStackMax)
        return refuse(tr("Not a QOR receiver firmware (stack pointer 0x%1).").arg(hex8(stack)));
    const quint32 reset = qFromLittleEndian<quint32>(words + 4);
    const quint32 resetAddress = reset & ~quint32(1);
    if ((reset & 1) == 0 || resetAddress < FlashBase || resetAddress >= FlashBase + quint32(binBytes.size()))
        return refuse(tr("Not a QOR receiver firmware (reset address 0x%1).").arg(hex8(reset)));

    // image is optional, so a call can only validate. The data is padded to a multiple of 8 with
    // 0xFF, e.g. 13 bytes become 16, while image->size keeps the true length.
    if (image) {
        image->data = binBytes;
        const int padded = (binBytes.size() + 7) / 8 * 8;
        image->data.append(QByteArray(padded - binBytes.size(), char(0xFF)));
        image->version = version;
        image->size = int(binBytes.size());
    }
    return true;
}

// Takes the first "QOR:" followed by a digit and then digits, letters, dots or hyphens, e.g.
// "QOR:1.2.3-rc\r\n" gives "1.2.3-rc"; no match gives an empty string.
QString ReceiverV4Flasher::parseVersionReply(const QByteArray &bytes)
{
    static const QRegularExpression pattern(QStringLiteral("QOR:([0-9][0-9A-Za-z.\\-]*)"));
    return pattern.match(QString::fromLatin1(bytes)).captured(1);
}

QString ReceiverV4Flasher::parseHardwareReply(const QByteArray &bytes)
{
    // The printable ASCII range stops the capture at CR or LF, so only the rest of the "HW:" line
    // is taken.
    static const QRegularExpression pattern(QStringLiteral("HW:([ -~]+)"));
    return pattern.match(QString::fromLatin1(bytes)).captured(1).trimmed();
}

// Returns an empty string when the size lies within kImageMin..MaxImageBytes, otherwise a complete
// message.
QString ReceiverV4Flasher::sizeFault(qint64 size)
{
    if (size < kImageMin)
        return tr("The firmware file is too small.");
    if (size > MaxImageBytes)
        return tr("The firmware file is larger than 256 KB.");
    return QString();
}

// Returns an empty string when the version is acceptable, otherwise a phrase that callers insert
// after "version"; an empty version yields no phrase.
QString ReceiverV4Flasher::versionFault(const QString &version)
{
    // A version is shown in the labels and the log, and compared part by part as numbers.
    if (ProfileName::hasForbiddenCharacter(version))
        return tr("holds control characters or text direction overrides");
    if (ProfileName::hasInvisibleCharacter(version))
        return tr("holds invisible characters (a zero-width space or the like)");
    if (version.size() > MaxVersionLength)
        return tr("is too long (%1 characters, at most %2)").arg(version.size()).arg(MaxVersionLength);
    // Only all-digit parts are checked: "1.99999999999" is refused because its second part
    // overflows int, while a part such as "3-rc" passes.
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    const QStringList parts = version.split(QLatin1Char('.'));
    for (const QString &part : parts) {
        bool fits = false;
        part.toInt(&fits);
        if (!fits && digits.match(part).hasMatch())
            return tr("holds a number too large to compare (%1)").arg(part);
    }
    return {};
}

// --- primitives ---

void ReceiverV4Flasher::openPort(const QString &portName)
{
    // Any earlier port is closed first, so at most one port is open at a time.
    closePort();
    auto *port = new QSerialPort;
    port->setPortName(portName);
    port->setBaudRate(QSerialPort::Baud115200);
    port->setDataBits(QSerialPort::Data8);
    // Even parity is the boot loader's framing; setEvenParity switches it off for the firmware
    // console.
    port->setParity(QSerialPort::EvenParity);
    port->setStopBits(QSerialPort::OneStop);
    port->setFlowControl(QSerialPort::NoFlowControl);
    // The receiver console closed on this port just now holds it while its last bytes go out:
    // busy for a moment, which this thread waits out.
    const QDeadlineTimer busyUntil(kBusyPortWaitMs);
    // Only a permission error is retried, every kBusyPortRetryMs, until the deadline or a stop; a
    // denial reported by serialPortAccessDenied, or any other error, throws at once.
    while (!port->open(QIODevice::ReadWrite)) {
        if (port->error() != QSerialPort::PermissionError || serialPortAccessDenied(portName)
            || busyUntil.hasExpired() || m_stop.load()) {
            const QString reason = port->errorString();
            delete port;
            throw Error(tr("Can't open %1: %2. Close any other program using it.").arg(portName, reason));
        }
        port->clearError();
        sleepMs(kBusyPortRetryMs);
    }
    port->setRequestToSend(false);
    port->setDataTerminalReady(false);
    // A line without modem control lines refuses RTS/DTR; that is no fault of the link.
    port->clearError();
    // m_port is set only after a successful open, and m_rx is emptied so no bytes from an earlier
    // port are carried over.
    m_port = port;
    m_rx.clear();
}

void ReceiverV4Flasher::closePort()
{
    // Calling it with no port open does nothing, which lets openPort and endRun call it
    // unconditionally.
    if (!m_port)
        return;
    m_port->close();
    delete m_port;
    m_port = nullptr;
}

// Without a port this does nothing; callers switch parity on the open port between boot loader and
// console traffic.
void ReceiverV4Flasher::setEvenParity(bool on)
{
    if (m_port)
        m_port->setParity(on ? QSerialPort::EvenParity : QSerialPort::NoParity);
}

// Blocks until the driver has sent every byte; each wait that makes no progress for kWriteWaitMs
// throws.
void ReceiverV4Flasher::writeBytes(const QByteArray &bytes)
{
    if (!m_port)
        throw Error(QStringLiteral("serial port not open"));
    m_port->write(bytes);
    while (m_port->bytesToWrite() > 0) {
        if (!m_port->waitForBytesWritten(kWriteWaitMs))
            throw Error(QStringLiteral("serial write timeout"));
    }
}

// Returns at most count bytes, fewer if the deadline passes first; surplus bytes stay in m_rx for
// the next read, e.g. asking for 1 when 3 arrived returns 1 and keeps 2. With no port it serves
// only from m_rx.
QByteArray ReceiverV4Flasher::readBytes(int count, int timeoutMs)
{
    if (m_port) {
        const QDeadlineTimer deadline(qMax(0, timeoutMs));
        m_rx.append(m_port->readAll());
        while (m_rx.size() < count) {
            const qint64 remaining = deadline.remainingTime();
            if (remaining <= 0 || !m_port->waitForReadyRead(int(remaining)))
                break;
            m_rx.append(m_port->readAll());
        }
        m_rx.append(m_port->readAll());
    }
    const QByteArray out = m_rx.left(qMax(0, count));
    m_rx.remove(0, out.size());
    return out;
}

// Unlike readBytes, it waits out the whole window and then returns everything buffered, including
// leftovers from earlier reads, leaving m_rx empty.
QByteArray ReceiverV4Flasher::readFor(int ms)
{
    if (m_port) {
        const QDeadlineTimer deadline(qMax(0, ms));
        for (qint64 remaining = deadline.remainingTime(); remaining > 0; remaining = deadline.remainingTime()) {
            if (m_port->waitForReadyRead(int(remaining)))
                m_rx.append(m_port->readAll());
            else if (!m_port->isOpen() || m_port->error() == QSerialPort::ResourceError)
                break; // the line is gone: waiting on would only spin
        }
        m_rx.append(m_port->readAll());
    }
    QByteArray out;
    out.swap(m_rx);
    return out;
}

// The zero-length wait pulls in data the driver already holds so that readAll and clear can
// discard it together with m_rx.
void ReceiverV4Flasher::flushInput()
{
    if (m_port) {
        m_port->waitForReadyRead(0);
        m_port->readAll();
        m_port->clear(QSerialPort::Input);
    }
    m_rx.clear();
}

// Negative durations become zero instead of wrapping to a huge unsigned sleep.
void ReceiverV4Flasher::sleepMs(int ms)
{
    QThread::msleep(ulong(qMax(0, ms)));
}

qint64 ReceiverV4Flasher::nowMs()
{
    // One monotonic clock, shared by every instance, started on the first call; nowMs counts
    // milliseconds from there.
    static const QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// --- boot loader commands ---

void ReceiverV4Flasher::waitAck(int timeoutMs)
{
    // Consumes exactly one byte; no reply throws NoReply, a NACK throws Nacked, and any other byte
    // throws a plain Error.
    const QByteArray reply = readBytes(1, timeoutMs);
    if (reply.isEmpty())
        throw NoReply(QStringLiteral("no reply from the bootloader"));
    const quint8 byte = quint8(reply.at(0));
    if (byte == kAck)
        return;
    if (byte == kNack)
        throw Nacked(QStringLiteral("bootloader NACK"));
    throw Error(QStringLiteral("unexpected byte 0x%1").arg(byte, 2, 16, QLatin1Char('0')));
}

void ReceiverV4Flasher::sendCommand(quint8 code)
{
    // Input is flushed first so a stale byte can't be taken for the ACK; the code is followed by
    // its complement, e.g. 0x11 is sent as 11 EE.
    flushInput();
    writeBytes(bytesOf({ code, quint8(code ^ 0xFF) }));
    waitAck(1000);
}

void ReceiverV4Flasher::sendAddress(quint32 address)
{
    // Four address bytes, high byte first, followed by their XOR, e.g. 0x08000000 is sent as 08 00
    // 00 00 08.
    QByteArray frame(4, Qt::Uninitialized);
    qToBigEndian(address, frame.data());
    frame.append(char(xorChecksum(frame)));
    writeBytes(frame);
    waitAck(1000);
}

quint8 ReceiverV4Flasher::xorChecksum(const QByteArray &bytes)
{
    quint8 sum = 0;
    for (char c : bytes)
        sum ^= quint8(c);
    return sum;
}

// The reply is a length byte N followed by N+1 bytes (the protocol version, then the supported
// command codes), closed by an ACK.
QByteArray ReceiverV4Flasher::cmdGet()
{
    sendCommand(kCmdGet);
    const QByteArray length = readBytes(1, 1000);
    if (length.isEmpty())
        throw NoReply(QStringLiteral("GET: no length"));
    const int count = quint8(length.at(0)) + 1;
    const QByteArray reply = readBytes(count, 1000);
    if (reply.size() < count)
        throw NoReply(QStringLiteral("GET: short reply"));
    waitAck(1000);
    return reply;
}

void ReceiverV4Flasher::cmdGetId()
{
    // GET runs first so the command set is checked before anything else is asked.
    const QByteArray get = cmdGet();
    const QByteArray commands = get.mid(1);
    for (quint8 needed : kNeededCommands) {
        if (!commands.contains(char(needed)))
            throw Error(tr("The board's readout protection is on, so it can't be updated over the cable."));
    }
    sendCommand(kCmdGetId);
    const QByteArray length = readBytes(1, 1000);
    if (length.isEmpty())
        throw NoReply(QStringLiteral("GET_ID: no length"));
    const QByteArray id = readBytes(quint8(length.at(0)) + 1, 1000);
    waitAck(1000);
    // An ID longer than four bytes is no STM32 ID; it must not fold into one.
    quint64 chipId = 0;
    // For example, the two bytes 04 67 give 0x467; with five bytes 01..05 the value grows to
    // 0x0102030405 and then stops shifting, so it can't match ExpectedChipId.
    for (char c : id)
        chipId = chipId > 0xFFFFFFFFull ? chipId : (chipId << 8) | quint8(c);
    // The version byte's nibbles are shown as major and minor, e.g. 0x31 reads as 3.1.
    const quint8 version = quint8(get.at(0));
    const QString chipText = QStringLiteral("%1").arg(chipId, 3, 16, QLatin1Char('0'));
    emit logMessage(tr("Bootloader protocol %1.%2, chip ID 0x%3").arg(version >> 4).arg(version & 0x0F).arg(chipText));
    if (chipId != ExpectedChipId)
        throw Error(tr("This is not a QOR receiver V4 (chip ID 0x%1, expected 0x467). Nothing was written.")
                        .arg(chipText));
}

QByteArray ReceiverV4Flasher::readMemory(quint32 address, int count)
{
    // The count travels as count-1 in one byte with its complement, e.g. 256 gives FF 00, so only
    // 1..BlockSize is accepted.
    if (count < 1 || count > BlockSize)
        throw Error(QStringLiteral("READ: bad length %1").arg(count));
    sendCommand(kCmdReadMemory);
    sendAddress(address);
    writeBytes(bytesOf({ quint8(count - 1), quint8((count - 1) ^ 0xFF) }));
    waitAck(1000);
    const QByteArray data = readBytes(count, 500);
    if (data.size() < count)
        throw NoReply(QStringLiteral("READ: short data"));
    return data;
}

void ReceiverV4Flasher::writeMemory(quint32 address, const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > BlockSize)
        throw Error(QStringLiteral("WRITE: bad length %1").arg(bytes.size()));
    sendCommand(kCmdWriteMemory);
    sendAddress(address);
    // The frame is the length minus one, then the data, then the XOR of both; the final ACK is
    // awaited for only 200 ms.
    QByteArray frame(1, char(bytes.size() - 1));
    frame.append(bytes);
    frame.append(char(xorChecksum(frame)));
    writeBytes(frame);
    waitAck(200);
}

void ReceiverV4Flasher::erasePage(int page)
{
    sendCommand(kCmdExtendedErase);
    // The frame is two zero bytes, then the page number high byte first, then the XOR, e.g. page 3
    // gives 00 00 00 03 03.
    QByteArray frame = bytesOf({ 0x00, 0x00, quint8((page >> 8) & 0xFF), quint8(page & 0xFF) });
    frame.append(char(xorChecksum(frame)));
    writeBytes(frame);
    waitAck(500);
}

// Only the address ACK is awaited; after it the board runs its firmware and no longer speaks the
// protocol.
void ReceiverV4Flasher::go()
{
    sendCommand(kCmdGo);
    sendAddress(FlashBase);
}

bool ReceiverV4Flasher::syncBootloader(int timeoutMs)
{
    // Sends one sync byte at a time with a 10 ms reply window until the deadline; console text or
    // silence just repeats, false means the deadline passed, and a stop throws Cancelled.
    const qint64 deadline = nowMs() + timeoutMs;
    flushInput();
    for (;;) {
        if (nowMs() >= deadline)
            return false;
        if (m_stop.load())
            throw Cancelled(QStringLiteral("cancelled"));
        writeBytes(bytesOf({ kSync }));
        const QByteArray reply = readBytes(1, 10);
        // A NACK proves a listening boot loader too (one synchronised earlier): GET decides.
        if (reply.isEmpty() || (quint8(reply.at(0)) != kAck && quint8(reply.at(0)) != kNack))
            continue;
        // The pause and flush drop any echo that follows the ACK, so GET starts on a clean line; a
        // failed GET keeps the loop going until the deadline.
        sleepMs(20);
        flushInput();
        try {
            cmdGet();
            return true;
        } catch (const Error &) {
            flushInput();
        }
    }
}

void ReceiverV4Flasher::resync()
{
    // Each pass sends sync bytes until any byte answers, then tests the link with GET; LostContact
    // follows only after every pass fails.
    for (int pass = 0; pass < kResyncPasses; ++pass) {
        flushInput();
        for (int i = 0; i < kResyncSyncBytes; ++i) {
            // A board gone silent would hold a stop back for seconds here.
            if (m_stop.load())
                throw Cancelled(QStringLiteral("cancelled"));
            writeBytes(bytesOf({ kSync }));
            if (!readBytes(1, 20).isEmpty())
                break;
        }
        sleepMs(50);
        flushInput();
        try {
            cmdGet();
            return;
        } catch (const Error &) {
        }
    }
    throw LostContact(QStringLiteral("lost contact with the bootloader"));
}

// Seconds since update set m_runStart, with two decimals, e.g. 1234 ms gives "1.23".
QString ReceiverV4Flasher::secondsSinceStart()
{
    return QString::number(double(nowMs() - m_runStart) / 1000.0, 'f', 2);
}

// Runs step up to attempts times, resyncing between tries and counting each failure in m_retries;
// LostContact and Cancelled pass through untouched, and a failing resync ends the loop with its
// own LostContact.
QByteArray ReceiverV4Flasher::withRetry(const std::function<QByteArray()> &step, int attempts)
{
    for (int attempt = 1;; ++attempt) {
        try {
            return step();
        } catch (const LostContact &) {
            throw;
        } catch (const Cancelled &) {
            throw;
        } catch (const Error &e) {
            ++m_retries;
            if (attempt >= attempts)
                throw Error(QStringLiteral("giving up after %1 attempts: %2").arg(attempts).arg(e.message()));
            emit logMessage(QStringLiteral("  [%1 s] %2 - resyncing").arg(secondsSinceStart(), e.message()));
            resync();
        }
    }
}

// Returns false when the chunk's content can't be confirmed, which makes programPage erase and
// redo the whole page.
bool ReceiverV4Flasher::writeChunk(quint32 address, const QByteArray &bytes)
{
    try {
        writeMemory(address, bytes);
        return true;
    } catch (const LostContact &) {
        throw;
    } catch (const Error &e) {
        ++m_retries;
        emit logMessage(QStringLiteral("  [%1 s] write 0x%2: %3 - resyncing")
                            .arg(secondsSinceStart(), hex8(address), e.message()));
        resync();
    }
    // The write may have landed before its answer went astray.
    const QByteArray back = withRetry([&] { return readMemory(address, int(bytes.size())); }, kRetryAttempts);
    // A read-back equal to the data means the write landed; all 0xFF means it never started and is
    // tried once more; anything else is a partial write that only an erase can repair.
    if (back == bytes)
        return true;
    if (back != QByteArray(bytes.size(), char(0xFF)))
        return false;
    try {
        writeMemory(address, bytes);
        return true;
    } catch (const LostContact &) {
        throw;
    } catch (const Error &) {
        ++m_retries;
        resync();
        return false;
    }
}

// offset is measured from FlashBase; the range is read in BlockSize pieces, the last one shorter,
// each piece retried on its own.
QByteArray ReceiverV4Flasher::readMemoryRange(int offset, int length)
{
    QByteArray out;
    for (int i = 0; i < length; i += BlockSize) {
        const quint32 address = FlashBase + quint32(offset + i);
        const int count = qMin(BlockSize, length - i);
        out.append(withRetry([&] { return readMemory(address, count); }, kRetryAttempts));
    }
    return out;
}

// --- procedures ---

void ReceiverV4Flasher::askFirmware(QString *version, QString *hardware)
{
    // The console runs without parity; the leading newline ends any half-typed line, and the reply
    // window covers both answers. Both pointers must be non-null.
    setEvenParity(false);
    flushInput();
    writeBytes(QByteArrayLiteral("\nVER\nHW\n"));
    const QByteArray reply = readFor(kFirmwareReplyMs);
    *hardware = parseHardwareReply(reply);
    *version = versionIn(reply);
}

// A reply whose version fails versionFault is logged and treated as no version, so callers see the
// same empty string as when nothing answered.
QString ReceiverV4Flasher::versionIn(const QByteArray &reply)
{
    const QString version = parseVersionReply(reply);
    const QString fault = versionFault(version);
    if (fault.isEmpty())
        return version;
    emit logMessage(tr("The receiver's version %1; it counts as unknown.").arg(fault));
    return {};
}

void ReceiverV4Flasher::readBoard(const QString &portName)
{
    // Clears any stop left from an earlier run, since both entry points poll the same flag.
    m_stop.store(0);
    try {
        openPort(portName);
        setEvenParity(true);
        // The boot loader is tried first; only when it stays silent is the firmware console asked.
        if (syncBootloader(kProbeSyncMs)) {
            closePort();
            emit logMessage(tr("The board is in the bootloader (no firmware running)."));
            emit boardInfo(QString(), QString(), true);
            emit finished(true, QString());
            return;
        }
        QString version;
        QString hardware;
        askFirmware(&version, &hardware);
        closePort();
        if (version.isEmpty() && hardware.isEmpty()) {
            emit finished(false, tr("No reply from the receiver. ") + wiringHint());
            return;
        }
        emit logMessage(tr("Board: %1 %2")
                            .arg(version.isEmpty() ? QStringLiteral("QOR:?") : QStringLiteral("QOR:") + version,
                                 hardware));
        emit boardInfo(version, hardware, false);
        emit finished(true, version);
    } catch (const std::exception &e) {
        endRun(e);
    }
}

// std::exchange both reads and clears the flag, so the notice about the missing firmware appears
// once per run.
void ReceiverV4Flasher::endRun(const std::exception &e)
{
    closePort();
    // The old firmware's vector table is gone and the new one not written: the board holds no
    // firmware and starts in its boot loader.
    if (std::exchange(m_vectorTableErased, false)) {
        emit logMessage(tr("The board holds no firmware now; it stays in the bootloader until an update completes."));
        emit boardInfo(QString(), QString(), true);
    }
    emit finished(false, QString::fromStdString(e.what()));
}

// Returns true only when this run asked running firmware to enter the boot loader, which tells
// runUpdate that returnToFirmware can undo it.
bool ReceiverV4Flasher::probeFirmware()
{
    setEvenParity(true);
    if (syncBootloader(kProbeSyncMs)) {
        emit logMessage(tr("The board is already in the bootloader."));
        // Whatever an earlier check read, no firmware runs now.
        emit boardInfo(QString(), QString(), true);
        return false;
    }
    emit logMessage(tr("Asking the firmware to restart into the bootloader (DFU)."));
    QString version;
    QString hardware;
    askFirmware(&version, &hardware);
    if (version.isEmpty() && hardware.isEmpty()) {
        emit logMessage(tr("No reply from the firmware (continuing; it may be in OSD mode or too old)."));
    } else {
        const QString unknown = QStringLiteral("?");
        emit logMessage(tr("Running firmware: %1 on %2")
                            .arg(version.isEmpty() ? unknown : version, hardware.isEmpty() ? unknown : hardware));
        emit boardInfo(version, hardware, false);
    }
    // DFU is sent on the console without parity; if no boot loader answers within kDfuSyncMs, the
    // user is asked to power-cycle the board.
    writeBytes(QByteArrayLiteral("DFU\n"));
    setEvenParity(true);
    if (!syncBootloader(kDfuSyncMs))
        enterBootloader(PowerCycleWaitMs);
    return true;
}

QString ReceiverV4Flasher::returnToFirmware()
{
    // The returned sentence is appended to the error that stopped the run; any protocol error from
    // GO falls to the catch, which reports the firmware as unknown.
    try {
        go();
        sleepMs(kStartupWaitMs);
        QString version;
        QString hardware;
        askFirmware(&version, &hardware);
        // Empty as well when it does not answer: then nothing is known of it.
        emit boardInfo(version, hardware, false);
        if (version.isEmpty() && hardware.isEmpty())
            return tr("It was sent back to its firmware, which does not answer: if it does not start, switch its "
                      "power off and on.");
        return tr("It was sent back to its firmware.");
    } catch (const Error &) {
        emit boardInfo(QString(), QString(), false);
        return tr("It could not be sent back to its firmware: switch its power off and on to restart it.");
    }
}

void ReceiverV4Flasher::enterBootloader(int timeoutMs)
{
    emit logMessage(tr("POWER-CYCLE THE BOARD NOW (switch its power off and on). Listening for %1 s...")
                        .arg(timeoutMs / 1000));
    // powerCycleRequested(true) is always balanced by a false, whether the sync succeeds, times
    // out or throws.
    emit powerCycleRequested(true);
    bool found = false;
    try {
        setEvenParity(true);
        found = syncBootloader(timeoutMs);
    } catch (...) {
        emit powerCycleRequested(false);
        throw;
    }
    emit powerCycleRequested(false);
    if (!found)
        throw Error(tr("The board did not enter the bootloader.") + QLatin1Char(' ') + wiringHint());
    emit logMessage(tr("Bootloader found."));
}

void ReceiverV4Flasher::programImage()
{
    // Pages round up, e.g. an image of 2.5 pages gives 3; the loop then programs pages 1 and 2
    // and, at i == pages, page 0.
    const int pages = int((m_imageData.size() + PageSize - 1) / PageSize);
    emit logMessage(tr("Erasing page 0 (vector table)."));
    // From the first erase on, whether or not it is answered, the old firmware may be gone.
    m_vectorTableErased = true;
    // m_vectorTableErased is set before the erase is sent so that endRun warns even when this
    // erase fails or goes unanswered.
    withRetry(
        [&] {
            erasePage(0);
            return QByteArray();
        },
        kRetryAttempts);
    emit progress(QStringLiteral("program"), 0, pages);
    // Page 0 holds the vector table: erased first, written last, so an interrupted run leaves a
    // board that stays in the boot loader rather than one that starts half a firmware.
    for (int i = 1; i <= pages; ++i) {
        // A stop (the dialog going away) ends the run between pages; page 0 still erased keeps
        // the board in its boot loader.
        if (m_stop.load())
            throw Cancelled(QStringLiteral("cancelled"));
        programPage(i < pages ? i : 0);
        // Page 0 passed its verify, so the board again holds a complete vector table.
        if (i == pages)
            m_vectorTableErased = false;
        emit progress(QStringLiteral("program"), i, pages);
    }
    emit logMessage(tr("Programmed and verified %1 bytes (%2 retries).").arg(m_imageData.size()).arg(m_retries));
}

void ReceiverV4Flasher::programPage(int page)
{
    // The last page may be shorter than PageSize; only its real bytes are written and compared.
    const QByteArray bytes = m_imageData.mid(qsizetype(page) * PageSize, PageSize);
    const quint32 pageAddress = FlashBase + quint32(page) * PageSize;
    QList<int> offsets;
    for (int offset = 0; offset < bytes.size(); offset += BlockSize)
        offsets.append(offset);
    // Page 0's first chunk is the vector table: it goes in last of all.
    if (page == 0)
        std::reverse(offsets.begin(), offsets.end());

    // Each attempt erases the page, writes every chunk and reads the whole page back; any mismatch
    // repeats the cycle from the erase.
    for (int attempt = 1; attempt <= kPageAttempts; ++attempt) {
        withRetry(
            [&] {
                erasePage(page);
                return QByteArray();
            },
            kRetryAttempts);
        bool written = true;
        for (int offset : std::as_const(offsets)) {
            if (!writeChunk(pageAddress + quint32(offset), bytes.mid(offset, BlockSize))) {
                written = false;
                break;
            }
        }
        if (written && readMemoryRange(page * PageSize, int(bytes.size())) == bytes)
            return;
        ++m_retries;
        if (attempt < kPageAttempts)
            emit logMessage(tr("Page %1: verify failed, rewriting (attempt %2)").arg(page).arg(attempt + 1));
    }
    throw Error(tr("Page %1 could not be programmed.").arg(page));
}

void ReceiverV4Flasher::update(const QString &portName, const Image &image)
{
    // Per-run state is reset here, so update can run again on the same flasher; the image is
    // copied into members used by the programming steps.
    m_stop.store(0);
    m_retries = 0;
    m_imageData = image.data;
    m_imageVersion = image.version;
    m_imageSize = image.size;
    m_runStart = nowMs();
    try {
        runUpdate(portName, image);
    } catch (const Cancelled &) {
        endRun(Error(tr("Cancelled.")));
    } catch (const LostContact &) {
        endRun(Error(tr("Lost contact with the bootloader. Power-cycle the receiver and run the update again.")));
    } catch (const std::exception &e) {
        endRun(e);
    }
}

void ReceiverV4Flasher::runUpdate(const QString &portName, const Image &image)
{
    // Only an image that passed loadImage reaches here from the dialog; anything else is refused
    // before the board is touched.
    if (const QString fault = sizeFault(m_imageData.size()); !fault.isEmpty())
        throw Error(fault);
    emit logMessage(tr("Firmware %1, %2 bytes.").arg(image.version).arg(image.size));
    openPort(portName);
    emit progress(QStringLiteral("connect"), 0, 1);
    // Errors from here until programming starts leave the flash untouched; a board taken out of
    // its firmware is sent back to it.
    const bool askedIn = probeFirmware();
    try {
        cmdGetId();
    } catch (const Cancelled &) {
        throw;
    } catch (const Error &e) {
        // Nothing is written yet: a board this run took out of its firmware goes back to it.
        if (!askedIn)
            throw;
        throw Error(e.message() + QLatin1Char(' ') + returnToFirmware());
    }
    emit progress(QStringLiteral("connect"), 1, 1);

    // After a LostContact the user power-cycles the board and programming starts over from the
    // page 0 erase, at most kMaxRestarts times.
    for (int restarts = 0;; ++restarts) {
        try {
            programImage();
            break;
        } catch (const LostContact &) {
            if (restarts >= kMaxRestarts)
                throw;
            ++m_retries;
            emit logMessage(tr("[%1 s] Lost contact with the board (it may have reset). Starting over.")
                                .arg(secondsSinceStart()));
            enterBootloader(PowerCycleWaitMs);
            cmdGetId();
        }
    }

    emit progress(QStringLiteral("verify"), 0, 1);
    // GO starts the new firmware; the console is then queried without parity after kStartupWaitMs,
    // and only a matching version counts as success.
    go();
    setEvenParity(false);
    sleepMs(kStartupWaitMs);
    flushInput();
    writeBytes(QByteArrayLiteral("\nVER\n"));
    const QString version = versionIn(readFor(kVersionReplyMs));
    closePort();
    if (version.isEmpty())
        throw Error(tr("The firmware was written and verified, but the receiver did not answer after starting. "
                       "Power-cycle it and check the version."));
    if (version != m_imageVersion)
        throw Error(tr("The receiver reports %1, expected %2.").arg(version, m_imageVersion));
    emit progress(QStringLiteral("verify"), 1, 1);
    emit logMessage(tr("Update complete: running %1.").arg(version));
    emit finished(true, version);
}

} // namespace corvane
