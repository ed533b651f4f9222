#pragma once
// A layer of the map project: one per layer descriptor. Its layer code
// selects how it behaves: the animator of its scene nodes, the batch class
// of its areas, detail lines when the camera comes close, 3D houses, and
// the draw stage of its highlighted objects. The map content provider makes
// the layers and has them build the graphics of loaded objects from the
// object, primitive and material records of the project.
//
// Records come by download: a record whose counts, offsets or sizes do not
// fit its table or the resource it addresses is dropped with a log line
// and the rest is built.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "maprender/layer.h"
#include "maprender/map_file.h"

namespace vxe {
namespace vxrender {

class CVXLayer;
class CResourceCache;
namespace vx_layer_detail {
struct SWordBounds;
struct SIndexSource;
struct SVertexWords;
}
class CCommonProvider;
class CBatchSet;
class CGraphicsChunk;
class CVXResource;
class ISceneAnimator;

// The map content provider as its layers see it.
class IVXLayerHost {
public:
    virtual ~IVXLayerHost() = default;
    // The layer of that index, made on first use; null for an index the
    // project has not, or one whose layer is being made (a parent cycle).
    virtual CVXLayer* getLayer(int32_t index) = 0;
    // Called by a layer's destructor.
    virtual void removeLayer(CVXLayer* layer) = 0;
    // True while the provider's loading job runs.
    virtual bool isLoading() const = 0;
};

// What a text primitive asks of the text side: the primitive type (0x11
// space text, 0x30 screen text), the object identifier, the run, the
// streams, the material and the text: element `textElement` of
// `textResource`. (Railways and textured lines, 0x31 and 0x41, are bands
// the common provider builds.)
// The resources and the material are lent for the call: a maker that keeps
// them takes its own lock or reference.
struct STextPrimitive {
    uint32_t type = 0;
    uint32_t tag = 0;
    SPrimitiveRun run;
    const SVertexStream* vertices = nullptr;
    CVXResource* indexResource = nullptr;
    CBasicMaterial* material = nullptr;
    CVXResource* textResource = nullptr;
    uint32_t textElement = 0;
};

// Makes the graphic of a text primitive (owned by the caller), or null.
// Installed by the text side of the renderer; without one, text primitives
// build nothing.
using TextGraphicsMaker = IGraphics* (*)(const STextPrimitive& primitive);

// The builds of one loading pass on one thread. While a scope lives, the
// layers building on its thread look each resource up once (the scope
// keeps one use of it, and hands out further uses from a stock it takes
// in one step), read primitive records ahead, and carve the objects' sets
// from chunks that hold the resources those sets read: an object takes no
// use of its own, and its set goes back to its chunk, on whichever thread
// it goes. When the scope ends it gives back the stock and its own uses,
// so what it looked up stays loaded until then (and until the chunks that
// hold it have gone). Scopes nest (the inner one serves until it ends); a
// scope ends before the caches and projects it read from go.
class CLayerBuildScope {
public:
    CLayerBuildScope();
    ~CLayerBuildScope();
    CLayerBuildScope(const CLayerBuildScope&) = delete;
    CLayerBuildScope& operator=(const CLayerBuildScope&) = delete;

    // The scope serving the calling thread, or null.
    static CLayerBuildScope* current();
    // As cache.getResource(index): the resource with one use for the
    // caller, or null (looked up again on the next call).
    CVXResource* getResource(CResourceCache& cache, int32_t index);
    // The same without a use for the caller: the resource stays while the
    // scope lives.
    CVXResource* find(CResourceCache& cache, int32_t index)
    {
        const uint32_t recent = recent_[static_cast<uint32_t>(index) & 15u];
        if (recent < held_.size() && held_[recent].index == index && held_[recent].cache == &cache)
            return held_[recent].resource;
        return findAgain(cache, index);
    }
    // One use for the caller of a resource the scope found.
    void take(CVXResource* r);
    // The set of an object that reads `vertices` and `indices` (resources
    // the scope found, or null), carved from the pass's chunk of sets,
    // which holds those resources for it from then on; null for a set too
    // large for a chunk. Inline in vx_layer.cpp, where the sets are made.
    CBatchSet* makeSet(uint32_t tag, uint32_t capacity, size_t room, CVXResource* vertices, CVXResource* indices);
    // The pass's chunk with `bytes` of room left for a block that reads no
    // resource (a new one when the last is full). Inline in vx_layer.cpp,
    // where the nodes are made.
    CGraphicsChunk* chunkFor(size_t bytes);

    SPrimitiveWindow primitives;

private:
    struct SHeld {
        CResourceCache* cache;
        int32_t index;
        CVXResource* resource;
        int32_t stock; // uses taken for objects and not handed out yet
    };
    SHeld* held(const CResourceCache* cache, int32_t index);
    CVXResource* findAgain(CResourceCache& cache, int32_t index);
    // chunkFor when the pass's chunk has no room for the block.
    CGraphicsChunk* nextChunkFor(size_t bytes);

