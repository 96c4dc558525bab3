/*
 * An in-memory controller whose constructor normalises the spec and centres the axes it has, whose
 * setters write the raw state that state() returns, and whose finish() records every call and can
 * turn its answer into a failure. The constructor keeps only valid axis slots, clamps the button
 * and hat counts, and fills in a missing product name and product GUID. unplug() and detach() drop
 * every acquisition and stop loaded effects. A rule added by failWhen() or failStep() stays in
 * order until its count runs out. clearFailures() removes all rules.
 */
#include "platform/input/virtualinputdevice.h"

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Axes a device with n axes has, in the order controllers usually report them.
constexpr int kAxisOrder[InputAxisCount] = {InputAxisX,  InputAxisY,  InputAxisZ,
                                            InputAxisRx, InputAxisRy, InputAxisRz,
                                            InputAxisSlider0, InputAxisSlider1};

} // namespace

VirtualDeviceSpec::VirtualDeviceSpec(const QString &name, int axes, int buttons, int povs, bool ffb)
    : instanceName(name), numAxes(axes), numButtons(buttons), numPovs(povs), forceFeedback(ffb)
{
}

VirtualInputDevice::VirtualInputDevice(const VirtualDeviceSpec &spec) : m_spec(spec)
{
    // Slots index m_state.axes, so out-of-range indexes go before anything reads them.
    m_spec.axisSlots.removeIf([](int axis) { return axis < 0 || axis >= InputAxisCount; });
    if (m_spec.axisSlots.isEmpty()) {
        // The clamp keeps the loop inside kAxisOrder: numAxes 10 takes all 8 axes, and -1 takes
        // none.
        for (int i = 0; i < std::clamp(m_spec.numAxes, 0, InputAxisCount); ++i)
            m_spec.axisSlots.append(kAxisOrder[i]);
    }
    // The count is taken from the slots, so explicit slots override the numAxes asked for.
    // Duplicate slots are kept, and each one counts.
    m_spec.numAxes = int(m_spec.axisSlots.size());
    m_spec.numButtons = std::clamp(m_spec.numButtons, 0, InputButtonCount);
    m_spec.numPovs = std::clamp(m_spec.numPovs, 0, InputPovCount);
    if (m_spec.productName.isEmpty())
        m_spec.productName = m_spec.instanceName;
    // Only the product GUID is derived here; the instance GUID stays as given.
    if (m_spec.productGuid.isNull())
        m_spec.productGuid = inputProductGuid(m_spec.vendorId, m_spec.productId);
    // Present axes start at their centre; absent ones read 0 as on real hardware.
    for (int axis : std::as_const(m_spec.axisSlots))
        m_state.axes[size_t(axis)] = 32767;
}

InputDeviceIdentity VirtualInputDevice::identity() const
{
    return {m_spec.instanceGuid, m_spec.productGuid, m_spec.instanceName, m_spec.productName};
}

InputCapabilities VirtualInputDevice::capabilities() const
{
    return {m_spec.numAxes, m_spec.numButtons, m_spec.numPovs, m_spec.forceFeedback};
}

QList<InputObject> VirtualInputDevice::objects() const
{
    QList<InputObject> list;
    // Axes come first in slot order, then buttons, then hats. An axis object's id uses its
    // position in the slot list, while its instance is the axis index itself.
    for (int i = 0; i < m_spec.numAxes; ++i) {
        const int axis = m_spec.axisSlots.at(i);
        list.append({InputObjectKind::Axis, axis, inputAxisOffset(axis),
                     inputObjectId(InputObjectKind::Axis, i),
                     m_spec.forceFeedback && m_spec.ffActuators.contains(axis)});
    }
    for (int b = 0; b < m_spec.numButtons; ++b)
        list.append({InputObjectKind::Button, b, inputButtonOffset(b),
                     inputObjectId(InputObjectKind::Button, b), false});
    for (int p = 0; p < m_spec.numPovs; ++p)
        list.append({InputObjectKind::Pov, p, inputPovOffset(p),
                     inputObjectId(InputObjectKind::Pov, p), false});
    return list;
}

void VirtualInputDevice::setAxisRaw(int axis, qint32 raw)
{
    if (axis >= 0 && axis < InputAxisCount) {
        // Out-of-range axes are ignored and not counted. Every accepted set is counted in
        // axisReports, even one that repeats the value.
        m_state.axes[size_t(axis)] = std::clamp(raw, 0, InputAxisMaximum);
        ++m_state.axisReports[size_t(axis)];
    }
}

