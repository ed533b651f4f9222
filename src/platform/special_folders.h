#pragma once
// Special folders of the device: the system folder that holds device
// drivers, and the storage cards.
#include "platform/service.h"

#include <QString>
#include <QStringList>

namespace platform {

class ISpecialFolders {
public:
    virtual ~ISpecialFolders() = default;
    // The folder in which device drivers are looked for by bare name.
    virtual QString SystemFolder() const = 0;
    // The storage cards (absolute folder paths), in mount order: mounted
    // volumes the user can see and write to whose medium can be taken out
    // (IsStorageCard). A read-only or system mount never is one.
    virtual QStringList StorageCards() const = 0;
};

std::shared_ptr<ISpecialFolders> SpecialFolders();
std::shared_ptr<ISpecialFolders> InstallSpecialFolders(std::shared_ptr<ISpecialFolders> folders);
using ScopedSpecialFolders = ScopedService<ISpecialFolders, InstallSpecialFolders>;

// A mounted volume as the storage-card test sees it.
struct MountedVolume {
    QString root;     // the mount point
    QString device;   // "/dev/sdb1", or the source of a mount without a device
    bool readOnly = false;
    bool writable = false; // the user may create files at the root
};

// True when the volume is a storage card: mounted where the user finds
// removable media (below /media, /run/media or /mnt), writable, and on a
// removable block device (IsRemovableBlockDevice).
bool IsStorageCard(const MountedVolume& volume, const QString& sysfsRoot);

// True when the block device's medium can be taken out: a memory card, a
// device on USB, or a disk that sysfs (under sysfsRoot, normally "/sys")
// marks removable.
bool IsRemovableBlockDevice(const QString& device, const QString& sysfsRoot);

// Folders known beforehand (a device set up by hand, a test).
std::shared_ptr<ISpecialFolders> MakeFixedSpecialFolders(const QString& systemFolder, const QStringList& storageCards);

// The machine's own: mounted removable volumes (special_folders_linux.cpp),
// or none on a machine built without them (special_folders_none.cpp).
std::shared_ptr<ISpecialFolders> MakeSystemSpecialFolders();

} // namespace platform
