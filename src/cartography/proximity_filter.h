#pragma once
// Proximity filters: which directory objects (branches, organisations,
// address elements, streets, stations, railway stations) lie near a
// reference object. The directory has no coordinates and the map has: a
// filter asks the map project for the map objects of the relevant layer in
// a square around the reference and turns their ids into directory rows
// through the city file's map indexes. Each class's list is made on first
// request and kept; the factory ("ProximityFilterFactory") keeps its last
// filter while the reference stays where it was.
//
// Search jobs use filters as well as the GUI thread: a filter's lists and
// the factory's cache are guarded, and the map is reached through the map
// project component, which serves other threads.
#include "System/ComponentBase.h"
#include "System/NearbyInterfaces.h"
#include "System/SpatialObject.h"
#include "gui/Basic/LowMemory.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Cartography {

namespace spatial {
// The Euclidean distance of two integer points.
double Distance(const System::SpatialPoint& a, const System::SpatialPoint& b);
} // namespace spatial

class ProximityFilter : public IProximityFilter {
public:
    struct Entry {
        int32_t id = 0;
        System::SpatialPoint position;
    };
    typedef std::vector<Entry> Entries;

    ProximityFilter(const System::IActiveObjectPtr& reference, const System::SpatialRect& square);

    // The list of a class (order 1: nearest first, which also reorders the
    // kept list); empty for a class the filter does not know.
    Entries GetObjects(int classId, int order);

    void Filter(Hits& hits) override;
    QList<int> Candidates(int classId, int flags) override;

    const System::SpatialRect& Square() const { return square_; }
    const System::IActiveObjectPtr& Reference() const { return reference_; }
    // Sorts a list by id and keeps the first entry (in the list's order) of
    // each id.
    static void SortUnique(Entries& list);
    // A list's place (at) with its squared distance from the centre.
    struct DistanceKey {
        uint64_t squared = 0;
        uint32_t at = 0;
    };
    // Sorts keys given in place order by squared distance, equal distances
    // by place.
    static void SortByDistance(std::vector<DistanceKey>& keys);

    // Whether the list of a class has been made (tests).
    bool HasList(int classId) const;

    // How a requested class is found (proximity_filter.cpp).
    struct Adaptor;

private:
    // Makes the class's list when it is not made yet; false for a class
    // without an adaptor.
    bool Ensure(int classId);
    // The directory rows of an adaptor's map objects in the square: straight
    // from the layer where the map project and the index in memory allow,
    // else from MapObjects.
    Entries FromMap(const Adaptor& a);
    // The map objects of a layer in the square, by id; made once, when first
    // needed, never changed afterwards.
    const Entries& MapObjects(int sourceClass, const std::string& layerCode);

    System::IActiveObjectPtr reference_;
    System::SpatialRect square_;
    mutable std::mutex mutex_;
    std::map<int, Entries> mapObjects_;
    std::map<int, Entries> directory_;
};

class ProximityFilterFactory : public System::NVComponentBase,
                               public IProximityFilterFactory,
                               public System::IMemoryManagment::LowMemoryHandler {
    Q_OBJECT
public:
    ProximityFilterFactory();
    ~ProximityFilterFactory() override;

    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    // Empty when the reference has no place on the map.
    IProximityFilterPtr CreateFilter(const System::IActiveObjectPtr& reference, int radius) override;
    // Drops the cached filter when nobody else holds it.
    bool OnLowMemory(int level) override;

public slots:
    void CleanCache();

private:
    std::mutex mutex_;
    boost::shared_ptr<ProximityFilter> filter_;
    System::IActiveObjectPtr reference_;
    int radius_ = 0;
};

} // namespace Cartography