void VirtualInputDevice::setAxis(int axis, float value)
{
    const double v = std::clamp(double(value), -1.0, 1.0);
    // Maps -1..1 onto 0..65535. For example, -1 gives 0, 1 gives lround(65535.0) = 65535, and 0
    // gives lround(32767.5) = 32768, because lround rounds halves away from zero.
    setAxisRaw(axis, qint32(std::lround((v + 1.0) * 32767.5)));
}

void VirtualInputDevice::setButton(int button, bool down)
{
    // A held button reads 0x80 and a released one reads 0x00.
    setButtonByte(button, down ? 0x80 : 0x00);
}

void VirtualInputDevice::setButtonByte(int button, quint8 byte)
{
    if (button >= 0 && button < InputButtonCount) {
        m_state.buttons[size_t(button)] = byte;
    }
}

void VirtualInputDevice::setPov(int pov, quint32 hundredths)
{
    if (pov >= 0 && pov < InputPovCount) {
        m_state.povs[size_t(pov)] = hundredths;
    }
}

void VirtualInputDevice::centrePov(int pov)
{
    setPov(pov, InputPovCentred);
}

void VirtualInputDevice::unplug()
{
    // Unplugging releases every acquisition and the exclusive owner, and marks each effect
    // stopped. Effects stay loaded.
    m_plugged = false;
    ++m_generation;
    m_acquiredHandles = 0;
    m_exclusiveOwner = nullptr;
    for (const auto &effect : m_effects)
        effect->playing = false;
}

void VirtualInputDevice::replug()
{
    // Only presence comes back; acquisitions stay released. A detached device stays unplugged,
    // because isPlugged also needs m_attached, which nothing here sets again.
    m_plugged = true;
}

void VirtualInputDevice::detach()
{
    unplug();
    m_attached = false;
}

void VirtualInputDevice::failWhen(CallFilter filter, InputResult result, int times)
{
    // A times of 0 adds a rule that never matches, since finish skips rules with nothing
    // remaining.
    m_rules.append({std::move(filter), result, times});
}

void VirtualInputDevice::failStep(VirtualInputStep step, InputResult result, int times)
{
    failWhen([step](const VirtualInputCall &call) { return call.step == step; }, result, times);
}

void VirtualInputDevice::clearFailures()
{
    m_rules.clear();
}

QList<VirtualInputCall> VirtualInputDevice::calls(VirtualInputStep step) const
{
    QList<VirtualInputCall> list;
    for (const VirtualInputCall &call : m_calls) {
        if (call.step == step)
            list.append(call);
    }
    return list;
}

int VirtualInputDevice::callCount(VirtualInputStep step) const
{
    // This count includes Poll and GetState calls, which finish counts but does not record.
    return m_callCounts[size_t(step)];
}

void VirtualInputDevice::clearCalls()
{
    m_calls.clear();
    // Failure rules survive this; only the record and the counts are cleared.
    m_callCounts.fill(0);
}

QList<VirtualEffect> VirtualInputDevice::effects() const
{
    QList<VirtualEffect> list;
    for (const auto &effect : m_effects)
        list.append(*effect);
    return list;
}

std::optional<VirtualEffect> VirtualInputDevice::effect(InputEffectType type) const
{
    // Answers the first loaded effect of that type, in load order.
    for (const auto &effect : m_effects) {
        if (effect->type == type)
            return *effect;
    }
    return std::nullopt;
}

InputResult VirtualInputDevice::finish(VirtualInputCall call, InputResult result)
{
    // Rules only replace a successful answer. The first rule in order that still has uses left and
    // whose filter matches wins.
    if (inputSucceeded(result)) {
        for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
            if (it->remaining == 0 || !it->filter(call))
                continue;
            result = it->result;
            // A positive count runs down, and the rule is erased at zero; a negative count never
            // runs out. The break right after the erase keeps the loop from using the invalidated
            // iterator.
            if (it->remaining > 0 && --it->remaining == 0)
                m_rules.erase(it);
            break;
        }
    }
    call.result = result;
    ++m_callCounts[size_t(call.step)];
    // Reads are counted but not recorded, so repeated polling cannot push other calls out of the
    // record.
    if (call.step == VirtualInputStep::Poll || call.step == VirtualInputStep::GetState)
        return result;
    // The oldest call goes first. For example, the 1025th recorded call drops the 1st.
    if (m_calls.size() >= MaxRecordedCalls)
        m_calls.removeFirst();
    m_calls.append(call);
    return result;
}

} // namespace corvane
