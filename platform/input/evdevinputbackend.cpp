/*
 * Serves game controllers from Linux event nodes. scanNodes opens each /dev/input/event*
 * read-only, keeps those that evdev::isGameController accepts, and records each one's instance
 * GUID and path in a map guarded by a mutex. createDevice reopens only that path and checks the
 * identity again. An EvdevDevice and its EvdevEffects share one DeviceFile. Its gone flag, set on
 * ENODEV or on end of file, makes later calls report the device lost. A device must be acquired
 * before poll and getState: poll drains non-blocking reads into a RawInputState and takes the
 * whole state again after SYN_DROPPED.
 */
#include "platform/input/evdevinputbackend.h"

#include <QDir>
#include <QHash>
#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/input/evdevtranslation.h"

namespace corvane {

namespace {

const QString kInputDirectory = QStringLiteral("/dev/input");

// Read-write is tried first because force-feedback events are written to the node. On a permission
// error it falls back to read-only, with *writable left false, so the controller can still be
// read. Any other failure returns -1 and leaves errno for the caller.
int openNode(const QString &path, bool *writable)
{
    const QByteArray name = QFile::encodeName(path);
    int fd = ::open(name.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    *writable = fd >= 0;
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS))
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd;
}

QString ioctlText(int fd, unsigned long request)
{
    // The buffer is the same 256 bytes that callers pass to EVIOCGNAME and EVIOCGPHYS; the last
    // byte is forced to zero so a full answer still ends there. A failed ioctl gives an empty
    // string.
    char buffer[256] = {};
    if (::ioctl(fd, request, buffer) < 0)
        return {};
    buffer[sizeof(buffer) - 1] = '\0';
    return QString::fromUtf8(buffer).trimmed();
}

template <size_t N>
void readBits(int fd, unsigned int type, std::bitset<N> &bits)
{
    // One bit per code, rounded up to whole bytes: N = 10 needs 2 bytes. The kernel returns how
    // many bytes it filled, and only those set bits; on failure, `bits` is left as it was.
    unsigned char bytes[(N + 7) / 8] = {};
    const int length = ::ioctl(fd, EVIOCGBIT(type, sizeof(bytes)), bytes);
    if (length > 0)
        evdev::setBits(bits, bytes, size_t(length));
}

// One event device file that is a game controller.
struct Node
{
    QString path;
    InputDeviceIdentity identity;
    evdev::Capabilities caps;
    int effectSlots = 0; // effects the device holds at once
};

// Capabilities are read first, so a node that is not a controller is rejected before the name,
// physical path and ID ioctls. On rejection, `node` keeps its path and capabilities but no
// identity.
bool describe(int fd, const QString &path, Node &node)
{
    node.path = path;
    readBits(fd, EV_KEY, node.caps.keys);
    readBits(fd, EV_ABS, node.caps.abs);
    readBits(fd, EV_FF, node.caps.ff);
    unsigned char props[(INPUT_PROP_CNT + 7) / 8] = {};
    const int length = ::ioctl(fd, EVIOCGPROP(sizeof(props)), props);
    if (length > 0)
        evdev::setBits(node.caps.props, props, size_t(length));
    if (!evdev::isGameController(node.caps))
        return false;
    const QString name = ioctlText(fd, EVIOCGNAME(256));
    const QString physical = ioctlText(fd, EVIOCGPHYS(256));
    input_id id{};
    ::ioctl(fd, EVIOCGID, &id);
    // A device that holds no effect cannot play one, whatever effect types it lists.
    int effectSlots = 0;
    // If EVIOCGEFFECTS fails, effectSlots stays 0 and ffbCapable() is false; a negative count is
    // clamped to 0.
    if (::ioctl(fd, EVIOCGEFFECTS, &effectSlots) >= 0)
        node.effectSlots = std::max(0, effectSlots);
    node.identity.instanceName = name;
    node.identity.productName = name;
    // The instance GUID comes from the physical path and the name. createDevice compares it to
    // confirm that a reopened node still holds the same controller.
    node.identity.instanceGuid = evdev::instanceGuid(physical, name);
    node.identity.productGuid = inputProductGuid(id.vendor, id.product);
    return true;
}

QMutex &knownLock()
{
    // Function-local statics are built on first use, which C++ makes safe across threads.
    static QMutex lock;
    return lock;
}

// The node each game controller had at the last listing (from any thread): opening one from the
// list opens its node alone, not every node of the system again.
QHash<QUuid, QString> &knownNodes()
{
    static QHash<QUuid, QString> nodes;
    return nodes;
}

// Game controllers in event number order; files the user may not read are left out.
QList<Node> scanNodes()
{
    QDir dir(kInputDirectory);
    // QDir::System is needed because device nodes are not regular files and would otherwise be
    // filtered out.
    QStringList names = dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        // Sorting is numeric on the text after "event", so event10 follows event9 rather than
        // event1.
        return a.mid(5).toInt() < b.mid(5).toInt();
    });
    QList<Node> nodes;
    QHash<QUuid, QString> paths;
    for (const QString &name : std::as_const(names)) {
        const QString path = dir.filePath(name);
        const QByteArray file = QFile::encodeName(path);
        const int fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        Node node;
        if (describe(fd, path, node)) {
            nodes.append(node);
            // Should two nodes share an instance GUID, the later, higher-numbered path replaces
            // the earlier one.
            paths.insert(node.identity.instanceGuid, path);
        }
        ::close(fd);
    }
    // The lock is taken only to swap in the new map, so controllers gone since the last listing
    // are forgotten all at once.
    QMutexLocker locker(&knownLock());
    knownNodes() = paths;
    return nodes;
}

