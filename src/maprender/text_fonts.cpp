/*
 * Turns a bitmap font or a glyph file into letters that can be measured and drawn. The texture
 * font serves label images in two ways: through letter objects that draw or blit themselves, and
 * through cached pixel blocks that a label can copy directly. Both ways must give the same pixels
 * at the same corner, so they share the anchor arithmetic and the blending copy. For the cached
 * way, beginBlended fixes colour, texture, background and halo, and readyLetter then makes pixels
 * on demand; generation counters decide what is stale. The vector font keeps its glyph streams in
 * shared pointers, which its letters hold too.
 */
#include "maprender/text_fonts.h"

#include <cmath>
#include <cstring>

#include "engine/driver/image.h"
#include "engine/softrender/render_interface.h"
#include "engine/softrender/soft_texture.h"
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

namespace text_fonts {

int32_t saturatePosition(double v) { return CTextureFont::SReadyLetter::saturated(v); }

// The pen as a fraction of the rectangle; a side of length 0 (the usual
// space) takes 0.
float anchorOf(int32_t low, int32_t high, int32_t offset)
{
    // Widened before subtracting, since the difference of two 32-bit edges may not fit in 32 bits.
    // With low 10, high 20 and offset 2 the anchor is -0.2: the pen lies a fifth of the side
    // before the rectangle.
    const int64_t w = static_cast<int64_t>(high) - low;
    return w != 0 ? static_cast<float>(-static_cast<double>(offset) / static_cast<double>(w)) : 0.0f;
}

// Where a letter with its pen at (x, y) puts the top left corner of its rectangle.
vxr::position2di letterCorner(int32_t x, int32_t y, int32_t x1, int32_t y1, int32_t x2, int32_t y2, float anchorX,
                              float anchorY)
{
    // A pen at x = 100 with a side of 10 and an anchor of -0.2 gives 100.5 + 2 = 102.5, cut to
    // 102. The added half also absorbs the small error of the float anchor, which could otherwise
    // drop the result to 101. SReadyLetter::corner must keep the same arithmetic.
    const double dx = x + 0.5 - (static_cast<double>(x2) - x1) * anchorX;
    const double dy = y + 0.5 - (static_cast<double>(y2) - y1) * anchorY;
    return vxr::position2di(saturatePosition(dx), saturatePosition(dy));
}

} // namespace text_fonts

namespace {

// A snapshot of one character: rectangle, colour and texture are fixed when it is made, and only
// the pen position changes afterwards.
class CTextureLetter : public ITextureLetter {
public:
    CTextureLetter(const vxr::SBitmapChar& c, uint32_t colour, vxr::ITexture* texture)
        : x1_(c.x1), y1_(c.y1), x2_(c.x2), y2_(c.y2), colour_(colour), texture_(texture), advance_(c.xadvance)
    {
        anchorX_ = text_fonts::anchorOf(c.x1, c.x2, c.xoffset);
        anchorY_ = text_fonts::anchorOf(c.y1, c.y2, c.yoffset);
    }

    void drawWith(IRender& render) override
    {
        // Without a texture the letter draws nothing but still reports its advance, so the spacing
        // of the text holds.
        if (texture_)
            render.drawTextureAnchored(texture_, &colour_, x_, y_, vxr::recti(x1_, y1_, x2_, y2_), anchorX_, anchorY_);
    }
    float advance() const override { return static_cast<float>(advance_); }
    void setPosition(int32_t x, int32_t y) override
    {
        x_ = x;
        y_ = y;
    }
    void setOutlineOnly(bool) override {}

    void blitInto(vxr::IImage* target) override
    {
        // Only a software texture gives access to an image here; with another kind of texture the
        // copy is skipped silently.
        auto* soft = dynamic_cast<CSoftTexture*>(texture_);
        vxr::IImage* image = soft ? soft->getImage() : nullptr;
        if (!image || !target)
            return;
        image->copyIntoBlended(target, text_fonts::letterCorner(x_, y_, x1_, y1_, x2_, y2_, anchorX_, anchorY_),
                               vxr::recti(x1_, y1_, x2_, y2_), SColor32(colour_), nullptr);
    }

    float anchorX() const { return anchorX_; }
    float anchorY() const { return anchorY_; }

private:
    int32_t x1_, y1_, x2_, y2_;
    float anchorX_ = 0.0f, anchorY_ = 0.0f;
    int32_t x_ = 0, y_ = 0;
    uint32_t colour_;
    // The plain pointer adds no reference, so the texture must outlive the letter.
    vxr::ITexture* texture_; // not held
    int32_t advance_;
};

// Shares the glyph with the font, so the streams stay valid even if the font reads another file or
// goes away while the letter lives.
class CVectorLetter : public ILetter {
public:
    CVectorLetter(std::shared_ptr<CVectorFont::one_symbol> glyph, float advance) : advance_(advance), glyph_(std::move(glyph)) {}

