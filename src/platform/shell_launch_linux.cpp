#include "platform/shell_launch.h"

#include <QFileInfo>
#include <QProcess>
#include <atomic>

namespace platform {

namespace {

class SystemLauncher : public IShellLauncher {
public:
    bool StartDetached(const QString& program, const QStringList& arguments) override
    {
        return QProcess::startDetached(program, arguments);
    }
};

SystemLauncher g_systemLauncher;
std::atomic<IShellLauncher*> g_launcher{nullptr};

} // namespace

IShellLauncher& ShellLauncher()
{
    IShellLauncher* l = g_launcher.load();
    return l ? *l : g_systemLauncher;
}

void SetShellLauncher(IShellLauncher* launcher)
{
    g_launcher.store(launcher);
}

bool OpenFileDetached(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return false;
    if (info.isExecutable())
        return ShellLauncher().StartDetached(info.absoluteFilePath(), QStringList());
    return ShellLauncher().StartDetached(QStringLiteral("xdg-open"), QStringList{info.absoluteFilePath()});
}

} // namespace platform
