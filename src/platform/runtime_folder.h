#pragma once
// The user's private runtime folder. The names that processes of one session
// share (named events, instance sockets) are scoped to it. The system's is
// $XDG_RUNTIME_DIR when it is a private folder of the user, else
// "/tmp/kelo-<uid>" (created 0700 and checked to belong to the user and to be
// closed to others); a child process finds its parent's through
// $XDG_RUNTIME_DIR.
// Free of Qt.
#include "platform/service.h"

#include <string>

namespace platform {

class IRuntimeFolder {
public:
    virtual ~IRuntimeFolder() = default;
    // Empty when no private folder can be had.
    virtual std::string UserRuntimeFolder() const = 0;
};

std::shared_ptr<IRuntimeFolder> RuntimeFolder();
std::shared_ptr<IRuntimeFolder> InstallRuntimeFolder(std::shared_ptr<IRuntimeFolder> folder);
using ScopedRuntimeFolder = ScopedService<IRuntimeFolder, InstallRuntimeFolder>;

// A folder given beforehand (a test, a child told its parent's folder): it is
// answered only while it is a private folder of the user.
std::shared_ptr<IRuntimeFolder> MakeFixedRuntimeFolder(const std::string& folder);

// A short stable tag of the runtime folder in use (hex of a hash of its path).
std::string RuntimeFolderTag();

} // namespace platform
