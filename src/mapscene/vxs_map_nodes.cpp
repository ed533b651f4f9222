// The container nodes of the map: layers (with the batch renderer), the
// dynamic layer, frames and the map node.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_log.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/scene_manager.h"
#include "mapscene/vxs_nodes.h"

namespace vxe {
namespace vxs {

namespace vxs_map_nodes {

void logBad(const char* text) { EngineLog::write(text, LogLevel::warning); }

const char* const kSkippableCodes[] = {"UMLRKVAS", "UMLRUNDR", "UMLRULIC", "UMLRZVEN", "UMLRULBL",
                                       "UMLRRLBL", "UMLROSTP", "UMLRHOUS", "UMLRJDST", "UMLRBOUN:GEN1"};

// Without a manager the size falls back to a 96 dpi pixel: 0.0254 m per inch / 96 is about
// 0.000265 m.
float mpp(ISceneManager* m) { return m ? m->metresPerPixel() : 0.0254f / 96.0f; }

vxr::IVideoDriver* driverOf(ISceneManager* m) { return m ? m->driver() : nullptr; }

// A limit a length is compared with, seen from the squared length: squares
// below `below` belong to lengths surely below the limit, squares above
// `above` to lengths surely above it; between them (near the limit, or not
// a number) only the root can tell. The margin is far wider than the
// roundings of the squares, the root and its float.
struct SquaredLimit {
    // With these defaults side() gives 0 for any square, since none is below -1 or above infinity.
    // A limit that is not a number keeps them, so the decision is left to the root.
    double below = -1.0, above = HUGE_VAL;

    explicit SquaredLimit(float limit)
    {
        if (std::isnan(limit))
            return;
        if (limit <= 0.0f) {
            // A length is never negative: above a negative limit, and above
            // 0 unless its square is 0.
            above = limit < 0.0f ? -1.0 : 0.0;
            return;
        }
        // The square is taken in double, where the square of a large float cannot overflow. For a
        // limit of 100, below is 9999.9 and above is 10000.1, so a squared length of 10000 gives 0
        // and has to be settled by the root.
        const double l2 = static_cast<double>(limit) * limit;
        below = l2 * (1.0 - 1e-5);
        above = l2 * (1.0 + 1e-5);
    }
    // 1 surely above, -1 surely below, 0 unknown.
    int side(double squared) const { return squared < below ? -1 : (squared > above ? 1 : 0); }
};

// A layer's children lie apart on the heap, each beside its own batches,
// indices and vertices: the walks over them every frame ask for the memory
// of the child a few places ahead while they work on one.
constexpr size_t kChildLines = (sizeof(CNVGraphicsSceneNode) + 63) / 64;
// With 10 children, the visit of child 6 asks for child 9, and the last three visits ask for
// nothing.
constexpr size_t kFetchAhead = 3;

// A prefetch is a hint and does not fault, so the wrong number of lines for another node kind
// costs time but not correctness. The line count comes from the size of CNVGraphicsSceneNode.
inline void fetchNode(const ISceneNode* node)
{
    const char* p = reinterpret_cast<const char*>(node);
    for (size_t line = 0; line < kChildLines; ++line)
        __builtin_prefetch(p + 64 * line);
}

// The first hit among the shown children, the last drawn (topmost) first.
template <class Children>
SNVPickResult pickTopmost(const Children& children, const PickRay& ray, float coneAngle)
{
    // The first result with a node set wins. Distances are not compared here, so drawing order
    // decides between overlapping hits, unlike in the layer's own pick().
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->isShown())
            continue;
        const SNVPickResult r = (*it)->pick(ray, coneAngle);
        if (r.node)
            return r;
    }
    return SNVPickResult();
}

} // namespace vxs_map_nodes


// ---------------------------------------------------------------- layer

CNVLayerSceneNode::CNVLayerSceneNode(const SNVMapHeader* header, int32_t layerIndex, ISceneNode* parent, CNVFrameSceneNode* owner,
                                     ISceneManager* manager)
    : INVSceneNode(parent, manager, -1), layerIndex_(layerIndex), owner_(owner)
{
    // The header is kept as a plain address in the node's context word and no copy is made here,
    // so it has to outlive the node.
    setContext(reinterpret_cast<uintptr_t>(header));
    if (owner)
        frameType_ = owner->frameType();
    // Indices from 0x10000 up are the keys of dynamic layers. They fail this test, so such a layer
    // gets no record and no material table here, and its own constructor supplies the table. An
    // empty record is treated the same way.
    if (header && layerIndex >= 0 && layerIndex < 0x10000 && static_cast<size_t>(layerIndex) < header->layers.size() &&
        !header->layers[static_cast<size_t>(layerIndex)].bytes.empty()) {
        record_ = &header->layers[static_cast<size_t>(layerIndex)];
        const uint32_t flags = record_->word(LR_FLAGS);
        setIdentifier(record_->integer(LR_ID));
        // The flag bit of value 4 means hidden, so the test is inverted, unlike those for the
        // other bits.
        setShown(!(flags & 4u));
        selectable_ = (flags & 0x10u) != 0;
        useScale_ = (flags & 2u) != 0;
        skippable_ = (flags & 0x20u) != 0;
        rangeMin_ = record_->real(LR_MIN);
        rangeMax_ = record_->real(LR_MAX);
        detailThreshold_ = record_->real(LR_DETAIL);
        maxDistance_ = record_->real(LR_MAX_DISTANCE);
        // Four consecutive words describe two blocks: the first pair is the materials, the second
        // pair the material sets.
        const SNVBlock materials{record_->word(LR_MATERIAL_BLOCKS), record_->word(LR_MATERIAL_BLOCKS + 4)};
        const SNVBlock sets{record_->word(LR_MATERIAL_BLOCKS + 8), record_->word(LR_MATERIAL_BLOCKS + 12)};
        materialTable_ = new SNVMaterialTable(header, vxs_map_nodes::driverOf(manager), record_->word(LR_ID), materials, sets);
        // -1 stands for no default material. materialAt() then falls back to the base node's
        // material.
        const int32_t m = record_->integer(LR_MATERIAL);
        if (m != -1)
            defaultMaterial_ = materialTable_->loadMaterial(m);
        const std::string c = record_->code();
        // A layer is skippable when either its flag bit 0x20 or its code says so. The comparison
        // is with the whole code, suffix included, and a match never clears the flag.
        for (const char* s : vxs_map_nodes::kSkippableCodes)
            if (c == s)
                skippable_ = true;
    }
    // The layer registers after its record has been read, because addLayer() places it by its draw
    // order once and does not sort the list again later.
    if (owner)
        owner->addLayer(this);
}

