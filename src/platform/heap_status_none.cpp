#include "platform/heap_status.h"

namespace platform {
namespace {

// Figures unknown: the memory check then calls no handler.
class NoHeapStatus : public IHeapStatus {
public:
    HeapFigures Read() override { return HeapFigures(); }
};

} // namespace

std::shared_ptr<IHeapStatus> MakeSystemHeapStatus()
{
    return std::make_shared<NoHeapStatus>();
}

} // namespace platform
