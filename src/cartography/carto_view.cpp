/*
 * Connects a map widget to the engine's scene: input, timers, selection, dynamic objects and the
 * camera pass through here. The scene is built on first need by GetSceneContext and lives until
 * ResetScene or destruction. Input goes to the captured tool, or else to the default one, while a
 * press also arms a timer that can end in a pick at the pressed point. Picked and selected
 * elements are heap objects this view owns and deletes. Most camera moves first cancel the waiting
 * pick, then set dirty_ and request an update, which DrawFrame answers by drawing and clearing the
 * flag.
 */
#include "cartography/carto_view.h"

#include <QDebug>

#include <atomic>
#include <cmath>
#include <cstring>

#include "cartography/dynamic_graphics.h"
#include "cartography/map_tools.h"
#include "maprender/map_context.h"
#include "maprender/layer.h"
#include "maprender/map_graphics.h"
#include "maprender/map_project_format.h"
#include "maprender/vxe_thread.h"
#include "mapscene/scene_context.h"

namespace nvCarto {

namespace carto_view {
namespace {

// Atomic, so callers on different threads still get different ids; the first one handed out is 1.
std::atomic<int32_t> timerCounter{1};

// The diameter of a tap's pick, in millimetres.
constexpr float kPickMm = 5.0f;

// A restored view turns only when its rotation differs by more than this,
// in degrees, the unit the map's rotation is given in everywhere else (the
// position follower turns the map in steps of 5 degrees and more).
constexpr double kLeastTurnDegrees = 0.1;
constexpr double kDegreesPerRadian = 180.0 / 3.14159265358979323846;

vxe::fixed F(float v) { return vxe::fixed::fromFloat(v); }

} // namespace
} // namespace carto_view

using carto_view::F;

int32_t CartoView::NextTimerId() { return carto_view::timerCounter.fetch_add(1); }

int32_t CartoView::ViewTimerId()
{
    // Initialised once, on the first call, and shared by all views; OnTimer compares against it to
    // tell the view's own timer from those of the tools.
    static const int32_t id = NextTimerId();
    return id;
}

// ---------------------------------------------------------------- life

CartoView::CartoView(IViewNotification* listener, std::shared_ptr<vxe::CNVMMapContext> mapContext)
    : listener_(listener), mapContext_(std::move(mapContext))
{
    (void)flagA_;
    (void)flagB_;
    (void)word_;
    // This only lists the tool; it gets no input until SelectDefaultTool or CaptureTool makes it
    // current.
    AddTool(ToolPtr(new IdentifyTool(this)));
}

CartoView::~CartoView()
{
    // The order matters: elements go while the scene and map still exist, and the scene goes
    // before the map context, of which it was given only a raw pointer.
    ClearSelection();
    delete activeElement_;
    activeElement_ = nullptr;
    scene_.reset();
    mapContext_.reset();
    capturedTool_.reset();
    defaultTool_.reset();
    tools_.clear();
    flight_.reset();
}

void CartoView::AddTool(const ToolPtr& tool)
{
    // Refusing null here lets the loops over tools_ call through each entry without a check.
    if (!tool)
        return;
    // A tool of the same name goes first; a tool appears once.
    for (auto it = tools_.begin(); it != tools_.end();) {
        if (*it == tool || (*it)->Name() == tool->Name())
            it = tools_.erase(it);
        else
            ++it;
    }
    tools_.push_back(tool);
}

// ---------------------------------------------------------------- camera host

void CartoView::cameraChanged(vxe::vxrender::MapCamera*) { OnCameraChanged(0, 0); }

void CartoView::OnCameraChanged(int32_t a, int32_t b)
{
    if (listener_)
        listener_->ViewPointChanged(a, b);
}

void CartoView::flightStarted(const vxe::vxrender::FlightPtr& flight)
{
    // The base class records the start before the hook runs, and loading is frozen last;
    // flightStopped keeps the same order and ends by unfreezing.
    ICameraHost::flightStarted(flight);
    OnFlightStartedHook();
    Freeze();
}

void CartoView::flightStopped()
{
    ICameraHost::flightStopped();
    OnFlightFinishedHook();
    Unfreeze();
}

void CartoView::StepFlight(int32_t elapsedMs)
{
    if (!flight_)
        return;
    // The extra reference keeps the flight alive until this function returns, even if flight_ is
    // reset while it is being stepped.
    const vxe::vxrender::FlightPtr running = flight_;
    // A false result means the flight is over; it is then ended through the camera, which exists
    // only while there is a scene.
    if (!running->step(elapsedMs)) {
        if (vxe::vxrender::MapCamera* camera = GetCamera())
            camera->stopFlight();
    }
}

// ---------------------------------------------------------------- input and timers

void CartoView::CameraStep()
{
    // Cancels a waiting identify. Dragging, zooming and fitting call this first, so a press that
    // turns into a map movement does not end in a pick at the old point.
    StopTimer(ViewTimerId());
    identifyPending_ = false;
}

void CartoView::OnPress(int32_t x, int32_t y)
{
    // Must come before StartTimer, since it stops that same timer. It also clears
    // identifyPending_, so the timer picks only if the flag has been set again by the time it
    // fires.
    CameraStep();
    pressedX_ = x;
    pressedY_ = y;
    StartTimer(ViewTimerId(), identifyDelay_);
}

void CartoView::Invalidate(int32_t, int32_t mask)
{
    if (mask != 0)
        Update(mask, 1);
}

bool CartoView::CaptureTool(const ToolPtr& tool)
{
    // The first capture holds until it is released; a second tool is refused. Passing null while
    // nothing is captured also returns false and changes nothing.
    if (capturedTool_)
        return false;
    capturedTool_ = tool;
    return static_cast<bool>(tool);
}

void CartoView::ReleaseCapturedTool() { capturedTool_.reset(); }

// With nothing captured, a null tool compares equal and the answer is true.
bool CartoView::IsCapturedTool(const ToolPtr& tool) const { return tool == capturedTool_; }

ToolPtr CartoView::GetCurrentTool() const { return capturedTool_ ? capturedTool_ : defaultTool_; }

int32_t CartoView::ToolCommand(int32_t a, int32_t)
{
    const ToolPtr tool = GetCurrentTool();
    if (!tool)
        return 0;
    // Stops a running flight so that it does not move the camera against the command. Testing
    // scene_ directly avoids building a scene just for this; ToolQuery leaves the flight running.
    if (scene_)
        scene_->stopCameraFlight();
    return tool->Command(a) ? 1 : 0;
}

int32_t CartoView::ToolQuery(int32_t a, int32_t)
{
    const ToolPtr tool = GetCurrentTool();
    return tool && tool->Query(a) ? 1 : 0;
}

int32_t CartoView::CallWithTool(int32_t arg, int32_t (*function)(const ToolPtr&, int32_t))
{
    const ToolPtr tool = GetCurrentTool();
    return tool && function ? function(tool, arg) : 0;
}

bool CartoView::OnTimer(int32_t id, int32_t)
{
    // Stopped before the pick, so the timer fires once per press. The id counts as handled even
    // when no pick was pending; other ids go to the tools in list order until one accepts.
    if (id == ViewTimerId()) {
        StopTimer(id);
        if (identifyPending_)
            PickAt(pressedX_, pressedY_, true);
        return true;
    }
    // A copy: a tool may change the list.
    const std::vector<ToolPtr> tools = tools_;
    for (const ToolPtr& tool : tools)
        if (tool->OnTimer(id))
            return true;
    return false;
}

int32_t CartoView::Resize(int32_t width, int32_t height)
{
    // Without a scene there is nothing to resize, so 0 is returned and none is created.
    if (!scene_)
        return 0;
    scene_->stopCameraFlight();
    return scene_->resize(width, height) ? 1 : 0;
}

bool CartoView::HandleEvent(PointerTracker& tracker)
{
    const ToolPtr tool = GetCurrentTool();
    return tool && tool->HandleEvent(tracker);
}

void CartoView::CancelInteraction()
{
    // Drops the waiting identify and the press state of both tools, but a captured tool stays
    // captured.
    CameraStep();
    if (capturedTool_)
        capturedTool_->ResetPress();
    if (defaultTool_)
        defaultTool_->ResetPress();
}

bool CartoView::SelectDefaultTool(const char* name)
{
    ToolPtr found;
    // Null selects the present default again, so that tool is deactivated and then activated. A
    // name not in the list leaves found empty: the old default is deactivated and dropped, and the
    // result is false.
    if (!name) {
        found = defaultTool_;
    } else {
        for (const ToolPtr& tool : tools_)
            if (tool->Name() == name) {
                found = tool;
                break;
            }
    }
    if (defaultTool_)
        defaultTool_->Activate(false);
    defaultTool_ = found;
    if (defaultTool_) {
        defaultTool_->Activate(true);
        OnDefaultToolChanged();
    }
    Update(kUpdateTool, 0);
    return static_cast<bool>(defaultTool_);
}

// ---------------------------------------------------------------- scene and frame

vxe::CNVMSceneContext* CartoView::GetSceneContext()
{
    // Callers that must not trigger this construction, such as GetCamera and Resize, test scene_
    // instead.
    if (!scene_)
        scene_.reset(new vxe::CNVMSceneContext(this, this, mapContext_.get(), GetRenderDevice()));
    return scene_.get();
}

void CartoView::ResetScene()
{
    // The elements are deleted before the scene they came from, as in the destructor; the next
    // GetSceneContext call builds a new scene.
    delete activeElement_;
    activeElement_ = nullptr;
    ClearSelection();
    scene_.reset();
}

vxe::vxrender::MapCamera* CartoView::GetCamera() const { return scene_ ? scene_->camera() : nullptr; }

RepaintRect CartoView::DrawFrame()
{
    if (!mapContext_)
        return RepaintRect();
    // Fetched before the lock is taken, so a first-time construction does not run inside it.
    vxe::CNVMSceneContext* scene = GetSceneContext();
    {
        // The worker thread keeps off the map's graphics while they are drawn.
        vxe::CThreadFlagLock content(mapContext_->thread(), 1);
        scene->beginFrame();
        scene->drawFrame();
        scene->endFrame();
    }
    dirty_ = false;
    return GetRepaintRect();
}

// ---------------------------------------------------------------- elements

void CartoView::SetActiveElement(vxe::vxrender::CMapSelection* element, bool redraw, const vxe::vector3d<vxe::fixed>& point)
{
    CameraStep();
    // The view takes ownership of the element. Without this check, passing the current one again
    // would delete it and then store the dangling pointer. An element held in selection_ must not
    // be passed, as both places delete what they hold.
    if (element == activeElement_)
        return;
    delete activeElement_;
    activeElement_ = element;
    activePoint_ = point;
    if (redraw)
        Update(kUpdateAll, 1);
}

void CartoView::ResetActiveElement(bool redraw)
{
    // With no active element this does nothing, not even a redraw.
    if (!activeElement_)
        return;
    delete activeElement_;
    activeElement_ = nullptr;
    if (redraw)
        Update(kUpdateAll, 1);
}

void CartoView::ClearSelection()
{
    // Pointers returned earlier by SelectObject become invalid here. Neither a redraw nor a
    // listener call follows; that is left to the caller.
    for (vxe::vxrender::CMapSelection* element : selection_)
        delete element;
    selection_.clear();
}

void CartoView::PickAt(int32_t x, int32_t y, bool redraw)
{
    ClearSelection();
    vxe::vector3d<vxe::fixed> point;
    vxe::vxrender::CMapSelection* element = nullptr;
    // Without a map the element stays null, which clears the active element just as a pick on
    // empty ground does. The listener is told in either case.
    if (mapContext_)
        element = GetSceneContext()->selectAt(x, y, carto_view::kPickMm, &point);
    SetActiveElement(element, redraw, point);
    if (listener_)
        listener_->IdentifyChanged(x, y);
}

vxe::vxrender::CMaterial* CartoView::GetStyleMaterial(const std::string& name) const
{
    return scene_ ? scene_->getStyleMaterial(name) : nullptr;
}

void CartoView::ShowDynamicObject(const char* layerCode, uint32_t id, bool redraw)
{
    vxe::vxrender::CMapSelection* element = GetSceneContext()->selectObject(layerCode, id);
    vxe::vector3d<vxe::fixed> point;
    if (element && element->graphics) {
        vxe::rect<vxe::fixed> r;
        element->graphics->getRect(r);
        // The anchor is the middle of the bounding rectangle at height zero: x from 10 to 30 gives
        // 10 + 20 / 2 = 20. An object that is not found leaves a null element, which clears the
        // active one.
        point = vxe::vector3d<vxe::fixed>(r.minX + (r.maxX - r.minX).halve(), r.minY + (r.maxY - r.minY).halve(), vxe::fixed());
    }
    SetActiveElement(element, redraw, point);
}

vxe::vxrender::CMapSelection* CartoView::SelectObject(const char* layerCode, uint32_t id, const char* name)
{
    if (!layerCode)
        return nullptr;
    vxe::CNVMSceneContext* scene = GetSceneContext();
    for (vxe::vxrender::CMapSelection* element : selection_) {
        const char* code = element && element->layer ? element->layer->getName() : nullptr;
        // Both id and layer name must match. An object already selected is returned as it is, so
        // it is not listed twice and SelectionChanged is not sent again.
        if (element && element->graphics && element->graphics->getKey() == id && code && std::strcmp(code, layerCode) == 0) {
            ResetActiveElement(true);
            return element;
        }
    }
    vxe::vxrender::CMapSelection* element = scene->selectObject(layerCode, id);
    if (!element)
        return nullptr;
    ResetActiveElement(false);
    // From here selection_ owns the element; the caller gets a borrowed pointer that lasts until
    // ClearSelection.
    selection_.push_back(element);
    (void)name; // the widget's signal carries no arguments
    if (listener_)
        listener_->SelectionChanged();
    return element;
}

bool CartoView::Identify(int32_t x, int32_t y, uint32_t& id, std::string& layerCode)
{
    // Only reports what lies at the point; unlike PickAt, it leaves the active element and the
    // selection alone.
    return GetSceneContext()->identifyAt(x, y, id, &layerCode, carto_view::kPickMm);
}

vxe::vxrender::CVXGraphicsObject* CartoView::FindObjectGraphics(const char* layerCode, uint32_t id)
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    vxe::CThreadFlagLock content(mapContext_ ? mapContext_->thread() : nullptr, 1);
    return scene->findMapObject(layerCode, id);
}

