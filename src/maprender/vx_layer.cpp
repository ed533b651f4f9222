#include "maprender/vx_layer.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/foundation/engine_log.h"
#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"
#include "maprender/batches.h"
#include "maprender/bold_line.h"
#include "maprender/content_providers.h"
#include "maprender/draw_stages.h"
#include "maprender/geometry.h"
#include "maprender/houses.h"
#include "maprender/layer_animators.h"
#include "maprender/map_graphics.h"
#include "maprender/material_provider.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/text_batches.h"
#include "maprender/vx_material.h"

namespace vxe {
namespace vxrender {

namespace vx_layer_detail {

void layerWarn(const char* text)
{
    EngineLog::write(text, LogLevel::warning);
}

template <typename... A> void layerWarnf(const char* format, A... args)
{
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    layerWarn(line);
}

bool layerCodeIn(const std::string& code, std::initializer_list<const char*> codes)
{
    for (const char* c : codes)
        if (code == c)
            return true;
    return false;
}

uint32_t layerBaseFlags(const SMapLayerDescriptor& d)
{
    uint32_t f = 0;
    if (d.flags & 0x04)
        f |= CLayer::PickByLayer;
    if (!(d.flags & 0x02))
        f |= CLayer::RangeByHeight;
    if (d.flags & 0x10)
        f |= CLayer::PickFirstStage;
    if (d.flags & 0x20)
        f |= CLayer::SuppressedHides;
    if (d.flags & 0x80)
        f |= CLayer::FourthStageAlwaysShown;
    if (d.code == "UMLRULIC" || d.code == "UMLRZVEN")
        f |= CLayer::HasDetail;
    return f;
}

ILayerNode* layerParentFor(IVXLayerHost* provider, const SMapLayerDescriptor& d, uint32_t index, CMap* map)
{
    if (d.parent >= 0 && static_cast<uint32_t>(d.parent) != index && provider)
        if (CVXLayer* p = provider->getLayer(d.parent))
            return p;
    return map;
}

constexpr uint32_t kGreyBorderId = 0x7FFFFFFFu;
constexpr uint32_t kBorderVariant = 0x4000000u;

// Detail widths (16.16 map units).
const int32_t kStreetWidth = fixed::fromFloat(0.01f).toFixed16();
const int32_t kStreetInset = fixed::fromFloat(0.0015f).toFixed16();
const int32_t kLineWidth = fixed::fromFloat(0.001f).toFixed16();

// A float parameter as 16.16, rounded away from zero.
int32_t layerFloatToFixed16Away(float v)
{
    const double scaled = static_cast<double>(v) * 65536.0;
    if (!(scaled > -2147483648.0 && scaled < 2147483647.0))
        return 0;
    return static_cast<int32_t>(scaled < 0 ? std::floor(scaled) : std::ceil(scaled));
}

void layerClearBits(CSceneNode* n, uint32_t bits)
{
    n->flags &= ~bits;
}

// The x-y extent in 16.16 words of what a batch set's children cover, kept
// while the set is built: when every child's box came from its words, the
// set's box is made from them at once, as CBatchSet::ComputeBounds would.
struct SWordBounds {
    int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
    // The numbers of lo and hi.
    static constexpr fixed kTop = fixed::fromFixed16(INT32_MAX), kBottom = fixed::fromFixed16(INT32_MIN);
    fixed low[2] = {kTop, kTop}, high[2] = {kBottom, kBottom};
    bool exact = true;
    // The indices of the last child walked in one run, and the numbers of
    // its box (held when lastWalked) as the box lays them out: min x and
    // min y in one word, max x and max y in the other. Whole words: a word
    // read back in two halves (or two halves read as one) waits for its
    // stores to land.
    const uint32_t* lastIndices = nullptr;
    uint32_t lastCount = 0;
    bool lastWalked = false;
    uint64_t lastBox[2] = {0, 0};

