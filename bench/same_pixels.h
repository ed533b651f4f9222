#pragma once
// Whether two frames of the same picture cover the same pixels, up to the
// edges where two rasterisers round differently: a drawn pixel of one frame
// counts as matched when the other frame has a drawn pixel within one pixel
// of it. Whether they show the same colours there: every pixel of one frame
// but its outermost rows and columns, background or drawn, counts as
// matched when the other frame has a pixel of the same colour (each of red,
// green and blue within a stated tolerance, for sides that antialias
// differently) within one pixel of it, so that shapes drawn in another order
// or colour, or a side drawing where the other leaves the background, show
// even where the drawn pixels agree. A frame benchmark prints its
// ratio only when the frames match, so that both sides are known to have
// drawn the same picture.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <utility>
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

// One frame's colours (red, green, blue; alpha is not looked at).
struct Colours {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    size_t drawn = 0; // pixels not of the background

    uint32_t at(int x, int y) const { return rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

inline Colours coloursOf(const uint32_t* pixels, int width, int height, int stride, uint32_t background)
{
    Colours c;
    c.width = width;
    c.height = height;
    c.rgb.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint32_t v = pixels[static_cast<size_t>(y) * static_cast<size_t>(stride) + static_cast<size_t>(x)] & 0xFFFFFFu;
            c.rgb[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] = v;
            c.drawn += v != (background & 0xFFFFFFu);
        }
    return c;
}

// The largest difference of one colour channel between two colours.
inline uint32_t channelDifference(uint32_t a, uint32_t b)
{
    uint32_t most = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t ca = a >> shift & 0xFFu, cb = b >> shift & 0xFFu;
        const uint32_t d = ca > cb ? ca - cb : cb - ca;
        most = d > most ? d : most;
    }
    return most;
}

// How closely the pixels of `a` find their colour in `b`: for each pixel,
// the smallest channel difference to a pixel of `b` within one pixel of it,
// counted as the same (0), within 1, within `tolerance` and beyond it. The
// frame's outermost rows and columns are left out: an edge that one side
// rounds a pixel outwards onto the border has no pixel beyond it to match.
struct ColourMatch {
    size_t compared = 0, same = 0, withinOne = 0, withinTolerance = 0, unmatched = 0;
};

inline ColourMatch matchColours(const Colours& a, const Colours& b, uint32_t tolerance)
{
    ColourMatch m;
    for (int y = 1; y + 1 < a.height; ++y)
        for (int x = 1; x + 1 < a.width; ++x) {
            const uint32_t c = a.at(x, y);
            uint32_t best = 255;
            for (int dy = -1; dy <= 1 && best; ++dy)
                for (int dx = -1; dx <= 1 && best; ++dx) {
                    const uint32_t d = channelDifference(c, b.at(x + dx, y + dy));
                    best = d < best ? d : best;
                }
            ++m.compared;
            if (best == 0)
                ++m.same;
            else if (best <= 1)
                ++m.withinOne;
            else if (best <= tolerance)
                ++m.withinTolerance;
            else
                ++m.unmatched;
        }
    return m;
}

// Prints how the pixels of each side find their colour in the other; true
// when the frames have the same size and at most `share` of the larger
// count of drawn pixels on either side find no pixel of their colour within
// one pixel, each channel within `tolerance` (0 when neither side
// antialiases; say why when it is more).
inline bool sameColours(const char* what, const char* nameA, const Colours& a, const char* nameB, const Colours& b,
                        uint32_t tolerance = 0, double share = 0.005)
{
    if (a.width != b.width || a.height != b.height || a.width < 3 || a.height < 3) {
        std::printf("%s: frames of different sizes, NOT the same picture\n", what);
        return false;
    }
    const ColourMatch ma = matchColours(a, b, tolerance), mb = matchColours(b, a, tolerance);
    const size_t most = a.drawn > b.drawn ? a.drawn : b.drawn;
    const bool same = most > 0 && double(ma.unmatched) <= share * double(most) && double(mb.unmatched) <= share * double(most);
    for (const auto& side : {std::make_pair(nameA, &ma), std::make_pair(nameB, &mb)})
        std::printf("%s, colours of %s's %zu inner pixels against the other within one pixel: %zu the same, %zu within 1 "
                    "of 255 in each channel, %zu within %u, %zu beyond\n",
                    what, side.first, side.second->compared, side.second->same, side.second->withinOne,
                    side.second->withinTolerance, tolerance, side.second->unmatched);
    std::printf("%s, colours: %s (at most %.1f %% of the %zu drawn pixels beyond %u on either side)\n", what,
                same ? "the same colours" : "NOT the same colours", share * 100, most, tolerance);
    return same;
}

} // namespace bench_same_pixels
