/*
 * Finds the running program's file through the /proc/self/exe link and derives its folder from it.
 * ModuleDir asks the service in the slot, so an installed replacement changes the folder as well.
 */
#include "platform/module_path.h"

#include <QFileInfo>

#include <limits.h>
#include <unistd.h>

namespace platform {
namespace {

class ProcessImagePath : public IModulePath {
public:
    QString ModuleFilePath() const override
    {
        char buffer[PATH_MAX + 1];
        // readlink writes no ending zero, so its result n is the only measure of the text's
        // length.
        const ssize_t n = ::readlink("/proc/self/exe", buffer, PATH_MAX);
        if (n <= 0)
            return QString();
        return QString::fromUtf8(buffer, static_cast<int>(n));
    }
};

ServiceSlot<IModulePath>& Slot()
{
    static ServiceSlot<IModulePath>* const slot = new ServiceSlot<IModulePath>(
        []() -> std::shared_ptr<IModulePath> { return std::make_shared<ProcessImagePath>(); });
    return *slot;
}

} // namespace

std::shared_ptr<IModulePath> ModulePath()
{
    return Slot().Get();
}

std::shared_ptr<IModulePath> InstallModulePath(std::shared_ptr<IModulePath> modulePath)
{
    return Slot().Install(std::move(modulePath));
}

QString ModuleDir()
{
    const QString path = ModulePath()->ModuleFilePath();
    if (path.isEmpty())
        return QString();
    // Works on the path text: "/opt/app/prog" gives "/opt/app".
    return QFileInfo(path).absolutePath();
}

} // namespace platform
