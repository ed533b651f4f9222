#pragma once
// The map content provider: reads the city's map project, decides which of
// its tiles the visible space needs, loads them as one job on the project's
// engine worker thread and builds the loaded objects' graphics through their
// map layers; an object lives while any loaded tile holds it.
//
// The project is a quadtree of tiles in levels of detail. The camera's
// height (or scale, by the map flags) chooses one level; the tiles of that
// level that meet the visible rectangle are loaded, and once a load has
// completed the tiles it did not touch are released with the objects no
// other tile holds. A new request while a load runs makes the job start
// over with it; nothing is released before a load completes, so the map
// never goes blank while moving.
//
// Threads: the request (rectangle, level, camera value, mode) is written on
// the GUI thread and read by the job under spin flag 2 of the worker thread;
// the loaded content (tiles, objects, the layers' scene nodes) is changed by
// the job under spin flag 1, which whoever draws or picks takes too. New
// scene nodes reach the tree through the stage set's posted list.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "maprender/content_providers.h"
#include "maprender/loaded_objects.h"
#include "maprender/loaded_tiles.h"
#include "maprender/map_file.h"
#include "maprender/vxe_thread.h"

namespace vxe {
namespace vxrender {

class CLayer;
class CMap;
class IVXLayerHost;
class CSceneNode;
class CResourceCache;
class CVXProvider;
struct SGraphicsTile;

// A map layer of the project as the provider uses it. Deleting it deletes
// the layer.
class IVXLayerBuilder {
public:
    virtual ~IVXLayerBuilder() = default;
    // The layer in the map's layer tree.
    virtual CLayer* layer() = 0;
    // The graphic of one object record, or null. Without force, layers
    // whose objects are built only on request build nothing.
    virtual IGraphics* buildGraphic(const SMapObjectRecord& record, bool force) = 0;
    // On the loading thread, under spin flag 1: the scene node of a graphic
    // built for a loaded object, handed to the tree through the stage set's
    // postAttach; null when no node was made (the graphic is then gone).
    virtual CSceneNode* addGraphicNode(IGraphics* graphic) = 0;
};

// What a layer is made from.
struct SVXLayerArgs {
    const CNVMMapFile* mapData = nullptr;
    CResourceCache* resources = nullptr;
    uint32_t index = 0;
    CMap* map = nullptr;
    const SMapLayerDescriptor* descriptor = nullptr;
    CCommonProvider* commonProvider = nullptr;
    CVXProvider* provider = nullptr;
    // The provider as the project's layers reach it.
    IVXLayerHost* host = nullptr;
};

using VXLayerFactory = std::function<IVXLayerBuilder*(const SVXLayerArgs&)>;

// The project's own layers (CVXLayer), whose nodes reach the tree through
// the stage set's posted list; the provider's default.
VXLayerFactory projectLayers();

class CVXProvider : public IContentProvider {
public:
    // Descriptor flag: the layer's objects are not built in mode 1.
    static constexpr uint32_t kSkippedInModeOne = 0x40;
    // buildLayerGraphics walks down to this level.
    static constexpr uint32_t kGraphicsLevel = 7;

    // Reads the project's header and blocks from the reader (null, or one
    // that does not hold a usable project, leaves the provider empty: it
    // loads nothing). Takes a reference on the thread (may be null: loads
    // then run on the caller's thread). Layers are made by the factory,
    // the project's own layers without one. A reader that another map file
    // reads too comes with that map file's read lock.
    CVXProvider(vxl::IReadFile* reader, IThread* thread, CMap* map, VXLayerFactory factory = VXLayerFactory(),
                std::shared_ptr<std::mutex> readLock = {});
    // Stops the job, then deletes the layers, the content, the resource
    // cache and the map data, and releases the thread.
    ~CVXProvider() override;
    CVXProvider(const CVXProvider&) = delete;
    CVXProvider& operator=(const CVXProvider&) = delete;

    uint32_t kind() const override { return 1; }
    uint32_t loadClass() const override { return 3; }
    // Stores both, then creates every layer of the project in index order.
    void attach(CProviderRegistry* registry_, int32_t id) override;
    void startLoading(CDrawStageSet* stages, int32_t mode) override;
    // No new job starts; returns once the running one has ended.
    void stop() override;

    // The graphics of the objects of one layer (by its identifier) that
    // meet the box's x-y rectangle, built from the finest level; owned by
    // the caller; null when nothing was built or the project has fewer
    // levels than that.
    using IContentProvider::buildLayerGraphics;
    SGraphicsTile* buildLayerGraphics(uint32_t layerId, const box3d<fixed>& box);
    // The same for every layer of a code, merged into one tile.
    SGraphicsTile* buildCodeGraphics(const std::string& layerCode, const box3d<fixed>& box);
    std::vector<IVXLayerBuilder*> findLayerObjects(const std::string& layerCode) const;
    // The layer of that index, made on first use (on the GUI thread); null
    // for an index outside the project or a layer that is its own ancestor.
    IVXLayerBuilder* getLayer(int32_t index);
    // Called when a layer is destroyed.
    void removeLayer(CLayer* layer);

    // The level the camera value chooses: the shallowest level L whose
    // successor's threshold the value is not below, unless L is never
    // chosen itself; otherwise the deepest. -1 without levels.
    int32_t chooseLevel(fixed value) const;