    void drawWith(IRender& render) override
    {
        CVectorFont::one_symbol& g = *glyph_;
        render.setVertexStream(&g.vertices);
        render.setIndexStream(&g.indices);
        if (!outlineOnly_)
            render.drawRun(SPrimitiveRun{6, 0, 3 * g.triangleCount}, 0, nullptr);
        // The indices belong to the triangles. The outline runs count vertices directly, so the
        // index stream must be gone before they are drawn.
        render.setIndexStream(nullptr);
        // Declared outside the loop so that each outline can start where the previous one ended; a
        // run that glyphOutlineRun rejects is left out.
        uint32_t next = 0, first = 0, count = 0;
        for (uint16_t end : g.outlineEnds) {
            if (vxr::glyphOutlineRun(next, end, g.vertexCount, first, count))
                render.drawRun(SPrimitiveRun{2, first, count}, 1, nullptr);
        }
    }
    float advance() const override { return advance_; }
    // The position is ignored: a vector letter is placed by the world matrix set before it is
    // drawn, as drawSpaceText does.
    void setPosition(int32_t, int32_t) override {}
    void setOutlineOnly(bool outlineOnly) override { outlineOnly_ = outlineOnly; }

private:
    bool outlineOnly_ = false;
    float advance_;
    std::shared_ptr<CVectorFont::one_symbol> glyph_;
};

} // namespace

// ---- texture font

CTextureFont::CTextureFont(vxl::IReadFile* descriptor, CFontMaterial* material) : material_(material)
{
    if (material_)
        material_->grab();
    if (descriptor)
        vxr::readFontDescriptor(descriptor, true, metrics_);
    // The vector is filled only here. Since it does not grow later, the pointers that readyLetter
    // gives out into its entries stay valid as long as the font.
    ready_.reserve(metrics_.chars.size());
    for (const auto& [code, c] : metrics_.chars) {
        SReady r;
        r.rect = vxr::recti(c.x1, c.y1, c.x2, c.y2);
        r.letter.advance = static_cast<float>(c.xadvance);
        r.letter.step = SReadyLetter::saturated(std::floor(static_cast<double>(r.letter.advance) + 0.5));
        const int64_t w = static_cast<int64_t>(c.x2) - c.x1, h = static_cast<int64_t>(c.y2) - c.y1;
        // An empty, inverted or oversized rectangle keeps width and height 0: such a letter copies
        // nothing but still moves the pen.
        if (w > 0 && h > 0 && w <= 0x7FFFFFFF && h <= 0x7FFFFFFF) {
            r.width = static_cast<int32_t>(w);
            r.height = static_cast<int32_t>(h);
        }
        // As letterCorner computes it: the side (as a double) times the anchor.
        r.letter.spanX = (static_cast<double>(c.x2) - c.x1) * text_fonts::anchorOf(c.x1, c.x2, c.xoffset);
        r.letter.spanY = (static_cast<double>(c.y2) - c.y1) * text_fonts::anchorOf(c.y1, c.y2, c.yoffset);
        // The high byte picks the page and the low byte the entry: code 0x0416 is entry 0x16 of
        // page 4. Pages are allocated only for blocks that contain a character.
        auto& page = readyPages_[code >> 8];
        if (!page) {
            page = std::make_unique<uint32_t[]>(256);
            std::fill_n(page.get(), 256, 0u);
        }
        page[code & 0xFFu] = static_cast<uint32_t>(ready_.size()) + 1u;
        ready_.push_back(std::move(r));
    }
}

CTextureFont::~CTextureFont()
{
    if (material_)
        material_->drop();
}

void CTextureFont::setMaterial(CFontMaterial* material)
{
    // Grabbed before the old one is dropped, so that setting the same material again cannot
    // destroy it in between.
    if (material)
        material->grab();
    if (material_)
        material_->drop();
    if (material != material_) {
        ++generation_;
        ++haloGeneration_;
    }
    material_ = material;
    // Cleared even for the same material, so that its colour and texture are read again before the
    // next ready letter.
    blendReady_ = false;
}

