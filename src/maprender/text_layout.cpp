// The label renderer's layouts: text in space (anchored and along a path)
// and screen label images with their halo.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "engine/driver/image.h"
#include "engine/driver/pixel_kernels.h"
#include "engine/driver/text_path.h"
#include "engine/foundation/vxstring.h"
#include "engine/numbers/constants.h"
#include "engine/numbers/map_camera.h"
#include "maprender/draw_stages.h"
#include "maprender/geometry.h"
#include "maprender/graphics.h"
#include "maprender/label_transforms.h"
#include "maprender/render_material.h"
#include "maprender/text_fonts.h"
#include "maprender/text_renderer.h"

namespace vxe {
namespace vxrender {

namespace text_layout {

// Measures runs of a label in a font, scaled to thousandths of map units.
class SpaceDrawStyle : public NVPolyText::LDrawStyle {
public:
    SpaceDrawStyle(IFont& font, float scale) : font_(font), scale_(scale) {}
    void Measure(const char16_t* text, uint32_t count, float& width, float& height) override
    {
        vector2d<float> size;
        font_.measureText(size, std::u16string(text, count));
        width = size.x * scale_;
        height = font_.lineHeight();
    }

private:
    IFont& font_;
    float scale_;
};

// The unit vector of v; a zero vector stays as it is.
vector2d<fixed> normalised(const vector2d<fixed>& v)
{
    const fixed length = v.length();
    if (length.isZero())
        return v;
    const fixed r = length.reciprocal();
    return {v.x * r, v.y * r};
}

// m := m x translation(dx, dy, 0): a move in the matrix's own space.
void translateOwn(CMatrix4<fixed>& m, fixed dx, fixed dy)
{
    for (int i = 0; i < 3; ++i)
        m.m[12 + i] = m.m[12 + i] + m.m[i] * dx + m.m[4 + i] * dy;
}

CMatrix4<fixed> fromFixed16(const int32_t t[16])
{
    CMatrix4<fixed> m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = fixed::fromFixed16(t[i]);
    return m;
}

bool isLineStrip(int32_t kind) { return kind == 1 || kind == 33 || kind == 49; }

uint32_t counter = 0;

} // namespace text_layout

// ---------------------------------------------------------------- text in space

bool CTextRenderer::labelIndices(const SSpaceTextParams& params, std::vector<uint32_t>& out)
{
    out.clear();
    if (!params.vertices || !params.ranges || params.rangeCount <= 0)
        return false;
    const uint64_t vertexCount = params.vertices->data && params.vertices->count > 0 ? uint64_t(params.vertices->count) : 0;
    const uint32_t* table = params.indices && params.indices->count > 0 ? params.indices->data : nullptr;
    const uint64_t limit = table ? uint64_t(params.indices->count) : vertexCount;
    std::vector<uint32_t> positions;
    for (int32_t r = 0; r < params.rangeCount; ++r) {
        const SPrimitiveRun& run = params.ranges[r];
        const uint64_t first = run.first, count = run.count;
        if (count == 0 || (run.kind >= 4 && run.kind <= 8))
            continue;
        if (first + count > limit)
            return false;
        const uint32_t f = run.first;
        const uint32_t last = static_cast<uint32_t>(first + count - 1);
        if (text_layout::isLineStrip(run.kind) || run.kind == 2) {
            for (uint32_t i = f; i < last; ++i) {
                positions.push_back(i);
                positions.push_back(i + 1);
            }
            if (run.kind == 2) {
                positions.push_back(last);
                positions.push_back(f);
            }
        } else if (run.kind == 3) {
            for (uint32_t i = f; i + 1 <= last; i += 2) {
                positions.push_back(i);
                positions.push_back(i + 1);
            }
        } else {
            for (uint64_t i = first; i <= last; ++i)
                positions.push_back(static_cast<uint32_t>(i));
        }
    }
    out.reserve(positions.size());
    for (uint32_t p : positions) {
        const uint32_t v = table ? table[p] : p;
        if (v >= vertexCount) {
            out.clear();
            return false;
        }
        out.push_back(v);
    }
    return true;
}

void CTextRenderer::emitGlyphRun(PrecalculatedSpaceText& text, const char16_t* run, size_t length, IFont& font, fixed size,
                                 fixed rotation, const vector3d<fixed>& position, fixed shift)
{
    CMatrix4<fixed> M;
    const fixed radians = rotation * fixed::fromFloat(vxmath::constants<float>::degToRad);
    vxmath::composeTransform(M, position, vector3d<fixed>(fixed(), fixed(), radians), vector3d<fixed>(size, size, size));
    text_layout::translateOwn(M, fixed(), shift);
    fixed pending;
    for (size_t i = 0; i < length; ++i) {
        const char16_t c = run[i];
        std::shared_ptr<ILetter> letter;
        if (c != u' ')
            font.makeLetter(letter, static_cast<uint16_t>(c));
        if (!letter) {
            pending = pending + fixed::fromFloat(font.spaceWidth());
            continue;
        }
        text_layout::translateOwn(M, pending, fixed());
        SSpaceGlyph g;
        g.letter = std::move(letter);
        matrixToFixed(g.transform, M);
        pending = fixed::fromFloat(g.letter->advance());
        text.glyphs.push_back(std::move(g));
    }
}

std::shared_ptr<PrecalculatedSpaceText> CTextRenderer::layoutAnchored(const SSpaceTextParams& params, const vector3d<fixed>& at,
                                                                      fixed angle)
{
    auto text = std::make_shared<PrecalculatedSpaceText>();
    text->angle = angle;
    text->font = params.font;
    text->size = params.size;
    text->flagA = params.flagA;
    text->flagB = params.flagB;
    const std::u16string& label = *params.label;
    text->glyphs.reserve(label.size());
    const fixed shift = params.flagB ? fixed::fromFloat(-0.25f) : fixed();
    emitGlyphRun(*text, label.data(), label.size(), *params.font, params.size, angle, at, shift);
    return text;
}

std::shared_ptr<PrecalculatedSpaceText> CTextRenderer::layoutPath(const SSpaceTextParams& params,
                                                                  const std::vector<uint32_t>& indices, bool reversed, fixed angle)
{
    auto text = std::make_shared<PrecalculatedSpaceText>();
    text->angle = angle;
    text->font = params.font;
    text->size = params.size;
    text->flagA = params.flagA;
    text->flagB = params.flagB;
    const std::u16string& label = *params.label;
    text->glyphs.reserve(label.size());

    std::unique_ptr<NVPolyText::LTextPath> path(NVPolyText::LTextPath::Create());
    if (!path)
        return text;
    text_layout::SpaceDrawStyle style(*params.font, params.size.toFloat() / 0.001f);
    NVPolyText::LIndexList list;
    list.indices = indices.data();
    list.count = static_cast<uint32_t>(indices.size());
    if (!path->LayoutStream(label, *params.vertices, list, reversed, style, false, 0, 1000.0f))
        return text;
    path->Rewind();
    const fixed shift = params.flagB ? fixed::fromFloat(-0.5f) : fixed();
    float x = 0, y = 0, p = 0;
    uint32_t start = 0;
    int32_t count = 0;
    while (path->NextGlyph(x, y, p, start, count)) {
        if (count <= 0 || start >= label.size())
            continue;
        const size_t n = std::min<size_t>(static_cast<size_t>(count), label.size() - start);
        int32_t px = 0, py = 0;
        thousandthsToFixed(px, x);
        thousandthsToFixed(py, y);
        const vector3d<fixed> at(fixed::fromFixed16(px), fixed::fromFixed16(py), fixed());
        emitGlyphRun(*text, label.data() + start, n, *params.font, params.size, -fixed::fromFloat(p), at, shift);
    }
    return text;
}

void CTextRenderer::precalculateSpaceText(std::shared_ptr<PrecalculatedSpaceText>& result, CDrawStageSet* space,
                                          const SSpaceTextParams& params)
{
    std::vector<uint32_t> indices;
    // A label without vertices (or with a range past its streams) is skipped.
    if (!params.font || !params.label || !labelIndices(params, indices) || indices.empty()) {
        result.reset();
        return;
    }
    const SVertexStream& vs = *params.vertices;
    const vector3d<fixed> P0 = getVertex(vs, indices.front());
    const auto cacheFits = [&](fixed angle) {
        const PrecalculatedSpaceText* c = params.cached.get();
        return c && c->angle == angle && c->font == params.font && c->size == params.size && c->flagA == params.flagA &&
               c->flagB == params.flagB;
    };
    if (indices.size() == 1) {
        result = cacheFits(fixed()) ? params.cached : layoutAnchored(params, P0, fixed());
        return;
    }

    // Which way is screen right on the map?
    vector2d<fixed> R(fixed::fromInt(1), fixed());
    MapCamera* camera = space ? space->getCamera() : nullptr;
    if (camera && camera->view) {
        const fixed w = (camera->viewport.maxX - camera->viewport.minX).halve();
        const fixed h = (camera->viewport.maxY - camera->viewport.minY).halve();
        const int32_t cx = w.toInt(), cy = h.toInt();
        vector2d<fixed> a, b;
        camera->screenToMap(a, cx, cy);
        camera->screenToMap(b, cx + 10, cy);
        R = b - a;
    }
    const vector3d<fixed> PN = getVertex(vs, indices.back());
    const vector2d<fixed> d(PN.x - P0.x, PN.y - P0.y);
    const bool reversed = (R.x * d.x + R.y * d.y).isNegative();

    // The direction of the line from its first to its last point, in
    // degrees counter-clockwise from the map's x axis, turned by 180 when
    // the line runs toward the screen's left so that the text reads left
    // to right.
    vector2d<fixed> u(P0.x - PN.x, P0.y - PN.y);
    u = text_layout::normalised(u);
    fixed a;
    lineAngleDegrees(u, a, vector2d<fixed>(fixed::fromInt(1), fixed()));
    if (d.x.isNegative())
        a = fixed::fromInt(180) - a;
    if (d.y.isNegative())
        a = -a;
    if (reversed)
        a = a + fixed::fromInt(180);
    if (a > fixed::fromInt(180))
        a = a - fixed::fromInt(360);
    if (a.isNegative())
        a = a + fixed::fromInt(360);

    if (cacheFits(a)) {
        result = params.cached;
        return;
    }
    // A two-point label starts at the end that is on the screen's left, so
    // that it runs along its line whichever way the line points.
    result = indices.size() == 2 ? layoutAnchored(params, reversed ? PN : P0, a) : layoutPath(params, indices, reversed, a);
}

void CTextRenderer::drawSpaceText(IRender* render, int32_t time, CDrawStageSet* space, const SSpaceTextDrawParams& params)
{
    (void)time;
    if (!render || !space || !params.label || !params.text || !params.font)
        return;
    render->setColorStream(const_cast<SColorStream*>(params.colours));
    const CMatrix4<fixed> saved = *render->getWorld();
    for (const SSpaceGlyph& g : params.text->glyphs) {
        if (!g.letter)
            continue;
        render->setWorld(saved * text_layout::fromFixed16(g.transform), true);
        g.letter->draw(*render);
        render->popWorld();
    }
}

// ---------------------------------------------------------------- screen text

uint32_t CTextRenderer::labelCounter() { return text_layout::counter; }

namespace text_layout {

// The plain background of label images: transparent white.
constexpr uint32_t labelBackground = 0x00FFFFFFu;

// n pixels of one value, at the pixel width in use.
inline void fillPixels(uint32_t* to, size_t n, uint32_t value) { pixelspan::kernels().fill(to, n, value); }

// The background as a halo of the colour turns it: each channel x 255 >> 8, alpha 0.
uint32_t turnedBackground(uint32_t halo)
{
    uint32_t out = 0;
    for (int k = 0; k < 24; k += 8)
        out |= ((((halo >> k) & 0xFFu) * 255u) >> 8) << k;
    return out;
}

} // namespace text_layout

namespace text_layout {

// The pixel blocks of label images. Labels come and go by the dozen as the
// map moves, each with an image of some kilobytes: a block whose image has
// gone is kept (up to kKeptBytes, by size class) and handed to the next
// label image of its class, instead of going back to the heap and being
// looked for there again. A block is kept only once its image is gone, on
// whichever thread the image goes; what is kept stays until the program
// ends.
class LabelPixelStore {
public:
    enum : size_t { kSmallest = 4096, kClasses = 5, kKeptBytes = size_t(2) << 20 };

