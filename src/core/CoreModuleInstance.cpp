// The process-wide "Core" module object; it enters the module list at static
// initialisation.
#include "core/CoreModule.h"

namespace {
Modules::MCore coreModule;
}
