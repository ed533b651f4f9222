#pragma once
// The surroundings the core components expect, set up for one test: the
// application's names, and the registry, the home folder and the special
// folders (by default a machine without storage cards) replaced by ones in a
// temporary folder. Everything replaced is put back when the object goes; a
// fixture keeps it before its components, so that they are gone first.
#include "platform/home_dir.h"
#include "platform/registry.h"
#include "platform/special_folders.h"
#include "testkit/temp_files.h"

#include <QString>

#include <memory>

namespace testkit {

class CoreEnvironment {
public:
    // With the driver folder in use and no storage cards.
    CoreEnvironment();
    explicit CoreEnvironment(std::shared_ptr<platform::ISpecialFolders> folders);
    ~CoreEnvironment();
    CoreEnvironment(const CoreEnvironment&) = delete;
    CoreEnvironment& operator=(const CoreEnvironment&) = delete;

    // False when the temporary folder could not be made.
    bool IsValid() const { return folder_.IsValid(); }
    const TempFolder& Folder() const { return folder_; }
    // The temporary folder, or a path inside it. "registry" holds the
    // registry and "data/KeloMobile" is the home folder.
    QString Path() const { return folder_.Path(); }
    QString Path(const QString& relative) const { return folder_.Path(relative); }

    platform::IRegistry& Registry() const { return *registry_; }

private:
    TempFolder folder_;
    QString oldOrganization_, oldApplication_;
    platform::ScopedRegistry registry_;
    platform::ScopedHomeDir home_;
    platform::ScopedSpecialFolders folders_;
};

} // namespace testkit
