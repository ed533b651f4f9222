#pragma once
// The map renderer's fonts. The texture font reads a bitmap font
// descriptor and hands out letters that draw their rectangle of the font
// material's texture as sprites (or copy it into an image). The vector font
// reads a glyph file and hands out letters that draw the glyph's triangles
// and outline runs from ready-made streams. Metrics of the texture font are
// in texture pixels, those of the vector font in glyph units.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/driver/bitmap_font.h"
#include "engine/driver/glyph_file.h"
#include "engine/numbers/softfloat.h"
#include "maprender/graphics.h"
#include "engine/softrender/render_streams.h"

namespace vxe {
namespace vxl {
class IReadFile;
}
namespace vxrender {

class CFontMaterial;

class CTextureFont : public IFont {
public:
    // Takes a reference on the material (when given) and reads the
    // descriptor (when given); characters of code 0 are left out.
    CTextureFont(vxl::IReadFile* descriptor, CFontMaterial* material);
    ~CTextureFont() override;
    CTextureFont(const CTextureFont&) = delete;
    CTextureFont& operator=(const CTextureFont&) = delete;

    // Holds the new material and lets the old one go; letters made before
    // keep the texture and colour they were made with.
    void setMaterial(CFontMaterial* material);
    CFontMaterial* material() const { return material_; }

    void measureText(vector2d<float>& size, const std::u16string& text) const override;
    float lineHeight() const override { return static_cast<float>(metrics_.lineHeight); }
    float spaceWidth() const override { return static_cast<float>(metrics_.spaceWidth); }
    // A letter with the character's rectangle, the pen as a fraction of the
    // rectangle as its anchor (0 along a side of length 0), the first colour
    // of the material (opaque black when it has none) and its first texture.
    void makeLetter(std::shared_ptr<ILetter>& letter, uint16_t code) override;

    const vxr::SBitmapFontMetrics& metrics() const { return metrics_; }

    // A letter's rectangle as a letter made now copies it into an image of
    // the given plain background, kept by the font: the corner it goes to
    // for the pen at (x, y) and its size (0 when the letter copies
    // nothing), and its pixels (null for a large rectangle). 0 when the font
    // makes no letter for the code, else 1 with the letter's advance.
    struct SBlendedLetter {
        int32_t cornerX = 0, cornerY = 0;
        int32_t width = 0, height = 0;
        const uint32_t* pixels = nullptr;
        float advance = 0.0f;
    };
    int blendedLetter(uint16_t code, int32_t x, int32_t y, uint32_t background, SBlendedLetter& out);

private:
    struct SBlended {
        bool made = false;
        uint32_t colour = 0, background = 0;
        const void* texture = nullptr;
        std::vector<uint32_t> pixels;
    };
    CFontMaterial* material_ = nullptr;
    vxr::SBitmapFontMetrics metrics_;
    // Letters blended over a background, by code; cleared with a new material.
    std::unordered_map<uint16_t, SBlended> blended_;
};

class CVectorFont : public IFont {
public:
    // A glyph: its counts, outline ends, box (16.16, from truncated
    // coordinates), and the streams of its vertices (16.16 pairs, rounded
    // up) and of its 3 x triangle count vertex indices.
    struct one_symbol {
        uint32_t vertexCount = 0, triangleCount = 0, outlineCount = 0;
        std::vector<uint16_t> outlineEnds;
        int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
        SVertexStream vertices;
        SIndexStream indices;
    };

    // Reads the glyph file when given; a bad file leaves the font without glyphs.
    explicit CVectorFont(vxl::IReadFile* glyphFile);
    ~CVectorFont() override = default;

    // True when the file was read; a missing, unknown or damaged file
    // leaves the font without glyphs.
    bool readGlyphFile(vxl::IReadFile* file);

    // Every glyph's advance, and the space width for every other
    // character (line breaks included); height 1.
    void measureText(vector2d<float>& size, const std::u16string& text) const override;
    float lineHeight() const override { return 1.0f; }
    float spaceWidth() const override { return spaceWidth_.toFloat(); }
    void makeLetter(std::shared_ptr<ILetter>& letter, uint16_t code) override;

    // The glyph's width plus a quarter of the space width, in glyph units.
    float glyphAdvance(const one_symbol& glyph) const;
    const std::map<uint16_t, std::shared_ptr<one_symbol>>& glyphs() const { return glyphs_; }
    const std::array<uint8_t, vxr::glyphHeaderSize>& header() const { return header_; }

private:
    std::array<uint8_t, vxr::glyphHeaderSize> header_{};
    std::map<uint16_t, std::shared_ptr<one_symbol>> glyphs_;
    fixed spaceWidth_ = fixed::fromFloat(0.7f);
};

} // namespace vxrender
} // namespace vxe
