#pragma once
// Graphics added to a layer at run time: a wrapper ties a graphic, the
// scene node that shows it and the layer together. Dynamic objects (the
// position symbol, a highlighted stop) and selection entries are the two
// kinds. The selection container keeps a view's selection entries and
// supplies their material. The distance visitor measures how close a ray
// passes to a graphic's geometry.
#include <cstdint>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "maprender/geometry.h"
#include "maprender/graphics.h"

namespace vxe {
class SymbolContainer;
namespace vxrender {

class CLayer;
class CSceneNode;
class CBasicMaterial;
class CBatchSet;
class MapCamera;
class CMapSelection;

class CMapGraphics {
public:
    // Owns the graphic and the node; a given node carries the graphic's key
    // as its order, leaves the graphic to the wrapper and is attached.
    CMapGraphics(CLayer* layer_, IGraphics* graphics_, CSceneNode* node_);
    virtual ~CMapGraphics();
    CMapGraphics(const CMapGraphics&) = delete;
    CMapGraphics& operator=(const CMapGraphics&) = delete;

    // The squared distance from the ray to what the wrapper shows and the
    // point where it was found (the children of the node, one by one, when
    // it has any).
    void distanceFromRay(const vector3d<fixed>& origin, const vector3d<fixed>& direction, fixed& distance, vector3d<fixed>& point);

    CLayer* layer;
    IGraphics* graphics;
    CSceneNode* node;
};

class CMapDynamics : public CMapGraphics {
public:
    // A new node for the graphic under the layer's dynamic-content node.
    CMapDynamics(CLayer* layer_, IGraphics* graphics_);
    ~CMapDynamics() override;
};

class IMapSelectionContainer {
public:
    virtual ~IMapSelectionContainer() = default;
    virtual const std::vector<CMapSelection*>& selections() const = 0;
    // The material a highlighted copy is drawn with (the caller takes its
    // own reference); never null.
    virtual CBasicMaterial* selectionMaterial(IGraphics* object, CBasicMaterial* currentMaterial, uint32_t key) = 0;
    virtual void removeSelection(CMapSelection* record) = 0;
    virtual void addSelection(CMapSelection* record) = 0;
    virtual void clearSelection() = 0;
    virtual CMapSelection* findSelection(uint32_t key) const = 0;
};

class CMapSelection : public CMapGraphics {
public:
    CMapSelection(IMapSelectionContainer* container_, CLayer* layer_, IGraphics* graphics_, CSceneNode* node_);
    ~CMapSelection() override;

    IMapSelectionContainer* container;
};

// The symbol lookup a selection container asks for a material's own
// highlight symbol; an empty answer keeps the highlight material.
class ISelectionSymbols {
public:
    virtual ~ISelectionSymbols() = default;
    // The material of the symbol registered under `key` for the scale, or
    // null when there is none.
    virtual CBasicMaterial* materialForKey(uintptr_t key, float scale) = 0;
};

class MapSelectionContainer : public IMapSelectionContainer {
public:
    // Raises the material's count; shares the symbols.
    MapSelectionContainer(CBasicMaterial* highlightMaterial, const boost::shared_ptr<ISelectionSymbols>& symbols, MapCamera* camera);
    ~MapSelectionContainer() override;
    MapSelectionContainer(const MapSelectionContainer&) = delete;
    MapSelectionContainer& operator=(const MapSelectionContainer&) = delete;

    const std::vector<CMapSelection*>& selections() const override { return records_; }
    CBasicMaterial* selectionMaterial(IGraphics* object, CBasicMaterial* currentMaterial, uint32_t key) override;
    void removeSelection(CMapSelection* record) override;
    void addSelection(CMapSelection* record) override { records_.push_back(record); }
    void clearSelection() override;
    CMapSelection* findSelection(uint32_t key) const override;

private:
    boost::shared_ptr<ISelectionSymbols> symbols_;
    MapCamera* camera_;
    CBasicMaterial* highlightMaterial_;
    std::vector<CMapSelection*> records_; // owned
    bool clearing_ = false;
};

// Measures the squared distance between a ray and the points, segments and
// triangles of a graphic; stops at an exact touch.
class CGraphicsDistanceFromRay : public IGraphicsEnumerator, private IPrimitiveSink {
public:
    CGraphicsDistanceFromRay(const vector3d<fixed>& origin, const vector3d<fixed>& direction);

    bool setVertexStream(SVertexStream* stream, IGraphics* owner) override;
    bool setIndexStream(SIndexStream* stream, IGraphics* owner) override;
    bool beginGraphic(IGraphics* graphic) override;
    bool visitRun(const SPrimitiveRun& run) override;

    // Squared distance of the ray to a segment, with the segment's closest point.
    fixed raySegmentDistance(const vector3d<fixed>& a, const vector3d<fixed>& b, vector3d<fixed>* closest) const;
    // Starts a new measurement (best := largest, nothing recorded yet).
    void restart();

    vector3d<fixed> rayOrigin;
    vector3d<fixed> rayDirection;
    vector3d<fixed> scratchPoint;
    fixed best;
    // Always set once a primitive was measured: the first measured
    // primitive's nearest point until a closer one is found.
    vector3d<fixed> bestPoint;
    bool measured = false;
    SVertexStream* vertices = nullptr;
    SIndexStream* indices = nullptr;

private:
    bool segment(uint32_t a, uint32_t b) override;
    bool triangle(uint32_t a, uint32_t b, uint32_t c) override;
    bool point(uint32_t a) override;
    bool measureSegment(const vector3d<fixed>& A, const vector3d<fixed>& B);
    void consider(fixed d, const vector3d<fixed>& p);
};

// A map object handed to a caller that owns it: forwards to the graphic
// made for it and deletes that with itself.
class CGraphicsObject : public IGraphics {
public:
    explicit CGraphicsObject(IGraphics* inner_) : inner(inner_) {}
    ~CGraphicsObject() override { delete inner; }
    CGraphicsObject(const CGraphicsObject&) = delete;
    CGraphicsObject& operator=(const CGraphicsObject&) = delete;

    uint32_t getKind() const override { return GK_OBJECT; }
    uint32_t getTag() const override { return inner ? inner->getTag() : 0; }
    void getRect(rect<fixed>& out) const override;
    void getBoundingBox(box3d<fixed>& out) const override;
    void getSortKey(fixed& out) const override;
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    // A new wrapper of the same class over the inner graphic's copy.
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;
    void setColor(uint32_t argb) override;
    void clearColors() override;

    IGraphics* inner; // owned
};

// A map object of a layer; its tag is the object identifier.
class CVXGraphicsObject : public CGraphicsObject {
public:
    CVXGraphicsObject(CLayer* layer_, IGraphics* inner_) : CGraphicsObject(inner_), layer(layer_) {}
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;

    CLayer* layer; // not owned
};

// The batch set a scene node shows: its graphic itself, or the set that a
// map object's wrapper holds (a highlighted object's node carries the
// wrapper); null for any other graphic.
CBatchSet* shownBatchSet(IGraphics* graphic);

} // namespace vxrender
} // namespace vxe
