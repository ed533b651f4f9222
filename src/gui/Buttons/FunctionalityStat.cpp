/*
 * Resolves the component anew on each call and creates the shared stub on the first call that
 * finds none.
 */
#include "gui/Buttons/FunctionalityStat.h"

#include "System/ComponentBase.h"

namespace Statistics {

boost::shared_ptr<IFunctionalityStat> GetFunctionalityStat()
{
    if (boost::shared_ptr<IFunctionalityStat> stat = System::NVComponentBase::Resolve<IFunctionalityStat>())
        return stat;
    static const boost::shared_ptr<IFunctionalityStat> stub(new FunctionalityStatStub);
    return stub;
}

} // namespace Statistics
