/*
 * Makes the materials of raster markers, railroads and texts, whose sizes depend on the map scale
 * and the camera's units. The constructors read and check the attributes; the costly part waits
 * for the first GetMaterial, which builds under the symbol's mutex and then returns the same
 * material. Markers and texts remember the scale given to UpdateScale and renew their built
 * material in place when it changes. A railroad is built once, from the scale of its first
 * request. Sizes reach the engine as float bits in the parameter stream or as the chosen picture.
 */
#include <cmath>
#include <cstring>
#include <utility>

#include "maprender/text_fonts.h"
#include "stylelib/fonts.h"
#include "stylelib/material_symbols.h"
#include "stylelib/rasters.h"

namespace vxe {
namespace vxSymbol {

void SetParameterStream(vxrender::CBasicMaterial& material, const std::vector<float>& values)
{
    // The old stream goes first, so an empty list leaves the material without parameters and not
    // with the former ones.
    material.params.clear();
    if (values.empty())
        return;
    // The stream owns its words; each holds the bits of one float.
    auto* words = new uint32_t[values.size()];
    std::memcpy(words, values.data(), values.size() * sizeof(float));
    material.params.data = words;
    material.params.count = static_cast<int32_t>(values.size());
}

namespace {

// Float to unsigned, truncating; below 0 and not-a-number give 0, values
// past the 32-bit range its largest value.
uint32_t ToUnsigned(float v)
{
    // Written as a negated comparison so that not-a-number, which fails every comparison, also
    // ends here.
    if (!(v > 0.0f))
        return 0;
    // Casting a float outside the target's range is undefined in C++, so the limit, 2 to the power
    // 32, is tested before the cast.
    if (v >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// Float to int, truncating, saturated to the 32-bit range; not-a-number gives 0.
int32_t ToInt(float v)
{
    // Only not-a-number differs from itself.
    if (!(v == v))
        return 0;
    if (v >= 2147483648.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// A length through the screen or map unit of the camera (its second
// conversion, as last read on the GUI thread); unchanged without a camera.
float ToScreen(const CameraReading* camera, float length) { return camera ? camera->toScreen(length) : length; }
float ToMap(const CameraReading* camera, float length) { return camera ? camera->toMap(length) : length; }

std::string Required(const Map::Symbol::IO::IStyleLibraryElement& item, const char* name)
{
    std::string value = item.GetAttribute(name);
    if (value.empty())
        throw MissedMandatoryAttributeException(name);
    return value;
}

std::shared_ptr<Map::Symbol::IItemAttribute<void*>> Definition(const std::string& text)
{
    // One source, made at the first call, serves the definitions of all symbols.
    static const ParameterSource source;
    return Map::Symbol::CreateItemAttribute(text, source);
}

uint32_t PlainOr(const Map::Symbol::IO::IStyleLibraryElement& item, const char* name, uint32_t absent)
{
    const std::string text = item.GetAttribute(name);
    return text.empty() ? absent : Map::Symbol::ParsePlainAttributeValue(text);
}

void FillColours(vxrender::CBasicMaterial& material, const std::vector<uint32_t>& colours)
{
    // Sizes the colour array first and then overwrites each slot, so a colour's place in the list
    // is its index in the material.
    material.colours.fill(static_cast<int32_t>(colours.size()), 0);
    for (size_t i = 0; i < colours.size(); ++i)
        material.colours.data[i] = colours[i];
}

// A hotspot fraction as a 16.16 anchor, rounded up; fractions below one
// 65536th give 0.
int32_t Anchor(float fraction)
{
    // Not-a-number fails this comparison too and gives 0. Otherwise 0.5 gives 32768, and 0.3 gives
    // 19660.8, rounded up to 19661.
    if (!(fraction >= 1.0f / 65536.0f))
        return 0;
    if (fraction >= 1.0f)
        return 0x10000;
    return static_cast<int32_t>(std::ceil(fraction * 65536.0f));
}

void SetTexture(vxrender::CTextureMaterial& material, vxr::ITexture* texture, int32_t anchorX, int32_t anchorY)
{
    vxrender::STextureEntry entry(0, texture, anchorX, anchorY);
    material.textures.setEntries(&entry, 1);
    // The anchors are written into the stored entry itself as well, after setEntries has created
    // it.
    material.textures.data[0].anchorX = anchorX;
    material.textures.data[0].anchorY = anchorY;
}

constexpr uint32_t kOpaqueBlack = 0xFF000000u;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

} // namespace

// ---- raster marker ----

RasterMarkerMaterialSymbol::RasterMarkerMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                                                       const RasterTable& rasters,
                                                       std::shared_ptr<const CameraReading> camera,
                                                       SymbolResolver& resolver)
    : material_(HoldMaterial(new vxrender::CTextureMaterial(key.first, key.second, 0))), camera_(std::move(camera))
{
    // A missing "width" raises MissedMandatoryAttributeException; "width_max" may be absent, and
    // widthMax_ then stays null and sets no limit.
    width_ = Definition(Required(item, "width"));
    const std::string widthMax = item.GetAttribute("width_max");
    if (!widthMax.empty())
        widthMax_ = Definition(widthMax);
    // 0 stands for no reference scale: the width then does not follow the map scale.
    referenceScale_ = PlainOr(item, "reference_scale", 0);
    const std::string rasterName = Required(item, "raster_ref");
    auto raster = rasters.find(rasterName);
    if (raster == rasters.end())
        throw InvalidElementReferenceException("raster_ref", rasterName);
    raster_ = raster->second;
    const std::string selection = item.GetAttribute("selection_reference");
    if (!selection.empty())
        selection_ = resolver.Resolve(selection);
}

uint32_t RasterMarkerMaterialSymbol::MarkerSize(float scale) const
{
    uint32_t w = width_->GetValue(nullptr);
    // The width grows as the scale value falls. For a width of 40000, a reference scale of 1000
    // and a scale of 2000, w becomes 20000, which the next step turns into a length of 2.
    if (referenceScale_ != 0)
        w = ToUnsigned(static_cast<float>(referenceScale_ * w) / scale);
    const float v = static_cast<float>(w) * 0.0001f;
    const float dots = ToScreen(camera_.get(), v);
    // Adding a half before the floor rounds to the nearest whole dot: 18.6 gives 19 and 18.4 gives
    // 18.
    uint32_t n = ToUnsigned(std::floor(dots + 0.5f));
    if (widthMax_) {
        // The limit is compared with the finished number of dots, so neither the map scale nor the
        // camera's unit changes it.
        const uint32_t most = widthMax_->GetValue(nullptr);
        if (n >= most)
            n = most;
    }
    return n;
}

void RasterMarkerMaterialSymbol::Build(float scale)
{
    auto picture = raster_->GetRaster(MarkerSize(scale), 3);
    auto texture = picture->getTexture();
    // The hotspot belongs to the picture that was picked, so the anchors are set again with every
    // new texture.
    SetTexture(*material_, texture.get(), Anchor(picture->hotspot[0]), Anchor(picture->hotspot[1]));
}

// The scale argument is ignored: the marker is built for scale_, the value last given to
// UpdateScale, so whoever asks first does not decide the size.
vxrender::CMaterial* RasterMarkerMaterialSymbol::GetMaterial(float)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!built_) {
        Build(scale_);
        built_ = true;
    }
    return material_.get();
}

void RasterMarkerMaterialSymbol::UpdateScale(float scale)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Before the first build only the scale is noted, and GetMaterial uses it later; an unchanged
    // scale costs no new picture. Once built, the same material object is refilled, so pointers
    // handed out earlier stay valid.
    if (scale == scale_ || !built_) {
        scale_ = scale;
        return;
    }
    scale_ = scale;
    Build(scale);
}

void RasterMarkerMaterialSymbol::CollectMutables(SymbolSet& set)
{
    if (selection_)
        selection_->CollectMutables(set);
    // The marker always enters the set, even without a reference scale. shared_from_this needs the
    // symbol to be owned by a shared_ptr already.
    set.insert(shared_from_this());
}

void RasterMarkerMaterialSymbol::CollectSelections(SelectionMap& map)
{
    if (selection_)
        map.emplace(material_.get(), std::static_pointer_cast<IMaterialSymbol>(selection_));
}

// ---- railroad ----

RailroadMaterialSymbol::RailroadMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                                               std::shared_ptr<const CameraReading> camera)
    : camera_(std::move(camera)), material_(HoldMaterial(new vxrender::CMaterial(key.first, key.second, 0)))
{
    // The order is fixed: index 0 is the black colour, 1 the white one and 2 the border.
    FillColours(*material_, {PlainOr(item, "black_color", kOpaqueBlack), PlainOr(item, "white_color", kOpaqueWhite),
                             PlainOr(item, "border_color", kOpaqueBlack)});
    width_ = Map::Symbol::ParsePlainAttributeValue(Required(item, "width"));
    borderWidth_ = PlainOr(item, "border_width", 1);
    referenceScale_ = PlainOr(item, "reference_scale", 0);
}

vxrender::CMaterial* RailroadMaterialSymbol::GetMaterial(float scale)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!built_) {
        // The width counts thousandths, and half of the result is stored. A width of 4000 with a
        // reference scale of 1000 at scale 2000 gives 4, then 2, and without a camera the stream
        // gets 1.
        float w = static_cast<float>(width_) * 0.001f;
        if (referenceScale_ != 0)
            w = (static_cast<float>(referenceScale_) / scale) * w;
        parameters_.push_back(ToMap(camera_.get(), w) * 0.5f);
        // A border width of 0 leaves the second value out, so the stream holds one word and not
        // two.
        if (borderWidth_ != 0)
            parameters_.push_back(static_cast<float>(borderWidth_));
        SetParameterStream(*material_, parameters_);
        built_ = true;
    }
    return material_.get();
}

