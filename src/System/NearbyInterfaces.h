#pragma once
// The map's reference point (the place a nearby search is measured from) and
// the proximity filters that keep what lies near an object.
#include "System/ActiveObject.h"

#include <QList>
#include <boost/shared_ptr.hpp>

#include <map>
#include <utility>
#include <vector>

namespace Cartography {

class IReferencePoint {
public:
    struct Data {
        System::IActiveObjectPtr object;
        int value = 0; // the radius, in map units
        int kind = 0;  // 0 none, 1 the user's position, 2 an object
    };
    virtual ~IReferencePoint() = default;
    virtual void SetPoint(const System::IActiveObjectPtr& object, int value, int kind) = 0;
    // An empty object clears the point; value and kind become 0.
    virtual void Set(const System::IActiveObjectPtr& object) = 0;
    virtual System::IActiveObjectPtr GetObject() const = 0;
    virtual int GetRadius() const = 0;
    virtual int GetKind() const = 0;
    virtual Data GetData() const = 0;
    virtual void SetData(const Data& data) = 0;
};

class IProximityFilter {
public:
    // Class id -> (object id, index) pairs.
    typedef std::map<int, std::vector<std::pair<int, uint32_t>>> Hits;
    virtual ~IProximityFilter() = default;
    // Keeps, per class, the pairs of objects near the point (one per object,
    // in the filter's order) and removes the classes left empty.
    virtual void Filter(Hits& hits) = 0;
    // The ids of the objects of the class near the point, in the filter's
    // order; flags 1 first puts the filter's list of that class in distance
    // order, nearest first, which later calls (Filter too) then keep.
    virtual QList<int> Candidates(int classId, int flags) = 0;
};

typedef boost::shared_ptr<IProximityFilter> IProximityFilterPtr;

class IProximityFilterFactory {
public:
    virtual ~IProximityFilterFactory() = default;
    virtual IProximityFilterPtr CreateFilter(const System::IActiveObjectPtr& object, int radius) = 0;
};

} // namespace Cartography