    static uint64_t pair(fixed a, fixed b) { return uint64_t(b.word) << 32 | a.word; }
    static fixed first(uint64_t w) { return fixed::fromWord(static_cast<uint32_t>(w)); }
    static fixed second(uint64_t w) { return fixed::fromWord(static_cast<uint32_t>(w >> 32)); }
};

// The same `n` index words at both places.
inline bool layerSameIndices(const uint32_t* a, const uint32_t* b, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// The primitive types built as plain batches of the layer's area kind:
// all but the bold lines, sprites, texts and the types no batch stands for
// (the compiler tests these few cases as one mask).
constexpr bool layerPlainBatch(uint32_t type)
{
    switch (type) {
    case 9:
    case 0x10:
    case 0x11:
    case 0x20:
    case 0x21:
    case 0x30:
    case 0x31:
    case 0x41:
        return false;
    default:
        return true;
    }
}

// The index resource of the primitives being built, and whether the set
// (or the chunk it was carved from) holds it for the batches.
struct SIndexSource {
    CVXResource* resource = nullptr;
    int32_t id = -1;
    // The caller has a use of the resource (else the build scope holds it).
    bool owned = false;
    bool keptBySet = false;
    // What the batches read of it, found once for the primitives that name
    // it: whether it holds indices, how many, and where (null for none).
    bool holdsIndices = false;
    uint32_t words = 0;
    uint32_t* data = nullptr;

    void describe()
    {
        holdsIndices = resource && resource->type() == 2;
        words = holdsIndices ? resource->elementCount() : 0;
        data = words > 0 ? static_cast<uint32_t*>(resource->elementAddress(0)) : nullptr;
    }
};

// The vertex words a batch's runs read: the stream's records as
// CBatch::ComputeBounds reads them (none without data).
struct SVertexWords {
    const uint8_t* base = nullptr;
    size_t stride = 0;
    uint32_t count = 0;

    explicit SVertexWords(const SVertexStream& vs)
        : base(vs.data), stride(vs.stride), count(vs.data && vs.count > 0 ? static_cast<uint32_t>(vs.count) : 0)
    {}
};

// The runs of a batch and the indices they read (idx null: the runs
// number vertices), as the batch holds them.
struct SRunWords {
    const SPrimitiveRun* runs;
    int32_t runCount;
    uint32_t first, count; // of the first run, when runCount is 1
    const uint32_t* idx;
    uint32_t indexCount;

    explicit SRunWords(const CBatch& b)
        : runs(b.runs),
          runCount(b.runCount),
          first(b.runCount == 1 ? b.runs[0].first : 0),
          count(b.runCount == 1 ? b.runs[0].count : 0),
          idx(b.indices.count > 0 ? b.indices.data : nullptr),
          indexCount(b.indices.count > 0 ? static_cast<uint32_t>(b.indices.count) : 0)
    {}
    // One run over `n` indices from `indices` (null or n 0: no indices).
    SRunWords(const SPrimitiveRun* run, uint32_t first_, uint32_t count_, const uint32_t* indices, uint32_t n)
        : runs(run),
          runCount(1),
          first(first_),
          count(count_),
          idx(n > 0 ? indices : nullptr),
          indexCount(n > 0 ? n : 0)
    {}
};

// The box of the vertices a batch's runs use, as CBatch::ComputeBounds makes
// it, found on the 16.16 words before they become engine numbers. Built
// flat: the word-to-number conversion is worked out in place. The runs and
// streams come as words the caller has at hand (not read back from the
// batch just written), and a box is written once, from numbers.
__attribute__((flatten, always_inline)) inline void layerRunBounds(box3d<fixed>& box, const SRunWords& r,
                                                                   const SVertexWords& vs, SWordBounds* all = nullptr)
{
    const uint32_t vertexCount = vs.count;
    const uint32_t* idx = r.idx;
    const uint32_t indexCount = r.indexCount;
    int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
    bool any = false;
    if (r.runCount == 1 && idx && uint64_t(r.first) + r.count <= indexCount) {
        // One run inside its indices: the common case, without the checks.
        const uint32_t* k = idx + r.first;
        const uint32_t* const end = k + r.count;
        // A child over the same indices as the one before it (a house's
        // outline after its area) has its box.
        if (all && all->lastWalked && all->lastCount == r.count
            && (all->lastIndices == k || layerSameIndices(all->lastIndices, k, r.count))) {
            const uint64_t m = all->lastBox[0], M = all->lastBox[1];
            box = box3d<fixed>({SWordBounds::first(m), SWordBounds::second(m), fixed()},
                               {SWordBounds::first(M), SWordBounds::second(M), fixed()});
            return;
        }
        if (all) {
            all->lastIndices = k;
            all->lastCount = r.count;
            all->lastWalked = false;
        }
        const uint8_t* const base = vs.base;
        const size_t stride = vs.stride;
        int32_t lx = INT32_MAX, ly = INT32_MAX, hx = INT32_MIN, hy = INT32_MIN;
        for (; k != end; ++k) {
            const uint32_t v = *k;
            if (v >= vertexCount)
                continue;
            int32_t xy[2];
            std::memcpy(xy, base + stride * v, 8);
            lx = std::min(lx, xy[0]);
            ly = std::min(ly, xy[1]);
            hx = std::max(hx, xy[0]);
            hy = std::max(hy, xy[1]);
            any = true;
        }
        lo[0] = lx;
        lo[1] = ly;
        hi[0] = hx;
        hi[1] = hy;
        if (all)
            all->lastWalked = any;
    } else {
        if (all) {
            all->lastIndices = nullptr;
            all->lastWalked = false;
        }
        any = extendByRunWords(r.runs, r.runCount, idx, indexCount, vs.base, vs.stride, vertexCount, lo, hi);
    }
    if (!any) {
        const fixed L = largestFixed();
        box = box3d<fixed>({L, L, L}, {-L, -L, -L});
        if (all)
            all->exact = false;
        return;
    }
    if (!all) {
        box = box3d<fixed>({fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1]), fixed()},
                           {fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1]), fixed()});
        return;
    }
    // A child over the same extent as the set's children so far takes their
    // numbers; else the words that widen the set's extent give it theirs.
    if (lo[0] == all->lo[0] && lo[1] == all->lo[1] && hi[0] == all->hi[0] && hi[1] == all->hi[1]) {
        box = box3d<fixed>({all->low[0], all->low[1], fixed()}, {all->high[0], all->high[1], fixed()});
        if (all->lastWalked) {
            all->lastBox[0] = SWordBounds::pair(all->low[0], all->low[1]);
            all->lastBox[1] = SWordBounds::pair(all->high[0], all->high[1]);
        }
        return;
    }
    const fixed low[2] = {fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1])};
    const fixed high[2] = {fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1])};
    box = box3d<fixed>({low[0], low[1], fixed()}, {high[0], high[1], fixed()});
    if (all->lastWalked) {
        all->lastBox[0] = SWordBounds::pair(low[0], low[1]);
        all->lastBox[1] = SWordBounds::pair(high[0], high[1]);
    }
    for (int i = 0; i < 2; ++i) {
        if (lo[i] < all->lo[i]) {
            all->lo[i] = lo[i];
            all->low[i] = low[i];
        }
        if (hi[i] > all->hi[i]) {
            all->hi[i] = hi[i];
            all->high[i] = high[i];
        }
    }
}

