// glib's headers name members "signals": they come before Qt's, which make that a keyword.
#ifdef OSTRA_BENCH_UMOCKDEV
#include <umockdev.h>
#endif

#include "bench/fakeinputnodes.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

#include <unistd.h>

#include "support/evdevdevices.h"

namespace benchinput {

bool fakeInputNodes(int count)
{
#ifdef OSTRA_BENCH_UMOCKDEV
    if (!qEnvironmentVariable("LD_PRELOAD").contains(QLatin1String("libumockdev-preload"))) {
        std::fprintf(stderr, "cadenceprobe: --input-nodes needs umockdev-wrapper before the probe\n");
        return false;
    }
    // Both live as long as the process: the nodes are read until it ends.
    UMockdevTestbed *bed = umockdev_testbed_new();
    static QTemporaryDir files;
    for (int number = 0; number < count; ++number) {
        // Odd numbers make mice and even numbers keyboards: with a count of 3, event0 and event2
        // are keyboards and event1 a mouse.
        const ostratest::EvdevDeviceSpec spec = number % 2 ? ostratest::EvdevDeviceSpec::mouse()
                                                           : ostratest::EvdevDeviceSpec::keyboard();
        const QString ioctls = files.filePath(QStringLiteral("event%1.ioctl").arg(number));
        QFile file(ioctls);
        // A failed open or write returns false at once, leaving the nodes already made in the
        // testbed.
        if (!file.open(QIODevice::WriteOnly) || file.write(spec.ioctlText(number)) < 0)
            return false;
        file.close();
        const QByteArray node = "/dev/input/event" + QByteArray::number(number);
        GError *error = nullptr;
        // The ioctl file is loaded only when the device was added, so at most one call sets
        // `error`.
        const bool added = umockdev_testbed_add_from_string(bed, spec.umockdevText(number).constData(), &error)
                           && umockdev_testbed_load_ioctl(bed, node.constData(), QFile::encodeName(ioctls).constData(),
                                                          &error);
        if (error) {
            std::fprintf(stderr, "cadenceprobe: umockdev: %s\n", error->message);
            g_error_free(error);
        }
        // Even when both calls succeed, the node must also be visible at its /dev path before the
        // next one is made.
        if (!added || ::access(node.constData(), F_OK) != 0)
            return false;
    }
    return true;
#else
    // Without umockdev the count has no use, and the call always fails.
    Q_UNUSED(count);
    std::fprintf(stderr, "cadenceprobe: built without umockdev: --input-nodes is not available\n");
    return false;
#endif
}

} // namespace benchinput
