/*
 * Draws and measures label text whose characters are triangle meshes with optional outlines. Both
 * draw calls check the vertex indices first, then take size and colour from the material, because
 * scaling, measuring and outline drawing read size_ and textColour_ afterwards. They install a
 * glyph transform as the driver's world transform, step it forward between characters by the pen
 * advance, and put the old transform back. With three or more indices the text path does the
 * layout, calling back into measureText through xDrawStyle, and hands out pieces of the text to be
 * placed one by one.
 */
#include "engine/driver/label_font.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/driver/material.h"
#include "engine/driver/video_driver.h"
#include "engine/numbers/fixed_geometry.h"

namespace vxe {
namespace vxr {

namespace {

// Passed as a limit, this leaves the terminating zero alone to end the text.
constexpr uint32_t noLimit = std::numeric_limits<uint32_t>::max();

void readVertex(const SLabelVertices& vertices, uint32_t index, int32_t out[3])
{
    // Copied as bytes because the caller's data and stride promise no int32_t alignment. The index
    // is widened before the multiplication so that the offset does not wrap at 32 bits; index 3
    // with stride 20 starts at byte 60.
    std::memcpy(out, static_cast<const uint8_t*>(vertices.data) + static_cast<size_t>(index) * vertices.stride, 3 * sizeof(int32_t));
}

vector3d<float> vertexInModelUnits(const SLabelVertices& vertices, uint32_t index)
{
    int32_t v[3];
    readVertex(vertices, index, v);
    const float unit = 1.0f / 65536.0f;
    return {static_cast<float>(v[0]) * unit, static_cast<float>(v[1]) * unit, static_cast<float>(v[2]) * unit};
}

// A path coordinate (thousandths of a model unit) as 16.16, saturated.
int32_t pathToFixed(float v)
{
    // One path unit is 65.536 fixed steps, so 1000 becomes 65536 and 1.5 becomes 98. The range is
    // checked before the cast because converting an out-of-range double to int32_t is undefined.
    const double f = std::nearbyint(static_cast<double>(v) * (65536.0 / C3DFont::pathUnitsPerModelUnit));
    // The comparison is negated so that NaN, which is never greater than anything, also lands here
    // and becomes 0.
    if (!(f > -2147483648.0))
        return std::isnan(f) ? 0 : std::numeric_limits<int32_t>::min();
    if (!(f < 2147483647.0))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(f);
}

} // namespace

C3DFont::C3DFont(IVideoDriver* driver, vxl::IReadFile* glyphFile) : driver_(driver)
{
    if (driver_) {
        driver_->grab();
        mapDriver_ = driver_->mapDriver();
    }
    if (glyphFile)
        read3DGlyphs(glyphFile, header_, glyphs_);
}

C3DFont::~C3DFont()
{
    // Path and glyphs are released while the driver is still referenced; the drop comes last
    // because it may destroy the driver.
    textPath_.reset();
    glyphs_.clear();
    if (driver_)
        driver_->drop();
}

const S3DGlyph* C3DFont::glyph(char16_t c) const
{
    auto it = glyphs_.find(static_cast<uint16_t>(c));
    return it == glyphs_.end() ? nullptr : &it->second;
}

float C3DFont::penAdvance(const char16_t* text, uint32_t i, uint32_t limit, bool& more) const
{
    const char16_t c = text[i];
    const S3DGlyph* g = c == u' ' ? nullptr : glyph(c);
    // A space or a character without a glyph advances by spaceWidth and reports more text even
    // when it is the last one, so callers must still test for the terminator themselves.
    if (!g) {
        more = true;
        return spaceWidth;
    }
    const char16_t n = i + 1 < limit ? text[i + 1] : 0;
    more = n != 0;
    if (n == 0)
        return 0.0f;
    if (n == u' ')
        return letterSpacing;
    const S3DGlyph* next = glyph(n);
    if (!next)
        return 0.0f;
    // The pen moves so that the next glyph's left edge lands letterSpacing beyond this glyph's
    // right edge. With maxX 65536 and minX -16384 the gap is 81920, or 1.25, and the advance is
    // 1.35 at the default spacing. The 64-bit subtraction keeps extreme extents from overflowing.
    const int64_t gap = static_cast<int64_t>(g->maxX) - next->minX;
    return static_cast<float>(gap) / 65536.0f + letterSpacing;
}

void C3DFont::measureText(const char16_t* text, uint32_t maxCount, float* width, float* height, bool scaled) const
{
    float sum = 0.0f;
    if (text)
        for (uint32_t i = 0; i < maxCount && text[i] != 0; ++i) {
            bool more;
            sum += penAdvance(text, i, noLimit, more);
        }
    float h = 1.0f;
    if (scaled) {
        sum *= size_;
        h = size_;
    }
    if (width)
        *width = sum;
    if (height)
        *height = h;
}

void C3DFont::setUpMaterial(SMaterial& material)
{
    // Turned off in the caller's own record, and before the map driver receives it, so glyph
    // triangles show from both sides. The size comes from the second value; with fewer than two
    // values the previous size stays in force.
    material.BackfaceCulling = 0;
    if (mapDriver_)
        mapDriver_->setMapMaterial(&material);
    textColour_ = material.AmbientColor;
    if (material.Values && material.ValueCount > 1)
        size_ = material.Values[1];
}

bool C3DFont::checkIndices(const SLabelVertices& vertices, const SLabelIndices& indices) const
{
    // The draw calls use driver_ and the first index without further tests, so both are settled
    // here. One index out of range rejects the whole label.
    if (!driver_ || indices.count == 0 || !indices.indices || !vertices.data)
        return false;
    for (uint32_t k = 0; k < indices.count; ++k)
        if (indices.indices[k] >= vertices.count)
            return false;
    return true;
}

CMatrix4<float> C3DFont::beginGlyphTransform(float angle, const int32_t position[3])
{
    // Taken by value because the driver's matrix is replaced below; the caller must set the
    // returned copy again after drawing.
    const CMatrix4<float> saved = driver_->transformMatrix(1);
    // One glyph unit at size 20 becomes 0.02 model units, which matches the scaled widths from
    // measureText read as thousandths.
    const float s = size_ * 0.001f;
    CMatrix4<float> t;
    t[0] = s;
    t[5] = s;
    t[10] = s;
    t[12] = static_cast<float>(position[0]) / 65536.0f;
    t[13] = static_cast<float>(position[1]) / 65536.0f;
    t[14] = static_cast<float>(position[2]) / 65536.0f;
    CMatrix4<float> r;
    r.setRotationFromEuler(vector3d<float>(0.0f, 0.0f, angle * 0.017453292f));
    glyphTransform_ = saved * (t * r);
    driver_->setTransformMatrix(1, glyphTransform_);
    return saved;
}

void C3DFont::drawGlyphs(const char16_t* text, uint32_t count)
{
    for (uint32_t i = 0; i < count && text[i] != 0; ++i) {
        const char16_t c = text[i];
        const S3DGlyph* g = c == u' ' ? nullptr : glyph(c);
        if (g && mapDriver_) {
            if (g->triangleCount)
                mapDriver_->drawMapTriangles(g->vertices.data(), g->vertexCount, 12, g->triangles.data(), 3 * g->triangleCount, 0,
                                             PRIMITIVE_TRIANGLES, 0);
            if (outlineFlag == 1) {
                // Starts at 0 for each glyph and is handed on from one outline to the next, so the
                // ends must be visited in their stored order.
                uint32_t next = 0, first = 0, lines = 0;
                for (uint16_t end : g->outlineEnds) {
                    if (glyphOutlineRun(next, end, g->vertexCount, first, lines))
                        mapDriver_->drawMapLines(g->vertices.data(), g->vertexCount, nullptr, first, lines, 2,
                                                 textColour_);
                }
            }
        }
        // The pen looks at the next character only inside the drawn part.
        bool more;
        const float a = penAdvance(text, i, count, more);
        if (!more)
            break;
        // Sending the advance through the current transform moves the pen along the turned and
        // scaled baseline. Only the translation is replaced, so the steps add up while rotation
        // and scale stay the same.
        vector3d<float> origin(a, 0.0f, 0.0f);
        glyphTransform_.transformPoint(origin);
        glyphTransform_[12] = origin.x;
        glyphTransform_[13] = origin.y;
        glyphTransform_[14] = origin.z;
        driver_->setTransformMatrix(1, glyphTransform_);
    }
}

void C3DFont::straightLabel(const char16_t* text, float angle, const int32_t position[3])
{
    const CMatrix4<float> saved = beginGlyphTransform(angle, position);
    drawGlyphs(text, noLimit);
    driver_->setTransformMatrix(1, saved);
}

void C3DFont::drawText(vxs::ISceneManager* /*manager*/, const char16_t* text, const SLabelVertices& vertices,
                       const SLabelIndices& indices, SMaterial& material)
{
    if (!text || !checkIndices(vertices, indices))
        return;
    setUpMaterial(material);
    int32_t position[3];
    readVertex(vertices, indices.indices[0], position);
    straightLabel(text, 180.0f, position);
}

void C3DFont::drawTextAlongPath(const char16_t* text, const SLabelVertices& vertices, const SLabelIndices& indices,
                                SMaterial& material)
{
    if (!text || !checkIndices(vertices, indices))
        return;
    setUpMaterial(material);
    if (indices.count == 1) {
        int32_t position[3];
        readVertex(vertices, indices.indices[0], position);
        straightLabel(text, 0.0f, position);
        return;
    }

    const uint32_t firstIndex = indices.indices[0], lastIndex = indices.indices[indices.count - 1];
    const vector3d<float> first = vertexInModelUnits(vertices, firstIndex);
    const vector3d<float> last = vertexInModelUnits(vertices, lastIndex);
    vector3d<float> firstOnScreen = first, lastOnScreen = last;
    for (uint32_t state : {0u, 2u}) {
        const CMatrix4<float>& m = driver_->transformMatrix(state);
        m.transformPoint(firstOnScreen);
        m.transformPoint(lastOnScreen);
    }
    // Only the ends' x after transforms 0 and 2 count: the text runs from the last vertex when
    // that one lies further left. Equal x keeps the given order.
    const bool reversed = lastOnScreen.x < firstOnScreen.x;

    if (indices.count == 2) {
        vector2d<float> d(last.x - first.x, last.y - first.y);
        d.normalize();
        float angle = static_cast<float>(d.angleWith(vector2d<float>(1.0f, 0.0f)));
        // The sign follows the segment's y direction: from (0,0) to (1,1) gives 45 degrees, to
        // (1,-1) gives -45. A reversed label starts at the last vertex and turns by another 180,
        // so 45 becomes 225.
        if (last.y < first.y)
            angle = -angle;
        if (reversed)
            angle += 180.0f;
        int32_t position[3];
        readVertex(vertices, reversed ? lastIndex : firstIndex, position);
        straightLabel(text, angle, position);
        return;
    }

    // Created for the first label that needs it and kept for later ones.
    if (!textPath_)
        textPath_.reset(NVPolyText::LTextPath::Create());
    if (!textPath_)
        return;
    xDrawStyle style(this);
    const NVPolyText::LVertexArray path{vertices.data, vertices.stride, vertices.count};
    // The last argument turns 16.16 vertex numbers into path units, 65536 into 1000, the same unit
    // in which the style reports its widths.
    if (!textPath_->LayoutIndexed(text, path, {indices.indices, indices.count}, reversed, style, false, 1,
                                  pathUnitsPerModelUnit / 65536.0))
        return;
    textPath_->Rewind();
    size_t length = 0;
    while (text[length])
        ++length;
    float x, y, angle;
    uint32_t start;
    int32_t count;
    while (textPath_->NextGlyph(x, y, angle, start, count)) {
        // A count reaching past the end does no harm, since drawGlyphs stops at the terminator,
        // but a start beyond the end would skip that terminator.
        if (start >= length || count <= 0)
            break;
        const int32_t position[3] = {pathToFixed(x), pathToFixed(y), 0};
        const CMatrix4<float> saved = beginGlyphTransform(-angle, position);
        drawGlyphs(text + start, static_cast<uint32_t>(count));
        driver_->setTransformMatrix(1, saved);
    }
}

} // namespace vxr
} // namespace vxe
