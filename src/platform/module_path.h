#pragma once
// The path of the running program's own file.
#include "platform/service.h"

#include <QString>

namespace platform {

class IModulePath {
public:
    virtual ~IModulePath() = default;
    // Absolute path of the running program's file; empty when it cannot be read.
    virtual QString ModuleFilePath() const = 0;
};

std::shared_ptr<IModulePath> ModulePath();
std::shared_ptr<IModulePath> InstallModulePath(std::shared_ptr<IModulePath> modulePath);
using ScopedModulePath = ScopedService<IModulePath, InstallModulePath>;

// The folder of the running program's file (through the service in use);
// empty when unknown.
QString ModuleDir();

} // namespace platform
