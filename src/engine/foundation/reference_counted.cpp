/*
 * Logs objects destroyed while still counted; the final drop() leaves the count at 0.
 */
#include "engine/foundation/reference_counted.h"

#include "engine/foundation/engine_log.h"

namespace vxe {

IReferenceCounted::~IReferenceCounted()
{
    if (referenceCounter_ > 0)
        EngineLog::write("Destruction of referenced object!", LogLevel::information);
}

} // namespace vxe