CNVLayerSceneNode::~CNVLayerSceneNode()
{
    // Children go first: their batches may point at this table's materials.
    removeAllChildren();
    // addLayer() stores the pointer without taking a reference, so the frame has to forget this
    // layer before its memory goes.
    if (owner_)
        owner_->removeLayer(this);
    delete materialTable_;
}

// childChanges_ tells walkChildren() that its flat copy of the child list is out of date. Any
// override that alters the list has to raise it, or the walk would go on using pointers to nodes
// that may be gone.
void CNVLayerSceneNode::attachChild(ISceneNode* child)
{
    ISceneNode::attachChild(child);
    ++childChanges_;
}

// The counter goes up even when nothing was detached. That costs one needless rebuild of the copy
// and nothing else.
bool CNVLayerSceneNode::DetachChild(ISceneNode* child)
{
    const bool detached = ISceneNode::DetachChild(child);
    ++childChanges_;
    return detached;
}

void CNVLayerSceneNode::removeAllChildren()
{
    ISceneNode::removeAllChildren();
    ++childChanges_;
}

// Calls visit for the children in list order, working from an array copy of the list so that the
// node a few places ahead can be found and fetched without following links. The visitor may add or
// remove children while the walk runs.
template <class Visit>
void CNVLayerSceneNode::walkChildren(Visit&& visit)
{
    // The copy is rebuilt just when the child list has changed since it was made, so frames
    // without changes reuse it.
    if (walkMadeAt_ != childChanges_) {
        walk_.clear();
        for (ISceneNode* c : children())
            walk_.push_back(c);
        walkMadeAt_ = childChanges_;
    }
    const uint64_t changes = childChanges_;
    const size_t n = walk_.size();
    for (size_t i = 0; i < n; ++i) {
        if (i + vxs_map_nodes::kFetchAhead < n)
            vxs_map_nodes::fetchNode(walk_[i + vxs_map_nodes::kFetchAhead]);
        ISceneNode* child = walk_[i];
        visit(child);
        // The counter is checked after each call, because from the first change on the copied
        // pointers may be stale. The visited child may itself be gone by now, so below its address
        // is compared but never followed.
        if (childChanges_ != changes) {
            // The children changed during the call: the walk goes on along
            // the list from the child after this one (none when it has gone).
            auto it = children().begin();
            while (it != children().end() && *it != child)
                ++it;
            if (it == children().end())
                return;
            // The rest of the walk runs on the live list, so children added behind the current one
            // are visited too.
            for (++it; it != children().end(); ++it)
                visit(*it);
            return;
        }
    }
}

ISceneNode* CNVLayerSceneNode::lastChild() const
{
    ISceneNode* last = nullptr;
    for (ISceneNode* c : children())
        last = c;
    return last;
}

void CNVLayerSceneNode::registerForRendering()
{
    if (registered_ && owningManager())
        owningManager()->enlistForPass(this, PassSolid);
}

void CNVLayerSceneNode::setViewScale(float scale, float height)
{
    // A culled layer stores the scale and leaves its materials and children alone. A later change
    // overwrites the stored value, so prepare() applies just the latest one. The height is not
    // stored, as prepare() reads it from the map.
    if (culled()) {
        pendingScale_ = scale;
        return;
    }
    if (materialTable_)
        materialTable_->updateScaleValues(vxs_map_nodes::mpp(owningManager()), scale);
    INVSceneNode::setViewScale(scale, height);
}

// Returns the nearest hit among the children that are not culled, or an empty result. On equal
// distances the earlier child stays: with hits at 5, 3 and 3, the second one is returned.
SNVPickResult CNVLayerSceneNode::pick(const PickRay& ray, float coneAngle)
{
    SNVPickResult best;
    for (ISceneNode* child : children()) {
        auto* n = dynamic_cast<INVSceneNode*>(child);
        if (!n || n->culled())
            continue;
        const SNVPickResult r = n->pick(ray, coneAngle);
        if (!r.node)
            continue;
        // Nothing can be nearer than 0, so the search ends at once.
        if (r.distance == 0.0f)
            return r;
        if (!best.node || r.distance < best.distance)
            best = r;
    }
    return best;
}

vxr::SMaterial& CNVLayerSceneNode::materialAt(uint32_t index)
{
    // The index is not looked at while a default material exists, so the same material answers for
    // any index.
    return defaultMaterial_ ? *defaultMaterial_ : ISceneNode::materialAt(index);
}

