#pragma once
// The engine side of one map view: it holds the view's share of the open
// map project, makes the view's map scene on first use, draws a frame on
// request, hosts the scene's camera and hears its space manager. It keeps
// the view's tools (identify by default), the active element (the object
// the view shows as picked, with its map point), the selected objects and
// a deferred identify run from a view timer. Timers, the render device and
// repaints are the widget's, which derives from it. GUI thread only.
#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "System/MapInterfaces.h"
#include "engine/numbers/map_camera.h"
#include "maprender/space_manager.h"

namespace vxe {
class CNVMMapContext;
class CNVMSceneContext;
namespace vxr {
class IRenderDevice;
}
namespace vxrender {
class CMapSelection;
class CMaterial;
class IGraphics;
class CVXGraphicsObject;
} // namespace vxrender
} // namespace vxe

namespace nvCarto {

class CartoView;
class PointerTracker;

// A tool that handles the view's pointer input.
class INVTool {
public:
    virtual ~INVTool() = default;
    virtual bool Command(int32_t a) = 0;
    virtual bool Query(int32_t a) = 0;
    virtual bool HandleEvent(PointerTracker& tracker) = 0;
    virtual void ResetPress() = 0;
    virtual bool OnTimer(int32_t id) = 0;
    virtual std::string Name() const = 0;
    virtual bool Activate(bool active) = 0;
    virtual void OnTapPress(int32_t x, int32_t y) = 0;
    virtual void OnTapRelease(int32_t x, int32_t y) = 0;
};

// Defaults of every tool.
class BaseTool : public INVTool, public boost::enable_shared_from_this<BaseTool> {
public:
    explicit BaseTool(CartoView* view) : view_(view) {}
    bool Command(int32_t) override { return false; }
    bool Query(int32_t) override { return false; }
    bool HandleEvent(PointerTracker&) override { return false; }
    void ResetPress() override {}
    bool OnTimer(int32_t) override { return false; }
    bool Activate(bool) override { return true; }
    void OnTapPress(int32_t, int32_t) override {}
    void OnTapRelease(int32_t, int32_t) override {}

protected:
    CartoView* view_;
};

// What the widget hears from the view.
class IViewNotification {
public:
    virtual ~IViewNotification() = default;
    virtual void ViewPointChanged(int32_t a, int32_t b) = 0;
    virtual void IdentifyChanged(int32_t x, int32_t y) = 0;
    virtual void SelectionChanged() = 0;
};

// The saved camera state of a view.
struct ViewState {
    vxe::fixed x, y, z;
    int32_t scale = 0;
    double rotation = 0.0;
};

struct RepaintRect {
    int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    bool operator==(const RepaintRect& o) const { return x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2; }
};

using ToolPtr = boost::shared_ptr<INVTool>;

class CartoView : public vxe::vxrender::ICameraHost, public vxe::vxrender::ISpaceCallback {
public:
    // Repaint masks: everything, and the one after a tool change.
    static constexpr int32_t kUpdateAll = 0xFFFF;
    static constexpr int32_t kUpdateTool = 4;
    // The view timer's id, one for the process.
    static int32_t ViewTimerId();
    // The next value of the process-wide timer-id counter.
    static int32_t NextTimerId();

    CartoView(IViewNotification* listener, std::shared_ptr<vxe::CNVMMapContext> mapContext);
    ~CartoView() override;
    CartoView(const CartoView&) = delete;
    CartoView& operator=(const CartoView&) = delete;

    // ---- camera host and space callback
    void cameraChanged(vxe::vxrender::MapCamera* camera) override;
    void flightStarted(const vxe::vxrender::FlightPtr& flight) override;
    void flightStopped() override;
    void notify(int32_t, int32_t) override {}
    void requestRedraw() override { Update(kUpdateAll, 1); }