// ---- text ----

TextMaterialSymbol::TextMaterialSymbol(const MaterialKey& key, const Map::Symbol::IO::IStyleLibraryElement& item,
                                       std::shared_ptr<const CameraReading> camera, const FontTable& fonts)
    : material_(HoldMaterial(new vxrender::CFontMaterial(key.first, key.second, 0))), camera_(std::move(camera))
{
    FillColours(*material_, {PlainOr(item, "color", kOpaqueBlack), PlainOr(item, "halo_color", kOpaqueWhite)});
    height_ = Definition(Required(item, "height"));
    referenceScale_ = PlainOr(item, "reference_scale", 0);
    auto font = fonts.find(item.GetAttribute("font"));
    // An item without a font and one naming a font that is not in the table end in the same
    // exception.
    if (font == fonts.end())
        throw MissedMandatoryAttributeException("font");
    font_ = font->second;
    const std::string halo = item.GetAttribute("halo_width");
    // An absent halo width is read as the definition "1", so haloWidth_ is never null.
    haloWidth_ = Definition(halo.empty() ? "1" : halo);
    horizontalCentre_ = item.GetAttribute("horizontal_align") == "center";
    verticalCentre_ = item.GetAttribute("vertical_align") == "center";
}

std::vector<float> TextMaterialSymbol::Parameters(float scale) const
{
    float h = static_cast<float>(height_->GetValue(nullptr)) * 0.001f;
    // The scale is cut to a whole number before dividing. A height of 3000 with a reference scale
    // of 1000 at scale 2000.9 gives 3 * 1000 / 2000 = 1.5.
    if (referenceScale_ != 0)
        h = static_cast<float>(referenceScale_) * h / static_cast<float>(ToInt(scale));
    h = ToMap(camera_.get(), h);
    // The sign tells the two font kinds apart in the stream: a bitmap font's height is negative, a
    // vector font's stays positive.
    if (font_->isTextureFont())
        h = -h;
    // The last value adds 1 for horizontal and 2 for vertical centring, so 3 means both and 0
    // neither.
    return {static_cast<float>(haloWidth_->GetValue(nullptr)), h,
            static_cast<float>((horizontalCentre_ ? 1 : 0) + (verticalCentre_ ? 2 : 0))};
}