thread_local CLayerBuildScope* currentBuildScope = nullptr;
// The room of the primitive records read ahead, kept from one scope to the
// next on each thread.
thread_local std::vector<uint8_t> spareRecordRoom;

} // namespace vx_layer_detail

using namespace vx_layer_detail;

// ---------------------------------------------------------------- build scope

thread_local std::vector<CLayerBuildScope::SHeld> CLayerBuildScope::spareHeld_;

CLayerBuildScope::CLayerBuildScope() : outer_(currentBuildScope)
{
    for (uint32_t& r : recent_)
        r = UINT32_MAX;
    primitives.raw.swap(spareRecordRoom);
    held_.swap(spareHeld_);
    held_.clear();
    currentBuildScope = this;
}

CLayerBuildScope::~CLayerBuildScope()
{
    if (chunk_)
        chunk_->seal();
    for (const SHeld& h : held_)
        h.resource->releaseUses(h.stock + 1);
    if (primitives.raw.capacity() > spareRecordRoom.capacity())
        primitives.raw.swap(spareRecordRoom);
    if (held_.capacity() > spareHeld_.capacity())
        held_.swap(spareHeld_);
    currentBuildScope = outer_;
}

CLayerBuildScope* CLayerBuildScope::current()
{
    return currentBuildScope;
}

CLayerBuildScope::SHeld* CLayerBuildScope::held(const CResourceCache* cache, int32_t index)
{
    uint32_t& recent = recent_[static_cast<uint32_t>(index) & 15u];
    if (recent < held_.size() && held_[recent].index == index && held_[recent].cache == cache)
        return &held_[recent];
    for (size_t i = 0; i < held_.size(); ++i)
        if (held_[i].index == index && held_[i].cache == cache) {
            recent = static_cast<uint32_t>(i);
            return &held_[i];
        }
    return nullptr;
}

CVXResource* CLayerBuildScope::findAgain(CResourceCache& cache, int32_t index)
{
    if (SHeld* h = held(&cache, index))
        return h->resource;
    // The scope's own use.
    CVXResource* r = cache.getResource(index);
    if (!r)
        return nullptr;
    held_.push_back(SHeld{&cache, index, r, 0});
    recent_[static_cast<uint32_t>(index) & 15u] = static_cast<uint32_t>(held_.size() - 1);
    return r;
}

void CLayerBuildScope::take(CVXResource* r)
{
    SHeld* h = nullptr;
    for (SHeld& e : held_)
        if (e.resource == r) {
            h = &e;
            break;
        }
    if (!h) {
        r->addUses(1);
        return;
    }
    if (h->stock == 0) {
        h->resource->addUses(kStock);
        h->stock = kStock;
    }
    --h->stock;
}

CVXResource* CLayerBuildScope::getResource(CResourceCache& cache, int32_t index)
{
    CVXResource* r = find(cache, index);
    if (r)
        take(r);
    return r;
}

// Inline for the set of each object, its one caller.
inline CBatchSet* CLayerBuildScope::makeSet(uint32_t tag, uint32_t capacity, size_t room, CVXResource* vertices,
                                            CVXResource* indices)
{
    const size_t bytes = CBatchSet::blockBytes(capacity, room);
    if (bytes > CGraphicsChunk::kStandardBytes / 4)
        return nullptr;
    if (indices == vertices)
        indices = nullptr;
    bool hasVertices = !vertices || (chunk_ && chunk_->holds(vertices));
    bool hasIndices = !indices || (chunk_ && chunk_->holds(indices));
    const int more = !hasVertices + !hasIndices;
    if (!chunk_ || chunk_->room() < bytes || chunk_->heldCount() + more > CGraphicsChunk::kResources) {
        if (chunk_)
            chunk_->seal();
        chunk_ = CGraphicsChunk::make(CGraphicsChunk::kStandardBytes);
        hasVertices = !vertices;
        hasIndices = !indices;
    }
    // The chunk's uses come from the stock.
    if (!hasVertices) {
        take(vertices);
        chunk_->hold(vertices);
    }
    if (!hasIndices) {
        take(indices);
        chunk_->hold(indices);
    }
    return CBatchSet::withRoom(tag, capacity, room, chunk_);
}

// Inline for the node of each object, its one caller.
inline CGraphicsChunk* CLayerBuildScope::chunkFor(size_t bytes)
{
    if (chunk_ && chunk_->room() >= bytes && bytes <= CGraphicsChunk::kStandardBytes / 4)
        return chunk_;
    return nextChunkFor(bytes);
}

CGraphicsChunk* CLayerBuildScope::nextChunkFor(size_t bytes)
{
    if (bytes > CGraphicsChunk::kStandardBytes / 4)
        return nullptr;
    if (!chunk_ || chunk_->room() < bytes) {
        if (chunk_)
            chunk_->seal();
        chunk_ = CGraphicsChunk::make(CGraphicsChunk::kStandardBytes);
    }
    return chunk_;
}

namespace {

// Text in space (0x11) and screen text (0x30) become text batches over
// their run.
IGraphics* makeLayerText(const STextPrimitive& t)
{
    uint32_t kind = 0;
    if (t.type == 0x11)
        kind = 3;
    else if (t.type == 0x30)
        kind = 2;
    else
        return nullptr;
    return makeTextBatch(kind, t.tag, t.run, t.material, t.textResource, t.textElement);
}

} // namespace

std::atomic<TextGraphicsMaker> CVXLayer::textMaker_{&makeLayerText};