    virtual void OnCameraChanged(int32_t a, int32_t b);
    virtual void OnPress(int32_t x, int32_t y);
    virtual void Update(int32_t mask, int32_t flag) = 0;
    virtual void RequestRepaint(const RepaintRect& rect, int32_t flag) = 0;
    virtual void Invalidate(int32_t a, int32_t mask);
    virtual bool CaptureTool(const ToolPtr& tool);
    virtual void ReleaseCapturedTool();
    virtual bool IsCapturedTool(const ToolPtr& tool) const;
    virtual void StartTimer(int32_t id, int32_t ms) = 0;
    virtual void StopTimer(int32_t id) = 0;
    virtual vxe::vxr::IRenderDevice* GetRenderDevice() = 0;
    virtual void OnFlightStartedHook() = 0;
    virtual void OnFlightFinishedHook() = 0;
    virtual int32_t ToolCommand(int32_t a, int32_t b);
    virtual int32_t ToolQuery(int32_t a, int32_t b);
    virtual bool OnTimer(int32_t id, int32_t arg);
    virtual int32_t Resize(int32_t width, int32_t height);
    virtual bool HandleEvent(PointerTracker& tracker);
    virtual void CancelInteraction();
    // Ends a running long press (the widget's); nothing here.
    virtual void CancelLongPress() {}
    virtual ToolPtr GetCurrentTool() const;
    virtual ToolPtr GetActiveTool() const { return GetCurrentTool(); }
    virtual int32_t CallWithTool(int32_t arg, int32_t (*function)(const ToolPtr&, int32_t));
    virtual void OnDefaultToolChanged() {}
    // Takes the element (the view deletes it when it goes).
    virtual void SetActiveElement(vxe::vxrender::CMapSelection* element, bool redraw, const vxe::vector3d<vxe::fixed>& point);
    virtual RepaintRect DrawFrame();
    virtual RepaintRect GetRepaintRect() = 0;

    // ---- scene
    vxe::CNVMSceneContext* GetSceneContext();
    vxe::CNVMSceneContext* SceneIfMade() const { return scene_.get(); }
    vxe::vxrender::MapCamera* GetCamera() const;
    vxe::vxrender::CMapSelection* GetActiveElement() const { return activeElement_; }
    const vxe::vector3d<vxe::fixed>* GetActivePoint() const { return &activePoint_; }
    std::vector<vxe::vxrender::CMapSelection*>* GetSelection() { return &selection_; }
    void SetIdentifyPending() { identifyPending_ = true; }
    bool IsIdentifyPending() const { return identifyPending_; }
    bool IsDirty() const { return dirty_; }
    void CancelIdentify() { CameraStep(); }
    void ResetActiveElement(bool redraw);
    void ClearSelection();
    const std::shared_ptr<vxe::CNVMMapContext>& MapContext() const { return mapContext_; }
    // Where the last press of the deferred identify was.
    int32_t PressedX() const { return pressedX_; }
    int32_t PressedY() const { return pressedY_; }
    void SetDirty() { dirty_ = true; }
    // The scene goes (before the device it draws on, in the widget). A view
    // derived from this one calls it first in its destructor: the map's
    // loading job calls back into the view until the scene has gone.
    void ResetScene();

