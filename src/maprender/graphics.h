#pragma once
// The map renderer's drawable graphic and its letters. A graphic knows its
// bounding box, decides whether the view sees it, hands its geometry to a
// visitor (picking, material stylers), adds itself to a draw stage and
// draws itself through the renderer's drawing interface. Letters are
// graphics that a font hands out one per character and that the caller
// positions and draws one after another. Fonts of the map renderer
// implement IFont. The names other parts of the map use for these
// operations are listed in maprender/render_names.h.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/numbers/constants.h"
#include "engine/numbers/fixed_geometry.h"
#include "engine/numbers/fixed_matrix.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxr {
class IImage;
}
namespace vxrender {

class IRender;
class IDrawStage;
class CDrawStageSet;
class IGraphics;
class SVertexStream;
struct SPrimitiveRun;
template <class T, bool ClearAnswersTrue> class SWordStream;
using SIndexStream = SWordStream<uint32_t, false>;

// Kinds a graphic answers with getKind.
enum EGraphicsKind : uint32_t {
    GK_GEOMETRY = 0,
    GK_SPRITES = 1,
    GK_SCREEN_TEXT = 2,
    GK_SPACE_TEXT = 3,
    GK_BATCH_SET = 4,
    GK_OBJECT = 5,
    GK_EMPTY_NODE = 9,
};

// Walks the geometry of graphics: a stream is announced before the
// graphic that reads it, then the graphic, then each of its runs. Any
// false ends what the answer governs (see the batches).
class IGraphicsEnumerator {
public:
    virtual ~IGraphicsEnumerator() = default;
    virtual bool setVertexStream(SVertexStream* stream, IGraphics* owner) = 0;
    virtual bool setIndexStream(SIndexStream* stream, IGraphics* owner) = 0;
    // True when the graphic's runs are to be visited.
    virtual bool beginGraphic(IGraphics* graphic) = 0;
    virtual bool visitRun(const SPrimitiveRun& run) = 0;
};

class IGraphics {
public:
    virtual ~IGraphics() = default;
    virtual uint32_t getKind() const { return GK_GEOMETRY; }
    virtual uint32_t getTag() const { return 0; }
    // (min x, min y, max x, max y) of the bounding box.
    virtual void getRect(rect<fixed>& out) const
    {
        box3d<fixed> b;
        getBoundingBox(b);
        out = rect<fixed>(b.minEdge.x, b.minEdge.y, b.maxEdge.x, b.maxEdge.y);
    }
    virtual void getBoundingBox(box3d<fixed>& out) const = 0;
    virtual void getSortKey(fixed& out) const { out = vxmath::constants<fixed>::largest; }
    virtual void collect(CDrawStageSet* /*context*/, IDrawStage* /*stage*/) {}
    // A new graphic owning copies of everything, drawing with a copy of
    // `vertices` (null: none); null when the graphic cannot be copied.
    virtual IGraphics* cloneWithVertices(const SVertexStream* /*vertices*/) const { return nullptr; }
    virtual void enumerate(IGraphicsEnumerator& e) = 0;
    // `context` gives the view's camera; with a matrix the box is tested
    // transformed. Stores and returns the visible flag.
    virtual bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) = 0;
    virtual void draw(IRender& render) = 0;
    virtual void setColor(uint32_t /*argb*/) {}
    virtual void clearColors() {}

    // Names the scene and view code use (render_names.h).
    uint32_t getKey() const { return getTag(); }
    void submit(CDrawStageSet* stages, IDrawStage* stage) { collect(stages, stage); }
    bool attach(CDrawStageSet* space, const CMatrix4<fixed>* transform) { return updateVisibility(space, transform); }
    void setOverrideColour(uint32_t argb) { setColor(argb); }
};

// The second base of the sprite batches: the size of a sprite in view
// units (width, height) and its anchor pair.
class ISpriteGraphics {
public:
    virtual ~ISpriteGraphics() = default;
    virtual void getSpriteExtent(fixed out[4], CDrawStageSet* context) const = 0;
};

class ILetter : public IGraphics {
public:
    // Extends `box` by the letter's bounds; a letter without bounds leaves
    // it untouched and takes no part in box tests.
    virtual void boundingBox(box3d<fixed>& /*box*/) const {}
    virtual void drawWith(IRender& render) = 0;
    // The pen advance after the letter.
    virtual float advance() const = 0;
    virtual void setPosition(int32_t x, int32_t y) = 0;
    virtual void setOutlineOnly(bool outlineOnly) = 0;

    void getBoundingBox(box3d<fixed>& out) const override
    {
        out = box3d<fixed>::empty();
        boundingBox(out);
    }
    void enumerate(IGraphicsEnumerator&) override {}
    bool updateVisibility(CDrawStageSet*, const CMatrix4<fixed>*) override { return true; }
    void draw(IRender& render) override { drawWith(render); }
};

// A letter cut from a font texture, which can also be copied into an image.
class ITextureLetter : public ILetter {
public:
    virtual void blitInto(vxr::IImage* target) = 0;
};

class IFont {
public:
    virtual ~IFont() = default;
    virtual void measureText(vector2d<float>& size, const std::u16string& text) const = 0;
    virtual float lineHeight() const = 0;
    virtual float spaceWidth() const = 0;
    // An empty pointer when the font has no letter for the code.
    virtual void makeLetter(std::shared_ptr<ILetter>& letter, uint16_t code) = 0;
};

} // namespace vxrender
} // namespace vxe