    // Room for as many blocks of each class as the bound lets be kept, so
    // that keeping one (as an image goes) never asks the heap.
    LabelPixelStore()
    {
        for (size_t c = 0; c < kClasses; ++c)
            kept_[c].reserve(kKeptBytes / (size_t(kSmallest) << c));
    }

    // A block of at least `bytes`, and its size in `capacity`.
    uint8_t* take(size_t bytes, size_t& capacity)
    {
        const int c = sizeClass(bytes);
        if (c < 0) {
            capacity = bytes;
            return new uint8_t[bytes];
        }
        capacity = kSmallest << c;
        {
            std::lock_guard<std::mutex> hold(lock_);
            std::vector<uint8_t*>& kept = kept_[c];
            if (!kept.empty()) {
                uint8_t* block = kept.back();
                kept.pop_back();
                keptBytes_ -= capacity;
                return block;
            }
        }
        return new uint8_t[capacity];
    }
    // A block from take, its image gone.
    void give(uint8_t* block, size_t capacity)
    {
        const int c = sizeClass(capacity);
        if (c >= 0 && (kSmallest << c) == capacity) {
            std::lock_guard<std::mutex> hold(lock_);
            if (keptBytes_ + capacity <= kKeptBytes) {
                kept_[c].push_back(block);
                keptBytes_ += capacity;
                return;
            }
        }
        delete[] block;
    }
    size_t keptBytes()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return keptBytes_;
    }

private:
    // The class whose blocks hold `bytes`, or -1 past the largest.
    static int sizeClass(size_t bytes)
    {
        for (size_t c = 0; c < kClasses; ++c)
            if (bytes <= (size_t(kSmallest) << c))
                return static_cast<int>(c);
        return -1;
    }