void TextMaterialSymbol::SetParameters(float scale) { SetParameterStream(*material_, Parameters(scale)); }

void TextMaterialSymbol::Build(float scale)
{
    SetParameters(scale);
    auto font = font_->getFont();
    if (font_->isTextureFont()) {
        // The texture and the link back from the font to this material are set only when the font
        // really is a CTextureFont.
        if (auto* bitmap = dynamic_cast<vxrender::CTextureFont*>(font.get())) {
            auto texture = font_->getTexture();
            SetTexture(*material_, texture.get(), 0, 0);
            bitmap->setMaterial(material_.get());
        }
    }
    // The material stores a bare address that owns nothing. The font stays alive through the
    // shared pointer kept in the proxy, so font_ must live as long as the material is used.
    material_->font = reinterpret_cast<uintptr_t>(font.get());
}

vxrender::CMaterial* TextMaterialSymbol::GetMaterial(float)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!built_) {
        Build(scale_);
        built_ = true;
    }
    return material_.get();
}

void TextMaterialSymbol::UpdateScale(float scale)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (scale == scale_ || !built_) {
        scale_ = scale;
        return;
    }
    scale_ = scale;
    // Only the parameters depend on the scale; font and texture stay as Build set them.
    SetParameters(scale);
}

void TextMaterialSymbol::CollectMutables(SymbolSet& set)
{
    // A text joins only with a vector font and a reference scale; other texts are not entered for
    // scale updates.
    if (!font_->isTextureFont() && referenceScale_ != 0)
        set.insert(shared_from_this());
}

} // namespace vxSymbol
} // namespace vxe
