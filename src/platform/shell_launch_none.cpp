#include "platform/shell_launch.h"

namespace platform {
namespace {

// A machine that starts no other program (no desktop opener, a locked-down
// kiosk): every start fails.
class NoLauncher : public IShellLauncher {
public:
    bool StartDetached(const QString&, const QStringList&) override { return false; }
};

} // namespace

std::shared_ptr<IShellLauncher> MakeSystemShellLauncher()
{
    return std::make_shared<NoLauncher>();
}

} // namespace platform
