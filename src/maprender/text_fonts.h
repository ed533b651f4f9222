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
#include "engine/driver/image.h"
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

    // A character's letter as label images take it: its rectangle's size
    // (0 when the letter copies nothing), the pen advance, and its pixels
    // blended over the plain background by the very copy a letter makes
    // (null for a large rectangle or without a software texture). Beside
    // them the same pixels as a halo of the given colour turns them: each
    // colour channel (P x a + halo x (255 - a)) >> 8, a the pixel's alpha,
    // which is kept. corner() is where the rectangle's top left goes for
    // the pen at (x, y), as the letter itself places it.
    struct SReadyLetter {
        int32_t width = 0, height = 0;
        float advance = 0.0f;
        // The advance as the pen of a label image moves by it: rounded to
        // the nearest whole pixel (halves up), held to the 32-bit range.
        int32_t step = 0;
        const uint32_t* pixels = nullptr;
        const uint32_t* haloPixels = nullptr;
        // The rectangle's size times the letter's anchor.
        double spanX = 0.0, spanY = 0.0;
        void corner(int32_t x, int32_t y, int32_t& cornerX, int32_t& cornerY) const
        {
            cornerX = saturated(x + 0.5 - spanX);
            cornerY = saturated(y + 0.5 - spanY);
        }
        // Truncated toward zero, held to the 32-bit range.
        static int32_t saturated(double v)
        {
            if (!(v > -2147483648.0))
                return INT32_MIN;
            if (!(v < 2147483647.0))
                return INT32_MAX;
            return static_cast<int32_t>(v);
        }
    };
    // Readies the letters over a plain background, with the material's
    // first colour and texture as they are now and the halo colour (24-bit);
    // false without a material (the font then makes no letters).
    bool beginBlended(uint32_t background, uint32_t haloColour);
    // The letter of a code (null when the font has none), its pixels made
    // on first use after a change of what they are made with; without a
    // beginBlended since the material was set, the last background and
    // halo colour are taken.
    const SReadyLetter* readyLetter(uint16_t code);

private:
    struct SReady {
        SReadyLetter letter;
        vxr::recti rect;
        int32_t width = 0, height = 0; // of the rectangle, 0 when empty
        uint64_t generation = 0, haloGeneration = 0; // of the pixels, 0 when none made yet
        std::vector<uint32_t> pixels, haloPixels;
    };
    // The index of a code's entry in ready_ plus one, 0 for none.
    uint32_t readyIndex(uint16_t code) const
    {
        const auto& page = readyPages_[code >> 8];
        return page ? page[code & 0xFFu] : 0u;
    }

    CFontMaterial* material_ = nullptr;
    vxr::SBitmapFontMetrics metrics_;
    // One entry per character of the metrics, found through pages of 256 codes.
    std::vector<SReady> ready_;
    std::array<std::unique_ptr<uint32_t[]>, 256> readyPages_;
    // What the letters are blended with now; a change starts a new generation.
    uint64_t generation_ = 1, haloGeneration_ = 1;
    uint32_t blendColour_ = 0, blendBackground_ = 0, haloColour_ = 0;
    const void* blendTexture_ = nullptr;
    vxr::IImage* blendSource_ = nullptr;
    bool blendReady_ = false; // beginBlended ran since the material was set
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
