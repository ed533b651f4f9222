#include "platform/shell_launch.h"

#include <QFileInfo>
#include <QProcess>

namespace platform {
namespace {

class ProcessLauncher : public IShellLauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

ServiceSlot<IShellLauncher>& Slot()
{
    static ServiceSlot<IShellLauncher> slot([]() -> std::shared_ptr<IShellLauncher> {
        return std::make_shared<ProcessLauncher>();
    });
    return slot;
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
    if (!info.isFile())
        return false;
    const std::shared_ptr<IShellLauncher> launcher = ShellLauncher();
    if (info.isExecutable())
        return launcher->StartDetached(info.absoluteFilePath(), QStringList());
    return launcher->StartDetached(QStringLiteral("xdg-open"), QStringList{info.absoluteFilePath()});
}

} // namespace platform
