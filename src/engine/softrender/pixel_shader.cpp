#include "engine/softrender/pixel_shader.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/fixed_math.h"
#include "engine/softrender/line_walk.h"

namespace vxe {
namespace vxrender {

// The indices of three vertices sorted by y (stable for equal y).
static inline void sortThreeByY(const SScreenVertex* v, uint32_t& a, uint32_t& b, uint32_t& c)
{
    if (v[a].y > v[b].y)
        std::swap(a, b);
    if (v[b].y > v[c].y)
        std::swap(b, c);
    if (v[a].y > v[b].y)
        std::swap(a, b);
}

CSoftPixelShader::CSoftPixelShader(bool depth) : depthFlag_(depth ? 1 : 0) {}

CSoftPixelShader::~CSoftPixelShader()
{
    delete[] depthStore_;
}

void CSoftPixelShader::setTarget(uint32_t* frame, uint32_t width, uint32_t height)
{
    frame_ = frame;
    width_ = frame ? width : 0;
    height_ = frame ? height : 0;
    pixelCount_ = width_ * height_;
    if (depthFlag_) {
        delete[] depthStore_;
        depthStore_ = pixelCount_ ? new (std::nothrow) uint32_t[pixelCount_] : nullptr;
        depthPending_ = depthStore_ != nullptr;
    }
    setScissor(0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_));
}

void CSoftPixelShader::setScissor(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    const int32_t w = static_cast<int32_t>(std::min<uint32_t>(width_, 0x7FFFFFFFu));
    const int32_t h = static_cast<int32_t>(std::min<uint32_t>(height_, 0x7FFFFFFFu));
    cx1_ = std::clamp(x1, 0, w);
    cy1_ = std::clamp(y1, 0, h);
    cx0_ = std::clamp(x0, 0, cx1_);
    cy0_ = std::clamp(y0, 0, cy1_);
}

void CSoftPixelShader::clear(uint32_t colour, bool clearFrame, bool clearDepth)
{
    if (clearFrame && frame_ && pixelCount_) {
        if (pixelspan::currentWidth() == pixelspan::Width::Scalar)
            fillWords(colour, frame_, pixelCount_);
        else
            pixelspan::kernels().fill(frame_, pixelCount_, colour);
    }
    if (clearDepth && depthStore_ && pixelCount_)
        depthPending_ = true;
}

void CSoftPixelShader::clearDepthNow()
{
    depthPending_ = false;
    if (depthStore_ && pixelCount_)
        fillWords(0xFFFFFFFFu, depthStore_, pixelCount_);
}

void CSoftPixelShader::setColor(uint32_t colour)
{
    if (colour == colour_)
        return; // the premultiplied words follow from the colour alone
    // A draw in its own colour sets it and then the colour before it again:
    // the words of the colour before are kept for that.
    if (colour == spareColour_) {
        std::swap(colour_, spareColour_);
        std::swap(fill_, spareFill_);
        std::swap(inverseAlpha_, spareInverseAlpha_);
        std::swap(alpha_, spareAlpha_);
        return;
    }
    spareColour_ = colour_;
    spareFill_ = fill_;
    spareInverseAlpha_ = inverseAlpha_;
    spareAlpha_ = alpha_;
    const uint32_t a = colour >> 24;
    const uint32_t r = (colour >> 16) & 0xFFu, g = (colour >> 8) & 0xFFu, b = colour & 0xFFu;
    fill_ = 0xFF000000u | (((r * a) >> 8) << 16) | (((g * a) >> 8) << 8) | ((b * a) >> 8);
    inverseAlpha_ = 255u - a;
    alpha_ = a;
    colour_ = colour;
}

void CSoftPixelShader::drawPoint(const SScreenVertex* v, uint32_t i)
{
    if (frame_ && depthInUse()) {
        pointDepth(v[i]);
        return;
    }
    const int32_t col = v[i].x >> 16, row = v[i].y >> 16;
    if (!frame_ || !inScissor(col, row))
        return;
    storeOrBlend(frame_ + static_cast<size_t>(row) * width_ + static_cast<uint32_t>(col));
}

void CSoftPixelShader::drawLine(const SScreenVertex* v, uint32_t a, uint32_t b)
{
    if (!frame_)
        return;
    if (depthInUse()) {
        lineFlatDepth(v, a, b);
        return;
    }
    const SScreenVertex* p0 = &v[a];
    const SScreenVertex* p1 = &v[b];
    if (p0->y > p1->y)
        std::swap(p0, p1);
    // Most lines of a dense map are shorter than a pixel: they are done
    // before their slope is formed.
    if (lineStepCount(p0->x, p0->y, p1->x, p1->y) <= 0)
        return;
    LineWalk w = setUpLine(p0->x, p0->y, p1->x, p1->y, false);
    if (pixelspan::currentWidth() == pixelspan::Width::Scalar || pixelCount_ > 0x7FFFFFFFu) {
        for (int32_t i = 0; i < w.steps; ++i)
            plotLineStep(w, colour_);
        return;
    }
    // Every step moves one pixel along the major axis, so no pixel of the
    // line comes twice: its pixels are blended a batch at a time.
    const pixelspan::Kernels& k = pixelspan::kernels();
    constexpr size_t kBatch = 64;
    uint32_t at[kBatch], weight[kBatch];
    size_t count = 0;
    if (lineInsideScissor(w)) {
        // Inside the scissor the walk follows the near pixel's index alone:
        // each step adds the major axis's stride and, on a carry, the minor
        // axis's; the far pixel lies one minor step behind. Few enough
        // values for the registers, and no choice per step but the batch's.
        const uint32_t alpha = colour_ >> 24;
        const uint32_t majorStride = w.xMajor ? static_cast<uint32_t>(w.majorStep) : static_cast<uint32_t>(w.majorStep) * width_;
        const uint32_t minorStride = w.xMajor ? width_ : static_cast<uint32_t>(w.minorStep);
        const uint32_t behind = w.xMajor ? width_ : 1u;
        const uint32_t row = static_cast<uint32_t>(w.xMajor ? w.minor : w.major);
        const uint32_t col = static_cast<uint32_t>(w.xMajor ? w.major : w.minor);
        auto walkInside = [&](auto grows) {
            constexpr bool G = decltype(grows)::value;
            uint32_t index = row * width_ + col;
            int32_t f = w.f;
            const int32_t slope = w.s;
            for (int32_t i = 0; i < w.steps; ++i) {
                const uint32_t part = (alpha * static_cast<uint32_t>(f)) >> 16;
                const uint32_t near = G ? part : alpha - part;
                at[count] = index;
                weight[count] = near;
                at[count + 1] = index - behind;
                weight[count + 1] = alpha - near;
                count += 2;
                f += slope;
                const uint32_t carry = f >= 0x10000 ? 1u : 0u;
                f -= static_cast<int32_t>(carry << 16);
                index += majorStride + (minorStride & (0u - carry));
                if (count + 2 > kBatch) {
                    k.lerpAt(frame_, at, weight, count, colour_);
                    count = 0;
                }
            }
        };
        if (w.grows)
            walkInside(std::true_type());
        else
            walkInside(std::false_type());
    } else {
        for (int32_t i = 0; i < w.steps; ++i) {
            const LinePair pair = linePair(w, colour_);
            if (inScissor(pair.nearCol, pair.nearRow)) {
                at[count] = static_cast<uint32_t>(pair.nearRow) * width_ + static_cast<uint32_t>(pair.nearCol);
                weight[count++] = pair.nearWeight;
            }
            if (inScissor(pair.farCol, pair.farRow)) {
                at[count] = static_cast<uint32_t>(pair.farRow) * width_ + static_cast<uint32_t>(pair.farCol);
                weight[count++] = pair.farWeight;
            }
            advanceLine(w);
            if (count + 2 > kBatch) {
                k.lerpAt(frame_, at, weight, count, colour_);
                count = 0;
            }
        }
    }
    if (count)
        k.lerpAt(frame_, at, weight, count, colour_);
}

bool CSoftPixelShader::lineInsideScissor(const LineWalk& w) const
{
    if (w.steps <= 0)
        return true;
    // The walk's pixel pairs: the major coordinate runs over the steps, the
    // minor one moves by whole carries of the slope's fraction, and each
    // pair reaches one pixel behind its near pixel.
    const int64_t lastMajor = int64_t(w.major) + int64_t(w.majorStep) * (w.steps - 1);
    const int64_t carries = (int64_t(w.f) + int64_t(w.s) * (w.steps - 1)) >> 16;
    if (w.s < 0 || w.s > 0x10000 || w.f < 0 || w.f >= 0x10000)
        return false; // a walk of another shape: every pixel is checked
    const int64_t lastMinor = int64_t(w.minor) + int64_t(w.minorStep) * carries;
    const int64_t major0 = std::min<int64_t>(w.major, lastMajor), major1 = std::max<int64_t>(w.major, lastMajor);
    const int64_t minor0 = std::min<int64_t>(w.minor, lastMinor) - 1, minor1 = std::max<int64_t>(w.minor, lastMinor);
    const int64_t x0 = w.xMajor ? major0 : minor0, x1 = w.xMajor ? major1 : minor1;
    const int64_t y0 = w.xMajor ? minor0 : major0, y1 = w.xMajor ? minor1 : major1;
    return x0 >= cx0_ && x1 < cx1_ && y0 >= cy0_ && y1 < cy1_;
}

void CSoftPixelShader::plotLineStep(LineWalk& w, uint32_t colour)
{
    const LinePair pair = linePair(w, colour);
    if (inScissor(pair.nearCol, pair.nearRow)) {
        uint32_t* p = frame_ + static_cast<size_t>(pair.nearRow) * width_ + static_cast<uint32_t>(pair.nearCol);
        *p = lerpBlend(*p, colour, pair.nearWeight);
    }
    if (inScissor(pair.farCol, pair.farRow)) {
        uint32_t* p = frame_ + static_cast<size_t>(pair.farRow) * width_ + static_cast<uint32_t>(pair.farCol);
        *p = lerpBlend(*p, colour, pair.farWeight);
    }
    advanceLine(w);
}

void CSoftPixelShader::sortByY(const SScreenVertex* v, uint32_t& a, uint32_t& b, uint32_t& c)
{
    sortThreeByY(v, a, b, c);
}

void CSoftPixelShader::drawTriangle(const SScreenVertex* v, uint32_t a, uint32_t b, uint32_t c)
{
    if (!frame_)
        return;
    sortByY(v, a, b, c);
    if (depthInUse())
        fillFlatDepth(v[a], v[b], v[c]);
    else
        fillFlat(v[a], v[b], v[c]);
}

namespace {

// Flat runs shorter than this many pixels are filled without the kernels.
constexpr size_t kShortFlatRun = 8;

// What every triangle of one flat draw shares: the colour's words, the
// kernels and the target with its scissor. Made once per draw, so that a
// polygon's triangles do not fetch them one by one.
struct FlatTarget {
    uint32_t fill, inverse;
    uint64_t pair;      // the fill twice, for two-pixel stores
    size_t shortRun;    // runs below this length are filled here
    const pixelspan::Kernels* kernels;
    uint32_t* frame;
    uint32_t width;
    int32_t cx0, cy0, cx1, cy1;
};

// The shared words of the flat fills of one draw.
inline FlatTarget flatTarget(uint32_t fill, uint32_t inverse, uint32_t* frame, uint32_t width, int32_t cx0, int32_t cy0,
                             int32_t cx1, int32_t cy1)
{
    const bool plain = pixelspan::currentWidth() == pixelspan::Width::Scalar;
    return FlatTarget{fill,  inverse, (static_cast<uint64_t>(fill) << 32) | fill, plain ? SIZE_MAX : kShortFlatRun,
                      &pixelspan::kernels(), frame, width, cx0, cy0, cx1, cy1};
}

// One run of n pixels from p: stored (Blend false) or blended over the frame.
// Short runs, and every run on the plain width, are filled here: a call
// through the kernel table costs more than the few pixels it would do.
template <bool Blend>
inline void flatSpan(const FlatTarget& f, uint32_t* p, size_t n)
{
    if (n < f.shortRun) {
        if constexpr (Blend) {
            for (size_t i = 0; i < n; ++i)
                p[i] = pixelspan::formula::blendFill(p[i], f.fill, f.inverse);
        } else if (n < 2) {
            p[0] = f.fill;
        } else if (n <= 4) {
            // Two pixel pairs from both ends (they may overlap).
            std::memcpy(p, &f.pair, 8);
            std::memcpy(p + n - 2, &f.pair, 8);
        } else if (n <= 8) {
            std::memcpy(p, &f.pair, 8);
            std::memcpy(p + 2, &f.pair, 8);
            std::memcpy(p + n - 4, &f.pair, 8);
            std::memcpy(p + n - 2, &f.pair, 8);
        } else {
            for (size_t i = 0; i < n; ++i)
                p[i] = f.fill;
        }
    } else if constexpr (Blend) {
        f.kernels->blendFill(p, n, f.fill, f.inverse);
    } else {
        f.kernels->fill(p, n, f.fill);
    }
}

// Fills `rows` rows from `row` between two edges that start at xl and xr and
// step by sl and sr; leaves xl and xr one step past the last row.
template <bool Blend>
inline void flatRows(const FlatTarget& f, int32_t row, int32_t rows, int32_t& xl, int32_t sl, int32_t& xr, int32_t sr)
{
    const int32_t end = row + rows;
    const int32_t first = std::max(row, f.cy0), last = std::min(end, f.cy1);
    int32_t l = wrapAdd(xl, wrapMul(std::min(first, end) - row, sl));
    int32_t r = wrapAdd(xr, wrapMul(std::min(first, end) - row, sr));
    for (int32_t y = first; y < last; ++y) {
        // Clipped to the scissor; an empty run before clipping stays empty.
        const int32_t c0 = std::max(l >> 16, f.cx0), c1 = std::min(r >> 16, f.cx1);
        if (c1 > c0)
            flatSpan<Blend>(f, f.frame + static_cast<size_t>(y) * f.width + c0, static_cast<size_t>(c1 - c0));
        l = wrapAdd(l, sl);
        r = wrapAdd(r, sr);
    }
    xl = wrapAdd(xl, wrapMul(rows, sl));
    xr = wrapAdd(xr, wrapMul(rows, sr));
}

// One triangle sorted by y (top t, middle m, bottom b), rows split at the
// middle vertex, the long edge on the side its slope (upper part) or
// position (lower part) puts it.
template <bool Blend>
inline void flatTriangle(const FlatTarget& f, const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b)
{
    const int32_t x0 = t.x, y0 = t.y, x1 = m.x, y1 = m.y, x2 = b.x, y2 = b.y;
    const int32_t r0 = y0 >> 16, r1 = y1 >> 16, r2 = y2 >> 16;
    if (r2 - r0 < 1)
        return;
    const int32_t sL = spanQuotient(wrapSub(x2, x0), wrapSub(y2, y0));
    int32_t xL = wrapAdd(x0, mul16(sL, ceilFrac(y0)));
    if (r1 - r0 >= 1) {
        const int32_t sU = spanQuotient(wrapSub(x1, x0), wrapSub(y1, y0));
        int32_t xU = wrapAdd(x0, mul16(sU, ceilFrac(y0)));
        if (wrapAdd(x0, sL) > wrapAdd(x0, sU))
            flatRows<Blend>(f, r0, r1 - r0, xU, sU, xL, sL);
        else
            flatRows<Blend>(f, r0, r1 - r0, xL, sL, xU, sU);
    }
    if (r2 - r1 >= 1) {
        const int32_t sD = spanQuotient(wrapSub(x2, x1), wrapSub(y2, y1));
        int32_t xD = wrapAdd(x1, mul16(sD, ceilFrac(y1)));
        if (xL > xD)
            flatRows<Blend>(f, r1, r2 - r1, xD, sD, xL, sL);
        else
            flatRows<Blend>(f, r1, r2 - r1, xL, sL, xD, sD);
    }
}

// The fan of `count` vertices around vertex at(0), vertex k given by at(k),
// one flat triangle after the other.
template <bool Blend, class At>
void flatFan(const FlatTarget& f, const SScreenVertex* v, uint32_t count, const At& at)
{
    const uint32_t centre = at(0);
    for (uint32_t k = 1; k + 1 < count; ++k) {
        uint32_t a = centre, b = at(k), c = at(k + 1);
        sortThreeByY(v, a, b, c);
        flatTriangle<Blend>(f, v[a], v[b], v[c]);
    }
}

} // namespace

void CSoftPixelShader::fillFlat(const SScreenVertex& t, const SScreenVertex& m, const SScreenVertex& b)
{
    const FlatTarget f = flatTarget(fill_, inverseAlpha_, frame_, width_, cx0_, cy0_, cx1_, cy1_);
    if (alpha_ == 255)
        flatTriangle<false>(f, t, m, b);
    else
        flatTriangle<true>(f, t, m, b);
}

void CSoftPixelShader::drawPolygon(const SScreenVertex* v, uint32_t first, uint32_t count)
{
    if (!frame_ || count < 3)
        return;
    if (depthInUse()) {
        for (uint32_t k = 1; k + 1 < count; ++k) {
            uint32_t a = first, b = first + k, c = first + k + 1;
            sortByY(v, a, b, c);
            fillFlatDepth(v[a], v[b], v[c]);
        }
        return;
    }
    const FlatTarget f = flatTarget(fill_, inverseAlpha_, frame_, width_, cx0_, cy0_, cx1_, cy1_);
    const auto at = [first](uint32_t k) { return first + k; };
    if (alpha_ == 255)
        flatFan<false>(f, v, count, at);
    else
        flatFan<true>(f, v, count, at);
}

void CSoftPixelShader::drawIndexedPolygon(const SScreenVertex* v, const uint32_t* indices, uint32_t count)
{
    if (!frame_ || count < 3)
        return;
    if (depthInUse()) {
        for (uint32_t k = 1; k + 1 < count; ++k) {
            uint32_t a = indices[0], b = indices[k], c = indices[k + 1];
            sortByY(v, a, b, c);
            fillFlatDepth(v[a], v[b], v[c]);
        }
        return;
    }
    const FlatTarget f = flatTarget(fill_, inverseAlpha_, frame_, width_, cx0_, cy0_, cx1_, cy1_);
    const auto at = [indices](uint32_t k) { return indices[k]; };
    if (alpha_ == 255)
        flatFan<false>(f, v, count, at);
    else
        flatFan<true>(f, v, count, at);
}

} // namespace vxrender
} // namespace vxe