    std::mutex lock_;
    std::vector<uint8_t*> kept_[kClasses];
    size_t keptBytes_ = 0;
};

// Made once and never destroyed: images may go while the program ends.
LabelPixelStore& labelPixels()
{
    static LabelPixelStore* store = new LabelPixelStore;
    return *store;
}

// A label image over a block of the store, which it gives back as it goes.
class LabelImage : public vxr::CImage {
public:
    LabelImage(const vxl::dimension2du& size, uint8_t* block, size_t capacity)
        : vxr::CImage(vxr::PF_A8R8G8B8, size, block, true, false), block_(block), capacity_(capacity)
    {
    }
    ~LabelImage() override { labelPixels().give(block_, capacity_); }

private:
    uint8_t* block_;
    size_t capacity_;
};

} // namespace text_layout

size_t CTextRenderer::keptLabelPixelBytes()
{
    return text_layout::labelPixels().keptBytes();
}

bool CTextRenderer::placeLabelLetters(CTextureFont& font, const std::u16string& text, int32_t margin, uint32_t W, uint32_t H,
                                      uint32_t haloColour)
{
    std::vector<SLabelLetter>& placed = placedLetters_;
    placed.clear();
    if (!font.beginBlended(text_layout::labelBackground, haloColour))
        return true; // no letters at all
    // A letter is plain when its rectangle lies inside the image and meets
    // no letter before it: it lands on the plain background, and its
    // ready pixels are what its own copy would give. Letters usually go
    // left to right, so a rectangle starting right of every one before it
    // needs no closer look.
    bool plainOnly = true;
    int64_t right = std::numeric_limits<int64_t>::min();
    int32_t x = margin, y = margin;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            y = static_cast<int32_t>(static_cast<float>(y) + font.lineHeight());
            x = margin;
            continue;
        }
        if (c == u' ')
            x = static_cast<int32_t>(static_cast<float>(x) + font.spaceWidth());
        const CTextureFont::SReadyLetter* ready = font.readyLetter(static_cast<uint16_t>(c));
        if (!ready)
            continue; // no letter: nothing drawn, no advance
        if (ready->width > 0) {
            int32_t x0 = 0, y0 = 0;
            ready->corner(x, y, x0, y0);
            const int64_t x1 = int64_t(x0) + ready->width, y1 = int64_t(y0) + ready->height;
            bool plain = ready->pixels && x0 >= 0 && y0 >= 0 && x1 <= int64_t(W) && y1 <= int64_t(H);
            if (plain && x0 < right) {
                for (const SLabelLetter& b : placed) {
                    if (!(int64_t(b.x0) + b.width <= x0 || x1 <= b.x0 || int64_t(b.y0) + b.height <= y0 || y1 <= b.y0)) {
                        plain = false;
                        break;
                    }
                }
            }
            right = std::max(right, x1);
            plainOnly = plainOnly && plain;
            // Made in place: a letter built aside and copied in would be
            // read back before its last field is written.
            SLabelLetter& l = placed.emplace_back();
            l.x0 = x0;
            l.y0 = y0;
            l.width = ready->width;
            l.height = ready->height;
            l.pixels = ready->pixels;
            l.haloPixels = ready->haloPixels;
            l.penX = x;
            l.penY = y;
            l.code = static_cast<uint16_t>(c);
            l.plain = plain;
        }
        x = x + ready->step;
    }
    return plainOnly;
}

