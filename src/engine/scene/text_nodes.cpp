/*
 * Shows text at a scene point in two ways: one node projects its position to a pixel and hands the
 * string to the font, the other builds textured quads from the font's glyph bank and turns them
 * towards the camera. The quad work is split: setText writes texture coordinates, colours, indices
 * and a symbol record per glyph, and registerForRendering reads those records to write positions
 * and normals for the active camera. draw submits the buffers as registration left them, so new
 * text needs a registration before it is drawn.
 */
#include "engine/scene/text_nodes.h"

#include "engine/foundation/video_interfaces.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/collision_manager.h"
#include "engine/scene/scene_manager.h"

namespace vxe {
namespace vxs {

// ---------------------------------------------------------------- screen text

CTextSceneNode::CTextSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, ISceneFont* font,
                               ISceneCollisionManager* collision, bool suspended, const vector3d<float>& position, const stringw& text,
                               SColor32 colour)
    : ITextSceneNode(parent, manager, id, suspended, position), text_(text), textColour_(colour), font_(font), collision_(collision)
{
    if (font_)
        font_->grab();
    // bounds_ stays the fixed box from -1 to 1 and does not follow the text's extent, so box
    // culling would judge this node by the wrong size.
    AutomaticCullingMode = CullingOff;
}

CTextSceneNode::~CTextSceneNode()
{
    if (font_)
        font_->drop();
}

void CTextSceneNode::registerForRendering()
{
    if (isShown() && manager_)
        manager_->enlistForPass(this, PassTransparent);
    ISceneNode::registerForRendering();
}

void CTextSceneNode::draw()
{
    if (!font_ || !collision_)
        return;
    ICameraSceneNode* camera = manager_ ? manager_->activeCamera() : nullptr;
    const vector2d<int> pixel = collision_->screenPointOf(worldPosition(), camera);
    // The area is a single pixel and both centring flags are set, so the text is centred on the
    // projected point instead of starting there.
    const rect<int> area(pixel.x, pixel.y, pixel.x + 1, pixel.y + 1);
    font_->drawText(stringw(text_), area, textColour_, true, true, nullptr);
}

// ---------------------------------------------------------------- billboard text

CBillboardTextSceneNode::CBillboardTextSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id, ISceneFont* font,
                                                 const stringw& text, const vector3d<float>& position, const SBillboardSize& size,
                                                 SColor32 topColour, SColor32 bottomColour, bool suspended)
    : IBillboardTextSceneNode(parent, manager, id, suspended, position), topColour_(topColour), bottomColour_(bottomColour)
{
    glyphMaterial_.MaterialType = 13;
    glyphMaterial_.MaterialTypeParam = 0.003921569f;
    // Glyph quads are tested against depth but write none, are unlit and show from both sides.
    // These settings must be complete before the buffers below copy them.
    glyphMaterial_.ZBuffer = 1;
    glyphMaterial_.Lighting = 0;
    glyphMaterial_.ZWriteEnable = 0;
    glyphMaterial_.BackfaceCulling = 0;
    if (font) {
        // A font of another kind is not kept: font_ and glyphMesh_ stay null, setText then only
        // stores the string, and registerForRendering returns before enlisting the node.
        if (font->fontKind() != ISceneFont::KindGlyphBank) {
            EngineLog::write("Billboard text nodes take bitmap fonts only", LogLevel::information);
        } else {
            font_ = font;
            font_->grab();
            glyphMesh_ = new SMesh;
            IGlyphBank* bank = font_->glyphBank();
            const uint32_t textures = bank ? bank->bankTextureCount() : 0;
            // One buffer is made per bank texture, in bank order, so that a glyph frame's texture
            // index is also its buffer index.
            for (uint32_t i = 0; i < textures; ++i) {
                auto* buffer = new SMeshBuffer;
                buffer->material() = glyphMaterial_;
                buffer->material().TextureLayer[0].Texture = bank->bankTextureAt(i);
                glyphMesh_->addBuffer(buffer);
                // Gives up the reference from creation, leaving the buffer to the mesh.
                buffer->drop();
            }
        }
    }
    // Must come after the mesh is built, because without glyphMesh_ setText lays out no glyphs.
    setText(text);
    setBillboardSize(size);
    AutomaticCullingMode = CullingBox;
}

CBillboardTextSceneNode::~CBillboardTextSceneNode()
{
    if (glyphMesh_)
        glyphMesh_->drop();
    if (font_)
        font_->drop();
}

// An index without a buffer yields the template material. The buffers took copies of it at
// construction, so changing the template does not alter them.
vxr::SMaterial& CBillboardTextSceneNode::materialAt(uint32_t index)
{
    if (glyphMesh_ && index < glyphMesh_->bufferTotal())
        return glyphMesh_->bufferAt(index)->material();
    return glyphMaterial_;
}

