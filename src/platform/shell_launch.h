#pragma once
// Opening a file with its default action, detached: the program does not
// wait for what is started. Always an argument list, never a shell string.
#include <QString>
#include <QStringList>

namespace platform {

class IShellLauncher {
public:
    virtual ~IShellLauncher() = default;
    // Starts program with the arguments, detached; true when it started.
    virtual bool StartDetached(const QString& program, const QStringList& arguments) = 0;
};

// The launcher in use (the system's by default).
IShellLauncher& ShellLauncher();
// Replaces the launcher (tests); null restores the system's.
void SetShellLauncher(IShellLauncher* launcher);

// Opens a file with its default action: an executable file is started
// itself, any other file is handed to the desktop's opener ("xdg-open").
bool OpenFileDetached(const QString& path);

} // namespace platform
