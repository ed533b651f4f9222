#pragma once
// The user's private runtime folder: $XDG_RUNTIME_DIR when it is a private
// folder of the user, else "/tmp/kelo-<uid>" (created 0700 and checked to
// belong to the user and to be closed to others). The names that processes
// of one session share (named events, instance sockets) are scoped to it.
// Free of Qt.
#include <string>

namespace platform {

// Empty when no private folder can be had.
std::string UserRuntimeFolder();

// A short stable tag of the runtime folder (hex of a hash of its path).
std::string RuntimeFolderTag();

} // namespace platform