void CBillboardTextSceneNode::setBillboardSize(const SBillboardSize& size)
{
    size_ = size;
    // An exact zero becomes 1, so (0, 5) is stored as (1, 5); a zero width or height would
    // collapse the quads.
    if (size_.width == 0.0f)
        size_.width = 1.0f;
    if (size_.height == 0.0f)
        size_.height = 1.0f;
}

void CBillboardTextSceneNode::setShades(SColor32 top, SColor32 bottom)
{
    topColour_ = top;
    bottomColour_ = bottom;
    // Vertices 0 and 3 of a quad are its bottom corners, 1 and 2 its top ones, as setText lays
    // them out. A symbol exists only if glyphMesh_ does, so the mesh needs no null check here.
    for (const SSymbolInfo& s : symbols_) {
        IMeshBuffer* buffer = glyphMesh_->bufferAt(s.bufferIndex);
        buffer->colourOf(s.firstVertex + 0) = bottom;
        buffer->colourOf(s.firstVertex + 3) = bottom;
        buffer->colourOf(s.firstVertex + 1) = top;
        buffer->colourOf(s.firstVertex + 2) = top;
    }
}

void CBillboardTextSceneNode::setShade(SColor32 colour)
{
    for (const SSymbolInfo& s : symbols_) {
        IMeshBuffer* buffer = glyphMesh_->bufferAt(s.bufferIndex);
        for (uint32_t k = 0; k < 4; ++k)
            buffer->colourOf(s.firstVertex + k) = colour;
    }
}

void CBillboardTextSceneNode::shades(SColor32& top, SColor32& bottom) const
{
    top = topColour_;
    bottom = bottomColour_;
}

void CBillboardTextSceneNode::setText(const stringw& t)
{
    text_ = t;
    // Old symbols and geometry go before the early returns, so empty text leaves an empty mesh and
    // no symbol points at removed vertices.
    symbols_.truncate(0);
    if (glyphMesh_)
        for (IMeshBuffer* b : glyphMesh_->buffers) {
            auto* buffer = static_cast<SMeshBuffer*>(b);
            buffer->vertices.truncate(0);
            buffer->indices.truncate(0);
        }
    if (!font_ || !glyphMesh_)
        return;
    IGlyphBank* bank = font_->glyphBank();
    if (!bank || text_.empty())
        return;
    const array<rect<int>>& rects = bank->glyphRects();
    const array<SGlyph>& glyphs = bank->glyphs();
    for (uint32_t i = 0; i < text_.size(); ++i) {
        const char16_t* character = text_.c_str() + i;
        // A glyph the bank does not have (or one that names a missing
        // texture or rectangle) leaves its character out.
        const uint32_t g = font_->glyphIndexOf(character);
        if (g >= glyphs.size() || glyphs[g].frames.empty())
            continue;
        const SGlyph::SFrame frame = glyphs[g].frames[0];
        if (frame.rect >= rects.size() || frame.texture >= glyphMesh_->bufferTotal())
            continue;
        vxr::ITexture* texture = bank->bankTextureAt(frame.texture);
        const float w = texture ? static_cast<float>(texture->texelSize().Width) : 0.0f;
        const float h = texture ? static_cast<float>(texture->texelSize().Height) : 0.0f;
        const rect<int>& r = rects[frame.rect];
        auto* buffer = static_cast<SMeshBuffer*>(glyphMesh_->bufferAt(frame.texture));
        const uint32_t firstIndex = buffer->indices.size();
        const uint32_t firstVertex = buffer->vertices.size();
        // The limit applies per buffer, as indices count from the start of their own buffer.
        // Reaching it ends the whole text, but the characters laid out so far remain.
        if (firstVertex + 4 > vxr::maxVerticesFor16BitIndices) {
            EngineLog::write("Billboard text too long for 16-bit indices", LogLevel::error);
            break;
        }
        // Turns the pixel rectangle into texture coordinates, widened by half a texel on each
        // side. With a 256 texel wide texture, minX 64 and maxX 80 give 0.25 - 0.00195 and 0.3125
        // + 0.00195.
        const float hx = 0.5f / w, hy = 0.5f / h;
        const float right = static_cast<float>(r.maxX) / w + hx, left = static_cast<float>(r.minX) / w - hx;
        const float bottom = static_cast<float>(r.maxY) / h + hy, top = static_cast<float>(r.minY) / h - hy;
        vxr::S3DVertex v;
        v.texCoord = vector2d<float>(right, bottom);
        v.colour = bottomColour_;
        buffer->vertices.push_back(v);
        v.texCoord = vector2d<float>(right, top);
        v.colour = topColour_;
        buffer->vertices.push_back(v);
        v.texCoord = vector2d<float>(left, top);
        buffer->vertices.push_back(v);
        v.texCoord = vector2d<float>(left, bottom);
        v.colour = bottomColour_;
        buffer->vertices.push_back(v);
        // Two triangles share the diagonal from vertex 0 to 2. For a quad whose first vertex is 4
        // the indices are 4, 6, 5 and 4, 7, 6.
        for (uint32_t k : {0u, 2u, 1u, 0u, 3u, 2u})
            buffer->indices.push_back(static_cast<uint16_t>(firstVertex + k));
        SSymbolInfo info;
        info.bufferIndex = frame.texture;
        info.width = static_cast<float>(r.maxX - r.minX);
        // The previous character is the one before it in the text, even if that one was left out
        // for want of a glyph; the first character gets null.
        info.kerning = static_cast<float>(font_->kerning(character, i ? character - 1 : nullptr));
        info.firstIndex = firstIndex;
        info.firstVertex = firstVertex;
        symbols_.push_back(info);
    }
}