// The provider takes the engine's content lock itself while it builds.
std::vector<vxe::vxrender::IGraphics*> CartoView::QueryObjects(const char* layerCode, const vxe::box3d<vxe::fixed>& box)
{
    return GetSceneContext()->findProviderObject(layerCode, box);
}

void CartoView::DeleteUnderEngineLock(vxe::vxrender::IGraphics* const* objects, int32_t count)
{
    // The worker thread is held off while the objects are destroyed. A null array or a count of
    // zero deletes nothing, and the array itself stays with the caller.
    vxe::CThreadFlagLock content(mapContext_ ? mapContext_->thread() : nullptr, 1);
    for (int32_t i = 0; objects && i < count; ++i)
        delete objects[i];
}

bool CartoView::AddDynamicObject(const char* layerName, vxe::vxrender::IGraphics* object)
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    vxe::CThreadFlagLock content(mapContext_ ? mapContext_->thread() : nullptr, 1);
    return scene->addDynamicObject(layerName, object);
}

bool CartoView::AddDynamicObject(const char* layerName, const Cartography::IDynamicGraphicsPtr& graphics)
{
    // An empty pointer or another kind of graphics fails the cast and gives false. Take hands out
    // the raw object, which then goes to the overload above.
    auto* holder = dynamic_cast<Cartography::EngineGraphics*>(graphics.get());
    vxe::vxrender::IGraphics* object = holder ? holder->Take() : nullptr;
    return object && AddDynamicObject(layerName, object);
}

