/*
 * Turns style names and map geometry into engine graphics: highlighted map objects, accuracy
 * discs, position arrows and sprites. The CreateLine, CreateMarker, CreateMarkers, CreateStyled
 * and CreateSprite entry points call a graphics builder and wrap a non-null result in an
 * EngineGraphics, which owns it until Take. Integer map units pass through ToScene and end up in
 * the vertices as 16.16 numbers. Materials are looked up by name in the current view; where one is
 * absent, a plain colour or a bundled picture may stand in. Sizes that depend on the screen come
 * from the view's camera.
 */
#include "cartography/dynamic_graphics.h"

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "System/ComponentBase.h"
#include "System/ResourcePath.h"
#include "System/ScreenInterfaces.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "core/Theme.h"
#include "engine/numbers/map_camera.h"
#include "maprender/batches.h"
#include "maprender/map_graphics.h"
#include "maprender/render_material.h"
#include "mapscene/scene_context.h"

namespace Cartography {

namespace dynamic_graphics {
namespace {

using vxe::fixed;
using vxe::vxrender::CBasicMaterial;
using vxe::vxrender::IGraphics;

// Integer map units per scene unit of the open project (1 while none is).
float UnitScale() { return MapProjectComponent::MapUnitScale > 0.0f ? MapProjectComponent::MapUnitScale : 1.0f; }

// The division runs in double, so a large coordinate loses precision at the final step to float
// and not before. With 100 map units per scene unit, 1000 becomes 10.0.
fixed ToScene(int64_t mapUnits) { return fixed::fromFloat(static_cast<float>(static_cast<double>(mapUnits) / UnitScale())); }

// Applies a material to every graphic a batch set visits.
struct EStyler : vxe::vxrender::IGraphicsEnumerator {
    explicit EStyler(CBasicMaterial* m) : material(m) {}
    bool setVertexStream(vxe::vxrender::SVertexStream*, IGraphics*) override { return true; }
    bool setIndexStream(vxe::vxrender::SIndexStream*, IGraphics*) override { return true; }
    bool beginGraphic(IGraphics* graphic) override
    {
        ApplyMaterial(graphic, material);
        return true;
    }
    bool visitRun(const vxe::vxrender::SPrimitiveRun&) override { return true; }
    CBasicMaterial* material;
};

// A batch over 16.16 vertices (pairs) with the given runs.
vxe::vxrender::CVertexMaterialBatch* VertexBatch(uint32_t id, const std::vector<int32_t>& xy,
                                                  std::initializer_list<vxe::vxrender::SPrimitiveRun> runs,
                                                  CBasicMaterial* material)
{
    auto* runArray = new vxe::vxrender::SPrimitiveRun[runs.size()];
    std::copy(runs.begin(), runs.end(), runArray);
    auto* batch = new vxe::vxrender::CVertexMaterialBatch(id, runArray, static_cast<int32_t>(runs.size()), material);
    auto* bytes = new uint8_t[xy.size() * 4];
    std::memcpy(bytes, xy.data(), xy.size() * 4);
    batch->vertices.setData(bytes, static_cast<int32_t>(xy.size() / 2), 0);
    // The bounds are computed from the stored vertices, so this has to follow setData.
    batch->ComputeBounds(batch->vertices);
    return batch;
}

// Fallback pictures for SpriteMaterial, used when the view has no material under the marker's
// name. The suffix is appended to a resource folder named after the current size class.
const struct {
    const char* name;
    const char* suffix;
} kMarkerPictures[] = {
    {"org_single_marker", "/Directory/FirmOnMap.png"},
    {"org_multi_marker", "/Directory/FirmOnMapMulti.png"},
    {"bus_marker", "/Directory/BusOnMap.png"},
};

} // namespace
} // namespace dynamic_graphics

using dynamic_graphics::ToScene;

// Frees the graphic unless Take has already released it, in which case the pointer is null and
// delete does nothing.
EngineGraphics::~EngineGraphics() { delete graphics_; }

// Passes ownership to the caller, who must now delete the graphic or give it to an owner. A second
// call returns null.
vxe::vxrender::IGraphics* EngineGraphics::Take()
{
    vxe::vxrender::IGraphics* g = graphics_;
    graphics_ = nullptr;
    return g;
}

// Allocates a new material at each call, so the caller has to attach it to a graphic or delete it,
// as CreateObjectGraphics does when nothing took it.
vxe::vxrender::CBasicMaterial* PlainMaterial(uint32_t argb)
{
    auto* m = new vxe::vxrender::CMaterial(0, 0, 0);
    m->colours.fill(1, argb);
    return m;
}

// A lookup can fail in two ways: with a null pointer, or with a material whose first id word is
// 0xFFFFFFFF. Callers test here instead of comparing with null, otherwise the second kind would
// suppress their fallback.
bool IsAbsentMaterial(const vxe::vxrender::CBasicMaterial* material)
{
    if (!material)
        return true;
    uint32_t id[2] = {0, 0};
    material->getId(id);
    return id[0] == 0xFFFFFFFFu;
}

// Finds the batches behind a graphic and sets their material: a set is walked child by child, a
// batch is set directly, and a map object is unwrapped to its inner graphic. Null and graphics of
// other kinds are left as they are.
void ApplyMaterial(vxe::vxrender::IGraphics* graphic, vxe::vxrender::CBasicMaterial* material)
{
    if (!graphic)
        return;
    if (auto* set = dynamic_cast<vxe::vxrender::CBatchSet*>(graphic)) {
        dynamic_graphics::EStyler styler(material);
        for (vxe::vxrender::IGraphics* child : set->children)
            styler.beginGraphic(child);
        return;
    }
    if (auto* batch = dynamic_cast<vxe::vxrender::CMaterialBatch*>(graphic)) {
        batch->setMaterial(material);
        return;
    }
    // A map object handed out by the view: its own graphic.
    if (auto* object = dynamic_cast<vxe::vxrender::CGraphicsObject*>(graphic))
        ApplyMaterial(object->inner, material);
}

// Gives the number of rim points for BuildDiscGraphic, one more than the number of chords because
// the first point is repeated to close the circle. Radius 10 with chords of length 1 gives 62.83,
// cut to 62 chords and returned as 63. The chord count is held between 4 and 180.
int32_t DiscSegments(float radius, float segmentLength)
{
    // Written as a negated comparison so that NaN is caught along with zero and negative lengths.
    if (!(segmentLength > 0.0f))
        return 180;
    const double ratio = 6.283 * static_cast<double>(radius) / static_cast<double>(segmentLength);
    // The limits are tested on the double before the cast, because a huge ratio would not fit in
    // an int32_t.
    const int32_t n = ratio >= 180.0 ? 180 : (ratio <= 4.0 ? 4 : static_cast<int32_t>(ratio));
    return std::clamp(n, 4, 180) + 1;
}

void TurnPoint16(int32_t& x, int32_t& y, int32_t cx, int32_t cy, double degrees)
{
    // Radians in 16.16 by the engine's factor: 2 pi in 16.16 times 183, >> 16.
    const double radians = degrees * 1149.0 / 65536.0;
    // Sine and cosine become 16.16 integers, so a product with a 16.16 offset needs 64 bits and a
    // shift by 16 to return to scale. Both offsets are taken before x is written, since x and y
    // are references to the caller's point.
    const int64_t c = static_cast<int64_t>(std::cos(radians) * 65536.0);
    const int64_t s = static_cast<int64_t>(std::sin(radians) * 65536.0);
    const int64_t dx = static_cast<int64_t>(x) - cx, dy = static_cast<int64_t>(y) - cy;
    x = static_cast<int32_t>(cx + ((dx * c) >> 16) - ((dy * s) >> 16));
    y = static_cast<int32_t>(cy + ((dx * s) >> 16) + ((dy * c) >> 16));
}

// Builds n + 1 vertices, starting at the point one radius below centre.y in value and turning that
// offset around the centre. Vertices 0, 1 and n coincide: vertex 1 has angle 0, and vertex n
// repeats the start exactly, so rounding in the sine and cosine leaves no gap. With n = 5,
// vertices 1 to 4 lie at 0, 90, 180 and 270 degrees.
vxe::vxrender::IGraphics* BuildDiscGraphic(uint32_t id, const vxe::vector2d<vxe::fixed>& centre, vxe::fixed radius,
                                           vxe::vxrender::CBasicMaterial* material, bool outlineOnly,
                                           vxe::vxrender::MapCamera* camera)
{
    float segment = 0.0f;
    // The chord length is three screen dots converted to scene length, so a disc gets more points
    // as it grows on the screen. Without a camera the length stays 0 and DiscSegments falls back
    // to 180 points.
    if (camera && camera->mapUnit)
        segment = camera->mapUnit->convert(vxe::fixed::fromFloat(3.0f)).toFloat() * 0.001f;
    const int32_t n = DiscSegments(radius.toFloat(), segment);
    std::vector<int32_t> xy(static_cast<size_t>(n + 1) * 2);
    const vxe::fixed x0 = centre.x, y0 = centre.y - radius;
    for (int32_t k = 0; k <= n; ++k) {
        vxe::fixed x = x0, y = y0;
        if (k >= 1 && k < n) {
            const double a = (k - 1) * 360.0 / (n - 1) * 3.14159265358979323846 / 180.0;
            const vxe::fixed c = vxe::fixed::fromFloat(static_cast<float>(std::cos(a)));
            const vxe::fixed s = vxe::fixed::fromFloat(static_cast<float>(std::sin(a)));
            const vxe::fixed dx = x0 - centre.x, dy = y0 - centre.y;
            x = centre.x + dx * c - dy * s;
            y = centre.y + dx * s + dy * c;
        }
        xy[2 * k] = x.toFixed16();
        xy[2 * k + 1] = y.toFixed16();
    }
    const uint32_t count = static_cast<uint32_t>(n + 1);
    if (outlineOnly)
        return dynamic_graphics::VertexBatch(id, xy, {{2, 0, count}}, material);
    // The second run starts at vertex 1 and covers n vertices, leaving out the duplicate start at
    // vertex 0.
    return dynamic_graphics::VertexBatch(id, xy, {{5, 0, count}, {1, 1, static_cast<uint32_t>(n)}}, material);
}

vxe::vxrender::IGraphics* BuildArrowGraphic(uint32_t id, int32_t cx, int32_t cy, int32_t size, int32_t direction,
                                            vxe::vxrender::CBasicMaterial* material)
{
    // For size 100 around the origin the corners are (0, -200), (-100, 100) and (100, 100). Their
    // average is the centre itself, so the arrow turns about its middle. Direction 0 leaves the
    // tip towards smaller y.
    int32_t p[6] = {cx, cy - 2 * size, cx - size, cy + size, cx + size, cy + size};
    for (int i = 0; i < 3; ++i)
        TurnPoint16(p[2 * i], p[2 * i + 1], cx, cy, direction);
    return dynamic_graphics::VertexBatch(id, std::vector<int32_t>(p, p + 6), {{6, 0, 3}, {2, 0, 3}}, material);
}

// ---------------------------------------------------------------- factory

nvCarto::QCartoView* DynamicGraphicsFactory::View() const { return view_ ? view_() : nullptr; }

vxe::vxrender::MapCamera* DynamicGraphicsFactory::Camera() const
{
    nvCarto::QCartoView* view = View();
    return view ? view->GetCamera() : nullptr;
}

vxe::vxrender::CBasicMaterial* DynamicGraphicsFactory::StyleMaterial(const QString& name) const
{
    nvCarto::QCartoView* view = View();
    return view ? view->GetStyleMaterial(name.toStdString()) : nullptr;
}

// Returns zero when the camera or either of its units is missing, so a caller that needs a usable
// size must check the camera first.
vxe::fixed DynamicGraphicsFactory::ScreenToScene(vxe::vxrender::MapCamera* camera, float metres)
{
    if (!camera || !camera->screenUnit || !camera->mapUnit)
        return vxe::fixed();
    // Metres on the screen to dots, dots to metres on the ground at the
    // camera's scale, and those to scene lengths.
    const vxe::fixed dots = camera->screenUnit->convert(vxe::fixed::fromFloat(metres));
    return camera->mapUnit->convert(dots) * vxe::fixed::fromFloat(0.001f);
}

vxe::vxrender::IGraphics* DynamicGraphicsFactory::CreateObjectGraphics(const QString& name, int32_t id,
                                                                      const System::ISpatialObjectPtr& object)
{
    if (!object)
        return nullptr;
    // A proxy names objects already on the map by layer code and ids, so their graphics are
    // fetched from the view and grouped, not built from geometry.
    if (auto* proxy = dynamic_cast<SpatialObjectProxy*>(object.get())) {
        nvCarto::QCartoView* view = View();
        if (!view || proxy->Ids().isEmpty())
            return nullptr;
        // A single object lends its own id to the set when the caller gave none: ids {42} with id
        // 0 yield 42. With several objects, id -1 becomes 0, and a positive id is used as given.
        const uint32_t setId = proxy->Ids().size() == 1 && id < 1 ? proxy->Ids().front() : static_cast<uint32_t>(std::max(id, 0));
        auto* set = new vxe::vxrender::CBatchSet(setId, static_cast<uint32_t>(proxy->Ids().size()));
        for (uint32_t objectId : proxy->Ids())
            set->addChild(view->FindObjectGraphics(proxy->LayerCode().c_str(), objectId));
        if (set->children.empty()) {
            delete set;
            return nullptr;
        }
        set->ComputeBounds();
        vxe::vxrender::CBasicMaterial* material = StyleMaterial(name);
        vxe::vxrender::CBasicMaterial* plain = IsAbsentMaterial(material) ? PlainMaterial(kHighlightColour) : nullptr;
        ApplyMaterial(set, plain ? plain : material);
        // A reference count of zero after ApplyMaterial means no batch took the plain material, so
        // it would leak if it were not deleted here.
        if (plain && plain->referenceCount == 0)
            delete plain;
        return set;
    }
    if (dynamic_cast<System::SpatialObject*>(object.get()))
        return CreateAreaGraphics(name, id, object->GetRect());
    return nullptr;
}

vxe::vxrender::IGraphics* DynamicGraphicsFactory::CreateAreaGraphics(const QString& name, int32_t id,
                                                                    const System::SpatialRect& rect)
{
    // A rectangle shrunk to one point is drawn as a marker. Direction 0 is passed, not
    // kNoDirection, so "gps_arrow" comes out as an arrow here and not as discs.
    if (rect.x1 == rect.x2 && rect.y1 == rect.y2)
        return CreateMarkerGraphics(name, id, System::SpatialPoint(rect.x1, rect.y1), 0);
    if (name != QLatin1String("accuracy"))
        return nullptr;
    // The radius is half the width; the height affects just the centre. Widening to 64 bits keeps
    // the subtraction from overflowing: x from 1000 to 3000 gives a radius of 1000 and a centre of
    // 2000.
    const int64_t r = std::llabs(static_cast<int64_t>(rect.x2) - rect.x1) / 2;
    const vxe::fixed radius = ToScene(r);
    const vxe::vector2d<vxe::fixed> centre(ToScene((static_cast<int64_t>(rect.x1) + rect.x2) / 2),
                                           ToScene((static_cast<int64_t>(rect.y1) + rect.y2) / 2));
    vxe::vxrender::MapCamera* camera = Camera();
    // Smaller than 7 mm on the screen: nothing to draw.
    if (camera && radius < ScreenToScene(camera, 0.007f))
        return nullptr;
    vxe::vxrender::CBasicMaterial* fill = StyleMaterial(name);
    vxe::vxrender::CBasicMaterial* outline = StyleMaterial(name + ":contour_only");
    // The fill decides for both materials, so a styled outline is not combined with the default
    // fill.
    if (IsAbsentMaterial(fill)) {
        fill = PlainMaterial(kAccuracyFillColour);
        outline = PlainMaterial(kAccuracyOutlineColour);
    }
    auto* set = new vxe::vxrender::CBatchSet(static_cast<uint32_t>(id), 2);
    set->addChild(BuildDiscGraphic(static_cast<uint32_t>(id), centre, radius, fill, false, camera));
    set->addChild(BuildDiscGraphic(static_cast<uint32_t>(id), centre, radius, outline, true, camera));
    set->ComputeBounds();
    return set;
}

// Draws "gps_arrow" as three stacked shapes and any other name as a one-vertex sprite. The
// direction matters for the arrow alone; sprites ignore it.
vxe::vxrender::IGraphics* DynamicGraphicsFactory::CreateMarkerGraphics(const QString& name, int32_t id,
                                                                      const System::SpatialPoint& point, int32_t direction)
{
    const vxe::vector2d<vxe::fixed> at(ToScene(point.x), ToScene(point.y));
    const uint32_t tag = static_cast<uint32_t>(id);
    if (name == QLatin1String("gps_arrow")) {
        vxe::vxrender::MapCamera* camera = Camera();
        vxe::fixed s = ToScene(1000);
        const auto converter = System::NVComponentBase::Resolve<System::ILMUConvertor>();
        // The size on the screen shrinks as the converter's scale grows: scale 1 gives 1.75 mm,
        // scale 2 gives 0.875 mm. Without a camera or a positive scale, the size stays at 1000 map
        // units.
        if (camera && converter && converter->GetScale() > 0.0)
            s = ScreenToScene(camera, static_cast<float>(1.75 / converter->GetScale() * 0.001));
        vxe::vxrender::CBasicMaterial* outer = StyleMaterial(name + ":outer");
        vxe::vxrender::CBasicMaterial* inner = StyleMaterial(name + ":inner");
        if (IsAbsentMaterial(outer)) {
            outer = PlainMaterial(kMarkerOuterColour);
            inner = PlainMaterial(kMarkerInnerColour);
        }
        auto* set = new vxe::vxrender::CBatchSet(tag, 3);
        // With no known direction the marker is a ring: discs of 1.2, 1.0 and 0.8 times the size,
        // alternating the outer and inner materials.
        if (direction == kNoDirection) {
            set->addChild(BuildDiscGraphic(tag, at, s * vxe::fixed::fromFloat(1.2f), outer, false, camera));
            set->addChild(BuildDiscGraphic(tag, at, s, inner, false, camera));
            set->addChild(BuildDiscGraphic(tag, at, s * vxe::fixed::fromFloat(0.8f), outer, false, camera));
        } else {
            const int32_t cx = at.x.toFixed16(), cy = at.y.toFixed16(), s16 = s.toFixed16();
            set->addChild(BuildArrowGraphic(tag, cx, cy, s16, direction, outer));
            // The product is taken in 64 bits because a 16.16 size times 85 passes the int32_t
            // range at about 385 scene units.
            set->addChild(BuildArrowGraphic(tag, cx, cy, static_cast<int32_t>((static_cast<int64_t>(s16) * 85) / 100), direction, inner));
            set->addChild(BuildArrowGraphic(tag, cx, cy, s16 / 2, direction, outer));
        }
        set->ComputeBounds();
        return set;
    }

    auto* sprite = new vxe::vxrender::CVertexSpriteBatch(tag, new vxe::vxrender::SPrimitiveRun[1]{{16, 0, 1}}, 1, nullptr);
    auto* bytes = new uint8_t[8];
    const int32_t xy[2] = {at.x.toFixed16(), at.y.toFixed16()};
    std::memcpy(bytes, xy, 8);
    sprite->vertices.setData(bytes, 1, 0);
    sprite->ComputeBounds(sprite->vertices);
    sprite->setMaterial(SpriteMaterial(name));
    return sprite;
}

vxe::vxrender::IGraphics* DynamicGraphicsFactory::CreateMarkerListGraphics(const QString& name, const std::vector<ListMarker>& markers)
{
    // "gps_arrow" is refused because it is a set of shapes, while a list shares one sprite
    // material among all its points.
    if (markers.empty() || name == QLatin1String("gps_arrow"))
        return nullptr;
    std::vector<int32_t> xy;
    std::vector<uint32_t> tags;
    xy.reserve(markers.size() * 2);
    tags.reserve(markers.size());
    // The two vectors run in parallel: tags[i] belongs to the point at xy[2 * i] and xy[2 * i +
    // 1]. Both live only until this method returns.
    for (const ListMarker& m : markers) {
        xy.push_back(ToScene(m.point.x).toFixed16());
        xy.push_back(ToScene(m.point.y).toFixed16());
        tags.push_back(static_cast<uint32_t>(m.index));
    }
    return new vxe::vxrender::CSpriteListBatch(xy.data(), tags.data(), static_cast<uint32_t>(tags.size()), SpriteMaterial(name));
}

// Prefers the view's style and then tries the bundled picture for the name. If the name is not
// listed, or the picture or its texture cannot be made, the absent material is returned unchanged,
// so the result may be null.
vxe::vxrender::CBasicMaterial* DynamicGraphicsFactory::SpriteMaterial(const QString& name) const
{
    vxe::vxrender::CBasicMaterial* material = StyleMaterial(name);
    if (!IsAbsentMaterial(material))
        return material;
    nvCarto::QCartoView* view = View();
    if (!view)
        return material;
    for (const auto& p : dynamic_graphics::kMarkerPictures) {
        if (name != QLatin1String(p.name))
            continue;
        const QString path = System::GetResourcePath(QStringLiteral(":/") + Core::SizeClassName + QLatin1String(p.suffix));
        const QImage picture(path);
        if (picture.isNull())
            break;
        vxe::vxr::ITexture* texture = view->TextureFromImage(picture, path);
        if (!texture)
            break;
        auto* textured = new vxe::vxrender::CTextureMaterial(0, 0, 0);
        vxe::vxrender::STextureEntry entry(0, texture, 0x8000, 0x8000);
        textured->textures.setEntries(&entry, 1);
        return textured;
    }
    return material;
}

// The flags value is passed on as the id of the graphic. A null result means there was nothing to
// draw, so callers must test it.
IDynamicGraphicsPtr DynamicGraphicsFactory::CreateLine(const std::string& style, int flags,
                                                       const System::ISpatialObjectPtr& geometry)
{
    vxe::vxrender::IGraphics* g = CreateObjectGraphics(QString::fromStdString(style), flags, geometry);
    return g ? IDynamicGraphicsPtr(new EngineGraphics(g)) : IDynamicGraphicsPtr();
}

// Passes kNoDirection, so "gps_arrow" made this way is the ring of discs; the last argument is
// ignored.
IDynamicGraphicsPtr DynamicGraphicsFactory::CreateMarker(const std::string& style, int index, const System::SpatialPoint& point,
                                                         int)
{
    vxe::vxrender::IGraphics* g = CreateMarkerGraphics(QString::fromStdString(style), index, point, kNoDirection);
    return g ? IDynamicGraphicsPtr(new EngineGraphics(g)) : IDynamicGraphicsPtr();
}

IDynamicGraphicsPtr DynamicGraphicsFactory::CreateMarkers(const std::string& style, const std::vector<ListMarker>& markers, int)
{
    vxe::vxrender::IGraphics* g = CreateMarkerListGraphics(QString::fromStdString(style), markers);
    return g ? IDynamicGraphicsPtr(new EngineGraphics(g)) : IDynamicGraphicsPtr();
}

IDynamicGraphicsPtr DynamicGraphicsFactory::CreateStyled(const std::string& style, int flags,
                                                         const System::ISpatialObjectPtr& area)
{
    if (!area)
        return IDynamicGraphicsPtr();
    vxe::vxrender::IGraphics* g = CreateObjectGraphics(QString::fromStdString(style), flags, area);
    return g ? IDynamicGraphicsPtr(new EngineGraphics(g)) : IDynamicGraphicsPtr();
}

// Here the rotation reaches the builder as the direction, which lets "gps_arrow" point somewhere;
// flags again serves as the id.
IDynamicGraphicsPtr DynamicGraphicsFactory::CreateSprite(const std::string& sprite, int flags, const System::SpatialPoint& point,
                                                         int rotation)
{
    vxe::vxrender::IGraphics* g = CreateMarkerGraphics(QString::fromStdString(sprite), flags, point, rotation);
    return g ? IDynamicGraphicsPtr(new EngineGraphics(g)) : IDynamicGraphicsPtr();
}

} // namespace Cartography
