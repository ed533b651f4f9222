#pragma once
// Usage statistics of the interface: every button click is reported to the
// first component that implements IFunctionalityStat; without one, a
// process-wide stub takes the report and drops it.
#include <boost/shared_ptr.hpp>

class QObject;

namespace Statistics {

class IFunctionalityStat {
public:
    virtual ~IFunctionalityStat() = default;
    virtual void ReportClick(QObject* button) = 0;
};

class FunctionalityStatStub : public IFunctionalityStat {
public:
    void ReportClick(QObject*) override {}
};

// Never null.
boost::shared_ptr<IFunctionalityStat> GetFunctionalityStat();

} // namespace Statistics