void CartoView::RemoveDynamicObjects(const char* layerName, const uint32_t* id)
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    vxe::CThreadFlagLock content(mapContext_ ? mapContext_->thread() : nullptr, 1);
    scene->removeDynamicObjects(layerName, id);
}

void CartoView::SetDynamicLayerVisible(const char* layerName, bool visible)
{
    GetSceneContext()->setDynamicLayerVisible(layerName, visible);
}

// ---------------------------------------------------------------- camera

ViewState CartoView::GetViewState()
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    float x = 0, y = 0, z = 0;
    scene->getTarget(x, y, z);
    ViewState state;
    state.x = F(x);
    state.y = F(y);
    state.z = F(z);
    state.scale = scene->getScale();
    state.rotation = scene->getRotation();
    return state;
}

void CartoView::SetViewState(const ViewState& state)
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    bool changed = false;
    float x = 0, y = 0, z = 0;
    scene->getTarget(x, y, z);
    // Compares fixed-point words rather than floats, because a saved state was already rounded to
    // fixed; an unmoved camera therefore matches and causes no redraw.
    if (F(x).word != state.x.word || F(y).word != state.y.word || F(z).word != state.z.word) {
        scene->setTarget(state.x.toFloat(), state.y.toFloat());
        changed = true;
    }
    // A scale below 2 is ignored and the present one kept, so a state with scale 0 can still move
    // the target.
    if (state.scale != scene->getScale() && state.scale >= 2) {
        scene->setScale(state.scale);
        changed = true;
    }
    const double turn = std::fabs(scene->getRotation() - state.rotation) * carto_view::kDegreesPerRadian;
    if (turn > carto_view::kLeastTurnDegrees) {
        scene->setRotation(state.rotation);
        changed = true;
    }
    // Restoring the view already shown leaves a waiting identify and a frozen view untouched.
    if (changed) {
        CameraStep();
        Unfreeze();
        dirty_ = true;
        Update(kUpdateAll, 1);
    }
}