    static constexpr int32_t kStock = 64;
    std::vector<SHeld> held_;
    // The room of held_, kept from one scope to the next on each thread.
    static thread_local std::vector<SHeld> spareHeld_;
    CGraphicsChunk* chunk_ = nullptr;
    uint32_t recent_[16]; // by the index's low bits: a place in held_
    CLayerBuildScope* outer_;
};

class CVXLayer : public CLayer {
public:
    // The animator kind the layer code selects for its scene nodes.
    enum AnimatorKind : int32_t { NoAnimator = 0, LabelAnimator = 1, SpriteAnimator = 2 };
    // The batch class its area primitives become.
    enum AreaKind : int32_t { PlainAreas = 0, HouseAreas = 1, DistrictAreas = 2 };
    enum : uint32_t { HousesShown = 0x40000000u, HousesPending = 0x80000000u };
    // Descriptor flags the layer reads itself.
    enum : uint32_t { BuildOnRequest = 0x04, NotInMode1 = 0x40 };

    CVXLayer(const CNVMMapFile* mapData_, CResourceCache* resources_, uint32_t index, CMap* map_,
             const SMapLayerDescriptor& descriptor_, CCommonProvider* commonProvider_, IVXLayerHost* provider_);
    ~CVXLayer() override;

    const char* getName() const override { return layerCode.c_str(); }
    void updateForCamera(MapCamera* camera, bool loading) override;
    int32_t selectObjects(const std::map<uint32_t, IGraphics*>& selection, IMapSelectionContainer* highlight) override;
    CMapSelection* selectObject(uint32_t identifier_, IMapSelectionContainer* highlight) override;
    bool loadDetail() override;
    bool unloadDetail() override;
    void pick(const SPickRecord& record) override;

    // The graphic of one object (a batch set tagged with its identifier),
    // or null. Without `force`, layers that build on request build nothing.
    IGraphics* buildGraphic(const SMapObjectRecord& record, IMapSelectionContainer* highlight, bool force);
    // The object's graphic from its attribute record, wrapped as a graphics
    // object of this layer; null when the layer has no such object.
    IGraphics* buildObjectGraphic(uint32_t identifier_, IMapSelectionContainer* highlight);
    bool findAttributeRecord(uint32_t identifier_, SMapObjectRecord& out) const;
    // The scene node of a loaded object's graphic: made unlinked (for the
    // caller to hang under the first stage node), with the layer's
    // animator, its draw stage and flags set.
    CSceneNode* makeGraphicNode(IGraphics* graphic);
    // makeGraphicNode, hung under the first stage node and attached.
    CSceneNode* addGraphicNode(IGraphics* graphic);

    // Within the house range the camera's scale is at most the threshold.
    static fixed houseThreshold();
    static void setTextGraphicsMaker(TextGraphicsMaker maker) { textMaker_.store(maker); }

    uint32_t layerIndex;
    uint32_t layerFlags;
    std::string layerCode;
    IVXLayerHost* provider;
    const CNVMMapFile* mapData;
    CResourceCache* resources;
    SMapLayerDescriptor descriptor;
    CCommonProvider* commonProvider;
    // Selected by the code; the animators themselves are attached by the
    // animator side (owned once set).
    AnimatorKind animatorKind = NoAnimator;
    bool housesAnimated = false;
    ISceneAnimator* animator = nullptr;
    ISceneAnimator* houseAnimator = nullptr;
    AreaKind areaKind = PlainAreas;
    // Draw stage and per-child collection of highlighted objects.
    int32_t highlightStage = 0;
    bool highlightPerChild = false;
    bool isHouses = false;

private:
    // `indices`: the primitive's index resource (a use of the caller's, or
    // one the build scope or the set's chunk holds), or null.
    IGraphics* buildPrimitive(const SMapPrimitive& p, const SMapObjectRecord& record, CBatchSet* set,
                              vx_layer_detail::SIndexSource& indices, IMapSelectionContainer* highlight,
                              vx_layer_detail::SWordBounds& bounds, const vx_layer_detail::SVertexWords& vertexWords);
    // Bytes a primitive of that type takes in its set's room.
    size_t roomForPrimitive(uint32_t type) const;
    CBasicMaterial* primitiveMaterial(const SMapPrimitive& p, IMapSelectionContainer* highlight);
    CBasicMaterial* ownMaterial(const SMapPrimitive& p);
    // The primitive's material comes from the view's style library by its style key.
    static bool providerOnly(const SMapPrimitive& p)
    {
        return (p.flags & (mapfile::kPrimitiveStyleSet | mapfile::kPrimitiveProviderMaterial))
               == mapfile::kPrimitiveProviderMaterial;
    }
    // The style library's material for a style key, or null.
    CBasicMaterial* providerMaterial(uint32_t style) const;
    CBasicMaterial* borderMaterial(const CBasicMaterial* own);
    void detailWalk(CSceneNode* stageNode, int32_t width, bool street, bool fourth);
    void runHouses(bool firstAndThird, bool fourth);
    CMapSelection* highlightObject(IGraphics* graphic, IMapSelectionContainer* highlight, int32_t stage, bool perChild);
    IRender* render() const;
    // Resource `index` with one use for the caller, through the thread's
    // build scope when there is one; null for -1.
    CVXResource* useResource(int32_t index, CLayerBuildScope* scope) const;

    CBasicMaterial* greyBorder_ = nullptr; // one reference held
    // Stop layer ("UMLROSTP"): its nodes go to stage 1 and collect per child.
    bool stopNodes_ = false;

    static std::atomic<TextGraphicsMaker> textMaker_;
};

} // namespace vxrender
} // namespace vxe