// The open file of a device, shared with its effects; `gone` once the device has vanished.
struct DeviceFile
{
    int fd = -1;
    bool writable = false;
    bool gone = false;
    // IDs of the effects uploaded through this file, so that sendForceFeedbackCommand can stop
    // every one.
    QSet<qint16> effects;

    // This runs only when the device and all its effects have dropped their shared_ptr, so an
    // effect that outlives its device still writes to an open descriptor.
    ~DeviceFile()
    {
        if (fd >= 0)
            ::close(fd);
    }

    // Only ENODEV marks the file gone; other errors are reported, and the file stays usable.
    InputResult fail(int error)
    {
        if (error == ENODEV)
            gone = true;
        return evdev::resultFromErrno(error);
    }

    // An EV_FF event plays the effect whose ID is the code (value = play count) or stops it (value
    // 0). The same path sets FF_GAIN and FF_AUTOCENTER.
    InputResult writeEvent(quint16 type, quint16 code, qint32 value)
    {
        if (gone)
            return InputError::InputLost;
        if (!writable)
            return InputError::AccessDenied;
        input_event event{};
        event.type = type;
        event.code = code;
        event.value = value;
        if (::write(fd, &event, sizeof(event)) != ssize_t(sizeof(event)))
            return fail(errno);
        return InputError::Ok;
    }
};

class EvdevEffect : public InputEffectHandle
{
public:
    EvdevEffect(std::shared_ptr<DeviceFile> file, InputEffectType type,
                const InputEffectParams &params)
        : m_file(std::move(file)), m_type(type), m_params(params)
    {
    }

    ~EvdevEffect() override
    {
        // An effect whose upload never succeeded has nothing in the kernel to stop or remove.
        if (m_id < 0)
            return;
        stop();
        // Once the device is gone, the kernel slot cannot be removed; the ID is still dropped from
        // the set.
        if (!m_file->gone)
            ::ioctl(m_file->fd, EVIOCRMFF, int(m_id));
        m_file->effects.remove(m_id);
    }

    InputResult upload()
    {
        if (m_file->gone)
            return InputError::InputLost;
        // On the first upload, m_id is -1, so the kernel assigns a new slot; later uploads pass
        // that slot's ID and update the effect in place.
        ff_effect effect = m_type == InputEffectType::ConstantForce
                               ? evdev::constantForceEffect(m_params.magnitude, m_params.gain, m_id)
                               : evdev::springEffect(m_params.condition, m_params.gain, m_id);
        if (::ioctl(m_file->fd, EVIOCSFF, &effect) < 0)
            return m_file->fail(errno);
        // The kernel writes the ID it assigned back into effect.id.
        m_id = effect.id;
        m_file->effects.insert(m_id);
        return InputError::Ok;
    }