bool CTextureFont::beginBlended(uint32_t background, uint32_t haloColour)
{
    // The alpha is cut off first, so halo colours that differ only in alpha do not cause the halo
    // pixels to be remade.
    haloColour &= 0x00FFFFFFu;
    if (haloColour != haloColour_) {
        ++haloGeneration_;
        haloColour_ = haloColour;
    }
    if (!material_)
        return false;
    const uint32_t colour = material_->colours.count > 0 && material_->colours.data ? material_->colours.data[0] : 0xFF000000u;
    vxr::ITexture* texture = nullptr;
    if (STextureStream* textures = material_->getTextureStream())
        if (textures->count > 0 && textures->data)
            texture = textures->data[0].texture;
    // The halo pixels derive from the blended ones, so a change here makes both stale. A new halo
    // colour alone, handled above, leaves the blended pixels usable.
    if (colour != blendColour_ || texture != blendTexture_ || background != blendBackground_) {
        ++generation_;
        ++haloGeneration_;
        blendColour_ = colour;
        blendTexture_ = texture;
        blendBackground_ = background;
    }
    auto* soft = dynamic_cast<CSoftTexture*>(texture);
    blendSource_ = soft ? soft->getImage() : nullptr;
    blendReady_ = true;
    return true;
}

const CTextureFont::SReadyLetter* CTextureFont::readyLetter(uint16_t code)
{
    const uint32_t index = readyIndex(code);
    // Makes the blend state on demand from the last background and halo colour. The code is
    // checked first, so an unknown character does not trigger this.
    if (!material_ || index == 0 || (!blendReady_ && !beginBlended(blendBackground_, haloColour_)))
        return nullptr;
    SReady& r = ready_[index - 1];
    if (r.generation != generation_) {
        r.generation = generation_;
        r.letter.pixels = nullptr;
        r.pixels.clear();
        // Without a software texture the letter copies nothing.
        r.letter.width = blendSource_ ? r.width : 0;
        r.letter.height = blendSource_ ? r.height : 0;
        const int64_t w = r.letter.width, h = r.letter.height;
        // A 64 x 64 rectangle, exactly 4096 pixels, is still prepared; 64 x 65 is not, and a label
        // then blits it through makeLetter. On later calls the halo step below runs over an empty
        // vector and leaves the halo pointer null.
        if (w == 0 || w * h > 4096) {
            r.haloGeneration = 0;
            r.letter.haloPixels = nullptr;
            return &r.letter; // copies nothing, or is copied by its letter
        }
        // The rectangle blended over a plain background of its size by the
        // very copy a letter makes, so that both give the same pixels.
        r.pixels.assign(static_cast<size_t>(w * h), blendBackground_);
        // The image works directly on the memory of r.pixels, so the blend lands in the cache and
        // the vector still owns it after the drop.
        vxr::CImage* plain = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{static_cast<uint32_t>(w), static_cast<uint32_t>(h)},
                                             r.pixels.data(), true, false);
        blendSource_->copyIntoBlended(plain, vxr::position2di(0, 0), r.rect, SColor32(blendColour_), nullptr);
        plain->drop();
        r.letter.pixels = r.pixels.data();
    }
    if (r.haloGeneration != haloGeneration_) {
        r.haloGeneration = haloGeneration_;
        r.haloPixels.resize(r.pixels.size());
        // For P = 0x80FFFFFF and a black halo, each channel is (255 x 128) >> 8 = 127, giving
        // 0x807F7F7F. At alpha 0 only halo x 255 >> 8 remains, the value turnedBackground fills
        // with, so a letter's transparent pixels blend into the label around it.
        for (size_t i = 0; i < r.pixels.size(); ++i) {
            const uint32_t P = r.pixels[i];
            const uint32_t a = P >> 24;
            uint32_t out = a << 24;
            for (int k = 0; k < 24; k += 8)
                out |= ((((P >> k) & 0xFFu) * a + ((haloColour_ >> k) & 0xFFu) * (255u - a)) >> 8) << k;
            r.haloPixels[i] = out;
        }
        r.letter.haloPixels = r.letter.pixels ? r.haloPixels.data() : nullptr;
    }
    return &r.letter;
}

void CTextureFont::measureText(vector2d<float>& size, const std::u16string& text) const
{
    // The bitmap text measure, with the characters found through the pages.
    float w = 0, h = 0, line = 0;
    const char16_t* t = text.c_str();
    const size_t length = text.size();
    for (size_t i = 0; i < length && t[i] != 0; ++i) {
        const char16_t c = t[i];
        // A carriage return followed by a line feed counts as one break. placeLabelLetters breaks
        // lines the same way, and the image size depends on the two agreeing.
        if (c == u'\r' || c == u'\n') {
            if (c == u'\r' && i + 1 < length && t[i + 1] == u'\n')
                ++i;
            if (line > w)
                w = line;
            line = 0;
            h += static_cast<float>(metrics_.lineHeight);
            continue;
        }
        // There is no else: if the font also has a character for the space, its advance is added
        // on top, just as placeLabelLetters moves its pen.
        if (c == u' ')
            line += static_cast<float>(metrics_.spaceWidth);
        if (const uint32_t index = readyIndex(static_cast<uint16_t>(c)))
            line += ready_[index - 1].letter.advance;
    }
    // Counts the last line, which no break ends: two lines at height 16 give 32, and an empty text
    // still measures one line.
    h += static_cast<float>(metrics_.lineHeight);
    if (line > w)
        w = line;
    size.x = w;
    size.y = h;
}