CVXLayer::CVXLayer(const CNVMMapFile* mapData_, CResourceCache* resources_, uint32_t index, CMap* map_,
                   const SMapLayerDescriptor& descriptor_, CCommonProvider* commonProvider_, IVXLayerHost* provider_)
    : CLayer(descriptor_.id, map_, layerParentFor(provider_, descriptor_, index, map_), descriptor_.order,
             layerBaseFlags(descriptor_)),
      layerIndex(index),
      layerFlags(descriptor_.flags),
      layerCode(descriptor_.code),
      provider(provider_),
      mapData(mapData_),
      resources(resources_),
      descriptor(descriptor_),
      commonProvider(commonProvider_)
{
    minScale = fixed::fromFloat(descriptor.minScale);
    maxScale = fixed::fromFloat(descriptor.maxScale);
    detailScale = fixed::fromFloat(descriptor.detailScale);
    fourthStageScale =
        fixed::fromFloat(descriptor.stage4Scale > descriptor.maxScale ? descriptor.stage4Scale : descriptor.maxScale);

    const std::string& c = layerCode;
    const int32_t type = descriptor.type;
    if (c == "UMLRHOUS") {
        isHouses = true;
        housesAnimated = true;
        areaKind = HouseAreas;
    } else if (layerCodeIn(c, {"UMLRHOUS:NUM", "UMLRULBL:PRIV", "UMLRULBL", "UMLRRLBL", "UMLRMGST:GEN2", "UMLRBOUN"})) {
        animatorKind = LabelAnimator;
    } else if (c == "UMLRBOUN:GEN1") {
        if (type == 3)
            animatorKind = LabelAnimator;
        else if (type == 0)
            areaKind = DistrictAreas;
    } else if (c == "UMLRJDST") {
        if (type == 3) {
            animatorKind = LabelAnimator;
        } else if (type == 0) {
            animatorKind = SpriteAnimator;
            highlightStage = 3;
            highlightPerChild = true;
        }
    } else if (c == "UMLROSTP") {
        stopNodes_ = true;
        animatorKind = SpriteAnimator;
        highlightStage = 3;
        highlightPerChild = true;
    } else if (c == "UMLRULIC") {
        highlightStage = 4;
    } else if (layerCodeIn(c, {"UMLRADM0", "UMLRCITY", "UMLRLREG", "UMLRPLCS"})) {
        areaKind = DistrictAreas;
        highlightStage = 4;
    }
    if (animatorKind == LabelAnimator)
        animator = new CLabelAnimator;
    else if (animatorKind == SpriteAnimator)
        animator = new CSpriteAnimator;
    if (housesAnimated)
        houseAnimator = new CVXHouse3dAnimator;
}

CVXLayer::~CVXLayer()
{
    if (provider)
        provider->removeLayer(this);
    delete animator;
    delete houseAnimator;
    animator = houseAnimator = nullptr;
    // Graphics may keep materials of this layer after it has gone: they no
    // longer report to it.
    if (greyBorder_)
        greyBorder_->drop();
    greyBorder_ = nullptr;
    for (CBasicMaterial* m : materials) {
        if (auto* vm = dynamic_cast<CVXMaterial*>(m))
            vm->owner = nullptr;
        else if (auto* set = dynamic_cast<CVXMaterialSet*>(m))
            set->owner = nullptr;
    }
    materials.clear();
    animatedMaterials.clear();
}

IRender* CVXLayer::render() const
{
    return stageSet ? stageSet->getRender() : nullptr;
}

CVXResource* CVXLayer::useResource(int32_t index, CLayerBuildScope* scope) const
{
    if (index == -1 || !resources)
        return nullptr;
    if (scope)
        return scope->getResource(*resources, index);
    return resources->getResource(index);
}

fixed CVXLayer::houseThreshold()
{
    const fixed t = CameraSettings::instance().SlopeStartScale;
    return t.isZero() ? fixed::fromInt(7000) : t;
}

// ---------------------------------------------------------------- materials

inline CBasicMaterial* CVXLayer::providerMaterial(uint32_t style) const
{
    IMaterialProvider* mp = commonProvider ? commonProvider->materialProvider() : nullptr;
    if (!mp)
        return nullptr;
    const uint32_t key[2] = {style, identifier};
    return mp->getMaterialById(key);
}

CBasicMaterial* CVXLayer::ownMaterial(const SMapPrimitive& p)
{
    if (p.style < 0 || !mapData)
        return nullptr;
    const uint32_t style = static_cast<uint32_t>(p.style);
    if (providerOnly(p))
        return providerMaterial(style);
    // One record at a time on each thread: its room is kept.
    thread_local std::vector<uint32_t> words;
    if (!(p.flags & mapfile::kPrimitiveStyleSet)) {
        if (!mapData->readStyleRecord(descriptor, style, words) || words.empty()) {
            layerWarnf("Map project: style record %u of layer %u cannot be read", style, layerIndex);
            return nullptr;
        }
        if (CBasicMaterial* m = findMaterial(words[0], identifier))
            return m;
        return new CVXMaterial(this, identifier, render(), resources, words, commonProvider);
    }
    if (!mapData->readStyleSetRecord(descriptor, style, words) || words.empty()) {
        layerWarnf("Map project: style-set record %u of layer %u cannot be read", style, layerIndex);
        return nullptr;
    }
    if (CBasicMaterial* m = findMaterial(words[0], identifier))
        return m;
    if (p.flags & mapfile::kPrimitiveProviderMaterial) {
        IMaterialProvider* mp = commonProvider ? commonProvider->materialProvider() : nullptr;
        const uint32_t key[2] = {words[0], identifier};
        return mp ? mp->getMaterialById(key) : nullptr;
    }
    return buildMaterialSet(this, identifier, render(), resources, *mapData, descriptor, words, commonProvider);
}