    InputResult setParameters(const InputEffectParams &params, quint32 which) override
    {
        // Only the parts that `which` selects are copied; the axes and flags stay as they were at
        // creation. The effect is uploaded again every time.
        if (which & InputEffectTypeSpecific) {
            m_params.magnitude = params.magnitude;
            m_params.condition = params.condition;
        }
        if (which & InputEffectGain)
            m_params.gain = params.gain;
        const InputResult result = upload();
        if (!inputSucceeded(result) || !(which & InputEffectStart))
            return result;
        // The effect plays once, and only after the upload succeeded.
        return start(1, 0);
    }

    InputResult start(quint32 iterations, quint32 flags) override
    {
        Q_UNUSED(flags);
        // Iterations are clamped to the int32 range: 0xFFFFFFFF becomes 0x7FFFFFFF instead of
        // turning negative.
        return m_file->writeEvent(EV_FF, quint16(m_id),
                                  qint32(std::min<quint32>(iterations, 0x7FFFFFFF)));
    }

    InputResult stop() override { return m_file->writeEvent(EV_FF, quint16(m_id), 0); }

private:
    std::shared_ptr<DeviceFile> m_file;
    InputEffectType m_type;
    InputEffectParams m_params;
    // -1 until the first successful upload, then the kernel's ID.
    qint16 m_id = -1;
};

class EvdevDevice : public InputDeviceHandle
{
public:
    EvdevDevice(const Node &node, std::shared_ptr<DeviceFile> file)
        : m_node(node), m_file(std::move(file)), m_layout(evdev::layoutFor(node.caps))
    {
        // Every axis reports 0..InputAxisMaximum until setAxisRange gives it another range.
        m_ranges.fill({0, InputAxisMaximum});
    }

    InputResult setJoystickFormat() override { return InputError::Ok; }

    // Other programs keep reading the device whatever the level; it only decides force feedback.
    InputResult setCooperativeLevel(InputWindowHandle window, quint32 flags) override
    {
        Q_UNUSED(window);
        // The level can change only while unacquired; createEffect later requires InputExclusive
        // in it.
        if (m_acquired)
            return InputError::Failed;
        m_cooperation = flags;
        return InputError::Ok;
    }

    InputResult enumerateObjects(QList<InputObject> &objects) override
    {
        objects.clear();
        // Axis instances count only the axes present: with X absent and Y and Z present, Y is
        // instance 0 and Z is 1, while their offsets follow their slots. Hats are numbered the
        // same way; buttons use their index.
        int instance = 0;
        // Only the actuator, the first present axis, is marked as driving force feedback.
        const int actuator = ffbCapable() ? firstAxis() : -1;
        for (int axis = 0; axis < InputAxisCount; ++axis) {
            if (m_layout.axisCodes[size_t(axis)] < 0)
                continue;
            objects.append({InputObjectKind::Axis, axis, inputAxisOffset(axis),
                            inputObjectId(InputObjectKind::Axis, instance++), axis == actuator});
        }
        for (int b = 0; b < m_layout.buttonCodes.size(); ++b)
            objects.append({InputObjectKind::Button, b, inputButtonOffset(b),
                            inputObjectId(InputObjectKind::Button, b), false});
        for (int p = 0, instanceP = 0; p < InputPovCount; ++p) {
            if (m_layout.hats[size_t(p)])
                objects.append({InputObjectKind::Pov, p, inputPovOffset(p),
                                inputObjectId(InputObjectKind::Pov, instanceP++), false});
        }
        return InputError::Ok;
    }

    InputResult setAxisRange(quint32 objectId, qint32 minimum, qint32 maximum) override
    {
        QList<InputObject> objects;
        // Matching through enumerateObjects keeps the IDs numbered the same way as the caller saw
        // them.
        enumerateObjects(objects);
        for (const InputObject &object : std::as_const(objects)) {
            if (object.kind == InputObjectKind::Axis && object.id == objectId && minimum < maximum) {
                // The new range takes effect for values applied after this call; a stored axis
                // value is rescaled at its next event or synchronise. A range with minimum >=
                // maximum falls through to InvalidParameter.
                m_ranges[size_t(object.index)] = {minimum, maximum};
                return InputError::Ok;
            }
        }
        return InputError::InvalidParameter;
    }

    InputResult setAutoCenter(bool on) override
    {
        if (!m_node.caps.ff[FF_AUTOCENTER])
            return InputError::NotImplemented;
        // 0xFFFF asks for full-strength centring, and 0 turns it off.
        return m_file->writeEvent(EV_FF, FF_AUTOCENTER, on ? 0xFFFF : 0);
    }