void CTextureFont::makeLetter(std::shared_ptr<ILetter>& letter, uint16_t code)
{
    letter.reset();
    auto it = metrics_.chars.find(code);
    if (!material_ || it == metrics_.chars.end())
        return;
    const uint32_t colour = material_->colours.count > 0 && material_->colours.data ? material_->colours.data[0] : 0xFF000000u;
    vxr::ITexture* texture = nullptr;
    if (STextureStream* textures = material_->getTextureStream())
        if (textures->count > 0 && textures->data)
            texture = textures->data[0].texture;
    letter = std::make_shared<CTextureLetter>(it->second, colour, texture);
}

// ---- vector font

CVectorFont::CVectorFont(vxl::IReadFile* glyphFile)
{
    if (glyphFile)
        readGlyphFile(glyphFile);
}

bool CVectorFont::readGlyphFile(vxl::IReadFile* file)
{
    // Emptied before parsing, so a failed read leaves no glyphs of an earlier file behind.
    header_.fill(0);
    glyphs_.clear();
    vxr::SGlyphFile parsed;
    if (vxr::parseGlyphFile(file, parsed) != vxr::GlyphFileStatus::Read)
        return false;
    header_ = parsed.header;
    for (const vxr::SGlyphRecord& record : parsed.glyphs) {
        if (glyphs_.count(record.code))
            continue; // the first record of a code wins
        auto g = std::make_shared<one_symbol>();
        g->vertexCount = record.vertexCount();
        g->triangleCount = record.triangleCount();
        g->outlineCount = record.outlineCount();
        g->outlineEnds.assign(record.outlineEnds.begin(), record.outlineEnds.end());
        vxr::glyphBox(record, g->minX, g->maxX, g->minY, g->maxY);
        if (g->vertexCount) {
            // Eight bytes per vertex: two 32-bit coordinates, x and y.
            uint8_t* bytes = new uint8_t[static_cast<size_t>(g->vertexCount) * 8];
            for (uint32_t i = 0; i < 2 * g->vertexCount; ++i) {
                const int32_t v = vxr::glyphUnitsRoundedUp(record.xy[i]);
                std::memcpy(bytes + 4 * i, &v, 4);
            }
            g->vertices.setData(bytes, static_cast<int32_t>(g->vertexCount), 0);
        }
        if (g->triangleCount) {
            const uint32_t n = 3 * g->triangleCount;
            g->indices.data = new uint32_t[n];
            g->indices.count = static_cast<int32_t>(n);
            for (uint32_t i = 0; i < n; ++i)
                g->indices.data[i] = record.triangles[i];
        }
        glyphs_.emplace(record.code, std::move(g));
    }
    return true;
}

float CVectorFont::glyphAdvance(const one_symbol& glyph) const
{
    const float q = spaceWidth() * 0.25f;
    // In 16.16 units, a space width of 0.7 adds 11468 (0.175 x 65536, truncated). A glyph 0.5 wide
    // is 32768, so the sum 44236 gives an advance of about 0.675. The sum is 64-bit because the
    // box edges may lie far apart.
    const int64_t advance = static_cast<int64_t>(glyph.maxX) - glyph.minX + static_cast<int64_t>(std::trunc(q * 65536.0f));
    return static_cast<float>(static_cast<double>(advance) / 65536.0);
}

void CVectorFont::measureText(vector2d<float>& size, const std::u16string& text) const
{
    float width = 0.0f;
    for (char16_t c : text) {
        auto it = glyphs_.find(static_cast<uint16_t>(c));
        // A character without a glyph takes the space width, matching emitGlyphRun, which moves on
        // by that much when it gets no letter.
        width += it != glyphs_.end() ? glyphAdvance(*it->second) : spaceWidth();
    }
    size.x = width;
    size.y = 1.0f;
}

void CVectorFont::makeLetter(std::shared_ptr<ILetter>& letter, uint16_t code)
{
    letter.reset();
    auto it = glyphs_.find(code);
    if (it == glyphs_.end())
        return;
    // The letter stays null for an unknown code; otherwise its advance is the one measureText adds
    // up.
    letter = std::make_shared<CVectorLetter>(it->second, glyphAdvance(*it->second));
}

} // namespace vxrender
} // namespace vxe