    // ---- selection and dynamic objects
    // The scene's style material of that name; null before the scene exists.
    vxe::vxrender::CMaterial* GetStyleMaterial(const std::string& name) const;
    // Makes the dynamic object of a layer code and id the active element,
    // with the centre of its graphic as the active point.
    void ShowDynamicObject(const char* layerCode, uint32_t id, bool redraw);
    // Adds the object to the selection (once) and tells the listener; the
    // element, or null when there is no such object.
    vxe::vxrender::CMapSelection* SelectObject(const char* layerCode, uint32_t id, const char* name = nullptr);
    // The id and layer code of the object under a screen point (5 mm pick).
    bool Identify(int32_t x, int32_t y, uint32_t& id, std::string& layerCode);
    // A new graphic of the map object that the caller owns, or null.
    vxe::vxrender::CVXGraphicsObject* FindObjectGraphics(const char* layerCode, uint32_t id);
    // The map objects of a layer code within a box (x1, y1, z1, x2, y2, z2),
    // each as a new graphic; the caller owns them and deletes them through
    // DeleteUnderEngineLock.
    std::vector<vxe::vxrender::IGraphics*> QueryObjects(const char* layerCode, const vxe::box3d<vxe::fixed>& box);
    // Deletes graphics while the engine thread keeps off them.
    void DeleteUnderEngineLock(vxe::vxrender::IGraphics* const* objects, int32_t count);
    // The dynamic layers: the layer takes the graphic over (it is deleted
    // when the name is no dynamic layer's); its id keys it in the layer.
    bool AddDynamicObject(const char* layerName, vxe::vxrender::IGraphics* object);
    // A map element's graphic from the dynamic graphics factory: the layer
    // takes the engine graphic over from its holder (false when the holder
    // has none, or none left).
    bool AddDynamicObject(const char* layerName, const Cartography::IDynamicGraphicsPtr& graphics);
    void RemoveDynamicObjects(const char* layerName, const uint32_t* id = nullptr);
    void SetDynamicLayerVisible(const char* layerName, bool visible);

    // ---- camera
    ViewState GetViewState();
    void SetViewState(const ViewState& state);
    void FitRect(const vxe::rect<vxe::fixed>& rect);
    vxe::rect<vxe::fixed> GetVisibleRect();
    void DragBy(int32_t dx, int32_t dy);
    void PlaceMapPointAt(const vxe::vector3d<vxe::fixed>& mapPoint, int32_t sx, int32_t sy);
    vxe::vector3d<vxe::fixed> ScreenToMap(int32_t sx, int32_t sy);
    void MapToScreen(const vxe::vector3d<vxe::fixed>& mapPoint, int32_t& sx, int32_t& sy);
    // The anchor is used when both coordinates are given.
    void Zoom(bool in, const int32_t* x = nullptr, const int32_t* y = nullptr);
    void ZoomIn();
    void ZoomOut();
    void ShowAllMap();
    void StepFlight(int32_t elapsedMs);
    void Freeze();
    void Unfreeze();
    bool IsFrozen();

    // ---- tools
    void AddTool(const ToolPtr& tool);
    const std::vector<ToolPtr>& Tools() const { return tools_; }
    // The first tool of that name becomes the default tool (none when no
    // tool has it; a null name keeps the present one).
    bool SelectDefaultTool(const char* name);
    bool SelectIdentifyTool() { return SelectDefaultTool("identify"); }
    ToolPtr DefaultTool() const { return defaultTool_; }

    // Intervals the constructor sets (ms).
    int32_t intervalA() const { return intervalA_; }
    int32_t intervalB() const { return intervalB_; }
    int32_t identifyDelay() const { return identifyDelay_; }

protected:
    // Stops the view timer and forgets a pending identify.
    void CameraStep();
public:
    // Picks and selects the object under a screen point (5 mm), makes it
    // the active element and tells the listener.
    void PickAt(int32_t x, int32_t y, bool redraw);

protected:

private:
    uint8_t flagA_ = 1, flagB_ = 1;
    std::vector<ToolPtr> tools_;
    ToolPtr defaultTool_;
    int32_t word_ = 1;
    IViewNotification* listener_;
    ToolPtr capturedTool_;
    std::shared_ptr<vxe::CNVMMapContext> mapContext_;
    std::unique_ptr<vxe::CNVMSceneContext> scene_;
    vxe::vxrender::CMapSelection* activeElement_ = nullptr;
    vxe::vector3d<vxe::fixed> activePoint_;
    std::vector<vxe::vxrender::CMapSelection*> selection_;
    bool dirty_ = false;
    bool identifyPending_ = false;
    int32_t pressedX_ = 0, pressedY_ = 0;
    int32_t intervalA_ = 300, intervalB_ = 350;
    int32_t identifyDelay_ = 350;
};

} // namespace nvCarto
