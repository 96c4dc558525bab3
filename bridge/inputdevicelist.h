#pragma once

#include "bridge/inputdevice.h"
#include "platform/process/devicelisting.h"

namespace corvane {

// The attached game controllers as last listed. A listing opens every event device of the
// system; a backend that lists only on its own thread lists in a later pass of this one.
class InputDeviceList : public DeviceList<InputDeviceInfo>
{
public:
    InputDeviceList(std::function<bool()> busy, QObject *parent);

protected:
    std::function<QList<InputDeviceInfo>()> lister() const override;
    bool listsOffThread() const override;
};

} // namespace corvane