void CartoView::FitRect(const vxe::rect<vxe::fixed>& r)
{
    CameraStep();
    GetSceneContext()->showRect(r.minX.toFloat(), r.minY.toFloat(), r.maxX.toFloat(), r.maxY.toFloat());
    dirty_ = true;
    Update(kUpdateAll, 1);
}

vxe::rect<vxe::fixed> CartoView::GetVisibleRect()
{
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    GetSceneContext()->getVisibleRect(x0, y0, x1, y1);
    return vxe::rect<vxe::fixed>(F(x0), F(y0), F(x1), F(y1));
}

void CartoView::DragBy(int32_t dx, int32_t dy)
{
    CameraStep();
    // Redraws only if the scene reports that the drag had an effect; the waiting identify is
    // cancelled either way.
    if (GetSceneContext()->dragBy(dx, dy)) {
        dirty_ = true;
        Update(kUpdateAll, 1);
    }
}

void CartoView::PlaceMapPointAt(const vxe::vector3d<vxe::fixed>& p, int32_t sx, int32_t sy)
{
    CameraStep();
    if (GetSceneContext()->placeMapPointAt(p.x.toFloat(), p.y.toFloat(), sx, sy)) {
        dirty_ = true;
        Update(kUpdateAll, 1);
    }
}

vxe::vector3d<vxe::fixed> CartoView::ScreenToMap(int32_t sx, int32_t sy)
{
    float x = 0, y = 0, z = 0;
    GetSceneContext()->screenToMap(sx, sy, x, y, z);
    // The height found by the scene is dropped, so the returned point has z zero.
    return vxe::vector3d<vxe::fixed>(F(x), F(y), vxe::fixed());
}