    InputResult acquire() override
    {
        if (m_file->gone)
            return InputError::Unplugged;
        // The whole current state is read before acquiring, so getState has real values right
        // away; calling acquire again reads it again.
        const InputResult result = synchronise();
        if (!inputSucceeded(result))
            return m_file->gone ? InputError::Unplugged : result;
        m_acquired = true;
        return InputError::Ok;
    }

    InputResult unacquire() override
    {
        // Only a flag: the file stays open, and events keep queueing in the kernel.
        m_acquired = false;
        return InputError::Ok;
    }

    InputResult poll() override
    {
        if (m_file->gone)
            return InputError::InputLost;
        if (!m_acquired)
            return InputError::NotAcquired;
        bool dropped = false;
        input_event events[64];
        // Reading continues until EAGAIN, when the queue is empty; EINTR retries, a read of 0
        // means end of file, and any other error unacquires the device.
        for (;;) {
            const ssize_t length = ::read(m_file->fd, events, sizeof(events));
            if (length < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN)
                    break;
                m_acquired = false;
                m_file->fail(errno);
                return InputError::InputLost;
            }
            if (length == 0) {
                m_acquired = false;
                m_file->gone = true;
                return InputError::InputLost;
            }
            // Reads return whole events, 64 at most per call.
            const size_t count = size_t(length) / sizeof(input_event);
            for (size_t i = 0; i < count; ++i) {
                // SYN_DROPPED means the kernel's queue overflowed; the rest is still drained
                // before the full resynchronisation below.
                if (events[i].type == EV_SYN && events[i].code == SYN_DROPPED)
                    dropped = true;
                else if (events[i].type == EV_SYN && events[i].code == SYN_REPORT)
                    countReport();
                else
                    take(events[i]);
            }
        }
        // Events were lost: take the whole state from the kernel again.
        return dropped ? synchronise() : InputError::Ok;
    }

    InputResult getState(RawInputState &state) override
    {
        if (m_file->gone)
            return InputError::InputLost;
        if (!m_acquired)
            return InputError::NotAcquired;
        // No read happens here: the copy holds what the last poll or synchronise applied.
        state = m_state;
        return InputError::Ok;
    }

    InputResult getCapabilities(InputCapabilities &capabilities) override
    {
        capabilities.numAxes = m_layout.numAxes();
        capabilities.numButtons = int(m_layout.buttonCodes.size());
        capabilities.numPovs = m_layout.numPovs();
        capabilities.forceFeedback = ffbCapable();
        return InputError::Ok;
    }

    InputResult getDeviceInfo(InputDeviceIdentity &identity) override
    {
        identity = m_node.identity;
        return InputError::Ok;
    }

    InputResult sendForceFeedbackCommand(InputFfCommand command) override
    {
        if (!ffbCapable())
            return InputError::NotImplemented;
        // Every uploaded effect is stopped for any command; the first failed write returns,
        // leaving the rest playing.
        for (qint16 id : std::as_const(m_file->effects)) {
            const InputResult result = m_file->writeEvent(EV_FF, quint16(id), 0);
            if (!inputSucceeded(result))
                return result;
        }
        if (command == InputFfCommand::Reset && m_node.caps.ff[FF_GAIN])
            return m_file->writeEvent(EV_FF, FF_GAIN, 0xFFFF);
        return InputError::Ok;
    }

    InputResult createEffect(InputEffectType type, const InputEffectParams &params,
                             std::unique_ptr<InputEffectHandle> &effect) override
    {
        if (m_file->gone)
            return InputError::InputLost;
        if (!ffbCapable())
            return InputError::NotImplemented;
        // Effects require the device to be acquired at an exclusive level.
        if (!m_acquired || !(m_cooperation & InputExclusive))
            return InputError::NotAcquired;
        // Any type other than ConstantForce is uploaded as a spring.
        const int kernelType = type == InputEffectType::ConstantForce ? FF_CONSTANT : FF_SPRING;
        if (!m_node.caps.ff[size_t(kernelType)])
            return InputError::NotImplemented;
        if (!addressesActuator(params))
            return InputError::InvalidParameter;
        auto created = std::make_unique<EvdevEffect>(m_file, type, params);
        const InputResult result = created->upload();
        if (inputSucceeded(result))
            effect = std::move(created);
        return result;
    }