CBasicMaterial* CVXLayer::primitiveMaterial(const SMapPrimitive& p, IMapSelectionContainer* highlight)
{
    CBasicMaterial* own = ownMaterial(p);
    if (own)
        own->grab();
    if (!highlight)
        return own;
    CBasicMaterial* answer = highlight->selectionMaterial(nullptr, own, p.object);
    if (!answer)
        return own;
    if (!own) {
        answer->grab();
        return answer;
    }
    auto* merged = new CMergeMaterial(static_cast<uint32_t>(p.style), identifier, 0, own, answer);
    merged->grab();
    own->drop();
    return merged;
}

CBasicMaterial* CVXLayer::borderMaterial(const CBasicMaterial* own)
{
    if (CBasicMaterial* grey = findMaterial(kGreyBorderId, identifier))
        return grey;
    if (!own)
        return nullptr;
    IMaterialProvider* mp = commonProvider ? commonProvider->materialProvider() : nullptr;
    if (mp) {
        uint32_t id[2];
        own->getId(id);
        const uint32_t key[2] = {id[0] | kBorderVariant, identifier};
        if (CBasicMaterial* m = mp->getMaterialById(key))
            return m;
    }
    auto* grey = new CVXMaterial(this, kGreyBorderId, identifier);
    grey->colours.fill(1, 0xFFA0A0A0u);
    // The layer keeps its grey material for as long as it lives.
    grey->grab();
    if (greyBorder_)
        greyBorder_->drop();
    greyBorder_ = grey;
    return grey;
}

// ---------------------------------------------------------------- graphics

IGraphics* CVXLayer::buildGraphic(const SMapObjectRecord& record, IMapSelectionContainer* highlight, bool force)
{
    if ((!force && (descriptor.flags & BuildOnRequest)) || !mapData || !resources)
        return nullptr;
    // In a loading pass the scope holds what it looks up: the object takes
    // no use of its own until its set is made.
    CLayerBuildScope* scope = currentBuildScope;
    auto lookUp = [&](int32_t index) -> CVXResource* {
        if (index == -1)
            return nullptr;
        return scope ? scope->find(*resources, index) : resources->getResource(index);
    };
    CVXResource* vertices = record.vertexResource >= 0 ? lookUp(record.vertexResource) : nullptr;
    if (!vertices)
        return nullptr;
    bool vertexUse = !scope;
    if (vertices->type() != 0 || uint64_t(record.firstVertex) + record.vertexCount > vertices->elementCount()
        || record.vertexCount > 0x7FFFFFFFu) {
        layerWarnf("Map project: the vertices of object %u do not lie in a vertex resource", record.id);
        if (vertexUse)
            vertices->release();
        return nullptr;
    }
    // The object's vertices are read for the batches' boxes: the first
    // lines are asked for while the primitives are read.
    if (record.vertexCount > 0) {
        const auto* first = static_cast<const uint8_t*>(vertices->elementAddress(record.firstVertex));
        const size_t bytes = std::min<size_t>(size_t(record.vertexCount) * vertices->recordSize(), 4 * 64);
        for (size_t at = 0; at < bytes; at += 64)
            __builtin_prefetch(first + at);
    }
    // Objects are built one after another on each thread: the records' room is kept.
    thread_local std::vector<SMapPrimitive> primitives;
    const bool read = scope ? mapData->readPrimitives(descriptor, record.firstPrimitive, record.primitiveCount, primitives,
                                                      scope->primitives)
                            : mapData->readPrimitives(descriptor, record.firstPrimitive, record.primitiveCount, primitives);
    if (!read || primitives.empty()) {
        if (vertexUse)
            vertices->release();
        return nullptr;
    }
    // Primitives of one object mostly share their index resource: it is
    // looked up once while they are built, and the first one a batch reads
    // is held for the batches by the set or its chunk.
    SIndexSource indices;
    indices.id = primitives[0].indexResource;
    indices.resource = lookUp(indices.id);
    indices.owned = indices.resource && !scope;
    indices.describe();
    // The set, its child list and the batches made in place are one block.
    // While their room is summed, the first indices of the runs that read
    // that resource are asked for.
    size_t room = 0;
    for (const SMapPrimitive& p : primitives) {
        room += roomForPrimitive(p.type);
        if (p.indexResource == indices.id && p.firstIndex < indices.words)
            __builtin_prefetch(indices.data + p.firstIndex);
    }
    const auto capacity = static_cast<uint32_t>(primitives.size());
    // In a loading pass the set is carved from the pass's chunk, which holds
    // the vertices and the first index resource for it and its batches.
    CBatchSet* set = nullptr;
    if (scope) {
        CVXResource* lent = indices.words > 0 ? indices.resource : nullptr;
        set = scope->makeSet(record.id, capacity, room, record.vertexCount > 0 ? vertices : nullptr, lent);
        if (set) {
            indices.keptBySet = lent != nullptr;
        } else {
            // Too large for a chunk: uses of the object's own.
            scope->take(vertices);
            vertexUse = true;
            if (indices.resource) {
                scope->take(indices.resource);
                indices.owned = true;
            }
        }
    }
    if (!set)
        set = CBatchSet::withRoom(record.id, capacity, room);
    // The set's vertex stream takes over the use of the vertices, or
    // borrows what the chunk holds.
    if (record.vertexCount == 0) {
        if (vertexUse)
            vertices->release();
    } else if (vertexUse) {
        set->vertices.adopt(vertices, vertices->elementAddress(record.firstVertex), static_cast<int32_t>(record.vertexCount));
    } else {
        set->vertices.borrow(vertices, vertices->elementAddress(record.firstVertex), static_cast<int32_t>(record.vertexCount));
    }
    SWordBounds bounds;
    const SVertexWords vertexWords(set->vertices);
    for (const SMapPrimitive& p : primitives) {
        if (p.indexResource != indices.id) {
            if (indices.resource && indices.owned && !indices.keptBySet)
                indices.resource->release();
            indices.id = p.indexResource;
            indices.resource = useResource(indices.id, scope);
            indices.owned = indices.resource != nullptr;
            indices.keptBySet = false;
            indices.describe();
        }
        set->addChild(buildPrimitive(p, record, set, indices, highlight, bounds, vertexWords));
    }
    if (indices.resource && indices.owned && !indices.keptBySet)
        indices.resource->release();
    // The box of the children: from their words when each one's came from
    // them (a fixed number keeps the order of the words it is made from, so
    // the extreme children's numbers are the set's).
    if (bounds.exact && !set->children.empty())
        set->box = box3d<fixed>({bounds.low[0], bounds.low[1], fixed()}, {bounds.high[0], bounds.high[1], fixed()});
    else
        set->ComputeBounds();
    return set;
}