    const CNVMMapFile* mapData() const { return mapData_; }
    CResourceCache* resources() const { return resources_; }
    IThread* thread() const { return thread_; }
    int32_t level() const { return level_; }
    bool jobRunning() const { return job_.running(); }
    bool restartRequested() const { return job_.restartRequested(); }
    bool stopped() const { return job_.stopped(); }
    bool loaded() const { return loaded_.load(); }
    int32_t objectCount() const { return objectCount_.load(); }
    // Counters of the work done, for measurements.
    uint64_t tilesRead() const { return tilesRead_.load(); }
    uint64_t objectsBuilt() const { return objectsBuilt_.load(); }

    // On the loading thread: a node built for a loaded object, handed to the
    // stage set's posted list with the others built since (one lock for up
    // to kAttachBatch of them, and for those built so far whenever a frame
    // waits and when the load ends).
    void postAttach(CDrawStageSet* stages, CSceneNode* node, CSceneNode* parent);
    void flushAttached();
    static constexpr size_t kAttachBatch = 64;

    // Called on the loading thread just before each batch of tiles is read,
    // under spin flag 1; for tests that hold a load inside its tile reads.
    // Set before the first load.
    void setTileReadHook(std::function<void()> hook) { tileReadHook_ = std::move(hook); }

    // Snapshots of the loaded content, taken under spin flag 1.
    std::vector<std::pair<int32_t, int64_t>> loadedTiles() const;
    // How many loaded tiles hold the object (0: not loaded), and its nodes.
    int32_t objectReferences(uint32_t id) const;
    std::vector<CSceneNode*> objectNodes(uint32_t id) const;

private:
    static constexpr size_t kTileObjectsInline = 14;
    struct TileEntry {
        uint64_t serial = 0; // names the tile that last took an object
        uint64_t handled = 0;
        // The entry numbers of the objects it holds: an entry keeps its
        // number while any tile holds it, so unloading needs no lookup by
        // identifier.
        // The tiles of the finest level mostly hold up to 14 objects: the
        // unload sweep then finds their lists in the entries it walks.
        CNumberList<kTileObjectsInline> objects;
        // Emptied for the next tile; the object list keeps its room.
        void recycle()
        {
            serial = handled = 0;
            objects.clear();
        }
    };
    struct LayerEntry {
        IVXLayerBuilder* builder = nullptr;
        CLayer* layer = nullptr;
    };

    static uint32_t jobEntry(void* self);
    void loadOnce();
    // Under spin flag 1: one item of a tile; true when its object is built.
    bool handleItem(const SMapTileItem& item, TileEntry& tile, int32_t mode, bool& complete);
    // The rest for an object not built yet (by its entry number).
    bool buildItem(const SMapTileItem& item, uint32_t object, int32_t mode);
    bool buildObject(IVXLayerBuilder& layer, const SMapTileItem& item, uint32_t object);
    // Under spin flag 1, after a completed load: releases the tiles the
    // load did not meet and the objects no other tile holds.
    void unloadUntouched(uint64_t load);
    IVXLayerBuilder* findLayer(int32_t index) const
    {
        return index >= 0 && static_cast<size_t>(index) < builders_.size() ? builders_[static_cast<size_t>(index)]
                                                                           : nullptr;
    }
    void destroyLayers();

    CNVMMapFile* mapData_ = nullptr;
    CResourceCache* resources_ = nullptr;
    IThread* thread_ = nullptr;
    CMap* map_ = nullptr;
    VXLayerFactory factory_;
    std::unique_ptr<IVXLayerHost> host_;
    CDrawStageSet* stages_ = nullptr;
    CLoadingJob job_;

    // The request: written on the GUI thread under spin flag 2.
    int32_t level_ = -1;
    fixed scale_;
    rect<fixed> target_;
    int32_t mode_ = 0;
    // The registry's start the request came with.
    uint32_t start_ = 0;
    std::atomic<bool> loaded_{false};
    bool destroying_ = false;

    // The content: changed under spin flag 1. Tiles by level and index,
    // objects by identifier.
    CLoadedTiles<TileEntry> tiles_;
    // By tile entry number, the load that last met the tile (0: no tile):
    // a completed load releases the tiles it did not meet, also those an
    // abandoned load met. Kept beside the entries, so that the sweep reads
    // 8 bytes per tile to find those it drops.
    std::vector<uint64_t> tileLoads_;
    CLoadedObjects objects_;
    std::atomic<int32_t> objectCount_{0};
    // On the loading thread: the loads begun, the tile entries made, and
    // the records of the object being built.
    uint64_t loads_ = 0;
    uint64_t tileSerials_ = 0;
    std::vector<SMapObjectRecord> records_;
    // Built nodes not yet handed to their stage set, with their parents.
    CDrawStageSet* attachStages_ = nullptr;
    std::vector<std::pair<CSceneNode*, CSceneNode*>> toAttach_;
    std::vector<SMapTileRef> tileRefs_;
    // The items of the tiles being loaded, read kTileBatch tiles at a time.
    STileItems tileBatch_;
    static constexpr size_t kTileBatch = 256;
    // The tiles and the objects the unload sweep lets go (the tiles' room
    // kept at the most tile numbers met so far).
    std::vector<uint32_t> droppedTiles_;
    std::vector<uint32_t> releasedObjects_;
    std::map<int32_t, LayerEntry> layers_;
    // The same builders by layer index (null where none), and each layer's
    // maximum scale as a camera value, for the loading's per-item checks.
    std::vector<IVXLayerBuilder*> builders_;
    std::vector<fixed> maxScales_;
    // On the loading thread, by layer index: whether the load's camera value
    // is above the layer's maximum scale.
    std::vector<uint8_t> beyond_;
    std::set<int32_t> making_;

    std::atomic<uint64_t> tilesRead_{0};
    std::atomic<uint64_t> objectsBuilt_{0};
    std::function<void()> tileReadHook_;
};

} // namespace vxrender
} // namespace vxe