// Brings the materials up to the current scale, decides for each leaf child whether it is shown,
// gathers the layer's box from the shown children's centres and then resumes the children. The map
// has to update its view scale and camera height first, because both are read here.
void CNVLayerSceneNode::prepare(bool detailed)
{
    INVSceneNode::prepare(detailed);
    // A positive value is a scale that arrived while the layer was culled, and -1 marks that none
    // is waiting. The materials have to be updated before the children are resumed further down.
    if (pendingScale_ > 0.0f) {
        if (materialTable_)
            materialTable_->updateScaleValues(vxs_map_nodes::mpp(owningManager()), pendingScale_);
        pendingScale_ = -1.0f;
    }
    const SNVMapHeader* h = header();
    // A layer without children still gets a box with some height: one unit in z at the map's
    // corner, or at the origin without a header.
    if (children().empty()) {
        const float x = h ? h->corner[0] : 0.0f, y = h ? h->corner[1] : 0.0f;
        box_ = box3d<float>(vector3d<float>(x, y, 0), vector3d<float>(x, y, 1));
        return;
    }
    auto* map = owner_ ? dynamic_cast<CNVMapSceneNode*>(owner_->mapNode()) : nullptr;
    ICameraSceneNode* camera = map ? map->getCamera() : nullptr;
    // The camera's place in the map (it is a child of the map node).
    const vector3d<float> camPos = camera ? camera->relativePosition() : vector3d<float>(0, 0, 0);
    const float scale = map ? map->getViewScale() : 0.0f;
    const float height = map ? map->getCameraHeight() : 0.0f;
    // The box starts inside out, so the first shown centre sets both edges. If no child is shown,
    // x and y stay inside out.
    box_ = box3d<float>(vector3d<float>(FLT_MAX, FLT_MAX, FLT_MAX), vector3d<float>(-FLT_MAX, -FLT_MAX, -FLT_MAX));
    // The limits are squared once for the layer, which spares most children a square root.
    const vxs_map_nodes::SquaredLimit farLimit(maxDistance_), lowLimit(rangeMin_), highLimit(rangeMax_);
    walkChildren([&](ISceneNode* child) {
        if (!isLeaf(child))
            return;
        const box3d<float>& b = child->localBounds();
        // The centre is the middle of the child's local box moved by the child's place in its
        // parent. Visibility and the layer's box both use this point, not the child's full extent.
        const vector3d<float> centre = (b.minEdge + b.maxEdge) * 0.5f + child->relativePosition();
        // The distance to the camera, where the range or the distance limit
        // reads it: its square decides unless the distance is near a limit.
        const bool byDistance = static_cast<double>(maxDistance_) > 1e-6;
        bool visible = false, settled = true;
        // A maximum distance of 1e-6 or less means no limit. When the range is also tested against
        // the scale, no distance is needed and the squares are skipped.
        if (byDistance || !useScale_) {
            const vector3d<float> e = centre - camPos;
            const double squared = e.z * e.z + e.y * e.y + e.x * e.x;
            // Without a distance limit, -1 stands for surely within it, so the choice falls
            // through to the range tests below.
            const int overLimit = byDistance ? farLimit.side(squared) : -1;
            if (overLimit > 0) {
                visible = false;
            } else if (overLimit < 0 && useScale_) {
                visible = rangeMin_ <= scale && scale <= rangeMax_;
            } else if (overLimit < 0) {
                // The answer is settled when the length is surely outside one end or surely inside
                // both. For a range of 100 to 500, a distance of 300 squares to 90000, between
                // 10000.1 and 249997.5, and is visible. A distance of exactly 500 squares to
                // 250000, which gives 0 for the upper limit and goes to the root.
                const int low = lowLimit.side(squared), high = highLimit.side(squared);
                settled = (low < 0 || high > 0) || (low > 0 && high < 0);
                visible = low > 0 && high < 0;
            } else {
                settled = false;
            }
        } else {
            visible = rangeMin_ <= scale && scale <= rangeMax_;
        }
        if (!settled) {
            // The slow path compares real lengths and includes both ends of the range, so a child
            // at exactly rangeMax_ is shown. The distance limit comes first, because it also hides
            // children whose range is tested against the scale.
            const float d = centre.DistanceTo(camPos);
            if (byDistance && d > maxDistance_) {
                visible = false;
            } else {
                const float v = useScale_ ? scale : d;
                visible = rangeMin_ <= v && v <= rangeMax_;
            }
        }
        child->setShown(visible);
        if (visible) {
            box_.minEdge.x = std::min(box_.minEdge.x, centre.x);
            box_.minEdge.y = std::min(box_.minEdge.y, centre.y);
            box_.minEdge.z = std::min(box_.minEdge.z, centre.z);
            box_.maxEdge.x = std::max(box_.maxEdge.x, centre.x);
            box_.maxEdge.y = std::max(box_.maxEdge.y, centre.y);
            box_.maxEdge.z = std::max(box_.maxEdge.z, centre.z);
        }
        // Hidden children get the scale as well, so they are up to date when they come into range.
        // It is handed on before resume(), so that a child resumes with the current scale.
        child->propagateScale(scale, heightWord(height));
        // Detail depends on one value for the whole layer, the scale or the camera's z, and not on
        // each child's distance. With a threshold of 500, a camera at z 400 resumes the children
        // with 1 and a camera at 600 with 0.
        const float w = useScale_ ? scale : camPos.z;
        child->resume(w <= detailThreshold_ ? 1 : 0);
        child->resumeChildren();
    });
    // Flat content would give a box without height. Centres that all lie at z 0 give a box from 0
    // to 1, the same height as an empty layer's.
    if (box_.maxEdge.z - box_.minEdge.z < 1.0f)
        box_.maxEdge.z = box_.minEdge.z + 1.0f;
}

void CNVLayerSceneNode::animate(uint32_t timeMs)
{
    // The engine's walk (animators, own transform, children) with the
    // children's memory asked for ahead.
    if (!isShown())
        return;
    // The iterator moves on before the call, so it does not stand on an animator that takes itself
    // off the list while it runs.
    for (auto it = animators().begin(); it != animators().end();) {
        ISceneNodeAnimator* a = *it;
        ++it;
        a->applyToNode(this, timeMs);
    }
    // The layer's own world transform has to be current before the children compute theirs from
    // it.
    RecomputeWorldTransform();
    walkChildren([&](ISceneNode* child) { child->animate(timeMs); });
}