inline size_t CVXLayer::roomForPrimitive(uint32_t type) const
{
    if (layerPlainBatch(type)) {
        if (areaKind == HouseAreas)
            return CBatchSet::roomFor<CVX2dHouseBatch>();
        if (areaKind == DistrictAreas)
            return CBatchSet::roomFor<CVXDistrictBatch>();
        return CBatchSet::roomFor<CMaterialBatch>();
    }
    // Bold lines and texts are made apart from the set's room.
    return type == 0x10 ? CBatchSet::roomFor<CVertexSpriteBatch>() : 0;
}

// Built in place in buildGraphic's loop, its only caller.
__attribute__((always_inline)) inline IGraphics*
CVXLayer::buildPrimitive(const SMapPrimitive& p, const SMapObjectRecord& record, CBatchSet* set, SIndexSource& indices,
                         IMapSelectionContainer* highlight, SWordBounds& bounds, const SVertexWords& vertexWords)
{
    if (p.type == 9 || p.type == 0x20)
        return nullptr;
    const uint32_t tag = p.object;
    // The run, made anew where it goes: one kept in memory for the calls
    // that take its address would be copied into the batches in wider
    // words than it was stored in, and that copy waits for every store
    // before it to land.
    const auto run = [&p] { return SPrimitiveRun{static_cast<int32_t>(p.type), p.firstIndex, p.indexCount}; };

    // The index resource and the run's place in it (or in the vertices).
    CVXResource* indexRes = indices.resource;
    if (indexRes && !indices.holdsIndices) {
        layerWarnf("Map project: primitive of object %u names a resource that holds no indices", tag);
        indexRes = nullptr;
    }
    const uint64_t positions = indexRes ? indices.words : static_cast<uint64_t>(set->vertices.count);
    if (uint64_t(p.firstIndex) + p.indexCount > positions) {
        layerWarnf("Map project: the run of a primitive of object %u lies outside its indices", tag);
        return nullptr;
    }

    // A material of the view's style library is asked for at once.
    CBasicMaterial* material;
    if (!highlight && p.style >= 0 && providerOnly(p)) {
        material = providerMaterial(static_cast<uint32_t>(p.style));
        if (material)
            material->grab();
    } else {
        material = primitiveMaterial(p, highlight);
    }
    IGraphics* made = nullptr;
    CBatch* batch = nullptr;
    // A batch reads the whole index resource: under the use its set or the
    // set's chunk holds, else under a lock of its own.
    const uint32_t indexWords = indexRes ? indices.words : 0;
    uint32_t* const indexData = indexRes ? indices.data : nullptr;
    auto attachIndices = [&](CBatch * b) __attribute__((always_inline))
    {
        if (!indexData)
            return;
        const auto n = static_cast<int32_t>(indexWords);
        if (!indices.keptBySet && indices.owned && set->keepForChildren(indexRes))
            indices.keptBySet = true;
        if (indices.keptBySet)
            b->indices.borrow(indexRes, indexData, n);
        else
            b->indices.attach(indexRes, 0, n);
    };

    if (layerPlainBatch(p.type)) {
        if (areaKind == HouseAreas)
            batch = set->makeChild<CVX2dHouseBatch>(tag, run(), material, static_cast<int32_t>(p.value));
        else if (areaKind == DistrictAreas)
            batch = set->makeChild<CVXDistrictBatch>(tag, run(), material);
        else
            batch = set->makeChild<CMaterialBatch>(tag, run(), material);
        // A new batch: the indices it takes and its one run are known here.
        attachIndices(batch);
        const SPrimitiveRun own = run();
        const uint32_t held = static_cast<int32_t>(indexWords) > 0 ? indexWords : 0;
        layerRunBounds(batch->box, SRunWords(&own, p.firstIndex, p.indexCount, indexData, held), vertexWords, &bounds);
        if (material)
            material->drop();
        return batch;
    }

    switch (p.type) {
    case 0x21: {
        // Read for the call only, under the caller's use.
        SIndexStream lineIndices;
        if (indexRes && indexRes->elementCount() > 0)
            lineIndices.borrow(indexRes, static_cast<uint32_t*>(indexRes->elementAddress(0)),
                               static_cast<int32_t>(indexRes->elementCount()));
        made = buildBoldLine(set->vertices, &lineIndices, run(), material, static_cast<int32_t>(p.value), tag);
        break;
    }
    case 0x31:
    case 0x41: {
        // Railways (kind 0) and textured lines (kind 1): bands the common
        // provider's templates build, of the half width the primitive gives.
        if (!commonProvider)
            break;
        int32_t size = static_cast<int32_t>(p.value);
        if (p.type == 0x31 && (p.flags & mapfile::kPrimitiveProviderMaterial) && material && material->params.count > 0
            && material->params.data) {
            float f;
            std::memcpy(&f, &material->params.data[0], 4);
            size = layerFloatToFixed16Away(f);
        }
        SIndexStream lineIndices;
        if (indexRes && indexRes->elementCount() > 0)
            lineIndices.borrow(indexRes, static_cast<uint32_t*>(indexRes->elementAddress(0)),
                               static_cast<int32_t>(indexRes->elementCount()));
        made = commonProvider->createLabel(p.type == 0x31 ? 0 : 1, run(), &set->vertices, &lineIndices, material,
                                           fixed::fromFixed16(size), tag);
        break;
    }
    case 0x11:
    case 0x30: {
        TextGraphicsMaker maker = textMaker_.load();
        if (!maker)
            break;
        STextPrimitive t;
        t.type = p.type;
        t.tag = tag;
        t.run = run();
        t.vertices = &set->vertices;
        t.indexResource = indexRes;
        t.material = material;
        CVXResource* text = nullptr;
        if (record.textResource >= 0) {
            text = useResource(record.textResource, CLayerBuildScope::current());
            t.textElement = p.value;
        } else {
            text = resources->getResource(static_cast<int32_t>(p.value));
        }
        if (text && t.textElement >= text->elementCount()) {
            layerWarnf("Map project: the text of object %u lies outside its resource", tag);
            text->release();
            text = nullptr;
        }
        if (!text)
            break;
        t.textResource = text;
        made = maker(t);
        text->release();
        batch = dynamic_cast<CBatch*>(made);
        break;
    }
    case 0x10: {
        auto* sprite = set->makeChild<CVertexSpriteBatch>(tag, new SPrimitiveRun[1]{run()}, 1, material);
        sprite->vertices.assign(set->vertices);
        made = batch = sprite;
        break;
    }
    default:
        break;
    }
    if (batch) {
        if (batch->indices.count == 0)
            attachIndices(batch);
        layerRunBounds(batch->box, SRunWords(*batch), vertexWords, made == batch ? &bounds : nullptr);
    }
    if (made && made != batch)
        bounds.exact = false;
    if (material)
        material->drop();
    return made;
}

