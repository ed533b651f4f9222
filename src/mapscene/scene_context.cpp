/*
 * Builds and drives one view of a map project. The constructor reads the project's settings, makes
 * the camera, then the space manager that draws and loads through it, then the snapshot, dynamic
 * layers, symbols and selection, and starts the space manager last. A frame is beginFrame(),
 * drawFrame() and endFrame(). The view and camera methods convert between the caller's floats or
 * pixels and the camera's fixed-point state, which is where position, scale and rotation are kept.
 * shutdown() stops loading and makes the screen and map point methods refuse; the destructor takes
 * the parts down in an order their raw pointers depend on.
 */
#include "mapscene/scene_context.h"

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/driver/device.h"
#include "engine/numbers/camera_settings.h"
#include "engine/scene/scene_manager.h"
#include "engine/softrender/render_interface.h"
#include "maprender/dynamic_layers.h"
#include "maprender/map_context.h"
#include "maprender/map_graphics.h"
#include "maprender/map_project_format.h"
#include "maprender/space_manager.h"
#include "maprender/text_renderer.h"
#include "maprender/vx_provider.h"
#include "mapscene/view_snapshot.h"
#include "mapscene/vxs_makers.h"
#include "stylelib/symbol_container.h"

namespace vxe {

namespace scene_context {
namespace {

constexpr double kDegreesPerRadian = 57.29577951308232;

fixed F(float v) { return fixed::fromFloat(v); }

// A setting beyond the end of the list reads as 0, so a short list or a view without a map needs
// no special case.
float setting(const std::vector<float>& s, uint32_t index) { return index < s.size() ? s[index] : 0.0f; }

// The integer part of a real read from the project, held to the integer
// range (0 for a value that is not a number).
int32_t truncated(float v)
{
    // Only a value that is not a number differs from itself.
    if (!(v == v))
        return 0;
    // As a float this constant rounds to 2147483648, so the test catches the first value that no
    // longer fits; casting such a value would be undefined.
    if (v >= 2147483647.0f)
        return INT32_MAX;
    if (v <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The camera's height limit is process-wide: it is off while at least one
// view asks for it, and gets back the value it had before the first.
struct LimitSwitch {
    int32_t views = 0;
    fixed saved;
};
LimitSwitch& limitSwitch()
{
    // One instance serves all views of the process. The count is a plain integer without a lock,
    // so views must switch the limit from one thread.
    static LimitSwitch s;
    return s;
}

} // namespace
} // namespace scene_context

using scene_context::F;

CNVMSceneContext::CNVMSceneContext(vxrender::ICameraHost* cameraHost, vxrender::ISpaceCallback* spaceCallback,
                                   CNVMMapContext* mapContext, vxr::IRenderDevice* device)
    : mapContext_(mapContext), device_(device)
{
    // The device, video driver and scene manager are each grabbed here and dropped in the
    // destructor in reverse order.
    if (device_)
        device_->grab();
    videoDriver_ = device_ ? device_->videoDriver() : nullptr;
    if (videoDriver_)
        videoDriver_->grab();
    // The map's nodes are built through the device's scene manager.
    sceneManager_ = device_ ? device_->sceneGraph() : nullptr;
    if (sceneManager_) {
        sceneManager_->grab();
        vxs::installMapNodeMakers(sceneManager_);
    }
    // Null when there is no driver or the driver does not implement IRender, hence the test before
    // the text renderer is set.
    render_ = dynamic_cast<vxrender::IRender*>(videoDriver_);

    // Stands in for the settings when no map is open; it outlives the reference bound to it below.
    static const std::vector<float> none;
    const std::vector<float>& s = mapContext_ && mapContext_->map() ? mapContext_->map()->settings() : none;
    using namespace mapfile;
    const vxl::recti viewport = videoDriver_ ? videoDriver_->viewRect() : vxl::recti();
    const float dpi = videoDriver_ ? videoDriver_->dotsPerInch() : 96.0f;
    // The fraction is cut off after scaling: a setting of 2.5 gives 2500, one of 0.0015 gives 1.
    const int32_t distanceScale = scene_context::truncated(scene_context::setting(s, kSettingsDistanceScale) * 1000.0f);
    // Six settings in a row: the first three make one corner of the box, the next three the
    // opposite one.
    const box3d<fixed> bounds({F(scene_context::setting(s, kSettingsBox)), F(scene_context::setting(s, kSettingsBox + 1)),
                               F(scene_context::setting(s, kSettingsBox + 2))},
                              {F(scene_context::setting(s, kSettingsBox + 3)), F(scene_context::setting(s, kSettingsBox + 4)),
                               F(scene_context::setting(s, kSettingsBox + 5))});
    const vector3d<fixed> start(F(scene_context::setting(s, kSettingsStart)), F(scene_context::setting(s, kSettingsStart + 1)),
                                F(scene_context::setting(s, kSettingsStart + 2)));
    camera_ = new vxrender::MapCamera(cameraHost, rect<int>(viewport.minX, viewport.minY, viewport.maxX, viewport.maxY),
                                      F(dpi), distanceScale, bounds, start);

    // The renderer keeps the text renderer.
    if (render_ && !render_->getTextRenderer())
        render_->setTextRenderer(new vxrender::CTextRenderer);

    spaceManager_ = new vxrender::CSpaceManager(render_, camera_, spaceCallback);
    if (mapContext_ && mapContext_->map()) {
        // The provider shares the map's file, worker thread and read lock. The destructor here
        // does not delete it, as the space manager's registry does that.
        contentProvider_ = new vxrender::CVXProvider(mapContext_->map()->file(), mapContext_->thread(), spaceManager_->map(),
                                                     vxrender::VXLayerFactory(), mapContext_->map()->readLock());
        spaceManager_->addContentProvider(contentProvider_);
    }
    spaceManager_->setSuspended(false);

    // The isometric snapshot with its grid.
    snapshot_.reset(new MapViewSnapshot(camera_, videoDriver_, spaceManager_, this));

    // The five dynamic layers just above the layers they belong over, and
    // the highlight material.
    makeDynamicLayers();

    // The view's textures are made with creation flag 64 from here on.
    if (videoDriver_)
        videoDriver_->setCreationFlag(64, true);

    // The style library of the project's graphics library folder; a library
    // that cannot be read leaves the view with the default symbols.
    const auto folder = mapContext_ ? std::static_pointer_cast<Map::Symbol::IO::IFolder>(mapContext_->keepAlive()) : nullptr;
    try {
        // The cast of keepAlive() is unchecked, so the map context must hold a folder object
        // there. A null folder gives the default symbols without reading anything.
        symbols_ = folder ? std::make_shared<SymbolContainer>(camera_, render_, mapContext_, folder, u"default.style")
                          : std::make_shared<SymbolContainer>();
    } catch (const std::exception& e) {
        EngineLog::write((std::string("The style library could not be read: ") + e.what()).c_str(), LogLevel::error);
        symbols_ = std::make_shared<SymbolContainer>();
    }
    materialProvider_.reset(new StyleLibraryMaterialProvider(symbols_, camera_));
    // The common provider receives a bare pointer, so the material provider has to outlive the
    // space manager.
    if (auto* common = dynamic_cast<vxrender::CCommonProvider*>(spaceManager_->commonProvider()))
        common->setMaterialProvider(materialProvider_.get());
    makeSelection();
    // Started only now, when the layers, materials and selection that loading and drawing may need
    // are in place.
    spaceManager_->start();
}

CNVMSceneContext::~CNVMSceneContext()
{
    // Gives back this view's share of the process-wide switch. It must run while the camera
    // exists, because a change ends with a call to it.
    setCameraLimitOff(false);
    // The loading job ends before any provider goes: the registry deletes
    // the common provider before the map's, whose job may still be building
    // graphics with its materials. The material provider goes after the
    // layers that ask it.
    spaceManager_->stopLoading();
    // Selection records, dynamic objects and dynamic layers leave the map
    // before it goes.
    delete selection_;
    selection_ = nullptr;
    // The snapshot was built with the camera, the driver and the space manager, so it goes before
    // them.
    snapshot_.reset();
    dynamicObjects_.clear();
    dynamicLayers_.clear();
    delete spaceManager_;
    if (highlight_)
        highlight_->drop();
    materialProvider_.reset();
    symbols_.reset();
    // Deleted after the snapshot, the space manager, the material provider and the symbols, which
    // were all given this pointer.
    delete camera_;
    if (sceneManager_)
        sceneManager_->drop();
    if (videoDriver_)
        videoDriver_->drop();
    if (device_)
        device_->drop();
}

// ---------------------------------------------------------------- frame

void CNVMSceneContext::beginFrame()
{
    if (videoDriver_)
        videoDriver_->beginFrame(true, true, SColor32(0xFFFFFFFFu), nullptr, nullptr);
}

void CNVMSceneContext::drawFrame()
{
    // Without a device or a clock every frame gets the time 0.
    const uint32_t now = device_ && device_->clock() ? device_->clock()->realTime() : 0;
    spaceManager_->drawFrame(now);
}

void CNVMSceneContext::endFrame()
{
    if (!videoDriver_)
        return;
    // The bare frame rate; the view's device drops it.
    const std::string digits = std::to_string(videoDriver_->framesPerSecond());
    // Copying character by character is enough here, as the text holds plain digits.
    caption_.assign(digits.begin(), digits.end());
    // Drawn after the map of drawFrame() and before the frame ends, so that it lands on top of the
    // map.
    snapshot_->draw();
    videoDriver_->endFrame();
}

// ---------------------------------------------------------------- view

bool CNVMSceneContext::resize(int32_t width, int32_t height)
{
    // The corner stays and only the extent changes: a viewport starting at (10, 20) resized to 800
    // by 600 ends at (810, 620).
    const int32_t left = camera_->viewport.minX.toInt(), top = camera_->viewport.minY.toInt();
    const float dpi = videoDriver_ ? videoDriver_->dotsPerInch() : static_cast<float>(camera_->dpi);
    camera_->setViewport(rect<int>(left, top, left + width, top + height), F(dpi));
    if (videoDriver_)
        videoDriver_->setDotsPerInch(dpi);
    return true;
}

void CNVMSceneContext::setIsometric(bool isometric)
{
    // The current mode is read from the camera, so a repeated call changes nothing and leaves a
    // running flight alone.
    if (isometric == isIsometric())
        return;
    camera_->stopFlight();
    camera_->setFlatMode(isometric);
    snapshot_->setIsometric(isometric);
}

void CNVMSceneContext::freezeView() { snapshot_->freeze(); }

void CNVMSceneContext::unfreezeView() { snapshot_->unfreeze(); }

bool CNVMSceneContext::isFrozen() const { return snapshot_->isFrozen(); }

bool CNVMSceneContext::isIsometric() const { return camera_->view->mode == 1; }

// ---------------------------------------------------------------- camera

void CNVMSceneContext::getTarget(float& x, float& y, float& z) const
{
    x = camera_->groundTarget.x.toFloat();
    y = camera_->groundTarget.y.toFloat();
    z = camera_->groundTarget.z.toFloat();
}

void CNVMSceneContext::setTarget(float x, float y)
{
    const vector2d<fixed> point(F(x), F(y));
    camera_->PlaceTarget(&point, nullptr);
}

int32_t CNVMSceneContext::getScale() const { return camera_->scale.toInt(); }

void CNVMSceneContext::setScale(int32_t scale)
{
    const fixed value = fixed::fromInt(scale);
    camera_->PlaceTarget(nullptr, &value);
}

// The camera keeps degrees while callers use radians: 90 degrees comes back as about 1.5708.
double CNVMSceneContext::getRotation() const { return camera_->rotation.toFloat() / scene_context::kDegreesPerRadian; }

void CNVMSceneContext::setRotation(double radians)
{
    camera_->setRotation(F(static_cast<float>(radians * scene_context::kDegreesPerRadian)));
}

void CNVMSceneContext::showRect(float x0, float y0, float x1, float y1)
{
    camera_->showRect(rect<fixed>(F(x0), F(y0), F(x1), F(y1)), false);
}

void CNVMSceneContext::getVisibleRect(float& x0, float& y0, float& x1, float& y1) const
{
    const rect<fixed>& r = camera_->view->groundArea.bounds;
    x0 = r.minX.toFloat();
    y0 = r.minY.toFloat();
    x1 = r.maxX.toFloat();
    y1 = r.maxY.toFloat();
}

void CNVMSceneContext::setCameraPosition(float x, float y, float z)
{
    // The target is put at height 0 straight below the new position, before the camera is moved
    // there.
    camera_->groundTarget = vector3d<fixed>(F(x), F(y), fixed());
    camera_->setPosition(vector3d<fixed>(F(x), F(y), F(z)), true);
}

bool CNVMSceneContext::screenToMap(int32_t sx, int32_t sy, float& x, float& y, float& z)
{
    // Once shutdown() has been called the conversion fails and leaves x, y and z as the caller
    // passed them.
    if (closing_)
        return false;
    vector2d<fixed> out;
    camera_->screenToMap(out, sx, sy);
    x = out.x.toFloat();
    y = out.y.toFloat();
    z = 0.0f;
    return true;
}

bool CNVMSceneContext::mapToScreen(float x, float y, float z, int32_t& sx, int32_t& sy)
{
    if (closing_)
        return false;
    camera_->transformPoint(sx, sy, vector3d<fixed>(F(x), F(y), F(z)));
    return true;
}

bool CNVMSceneContext::dragBy(int32_t dx, int32_t dy)
{
    if (closing_)
        return false;
    int32_t sx = 0, sy = 0;
    // The screen point of the ground target serves as the anchor. With it at (400, 300), a drag of
    // (10, -5) asks the camera for (390, 305).
    camera_->transformPoint(sx, sy, camera_->groundTarget);
    camera_->setAnchorScreenPoint(sx, sy);
    camera_->moveToScreenPoint(sx - dx, sy - dy);
    return true;
}

bool CNVMSceneContext::placeMapPointAt(float x, float y, int32_t sx, int32_t sy)
{
    if (closing_)
        return false;
    // The map point first becomes the ground target, so that its own screen position can be the
    // anchor that is then moved to (sx, sy).
    setTarget(x, y);
    int32_t tx = 0, ty = 0;
    camera_->transformPoint(tx, ty, camera_->groundTarget);
    camera_->setAnchorScreenPoint(tx, ty);
    camera_->moveToScreenPoint(sx, sy);
    return true;
}

void CNVMSceneContext::zoomAt(bool in, const int32_t* sx, const int32_t* sy)
{
    int32_t x = 0, y = 0;
    // Both coordinates are needed; if either is null, the zoom is anchored at the screen point of
    // the ground target.
    if (sx && sy) {
        x = *sx;
        y = *sy;
    } else {
        camera_->transformPoint(x, y, camera_->groundTarget);
    }
    camera_->setAnchorScreenPoint(x, y);
    camera_->zoom(in);
}

void CNVMSceneContext::stopCameraFlight() { camera_->stopFlight(); }

void CNVMSceneContext::setCameraLimitOff(bool off)
{
    // A view counts at most once, however often it repeats the same request; otherwise the shared
    // count would never get back to 0.
    if (off == limitOff_)
        return;
    limitOff_ = off;
    scene_context::LimitSwitch& s = scene_context::limitSwitch();
    fixed& limit = vxrender::CameraSettings::instance().SlopeStartScale;
    if (off) {
        // Say the limit is 5 and views A and B both switch it off: A saves 5 and sets -1, B only
        // raises the count to 2. When A switches back the count is 1 and the limit stays -1; when
        // B follows it is 5 again.
        if (s.views++ == 0) {
            s.saved = limit;
            limit = fixed::fromInt(-1);
        }
    } else if (--s.views == 0) {
        limit = s.saved;
    }
    // Only this view's camera is called after the change; the cameras of other views are not
    // touched here.
    camera_->PlaceTarget(nullptr, nullptr);
}

bool CNVMSceneContext::isCameraLimitOff() const
{
    // Answers for the whole process: it is also true for a view that never asked, while another
    // one keeps the limit off.
    return vxrender::CameraSettings::instance().SlopeStartScale < fixed();
}

// ---------------------------------------------------------------- loading

void CNVMSceneContext::setLoadingPaused(bool paused)
{
    spaceManager_->setSuspended(paused);
}

bool CNVMSceneContext::isLoadingPaused() const
{
    // Asks the space manager instead of remembering the last call; a state other than Suspended
    // counts as not paused.
    return spaceManager_->suspendState() == vxrender::CSpaceManager::Suspended;
}

void CNVMSceneContext::shutdown()
{
    closing_ = true;
    // The destructor calls this again, so stopping twice has to be harmless.
    spaceManager_->stopLoading();
}

} // namespace vxe
