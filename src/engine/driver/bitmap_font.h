#pragma once
// Bitmap fonts draw text from a texture in which every character has a
// rectangle. The rectangles and metrics come from a font descriptor, an XML
// document of "char" elements with the integer attributes "id", "x", "y",
// "width", "height", "xoffset", "yoffset" and "xadvance"; everything else
// in it is ignored. Both bitmap fonts (the map renderer's and the video
// layer's label font) read descriptors and measure text the same way.
#include <cstdint>
#include <map>

#include "engine/driver/label_font.h"

namespace vxe {
namespace vxl {
class IReadFile;
}
namespace vxr {

class ITexture;

// A character's rectangle in the texture (right and bottom exclusive),
// its offset from the pen when drawn and the pen advance after it.
struct SBitmapChar {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    int32_t xoffset = 0, yoffset = 0;
    int32_t xadvance = 0;
};

struct SBitmapFontMetrics {
    int32_t spaceWidth = 0;
    int32_t lineHeight = 0;
    std::map<uint16_t, SBitmapChar> chars; // the first element of a code wins
};

// Reads a descriptor into `metrics`: line height = the largest "height";
// space width = the width of the hyphen's rectangle when there is one, else
// half the line height. With skipCodeZero, elements whose "id" is 0 (or
// missing) are left out altogether. Nothing is read without a file (false); false
// too for a document the XML reader cannot open.
bool readFontDescriptor(vxl::IReadFile* file, bool skipCodeZero, SBitmapFontMetrics& metrics);

// Width and height of a text: lines end at a carriage return, a line feed
// or both together; a space adds the space width and, when the space has a
// character of its own, that advance too; other characters add their
// advance when they have a character, nothing otherwise. Each line adds
// the line height. The text ends at its first zero or after `length` units.
template <class T>
void measureBitmapText(const SBitmapFontMetrics& metrics, const char16_t* text, size_t length, T& width, T& height)
{
    T w = 0, h = 0, line = 0;
    for (size_t i = 0; i < length && text && text[i] != 0; ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < length && text[i + 1] == u'\n')
                ++i;
            if (line > w)
                w = line;
            line = 0;
            h += static_cast<T>(metrics.lineHeight);
            continue;
        }
        if (c == u' ')
            line += static_cast<T>(metrics.spaceWidth);
        auto it = metrics.chars.find(static_cast<uint16_t>(c));
        if (it != metrics.chars.end())
            line += static_cast<T>(it->second.xadvance);
    }
    h += static_cast<T>(metrics.lineHeight);
    if (line > w)
        w = line;
    width = w;
    height = h;
}

// The video layer's bitmap label font: draws a material's text at the
// screen point of the label's first vertex with the driver's 2D image
// drawing, from the material's first texture in its diffuse colour.
// Value 2 of the material's value list holds alignment flags: bit 0
// centres the text horizontally, bit 1 vertically.
class C3DTextureFont : public I3DFont {
public:
    // Takes a reference on the driver and reads the descriptor when given.
    C3DTextureFont(IVideoDriver* driver, vxl::IReadFile* descriptor);
    ~C3DTextureFont() override;

    void drawText(vxs::ISceneManager* manager, const char16_t* text, const SLabelVertices& vertices,
                  const SLabelIndices& indices, SMaterial& material) override;
    void drawTextAlongPath(const char16_t*, const SLabelVertices&, const SLabelIndices&, SMaterial&) override {}

    // Pixels; negative sums count as 0.
    void measureText(const char16_t* text, uint32_t& width, uint32_t& height) const;
    const SBitmapFontMetrics& metrics() const { return metrics_; }

private:
    IVideoDriver* driver_;
    SBitmapFontMetrics metrics_;
};

} // namespace vxr
} // namespace vxe
