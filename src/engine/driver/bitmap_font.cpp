/*
 * Loads character rectangles from an XML descriptor and draws a label with one 2D image call per
 * character. The constructor fills the metrics that measureText and drawText share. drawText finds
 * the screen point of the label's first vertex, asks measureText for the size when the material
 * wants centring, then moves a pen through the text. That walk follows the same newline and space
 * rules as measureBitmapText, so the two must change together or centred text shifts.
 */
#include "engine/driver/bitmap_font.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "engine/driver/material.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/xml_reader.h"
#include "engine/scene/collision_manager.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxr {

namespace {

// a + b, saturated at the 32-bit range.
int32_t saturatedSum(int32_t a, int32_t b)
{
    // Added in 64 bits, where two 32-bit values cannot overflow: 2147483647 + 1 gives 2147483647
    // after the clamp.
    const int64_t s = static_cast<int64_t>(a) + b;
    return static_cast<int32_t>(std::clamp<int64_t>(s, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

uint32_t pixelsOf(int64_t v) { return v < 0 ? 0u : static_cast<uint32_t>(std::min<int64_t>(v, std::numeric_limits<uint32_t>::max())); }

} // namespace

// Leaves the metrics untouched on failure. On success it adds to the characters already there
// without clearing them, while line height and space width are worked out anew.
bool readFontDescriptor(vxl::IReadFile* file, bool skipCodeZero, SBitmapFontMetrics& metrics)
{
    if (!file)
        return false;
    vxl::IXMLReader* reader = vxl::openXmlReader(file);
    if (!reader) {
        EngineLog::writeWithHint("Could not read font descriptor", file->getFileName(), LogLevel::error);
        return false;
    }
    metrics.lineHeight = 0;
    while (reader->read()) {
        if (reader->getNodeType() != vxl::XmlNodeType::Element)
            continue;
        const char16_t* name = reader->getNodeName();
        if (!name || std::u16string_view(name) != u"char")
            continue;
        const int32_t id = reader->getAttributeValueAsInt(u"id");
        // Only the low 16 bits of the id count, so 65536 becomes code 0 and is skipped with
        // skipCodeZero.
        const uint16_t code = static_cast<uint16_t>(id);
        if (skipCodeZero && code == 0)
            continue;
        const int32_t height = reader->getAttributeValueAsInt(u"height");
        SBitmapChar c;
        c.x1 = reader->getAttributeValueAsInt(u"x");
        c.y1 = reader->getAttributeValueAsInt(u"y");
        c.x2 = saturatedSum(c.x1, reader->getAttributeValueAsInt(u"width"));
        c.y2 = saturatedSum(c.y1, height);
        c.xoffset = reader->getAttributeValueAsInt(u"xoffset");
        c.yoffset = reader->getAttributeValueAsInt(u"yoffset");
        c.xadvance = reader->getAttributeValueAsInt(u"xadvance");
        // A repeated code still raises the line height, although its rectangle is then discarded.
        metrics.lineHeight = std::max(metrics.lineHeight, height);
        metrics.chars.emplace(code, c); // keeps the first of a code
    }
    reader->drop();
    // 45 is the hyphen. With x 10 and width 6 its x2 is 16, so a space is 6 wide; without a
    // hyphen, a line height of 15 gives 7.
    auto hyphen = metrics.chars.find(45);
    metrics.spaceWidth = hyphen != metrics.chars.end()
                             ? static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(hyphen->second.x2) - hyphen->second.x1,
                                                                       std::numeric_limits<int32_t>::min(),
                                                                       std::numeric_limits<int32_t>::max()))
                             : metrics.lineHeight / 2;
    return true;
}

C3DTextureFont::C3DTextureFont(IVideoDriver* driver, vxl::IReadFile* descriptor) : driver_(driver)
{
    // Stays in force when there is no descriptor or it cannot be opened; a successful read
    // replaces it.
    metrics_.spaceWidth = 10;
    if (driver_)
        driver_->grab();
    if (descriptor)
        readFontDescriptor(descriptor, false, metrics_);
}

C3DTextureFont::~C3DTextureFont()
{
    if (driver_)
        driver_->drop();
}

void C3DTextureFont::measureText(const char16_t* text, uint32_t& width, uint32_t& height) const
{
    int64_t w, h;
    measureBitmapText<int64_t>(metrics_, text, std::numeric_limits<size_t>::max(), w, h);
    width = pixelsOf(w);
    height = pixelsOf(h);
}

void C3DTextureFont::drawText(vxs::ISceneManager* manager, const char16_t* text, const SLabelVertices& vertices,
                              const SLabelIndices& indices, SMaterial& material)
{
    ITexture* texture = material.TextureLayer[0].Texture;
    if (!driver_ || !texture || !text || indices.count == 0 || !indices.indices || !vertices.data || !manager)
        return;
    // Only the vertex named by the first index is used, so only that index is checked.
    if (indices.indices[0] >= vertices.count)
        return;
    vxs::ISceneCollisionManager* collision = manager->collisionManager();
    vxs::ICameraSceneNode* camera = manager->activeCamera();
    if (!collision || !camera)
        return;

    uint32_t flags = 0;
    if (material.Values && material.ValueCount >= 3) {
        const float v = material.Values[2];
        // The range test also rejects NaN, which leaves the text unaligned; converting a value
        // outside the range of uint32_t would be undefined.
        if (v >= 0.0f && v < 4294967296.0f)
            flags = static_cast<uint32_t>(v);
    }

    int32_t position[3];
    // Copied as bytes because the vertex data need not be aligned for int32_t; the position is
    // taken from the first 12 bytes of the vertex.
    std::memcpy(position, static_cast<const uint8_t*>(vertices.data) + static_cast<size_t>(indices.indices[0]) * vertices.stride,
                sizeof position);
    vector2d<int> p = collision->screenPointOfFixed(position, camera);
    if (flags & 3u) {
        uint32_t width, height;
        measureText(text, width, height);
        // Halving first keeps the value within int32_t, so it can be negated. A width of 41 moves
        // x from 100 to 80.
        if (flags & 1u)
            p.x = saturatedSum(p.x, -static_cast<int32_t>(width >> 1));
        if (flags & 2u)
            p.y = saturatedSum(p.y, -static_cast<int32_t>(height >> 1));
    }

    // p keeps the start of the line, to which the pen returns at each line break.
    vector2d<int> pen = p;
    for (size_t i = 0; text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && text[i + 1] == u'\n')
                ++i;
            pen.x = p.x;
            pen.y = saturatedSum(pen.y, metrics_.lineHeight);
            continue;
        }
        // No continue here: a space with a character of its own is also drawn and advances a
        // second time, as in measureBitmapText.
        if (c == u' ')
            pen.x = saturatedSum(pen.x, metrics_.spaceWidth);
        auto it = metrics_.chars.find(static_cast<uint16_t>(c));
        if (it == metrics_.chars.end())
            continue;
        const SBitmapChar& ch = it->second;
        // The offsets shift only the image; the pen itself moves by the advance alone.
        driver_->drawImagePart(texture, vector2d<int>(saturatedSum(pen.x, ch.xoffset), saturatedSum(pen.y, ch.yoffset)),
                               rect<int>(ch.x1, ch.y1, ch.x2, ch.y2), nullptr, material.DiffuseColor, true);
        pen.x = saturatedSum(pen.x, ch.xadvance);
    }
}

} // namespace vxr
} // namespace vxe