void CBillboardTextSceneNode::registerForRendering()
{
    ICameraSceneNode* camera = manager_ ? manager_->activeCamera() : nullptr;
    if (!isShown() || !font_ || !glyphMesh_ || !camera)
        return;
    float textLength = 0.0f;
    for (const SSymbolInfo& s : symbols_)
        textLength += s.width + s.kerning;
    // Negative kerning can outweigh the widths, and a negative length would mirror the layout
    // through f.
    if (textLength < 0.0f)
        textLength = 1.0f;
    const vector3d<float> p = worldPosition();
    const vector3d<float> c = camera->worldPosition();
    const vector3d<float> t = camera->lookTarget();
    const vector3d<float> u = camera->upDirection();
    vector3d<float> view = t - c;
    view.normalize();
    vector3d<float> side = u.cross(view);
    // The cross product vanishes when the camera looks along its up direction. Swapping x and y
    // then gives another axis: up (0, 1, 0) becomes side (1, 0, 0).
    if (side.getLength() == 0.0f)
        side = vector3d<float>(u.y, u.x, u.z);
    side.normalize();
    // This vector points to the text's bottom: up (0, 1, 0) and view (0, 0, 1) give side (1, 0, 0)
    // and vertical (0, -1, 0). Adding it therefore places vertices 0 and 3, which carry the bottom
    // colour.
    vector3d<float> vertical = (side * (0.5f * size_.width)).cross(view);
    vertical.normalize();
    vertical *= 0.5f * size_.height;
    const vector3d<float> normal = view * -1.0f;
    vector3d<float> start = p + side * (-0.5f * size_.width);
    // Scales font pixels so that the whole line fills size_.width. Two glyphs of width 10 and
    // kerning 2 make a length of 24; at width 6 each quad is 2.5 wide and each step 3, which adds
    // up to 6.
    const float f = 1.0f / textLength;
    for (const SSymbolInfo& s : symbols_) {
        const float half = f * s.width * size_.width * 0.5f;
        const vector3d<float> centre = start + side * half;
        auto* buffer = static_cast<SMeshBuffer*>(glyphMesh_->bufferAt(s.bufferIndex));
        vxr::S3DVertex* v = buffer->vertices.pointer() + s.firstVertex;
        for (uint32_t k = 0; k < 4; ++k)
            v[k].normal = normal;
        v[0].position = centre + side * half + vertical;
        v[1].position = centre + side * half - vertical;
        v[2].position = centre - side * half - vertical;
        v[3].position = centre - side * half + vertical;
        start = centre + side * (size_.width * f * s.kerning + half);
    }
    // The buffers' boxes are refitted before the mesh's, which is then copied into bounds_.
    for (IMeshBuffer* b : glyphMesh_->buffers)
        b->refitBounds();
    glyphMesh_->refitBounds();
    CMatrix4<float> inverse;
    // Vertex positions are in world space while bounds_ is local, so the box goes through the
    // inverse world matrix, or through zeros if there is no inverse.
    if (!world_.computeInverse(inverse))
        for (float& e : inverse.m)
            e = 0.0f;
    bounds_ = glyphMesh_->bounds();
    inverse.transformBox(bounds_);
    manager_->enlistForPass(this, PassTransparent);
    ISceneNode::registerForRendering();
}

void CBillboardTextSceneNode::draw()
{
    vxr::IVideoDriver* driver = manager_ ? manager_->driver() : nullptr;
    if (!driver || !glyphMesh_)
        return;
    // The vertices already hold world positions, so applying world_ would move them twice. The
    // debug box below is local and does need it.
    driver->setTransformMatrix(1, identityMatrix());
    for (IMeshBuffer* b : glyphMesh_->buffers) {
        driver->applyMaterial(b->material());
        driver->drawBuffer(b);
    }
    if (debugFlags_ & 1) {
        driver->setTransformMatrix(1, world_);
        vxr::SMaterial plain;
        plain.Lighting = 0;
        driver->applyMaterial(plain);
        driver->drawBox3D(bounds_, SColor32(0x00D0C398u));
    }
}

} // namespace vxs
} // namespace vxe
