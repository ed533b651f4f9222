#pragma once
// The label renderer's halo: a coloured outline grown around the glyphs of
// a label image, pass by pass, on a plane of 5-bit levels packed four
// pixels to a word (leftmost pixel in the top byte), then blended behind
// the glyphs. A plane has h + 2 rows of `stride` words; its first and last
// rows and the first and last word of each row are a zero border.
#include <cstdint>

namespace vxe {
namespace vxrender {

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

class CTextRenderer {
public:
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
};

} // namespace vxrender
} // namespace vxe
