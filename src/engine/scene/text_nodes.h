#pragma once
// Nodes that show a line of text at a point of the scene: the screen text
// node draws it centred on the point's pixel, the billboard text node builds
// one camera-facing quad per character from a font's glyph bank.
#include <cstdint>

#include "engine/scene/billboard_node.h"
#include "engine/scene/mesh.h"

namespace vxe {
namespace vxs {

class ISceneCollisionManager;

// One glyph: frames of (texture index, rectangle index); text uses frame 0.
struct SGlyph {
    struct SFrame {
        uint32_t texture = 0;
        uint32_t rect = 0;
    };
    array<SFrame> frames;
    uint32_t frameTime = 0;
};

// The glyph images of a bitmap font: rectangles in texture pixels over its textures.
class IGlyphBank {
public:
    virtual ~IGlyphBank() = default;
    virtual const array<rect<int>>& glyphRects() const = 0;
    virtual const array<SGlyph>& glyphs() const = 0;
    virtual uint32_t bankTextureCount() const = 0;
    virtual vxr::ITexture* bankTextureAt(uint32_t index) const = 0;
};

// A font the text nodes draw with.
class ISceneFont : public virtual IReferenceCounted {
public:
    // Kind 0: the glyphs come from a glyph bank.
    static constexpr uint32_t KindGlyphBank = 0;

    virtual void drawText(const stringw& text, const rect<int>& area, SColor32 colour, bool centreHorizontally,
                          bool centreVertically, const rect<int>* clip) = 0;
    virtual uint32_t fontKind() const = 0;
    // Extra distance in pixels before a character that follows another (or null).
    virtual int32_t kerning(const char16_t* character, const char16_t* previous) const = 0;
    virtual IGlyphBank* glyphBank() = 0;
    virtual uint32_t glyphIndexOf(const char16_t* character) const = 0;
};

// Whoever supplies a scene's default font (the scene manager's font source may offer one).
class ISceneFontSource {
public:
    virtual ~ISceneFontSource() = default;
    // The default font or null; the caller gets no reference of its own.
    virtual ISceneFont* defaultFont() = 0;
};

class ITextSceneNode : public ISceneNode {
public:
    using ISceneNode::ISceneNode;
    virtual void setText(const stringw& text) = 0;
    virtual void setTextColour(SColor32 colour) = 0;
};

class CTextSceneNode : public ITextSceneNode {
public:
    CTextSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, ISceneFont* font, ISceneCollisionManager* collision,
                   bool suspended, const vector3d<float>& position, const stringw& text, SColor32 colour);
    ~CTextSceneNode() override;

    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return bounds_; }
    uint32_t kindCode() const override { return vxs::kindCode('t', 'e', 'x', 't'); }
    ISceneNode* duplicate(ISceneNode* = nullptr, ISceneManager* = nullptr) override { return nullptr; }
    void setText(const stringw& text) override { text_ = text; }
    void setTextColour(SColor32 colour) override { textColour_ = colour; }

    const stringw& text() const { return text_; }
    SColor32 textColour() const { return textColour_; }

private:
    stringw text_;
    SColor32 textColour_;
    ISceneFont* font_;
    ISceneCollisionManager* collision_; // not held
    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
};

class IBillboardTextSceneNode : public IBillboardSceneNode {
public:
    using IBillboardSceneNode::IBillboardSceneNode;
    virtual void setText(const stringw& text) = 0;
    virtual void setTextColour(SColor32 colour) = 0;
};

class CBillboardTextSceneNode : public IBillboardTextSceneNode {
public:
    struct SSymbolInfo {
        uint32_t bufferIndex = 0;
        float width = 0.0f;
        float kerning = 0.0f;
        uint32_t firstIndex = 0;
        uint32_t firstVertex = 0;
    };

    CBillboardTextSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, ISceneFont* font, const stringw& text,
                            const vector3d<float>& position, const SBillboardSize& size, SColor32 topColour, SColor32 bottomColour,
                            bool suspended = false);
    ~CBillboardTextSceneNode() override;

    void registerForRendering() override;
    void draw() override;
    const box3d<float>& localBounds() const override { return bounds_; }
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return glyphMesh_ ? glyphMesh_->bufferTotal() : 0; }
    uint32_t kindCode() const override { return vxs::kindCode('t', 'e', 'x', 't'); }
    ISceneNode* duplicate(ISceneNode* = nullptr, ISceneManager* = nullptr) override { return nullptr; }
    void setBillboardSize(const SBillboardSize& size) override;
    const SBillboardSize& billboardSize() const override { return size_; }
    void setShades(SColor32 top, SColor32 bottom) override;
    void setShade(SColor32 colour) override;
    void shades(SColor32& top, SColor32& bottom) const override;
    void setText(const stringw& text) override;
    void setTextColour(SColor32 colour) override { textColour_ = colour; }

    const stringw& text() const { return text_; }
    SMesh* glyphMesh() const { return glyphMesh_; }
    const array<SSymbolInfo>& symbols() const { return symbols_; }
    ISceneFont* font() const { return font_; }

private:
    stringw text_;
    SColor32 textColour_;
    ISceneFont* font_ = nullptr;
    SBillboardSize size_;
    box3d<float> bounds_{vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1)};
    vxr::SMaterial glyphMaterial_;
    SColor32 topColour_;
    SColor32 bottomColour_;
    array<SSymbolInfo> symbols_;
    SMesh* glyphMesh_ = nullptr;
};

} // namespace vxs
} // namespace vxe