void CartoView::MapToScreen(const vxe::vector3d<vxe::fixed>& p, int32_t& sx, int32_t& sy)
{
    GetSceneContext()->mapToScreen(p.x.toFloat(), p.y.toFloat(), p.z.toFloat(), sx, sy);
}

void CartoView::Zoom(bool in, const int32_t* x, const int32_t* y)
{
    CameraStep();
    // Both coordinates are needed to zoom about a point; if either is null, the scene zooms
    // without one.
    if (x && y)
        GetSceneContext()->zoomAt(in, x, y);
    else
        GetSceneContext()->zoomAt(in);
    dirty_ = true;
    Update(kUpdateAll, 1);
}

void CartoView::ZoomIn()
{
    CameraStep();
    Zoom(true);
}

void CartoView::ZoomOut()
{
    CameraStep();
    Zoom(false);
}

void CartoView::ShowAllMap()
{
    if (!mapContext_ || !mapContext_->map())
        return;
    const std::vector<float>& s = mapContext_->map()->settings();
    const uint32_t at = vxe::mapfile::kSettingsStart;
    // Three consecutive values are read, at to at + 2, so the list needs at least at + 3 entries;
    // a shorter one leaves the camera where it is.
    if (s.size() < at + 3)
        return;
    GetSceneContext()->setCameraPosition(s[at], s[at + 1], s[at + 2]);
    dirty_ = true;
    Update(kUpdateAll, 1);
}

void CartoView::Freeze()
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    // An isometric scene is frozen as a view, while any other only pauses its loading. Unfreeze
    // chooses its branch from the mode at that moment, so the mode must stay the same between the
    // two calls for one to undo the other.
    if (scene->isIsometric())
        scene->freezeView();
    else
        scene->setLoadingPaused(true);
}

void CartoView::Unfreeze()
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    if (scene->isIsometric())
        scene->unfreezeView();
    else
        scene->setLoadingPaused(false);
}

bool CartoView::IsFrozen()
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    // Reads the state that Freeze sets in the current mode, so the answer can change when the
    // scene switches between isometric and not.
    return scene->isIsometric() ? scene->isFrozen() : scene->isLoadingPaused();
}

} // namespace nvCarto
