#pragma once
// The graphics of the map elements: markers at a point (the position
// arrow "gps_arrow" among them), the accuracy circle of an area and the
// highlight of map objects, built as engine batches in 16.16 fixed-point
// vertices. Materials come from the current map view's style by name; a
// style without them gives built-in colours, or the marker pictures of the
// program's resources.
//
// Ids: every batch built for a call carries the id the call gives; that is
// the id a pick on the dynamic layer answers (the map screen keeps the
// object's index in its low 24 bits).
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "System/MapInterfaces.h"
#include "engine/numbers/fixed_geometry.h"

namespace vxe {
namespace vxrender {
class IGraphics;
class CBasicMaterial;
class MapCamera;
} // namespace vxrender
} // namespace vxe

namespace nvCarto {
class QCartoView;
}

namespace Cartography {

// An engine graphic as the map elements hold it; the map view takes it over
// when the graphic is shown (Take), else it goes with the holder.
class EngineGraphics : public IDynamicGraphics {
public:
    explicit EngineGraphics(vxe::vxrender::IGraphics* graphics) : graphics_(graphics) {}
    ~EngineGraphics() override;
    EngineGraphics(const EngineGraphics&) = delete;
    EngineGraphics& operator=(const EngineGraphics&) = delete;
    vxe::vxrender::IGraphics* Get() const { return graphics_; }
    vxe::vxrender::IGraphics* Take();

private:
    vxe::vxrender::IGraphics* graphics_;
};

// Built-in colours (ARGB).
constexpr uint32_t kHighlightColour = 0xFFFF601Cu;
constexpr uint32_t kMarkerOuterColour = 0xFF42702Cu;
constexpr uint32_t kMarkerInnerColour = 0xFFFFFFFFu;
constexpr uint32_t kAccuracyFillColour = 0x1E4F963Du;
constexpr uint32_t kAccuracyOutlineColour = 0x804F963Du;

// A plain material of one colour (its count starts at 0).
vxe::vxrender::CBasicMaterial* PlainMaterial(uint32_t argb);
// A material of the style is absent when its id is -1.
bool IsAbsentMaterial(const vxe::vxrender::CBasicMaterial* material);
// Gives a material batch the material; a batch set every child, to any depth.
void ApplyMaterial(vxe::vxrender::IGraphics* graphic, vxe::vxrender::CBasicMaterial* material);

// The segment count of a disc: 180 without a segment length, else the
// circumference in segments, kept within 4 and 180, plus 1.
int32_t DiscSegments(float radius, float segmentLength);
// A filled disc (a fan over n + 1 rim vertices and a strip along the rim)
// or its closed outline, about a centre in scene units.
vxe::vxrender::IGraphics* BuildDiscGraphic(uint32_t id, const vxe::vector2d<vxe::fixed>& centre, vxe::fixed radius,
                                           vxe::vxrender::CBasicMaterial* material, bool outlineOnly,
                                           vxe::vxrender::MapCamera* camera);
// A filled triangle and its outline, its tip 2 sizes from the centre in
// -y, turned by the direction (degrees); centre and size in 16.16.
vxe::vxrender::IGraphics* BuildArrowGraphic(uint32_t id, int32_t cx, int32_t cy, int32_t size, int32_t direction,
                                            vxe::vxrender::CBasicMaterial* material);
// Turns a 16.16 point about a centre by degrees.
void TurnPoint16(int32_t& x, int32_t& y, int32_t cx, int32_t cy, double degrees);

class DynamicGraphicsFactory : public IDynamicGraphicsFactory {
public:
    static constexpr int32_t kNoDirection = 0x7FFFFFFF;

    // The map view whose style and camera the graphics follow (the map
    // screen's); without one the built-in colours and sizes serve.
    using ViewSource = std::function<nvCarto::QCartoView*()>;
    explicit DynamicGraphicsFactory(ViewSource view = ViewSource()) : view_(std::move(view)) {}
    void SetViewSource(ViewSource view) { view_ = std::move(view); }

    // Results belong to the caller; null where nothing is built.
    vxe::vxrender::IGraphics* CreateObjectGraphics(const QString& name, int32_t id, const System::ISpatialObjectPtr& object);
    vxe::vxrender::IGraphics* CreateAreaGraphics(const QString& name, int32_t id, const System::SpatialRect& rect);
    vxe::vxrender::IGraphics* CreateMarkerGraphics(const QString& name, int32_t id, const System::SpatialPoint& point,
                                                   int32_t direction);
    // The markers of a list as one sprite list of the marker's picture,
    // each point tagged with its index; null for no markers or the
    // position arrow.
    vxe::vxrender::IGraphics* CreateMarkerListGraphics(const QString& name, const std::vector<ListMarker>& markers);

    // The map elements' side.
    IDynamicGraphicsPtr CreateLine(const std::string& style, int flags, const System::ISpatialObjectPtr& geometry) override;
    IDynamicGraphicsPtr CreateMarker(const std::string& style, int index, const System::SpatialPoint& point,
                                     int priority) override;
    IDynamicGraphicsPtr CreateMarkers(const std::string& style, const std::vector<ListMarker>& markers, int priority) override;
    IDynamicGraphicsPtr CreateStyled(const std::string& style, int flags, const System::ISpatialObjectPtr& area) override;
    IDynamicGraphicsPtr CreateSprite(const std::string& sprite, int flags, const System::SpatialPoint& point,
                                     int rotation) override;

    // A length on the screen (metres) as a scene length through the view's
    // camera; 0 without one.
    static vxe::fixed ScreenToScene(vxe::vxrender::MapCamera* camera, float metres);

private:
    nvCarto::QCartoView* View() const;
    vxe::vxrender::MapCamera* Camera() const;
    vxe::vxrender::CBasicMaterial* StyleMaterial(const QString& name) const;
    // A marker's material: the style's, else the program's picture of the
    // name (a new material, its count at 0), else what the style gave.
    vxe::vxrender::CBasicMaterial* SpriteMaterial(const QString& name) const;

    ViewSource view_;
};

} // namespace Cartography
