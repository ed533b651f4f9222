#pragma once
// The city's map project as a component ("mapproject"). After the city data
// file changes it only announces the change; the project opens on the first
// request for the map, on the GUI thread: from the ".vx" file beside the
// city file when it can be mapped, else from the data file's own "map3d_map"
// and "_GRAPHLIB_NG" parts. It owns the shared map context (with the engine
// worker thread), publishes the map's bounds and display mode, tells its
// listeners when the map must be redrawn, and builds the graphics of the
// map elements (markers, route lines, the position arrow and its circle).
#include "System/ComponentBase.h"
#include "System/MapInterfaces.h"
#include "cartography/dynamic_graphics.h"

#include <QString>

#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QFile;

namespace TarnData {
class tarn_data_file;
}

namespace vxe {
class CNVMMapContext;
}

namespace Cartography {

// The spatial object of map objects: their box in integer map units, their
// layer code and ids.
class SpatialObjectProxy : public System::ISpatialObject {
public:
    SpatialObjectProxy(const System::SpatialRect& rect, const std::string& layerCode, const QList<uint32_t>& ids)
        : rect_(rect), layerCode_(layerCode), ids_(ids)
    {
    }
    System::SpatialRect GetRect() const override { return rect_; }
    int32_t DistanceTo(const System::SpatialPoint& p) const override { return System::SpatialDistance(rect_, p); }
    System::SpatialPoint GetCenter() const override { return System::SpatialCenter(rect_); }
    const std::string& LayerCode() const { return layerCode_; }
    const QList<uint32_t>& Ids() const { return ids_; }

private:
    System::SpatialRect rect_;
    std::string layerCode_;
    QList<uint32_t> ids_;
};

// A rectangle in doubles for the map screen.
struct RealRect {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t valid = 0;

    static RealRect FromIntRect(const System::SpatialRect& r);
    // Each side moved outward by the factor times the rectangle's width
    // (left, right) or height (top, bottom); an invalid record is unchanged.
    RealRect Inflate(float factor) const;
};

// The component is also the map elements' dynamic graphics factory: their
// markers, lines and circles follow the map screen's view.
class MapProjectComponent : public System::NVComponentBase, public IMapProjectComponent, public DynamicGraphicsFactory {
    Q_OBJECT
public:
    MapProjectComponent();
    ~MapProjectComponent() override;

    void Initialize() override;
    void Activate() override;
    void UnregisterComponent() override;
    void Deactivate() override;

    // The one component while it is registered, else null.
    static MapProjectComponent* Instance;
    // Integer map units per scene unit of the open project; 0 while none is.
    static float MapUnitScale;

    // The project file of a city file: its folder, its name up to the last
    // dot (the whole name without one) and ".vx".
    static QString ProjectFilePath(const QString& dataFilePath);

    // Opens the project when none is open (GUI thread only); empty when it
    // cannot be opened.
    virtual std::shared_ptr<vxe::CNVMMapContext> GetMapContext();

    System::SpatialRect GetMapBounds() override;
    GeoRect GetGeoBounds() override;
    bool ContainsPoint(const System::SpatialPoint& point) override;
    System::ISpatialObjectPtr CreateSpatialObjects(const std::string& layerCode, const QList<uint32_t>& ids,
                                                   int id) override;
    System::ISpatialObjectPtr CreateSpatialObject(const std::string& layerCode, int objectId, int id) override;
    void EnumerateObjectsAt(const std::string& layerCode, const System::SpatialPoint& point, int maxCount,
                            IMapObjectCallback* callback) override;
    void EnumerateObjectsInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                                IMapObjectCallback* callback) override;
    int GetMapMode() override { return mapMode_; }

