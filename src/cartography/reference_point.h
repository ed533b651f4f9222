#pragma once
// The reference of a nearby search ("ReferencePointImpl"): the object the
// results are sought around, the preferred radius and a kind tag (1 the
// user's own position, 2 a place picked on the map, 0 cleared). It searches
// nothing itself; the map screen and the nearby search set it, the search
// and list screens read it. Written from the GUI thread and from search
// jobs, so every access takes its lock.
#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"

#include <mutex>

namespace Cartography {

class ReferencePointImpl : public System::NVComponentBase, public IReferencePoint {
    Q_OBJECT
public:
    ReferencePointImpl();

    void Initialize() override;
    void Activate() override {}

    void SetPoint(const System::IActiveObjectPtr& object, int radius, int kind) override;
    void Set(const System::IActiveObjectPtr& object) override;
    System::IActiveObjectPtr GetObject() const override;
    int GetRadius() const override;
    int GetKind() const override;
    Data GetData() const override;
    void SetData(const Data& data) override;

private:
    mutable std::mutex mutex_;
    Data data_;
};

} // namespace Cartography