void CNVLayerSceneNode::drawBatches()
{
    ISceneManager* m = owningManager();
    vxr::IVideoDriver* driver = m ? m->driver() : nullptr;
    vxr::IMapDriver* mapDriver = m ? m->mapDriver() : nullptr;
    if (!driver || !mapDriver)
        return;
    // The map state is reset once, before the first child, so that nothing left by the previous
    // layer carries over into this one.
    mapDriver->resetMapState();
    // Nested layers are passed over here because they stand in their frame's own list and are
    // drawn from there. Drawing them here too would draw them twice.
    walkChildren([](ISceneNode* child) {
        if (!isLeaf(child) || child->isSuspended() || !child->isShown())
            return;
        child->draw();
        child->drawChildren();
    });
}

// Searches the layer's object table in the map data by halving, so the records have to be sorted
// upwards by their first four bytes. A false result means no record, no table or a failed read.
bool CNVLayerSceneNode::findObjectRecord(uint32_t id, std::vector<uint8_t>& out) const
{
    const SNVMapHeader* h = header();
    if (!record_ || !h || !h->readData || h->objectRecordSize < 4)
        return false;
    const uint64_t table = record_->word(LR_OBJECTS), size = record_->word(LR_OBJECTS_SIZE);
    const uint64_t rs = h->objectRecordSize;
    // The division drops an incomplete record at the end of the table.
    const int64_t n = static_cast<int64_t>(size / rs);
    if (n == 0)
        return false;
    // The top eight bits of the id are dropped: 0x05000012 looks for record 0x12.
    const uint32_t key = id & 0xFFFFFFu;
    // lo and hi are bounds that have been ruled out, starting just outside the table, and mid
    // moves by at least 1 until it meets one of them. With 5 records and the key in record 4, mid
    // goes 2, 3, 4. A key above them all moves it on to 5, which equals hi and ends the search.
    int64_t lo = -1, hi = n, mid = n / 2;
    while (lo < mid && mid < hi) {
        uint8_t w[4];
        // Each probe reads just the four key bytes. The whole record is read once, after a match.
        if (!h->readData(table + rs * static_cast<uint64_t>(mid), w, 4))
            return false;
        const uint32_t v = static_cast<uint32_t>(w[0]) | (static_cast<uint32_t>(w[1]) << 8) | (static_cast<uint32_t>(w[2]) << 16) |
                           (static_cast<uint32_t>(w[3]) << 24);
        if (v == key) {
            // The buffer is resized before the read, so after a failed read it has the full size
            // without valid content. The return value has to be checked before out is used.
            out.resize(static_cast<size_t>(rs));
            return h->readData(table + rs * static_cast<uint64_t>(mid), out.data(), static_cast<uint32_t>(rs));
        }
        if (key > v) {
            lo = mid;
            mid += hi - mid > 1 ? (hi - mid) / 2 : 1;
        } else {
            hi = mid;
            mid -= mid - lo > 1 ? (mid - lo) / 2 : 1;
        }
    }
    return false;
}