void CTextRenderer::drawLabelLettersInOrder(CTextureFont& font, vxr::CImage* image, uint32_t W, uint32_t H)
{
    auto* pixels = static_cast<uint32_t*>(image->lockPixels());
    text_layout::fillPixels(pixels, size_t(W) * H, text_layout::labelBackground);
    for (const SLabelLetter& l : placedLetters_) {
        if (l.plain) {
            copyLetter(pixels + static_cast<size_t>(l.y0) * W + static_cast<size_t>(l.x0), W, l.pixels, l.width, l.height);
            continue;
        }
        // Copied by its letter, over what is there.
        std::shared_ptr<ILetter> letter;
        font.makeLetter(letter, l.code);
        if (auto* glyph = dynamic_cast<ITextureLetter*>(letter.get())) {
            glyph->setPosition(l.penX, l.penY);
            glyph->blitInto(image);
        }
    }
    image->unlockPixels();
}

void CTextRenderer::precalculateScreenText(std::shared_ptr<PrecalculatedScreenText>& result, CDrawStageSet* space,
                                           const SScreenTextParams& params)
{
    auto* font = dynamic_cast<CTextureFont*>(params.font);
    if (!font || !params.label || !params.colours) {
        result.reset();
        return;
    }
    const uintptr_t fontId = reinterpret_cast<uintptr_t>(params.font);
    const uintptr_t version = reinterpret_cast<uintptr_t>(params.colours->data);
    if (params.cached && params.cached->font == fontId && params.cached->version == version) {
        result = params.cached;
        return;
    }
    IRender* render = space ? space->getRender() : nullptr;
    if (!render) {
        result.reset();
        return;
    }
    const std::u16string& text = *params.label;
    vector2d<float> measured;
    font->measureText(measured, text);
    // A label larger than any screen (a text from a damaged file) is not made.
    const int32_t p = params.haloPasses > 0 ? std::min(params.haloPasses, 64) : 0;
    const auto whole = [](float v) -> uint32_t { return v > 0.0f ? static_cast<uint32_t>(v) : 0u; };
    if (!(measured.x < 4096.0f) || !(measured.y < 4096.0f)) {
        result.reset();
        return;
    }
    const uint32_t W = whole(measured.x) + 2u * static_cast<uint32_t>(p) + 1u;
    const uint32_t H = whole(measured.y) + 2u * static_cast<uint32_t>(p) + 1u;
    if (uint64_t(W) * H > (uint64_t(1) << 22)) {
        result.reset();
        return;
    }

    if (auto* material = dynamic_cast<CFontMaterial*>(params.glyphSource))
        font->setMaterial(material);
    const uint32_t halo = params.haloColour & 0x00FFFFFFu;
    const bool plainOnly = placeLabelLetters(*font, text, p, W, H, halo);

    const size_t words = static_cast<size_t>(W) * H;
    size_t capacity = 0;
    uint8_t* bytes = text_layout::labelPixels().take(words * 4, capacity);
    auto* pixels = reinterpret_cast<uint32_t*>(bytes);
    vxr::CImage* image = new text_layout::LabelImage(vxl::dimension2du{W, H}, bytes, capacity);
    if (!plainOnly) {
        drawLabelLettersInOrder(*font, image, W, H);
        if (p > 0) {
            const SHaloPlane d = SHaloPlane::forImage(static_cast<int32_t>(W), static_cast<int32_t>(H));
            const size_t need = 2 * static_cast<size_t>(d.planeWords());
            if (haloWork_.size() < need)
                haloWork_.resize(need);
            drawHalo(d, pixels, p, halo, haloWork_.data(), haloWork_.data() + d.planeWords());
        }
    } else if (p == 0) {
        // The letters straight over the background.
        text_layout::fillPixels(pixels, words, text_layout::labelBackground);
        for (const SLabelLetter& l : placedLetters_)
            copyLetter(pixels + static_cast<size_t>(l.y0) * W + static_cast<size_t>(l.x0), W, l.pixels, l.width, l.height);
    } else {
        // Every pixel as the halo colour will turn it: the background, then
        // the letters' turned pixels; then the levels, the spreading, and
        // the alpha that the levels give.
        text_layout::fillPixels(pixels, words, text_layout::turnedBackground(halo));
        for (const SLabelLetter& l : placedLetters_)
            copyLetter(pixels + static_cast<size_t>(l.y0) * W + static_cast<size_t>(l.x0), W, l.haloPixels, l.width, l.height);
        const SHaloPlane d = SHaloPlane::forImage(static_cast<int32_t>(W), static_cast<int32_t>(H));
        const size_t need = 2 * static_cast<size_t>(d.planeWords());
        if (haloWork_.size() < need)
            haloWork_.resize(need);
        uint32_t* planeA = haloWork_.data();
        uint32_t* planeB = planeA + d.planeWords();
        clearHaloBorder(d, planeA);
        clearHaloBorder(d, planeB);
        packHaloLevels(d, pixels, planeA);
        blendHaloAlpha(d, spreadHaloPasses(d, p, planeA, planeB), pixels);
    }
    if (p > 0)
        fillHaloPalette(halo, haloPalette_);

    // The counter's decimal digits, then "label".
    char16_t name[16];
    char16_t* at = name + 10;
    uint32_t n = text_layout::counter++;
    do {
        *--at = static_cast<char16_t>(u'0' + n % 10);
        n /= 10;
    } while (n > 0);
    std::memcpy(name + 10, u"label", 6 * sizeof(char16_t));
    // The label's image becomes the texture's own: it is not copied.
    vxr::ITexture* texture = render->createTextureFromOwnImage(stringw(at), image);
    image->drop();
    if (!texture) {
        result.reset();
        return;
    }
    auto made = std::make_shared<PrecalculatedScreenText>();
    made->colourRecord = params.colours;
    made->version = version;
    made->font = fontId;
    made->texture = std::shared_ptr<vxr::ITexture>(texture, [](vxr::ITexture* t) { dropDeleter(nullptr, t); });
    made->width = static_cast<int32_t>(W);
    made->height = static_cast<int32_t>(H);
    result = std::move(made);
}

void CTextRenderer::drawScreenText(IRender* render, int32_t time, CDrawStageSet* space, const SScreenTextDrawParams& params)
{
    (void)time;
    (void)space;
    if (!render || !params.text || !params.text->texture)
        return;
    const float ax = params.centreX ? 0.5f : 0.0f;
    const float ay = params.centreY ? 0.5f : 0.0f;
    const vxl::dimension2du& size = params.text->texture->sourceSize();
    render->setColorStream(nullptr);
    uint32_t colour = 0xFFFFFFFFu;
    if (params.colours && params.colours->count > 0 && params.colours->data)
        colour = params.colours->data[0] | 0x00FFFFFFu;
    render->drawTextureAnchored(params.text->texture.get(), &colour, params.x, params.y,
                                vxr::recti(0, 0, static_cast<int32_t>(size.Width), static_cast<int32_t>(size.Height)), ax, ay);
}

} // namespace vxrender
} // namespace vxe