    // The objects of a layer whose boxes meet the rectangle, in ascending id
    // order, each with its box, without making a spatial object for each:
    // the enumeration above for callers inside the map view that need only
    // ids and boxes. Stops when `each` answers false or after maxCount
    // objects (negative: no limit).
    void ForEachObjectInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                             const std::function<bool(int id, const System::SpatialRect& box)>& each);
    // The same objects handed to `each(id, centre)` with their boxes'
    // centres, kept with the layer's index, after `count(n)` has been told
    // how many come: for callers that take every object (the nearby search
    // over the whole city), without a call through std::function per object.
    template <class Count, class Each>
    void ForEachCentreInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                             Count&& count, Each&& each)
    {
        std::vector<uint32_t> positions;
        const uint32_t* ids = nullptr;
        const System::SpatialPoint* centres = nullptr;
        const LayerIndexPtr layer = PositionsInRect(layerCode, rect, maxCount, positions, ids, centres);
        if (!layer)
            return;
        count(positions.size());
        for (uint32_t i : positions)
            each(int(ids[i]), centres[i]);
    }

    // The objects of a layer that meet the rectangle and whose ids are among
    // `keys` (ascending, as an index keeps them; id 0 never counts), handed
    // to `each(id, keyAt, centre)` in ascending id order with the place of
    // their id in keys, after `count(n)` has been told how many come: the
    // objects of ForEachCentreInRect (up to maxCount of them, negative: no
    // limit) that hold a key. Which objects hold a key is worked out once
    // per layer and list of keys, told apart by `serial` (which the list
    // keeps for its life), and kept with the layer, so that a rectangle over
    // much of the layer walks only those objects. False without the layer.
    template <class Count, class Each>
    bool ForEachKeyedCentreInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                                  uint64_t serial, const std::vector<uint32_t>& keys, Count&& count, Each&& each)
    {
        KeyedObjects found;
        const LayerIndexPtr layer = KeyedInRect(layerCode, rect, maxCount, serial, keys, found);
        if (!layer)
            return false;
        count(found.count);
        for (size_t n = 0; n < found.count; ++n) {
            const size_t j = found.all ? n : found.places[n];
            const uint32_t at = found.positions[j];
            each(int(found.ids[at]), found.keyAt[j], found.centres[at]);
        }
        return true;
    }

    // Which file the open map was read from (the project file or the data
    // file) and whether it is read through a memory mapping.
    QString MapSourcePath() const { return sourcePath_; }
    bool MapSourceMapped() const { return sourceMapped_; }

signals:
    void SiganlMapProjectChanged();
    void SiganlMapProjectAboutToClose();
    void SignalMapNeedRedraw();

protected slots:
    void OnDataFileAboutToClose();
    void OnDataFileChanged();

private:
    // The map objects of one layer: ids ascending (the low 24 bits of the
    // map's ids), their boxes in integer map units, and a grid over them.
    struct LayerIndex;
    typedef std::shared_ptr<const LayerIndex> LayerIndexPtr;

    bool OpenMapProject();
    void ConnectDataFile();
    // The open map for the spatial operations, from any thread: opens the
    // project on the GUI thread when none is open (waiting for it); empty
    // when there is no map.
    std::shared_ptr<vxe::CNVMMapContext> SpatialMap(float& scale);
    // The index of a layer of the open map (made on first use); null when
    // the map has no such layer.
    LayerIndexPtr LayerOf(const std::string& layerCode);
    // The positions (ascending, at most maxCount, negative: no limit) of the
    // layer's objects that meet the rectangle, with the layer's ids and
    // centres by position, valid while the answered index is held; null
    // without the layer.
    LayerIndexPtr PositionsInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                                  std::vector<uint32_t>& positions, const uint32_t*& ids,
                                  const System::SpatialPoint*& centres);
    // What ForEachKeyedCentreInRect walks: places in the layer's keyed
    // objects (all of them when `all`), with their positions and places of
    // their keys, and the layer's ids and centres by position; valid while
    // the answered index and `keyed` are held.
    struct KeyedObjects {
        std::shared_ptr<const void> keyed;
        std::vector<uint32_t> places;
        bool all = false;
        size_t count = 0;
        const uint32_t* positions = nullptr;
        const uint32_t* keyAt = nullptr;
        const uint32_t* ids = nullptr;
        const System::SpatialPoint* centres = nullptr;
    };
    LayerIndexPtr KeyedInRect(const std::string& layerCode, const System::SpatialRect& rect, int maxCount,
                              uint64_t serial, const std::vector<uint32_t>& keys, KeyedObjects& out);
    void ForgetSpatialIndex();

    std::shared_ptr<vxe::CNVMMapContext> mapContext_;
    boost::shared_ptr<TarnData::tarn_data_file> dataFile_;
    // The file the map is read from; a mapped one is shared with the engine
    // file over its mapping, which keeps it while it lives.
    std::shared_ptr<QFile> projectFile_;
    GeoRect geoBounds_;
    System::SpatialRect mapBounds_{System::kSpatialUnset, System::kSpatialUnset, System::kSpatialUnset,
                                   System::kSpatialUnset};
    int mapMode_ = 3;
    bool connected_ = false;
    QString sourcePath_;
    bool sourceMapped_ = false;

    // What the spatial operations read, guarded: they are asked from search
    // jobs as well as from the GUI thread.
    std::mutex spatialMutex_;
    std::shared_ptr<vxe::CNVMMapContext> spatialMap_;
    float spatialScale_ = 0.0f;
    std::map<std::string, LayerIndexPtr> layers_;
};

} // namespace Cartography
