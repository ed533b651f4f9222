// The process-wide "TarnMobile" module object; it enters the module list at
// static initialisation.
#include "shell/ShellModule.h"

namespace Modules {
namespace {
MTarnMobile g_tarnMobileModule;
}

MTarnMobile& MTarnMobile::Instance()
{
    return g_tarnMobileModule;
}

} // namespace Modules
