#pragma once
// The default home folder of the program: absolute, in native separators,
// created when missing. The system's is the user's data folder followed by
// "/KeloMobile".
#include "platform/service.h"

#include <QString>

namespace platform {

class IHomeDir {
public:
    virtual ~IHomeDir() = default;
    // The folder text; the folder is created (with its parents) when it does
    // not exist. Empty when the folder is unknown.
    virtual QString DefaultHomeDir() const = 0;
};

std::shared_ptr<IHomeDir> HomeDir();
std::shared_ptr<IHomeDir> InstallHomeDir(std::shared_ptr<IHomeDir> homeDir);
using ScopedHomeDir = ScopedService<IHomeDir, InstallHomeDir>;

// A home folder at a given place (a device set up by hand, a test).
std::shared_ptr<IHomeDir> MakeFixedHomeDir(const QString& folder);

} // namespace platform