bool CVXLayer::findAttributeRecord(uint32_t identifier_, SMapObjectRecord& out) const
{
    return mapData && mapData->findAttributeRecord(descriptor, identifier_, out);
}

IGraphics* CVXLayer::buildObjectGraphic(uint32_t identifier_, IMapSelectionContainer* highlight)
{
    SMapObjectRecord record;
    if (!findAttributeRecord(identifier_, record))
        return nullptr;
    IGraphics* g = buildGraphic(record, highlight, true);
    return g ? new CVXGraphicsObject(this, g) : nullptr;
}

CSceneNode* CVXLayer::makeGraphicNode(IGraphics* graphic)
{
    // In a loading pass the node is carved beside its set.
    CLayerBuildScope* scope = currentBuildScope;
    CGraphicsChunk* chunk = scope ? scope->chunkFor(CSceneNode::chunkBytes()) : nullptr;
    auto* node = new (chunk) CSceneNode(graphic, nullptr, nullptr, animator);
    if (isHouses && (layerFlags & HousesShown))
        layerClearBits(node, CSceneNode::Drawn);
    if (descriptor.type == 3)
        node->stageIndex = 8;
    if (stopNodes_) {
        node->stageIndex = 1;
        if (auto* set = dynamic_cast<CBatchSet*>(graphic))
            set->collectChildren = 1;
    }
    return node;
}

CSceneNode* CVXLayer::addGraphicNode(IGraphics* graphic)
{
    CSceneNode* node = makeGraphicNode(graphic);
    node->appendTo(stageNodes[0]);
    node->attach();
    return node;
}

// ---------------------------------------------------------------- camera, detail, houses

void CVXLayer::runHouses(bool firstAndThird, bool fourth)
{
    if (firstAndThird) {
        buildHouses(stageNodes[0], true, houseAnimator);
        buildHouses(stageNodes[2], true, houseAnimator);
    }
    if (fourth)
        buildHouses(stageNodes[3], false, houseAnimator);
}

void CVXLayer::updateForCamera(MapCamera* camera, bool loading)
{
    CLayer::updateForCamera(camera, loading);
    if (!isHouses)
        return;
    const bool within = camera && camera->scale <= houseThreshold();
    if (within) {
        if (!loading) {
            runHouses(true, true);
            layerFlags |= HousesShown;
        }
    } else if (layerFlags & HousesShown) {
        if (unloadDetail())
            layerFlags &= ~(HousesShown | HousesPending);
    }
}

