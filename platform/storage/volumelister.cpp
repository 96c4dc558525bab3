/*
 * Lists the mounted volumes for the rest of the program, or, once a test has installed entries
 * with setFixedVolumes, those entries until useSystemVolumes. The installed list and its lock are
 * function statics, so every caller on every thread sees the same list.
 */
#include "platform/storage/volumelister.h"

#include <QMutex>
#include <QStorageInfo>

#include <optional>

namespace corvane {

namespace {

// A worker may list while a test installs its entries.
QMutex &fixedVolumesLock()
{
    static QMutex lock;
    return lock;
}

std::optional<QList<VolumeEntry>> &fixedVolumes()
{
    static std::optional<QList<VolumeEntry>> volumes;
    return volumes;
}

} // namespace

QList<VolumeEntry> VolumeLister::availableVolumes()
{
    {
        const QMutexLocker locker(&fixedVolumesLock());
        // An installed empty list still counts here: the optional is set, so no system volume is
        // listed.
        if (fixedVolumes())
            return *fixedVolumes();
    }
    return systemVolumes();
}

QList<VolumeEntry> VolumeLister::systemVolumes()
{
    QList<VolumeEntry> entries;
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    entries.reserve(volumes.size());
    for (const QStorageInfo &volume : volumes) {
        // Volumes that are invalid or not ready are left out of the list.
        if (volume.isValid() && volume.isReady())
            entries.append({ volume.name(), volume.rootPath() });
    }
    return entries;
}

void VolumeLister::setFixedVolumes(const QList<VolumeEntry> &volumes)
{
    const QMutexLocker locker(&fixedVolumesLock());
    fixedVolumes() = volumes;
}

void VolumeLister::useSystemVolumes()
{
    const QMutexLocker locker(&fixedVolumesLock());
    fixedVolumes().reset();
}

} // namespace corvane
