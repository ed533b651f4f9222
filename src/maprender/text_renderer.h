#pragma once
// The label renderer. It turns the labels of the text batches into
// something drawable and draws it, in two kinds:
// - text in space lies flat on the map, built from the glyphs of a vector
//   font, either along the label's line or anchored at its first point and
//   turned by the line's angle, so that it reads left to right on screen;
// - screen text is rendered once into an image with a halo, registered as
//   a texture and drawn upright at the label's projected point.
// Each layout is cached by the batch and answered again while what shaped
// it (the angle, the font, the size, the flags, the colours) is unchanged.
//
// The halo: a coloured outline grown around the glyphs of a label image,
// pass by pass, on a plane of 5-bit levels packed four pixels to a word
// (leftmost pixel in the top byte), then blended behind the glyphs. A
// plane has h + 2 rows of `stride` words; its first and last rows and the
// first and last word of each row are a zero border.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/numbers/fixed_geometry.h"
#include "engine/softrender/render_interface.h"

namespace vxe {
namespace vxr {
class CImage;
class ITexture;
} // namespace vxr
namespace vxrender {

class CTextureFont;
class IFont;
class ILetter;
class CBasicMaterial;

// One glyph of a text in space: its letter and the 16.16 matrix that takes
// the glyph's units to map units.
struct SSpaceGlyph {
    std::shared_ptr<ILetter> letter;
    int32_t transform[16] = {};
};

class PrecalculatedSpaceText {
public:
    fixed angle; // degrees in [0, 360): the orientation laid out for
    std::vector<SSpaceGlyph> glyphs;
    IFont* font = nullptr;
    fixed size;
    bool flagA = false;
    bool flagB = false;
};

struct SSpaceTextParams {
    // The vertices the ranges address (16.16 positions).
    const SVertexStream* vertices = nullptr;
    // The batch's index stream, or null: with one, a range's k-th vertex
    // is entry first + k of it.
    const SIndexStream* indices = nullptr;
    const SPrimitiveRun* ranges = nullptr;
    int32_t rangeCount = 0;
    bool flagA = false; // compared only
    bool flagB = false; // moves the glyphs down
    fixed size;         // map units per glyph unit
    IFont* font = nullptr;
    const std::u16string* label = nullptr;
    std::shared_ptr<PrecalculatedSpaceText> cached;
};

struct SSpaceTextDrawParams {
    const SColorStream* colours = nullptr;
    IFont* font = nullptr;
    const std::u16string* label = nullptr;
    std::shared_ptr<PrecalculatedSpaceText> text;
};

class PrecalculatedScreenText {
public:
    const SColorStream* colourRecord = nullptr;
    // The colour record's data address when the label was made.
    uintptr_t version = 0;
    // The font the label was rendered with (its address, compared only).
    uintptr_t font = 0;
    std::shared_ptr<vxr::ITexture> texture;
    int32_t width = 0;
    int32_t height = 0;
};

struct SScreenTextParams {
    const SColorStream* colours = nullptr;
    IFont* font = nullptr;                  // must be a texture font
    CBasicMaterial* glyphSource = nullptr;  // the material the font draws with
    const std::u16string* label = nullptr;
    int32_t haloPasses = 2;
    uint32_t haloColour = 0xFFFFFFu;
    std::shared_ptr<PrecalculatedScreenText> cached;
};

struct SScreenTextDrawParams {
    int32_t x = 0;
    int32_t y = 0;
    std::shared_ptr<PrecalculatedScreenText> text;
    // The fading colours, or null.
    const SColorStream* colours = nullptr;
    bool centreX = false;
    bool centreY = false;
};

// Width, height, whole words per row, remaining pixels, stride in words.
struct SHaloPlane {
    int32_t width = 0;
    int32_t height = 0;
    int32_t words = 0;
    int32_t remainder = 0;
    int32_t stride = 0;

    static SHaloPlane forImage(int32_t w, int32_t h) { return {w, h, w / 4, w % 4, (w + 3) / 4 + 2}; }
    // Words of one plane.
    uint32_t planeWords() const { return static_cast<uint32_t>(stride) * static_cast<uint32_t>(height + 2); }
};

class CTextRenderer : public ITextRenderer {
public:
    CTextRenderer() = default;
    CTextRenderer(const CTextRenderer&) = delete;
    CTextRenderer& operator=(const CTextRenderer&) = delete;

    void drawScreenText(IRender* render, int32_t time, CDrawStageSet* space, const SScreenTextDrawParams& params) override;
    void drawSpaceText(IRender* render, int32_t time, CDrawStageSet* space, const SSpaceTextDrawParams& params) override;
    void precalculateSpaceText(std::shared_ptr<PrecalculatedSpaceText>& result, CDrawStageSet* space,
                               const SSpaceTextParams& params) override;
    void precalculateScreenText(std::shared_ptr<PrecalculatedScreenText>& result, CDrawStageSet* space,
                                const SScreenTextParams& params) override;