private:
    bool ffbCapable() const
    {
        // Force feedback needs write access, constant-force support and at least one effect slot.
        return m_file->writable && m_node.caps.ff[FF_CONSTANT] && m_node.effectSlots > 0;
    }

    int firstAxis() const
    {
        // X is preferred; otherwise the lowest present slot is used, and -1 if no axis is present.
        if (m_layout.axisCodes[InputAxisX] >= 0)
            return InputAxisX;
        const auto it = std::find_if(m_layout.axisCodes.cbegin(), m_layout.axisCodes.cend(),
                                     [](int code) { return code >= 0; });
        return it == m_layout.axisCodes.cend() ? -1 : int(it - m_layout.axisCodes.cbegin());
    }

    // The kernel drives the wheel's own axis only; every addressed axis must be that one.
    bool addressesActuator(const InputEffectParams &params) const
    {
        const int axis = firstAxis();
        // One or two axes may be addressed, but only the first is checked.
        if (axis < 0 || params.axisCount < 1 || params.axisCount > 2)
            return false;
        int instance = 0;
        // The instance counts the present axes below the actuator, as enumerateObjects does: with
        // X absent and Y the actuator, Y is instance 0.
        for (int a = 0; a < axis; ++a)
            instance += m_layout.axisCodes[size_t(a)] >= 0 ? 1 : 0;
        const quint32 address = (params.flags & InputEffectObjectIds)
                                    ? inputObjectId(InputObjectKind::Axis, instance)
                                    : inputAxisOffset(axis);
        return params.axes[0] == address;
    }

    InputResult synchronise()
    {
        for (int axis = 0; axis < InputAxisCount; ++axis) {
            const int code = m_layout.axisCodes[size_t(axis)];
            // Errors other than ENODEV are tolerated: readAbs keeps a range and the rest of the
            // device still reads.
            if (code >= 0 && !readAbs(code) && errno == ENODEV)
                return m_file->fail(errno);
        }
        // Hats are read from each hat code the device lists, since the layout has no codes for
        // them.
        for (int code = ABS_HAT0X; code <= ABS_HAT3Y; ++code) {
            if (m_node.caps.abs[size_t(code)] && !readAbs(code) && errno == ENODEV)
                return m_file->fail(errno);
        }
        unsigned char keys[(KEY_CNT + 7) / 8] = {};
        const int length = ::ioctl(m_file->fd, EVIOCGKEY(sizeof(keys)), keys);
        if (length < 0)
            return m_file->fail(errno);
        // Only the bytes the answer holds count: the rest of the buffer says nothing.
        std::bitset<KEY_CNT> down;
        // A kernel that fills fewer bytes leaves the higher keys released.
        evdev::setBits(down, keys, std::min(size_t(length), sizeof(keys)));
        for (int b = 0; b < m_layout.buttonCodes.size(); ++b)
            m_state.buttons[size_t(b)] = down[size_t(m_layout.buttonCodes.at(b))] ? 0x80 : 0x00;
        return InputError::Ok;
    }

    // An axis the device gives no range and value for keeps the last ones it had, at first the
    // whole raw range (a hat: -1..1, centred): the rest of the device still reads.
    bool readAbs(int code)
    {
        input_absinfo info{};
        if (::ioctl(m_file->fd, EVIOCGABS(code), &info) < 0) {
            auto &range = m_absRange[size_t(code)];
            // Only a range not yet learned (0..0 at first) gets the fallback: the first failure on
            // a hat code gives -1..1, while a range read earlier is kept.
            if (range.second <= range.first)
                range = evdev::hatForCode(code) >= 0 ? std::pair<qint32, qint32>(-1, 1)
                                                     : std::pair<qint32, qint32>(0, InputAxisMaximum);
            return false;
        }
        m_absRange[size_t(code)] = {info.minimum, info.maximum};
        // The value goes through apply, so it is scaled with the range just read.
        apply(EV_ABS, quint16(code), info.value);
        return true;
    }

    // The kernel sends only what changed, so a report carries just the axes that moved.
    void take(const input_event &event)
    {
        apply(event.type, event.code, event.value);
        const int axis = event.type == EV_ABS ? m_layout.axisForCode(event.code) : -1;
        // Only axes that have a slot are marked; hats and unmapped codes are not counted.
        if (axis >= 0)
            m_inReport[size_t(axis)] = true;
    }

    void countReport()
    {
        // Each axis that moved within this report gets its counter incremented once; the others
        // keep their counts.
        for (size_t axis = 0; axis < m_inReport.size(); ++axis) {
            if (m_inReport[axis])
                ++m_state.axisReports[axis];
        }
        m_inReport.fill(false);
    }

    void apply(quint16 type, quint16 code, qint32 value)
    {
        if (type == EV_KEY) {
            const int button = m_layout.buttonForCode(code);
            // Pressed buttons read 0x80 and released ones 0x00; codes the layout does not map are
            // ignored.
            if (button >= 0)
                m_state.buttons[size_t(button)] = value ? 0x80 : 0x00;
            return;
        }
        // Codes of ABS_CNT or more would index past the arrays.
        if (type != EV_ABS || code >= ABS_CNT)
            return;
        // The raw value of every code is kept, so a hat can combine both of its codes.
        m_absValue[code] = value;
        const auto [minimum, maximum] = m_absRange[code];
        const int axis = m_layout.axisForCode(code);
        if (axis >= 0) {
            const auto [low, high] = m_ranges[size_t(axis)];
            // The value is rescaled from the kernel's range for the code to the range set for its
            // slot.
            m_state.axes[size_t(axis)] = evdev::scaleAxis(value, minimum, maximum, low, high);
            return;
        }
        const int hat = evdev::hatForCode(code);
        if (hat < 0)
            return;
        const auto direction = [this](int hatCode) {
            const auto [low, high] = m_absRange[size_t(hatCode)];
            return evdev::hatDirection(m_absValue[size_t(hatCode)], low, high);
        };
        // Hat h uses codes ABS_HAT0X + 2h and the next one: hat 1 reads ABS_HAT1X and ABS_HAT1Y.
        const int xCode = ABS_HAT0X + hat * 2;
        m_state.povs[size_t(hat)] = evdev::hatAngle(direction(xCode), direction(xCode + 1));
    }

    Node m_node;
    std::shared_ptr<DeviceFile> m_file;
    evdev::Layout m_layout;
    std::array<std::pair<qint32, qint32>, InputAxisCount> m_ranges;
    // Indexed by kernel code; {0, 0} until read.
    std::array<std::pair<qint32, qint32>, ABS_CNT> m_absRange{};
    std::array<qint32, ABS_CNT> m_absValue{};
    RawInputState m_state;
    std::array<bool, InputAxisCount> m_inReport{}; // axes the report being read has carried
    bool m_acquired = false;
    quint32 m_cooperation = 0;
};

