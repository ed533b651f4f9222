/*
 * Reads /proc/self/status afresh on each call and leaves the parsing to HeapFiguresFromStatus.
 */
#include "platform/heap_status.h"

#include <fstream>
#include <sstream>

namespace platform {
namespace {

class ProcHeapStatus : public IHeapStatus {
public:
    HeapFigures Read() override
    {
        // If the file cannot be opened the text stays empty, and both figures come back 0.
        std::ifstream in("/proc/self/status");
        std::ostringstream text;
        text << in.rdbuf();
        return HeapFiguresFromStatus(text.str());
    }
};

} // namespace

std::shared_ptr<IHeapStatus> MakeSystemHeapStatus()
{
    return std::make_shared<ProcHeapStatus>();
}

} // namespace platform
