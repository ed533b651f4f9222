#include "System/ActiveObject.h"

namespace Statistics {

boost::shared_ptr<IActiveObjectStat> GetActiveObjectStat()
{
    static const boost::shared_ptr<IActiveObjectStat> stub(new ActiveObjectStatStub);
    return stub;
}

} // namespace Statistics
