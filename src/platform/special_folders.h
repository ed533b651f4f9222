#pragma once
// Special folders of the device: the system folder that holds device
// drivers, and the storage cards. A test replaces
// the service through SetSpecialFolders.
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {

class SpecialFolders
{
public:
    virtual ~SpecialFolders() = default;
    // The folder in which device drivers are looked for by bare name.
    virtual QString SystemFolder() const;
    // Mounted removable volumes (absolute folder paths), in mount order.
    virtual QStringList StorageCards() const;
};

// The service in use (the Linux one unless replaced).
const SpecialFolders& GetSpecialFolders();
// Replaces the service; an empty pointer restores the Linux one.
void SetSpecialFolders(std::shared_ptr<SpecialFolders> folders);

} // namespace platform
