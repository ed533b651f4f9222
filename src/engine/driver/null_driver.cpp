/*
 * Implements a video driver that rasterises nothing but keeps the bookkeeping around drawing:
 * textures, material renderers, map material state, mesh buffer links and frame statistics. Draw
 * helpers break shapes and images down into a few basic calls, and drawPrimitives and its siblings
 * merely add to a per-frame count. beginFrame clears that count; endFrame feeds it to the frame
 * rate counter and ages the buffer links. Textures sit in a list sorted by name and searched by
 * bisection, so code that adds or renames one must restore the order. Ownership is by grab and
 * drop, with the driver holding one reference per stored object.
 */
#include "engine/driver/video_driver.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "engine/attributes/attributes.h"
#include "engine/foundation/engine_clock.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/files.h"
#include "engine/scene/mesh_buffer.h"
#include "engine/scene/mesh_manipulator.h"

namespace vxe {
namespace vxr {

namespace {

// Names ordered code unit by code unit; a prefix comes first.
bool nameBefore(const stringw& a, const stringw& b)
{
    const char16_t* x = a.c_str();
    const char16_t* y = b.c_str();
    for (; *x && *y; ++x, ++y)
        if (*x != *y)
            return *x < *y;
    // Equal names give false in both directions, as std::sort and the search in indexOfTexture
    // require. "ab" against "abc" ends with x on its terminator and y on 'c', so the result is
    // true.
    return *x == 0 && *y != 0;
}

// Used both when a dummy texture is named and when a name is looked up, so "Wall.PNG" finds
// "wall.png". Only ASCII letters are folded.
stringw folded(const stringw& name)
{
    stringw s(name);
    s.toLowerAscii();
    return s;
}

// Truncated toward zero, saturated at the 32-bit range.
int32_t saturatedInt(float v)
{
    // NaN is the one value that differs from itself; it must be caught here because it fails both
    // range tests below and its cast to an integer is undefined.
    if (!(v == v))
        return 0;
    // The constant rounds to 2147483648.0f, so >= also stops the first float that no longer fits.
    // The largest float below it, 2147483520, passes and converts exactly.
    if (v >= 2147483647.0f)
        return 2147483647;
    // The minimum is written as a subtraction because the literal 2147483648 does not fit a 32-bit
    // int.
    if (v <= -2147483648.0f)
        return -2147483647 - 1;
    return static_cast<int32_t>(v);
}

// Program files larger than this are refused.
constexpr int32_t maxProgramBytes = 1 << 20;

} // namespace

const SMaterial& defaultMaterial()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid between
    // calls.
    static const SMaterial material;
    return material;
}

// Copies member by member, so a field added to SLight has to be added here too, or assignment
// would leave the old value in place.
SLight& SLight::operator=(const SLight& other)
{
    if (this == &other)
        return *this;
    AmbientColor = other.AmbientColor;
    DiffuseColor = other.DiffuseColor;
    SpecularColor = other.SpecularColor;
    Attenuation = other.Attenuation;
    OuterCone = other.OuterCone;
    InnerCone = other.InnerCone;
    Falloff = other.Falloff;
    Position = other.Position;
    Direction = other.Direction;
    Radius = other.Radius;
    Type = other.Type;
    CastShadows = other.CastShadows;
    return *this;
}

void CFrameRateCounter::countFrame(uint32_t now, uint32_t primitives)
{
    ++WindowFrames;
    TotalPrimitives += primitives;
    WindowPrimitives += primitives;
    LastFramePrimitives = primitives;
    // Unsigned subtraction stays right when the clock wraps: a start of 4294967000 and a now of
    // 500 give 796.
    const uint32_t elapsed = now - WindowStart;
    // Rates are refreshed only once a window spans at least 1500 ms; until then the previous
    // figures stand and the counts keep growing.
    if (elapsed < 1500)
        return;
    const float f = 1.0f / static_cast<float>(elapsed);
    // Multiplying by 1000.0 works in double, so large counts do not overflow an integer. The rate
    // is rounded up: 100 frames in 1600 ms give 62.5, reported as 63.
    FramesPerSecond = static_cast<int32_t>(std::ceil(static_cast<float>(WindowFrames * 1000.0) * f));
    PrimitivesPerSecond = static_cast<uint32_t>(std::ceil(static_cast<float>(WindowPrimitives * 1000.0) * f));
    WindowFrames = 0;
    WindowPrimitives = 0;
    WindowStart = now;
}

CNullDriver::SDummyTexture::SDummyTexture(const stringw& name, const dimension2du& size) : Name(folded(name)), Size(size) {}

// ---------------------------------------------------------------- lifecycle

CNullDriver::CNullDriver(vxl::IFileSystem* fileSystem, const dimension2du& screenSize, float dotsPerInch)
    : fileSystem_(fileSystem), viewRect_(0, 0, static_cast<int32_t>(screenSize.Width), static_cast<int32_t>(screenSize.Height)),
      screenSize_(screenSize), dotsPerInch_(dotsPerInch)
{
    // The file system is optional. The reference taken here is returned in the destructor, and
    // methods that open files test for null first.
    if (fileSystem_)
        fileSystem_->grab();
    setCreationFlag(TCF_FORCE_16_BIT, false);
    setCreationFlag(TCF_FORCE_32_BIT, false);
    setCreationFlag(TCF_PREFER_QUALITY, false);
    setCreationFlag(TCF_PREFER_SPEED, false);
    // The bits are set directly, which is sound only because the four mutually exclusive flags
    // were cleared just above.
    creationFlags_ |= TCF_FORCE_32_BIT | TCF_MIP_LEVELS;
    manipulator_ = new vxs::CMeshManipulator;
    // Features start out enabled; setFeatureDisabled later writes 0 or 1 to single entries.
    std::memset(features_, 1, sizeof features_);
}

CNullDriver::~CNullDriver()
{
    // The derived part of the object is already gone here, so virtual calls made on it during this
    // teardown reach this class's versions. A derived driver has to release its own device
    // resources in its own destructor.
    if (fileSystem_)
        fileSystem_->drop();
    if (manipulator_)
        manipulator_->drop();
    dropAllTextures();
    for (IImageLoader* l : loaders_)
        l->drop();
    for (IImageWriter* w : writers_)
        w->drop();
    for (RendererEntry& r : renderers_)
        r.Renderer->drop();
    renderers_.clear();
    dropAllBufferLinks();
    if (mapMaterial_)
        mapMaterial_->drop();
}

IVideoDriver* makeBaseDriver(vxl::IFileSystem* fileSystem, const dimension2du& screenSize, float dotsPerInch)
{
    CNullDriver* driver = new CNullDriver(fileSystem, screenSize, dotsPerInch);
    // Fills the built-in slots in order, so that a renderer's index equals its material type
    // number. The first renderer added afterwards gets index builtInMaterialTypeCount.
    for (uint32_t i = 0; i < builtInMaterialTypeCount; ++i) {
        IMaterialRenderer* placeholder = new IMaterialRenderer;
        driver->addRenderer(placeholder, materialTypeNames[i]);
        // addRenderer took its own reference, so this drop leaves the driver as the sole owner.
        placeholder->drop();
    }
    return driver;
}

vxs::IMeshManipulator* CNullDriver::meshManipulator() { return manipulator_; }

// ---------------------------------------------------------------- frames

bool CNullDriver::beginFrame(bool, bool, SColor32, void*, const recti*)
{
    framePrimitives_ = 0;
    return true;
}

bool CNullDriver::endFrame()
{
    frameRate_.countFrame(EngineClock::getRealTime(), framePrimitives_);
    // Ageing happens once per endFrame, so link age is measured in finished frames rather than in
    // time.
    ageBufferLinks();
    return true;
}

// ---------------------------------------------------------------- state

void CNullDriver::setFeatureDisabled(uint32_t feature, bool disabled)
{
    if (feature < featureCount)
        features_[feature] = disabled ? 0 : 1;
}

void CNullDriver::setCameraMatrices(const box3d<float>*, uint32_t, const CMatrix4<float>& projection, const CMatrix4<float>& view)
{
    // State 2 takes the projection and state 0 the view; the remaining states up to 6 are reset to
    // identity so that no earlier matrix carries over.
    setTransformMatrix(2, projection);
    setTransformMatrix(0, view);
    for (uint32_t state : {1u, 3u, 4u, 5u, 6u})
        setTransformMatrix(state, identity_);
}

// Ignores the state index and returns identity, whatever was set before.
const CMatrix4<float>& CNullDriver::transformMatrix(uint32_t) const { return identity_; }

void CNullDriver::applyMaterial(const SMaterial&) { mapOverride_ = 0; }

void CNullDriver::setFogParams(SColor32 colour, uint32_t fogType, float start, float end, float density, bool pixelFog,
                               bool rangeFog)
{
    fogColour_ = colour;
    fogType_ = fogType;
    fogStart_ = start;
    fogEnd_ = end;
    fogDensity_ = density;
    pixelFog_ = pixelFog;
    rangeFog_ = rangeFog;
}

void CNullDriver::setCreationFlag(uint32_t flag, bool on)
{
    // At most one of these four flags may be on, so the whole group is cleared before one is set.
    // The recursive calls pass false and therefore go no deeper. Turning on TCF_FORCE_16_BIT after
    // construction clears TCF_FORCE_32_BIT and leaves TCF_MIP_LEVELS alone. The test compares
    // whole values, so flag is expected to be a single bit.
    if (on && (flag == TCF_FORCE_16_BIT || flag == TCF_FORCE_32_BIT || flag == TCF_PREFER_QUALITY || flag == TCF_PREFER_SPEED)) {
        for (uint32_t f : {TCF_FORCE_16_BIT, TCF_FORCE_32_BIT, TCF_PREFER_QUALITY, TCF_PREFER_SPEED})
            setCreationFlag(f, false);
    }
    if (on)
        creationFlags_ |= flag;
    else
        creationFlags_ &= ~flag;
}

void CNullDriver::screenResized(const dimension2du& size)
{
    // The view follows the screen only if it had the old screen's size, so this must run before
    // screenSize_ changes. From 800x600 to 1024x768, an 800x600 view becomes 1024x768 while a
    // 400x300 one stays. The 64-bit arithmetic avoids overflow and a signed-unsigned comparison.
    if (static_cast<int64_t>(viewRect_.maxX) - viewRect_.minX == screenSize_.Width &&
        static_cast<int64_t>(viewRect_.maxY) - viewRect_.minY == screenSize_.Height)
        viewRect_ = recti(0, 0, static_cast<int32_t>(size.Width), static_cast<int32_t>(size.Height));
    screenSize_ = size;
}

int32_t CNullDriver::addLight(const SLight& light)
{
    lights_.push_back(light);
    return static_cast<int32_t>(lights_.size()) - 1;
}

// ---------------------------------------------------------------- textures

void CNullDriver::sortTextures()
{
    std::sort(textures_.begin(), textures_.end(),
              [](const ITexture* a, const ITexture* b) { return nameBefore(a->getName(), b->getName()); });
    // std::sort works through iterators and does not touch the array's own flag, which
    // indexOfTexture checks to decide whether to sort again.
    textures_.setSorted(true);
}

void CNullDriver::addTexture(ITexture* texture)
{
    if (!texture)
        return;
    // The list takes its own reference; callers that just created the texture drop theirs
    // afterwards. Names are not checked for duplicates, and a lookup returns whichever match the
    // bisection meets first.
    texture->grab();
    textures_.push_back(texture);
    if (textures_.size() >= 2 && !textures_.isSorted())
        sortTextures();
    // A list of one entry is in order as it stands, so the flag can be set without sorting.
    textures_.setSorted(true);
}

int32_t CNullDriver::indexOfTexture(const stringw& foldedName)
{
    // The name must already be folded by the caller. Since this may reorder the list, an index is
    // good only until the next change to it.
    if (!textures_.isSorted())
        sortTextures();
    // Signed bounds let right become -1, so an empty list skips the loop and returns -1. Searching
    // "c" in "a", "b", "c" tries index 1, moves left to 2 and returns 2.
    int64_t left = 0, right = static_cast<int64_t>(textures_.size()) - 1;
    while (left <= right) {
        const int64_t middle = (left + right) / 2;
        const stringw& at = textures_[static_cast<uint32_t>(middle)]->getName();
        if (nameBefore(foldedName, at))
            right = middle - 1;
        else if (nameBefore(at, foldedName))
            left = middle + 1;
        else
            return static_cast<int32_t>(middle);
    }
    return -1;
}

ITexture* CNullDriver::findTextureByName(const stringw& name)
{
    const int32_t i = indexOfTexture(folded(name));
    return i >= 0 ? textures_[static_cast<uint32_t>(i)] : nullptr;
}

ITexture* CNullDriver::loadTextureFromFile(vxl::IReadFile* file, const stringw& name)
{
    IImage* image = imageFromFile(file);
    if (!image)
        return nullptr;
    // An empty name means the texture is called after the file. The result carries the creation
    // reference, which the caller must drop once the texture is listed.
    ITexture* texture = makeDriverTexture(image, name.empty() ? file->getFileName() : name);
    image->drop();
    return texture;
}

ITexture* CNullDriver::textureFromFile(vxl::IReadFile* file)
{
    if (!file)
        return nullptr;
    // Looking up the name first means a file whose texture is already listed is neither decoded
    // nor added a second time.
    if (ITexture* known = findTextureByName(file->getFileName()))
        return known;
    ITexture* texture = loadTextureFromFile(file, file->getFileName());
    if (!texture)
        return nullptr;
    addTexture(texture);
    // Gives up the creation reference and leaves the one held by the list, so the returned pointer
    // is borrowed: a caller that keeps it beyond dropTexture or dropAllTextures must grab it.
    texture->drop();
    return texture;
}

ITexture* CNullDriver::textureFromPath(const stringw& path)
{
    if (path.empty())
        return nullptr;
    // The absolute path is tried before the path as given, both in the texture list and when
    // opening the file. Without a file system only the list can answer.
    const stringw absolute = fileSystem_ ? fileSystem_->getAbsolutePath(path) : path;
    if (ITexture* known = findTextureByName(absolute))
        return known;
    if (ITexture* known = findTextureByName(path))
        return known;
    if (!fileSystem_)
        return nullptr;
    vxl::IReadFile* file = fileSystem_->createAndOpenFile(absolute);
    if (!file)
        file = fileSystem_->createAndOpenFile(path);
    if (!file)
        return nullptr;
    ITexture* texture = loadTextureFromFile(file, stringw());
    file->drop();
    if (!texture)
        return nullptr;
    addTexture(texture);
    texture->drop();
    return texture;
}

ITexture* CNullDriver::getTextureByName(const stringw& name)
{
    if (ITexture* known = findTextureByName(name))
        return known;
    if (!fileSystem_)
        return nullptr;
    vxl::IReadFile* file = fileSystem_->createAndOpenContainedFile(name, stringw());
    if (!file)
        return nullptr;
    // The texture is stored under the requested name rather than the file's own, so asking for the
    // same name again is answered from the list.
    ITexture* texture = loadTextureFromFile(file, name);
    file->drop();
    if (!texture)
        return nullptr;
    addTexture(texture);
    texture->drop();
    return texture;
}

void CNullDriver::setTextureName(ITexture* texture, const stringw& name)
{
    // Only dummy textures can be renamed here; for null or another texture type the cast yields
    // null and nothing happens.
    auto* named = dynamic_cast<SDummyTexture*>(texture);
    if (!named)
        return;
    named->Name = name;
    // Changing a sort key does not clear the list's sorted flag, so the sort is run here directly
    // instead of being left to indexOfTexture.
    sortTextures();
}

ITexture* CNullDriver::addImageTexture(const stringw& name, IImage* image)
{
    if (name.empty() || !image)
        return nullptr;
    ITexture* texture = makeDriverTexture(image, name);
    if (!texture)
        return nullptr;
    addTexture(texture);
    texture->drop();
    return texture;
}

ITexture* CNullDriver::addBlankTexture(const dimension2du& size, const stringw& name, uint32_t format)
{
    // The pixel format is judged by its enumeration value: those above PF_A8R8G8B8 are refused
    // before the cast.
    if (format > PF_A8R8G8B8 || name.empty())
        return nullptr;
    CImage* image = new CImage(static_cast<EPixelFormat>(format), size);
    ITexture* texture = makeDriverTexture(image, name);
    image->drop();
    if (!texture)
        return nullptr;
    addTexture(texture);
    texture->drop();
    return texture;
}

ITexture* CNullDriver::makeDriverTexture(IImage* image, const stringw& name)
{
    // Keeps only the name and the size, not the pixels, so callers may drop the image straight
    // afterwards. A null image gives a default-constructed size.
    return new SDummyTexture(name, image ? image->dimension() : dimension2du());
}

void CNullDriver::dropTexture(ITexture* texture)
{
    // Searches by address because names can repeat; a texture that is not in the list is left
    // untouched.
    for (uint32_t i = 0; i < textures_.size(); ++i) {
        if (textures_[i] == texture) {
            texture->drop();
            // Removing an entry does not disturb the order of the rest, so the flag is carried
            // over the erase to spare a needless sort.
            const bool sorted = textures_.isSorted();
            textures_.erase(i);
            textures_.setSorted(sorted);
            return;
        }
    }
}

void CNullDriver::dropAllTextures()
{
    // Replaces the current material before the references go, so that a material applied earlier
    // is no longer current when its textures are released.
    applyMaterial(defaultMaterial());
    for (ITexture* t : textures_)
        t->drop();
    textures_.clear();
}

ITexture* CNullDriver::createRenderTargetTexture(const dimension2du& size, const stringw& name)
{
    EngineLog::write("createRenderTargetTexture is deprecated, use addRenderTargetTexture instead", LogLevel::information);
    ITexture* texture = addRenderTargetTexture(size, name, PF_UNKNOWN);
    // Gives the caller a reference of its own, which it must drop, unlike the borrowed pointers of
    // the add functions.
    if (texture)
        texture->grab();
    return texture;
}

bool CNullDriver::setTargetTexture(ITexture* texture, bool clearBack, bool clearDepth, SColor32 colour)
{
    // A texture is refused as a target here; null selects target kind 0.
    if (texture)
        return false;
    return setTargetKind(0, clearBack, clearDepth, colour);
}

// ---------------------------------------------------------------- renderers and materials

int32_t CNullDriver::addRenderer(IMaterialRenderer* renderer, const char* name)
{
    if (!renderer)
        return -1;
    RendererEntry entry;
    // Without a name, the next slot number picks the built-in name; past the built-in types the
    // name stays empty.
    if (name)
        entry.Name = name;
    else if (renderers_.size() < builtInMaterialTypeCount)
        entry.Name = materialTypeNames[renderers_.size()];
    renderer->grab();
    entry.Renderer = renderer;
    renderers_.push_back(entry);
    return static_cast<int32_t>(renderers_.size()) - 1;
}

IMaterialRenderer* CNullDriver::rendererAt(uint32_t index) const
{
    return index < renderers_.size() ? renderers_[index].Renderer : nullptr;
}

const char* CNullDriver::rendererName(uint32_t index) const
{
    // The pointer leads into the table's own string and can become stale after addRenderer or
    // setRendererName, so copy the text to keep it.
    return index < renderers_.size() ? renderers_[index].Name.c_str() : nullptr;
}

void CNullDriver::setRendererName(uint32_t index, const char* name)
{
    // Built-in names are fixed, and an index past the end is ignored. A null name empties the
    // entry.
    if (index >= builtInMaterialTypeCount && index < renderers_.size())
        renderers_[index].Name = name ? name : "";
}

vxl::IAttributes* CNullDriver::materialToAttributes(const SMaterial& material)
{
    // The caller receives the creation reference and must drop the attributes when done.
    vxl::CAttributes* attributes = new vxl::CAttributes(this);
    writeMaterialAttributes(material, attributes);
    return attributes;
}

void CNullDriver::materialFromAttributes(SMaterial& material, vxl::IAttributes* attributes)
{
    if (!attributes)
        return;
    // Position in this list equals the renderer index. The pointers borrow from renderers_, so no
    // renderer may be added or renamed before the call below returns.
    array<const char*> names;
    for (const RendererEntry& r : renderers_)
        names.push_back(r.Name.c_str());
    readMaterialAttributes(material, attributes, names.const_pointer(), names.size());
}

// ---------------------------------------------------------------- map state

void CNullDriver::resetMapState()
{
    if (mapMaterial_) {
        mapMaterial_->drop();
        mapMaterial_ = nullptr;
        // Marked as changed only if a material was actually set, so resetting twice does not
        // report a second change.
        mapChanged_ = 1;
    }
    mapCounters_[0] = mapCounters_[1] = 0;
    mapOverride_ = 0;
}

void CNullDriver::setMapMaterial(SMaterial* material)
{
    if (material != mapMaterial_) {
        // The new material is grabbed before the old one is dropped, so it survives even if the
        // old one held its last other reference. Null is accepted and clears the material.
        if (material)
            material->grab();
        if (mapMaterial_)
            mapMaterial_->drop();
        mapMaterial_ = material;
        mapChanged_ = 1;
    }
    // Cleared even when the same material is set again, so a repeated call still ends a colour
    // override.
    mapOverride_ = 0;
}

void CNullDriver::overrideMapColor(SColor32 colour)
{
    // The override lasts until the next applyMaterial, setMapMaterial or resetMapState, each of
    // which clears the flag; the colour itself stays stored.
    mapOverride_ = 1;
    mapOverrideColour_ = colour;
}

// ---------------------------------------------------------------- drawing fallbacks

void CNullDriver::drawPrimitives(const void*, uint32_t, const void*, uint32_t primitiveCount, uint32_t, uint32_t, uint32_t)
{
    // endFrame reports this sum, so a driver that replaces this method must add to
    // framePrimitives_ itself or its draws will be missing from the statistics.
    framePrimitives_ += primitiveCount;
}

void CNullDriver::drawPrimitives2D(const void*, uint32_t, const void*, uint32_t primitiveCount, uint32_t, uint32_t, uint32_t)
{
    framePrimitives_ += primitiveCount;
}

void CNullDriver::drawPrimitivesRaw(const void*, uint32_t, const void*, uint32_t primitiveCount, uint32_t, uint32_t, uint32_t)
{
    framePrimitives_ += primitiveCount;
}

void CNullDriver::drawTriangles(const S3DVertex* v, uint32_t n, const uint16_t* i, uint32_t t)
{
    drawPrimitives(v, n, i, t, VertexKindPlain, PRIMITIVE_TRIANGLES, IndexKind16);
}

void CNullDriver::drawTrianglesTwoCoords(const S3DVertex2TCoords* v, uint32_t n, const uint16_t* i, uint32_t t)
{
    drawPrimitives(v, n, i, t, VertexKindTwoCoords, PRIMITIVE_TRIANGLES, IndexKind16);
}

void CNullDriver::drawTrianglesTangents(const S3DVertexTangents* v, uint32_t n, const uint16_t* i, uint32_t t)
{
    drawPrimitives(v, n, i, t, VertexKindTangents, PRIMITIVE_TRIANGLES, IndexKind16);
}

void CNullDriver::drawFan(const S3DVertex* v, uint32_t n, const uint16_t* i, uint32_t t)
{
    // The count is in triangles here as well: a fan of 4 triangles uses 6 indices, where a list
    // uses 12.
    drawPrimitives(v, n, i, t, VertexKindPlain, PRIMITIVE_TRIANGLE_FAN, IndexKind16);
}

void CNullDriver::drawFanTwoCoords(const S3DVertex2TCoords* v, uint32_t n, const uint16_t* i, uint32_t t)
{
    drawPrimitives(v, n, i, t, VertexKindTwoCoords, PRIMITIVE_TRIANGLE_FAN, IndexKind16);
}

void CNullDriver::drawFanTangents(const S3DVertexTangents* v, uint32_t n, const uint16_t* i, uint32_t t)
{
    drawPrimitives(v, n, i, t, VertexKindTangents, PRIMITIVE_TRIANGLE_FAN, IndexKind16);
}

void CNullDriver::drawTriangle3D(const triangle3d<float>& t, SColor32 colour)
{
    drawLine3D(t.pointA, t.pointB, colour);
    drawLine3D(t.pointB, t.pointC, colour);
    drawLine3D(t.pointC, t.pointA, colour);
}

void CNullDriver::drawBox3D(const box3d<float>& box, SColor32 colour)
{
    vector3d<float> e[8];
    box.getCorners(e);
    // The first four pairs ring the odd corners, the next four the even ones, and the last four
    // join the rings. Each pair differs in one bit, such as 5 and 1 or 3 and 2, so the table
    // relies on getCorners numbering corners with one bit per axis.
    const int pairs[12][2] = {{5, 1}, {1, 3}, {3, 7}, {7, 5}, {0, 2}, {2, 6}, {6, 4}, {4, 0}, {1, 0}, {3, 2}, {7, 6}, {5, 4}};
    for (const auto& p : pairs)
        drawLine3D(e[p[0]], e[p[1]], colour);
}

void CNullDriver::drawImage(ITexture* texture, const position2di& position)
{
    if (!texture)
        return;
    const dimension2du& size = texture->sourceSize();
    drawImagePart(texture, position, recti(0, 0, static_cast<int32_t>(size.Width), static_cast<int32_t>(size.Height)), nullptr,
                  SColor32(0xFFFFFFFFu), false);
}

void CNullDriver::drawImageList(ITexture* texture, const array<position2di>& positions, const array<recti>& sourceRects,
                                const recti* clipRect, SColor32 colour, bool useAlpha)
{
    // Extra entries in the longer list are ignored.
    const uint32_t n = std::min(positions.size(), sourceRects.size());
    for (uint32_t i = 0; i < n; ++i)
        drawImagePart(texture, positions[i], sourceRects[i], clipRect, colour, useAlpha);
}

void CNullDriver::drawImageRun(ITexture* texture, const position2di& start, const array<recti>& sourceRects,
                               const array<int32_t>& indices, int32_t spacing, const recti* clipRect, SColor32 colour,
                               bool useAlpha)
{
    position2di at = start;
    for (int32_t k : indices) {
        // Indices outside the rectangle list are skipped.
        if (k < 0 || static_cast<uint32_t>(k) >= sourceRects.size())
            continue;
        const recti& r = sourceRects[static_cast<uint32_t>(k)];
        drawImagePart(texture, at, r, clipRect, colour, useAlpha);
        // Advances by the width drawn plus the spacing; skipped indices leave no gap. Two
        // rectangles 10 wide with spacing 2, starting at x = 5, land at 5 and 17.
        at.x += r.maxX - r.minX + spacing;
    }
}

void CNullDriver::fillRect(SColor32 colour, const recti& area, const recti* clipRect)
{
    fillRectGradient(area, colour, colour, colour, colour, clipRect);
}

void CNullDriver::drawRectOutline(const recti& r, SColor32 colour)
{
    drawLine2D(position2di(r.minX, r.minY), position2di(r.maxX, r.minY), colour);
    drawLine2D(position2di(r.maxX, r.minY), position2di(r.maxX, r.maxY), colour);
    drawLine2D(position2di(r.maxX, r.maxY), position2di(r.minX, r.maxY), colour);
    drawLine2D(position2di(r.minX, r.maxY), position2di(r.minX, r.minY), colour);
}

void CNullDriver::drawCircle2D(const position2di& centre, int32_t radius, SColor32 colour, int32_t segments)
{
    // Also keeps zero from reaching the division in point below.
    if (segments < 2)
        return;
    auto point = [&](int32_t i) {
        const float a = static_cast<float>(i) / static_cast<float>(segments) * 6.2831855f;
        // Sine and cosine in double, rounded to float, scaled in float.
        const float dx = static_cast<float>(radius) * static_cast<float>(std::sin(static_cast<double>(a)));
        const float dy = static_cast<float>(radius) * static_cast<float>(std::cos(static_cast<double>(a)));
        // Sine goes to x and cosine to y, so point 0 lies at centre.y + radius. With radius 10 and
        // 4 segments the offsets are (0, 10), (10, 0), (0, -10) and (-10, 0). Saturating first
        // keeps the float conversion defined for huge radii.
        return position2di(centre.x + saturatedInt(dx), centre.y + saturatedInt(dy));
    };
    position2di first = point(0), previous = first;
    for (int32_t i = 1; i < segments; ++i) {
        const position2di p = point(i);
        drawLine2D(p, previous, colour);
        previous = p;
    }
    // Closes the loop on the stored first point rather than computing a full turn, where float
    // rounding could miss it. Together with the loop this makes exactly `segments` lines.
    drawLine2D(previous, first, colour);
}

void CNullDriver::drawBuffer(const vxs::IMeshBuffer* buffer)
{
    if (!buffer)
        return;
    // A link is preferred; without one, because the buffer does not qualify or creation failed,
    // the raw arrays are submitted instead.
    if (SBufferLink* link = bufferLinkFor(buffer)) {
        drawBufferLink(link);
        return;
    }
    // Integer division drops an incomplete last triangle: 10 indices give 3 triangles.
    drawPrimitives(buffer->vertexArray(), buffer->vertexTotal(), buffer->indexArray(), buffer->indexTotal() / 3,
                   buffer->vertexKind(), PRIMITIVE_TRIANGLES, buffer->indexKind());
}

// ---------------------------------------------------------------- buffer links

bool CNullDriver::prefersBufferLink(const vxs::IMeshBuffer* buffer) const
{
    if (!buffer)
        return false;
    // A buffer qualifies if at least one of its two storage hints is non-zero and it has
    // minLinkVertices_ vertices or more.
    if (buffer->indexStorageHint() == 0 && buffer->vertexStorageHint() == 0)
        return false;
    return buffer->vertexTotal() >= minLinkVertices_;
}

SBufferLink* CNullDriver::bufferLinkFor(const vxs::IMeshBuffer* buffer)
{
    if (!buffer || !prefersBufferLink(buffer))
        return nullptr;
    const auto it = links_.find(buffer);
    if (it != links_.end())
        return it->second;
    // A failed creation is not recorded, so it is tried again the next time the buffer is drawn.
    SBufferLink* link = createBufferLink(buffer);
    if (link)
        links_[buffer] = link;
    return link;
}

void CNullDriver::ageBufferLinks()
{
    for (auto it = links_.begin(); it != links_.end();) {
        SBufferLink* link = it->second;
        // Step on before a possible delete, since deleteBufferLink erases this entry and would
        // invalidate the iterator.
        ++it;
        // The counter is raised before the test, so a link goes on the (bufferLinkMaxAge + 1)th
        // frame end after its counter was last zero.
        if (++link->FramesUnused > bufferLinkMaxAge)
            deleteBufferLink(link);
    }
}

void CNullDriver::deleteBufferLink(SBufferLink* link)
{
    if (!link)
        return;
    // The key is read from the link, so the erase has to come before the delete.
    links_.erase(link->MeshBuffer);
    delete link;
}

void CNullDriver::dropBufferLinkOf(const vxs::IMeshBuffer* buffer)
{
    const auto it = links_.find(buffer);
    if (it != links_.end())
        deleteBufferLink(it->second);
}

void CNullDriver::dropAllBufferLinks()
{
    // Each pass must remove the first entry for the loop to end, which holds as long as a link's
    // MeshBuffer equals the key it is stored under.
    while (!links_.empty())
        deleteBufferLink(links_.begin()->second);
}

// ---------------------------------------------------------------- program materials

int32_t CNullDriver::addProgramMaterial(const char*, const char*, uint32_t)
{
    EngineLog::write("Program materials are not supported by this driver", LogLevel::information);
    return -1;
}

char* CNullDriver::readProgram(vxl::IReadFile* file)
{
    // A null file yields null text, which is how an absent program is passed on.
    if (!file)
        return nullptr;
    const int32_t size = file->getSize();
    if (size < 0 || size > maxProgramBytes)
        return nullptr;
    // One extra byte holds the terminator. The caller owns the array and frees it with delete[].
    char* text = new char[static_cast<size_t>(size) + 1]();
    file->seek(0);
    const int32_t got = file->read(text, static_cast<uint32_t>(size));
    // Ends the text at the bytes actually read: if 100 were expected and 60 arrived, text[60] is
    // set. A failed read gives an empty string.
    text[got > 0 ? got : 0] = 0;
    return text;
}

int32_t CNullDriver::addProgramMaterialFromFiles(vxl::IReadFile* vertexProgram, vxl::IReadFile* pixelProgram, uint32_t base)
{
    char* vs = readProgram(vertexProgram);
    char* ps = readProgram(pixelProgram);
    // Either text may be null, and delete[] accepts that. The files remain the caller's to drop.
    const int32_t result = addProgramMaterial(vs, ps, base);
    delete[] vs;
    delete[] ps;
    return result;
}

namespace {

// Opens the two program paths; false (with the messages) when one fails.
bool openPrograms(vxl::IFileSystem* fs, const stringw& vertexPath, const stringw& pixelPath, vxl::IReadFile*& vertex,
                  vxl::IReadFile*& pixel)
{
    // Both outputs are set before anything can fail. An empty path is not an error and leaves its
    // file null.
    vertex = pixel = nullptr;
    if (!vertexPath.empty()) {
        vertex = fs ? fs->createAndOpenFile(vertexPath) : nullptr;
        if (!vertex) {
            EngineLog::writeWithHint("Could not open vertex shader program file", vertexPath, LogLevel::warning);
            return false;
        }
    }
    if (!pixelPath.empty()) {
        pixel = fs ? fs->createAndOpenFile(pixelPath) : nullptr;
        if (!pixel) {
            EngineLog::writeWithHint("Could not open pixel shader program file", pixelPath, LogLevel::warning);
            // Callers return at once on failure without dropping anything, so the vertex file
            // opened above has to be released here.
            if (vertex)
                vertex->drop();
            vertex = nullptr;
            return false;
        }
    }
    return true;
}

} // namespace

int32_t CNullDriver::addProgramMaterialFromPaths(const stringw& vertexProgram, const stringw& pixelProgram, uint32_t base)
{
    vxl::IReadFile *vertex, *pixel;
    if (!openPrograms(fileSystem_, vertexProgram, pixelProgram, vertex, pixel))
        return -1;
    // Both the opening failure above and a refused material give -1, so callers cannot tell them
    // apart by the result alone.
    const int32_t result = addProgramMaterialFromFiles(vertex, pixel, base);
    if (vertex)
        vertex->drop();
    if (pixel)
        pixel->drop();
    return result;
}

int32_t CNullDriver::addAsmMaterial(const char*, const char*, uint32_t)
{
    EngineLog::write("Shader materials not implemented yet in this driver, sorry.", LogLevel::information);
    return -1;
}

int32_t CNullDriver::addAsmMaterialFromPaths(const stringw& vertexProgram, const stringw& pixelProgram, uint32_t base)
{
    vxl::IReadFile *vertex, *pixel;
    if (!openPrograms(fileSystem_, vertexProgram, pixelProgram, vertex, pixel))
        return -1;
    // Follows the same route as addProgramMaterialFromPaths but ends in addAsmMaterial, which here
    // logs a message and returns -1.
    const int32_t result = addAsmMaterialFromFiles(vertex, pixel, base);
    if (vertex)
        vertex->drop();
    if (pixel)
        pixel->drop();
    return result;
}

int32_t CNullDriver::addAsmMaterialFromFiles(vxl::IReadFile* vertexProgram, vxl::IReadFile* pixelProgram, uint32_t base)
{
    char* vs = readProgram(vertexProgram);
    char* ps = readProgram(pixelProgram);
    const int32_t result = addAsmMaterial(vs, ps, base);
    delete[] vs;
    delete[] ps;
    return result;
}

} // namespace vxr
} // namespace vxe
