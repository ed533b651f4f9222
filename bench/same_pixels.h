#pragma once
// Whether two frames of the same picture cover the same pixels, up to the
// edges where two rasterisers round differently: a drawn pixel of one frame
// counts as matched when the other frame has a drawn pixel within one pixel
// of it. A frame benchmark prints its ratio only when the frames match, so
// that both sides are known to have drawn the same picture.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace bench_same_pixels {

// One frame's drawn pixels: true where a pixel differs from the background.
struct Coverage {
    int width = 0, height = 0;
    std::vector<uint8_t> drawn;
    size_t count = 0;

    bool at(int x, int y) const
    {
        return x >= 0 && y >= 0 && x < width && y < height && drawn[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

// `pixels`: rows of 32-bit pixels, `stride` pixels apart; the background is
// `background` in its low 24 bits (alpha is not looked at).
inline Coverage coverageOf(const uint32_t* pixels, int width, int height, int stride, uint32_t background)
{
    Coverage c;
    c.width = width;
    c.height = height;
    c.drawn.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool d = ((pixels[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)] ^ background) & 0xFFFFFFu) != 0;
            c.drawn[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = d;
            c.count += d;
        }
    return c;
}

// Drawn pixels of `a` with no drawn pixel of `b` within one pixel.
inline size_t unmatched(const Coverage& a, const Coverage& b)
{
    size_t n = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            if (!a.at(x, y))
                continue;
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = b.at(x + dx, y + dy);
            n += !near;
        }
    return n;
}

// Prints both counts and the unmatched pixels of each side; true when the
// frames have the same size and at most `tolerance` (a share of the larger
// count) of either side's pixels are unmatched.
inline bool sameCoverage(const char* what, const char* nameA, const Coverage& a, const char* nameB, const Coverage& b,
                         double tolerance = 0.005)
{
    if (a.width != b.width || a.height != b.height) {
        std::printf("%s: frames of different sizes, NOT the same picture\n", what);
        return false;
    }
    const size_t ua = unmatched(a, b), ub = unmatched(b, a);
    const size_t most = a.count > b.count ? a.count : b.count;
    const bool same = most > 0 && double(ua) <= tolerance * double(most) && double(ub) <= tolerance * double(most);
    std::printf("%s: drawn pixels %s %zu, %s %zu; %zu of %s's and %zu of %s's with no drawn pixel of the other within "
                "one pixel: %s\n",
                what, nameA, a.count, nameB, b.count, ua, nameA, ub, nameB, same ? "the same picture" : "NOT the same picture");
    return same;
}

} // namespace bench_same_pixels
