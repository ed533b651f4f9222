#pragma once
// Geometry templates: builders that turn one line range of a layer's
// geometry into a band graphic. The common provider owns them by template
// id and builds with them for the layer content builder.
#include <cstdint>
#include <vector>

#include "engine/numbers/softfloat.h"
#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxrender {

class CCommonProvider;
class CBasicMaterial;
class CVertexMaterialBatch;
class IGraphics;

// What a template builds from: a line range over a vertex stream (through
// the index data when it has any), the half width and the material.
struct SGeometryRequest {
    SPrimitiveRun range;
    const SVertexStream* vertices = nullptr;
    const SIndexStream* indices = nullptr;
    fixed halfWidth;
    CBasicMaterial* material = nullptr;
};

class IGeometryTemplate {
public:
    virtual ~IGeometryTemplate() = default;
    virtual void setProvider(CCommonProvider* /*provider*/) {}
    virtual void release() = 0;
    // A new graphic owned by the caller, or null.
    virtual IGraphics* build(const SGeometryRequest& request) = 0;
    virtual int32_t unusedQuery() const { return 0; }
};

// 16.16 helpers of the templates: the quotient a / b by a full 64-bit
// division (saturated; 0 for b = 0) and the exact length (rounded down), so
// that a line of a whole number of pieces is cut into exactly that many.
int32_t divide16(int32_t a, int32_t b);
int32_t length16(int32_t x, int32_t y);

// A band of textured quads, one texture repeat per piece of about twice
// the half width, with an outline loop.
class BoldTexLineTemplate : public IGeometryTemplate {
public:
    void release() override { delete this; }
    IGraphics* build(const SGeometryRequest& request) override;

private:
    struct Point {
        int32_t x, y;
    };
    void segmentStep(const Point& pi, const Point& pj, uint32_t j);
    void addVertex(int32_t x, int32_t y, int32_t u, int32_t v);
    void startQuad(const Point& c, int32_t mx, int32_t my);
    void endQuad(const Point& c, int32_t mx, int32_t my);

    Point current_{0, 0};
    int32_t prevX_ = 0, prevY_ = 0;
    int32_t w_ = 0;
    int32_t s_ = 0;
    int32_t carried_ = 0;
    uint32_t last_ = 0;
    std::vector<int32_t> out_; // x, y, u, v per vertex
};

// A railway: a band of alternating dark and light dashes of about ten half
// widths, a whole number of them along the line, the first and last half
// dashes dark, with an outline. Colours: the material's first (dark, else
// 0xFF202020), second (light, else 0xFFF0F0F0) and third (outline, else the
// dark one).
class RailRoadTemplate : public IGeometryTemplate {
public:
    void release() override { delete this; }
    IGraphics* build(const SGeometryRequest& request) override;

private:
    void addPair(int32_t x, int32_t y, int32_t mx, int32_t my);
    void segmentStep(int32_t pix, int32_t piy, int32_t pjx, int32_t pjy, uint32_t j);

    uint32_t last_ = 0xFFFFFFFFu;
    int32_t prevX_ = 0, prevY_ = 0;
    int32_t w_ = 0;
    int32_t s_ = 0;
    int32_t left_ = 0;
    bool dark_ = true;
    std::vector<int32_t> out_;    // x, y per vertex, two per pair
    std::vector<bool> quadDark_; // the colour of the quad that starts at each pair
};

} // namespace vxrender
} // namespace vxe
