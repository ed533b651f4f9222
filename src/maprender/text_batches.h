#pragma once
// Text batches: the batches that carry one label of a map layer, its text
// (read from a text resource of the map project), its text material and the
// run of vertices it belongs to. A screen-text batch draws the label as an
// upright image at every point of its run; a space-text batch lays it on
// the map along its run. Both hand the work to the label renderer of the
// drawing interface and keep its layout from the last frame. Under a label
// animator they fade in: transparent at first, 40 alpha levels more per
// step until the material's own alpha is reached.
#include <cstdint>
#include <memory>
#include <string>

#include "maprender/batches.h"

namespace vxe {
namespace vxrender {

class PrecalculatedScreenText;
class PrecalculatedSpaceText;

// The text of a label as a wide string, taken from a text resource.
class STextStream : public SResourceStream {
public:
    ~STextStream() override = default;
    // Count 0; unlocks the resource; empties the text. Always true.
    bool clear() override;
    // Locks element `element` of the resource (before letting the previous
    // one go), keeps the resource and the count, and reads the text there:
    // a wide text when the resource holds wide text, otherwise a
    // Windows-1251 text; either ends at its
    // NUL or at the end of the resource's data. Returns the element's
    // address (null past the last element, with an empty text).
    const void* attach(IResource* resource, uint32_t element, int32_t n);

    std::u16string text;
};

class CTextBatch : public CMaterialBatch {
public:
    // Takes the run array; adds a reference to the material.
    CTextBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_);

    // Remembers the stage set it was attached to (the label renderer and
    // the camera come from there), then tests its box.
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    // Two override colours, both the given one.
    void setColor(uint32_t argb) override;
    // One fade step; 1 while the label still fades in. The base does not fade.
    virtual int32_t fadeStep(uint32_t /*time*/) { return 0; }
    // Transparent again: the next step starts a new fade.
    virtual void resetFade() {}

    const std::u16string& label() const { return text.text; }
    CDrawStageSet* space() const { return space_; }

    STextStream text;

protected:
    // The material's float parameter `i`, or `fallback` without it.
    float materialParameter(int32_t i, float fallback) const;
    // Bits 0 and 1 of parameter 2 (both false with at most two parameters).
    void centring(bool& x, bool& y) const;
    static uint32_t firstColour(const CBasicMaterial* m, int32_t i);

    CDrawStageSet* space_ = nullptr;
};

class CScreenTextBatch : public CTextBatch {
public:
    CScreenTextBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_);
    uint32_t getKind() const override { return GK_SCREEN_TEXT; }
    void draw(IRender& render) override;
    int32_t fadeStep(uint32_t time) override;
    void resetFade() override { fadeAlpha = 0; }

    int32_t fadeAlpha = 0;
    std::shared_ptr<PrecalculatedScreenText> cached;
};

class CSpaceTextBatch : public CTextBatch {
public:
    // The map layers pass an anchor of 0.5.
    CSpaceTextBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_, fixed anchor_);
    uint32_t getKind() const override { return GK_SPACE_TEXT; }
    void draw(IRender& render) override;
    int32_t fadeStep(uint32_t time) override;
    void resetFade() override { fadeAlpha[0] = fadeAlpha[1] = 0; }

    fixed anchor;
    int32_t fadeAlpha[2] = {0, 0};
    std::shared_ptr<PrecalculatedSpaceText> cached;
};

// What the map layers call to make a label batch: a screen-text batch
// (kind 2) or a space-text batch (kind 3, anchor 0.5) over one run, with
// its text attached to element `element` of the text resource (no text
// when the resource is null). Null for another kind.
CTextBatch* makeTextBatch(uint32_t kind, uint32_t tag, const SPrimitiveRun& run, CBasicMaterial* material, IResource* textResource,
                          uint32_t element);

} // namespace vxrender
} // namespace vxe
