#pragma once
// Opening a file with its default action, detached: the program does not
// wait for what is started. Always an argument list, never a shell string.
#include "platform/service.h"

#include <QString>
#include <QStringList>

namespace platform {

class IShellLauncher {
public:
    virtual ~IShellLauncher() = default;
    // Starts program with the arguments, detached; true when it started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

std::shared_ptr<IShellLauncher> ShellLauncher();
std::shared_ptr<IShellLauncher> InstallShellLauncher(std::shared_ptr<IShellLauncher> launcher);
using ScopedShellLauncher = ScopedService<IShellLauncher, InstallShellLauncher>;

// The machine's own: starts processes (shell_launch_linux.cpp), or starts
// nothing on a machine built without that (shell_launch_none.cpp).
std::shared_ptr<IShellLauncher> MakeSystemShellLauncher();

// Opens a file with its default action through the launcher in use: an
// executable file is started itself, any other file is handed to the
// desktop's opener ("xdg-open").
bool OpenFileDetached(const QString& path);

} // namespace platform
