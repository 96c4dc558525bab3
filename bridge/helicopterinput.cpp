/*
 * Turns the joystick, collective lever and pedal readings into the helicopter's four controls and
 * the channel values sent for them. heliControls reads each device through the reading helpers,
 * which fall back to 0 or to the lever's low end when a device or axis is absent, and shapes each
 * reading with processAxis. The collective passes through curve5 when the pitch curve is on.
 * heliOutput then applies the rate and converts to CRSF values. Each function only reads the
 * config and device state and keeps no state of its own.
 */
#include "bridge/helicopterinput.h"

#include <QtGlobal>

#include "bridge/axisresponse.h"
#include "bridge/crsfprotocol.h"
#include "bridge/inputdevice.h"

namespace corvane {

float heliAxisReading(const InputDevice *device, int axis)
{
    return (device && axis >= 0 && device->isConnected()) ? device->axis(axis) : 0.0f;
}

float heliCentredReading(const InputDevice *device, int axis)
{
    return (device && axis >= 0 && device->isConnected()) ? device->centredAxis(axis) : 0.0f;
}

bool heliAxisMissing(const InputDevice *device, int axis)
{
    return device && axis >= 0 && device->isConnected() && !device->hasAxis(axis);
}

float heliLeverReading(const AxisConfig &throttle, const InputDevice *device, int axis)
{
    // A lever lost or never there is not at the middle of its travel, where 0 would put it.
    // The live latch reads an untouched axis as -1, which a reversed lever takes for its top.
    if (device && axis >= 0 && device->isConnected() && device->hasAxis(axis) && device->isAxisLive(axis))
        return device->axis(axis);
    return heliLeverLowEnd(throttle);
}

// Calibrated, the low end is the recorded inputMin, or inputMax for a reversed lever.
// Uncalibrated, it is the raw extreme, -1 or 1 when reversed.
float heliLeverLowEnd(const AxisConfig &throttle)
{
    if (throttle.useCalibration)
        return throttle.inverted ? throttle.inputMax : throttle.inputMin;
    return throttle.inverted ? 1.0f : -1.0f;
}

float heliPedalMix(float left, float right)
{
    // Each pedal is taken to a 0..1 press and the left press is subtracted from the right. Both
    // released (-1, -1) gives 0, right fully down (-1, 1) gives 1, and both fully down also gives
    // 0.
    return qBound(-1.0f, (right + 1.0f) * 0.5f - (left + 1.0f) * 0.5f, 1.0f);
}

float heliRudderReading(const HelicopterConfig::Pedals &pedals, const InputDevice *device)
{
    // A split pair needs a second axis. With axis2 negative, the single axis is read as a centred
    // control even when differential is set.
    if (pedals.differential && pedals.axis2 >= 0)
        return heliPedalMix(heliAxisReading(device, pedals.axis), heliAxisReading(device, pedals.axis2));
    return heliCentredReading(device, pedals.axis);
}

float curve5(const HeliCurve &curve, float x)
{
    // Example: x = 0.6 gives t = 2.4, i = 2, and y = p2 + (p3 - p2) * 0.4. At x = 1, t = 4, so the
    // early return below avoids reading a sixth point.
    const float t = qBound(0.0f, x, 1.0f) * 4.0f;
    const int i = static_cast<int>(t);
    if (i >= 4)
        return curve.points[4];
    const float y
        = curve.points[i] + (curve.points[i + 1] - curve.points[i]) * (t - static_cast<float>(i));
    return qBound(0.0f, y, 1.0f);
}

float heliLeverShare(const AxisConfig &throttle, float raw)
{
    // A copy whose output spans 0..1, so the share ignores the collective range set in the config.
    AxisConfig fullRange = throttle;
    fullRange.minOutput = 0.0f;
    fullRange.maxOutput = 1.0f;
    return processAxis(fullRange, raw, false);
}

float heliCollective(const HelicopterConfig &config, float raw)
{
    if (config.fly.pitchCurve.enabled)
        return curve5(config.fly.pitchCurve, heliLeverShare(config.calibration.throttle, raw));
    return processAxis(config.calibration.throttle, raw, false);
}

HeliControls heliControls(const HelicopterConfig &config, const InputDevice *joystick,
                          const InputDevice *throttle, const InputDevice *pedals)
{
    const HelicopterConfig::Inputs &in = config.inputs;
    const HelicopterConfig::Calibration &cal = config.calibration;
    // Read once so the collective and leverShare come from the same reading.
    const float lever = heliLeverReading(cal.throttle, throttle, in.throttle.axis);
    HeliControls controls;
    controls.roll = processAxis(cal.roll, heliCentredReading(joystick, in.joystick.xAxis), true);
    controls.pitch = processAxis(cal.pitch, heliCentredReading(joystick, in.joystick.yAxis), true);
    controls.collective = heliCollective(config, lever);
    controls.yaw = processAxis(cal.rudder, heliRudderReading(in.pedals, pedals), true);
    controls.leverShare = heliLeverShare(cal.throttle, lever);
    return controls;
}

HeliOutput heliOutput(const HeliControls &controls, float rate)
{
    HeliOutput out;
    // The collective is not scaled by the rate. For example, rate 0.5 and roll 0.8 give shaped
    // roll 0.4.
    out.shaped = {controls.roll * rate, controls.pitch * rate, controls.collective, controls.yaw * rate};
    out.values = {CrsfProtocol::bipolarToCrsf(out.shaped[0]), CrsfProtocol::bipolarToCrsf(out.shaped[1]),
                  CrsfProtocol::unipolarToCrsf(out.shaped[2]), CrsfProtocol::bipolarToCrsf(out.shaped[3])};
    return out;
}

} // namespace corvane
