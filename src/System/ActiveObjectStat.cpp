#include "System/ActiveObject.h"
#include "System/ComponentBase.h"

namespace Statistics {

boost::shared_ptr<IActiveObjectStat> GetActiveObjectStat()
{
    // Fixed at the first call of the run; activations run on the GUI thread.
    static const boost::shared_ptr<IActiveObjectStat> stub(new ActiveObjectStatStub);
    static const boost::shared_ptr<IActiveObjectStat> component =
        System::NVComponentBase::Resolve<IActiveObjectStat>();
    return component ? component : stub;
}

} // namespace Statistics
