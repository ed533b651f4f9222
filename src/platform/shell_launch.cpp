/*
 * Checks the path, picks the program to start and passes both to whichever launcher the slot holds
 * at that moment.
 */
#include "platform/shell_launch.h"

#include <QFileInfo>

namespace platform {
namespace {

ServiceSlot<IShellLauncher>& Slot()
{
    static ServiceSlot<IShellLauncher>* const slot = new ServiceSlot<IShellLauncher>(&MakeSystemShellLauncher);
    return *slot;
}

} // namespace

std::shared_ptr<IShellLauncher> ShellLauncher()
{
    return Slot().Get();
}

std::shared_ptr<IShellLauncher> InstallShellLauncher(std::shared_ptr<IShellLauncher> launcher)
{
    return Slot().Install(std::move(launcher));
}

bool OpenFileDetached(const QString& path)
{
    const QFileInfo info(path);
    // A folder, a missing path or a dangling link fails here, before any launcher is made or
    // asked.
    if (!info.isFile())
        return false;
    const std::shared_ptr<IShellLauncher> launcher = ShellLauncher();
    // The absolute path keeps a bare file name from being looked up in PATH.
    if (info.isExecutable())
        return launcher->StartDetached(info.absoluteFilePath(), QStringList());
    return launcher->StartDetached(QStringLiteral("xdg-open"), QStringList{info.absoluteFilePath()});
}

} // namespace platform
