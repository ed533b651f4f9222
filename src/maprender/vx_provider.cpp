#include "maprender/vx_provider.h"

#include <algorithm>
#include <exception>
#include <new>

#include "engine/foundation/engine_log.h"
#include "engine/numbers/map_camera.h"
#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/layer.h"
#include "maprender/map.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/vx_layer.h"

namespace vxe {
namespace vxrender {

namespace vx_provider {

void warn(const char* text) { EngineLog::write(text, LogLevel::warning); }

fixed toFixed(float v) { return fixed::fromFloat(v); }

// The rectangle a contains b: a's minimum not above and its maximum not
// below b's, in both coordinates.
bool contains(const rect<fixed>& a, const rect<fixed>& b)
{
    return !(a.minX > b.minX) && !(a.minY > b.minY) && !(a.maxX < b.maxX) && !(a.maxY < b.maxY);
}

// A vector lent out of its keeper for one load (the keeper is empty
// meanwhile) and handed back, with its room, when the load ends.
template <typename T> struct Borrowed {
    explicit Borrowed(std::vector<T>& keeper_) : keeper(keeper_) { value.swap(keeper); }
    ~Borrowed() { keeper.swap(value); }
    Borrowed(const Borrowed&) = delete;
    Borrowed& operator=(const Borrowed&) = delete;
    std::vector<T>& keeper;
    std::vector<T> value;
};

// A counter only the loading job changes, read from other threads: a plain
// store, where an increment would lock the bus once per object.
template <typename T> void bump(std::atomic<T>& counter, T by)
{
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

void toFloats(const rect<fixed>& r, float out[4])
{
    out[0] = r.minX.toFloat();
    out[1] = r.minY.toFloat();
    out[2] = r.maxX.toFloat();
    out[3] = r.maxY.toFloat();
}

// The provider as the project's layers see it.
class LayerHost : public IVXLayerHost {
public:
    explicit LayerHost(CVXProvider* provider_) : provider(provider_) {}
    CVXLayer* getLayer(int32_t index) override
    {
        IVXLayerBuilder* made = provider->getLayer(index);
        return made ? dynamic_cast<CVXLayer*>(made->layer()) : nullptr;
    }
    void removeLayer(CVXLayer* layer) override { provider->removeLayer(layer); }
    bool isLoading() const override { return provider->jobRunning(); }

private:
    CVXProvider* provider;
};

// A project layer as the provider loads with it: built on the loading
// thread, a node is handed to the tree through the stage set's posted list.
class LoadingLayer final : public CVXLayer, public IVXLayerBuilder {
public:
    explicit LoadingLayer(const SVXLayerArgs& a)
        : CVXLayer(a.mapData, a.resources, a.index, a.map, *a.descriptor, a.commonProvider, a.host), owner(a.provider)
    {
    }
    CLayer* layer() override { return this; }
    IGraphics* buildGraphic(const SMapObjectRecord& record, bool force) override
    {
        return CVXLayer::buildGraphic(record, nullptr, force);
    }
    CSceneNode* addGraphicNode(IGraphics* graphic) override
    {
        CSceneNode* node = makeGraphicNode(graphic);
        if (!node)
            return nullptr;
        if (stageSet) {
            owner->postAttach(stageSet, node, stageNodes[0]);
        } else {
            node->appendTo(stageNodes[0]);
            node->attach();
        }
        return node;
    }

private:
    CVXProvider* owner;
};

// Hands the nodes built so far to their stage set however the load ends.
struct AttachOnExit {
    explicit AttachOnExit(CVXProvider& provider_) : provider(provider_) {}
    ~AttachOnExit() { provider.flushAttached(); }
    AttachOnExit(const AttachOnExit&) = delete;
    AttachOnExit& operator=(const AttachOnExit&) = delete;
    CVXProvider& provider;
};

} // namespace vx_provider

VXLayerFactory projectLayers()
{
    return [](const SVXLayerArgs& args) -> IVXLayerBuilder* { return new vx_provider::LoadingLayer(args); };
}

CVXProvider::CVXProvider(vxl::IReadFile* reader, IThread* thread, CMap* map, VXLayerFactory factory,
                         std::shared_ptr<std::mutex> readLock)
    : thread_(thread), map_(map), factory_(factory ? std::move(factory) : projectLayers()),
      host_(new vx_provider::LayerHost(this))
{
    if (thread_)
        thread_->grab();
    if (reader) {
        auto* data = new CNVMMapFile(reader, nullptr, std::move(readLock));
        if (data->isValid()) {
            mapData_ = data;
            resources_ = new CResourceCache(mapData_);
            builders_.assign(mapData_->layerCount(), nullptr);
            std::vector<uint64_t> levelSizes(mapData_->levelCount(), 0);
            for (uint32_t i = 0; i < mapData_->levelCount(); ++i)
                if (mapData_->level(i).usable)
                    levelSizes[i] = uint64_t(mapData_->level(i).width) * mapData_->level(i).height;
            tiles_ = CLoadedTiles<TileEntry>(std::move(levelSizes));
            // A project numbers most of its objects densely, one for every
            // few hundred bytes: identifiers below a sixteenth of the file's
            // size find their entries through an array (of at most a
            // quarter of the file's size), the others through the index.
            const uint64_t directLimit = std::min<uint64_t>(mapData_->fileSize() / 16, 0xFFFFFFFFu);
            objects_ = CLoadedObjects(static_cast<uint32_t>(directLimit));
            maxScales_.resize(mapData_->layerCount());
            beyond_.assign(mapData_->layerCount(), 0);
            for (uint32_t i = 0; i < mapData_->layerCount(); ++i)
                maxScales_[i] = vx_provider::toFixed(mapData_->layer(i).maxScale);
        } else {
            delete data;
        }
    }
}

CVXProvider::~CVXProvider()
{
    destroying_ = true;
    stop();
    // Nodes built by the last load may still wait to be hung under the
    // layers' nodes: they go with their layers.
    if (stages_)
        stages_->attachPosted();
    destroyLayers();
    tiles_.clear();
    objects_.clear();
    delete resources_;
    resources_ = nullptr;
    delete mapData_;
    mapData_ = nullptr;
    // The chunks this map's content went back to are kept for the next
    // load; with the map closed they go back to the heap.
    CGraphicsChunk::releaseKept();
}

void CVXProvider::destroyLayers()
{
    // A layer deletes the layers under it and its scene node holds theirs:
    // the deepest go first, each leaving its parent on the way.
    std::vector<std::pair<int, LayerEntry>> byDepth;
    for (const auto& e : layers_) {
        int depth = 0;
        for (ILayerNode* p = e.second.layer ? e.second.layer->getParent() : nullptr; p && p != map_ && depth <= 0xFFFF;
             p = p->getParent())
            ++depth;
        byDepth.emplace_back(depth, e.second);
    }
    layers_.clear();
    std::fill(builders_.begin(), builders_.end(), nullptr);
    std::stable_sort(byDepth.begin(), byDepth.end(),
                     [](const std::pair<int, LayerEntry>& a, const std::pair<int, LayerEntry>& b) { return a.first > b.first; });
    for (auto& e : byDepth)
        delete e.second.builder;
}

void CVXProvider::attach(CProviderRegistry* registry_, int32_t id)
{
    IContentProvider::attach(registry_, id);
    if (!mapData_)
        return;
    for (uint32_t i = 0; i < mapData_->layerCount(); ++i)
        getLayer(static_cast<int32_t>(i));
}

IVXLayerBuilder* CVXProvider::getLayer(int32_t index)
{
    if (!mapData_ || index < 0 || static_cast<uint32_t>(index) >= mapData_->layerCount())
        return nullptr;
    auto it = layers_.find(index);
    if (it != layers_.end())
        return it->second.builder;
    // A layer is made while its parent is made: a chain of parents that
    // comes back to itself makes nothing.
    if (!factory_ || !making_.insert(index).second)
        return nullptr;
    SVXLayerArgs args;
    args.mapData = mapData_;
    args.resources = resources_;
    args.index = static_cast<uint32_t>(index);
    args.map = map_;
    args.descriptor = &mapData_->layer(static_cast<uint32_t>(index));
    args.commonProvider = registry ? registry->commonProvider() : nullptr;
    args.provider = this;
    args.host = host_.get();
    IVXLayerBuilder* made = factory_(args);
    making_.erase(index);
    if (made) {
        layers_[index] = LayerEntry{made, made->layer()};
        builders_[static_cast<size_t>(index)] = made;
    }
    return made;
}

void CVXProvider::removeLayer(CLayer* layer)
{
    if (destroying_ || !layer)
        return;
    for (auto it = layers_.begin(); it != layers_.end(); ++it)
        if (it->second.layer == layer) {
            if (static_cast<size_t>(it->first) < builders_.size())
                builders_[static_cast<size_t>(it->first)] = nullptr;
            layers_.erase(it);
            return;
        }
}

std::vector<IVXLayerBuilder*> CVXProvider::findLayerObjects(const std::string& layerCode) const
{
    std::vector<IVXLayerBuilder*> out;
    if (!mapData_)
        return out;
    for (const auto& e : layers_)
        if (mapData_->layer(static_cast<uint32_t>(e.first)).code == layerCode)
            out.push_back(e.second.builder);
    return out;
}

int32_t CVXProvider::chooseLevel(fixed value) const
{
    if (!mapData_ || mapData_->levelCount() == 0)
        return -1;
    const uint32_t count = mapData_->levelCount();
    for (uint32_t l = 0; l + 1 < count; ++l)
        if (!(value < vx_provider::toFixed(mapData_->level(l + 1).threshold)) &&
            !(mapData_->level(l).flags & mapfile::kLevelNeverChosen))
            return static_cast<int32_t>(l);
    return static_cast<int32_t>(count - 1);
}

void CVXProvider::startLoading(CDrawStageSet* stages, int32_t mode)
{
    // An empty or stopped provider has nothing to load and says so, so that
    // the space manager's loading ends.
    if (!mapData_ || job_.stopped()) {
        reportFinished();
        return;
    }
    busy = true;
    if (stages)
        stages_ = stages;
    MapCamera* camera = stages_ ? stages_->getCamera() : nullptr;
    if (!camera || !camera->view) {
        reportFinished();
        return;
    }
    if (!camera->view->valid)
        camera->view->update(false);
    const rect<fixed> target = camera->view->groundArea.bounds;
    const fixed value = (mapData_->data().mapFlags & mapfile::kMapFlagByScale) ? camera->scale : camera->position.z;
    const int32_t level = chooseLevel(value);
    if (level < 0) {
        reportFinished();
        return;
    }

    // Inside what the last completed load covered: nothing to read. A job
    // still winding down has reported already, so the end is told here.
    if (loaded_.load() && level == level_ && (mode == 1 || mode_ != 1) && vx_provider::contains(target_, target)) {
        reportFinished();
        return;
    }

    const CLoadingJob::Start started = job_.request(
        thread_,
        [&] {
            mode_ = mode;
            target_ = target;
            level_ = level;
            scale_ = value;
            start_ = registry ? registry->lastStart() : 0;
            loaded_ = false;
        },
        &CVXProvider::jobEntry, this);
    switch (started) {
    case CLoadingJob::Start::NoThread:
        loadOnce();
        break;
    case CLoadingJob::Start::Refused:
        if (!job_.stopped()) {
            loaded_ = false;
            reportCannotStart();
        }
        break;
    default:
        break;
    }
}

void CVXProvider::stop()
{
    job_.stop(thread_);
    if (thread_) {
        thread_->drop();
        thread_ = nullptr;
    }
}

uint32_t CVXProvider::jobEntry(void* self)
{
    auto* provider = static_cast<CVXProvider*>(self);
    return provider->job_.run(provider->thread_, [provider] {
        // Nothing may leave the worker thread's job.
        try {
            provider->loadOnce();
        } catch (const std::bad_alloc&) {
            vx_provider::warn("Map loading: out of memory; the load is abandoned");
        } catch (const std::exception& e) {
            EngineLog::write(e.what(), LogLevel::warning);
        } catch (...) {
            vx_provider::warn("Map loading: unknown failure; the load is abandoned");
        }
    });
}

__attribute__((always_inline)) inline bool CVXProvider::handleItem(const SMapTileItem& item, TileEntry& tile,
                                                                   int32_t mode, bool& complete)
{
    if (!findLayer(item.layer))
        return false;
    if (beyond_[static_cast<size_t>(item.layer)]) {
        complete = false;
        return false;
    }
    bool fresh = false;
    const uint32_t e = objects_.findOrAdd(item.object, fresh);
    SLoadedObject& object = objects_[e];
    if (fresh) {
        object.references = 1;
        object.layer = item.layer;
        object.lastTile = tile.serial;
        tile.objects.push_back(e);
        vx_provider::bump<int32_t>(objectCount_, 1);
    } else {
        // The object's last tile is this one for the objects the tile holds
        // (a tile's serial is never handed out again, an erased object's
        // last tile is none): it is taken once.
        if (object.lastTile != tile.serial) {
            object.lastTile = tile.serial;
            tile.objects.push_back(e);
            ++object.references;
        }
        if (object.nodeCount)
            return true;
    }
    return buildItem(item, e, mode);
}

bool CVXProvider::buildItem(const SMapTileItem& item, uint32_t object, int32_t mode)
{
    if (mode == 1 && (mapData_->layer(static_cast<uint32_t>(item.layer)).flags & kSkippedInModeOne))
        return false;
    IVXLayerBuilder* builder = findLayer(objects_[object].layer);
    return builder && buildObject(*builder, item, object);
}

void CVXProvider::loadOnce()
{
    rect<fixed> target;
    int32_t level, mode;
    fixed value;
    uint32_t start;
    {
        CThreadFlagLock request(thread_, 2);
        target = target_;
        level = level_;
        mode = mode_;
        value = scale_;
        start = start_;
    }
    loaded_ = false;
    bool complete = true;
    const uint64_t load = ++loads_;

    float area[4];
    vx_provider::toFloats(target, area);
    // The layers whose objects the camera value is beyond, compared once.
    for (size_t i = 0; i < maxScales_.size(); ++i)
        beyond_[i] = value > maxScales_[i];
    // The tile list and the items keep their room from load to load: they
    // are lent to this load and handed back however it ends.
    vx_provider::Borrowed<SMapTileRef> refs(tileRefs_);
    // The pass's objects look their resources up once.
    CLayerBuildScope builds;
    {
        // The content lock is held over the load. Between two tiles and
        // between two items it is let go, with the processor, for a frame,
        // a lookup or a new request waiting on the GUI thread. Nobody
        // waiting, it is kept and nothing is yielded: giving the rest of the
        // time slice to other programs after every item made a load ten
        // times slower on a busy machine, and taking the lock anew for every
        // tile (a tile of the finest level holds one or two objects) cost
        // more than the tile's own table work.
        CThreadFlagHold content(thread_, 1);
        const vx_provider::AttachOnExit attachBuilt(*this);
        mapData_->collectTiles(static_cast<uint32_t>(level), area, refs.value);
        // The tiles' index slots lie all over the table: each is asked for a
        // few tiles ahead of its look-up. (The objects' slots and entries
        // are not: with the array by identifier that gained nothing.)
        constexpr size_t kTilesAhead = 8;
        const size_t tileCount = refs.value.size();
        for (size_t i = 0; i < tileCount && i < kTilesAhead; ++i)
            tiles_.prefetch(level, refs.value[i].index);
        // The tiles' items are read a batch of tiles at a time (the tiles
        // of a block of the grid, whose entries and items mostly lie side by
        // side in the file).
        STileItems& batch = tileBatch_;
        size_t batchFirst = 0, batchEnd = 0;
        for (size_t i = 0; i < tileCount; ++i) {
            const SMapTileRef& ref = refs.value[i];
            if (i + kTilesAhead < tileCount)
                tiles_.prefetch(level, refs.value[i + kTilesAhead].index);
            // A frame that waits sees what is built so far.
            if (content.giveWay())
                flushAttached();
            if (job_.restartRequested())
                return;
            if (i == batchEnd) {
                batchFirst = i;
                batchEnd = std::min(tileCount, i + kTileBatch);
                if (tileReadHook_)
                    tileReadHook_();
                mapData_->readTiles(static_cast<uint32_t>(level), &refs.value[i], batchEnd - i, batch);
            }
            const size_t t = i - batchFirst;
            // A tile that cannot be read is left out of this load.
            if (!batch.read[t])
                continue;
            const SMapTileItem* const items = batch.items.data() + batch.begin(t);
            const size_t itemCount = batch.count(t);
            vx_provider::bump<uint64_t>(tilesRead_, 1);
            bool fresh = false;
            uint32_t number = 0;
            TileEntry* tile = tiles_.findOrAdd(level, ref.index, fresh, &number);
            if (!tile)
                continue; // outside the level's grid: not read either
            if (!tile->serial)
                tile->serial = ++tileSerials_;
            if (number >= tileLoads_.size())
                tileLoads_.resize(tiles_.numbers(), 0);
            tileLoads_[number] = load;
            if (tile->handled == itemCount)
                continue;
            uint64_t handled = 0;
            // A tile handled in part by an earlier load: what it holds
            // already is marked as taken by it, as what it takes in this
            // pass is.
            for (const uint32_t held : tile->objects)
                objects_[held].lastTile = tile->serial;
            for (size_t k = 0; k < itemCount; ++k) {
                if (k && content.giveWay())
                    flushAttached();
                if (job_.restartRequested())
                    return;
                if (handleItem(items[k], *tile, mode, complete))
                    ++handled;
            }
            tile->handled = handled;
            if (toAttach_.size() >= kAttachBatch)
                flushAttached();
        }

        unloadUntouched(load);
    }

    {
        CThreadFlagLock request(thread_, 2);
        if (job_.restartRequested())
            return;
        loaded_ = complete;
    }
    // A start that comes in from here on is told its own end (at once
    // inside this rectangle, else by the job loading again): the end told
    // here is not taken for it.
    reportFinished(start);
}

bool CVXProvider::buildObject(IVXLayerBuilder& layer, const SMapTileItem& item, uint32_t object)
{
    if (item.kindCode() != mapfile::kKindObjects)
        return false;
    if (!mapData_->readObjects(item, records_))
        return false;
    for (const SMapObjectRecord& record : records_) {
        IGraphics* graphic = layer.buildGraphic(record, false);
        if (!graphic)
            continue;
        if (CSceneNode* node = layer.addGraphicNode(graphic))
            objects_.addNode(object, node);
    }
    if (!objects_[object].nodeCount)
        return false;
    vx_provider::bump<uint64_t>(objectsBuilt_, 1);
    return true;
}

void CVXProvider::postAttach(CDrawStageSet* stages, CSceneNode* node, CSceneNode* parent)
{
    if (stages != attachStages_)
        flushAttached();
    attachStages_ = stages;
    toAttach_.emplace_back(node, parent);
}

void CVXProvider::flushAttached()
{
    if (attachStages_ && !toAttach_.empty())
        attachStages_->postAttach(toAttach_);
    toAttach_.clear();
}

void CVXProvider::unloadUntouched(uint64_t load)
{
    // The tiles to drop are listed first (8 bytes read per tile number), and
    // then walked in number order, each step asking ahead for one link of
    // the chain tile entry -> object list -> object entries -> node and
    // index slot: a dropped tile's entry was last read a load ago and its
    // lines are mostly out of the caches by now.
    std::vector<uint32_t>& released = releasedObjects_;
    released.clear();
    std::vector<uint32_t>& dropped = droppedTiles_;
    const size_t numbers = std::min(tiles_.numbers(), tileLoads_.size());
    if (dropped.size() < numbers)
        dropped.resize(numbers);
    size_t d = 0;
    for (size_t e = 0; e < numbers; ++e) {
        dropped[d] = static_cast<uint32_t>(e);
        d += tileLoads_[e] != load && tileLoads_[e] != 0;
    }
    // The tile entry this many tiles ahead, the list it keeps on the heap
    // (a tile of more than kTileObjectsInline objects) fewer, and its
    // objects' entries fewer still.
    constexpr size_t kEntryAhead = 16, kListAhead = 10, kObjectsAhead = 5;
    for (size_t k = 0; k < d && k < kEntryAhead; ++k)
        tiles_.prefetchNumber(dropped[k]);
    for (size_t k = 0; k < d && k < kListAhead; ++k)
        tiles_.entry(dropped[k]).objects.prefetch();
    const auto prefetchObjects = [&](uint32_t e) {
        const auto& objects = tiles_.entry(e).objects;
        objects_.prefetchEntries(objects.begin(), objects.end());
    };
    for (size_t k = 0; k < d && k < kObjectsAhead; ++k)
        prefetchObjects(dropped[k]);
    for (size_t k = 0; k < d; ++k) {
        if (k + kEntryAhead < d)
            tiles_.prefetchNumber(dropped[k + kEntryAhead]);
        if (k + kListAhead < d)
            tiles_.entry(dropped[k + kListAhead]).objects.prefetch();
        if (k + kObjectsAhead < d)
            prefetchObjects(dropped[k + kObjectsAhead]);
        const uint32_t e = dropped[k];
        TileEntry& tile = tiles_.entry(e);
        for (uint32_t o : tile.objects)
            if (--objects_[o].references <= 0)
                released.push_back(o);
        tiles_.eraseNumber(e);
        tileLoads_[e] = 0;
    }

    constexpr size_t kAhead = 16;
    const size_t r = released.size();
    for (size_t k = 0; k < r; ++k) {
        if (k + 2 * kAhead < r)
            objects_.prefetchEntry(released[k + 2 * kAhead]);
        if (k + kAhead < r) {
            const SLoadedObject& ahead = objects_[released[k + kAhead]];
            objects_.prefetch(ahead.id);
            // The node's first line and the one where its flags are.
            if (ahead.firstNode) {
                __builtin_prefetch(ahead.firstNode, 1);
                __builtin_prefetch(&ahead.firstNode->flags, 1);
            }
        }
        const uint32_t e = released[k];
        objects_.forEachNode(e, [](CSceneNode* node) { node->markRemoved(); });
        objects_.erase(e);
    }
    vx_provider::bump<int32_t>(objectCount_, -static_cast<int32_t>(r));
}

std::vector<std::pair<int32_t, int64_t>> CVXProvider::loadedTiles() const
{
    CThreadFlagLock content(thread_, 1);
    std::vector<std::pair<int32_t, int64_t>> out;
    tiles_.forEach([&](int32_t level, int64_t index, const TileEntry&) { out.emplace_back(level, index); });
    std::sort(out.begin(), out.end());
    return out;
}

int32_t CVXProvider::objectReferences(uint32_t id) const
{
    CThreadFlagLock content(thread_, 1);
    const uint32_t e = objects_.find(id);
    return e == CLoadedObjects::kNone ? 0 : objects_[e].references;
}

std::vector<CSceneNode*> CVXProvider::objectNodes(uint32_t id) const
{
    CThreadFlagLock content(thread_, 1);
    std::vector<CSceneNode*> out;
    const uint32_t e = objects_.find(id);
    if (e != CLoadedObjects::kNone)
        objects_.forEachNode(e, [&](CSceneNode* node) { out.push_back(node); });
    return out;
}

SGraphicsTile* CVXProvider::buildLayerGraphics(uint32_t layerId, const box3d<fixed>& box)
{
    // The finest level is level 7; a project with fewer levels has none.
    if (!mapData_ || mapData_->levelCount() <= kGraphicsLevel)
        return nullptr;
    CThreadFlagLock content(thread_, 1);
    auto* result = new SGraphicsTile(providerId, box);
    const float area[4] = {box.minEdge.x.toFloat(), box.minEdge.y.toFloat(), box.maxEdge.x.toFloat(),
                           box.maxEdge.y.toFloat()};
    std::vector<SMapTileItem> items;
    std::vector<SMapObjectRecord> records;
    std::vector<SMapPrimitive> primitives;
    for (const SMapTileRef& ref : mapData_->collectTiles(kGraphicsLevel, area)) {
        if (!mapData_->readTile(kGraphicsLevel, ref.index, items))
            continue;
        for (const SMapTileItem& item : items) {
            if (item.kindCode() != mapfile::kKindObjects)
                continue;
            const SMapLayerDescriptor& descriptor = mapData_->layer(static_cast<uint32_t>(item.layer));
            if (descriptor.id != layerId)
                continue;
            IVXLayerBuilder* layer = findLayer(item.layer);
            if (!layer || !mapData_->readObjects(item, records))
                continue;
            for (const SMapObjectRecord& record : records) {
                if (!mapData_->readPrimitives(descriptor, record.firstPrimitive, record.primitiveCount, primitives))
                    continue;
                for (const SMapPrimitive& p : primitives) {
                    const uint32_t id = p.object & 0xFFFFFFu;
                    if (result->graphics.count(id))
                        continue;
                    SMapObjectRecord attributes;
                    if (!mapData_->findAttributeRecord(descriptor, id, attributes))
                        continue;
                    if (IGraphics* g = layer->buildGraphic(attributes, true))
                        result->graphics[id] = g;
                }
            }
        }
    }
    if (result->graphics.empty()) {
        delete result;
        return nullptr;
    }
    result->evictOutside();
    return result;
}

SGraphicsTile* CVXProvider::buildCodeGraphics(const std::string& layerCode, const box3d<fixed>& box)
{
    if (!mapData_)
        return nullptr;
    SGraphicsTile* first = nullptr;
    for (uint32_t i = 0; i < mapData_->layerCount(); ++i) {
        if (mapData_->layer(i).code != layerCode)
            continue;
        SGraphicsTile* more = buildLayerGraphics(mapData_->layer(i).id, box);
        if (!more)
            continue;
        if (!first) {
            first = more;
            continue;
        }
        for (auto& g : more->graphics) {
            if (first->graphics.emplace(g.first, g.second).second)
                g.second = nullptr;
        }
        delete more;
    }
    return first;
}

} // namespace vxrender
} // namespace vxe
