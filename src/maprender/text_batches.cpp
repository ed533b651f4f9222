/*
 * Draws text batches by handing a string, font, colours and positions to the text renderer.
 * updateVisibility has to run first, because it stores the space without which both draw methods
 * return early. A draw applies the material, has the renderer precalculate the text and then draws
 * it. Fading works through a colour list that, while filled, overrides the material's colours:
 * fadeStep raises the alpha there and empties the list at the end, so the material's own values
 * show again.
 */
#include "maprender/text_batches.h"

#include <algorithm>
#include <cstring>

#include "engine/numbers/map_camera.h"
#include "engine/softrender/render_interface.h"
#include "maprender/draw_stages.h"
#include "maprender/geometry.h"
#include "maprender/render_material.h"
#include "maprender/text_renderer.h"
#include "unicore/text_conv.h"

namespace vxe {
namespace vxrender {

namespace text_batches {

// Added to the alpha at each fadeStep call, whatever time has passed: going from 0 to 255 takes
// seven calls, six to reach 240 and one cut off at 255.
constexpr int32_t fadeStepSize = 40;
// Passed as the time, this ends a fade at once; fadeStep does not use the time in another way.
constexpr uint32_t finishNow = 0xFFFFFFFFu;

SPrimitiveRun* oneRun(const SPrimitiveRun& run)
{
    SPrimitiveRun* r = new SPrimitiveRun[1];
    r[0] = run;
    return r;
}

} // namespace text_batches

// ---------------------------------------------------------------- STextStream

bool STextStream::clear()
{
    SResourceStream::clear();
    text.clear();
    return true;
}

// The text runs from the given element to the first zero or the end of the resource's data; n goes
// to attachRecords and does not limit it. A failed attach leaves the text empty.
const void* STextStream::attach(IResource* resource, uint32_t element, int32_t n)
{
    if (!resource) {
        clear();
        return nullptr;
    }
    const void* address = attachRecords(resource, element, n);
    text.clear();
    if (!address)
        return nullptr;
    // The bytes from the element to the end of the resource's data.
    const uint64_t size = uint64_t(resource->elementCount()) * resource->recordSize();
    // Ten records of 4 bytes make 40: element 8 starts at 32 and leaves 8 bytes, element 12 leaves
    // 0.
    const uint64_t offset = uint64_t(element) * resource->recordSize();
    const uint64_t available = offset < size ? size - offset : 0;
    const auto* bytes = static_cast<const uint8_t*>(address);
    if (resource->holdsWideText()) {
        // The i + 1 test drops an odd last byte. The low byte comes first whatever the host's byte
        // order: 0x41 0x04 gives 0x0441.
        for (uint64_t i = 0; i + 1 < available; i += 2) {
            const char16_t c = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
            if (c == 0)
                break;
            text.push_back(c);
        }
    } else {
        uint64_t length = 0;
        while (length < available && bytes[length] != 0)
            ++length;
        text = Core::ToWideString(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
    }
    return address;
}

// ---------------------------------------------------------------- CTextBatch

CTextBatch::CTextBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
    : CMaterialBatch(tag_, runs_, count, material_)
{
}

bool CTextBatch::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    space_ = context;
    return CMaterialBatch::updateVisibility(context, matrix);
}

// Two entries, because space text works with two colours; screen text fades with one.
void CTextBatch::setColor(uint32_t argb) { colours.fill(2, argb); }

float CTextBatch::materialParameter(int32_t i, float fallback) const
{
    if (!material || i < 0 || material->params.count <= i || !material->params.data)
        return fallback;
    // The word holds the bits of a float, so they are copied and not converted: 0x41A00000 reads
    // as 20.0.
    float f;
    std::memcpy(&f, &material->params.data[i], sizeof f);
    return f;
}

void CTextBatch::centring(bool& x, bool& y) const
{
    x = y = false;
    if (!material || material->params.count <= 2)
        return;
    const float f = materialParameter(2, 0.0f);
    // The flags are stored as a float: 1.0 centres x, 2.0 centres y, 3.0 both. The range test is
    // needed because casting a NaN or out-of-range float to uint32_t is undefined; such values
    // count as 0.
    const uint32_t bits = f > 0.0f && f < 4294967296.0f ? static_cast<uint32_t>(f) : 0u;
    x = (bits & 1u) != 0;
    y = (bits & 2u) != 0;
}

// Returns the colour at i, which must not be negative, or opaque white where the material has
// none.
uint32_t CTextBatch::firstColour(const CBasicMaterial* m, int32_t i)
{
    if (m && m->colours.data && m->colours.count > i)
        return m->colours.data[i];
    return 0xFFFFFFFFu;
}

// ---------------------------------------------------------------- CScreenTextBatch

CScreenTextBatch::CScreenTextBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
    : CTextBatch(tag_, runs_, count, material_)
{
}

void CScreenTextBatch::draw(IRender& render)
{
    ITextRenderer* labels = render.getTextRenderer();
    if (!space_ || !labels || !material)
        return;
    STextureStream* textures = material->getTextureStream();
    if (!textures || textures->count <= 0)
        return;
    material->apply(render);
    SVertexStream* vs = render.getVertexStream();
    if (!vs)
        return;

    SScreenTextParams params;
    params.colours = &material->colours;
    params.font = reinterpret_cast<IFont*>(material->getFont());
    params.glyphSource = material;
    params.label = &text.text;
    params.haloPasses = 2;
    params.haloColour = 0xFFFFFFu;
    params.cached = cached;
    labels->precalculateScreenText(cached, space_, params);

    SScreenTextDrawParams at;
    at.text = cached;
    at.colours = colours.count > 0 && colours.data ? &colours : nullptr;
    centring(at.centreX, at.centreY);
    MapCamera* camera = space_->getCamera();
    if (!camera || !camera->view)
        return;
    const uint64_t vertexCount = vs->data && vs->count > 0 ? uint64_t(vs->count) : 0;
    const uint32_t* table = indices.count > 0 ? indices.data : nullptr;
    for (int32_t r = 0; r < runCount; ++r) {
        const uint64_t end = uint64_t(runs[r].first) + runs[r].count;
        for (uint64_t k = runs[r].first; k < end; ++k) {
            // Past the end of the index table each later k is out too, so the run ends; a vertex
            // number out of range skips just that point, as later entries may be valid. With 8
            // indices, a run of 3 from 6 looks up entries 6 and 7.
            if (table && k >= uint64_t(indices.count))
                break;
            const uint64_t v = table ? table[k] : k;
            if (v >= vertexCount)
                continue;
            camera->transformPoint(at.x, at.y, getVertex(*vs, static_cast<uint32_t>(v)));
            labels->drawScreenText(&render, 0, space_, at);
        }
    }
}

// Returns 1 while more steps are needed and 0 once the fade is over. The goal is the alpha of the
// material's first colour, so a half transparent material stops there and not at 255.
int32_t CScreenTextBatch::fadeStep(uint32_t time)
{
    if (!material)
        return 0;
    const uint32_t c = firstColour(material, 0);
    const int32_t target = static_cast<int32_t>(c >> 24);
    if (time == text_batches::finishNow) {
        colours.clear();
        fadeAlpha = target;
        return 0;
    }
    if (fadeAlpha >= target) {
        colours.clear();
        return 0;
    }
    if (colours.count == 0)
        colours.fill(1, 0);
    fadeAlpha = std::min(target, fadeAlpha + text_batches::fadeStepSize);
    // Only the alpha is replaced: 0xFF112233 at alpha 40 becomes 0x28112233.
    colours.data[0] = (c & 0x00FFFFFFu) | static_cast<uint32_t>(fadeAlpha) << 24;
    if (fadeAlpha < target)
        return 1;
    colours.clear();
    return 0;
}

// ---------------------------------------------------------------- CSpaceTextBatch

CSpaceTextBatch::CSpaceTextBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_, fixed anchor_)
    : CTextBatch(tag_, runs_, count, material_), anchor(anchor_)
{
}

void CSpaceTextBatch::draw(IRender& render)
{
    ITextRenderer* labels = render.getTextRenderer();
    if (!space_ || !labels || !material)
        return;
    material->apply(render);
    IFont* font = reinterpret_cast<IFont*>(material->getFont());
    if (!font)
        return;

    SSpaceTextParams params;
    params.vertices = render.getVertexStream();
    params.indices = indices.count > 0 ? &indices : nullptr;
    params.ranges = runs;
    params.rangeCount = runCount;
    centring(params.flagA, params.flagB);
    params.size = fixed::fromFloat(material->params.count >= 2 ? materialParameter(1, 20.0f) : 20.0f);
    params.font = font;
    params.label = &text.text;
    params.cached = cached;
    labels->precalculateSpaceText(cached, space_, params);

    SSpaceTextDrawParams drawParams;
    // There is a list here with or without an override, whereas screen text passes null when it
    // has none.
    drawParams.colours = colours.count > 0 && colours.data ? &colours : &material->colours;
    drawParams.font = font;
    drawParams.label = &text.text;
    drawParams.text = cached;
    labels->drawSpaceText(&render, 0, space_, drawParams);
}

int32_t CSpaceTextBatch::fadeStep(uint32_t time)
{
    if (!material)
        return 0;
    const uint32_t c[2] = {firstColour(material, 0), firstColour(material, 1)};
    const int32_t target[2] = {static_cast<int32_t>(c[0] >> 24), static_cast<int32_t>(c[1] >> 24)};
    if (time == text_batches::finishNow) {
        colours.clear();
        fadeAlpha[0] = target[0];
        fadeAlpha[1] = target[1];
        return 0;
    }
    if (fadeAlpha[0] >= target[0] && fadeAlpha[1] >= target[1]) {
        colours.clear();
        return 0;
    }
    if (colours.count < 2)
        colours.fill(2, 0);
    // Each colour climbs to its own alpha: from 0 with goals of 255 and 100, the second goes 40,
    // 80, 100 and waits there while the first goes on.
    for (int i = 0; i < 2; ++i) {
        if (fadeAlpha[i] < target[i])
            fadeAlpha[i] = std::min(target[i], fadeAlpha[i] + text_batches::fadeStepSize);
        colours.data[i] = (c[i] & 0x00FFFFFFu) | static_cast<uint32_t>(std::min(fadeAlpha[i], target[i])) << 24;
    }
    if (fadeAlpha[0] < target[0] || fadeAlpha[1] < target[1])
        return 1;
    colours.clear();
    return 0;
}

// ---------------------------------------------------------------- the layers' maker

CTextBatch* makeTextBatch(uint32_t kind, uint32_t tag, const SPrimitiveRun& run, CBasicMaterial* material, IResource* textResource,
                          uint32_t element)
{
    CTextBatch* batch = nullptr;
    if (kind == GK_SCREEN_TEXT)
        batch = new CScreenTextBatch(tag, text_batches::oneRun(run), 1, material);
    else if (kind == GK_SPACE_TEXT)
        batch = new CSpaceTextBatch(tag, text_batches::oneRun(run), 1, material, fixed::fromFloat(0.5f));
    // Another kind leaves batch null, and the text resource is then not read. Without a resource
    // the batch is returned with no text attached.
    if (batch && textResource)
        batch->text.attach(textResource, element, 1);
    return batch;
}

} // namespace vxrender
} // namespace vxe
