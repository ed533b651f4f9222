/*
 * Starts programs through QProcess with no shell between, so a path with spaces or quotes reaches
 * the program as one argument.
 */
#include "platform/shell_launch.h"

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

} // namespace

std::shared_ptr<IShellLauncher> MakeSystemShellLauncher()
{
    return std::make_shared<ProcessLauncher>();
}

} // namespace platform
