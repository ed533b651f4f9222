#include "platform/special_folders.h"

namespace platform {

// A machine without removable storage: drivers in the usual library folder,
// never a storage card.
std::shared_ptr<ISpecialFolders> MakeSystemSpecialFolders()
{
    return MakeFixedSpecialFolders(QStringLiteral("/usr/lib"), QStringList());
}

} // namespace platform
