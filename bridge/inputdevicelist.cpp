#include "bridge/inputdevicelist.h"

#include <utility>

namespace corvane {

InputDeviceList::InputDeviceList(std::function<bool()> busy, QObject *parent)
    : DeviceList(std::move(busy), parent)
{
}

std::function<QList<InputDeviceInfo>()> InputDeviceList::lister() const
{
    // The backend of now: a test may serve the process from another one before the listing runs.
    InputBackend *backend = InputBackend::instance();
    return [backend] { return InputDevice::enumerateDevices(backend); };
}

bool InputDeviceList::listsOffThread() const
{
    return InputBackend::instance()->listsOffThread();
}

} // namespace corvane
