#pragma once
// Picking: visitors that walk the geometry of graphics and record one hit
// per graphic with its best distance. The flat intersector tests 2D
// positions against a query circle; the 3D intersector tests positions in
// space against a pick cone and hands 2D streams to an embedded flat one.
// The layer's intersector adds the hit list and the graphics kept only
// because they were hit.
#include <cstdint>
#include <vector>

#include "maprender/geometry.h"
#include "maprender/graphics.h"

namespace vxe {
namespace vxrender {

class CLayer;

class C2dGraphicsIntersector : public IGraphicsEnumerator, private IPrimitiveSink {
public:
    bool setVertexStream(SVertexStream* stream, IGraphics* owner) override;
    bool setIndexStream(SIndexStream* stream, IGraphics* owner) override;
    bool beginGraphic(IGraphics* graphic) override;
    bool visitRun(const SPrimitiveRun& run) override;
    // Records the pending hit of the current graphic, if any.
    void flush();

    SCircle circle;
    rect<fixed> queryRect;
    int32_t hitCount = 0;
    uint8_t spriteMode = 0;
    uint8_t testEdges = 0;
    uint8_t hitPending = 0;
    fixed spriteExtent[4];
    fixed best = vxmath::constants<fixed>::largest;
    CDrawStageSet* viewContext = nullptr;
    SVertexStream* vertices = nullptr;
    SIndexStream* indices = nullptr;
    IGraphics* graphic = nullptr;
    uintptr_t context = 0;
    std::vector<SHitRecord>* hits = nullptr;

private:
    bool segment(uint32_t a, uint32_t b) override;
    bool triangle(uint32_t a, uint32_t b, uint32_t c) override;
    bool point(uint32_t a) override;
    void record(fixed d2);
};

// Origin, direction (taken as unit length) and the squared cosine of the
// cone's half angle.
struct SPickRecord {
    vector3d<fixed> origin;
    vector3d<fixed> direction;
    fixed cone;
};

// ---- the 3D routines
bool pointInCone(const SPickRecord& r, const vector3d<fixed>& p, fixed& d2);
fixed segmentNearestPoint3d(const vector3d<fixed>& p, const vector3d<fixed>& a, const vector3d<fixed>& b, vector3d<fixed>* nearest);
bool segmentHitsCone(const SPickRecord& r, const vector3d<fixed>& a, const vector3d<fixed>& b, fixed& d2);
// `point` is written whenever the plane is met in front of (or at) the origin.
bool rayHitsTriangle(const vector3d<fixed>& a, const vector3d<fixed>& b, const vector3d<fixed>& c, const vector3d<fixed>& origin,
                     const vector3d<fixed>& direction, vector3d<fixed>* point);
// Edges a-b and a-c are inside, edge b-c is outside; degenerate contains nothing.
bool pointInTriangle3d(const vector3d<fixed>& a, const vector3d<fixed>& b, const vector3d<fixed>& c, const vector3d<fixed>& p);
// A face hit gives the negated squared distance to the hit point. `d`
// null: no distance wanted.
bool coneHitsTriangle(const SPickRecord& r, const vector3d<fixed>& a, const vector3d<fixed>& b, const vector3d<fixed>& c, bool testEdges,
                      fixed* d);
// The pick circle on the map plane: where the axis meets z = 0, with the
// cone's radius there; the origin's x, y with radius 0 when the axis does
// not reach the plane in front of the origin.
SCircle pickCircle(const SPickRecord& r);
box3d<fixed> queryBox(const SPickRecord& r, const SCircle& circle);
bool spriteBoxHit(const SPickRecord& r, const box3d<fixed>& queryBox_, const box3d<fixed>& box, fixed& d2);

class C3dGraphicsIntersector : public IGraphicsEnumerator, private IPrimitiveSink {
public:
    explicit C3dGraphicsIntersector(CDrawStageSet* view);

    bool setVertexStream(SVertexStream* stream, IGraphics* owner) override;
    bool setIndexStream(SIndexStream* stream, IGraphics* owner) override;
    bool beginGraphic(IGraphics* graphic) override;
    bool visitRun(const SPrimitiveRun& run) override;
    void flush();

    // Number of hit records the graphic made (both visitors).
    int32_t testGraphic(IGraphics* graphic, bool testEdges_, uintptr_t context_);

    SPickRecord pick;
    box3d<fixed> query;
    int32_t hitCount = 0;
    uint8_t spriteMode = 0;
    uint8_t testEdges = 0;
    uint8_t hitPending = 0;
    fixed spriteExtent[4];
    fixed best = vxmath::constants<fixed>::largest;
    CDrawStageSet* viewContext;
    SVertexStream* vertices = nullptr;
    SIndexStream* indices = nullptr;
    IGraphics* graphic = nullptr;
    uintptr_t context = 0;
    C2dGraphicsIntersector flat;
    std::vector<SHitRecord>* hits = nullptr;

private:
    bool segment(uint32_t a, uint32_t b) override;
    bool triangle(uint32_t a, uint32_t b, uint32_t c) override;
    bool point(uint32_t a) override;
    void record(fixed d);
};

// A layer's picking state.
class CLayerIntersector : public C3dGraphicsIntersector {
public:
    explicit CLayerIntersector(CDrawStageSet* view);
    ~CLayerIntersector() override;
    CLayerIntersector(const CLayerIntersector&) = delete;
    CLayerIntersector& operator=(const CLayerIntersector&) = delete;

    // Empties the hit list and deletes the graphics kept for picking.
    void reset();
    void setQuery(const SPickRecord& record);
    void setQuery(const SPickRecord& record, const SCircle& circle);
    // testGraphic; with the picking flag set a graphic that made hits is
    // kept (deleted by reset) and one that made none is deleted.
    int32_t testGraphicOwned(IGraphics* graphic, bool testEdges_, uintptr_t context_);

    std::vector<IGraphics*> picked; // owned
    std::vector<SHitRecord> hitList;
    CLayer* owner = nullptr;
    uint8_t picking = 0;
};

} // namespace vxrender
} // namespace vxe
