#pragma once
// The map renderer's drawable graphic and its letters. A graphic draws
// itself through the renderer's drawing interface; letters are graphics
// that a font hands out one per character and that the caller positions
// and draws one after another. Fonts of the map renderer implement IFont.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/numbers/fixed_geometry.h"
#include "engine/numbers/float_math.h"

namespace vxe {
namespace vxr {
class IImage;
}
namespace vxrender {

class IRender;

class IGraphics {
public:
    virtual ~IGraphics() = default;
    // Extends `box` by the graphic's bounds; a graphic without bounds
    // leaves it untouched and takes no part in box tests.
    virtual void boundingBox(box3d<fixed>& /*box*/) const {}
    virtual void drawWith(IRender& render) = 0;
};

class ILetter : public IGraphics {
public:
    // The pen advance after the letter.
    virtual float advance() const = 0;
    virtual void setPosition(int32_t x, int32_t y) = 0;
    virtual void setOutlineOnly(bool outlineOnly) = 0;
};

// A letter cut from a font texture, which can also be copied into an image.
class ITextureLetter : public ILetter {
public:
    virtual void blitInto(vxr::IImage* target) = 0;
};

class IFont {
public:
    virtual ~IFont() = default;
    virtual void measureText(vector2d<float>& size, const std::u16string& text) const = 0;
    virtual float lineHeight() const = 0;
    virtual float spaceWidth() const = 0;
    // An empty pointer when the font has no letter for the code.
    virtual void makeLetter(std::shared_ptr<ILetter>& letter, uint16_t code) = 0;
};

} // namespace vxrender
} // namespace vxe