class EvdevContext : public InputContext
{
public:
    QList<InputDeviceIdentity> enumerateDevices() override
    {
        QList<InputDeviceIdentity> list;
        // Each listing scans again and replaces the map of known nodes.
        for (const Node &node : scanNodes())
            list.append(node.identity);
        return list;
    }

    // Opens the node the last listing found the device on, and no other: a device that has moved
    // since (plugged in again) is found by the next listing, which a run makes off the tick's
    // thread, as opening every node here would hold the tick.
    InputResult createDevice(const QUuid &instanceGuid,
                             std::unique_ptr<InputDeviceHandle> &device) override
    {
        QString known;
        {
            // The path is copied under the lock, and the lock is released before any file is
            // opened.
            QMutexLocker locker(&knownLock());
            known = knownNodes().value(instanceGuid);
        }
        if (known.isEmpty())
            return InputError::DeviceNotFound;
        auto file = std::make_shared<DeviceFile>();
        file->fd = openNode(known, &file->writable);
        // A node that has vanished gives DeviceNotFound; other errors, such as lack of permission,
        // are mapped from errno.
        if (file->fd < 0)
            return errno == ENOENT ? InputError::DeviceNotFound : evdev::resultFromErrno(errno);
        Node node;
        // Another device may have that number now.
        if (!describe(file->fd, known, node) || node.identity.instanceGuid != instanceGuid)
            return InputError::DeviceNotFound;
        // The device takes the freshly described node; on the early returns above, `file` closes
        // the descriptor as it goes.
        device = std::make_unique<EvdevDevice>(node, std::move(file));
        return InputError::Ok;
    }
};

} // namespace

std::unique_ptr<InputContext> EvdevInputBackend::createContext()
{
    // Each context is new; the only state contexts share is the map of known nodes.
    return std::make_unique<EvdevContext>();
}

} // namespace corvane