// Hands the object reference of each batch to the visitor, first for this layer's own children and
// then, if asked, for nested layers. False means that the visitor stopped the walk, and it is
// passed up through the nested calls so that nothing further is visited.
bool CNVLayerSceneNode::enumerateObjects(INVObjectVisitor& visitor, bool recursive)
{
    // The filter is six floats, the minimum x, y, z and then the maximum x, y, z. A null pointer
    // means no filter. Boxes that merely touch it count as inside.
    const float* f = visitor.filterBox();
    auto outside = [&](ISceneNode* child) {
        if (!f)
            return false;
        const box3d<float>& b = child->localBounds();
        return b.maxEdge.x < f[0] || b.maxEdge.y < f[1] || b.maxEdge.z < f[2] || b.minEdge.x > f[3] || b.minEdge.y > f[4] ||
               b.minEdge.z > f[5];
    };
    for (ISceneNode* child : children()) {
        // The kind code is what makes the static_cast below valid, so a new kind may be let
        // through just if it derives from INVBatchSceneNode.
        const uint32_t type = child->kindCode();
        if (type != kTypeGraphics && type != kTypeMarker)
            continue;
        if (outside(child))
            continue;
        for (const SNVBatch& b : static_cast<const INVBatchSceneNode*>(child)->batches())
            if (!visitor.visit(b.objectRef))
                return false;
    }
    if (recursive) {
        for (ISceneNode* child : children()) {
            const uint32_t type = child->kindCode();
            if (type != kTypeLayer && type != kTypeBatchLayer)
                continue;
            // Leaving out a nested layer by its box leaves out everything beneath it too.
            if (outside(child))
                continue;
            if (!static_cast<CNVLayerSceneNode*>(child)->enumerateObjects(visitor, recursive))
                return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------- batch layer

CNVBatchLayerSceneNode::~CNVBatchLayerSceneNode() { emptyBins(); }

// The links are plain pointers to nodes and their batches, so clearing them frees no batch.
void CNVBatchLayerSceneNode::emptyBins()
{
    for (auto& b : bins_)
        b.clear();
}

void CNVBatchLayerSceneNode::prepare(bool detailed)
{
    // The bins are emptied before the children are resumed. addBatch() only appends, so links from
    // an earlier preparation would otherwise stay and be drawn again.
    emptyBins();
    CNVLayerSceneNode::prepare(detailed);
}

// Sorts a batch into one of four bins by its primitive kind and groups it there by material id.
// Kind 5 goes to bin 0, kind 2 to bin 1, 32 to bin 2 and 48 to bin 3. A batch of a kind not listed
// is left out of binned drawing. The node and the batch have to stay alive until the bins are
// emptied.
void CNVBatchLayerSceneNode::addBatch(INVBatchSceneNode* node, SNVBatch* batch)
{
    int bin;
    const uint32_t k = batch->primitive;
    if (k >= 4 && k <= 9)
        bin = 0;
    else if (k <= 3)
        bin = 1;
    else if (k == 16 || k == 32)
        bin = 2;
    else if (k == 17 || k == 48)
        bin = 3;
    else
        return;
    // The layer's default is written into the batch itself, so the batch keeps it after the bins
    // are gone.
    if (!batch->effectiveMaterial)
        batch->effectiveMaterial = defaultMaterial_;
    // Batches without a material share the key 0xFFFFFFFF, so they are still drawn, as one group.
    const uint32_t key = batch->effectiveMaterial ? batch->effectiveMaterial->Id : 0xFFFFFFFFu;
    bins_[bin][key].push_back(Link{node, batch});
}

void CNVBatchLayerSceneNode::drawBatches()
{
    if (binnedDrawing_) {
        ISceneManager* m = owningManager();
        vxr::IVideoDriver* driver = m ? m->driver() : nullptr;
        vxr::IMapDriver* mapDriver = m ? m->mapDriver() : nullptr;
        if (!driver || !mapDriver)
            return;
        // One world matrix, the layer's, serves all the binned batches, so it is set once before
        // the bins.
        driver->setTransformMatrix(1, worldTransform());
        // The bins are drawn in index order: kinds 4 to 9 first, then 0 to 3, then 16 and 32, and
        // last 17 and 48. The map state is reset between bins, and empty ones skip the reset.
        for (auto& bin : bins_) {
            if (bin.empty())
                continue;
            mapDriver->resetMapState();
            for (auto& entry : bin)
                for (Link& l : entry.second)
                    l.node->drawBatch(driver, mapDriver, *l.batch);
        }
    }
    // The two ways of drawing are switched separately, and with both on the children are drawn
    // directly after the bins.
    if (directDrawing_)
        CNVLayerSceneNode::drawBatches();
}

// ---------------------------------------------------------------- dynamic layer

CNVDynamicLayerSceneNode::CNVDynamicLayerSceneNode(const SNVMapHeader* header, int32_t layerId, ISceneNode* parent,
                                                   CNVFrameSceneNode* owner, ISceneManager* manager)
    : CNVLayerSceneNode(header, layerId, parent, owner, manager)
{
    setIdentifier(layerId);
    // The map's built-in dynamic layers have ids from 0x20000 up and are not selectable. Those
    // added with addDynamicLayer() have ids from 0x10000 and are.
    selectable_ = layerId < 0x20000;
    materialTable_ = new SNVMaterialTable(header, vxs_map_nodes::driverOf(manager), static_cast<uint32_t>(layerId));
    // There is no record to read a range from, so the upper end is opened fully.
    rangeMax_ = FLT_MAX;
}

CNVDynamicLayerSceneNode::~CNVDynamicLayerSceneNode()
{
    closing_ = true;
    // The objects are moved to a local map before they are dropped, so that an object's end cannot
    // change the map being walked. clear() is needed because a moved-from map may still hold
    // entries.
    auto objects = std::move(objects_);
    objects_.clear();
    for (auto& o : objects)
        o.second->drop();
}

CDynamicObject* CNVDynamicLayerSceneNode::findObject(uint32_t id)
{
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : it->second;
}

// Returns the object already known under the id, whatever its kind, or makes a new one. The layer
// owns the object's first reference and drops it in its destructor. Without memory the result is
// null and the map is unchanged.
CDynamicObject* CNVDynamicLayerSceneNode::getObject(uint32_t id)
{
    if (CDynamicObject* o = findObject(id))
        return o;
    auto* o = new (std::nothrow) CDynamicObject(this, id, kTypeGraphics);
    if (o)
        objects_[id] = o;
    return o;
}

CDynamicObject* CNVDynamicLayerSceneNode::getCircle(uint32_t id)
{
    // An id already in use returns the existing object, which need not be a circle.
    if (CDynamicObject* o = findObject(id))
        return o;
    auto* o = new (std::nothrow) CDynamicCircle(this, id);
    if (o)
        objects_[id] = o;
    return o;
}

CDynamicObject* CNVDynamicLayerSceneNode::getDirection(uint32_t id)
{
    // Unlike getObject() and getCircle(), this gives null when the id belongs to an object of
    // another kind, and does not replace that object.
    if (CDynamicObject* o = findObject(id))
        return dynamic_cast<CDynamicDirection*>(o);
    auto* o = new (std::nothrow) CDynamicDirection(this, id);
    if (o)
        objects_[id] = o;
    return o;
}

// ---------------------------------------------------------------- frame

CNVFrameSceneNode::CNVFrameSceneNode(const SNVMapHeader* header, int32_t frameIndex, ISceneNode* parent, ISceneManager* manager)
    : INVSceneNode(parent, manager, -1), frameIndex_(frameIndex), mapNode_(parent)
{
    setContext(reinterpret_cast<uintptr_t>(header));
    // The low three bits of the entry are the frame's type, so 0x12 gives type 2.
    if (header && frameIndex >= 0 && static_cast<size_t>(frameIndex) < header->frameTypes.size())
        frameType_ = header->frameTypes[static_cast<size_t>(frameIndex)] & 7u;
}

void CNVFrameSceneNode::registerForRendering()
{
    if (registered_ && owningManager())
        owningManager()->enlistForPass(this, PassSolid);
}

SNVPickResult CNVFrameSceneNode::pick(const PickRay& ray, float coneAngle)
{
    return vxs_map_nodes::pickTopmost(layers_, ray, coneAngle);
}

void CNVFrameSceneNode::prepare(bool detailed)
{
    INVSceneNode::prepare(detailed);
    // The layers are children of the map node or of another layer, not of the frame, so the frame
    // reaches them through its own list. The list is in draw order.
    for (CNVLayerSceneNode* l : layers_)
        l->prepare(detailed);
}

void CNVFrameSceneNode::clearContent()
{
    // This removes the frame's own scene children. The layers are not among them and stay in the
    // list, where their content is cleared next.
    removeAllChildren();
    for (CNVLayerSceneNode* l : layers_)
        l->clearContent();
}

// Keeps layers_ sorted by rising draw order, which both drawing and picking rely on. A layer goes
// behind those of equal order, so layers of the same order are drawn as they were added.
void CNVFrameSceneNode::addLayer(CNVLayerSceneNode* layer)
{
    const int32_t order = layer->drawOrder();
    for (auto it = layers_.begin(); it != layers_.end(); ++it)
        if ((*it)->drawOrder() > order) {
            layers_.insert(it, layer);
            return;
        }
    layers_.push_back(layer);
}

void CNVFrameSceneNode::drawLayers()
{
    auto* map = dynamic_cast<CNVMapSceneNode*>(mapNode_);
    // In reduced drawing the layers marked skippable, by flag or by code, are left out.
    const bool reduced = map && map->reducedDrawing();
    for (CNVLayerSceneNode* l : layers_) {
        if (!l->isShown())
            continue;
        if (reduced && l->isSkippable())
            continue;
        l->drawBatches();
    }
}

CNVLayerSceneNode* CNVFrameSceneNode::getLayerById(int32_t id) const
{
    for (CNVLayerSceneNode* l : layers_)
        if (l->identifier() == id)
            return l;
    return nullptr;
}

// Goes from the topmost layer down and returns the first that reports a hit. out is written on a
// hit and otherwise left as it was.
CNVLayerSceneNode* CNVFrameSceneNode::pickLayers(SNVPickResult& out, const PickRay& ray, bool selectableOnly, float coneAngle)
{
    for (auto it = layers_.rbegin(); it != layers_.rend(); ++it) {
        if (selectableOnly && !(*it)->selectable())
            continue;
        const SNVPickResult r = (*it)->pick(ray, coneAngle);
        if (r.node) {
            out = r;
            return *it;
        }
    }
    return nullptr;
}

// ---------------------------------------------------------------- map

CNVMapSceneNode::CNVMapSceneNode(const SNVMapHeader* header, CNVMapSceneNode* templateNode, ISceneNode* parent,
                                 ISceneManager* manager, int32_t id)
    : INVSceneNode(parent, manager, id)
{
    // A static empty header stands in for a missing one, so the other methods can read header()
    // without a null check. It lives as long as the program and so outlasts the nodes.
    static const SNVMapHeader empty;
    if (!header)
        header = &empty;
    setContext(reinterpret_cast<uintptr_t>(header));
    materialTable_ = new SNVMaterialTable(header, vxs_map_nodes::driverOf(manager), 0, header->materials, header->materialSets);
    // The default material is sought in three steps: the one already at index 0, then the first
    // record whose id has its low 16 bits zero, and last a made material with a fixed colour.
    defaultMaterial_ = materialTable_->getMaterial(0);
    if (!defaultMaterial_) {
        // The record with id 0 is made on first use.
        for (uint32_t i = 0; i < materialTable_->materialCount() && !defaultMaterial_; ++i) {
            SNVMaterial* m = materialTable_->loadMaterial(static_cast<int32_t>(i));
            if (m && (m->Id & 0xFFFFu) == 0)
                defaultMaterial_ = m;
        }
    }
    if (!defaultMaterial_) {
        defaultMaterial_ = materialTable_->loadMaterial(-1);
        defaultMaterial_->DiffuseColor = SColor32(0xFFFA0000u);
    }
    // The node takes its own reference, which its destructor gives back before it deletes the
    // table.
    defaultMaterial_->grab();

    // A template's camera is copied with its settings, so the near and far distances are set just
    // for a new camera.
    if (templateNode && templateNode->camera_) {
        if (ISceneNode* copy = templateNode->camera_->duplicate(this, manager))
            camera_ = dynamic_cast<ICameraSceneNode*>(copy);
    } else if (manager) {
        // The camera starts at the header's point and looks at the same x and y at z 0, that is,
        // straight down on the map.
        camera_ = manager->newCameraNode(this, vector3d<float>(header->start[0], header->start[1], header->start[2]),
                                         vector3d<float>(header->start[0], header->start[1], 0.0f), -1);
        if (camera_) {
            camera_->setNearDistance(header->unitsPerMetre);
            camera_->setFarDistance(header->far);
        }
    }
    for (size_t i = 0; i < header->frameTypes.size(); ++i) {
        auto* f = new CNVFrameSceneNode(header, static_cast<int32_t>(i), this, manager);
        frames_.push_back(f); // the node's own reference becomes the array's
    }
    // Record layers are keyed by their index, which has to stay below 0x10000 because higher keys
    // belong to dynamic layers. Empty records are skipped without shifting the indices of those
    // after them.
    for (size_t i = 0; i < header->layers.size() && i < 0x10000; ++i) {
        const SNVLayerRecord& r = header->layers[i];
        if (r.bytes.empty())
            continue;
        CNVFrameSceneNode* frame = nullptr;
        for (CNVFrameSceneNode* f : frames_)
            if (f->frameIndex() == r.integer(LR_FRAME))
                frame = f;
        if (!frame) {
            vxs_map_nodes::logBad("Map scene: a layer names a frame the map does not have and is left out");
            continue;
        }
        // The manager's maker decides which class of layer is built. Without a manager, or when it
        // gives no layer, a plain layer is made instead.
        ISceneNode* made = manager ? manager->newNVLayerNode(reinterpret_cast<MapWord>(header), static_cast<MapWord>(i),
                                                            reinterpret_cast<MapWord>(this), reinterpret_cast<MapWord>(frame))
                                   : nullptr;
        CNVLayerSceneNode* layer = dynamic_cast<CNVLayerSceneNode*>(made);
        if (!layer) {
            layer = new CNVLayerSceneNode(header, static_cast<int32_t>(i), this, frame, manager);
            // The parent now holds a reference, so the creator's own is given back. layers_ keeps
            // plain pointers.
            layer->drop();
        }
        layers_[static_cast<int32_t>(i)] = layer;
        layerIndexByRecord_[&r] = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < frames_.size(); ++i) {
        // Each frame gets a dynamic layer of its own at 0x20000 plus the frame's index, which
        // findDynamicLayer() reaches with a small id.
        auto* d = new CNVDynamicLayerSceneNode(header, 0x20000 + static_cast<int32_t>(i), this, frames_[i], manager);
        layers_[0x20000 + static_cast<int32_t>(i)] = d;
        d->drop();
    }
    // Nesting waits until all layers exist, since a record may name a parent with a higher index.
    // A layer with no parent, with itself or with an unknown layer as parent stays under the map
    // node.
    for (auto& entry : layers_) {
        const SNVLayerRecord* r = entry.second->record();
        if (!r)
            continue;
        const int32_t p = r->integer(LR_PARENT);
        if (p < 0 || p == entry.first)
            continue;
        auto it = layers_.find(p);
        if (it == layers_.end())
            continue;
        // A parent chain that comes back to this layer would make a loop.
        bool loop = false;
        // The check climbs from the intended parent to the root. If layers 1 and 2 name each
        // other, the first one handled is nested. For the second the climb arrives back at itself,
        // and it is left where it is.
        for (ISceneNode* up = it->second; up; up = up->parent())
            if (up == entry.second)
                loop = true;
        if (loop) {
            vxs_map_nodes::logBad("Map scene: layers name each other as parents; the nesting is left out");
            continue;
        }
        entry.second->reparent(it->second);
    }
    box_ = box3d<float>(vector3d<float>(header->box[0], header->box[1], header->box[2]),
                        vector3d<float>(header->box[3], header->box[4], header->box[5]));
}

CNVMapSceneNode::~CNVMapSceneNode()
{
    // Layers and their children go before the tables their batches use.
    ISceneNode::removeAllChildren();
    // The pointers are not dropped, because the references were the parents' and went with the
    // children.
    layers_.clear();
    // The frames have to outlast the layers, because a layer's destructor calls removeLayer() on
    // its frame.
    for (CNVFrameSceneNode* f : frames_)
        f->drop();
    frames_.clear();
    if (defaultMaterial_)
        defaultMaterial_->drop();
    delete materialTable_;
}

void CNVMapSceneNode::registerForRendering()
{
    // A hidden or culled map enlists neither itself nor its frames.
    if (!isShown() || culled())
        return;
    if (owningManager())
        owningManager()->enlistForPass(this, PassSolid);
    for (CNVFrameSceneNode* f : frames_)
        f->registerForRendering();
}

SNVPickResult CNVMapSceneNode::pick(const PickRay& ray, float coneAngle)
{
    return vxs_map_nodes::pickTopmost(frames_, ray, coneAngle);
}

void CNVMapSceneNode::prepare(bool detailed)
{
    INVSceneNode::prepare(detailed);
    if (camera_)
        camera_->resume(detailed ? 1 : 0);
    // The scale has to be updated before the frames are prepared, because each layer reads the
    // view scale and the camera height from this node.
    updateViewScale();
    for (CNVFrameSceneNode* f : frames_)
        f->prepare(detailed);
}

void CNVMapSceneNode::draw()
{
    // Transform state 1 is the world matrix, in which the map's geometry is then drawn.
    if (vxr::IVideoDriver* d = vxs_map_nodes::driverOf(owningManager()))
        d->setTransformMatrix(1, worldTransform());
}

void CNVMapSceneNode::removeAllChildren()
{
    ISceneManager* m = owningManager();
    // The camera is a child of this node and goes with the others, so the manager must stop using
    // it first, and camera_ is cleared so that it does not point at a freed node.
    if (m && camera_ && m->activeCamera() == camera_)
        m->makeCameraActive(nullptr);
    camera_ = nullptr;
    ISceneNode::removeAllChildren();
    layers_.clear();
    layerIndexByRecord_.clear();
    for (CNVFrameSceneNode* f : frames_)
        f->drop();
    frames_.clear();
}

void CNVMapSceneNode::clearContent()
{
    suspend();
    for (CNVFrameSceneNode* f : frames_)
        f->clearContent();
}

CNVFrameSceneNode* CNVMapSceneNode::getFrameByType(uint32_t type) const
{
    // If several frames share the type, the first in header order is returned.
    for (CNVFrameSceneNode* f : frames_)
        if (f->frameType() == type)
            return f;
    return nullptr;
}

// Keys below 0x10000 are layer record indices, those from 0x10000 are added dynamic layers and
// those from 0x20000 the frames' own dynamic layers.
CNVLayerSceneNode* CNVMapSceneNode::getLayer(int32_t key) const
{
    auto it = layers_.find(key);
    return it == layers_.end() ? nullptr : it->second;
}

CNVLayerSceneNode* CNVMapSceneNode::getLayerByRecord(const SNVLayerRecord* record) const
{
    // The lookup goes by the record's address in the header, so a copy of a record is not found.
    auto it = layerIndexByRecord_.find(record);
    return it == layerIndexByRecord_.end() ? nullptr : getLayer(it->second);
}

// Works out the map scale from the camera's height and opening angle, hands a changed scale down
// the tree and refreshes the pick sizes. Without a camera the last values stay.
void CNVMapSceneNode::updateViewScale()
{
    ISceneManager* m = owningManager();
    vxr::IVideoDriver* driver = vxs_map_nodes::driverOf(m);
    if (!camera_)
        return;
    const float z = camera_->relativePosition().z;
    const float fov = camera_->fieldOfView();
    float viewportHeight = driver ? static_cast<float>((driver->viewRect().maxY - driver->viewRect().minY)) : 0.0f;
    // A missing driver or an empty view counts as one pixel high, which avoids a division by zero.
    if (viewportHeight <= 0.0f)
        viewportHeight = 1.0f;
    // The visible ground height is 2 * z * tan(fov / 2). At z 1000 with one metre per unit and a
    // 90 degree angle that is 2000 m. Over 1000 pixels it gives 2 m per pixel, which at 96 dpi is
    // a scale of about 7559.
    const float groundPerPixel =
        static_cast<float>(header()->metresPerUnit * z * std::tan(fov / 2.0f) * 2.0f / viewportHeight);
    const float scale = groundPerPixel / vxs_map_nodes::mpp(m);
    // Passing a scale on reaches the whole tree, so changes of 1e-6 or less are ignored. The pick
    // sizes below are refreshed either way, as they also depend on settings that can change
    // without the camera.
    if (std::fabs(scale - viewScale_) > 1e-6f || std::fabs(z - cameraHeight_) > 1e-6f) {
        setViewScaleValue(scale);
        cameraHeight_ = z;
        setViewScale(scale, z);
    }
    PickParameters& p = pickParameters();
    p.unitsPerPixel = header()->unitsPerMetre * groundPerPixel;
    p.spriteSizePx = spriteSizePx_;
    // The tolerance is turned from pixels into map units. At 2 m per pixel and 100 units per metre
    // a pixel is 200 units, so 5 pixels become 1000.
    p.tolerance = static_cast<float>(pickTolerancePx_) * p.unitsPerPixel;
}

void CNVMapSceneNode::setPickSizes(uint32_t, uint32_t tolerancePx, uint32_t spritePx)
{
    pickTolerancePx_ = tolerancePx;
    spriteSizePx_ = spritePx;
    PickParameters& p = pickParameters();
    // viewScale_ times metres per pixel gives back the ground size of a pixel, the reverse of the
    // division in updateViewScale(), so new sizes take effect without waiting for the next
    // prepare().
    p.unitsPerPixel = header()->unitsPerMetre * viewScale_ * vxs_map_nodes::mpp(owningManager());
    p.spriteSizePx = spritePx;
    p.tolerance = static_cast<float>(tolerancePx) * p.unitsPerPixel;
}

void CNVMapSceneNode::drawMap()
{
    ISceneManager* m = owningManager();
    vxr::IVideoDriver* driver = vxs_map_nodes::driverOf(m);
    if (!driver)
        return;
    // The camera matrices have to reach the driver before the first layer is drawn. The second
    // argument is 0 for an orthographic camera and 1 for a perspective one.
    if (camera_)
        driver->setCameraMatrices(&box_, camera_->isOrthographic() ? 0u : 1u, camera_->projection(), camera_->viewTransform());
    driver->setTransparentDepthWrite(true);
    for (CNVFrameSceneNode* f : frames_)
        if (f->isShown())
            f->drawLayers();
}

// With preferStops the pick runs twice: first with the other record layers made unselectable,
// then, if nothing was hit, over all selectable layers. A hit on a preferred layer thus wins even
// when another layer lies above it. Without preferStops there is one pass, which ignores
// selectability.
CNVLayerSceneNode* CNVMapSceneNode::pickPreferringStops(SNVPickResult& out, const PickRay& ray, bool preferStops, float coneAngle)
{
    if (frames_.empty())
        return nullptr;
    auto onePass = [&]() -> CNVLayerSceneNode* {
        for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
            if (!(*it)->isShown())
                continue;
            if (CNVLayerSceneNode* l = (*it)->pickLayers(out, ray, preferStops, coneAngle))
                return l;
        }
        return nullptr;
    };
    if (!preferStops)
        return onePass();
    std::vector<CNVLayerSceneNode*> hidden;
    for (auto& entry : layers_) {
        // Dynamic layers keep their setting and so take part in the first pass. Layers that were
        // already unselectable are not recorded, so they are not switched on afterwards.
        if (entry.first >= 0x10000 || !entry.second->selectable())
            continue;
        const std::string c = entry.second->code();
        if (c == "UMLRJDST" || c == "UMLROSTP")
            continue;
        entry.second->setSelectable(false);
        hidden.push_back(entry.second);
    }
    CNVLayerSceneNode* found = onePass();
    // The layers are restored before the second pass, which would otherwise miss them, and also
    // when the first pass found something.
    for (CNVLayerSceneNode* l : hidden)
        l->setSelectable(true);
    return found ? found : onePass();
}

INVDynamicLayerSceneNode* CNVMapSceneNode::findDynamicLayer(int32_t id) const
{
    // Ids below 32 mean the frames' own dynamic layers, the others added ones: 3 becomes 0x20003
    // and 40 becomes 0x10028.
    const int32_t key = id >= 32 ? 0x10000 + id : 0x20000 + id;
    return dynamic_cast<CNVDynamicLayerSceneNode*>(getLayer(key));
}

INVDynamicLayerSceneNode* CNVMapSceneNode::addDynamicLayer(uint32_t frameType, int32_t id, ISceneNode* parent)
{
    // A known layer is returned as it is, and the frame type and parent passed in are then not
    // looked at.
    if (INVDynamicLayerSceneNode* known = findDynamicLayer(id))
        return known;
    CNVFrameSceneNode* frame = getFrameByType(frameType);
    if (!frame)
        return nullptr;
    auto* d = new CNVDynamicLayerSceneNode(header(), 0x10000 + id, parent ? parent : this, frame, owningManager());
    layers_[0x10000 + id] = d;
    // The scene parent keeps the layer alive from here on, and layers_ holds just the pointer.
    d->drop();
    return d;
}

} // namespace vxs
} // namespace vxe