    // Bytes of label image blocks kept for the next label images.
    static size_t keptLabelPixelBytes();

    // The vertex numbers a label's ranges give, in order: line strips (run
    // kinds 1, 33, 49) list each segment's two ends, a loop adds its
    // closing segment, lines go in pairs, triangles and quads give nothing
    // and every other kind lists its vertices once. Through the index
    // stream when there is one. False when a range reaches past the index
    // stream or a vertex number past the vertices.
    static bool labelIndices(const SSpaceTextParams& params, std::vector<uint32_t>& out);
    // Adds one run of characters to `text` at `position` (map units),
    // turned by `rotation` degrees about the vertical and moved by `shift`
    // glyph heights along its own y.
    static void emitGlyphRun(PrecalculatedSpaceText& text, const char16_t* run, size_t length, IFont& font, fixed size,
                             fixed rotation, const vector3d<fixed>& position, fixed shift);
    // The process-wide counter that names label textures ("0label", ...).
    static uint32_t labelCounter();

    // Level of every pixel := the top five bits of its alpha.
    static void packHaloLevels(const SHaloPlane& d, const uint32_t* pixels, uint32_t* plane);
    // One pass: each level := min(31, (sum of its eight neighbours) / 2).
    static void spreadHalo(const SHaloPlane& d, const uint32_t* source, uint32_t* destination);
    // Blends the palette colour of each pixel's level behind the glyphs.
    static void compositeHalo(const SHaloPlane& d, const uint32_t* plane, uint32_t* pixels, const uint32_t palette[32]);
    // Entry i: the colour with i in its top five bits.
    static void fillHaloPalette(uint32_t colour, uint32_t palette[32]);
    // The whole halo of width r > 0 over the image, with two planes of
    // d.planeWords() words each; answers the plane that held the last pass
    // (A for even r, B for odd r), null for r <= 0 (nothing done).
    static const uint32_t* drawHalo(const SHaloPlane& d, uint32_t* pixels, int32_t r, uint32_t colour, uint32_t* planeA, uint32_t* planeB);
    // The parts of drawHalo: the zero border of a plane; the spreading
    // passes from plane A, which holds the levels, answering the plane of
    // the last pass.
    static void clearHaloBorder(const SHaloPlane& d, uint32_t* plane);
    static const uint32_t* spreadHaloPasses(const SHaloPlane& d, int32_t r, uint32_t* planeA, uint32_t* planeB);
    // The levels of one row of pixels into its row of a plane (`out` at
    // the row's first interior word).
    static void packHaloRow(const SHaloPlane& d, const uint32_t* row, uint32_t* out);
    // The blend of compositeHalo with a palette of one colour, for pixels
    // whose colour channels that colour has already turned (each channel
    // (P x a + colour x (255 - a)) >> 8, a the alpha, kept): only the alpha
    // is left, (a x a + level x 8 x (255 - a)) >> 8.
    static void blendHaloAlpha(const SHaloPlane& d, const uint32_t* plane, uint32_t* pixels);
    // The rows of a letter's pixels (width x height, packed) into an image
    // of `stride` pixels a row.
    static void copyLetter(uint32_t* to, uint32_t stride, const uint32_t* from, int32_t width, int32_t height);

private:
    std::shared_ptr<PrecalculatedSpaceText> layoutAnchored(const SSpaceTextParams& params, const vector3d<fixed>& at, fixed angle);
    std::shared_ptr<PrecalculatedSpaceText> layoutPath(const SSpaceTextParams& params, const std::vector<uint32_t>& indices,
                                                       bool reversed, fixed angle);

    // A letter of the label being made: the corner and size of its
    // rectangle (size 0: it copies nothing), its ready pixels (or null),
    // its pen and code, and whether it lands on the plain background
    // inside the image with ready pixels.
    struct SLabelLetter {
        int32_t x0 = 0, y0 = 0, width = 0, height = 0;
        const uint32_t* pixels = nullptr;
        const uint32_t* haloPixels = nullptr;
        int32_t penX = 0, penY = 0;
        uint16_t code = 0;
        bool plain = false;
    };
    // Lays out the label's letters; true when every letter that copies
    // anything is plain.
    bool placeLabelLetters(CTextureFont& font, const std::u16string& text, int32_t margin, uint32_t W, uint32_t H,
                           uint32_t haloColour);
    // The image of the placed letters, each copied or blitted in text
    // order over the filled background.
    void drawLabelLettersInOrder(CTextureFont& font, vxr::CImage* image, uint32_t W, uint32_t H);

    // Two halo planes, kept between labels; only grows.
    std::vector<uint32_t> haloWork_;
    // The letters of the label being made.
    std::vector<SLabelLetter> placedLetters_;
    uint32_t haloPalette_[32] = {};
};

} // namespace vxrender
} // namespace vxe
