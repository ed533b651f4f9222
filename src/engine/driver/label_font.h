#pragma once
// Label fonts of the video layer: the font a text material holds and the
// map's label drawing calls. The 3D font draws every glyph of a glyph file
// as triangles (and outlines) through the map-drawing interface, placed,
// scaled and turned by the driver's world transform: at one vertex, turned
// along two, or character by character along a polyline.
#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "engine/driver/glyph_file.h"
#include "engine/driver/text_path.h"
#include "engine/foundation/reference_counted.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxl {
class IReadFile;
}
namespace vxs {
class ISceneManager;
}
namespace vxr {

class IVideoDriver;
class IMapDriver;
class SMaterial;

// The vertices a label is attached to: each begins with three signed
// 32-bit 16.16 numbers x, y, z, `stride` bytes apart; `word` is the
// caller's and not read. Indices at or beyond `count` are refused.
struct SLabelVertices {
    const void* data = nullptr;
    uint32_t word = 0;
    uint32_t stride = 12;
    uint32_t count = 0;
};

struct SLabelIndices {
    const uint32_t* indices = nullptr;
    uint32_t count = 0;
};

class I3DFont : public virtual IReferenceCounted {
public:
    // A label at the first indexed vertex.
    virtual void drawText(vxs::ISceneManager* manager, const char16_t* text, const SLabelVertices& vertices,
                          const SLabelIndices& indices, SMaterial& material) = 0;
    // A label along the indexed vertices.
    virtual void drawTextAlongPath(const char16_t* text, const SLabelVertices& vertices, const SLabelIndices& indices,
                                   SMaterial& material) = 0;
};

class C3DFont : public I3DFont {
public:
    // Path labels are laid out in thousandths of a model unit: a glyph unit
    // drawn at size s is s thousandths wide, so the measured advances
    // (size times glyph units) are as long as the drawn ones.
    static constexpr double pathUnitsPerModelUnit = 1000.0;

    // Takes a reference on the driver and reads the glyph file when given
    // (a bad file leaves the font without glyphs).
    C3DFont(IVideoDriver* driver, vxl::IReadFile* glyphFile);
    ~C3DFont() override;

    void drawText(vxs::ISceneManager* manager, const char16_t* text, const SLabelVertices& vertices,
                  const SLabelIndices& indices, SMaterial& material) override;
    void drawTextAlongPath(const char16_t* text, const SLabelVertices& vertices, const SLabelIndices& indices,
                           SMaterial& material) override;
    virtual void setSize(float size) { size_ = size; }
    // The pen advances of at most maxCount characters (the last character's
    // advance looks at the character after it); height 1. Scaled: both
    // times the size. Either output may be null.
    virtual void measureText(const char16_t* text, uint32_t maxCount, float* width, float* height, bool scaled) const;

    float size() const { return size_; }
    SColor32 textColour() const { return textColour_; }
    const std::array<uint8_t, glyphHeaderSize>& header() const { return header_; }
    const std::map<uint16_t, S3DGlyph>& glyphs() const { return glyphs_; }

    float letterSpacing = 0.1f;
    float spaceWidth = 0.7f;
    int8_t outlineFlag = 1;

private:
    const S3DGlyph* glyph(char16_t c) const;
    // The pen advance after text[i] (glyph units) and whether the text goes
    // on; characters from index `limit` on count as the text's end.
    float penAdvance(const char16_t* text, uint32_t i, uint32_t limit, bool& more) const;
    void setUpMaterial(SMaterial& material);
    bool checkIndices(const SLabelVertices& vertices, const SLabelIndices& indices) const;
    // Sets the glyph transform for a label at a 16.16 position turned by
    // angle degrees; returns the world transform it replaced.
    CMatrix4<float> beginGlyphTransform(float angle, const int32_t position[3]);
    void drawGlyphs(const char16_t* text, uint32_t count);
    void straightLabel(const char16_t* text, float angle, const int32_t position[3]);

    IVideoDriver* driver_;
    IMapDriver* mapDriver_ = nullptr;
    float size_ = 20.0f;
    SColor32 textColour_{0xFF000000u};
    std::array<uint8_t, glyphHeaderSize> header_{};
    std::map<uint16_t, S3DGlyph> glyphs_;
    CMatrix4<float> glyphTransform_;
    std::unique_ptr<NVPolyText::LTextPath> textPath_;
};

// Measures characters for the text path in one 3D font's size.
class xDrawStyle : public NVPolyText::LDrawStyle {
public:
    explicit xDrawStyle(const C3DFont* font) : font_(font) {}
    void Measure(const char16_t* text, uint32_t count, float& width, float& height) override
    {
        font_->measureText(text, count, &width, &height, true);
    }

private:
    const C3DFont* font_;
};

} // namespace vxr
} // namespace vxe
