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
    // Mounted removable volumes (absolute folder paths), in mount order.
    virtual QStringList StorageCards() const = 0;
};

std::shared_ptr<ISpecialFolders> SpecialFolders();
std::shared_ptr<ISpecialFolders> InstallSpecialFolders(std::shared_ptr<ISpecialFolders> folders);
using ScopedSpecialFolders = ScopedService<ISpecialFolders, InstallSpecialFolders>;

// Folders known beforehand (a device set up by hand, a test).
std::shared_ptr<ISpecialFolders> MakeFixedSpecialFolders(const QString& systemFolder, const QStringList& storageCards);

// The machine's own: mounted removable volumes (special_folders_linux.cpp),
// or none on a machine built without them (special_folders_none.cpp).
std::shared_ptr<ISpecialFolders> MakeSystemSpecialFolders();

} // namespace platform