void CVXLayer::detailWalk(CSceneNode* stage, int32_t width, bool street, bool fourth)
{
    if (!stage)
        return;
    for (CSceneNode* n = stage->firstChild; n; n = n->nextSibling) {
        layerClearBits(n, CSceneNode::Drawn | CSceneNode::Leaf);
        if ((n->flags & CSceneNode::Removed) || n->hasChildren() || !n->graphics)
            continue;
        CBatchSet* source = shownBatchSet(n->graphics);
        if (!source || source->children.empty())
            continue;
        const uint32_t capacity = static_cast<uint32_t>(source->children.size());
        auto* lines = new CBatchSet(0, capacity);
        CBatchSet* body = street && !fourth ? new CBatchSet(0, capacity) : nullptr;
        for (IGraphics* g : source->children) {
            auto* b = dynamic_cast<CMaterialBatch*>(g);
            if (!b || b->runCount < 1 || !b->runs)
                continue;
            CBasicMaterial* border = street ? borderMaterial(b->material) : nullptr;
            const SPrimitiveRun& run = b->runs[0];
            if (!street) {
                lines->addChild(buildBoldLine(source->vertices, &b->indices, run, b->material, width, b->getTag()));
            } else if (!fourth) {
                lines->addChild(buildBoldLine(source->vertices, &b->indices, run, border, width, b->getTag()));
                body->addChild(
                    buildBoldLine(source->vertices, &b->indices, run, b->material, width - kStreetInset, b->getTag()));
            } else {
                lines->addChild(
                    buildBoldLine(source->vertices, &b->indices, run, b->material, width - kStreetInset, b->getTag()));
            }
        }
        lines->ComputeBounds();
        auto* node = new CSceneNode(lines, n, nullptr, nullptr);
        node->attach();
        if (body) {
            body->ComputeBounds();
            auto* bodyNode = new CSceneNode(body, stageNodes[1], nullptr, nullptr);
            bodyNode->attach();
        }
    }
}

bool CVXLayer::loadDetail()
{
    if (layerCode == "UMLRULIC") {
        detailWalk(stageNodes[0], kStreetWidth, true, false);
        detailWalk(stageNodes[2], kStreetWidth, true, false);
        detailWalk(stageNodes[3], kStreetWidth, true, true);
        layerClearBits(stageNodes[1], CSceneNode::Leaf);
        return true;
    }
    if (layerCode == "UMLRZVEN") {
        detailWalk(stageNodes[0], kLineWidth, false, false);
        detailWalk(stageNodes[2], kLineWidth, false, false);
        detailWalk(stageNodes[3], kLineWidth, false, true);
        return true;
    }
    return false;
}

bool CVXLayer::unloadDetail()
{
    CSceneNode* content[3] = {stageNodes[0], stageNodes[2], stageNodes[3]};
    if (provider && provider->isLoading()) {
        stageNodes[1]->flags |= CSceneNode::Leaf;
        for (CSceneNode* s : content)
            for (CSceneNode* n = s->firstChild; n; n = n->nextSibling)
                n->flags |= CSceneNode::Drawn | CSceneNode::Leaf;
        return false;
    }
    stageNodes[1]->removeChildren();
    for (CSceneNode* s : content)
        for (CSceneNode* n = s->firstChild; n; n = n->nextSibling) {
            n->removeChildren();
            n->flags |= CSceneNode::Drawn;
        }
    return true;
}

// ---------------------------------------------------------------- highlights

CMapSelection* CVXLayer::highlightObject(IGraphics* graphic, IMapSelectionContainer* highlight, int32_t stage,
                                         bool perChild)
{
    auto* node = new CSceneNode(graphic, stageNodes[3], nullptr, nullptr);
    node->stageIndex = stage;
    if (perChild)
        if (auto* object = dynamic_cast<CGraphicsObject*>(graphic))
            if (auto* set = dynamic_cast<CBatchSet*>(object->inner))
                set->collectChildren = 1;
    return new CMapSelection(highlight, this, graphic, node);
}

CMapSelection* CVXLayer::selectObject(uint32_t identifier_, IMapSelectionContainer* highlight)
{
    IGraphics* g = buildObjectGraphic(identifier_, highlight);
    if (!g)
        return nullptr;
    CMapSelection* entry = highlightObject(g, highlight, highlightStage, highlightPerChild);
    if (detailLoaded)
        loadDetail();
    else if (layerFlags & HousesShown)
        runHouses(false, true);
    return entry;
}

int32_t CVXLayer::selectObjects(const std::map<uint32_t, IGraphics*>& selection, IMapSelectionContainer* highlight)
{
    int32_t count = 0;
    for (const auto& entry : selection) {
        if (!entry.second)
            continue;
        SMapObjectRecord record;
        if (!findAttributeRecord(entry.second->getTag(), record))
            continue;
        IGraphics* g = buildGraphic(record, highlight, true);
        if (!g)
            continue;
        highlightObject(new CVXGraphicsObject(this, g), highlight, 0, false);
        ++count;
    }
    if (count != 0) {
        if (detailLoaded)
            loadDetail();
        else if (layerFlags & HousesShown)
            runHouses(true, true);
    }
    return count;
}

// ---------------------------------------------------------------- picking

void CVXLayer::pick(const SPickRecord& record)
{
    intersector.picking = 1;
    std::vector<SMapObjectRecord> table;
    if (!mapData || !mapData->readAttributeTable(descriptor, table))
        return;
    const SCircle circle = pickCircle(record);
    const float cx = circle.x.toFloat(), cy = circle.y.toFloat(), r = circle.r.toFloat();
    const float q[4] = {cx - r, cy - r, cx + r, cy + r};
    for (const SMapObjectRecord& a : table) {
        if (!a.hasBox)
            continue;
        if (!(q[0] <= a.box[2] && q[1] <= a.box[3] && q[2] > a.box[0] && q[3] > a.box[1]))
            continue;
        IGraphics* g = buildGraphic(a, nullptr, true);
        if (!g)
            continue;
        intersector.testGraphicOwned(new CVXGraphicsObject(this, g), true, 0);
    }
}

} // namespace vxrender
} // namespace vxe
