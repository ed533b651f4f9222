/*
 * Finds the runtime folder that session names are scoped to, and derives a tag from its path. Both
 * kinds of folder pass PrivateFolder() at each request, so a folder whose owner or mode changes
 * later is no longer answered. An empty string means that there is none.
 */
#include "platform/runtime_folder.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace platform {
namespace {

// A folder that exists, is a real folder (not a link), belongs to the user
// and is closed to others.
bool PrivateFolder(const std::string& path)
{
    // lstat() describes a link itself and not its target, so a link fails the folder test below.
    // Of the modes, 0700 passes, while 0750 leaves 050 under the mask and fails.
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

class SessionRuntimeFolder : public IRuntimeFolder {
public:
    std::string UserRuntimeFolder() const override
    {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        if (runtime && *runtime == '/' && PrivateFolder(runtime))
            return runtime;
        const std::string own = "/tmp/kelo-" + std::to_string(unsigned(geteuid()));
        // A folder left by an earlier process is accepted here, but mkdir() does not change its
        // owner or mode, so it is checked below like a new one.
        if (mkdir(own.c_str(), 0700) != 0 && errno != EEXIST)
            return std::string();
        return PrivateFolder(own) ? own : std::string();
    }
};

class FixedRuntimeFolder : public IRuntimeFolder {
public:
    explicit FixedRuntimeFolder(const std::string& folder) : folder_(folder) {}
    std::string UserRuntimeFolder() const override
    {
        return !folder_.empty() && folder_[0] == '/' && PrivateFolder(folder_) ? folder_ : std::string();
    }

private:
    const std::string folder_;
};

ServiceSlot<IRuntimeFolder>& Slot()
{
    static ServiceSlot<IRuntimeFolder>* const slot = new ServiceSlot<IRuntimeFolder>(
        []() -> std::shared_ptr<IRuntimeFolder> { return std::make_shared<SessionRuntimeFolder>(); });
    return *slot;
}

} // namespace

std::shared_ptr<IRuntimeFolder> RuntimeFolder()
{
    return Slot().Get();
}

std::shared_ptr<IRuntimeFolder> InstallRuntimeFolder(std::shared_ptr<IRuntimeFolder> folder)
{
    return Slot().Install(std::move(folder));
}

std::shared_ptr<IRuntimeFolder> MakeFixedRuntimeFolder(const std::string& folder)
{
    return std::make_shared<FixedRuntimeFolder>(folder);
}

std::string RuntimeFolderTag()
{
    // This is 32-bit FNV-1a over the path's bytes. Without a folder the loop does not run and the
    // tag is "811c9dc5", not empty.
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : RuntimeFolder()->UserRuntimeFolder()) {
        hash ^= c;
        hash *= 16777619u;
    }
    // Eight hex digits, padded with zeros, and the final null.
    char text[9];
    std::snprintf(text, sizeof text, "%08x", unsigned(hash));
    return text;
}

} // namespace platform
