/*
 * Holds the map view inside a widget and arranges what lies over it: four indicator panels, one
 * popup at a time and the target cross. AttachView makes the view through the view maker and
 * stores it as port_; the other methods reach the map through that port and check it first, since
 * the widget also lives without a map. The view's signals come back to the slots here, which open
 * popups, tell the map elements about zoom changes and update the zoom buttons. DetachView undoes
 * the attachment in a fixed order: save the position, cut the engine's event receiver, shut the
 * view down, then drop the indicators that belong to other modules.
 */
#include "cartography/carto_view_widget.h"

#include "System/DeviceInterfaces.h"
#include "System/LocationInterfaces.h"
#include "System/Logger.h"
#include "System/ScreenInterfaces.h"
#include "cartography/carto_indicators.h"
#include "cartography/carto_view_popup.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "core/InputDevices.h"
#include "core/Settings.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "maprender/layer.h"
#include "maprender/map_graphics.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"

#include <QEasingCurve>
#include <QGraphicsScene>
#include <QGraphicsSceneContextMenuEvent>
#include <QGraphicsSceneResizeEvent>
#include <QMetaObject>
#include <QPainter>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Cartography {
namespace carto_view_widget {

const char* const kLogContext = "Cartography::CartoViewWidget::OnEvent";
const QString kPositionGroup = QStringLiteral("CartoViewWidget");

// The port of a real map view item.
class QCartoViewPort : public IMapViewPort {
public:
    // The port does not own the view: destroying the port leaves it alive, and DetachView
    // schedules its deletion separately.
    explicit QCartoViewPort(nvCarto::QCartoView* view) : view_(view) {}
    nvCarto::QCartoView* View() const override { return view_; }
    void SetGeometry(const QRectF& rect) override { view_->setGeometry(rect); }
    void Shutdown() override
    {
        // DetachView has already cleared the receiver by now; repeating it here keeps Shutdown
        // correct when it is called alone.
        if (nvCarto::QCartoView::QRenderDevice* device = view_->RenderDeviceIfMade())
            device->setEventReceiver(nullptr);
        view_->Shutdown();
    }
    nvCarto::ViewState GetViewState() override { return view_->GetViewState(); }
    void SetViewState(const nvCarto::ViewState& state) override { view_->SetViewState(state); }
    void FitRect(const vxe::rect<vxe::fixed>& rect) override { view_->FitRect(rect); }
    vxe::rect<vxe::fixed> GetVisibleRect() override { return view_->GetVisibleRect(); }
    vxe::vector3d<vxe::fixed> ScreenToMap(int x, int y) override { return view_->ScreenToMap(x, y); }
    void MapToScreen(const vxe::vector3d<vxe::fixed>& point, int& x, int& y) override
    {
        // The view writes to int32_t references while the port's interface uses int, so the values
        // pass through locals.
        int32_t sx = 0, sy = 0;
        view_->MapToScreen(point, sx, sy);
        x = sx;
        y = sy;
    }
    void PlaceMapPoint(const vxe::vector3d<vxe::fixed>& point, int x, int y) override
    {
        view_->PlaceMapPointAt(point, x, y);
    }
    // The view's picking and dynamic layers come with the view's own
    // extension; until then the view shows no active element and no layers.
    bool ActiveElement(std::string& layerCode, int& id, vxe::rect<vxe::fixed>& box) override
    {
        // When nothing complete is active, the answer is false and the three outputs keep what the
        // caller had in them.
        const vxe::vxrender::CMapSelection* element = view_->GetActiveElement();
        if (!element || !element->layer || !element->graphics)
            return false;
        // A std::string must not be built from a null pointer, so a layer without a name gives an
        // empty code.
        const char* name = element->layer->getName();
        layerCode = name ? name : "";
        id = static_cast<int>(element->graphics->getTag());
        element->graphics->getRect(box);
        return true;
    }
    void ShowDynamicObject(const std::string& layerCode, int id, bool animate) override
    {
        view_->ShowDynamicObject(layerCode.c_str(), static_cast<uint32_t>(id), animate);
    }
    void SelectObject(const std::string& layerCode, int id, bool) override
    {
        view_->SelectObject(layerCode.c_str(), static_cast<uint32_t>(id));
    }
    void ClearLayer(const std::string& tag) override { view_->RemoveDynamicObjects(tag.c_str()); }
    void AddToLayer(const std::string& tag, const IDynamicGraphicsPtr& graphic) override
    {
        // Null graphics are dropped here, so callers may pass on an element's empty result.
        if (graphic)
            view_->AddDynamicObject(tag.c_str(), graphic);
    }
    void SetLayerVisible(const std::string& tag, bool visible) override
    {
        view_->SetDynamicLayerVisible(tag.c_str(), visible);
    }
    void UpdateCamera() override
    {
        if (vxe::vxrender::MapCamera* camera = view_->GetCamera())
            camera->place();
    }
    void Update(int flags) override { view_->Update(flags, 0); }
    void ZoomIn() override { view_->ZoomIn(); }
    void ZoomOut() override { view_->ZoomOut(); }
    void ShowAllMap() override { view_->ShowAllMap(); }
    bool Camera(vxe::fixed& zoom, vxe::fixed& height, vxe::fixed& minHeight, vxe::fixed& maxHeight) override
    {
        // The outputs are written only when there is a camera. The height and its two limits are
        // the z values that OnViewPointChanged compares to enable the zoom buttons.
        vxe::vxrender::MapCamera* camera = view_->GetCamera();
        if (!camera)
            return false;
        zoom = camera->scale;
        height = camera->position.z;
        minHeight = camera->bounds.minEdge.z;
        maxHeight = camera->bounds.maxEdge.z;
        return true;
    }
    void SetEventReceiver(vxe::IEventReceiver* receiver) override
    {
        if (vxe::vxr::IRenderDevice* device = view_->GetRenderDevice())
            device->setEventReceiver(receiver);
    }

private:
    nvCarto::QCartoView* view_;
};

std::unique_ptr<IMapViewPort> MakeRealView(CartoViewWidget* widget, const std::shared_ptr<vxe::CNVMMapContext>& context,
                                           float dpi)
{
    auto* view = new nvCarto::QCartoView(widget, context, 6, dpi, dpi);
    return std::unique_ptr<IMapViewPort>(new QCartoViewPort(view));
}

CartoViewWidget::ViewMaker& Maker()
{
    // One maker for all widgets, created at first use. Replacing it affects only views attached
    // afterwards.
    static CartoViewWidget::ViewMaker maker = &MakeRealView;
    return maker;
}

boost::shared_ptr<System::IScreenManager> ScreenManager()
{
    return System::NVComponentBase::Resolve<System::IScreenManager>();
}

constexpr double kPi = 3.14159265358979323846;

float UnitScale()
{
    // ToEngine divides by this value, so a scale of zero or less is replaced by 1.
    const float scale = MapProjectComponent::MapUnitScale;
    return scale > 0 ? scale : 1.0f;
}

} // namespace carto_view_widget

using namespace carto_view_widget;

// An empty maker brings back the real view. Maker() is therefore never empty, and AttachView calls
// it without a check.
void CartoViewWidget::SetViewMaker(ViewMaker maker) { Maker() = maker ? std::move(maker) : ViewMaker(&MakeRealView); }

CartoViewWidget::PopupMakers& CartoViewWidget::Popups()
{
    // Shared by all widgets. An entry may be unset, so each use tests the maker or class name
    // first.
    static PopupMakers makers;
    return makers;
}

// With a unit scale of 100, a local 2500 becomes 25 engine units, and ToLocal turns 25 back into
// 2500. Both directions pass through float, so no more than about seven significant digits
// survive.
vxe::fixed CartoViewWidget::ToEngine(double local) { return vxe::fixed::fromFloat(float(local / UnitScale())); }

double CartoViewWidget::ToLocal(vxe::fixed value) { return double(value.toFloat()) * UnitScale(); }

// The view keeps its rotation in radians: pi / 2 gives 90 degrees here.
double CartoViewWidget::RotationDegrees(double viewRotation) { return viewRotation * (180.0 / kPi); }

// The inverse of RotationDegrees: 90 degrees give about 1.5708.
double CartoViewWidget::ViewRotation(double degrees) { return degrees * (kPi / 180.0); }

CartoViewWidget::CartoViewWidget(QGraphicsItem* parent) : QGraphicsTarnWidget(parent)
{
    // Registers the pointer type under the name used in the signals, so that it can travel in
    // queued connections. The static makes this happen once per process.
    static const int popupType = qRegisterMetaType<CartoViewPopupItem*>("CartoViewPopupItem*");
    (void)popupType;
    setObjectName(QStringLiteral("CartoViewWidget"));
    top_ = new IndicatorLayputPanel(Qt::Horizontal, this);
    bottom_ = new IndicatorLayputPanel(Qt::Vertical, this);
    left_ = new IndicatorLayputPanel(Qt::Vertical, this);
    right_ = new IndicatorLayputPanel(Qt::Vertical, this);
    ApplyTheme(this, false);
    // LayoutIndicators gives the side panels the full height, so they overlap the top and bottom
    // panels in the corners. The top panel wins there, then the sides, then the bottom.
    top_->setZValue(1.2);
    left_->setZValue(1.1);
    right_->setZValue(1.1);
    bottom_->setZValue(1.0);
    top_->SetStyleName(QStringLiteral("top"));
    bottom_->SetStyleName(QStringLiteral("bottom"));
    left_->SetStyleName(QStringLiteral("left"));
    right_->SetStyleName(QStringLiteral("right"));

    // The menu and zoom panels exist only with a touch screen, so zoomIn_ and zoomOut_ have to be
    // checked before use. They are added without an indicator object, which keeps them shown and
    // lets them outlast DetachView.
    if (Core::InputDevices::HasTouchScreen()) {
        auto* upMenu = new GraphicsPanelPrimitive(Qt::Horizontal, this);
        upMenu->SetStyleName(QStringLiteral("carto_up_menu_panel"));
        upMenu->SetOptionFlag(OptionSwallowMouse, true);
        upMenu->setAcceptTouchEvents(true);
        upMenu->AddItem(new MainMenuButton, GraphicsPanelPrimitive::StretchMinimal);
        upMenu->AddItem(new GraphicsPlaceHolderPrimitive, GraphicsPanelPrimitive::StretchExpanding);
        upMenu->AddItem(new SearchButton, GraphicsPanelPrimitive::StretchMinimal);
        System::IndicatorPlacement up;
        // 40 is 32 + 8: the top panel, with expanding stretch.
        up.alignment = 40;
        up.order = 1.0f;
        // No port exists yet, so this only records the entry; AttachView does the first real
        // layout.
        AddIndicator(upMenu, up);

        auto* zoomPanel = new GraphicsPanelPrimitive(Qt::Vertical, this);
        zoomPanel->SetStyleName(QStringLiteral("carto_zoom_panel"));
        zoomOut_ = new ZoomOutButton;
        connect(zoomOut_, SIGNAL(SignalClicked()), this, SLOT(OnZoomOut()));
        zoomIn_ = new ZoomInButton;
        connect(zoomIn_, SIGNAL(SignalClicked()), this, SLOT(OnZoomIn()));
        zoomPanel->AddItem(zoomIn_, GraphicsPanelPrimitive::StretchMinimal);
        zoomPanel->AddItem(zoomOut_, GraphicsPanelPrimitive::StretchMinimal);
        System::IndicatorPlacement side;
        // 2 is the right panel; bit 8 is not set, so the zoom panel takes its minimal size.
        side.alignment = 2;
        side.order = 1.0f;
        AddIndicator(zoomPanel, side);
    }

    // The widget listens to its own popup signals, so the target cross follows the popups
    // whichever method opened or closed them.
    connect(this, SIGNAL(SignalPopupItemOpened(CartoViewPopupItem*)), this,
            SLOT(OnPopupItemOpened(CartoViewPopupItem*)));
    connect(this, SIGNAL(SignalPopupItemClosed()), this, SLOT(OnPopupItemClosed()));

    // The project is looked up once, here. If it is not registered yet, this widget does not get
    // its redraw signal.
    if (auto project = System::NVComponentBase::Resolve<IMapProjectComponent>())
        System::ConnectInterface(project.get(), SIGNAL(SignalMapNeedRedraw()), this, SLOT(OnMapRedraw()));

    targetCross_ = new GraphicsImagePrimitive(this);
    targetCross_->SetStyleName(QStringLiteral("TargetCross"));
    // Above the panels and the popups (2.0).
    targetCross_->setZValue(10.0);
    UpdateTargetCross(false);

    animation_ = new CartoLongPressAnimation(this);
}

// Detaching saves the position and cuts the engine's receiver while the members are still intact.
CartoViewWidget::~CartoViewWidget() { DetachView(); }

// Null without a port, and also with a port that has no QCartoView behind it, so a set port_ does
// not promise a view.
nvCarto::QCartoView* CartoViewWidget::View() const { return port_ ? port_->View() : nullptr; }

// Makes the view for the current map project. It leaves the widget without a port when there is no
// project, no map context or no result from the maker, so callers have to check afterwards.
void CartoViewWidget::AttachView()
{
    if (port_)
        DetachView();
    // The map context comes from the concrete component and not from the interface; any other
    // implementation gives null here and ends the attempt.
    auto project = boost::dynamic_pointer_cast<MapProjectComponent>(
        System::NVComponentBase::Resolve<IMapProjectComponent>());
    if (!project)
        return;
    std::shared_ptr<vxe::CNVMMapContext> context = project->GetMapContext();
    if (!context)
        return;
    float dpi = 96.0f;
    // The drag threshold counts 30 units as 3 mm, so 254 units are 25.4 mm, one inch, and their
    // pixel count is the resolution. Without a monitor it stays 96.
    if (auto monitor = System::NVComponentBase::Resolve<System::ILMUConvertor>("monitor"))
        dpi = float(monitor->LmuToPixels(254));
    port_ = Maker()(this, context, dpi);
    if (!port_)
        return;
    // Cleared only once there is a port, so that a failed attempt keeps the old message on screen.
    loadError_.clear();
    // The widget may have got its size long before the view existed, and the next resize event may
    // not come.
    port_->SetGeometry(QRectF(QPointF(0, 0), size()));
    nvCarto::QCartoView* view = port_->View();
    // Lets sceneEventFilter see the view's mouse events before the view handles them.
    if (view)
        view->installSceneEventFilter(this);
    // The animation has to run exactly as long as the press that the view waits for.
    animation_->SetPressDuration(nvCarto::QCartoView::kLongPressMs);
    port_->SetEventReceiver(this);
    if (view) {
        connect(view, SIGNAL(SignalViewPointChanged()), this, SLOT(OnViewPointChanged()));
        connect(view, SIGNAL(SignalIdentifyChanged(int, int)), this, SLOT(OnIdentifyChanged(int, int)));
        connect(view, SIGNAL(SignalSelectionChanged()), this, SIGNAL(SignalSelectionChanged()));
        connect(view, SIGNAL(SignalLongPressStart(qreal, qreal)), this, SLOT(OnCartoLongPressStart(qreal, qreal)));
        connect(view, SIGNAL(SignalLongPressFinished(bool)), this, SLOT(OnCartoLongPressFinished(bool)));
        connect(view, SIGNAL(SignalDoubleClick(qreal, qreal)), this, SLOT(OnCartoDoubleClick(qreal, qreal)));
        if (auto device = System::NVComponentBase::Resolve<Mobility::IDeviceManager>()) {
            System::ConnectInterface(device.get(), SIGNAL(SignalActivate(bool)), view,
                                     SLOT(OnVisibilityChange(bool)));
            // SignalActivate reports only later changes, so the current state is passed on once.
            // The queued call runs after this method has finished.
            QMetaObject::invokeMethod(view, "OnVisibilityChange", Qt::QueuedConnection,
                                      Q_ARG(bool, device->IsActive()));
        }
    }
    // The panels were left empty while there was no view.
    LayoutIndicators(QRectF(QPointF(0, 0), size()), false);
}

// May be called at any time: without a port the first block is skipped and the rest finds little
// to do.
void CartoViewWidget::DetachView()
{
    if (port_) {
        // Must come before the shutdown, because the centre is read from the live map through
        // ICartoView.
        SaveLastPosition();
        // The engine thread may still log: it must not reach this widget
        // once the view goes.
        port_->SetEventReceiver(nullptr);
        port_->Shutdown();
        // The port still holds the pointer after the shutdown. Deletion is deferred, so the view
        // is hidden to keep it from being painted until then.
        if (nvCarto::QCartoView* view = port_->View()) {
            view->removeSceneEventFilter(this);
            view->hide();
            view->deleteLater();
        }
        port_.reset();
    }
    // The panels let go of their items first, so that none of them still holds an item deleted
    // below.
    for (IndicatorLayputPanel* panel : {top_, bottom_, left_, right_})
        if (panel)
            panel->ReleaseItems(this);
    for (auto it = indicators_.begin(); it != indicators_.end();) {
        // Entries with an indicator object are removed together with their items and have to be
        // added again for the next view. The widget's own panels have none and stay.
        if (it->indicator) {
            if (QGraphicsWidget* item = it->item) {
                item->hide();
                item->deleteLater();
            }
            it = indicators_.erase(it);
        } else {
            ++it;
        }
    }
    // No longer matches the last zoom, so the next view's first report reaches the map elements
    // even if it opens at the same zoom.
    lastZoom_ = -1;
    popup_ = nullptr;
}

void CartoViewWidget::ShowLoadError(const QString& text)
{
    // The view has to go first, since paint draws the message only while there is no port.
    DetachView();
    loadError_ = text;
    update();
}

void CartoViewWidget::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget)
{
    QGraphicsTarnWidget::paint(painter, option, widget);
    if (!port_ && !loadError_.isEmpty()) {
        painter->drawText(boundingRect(), Qt::AlignCenter | Qt::TextWordWrap, loadError_);
    }
}

// ------------------------------------------------------------ positions

void CartoViewWidget::SaveLastPosition()
{
    auto view = System::NVComponentBase::Resolve<ICartoView>();
    if (!view)
        return;
    // Geographic is what is asked for; p.kind tells what was actually delivered, and that kind is
    // what gets saved.
    const Position p = view->GetCenter(ICartoView::Geographic);
    // Kept per city, so each city's map reopens at its own place.
    Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry(kPositionGroup, Core::ISettings::EntryCity);
    if (!entry)
        return;
    entry->SetDouble(QStringLiteral("LastPositionCenterX"), p.x);
    entry->SetDouble(QStringLiteral("LastPositionCenterY"), p.y);
    // The kind travels with the point, so that a point saved in local units
    // (no coordinate transformation) is never read back as degrees.
    entry->SetInt(QStringLiteral("LastPositionKind"), p.kind);
    // A position without a scale leaves the scale saved earlier untouched.
    if (p.scale)
        entry->SetDouble(QStringLiteral("LastPositionScale"), double(*p.scale));
}

// Goes back to the saved centre and scale, or shows the whole map when any of the two coordinates
// or the scale cannot be read.
void CartoViewWidget::RestoreLastPosition()
{
    Position p;
    p.kind = ICartoView::Local;
    bool read = false;
    if (Core::ISettingEntryPtr entry = Core::Settings::GetSettingEntry(kPositionGroup, Core::ISettings::EntryCity)) {
        // The flag is carried through all three reads: a missing x skips y and the scale, and a
        // missing scale alone is enough to show the whole map.
        p.x = entry->DoubleValue(QStringLiteral("LastPositionCenterX"), 0, &read);
        if (read)
            p.y = entry->DoubleValue(QStringLiteral("LastPositionCenterY"), 0, &read);
        if (read) {
            const double scale = entry->DoubleValue(QStringLiteral("LastPositionScale"), 0, &read);
            // The fraction is cut off: a saved 2500.75 becomes 2500.
            if (read)
                p.scale = int32_t(std::trunc(scale));
        }
        bool hasKind = false;
        const int kind = entry->IntValue(QStringLiteral("LastPositionKind"), 0, &hasKind);
        // Entries without a kind count as geographic; only an explicit Local is read as local
        // units.
        p.kind = hasKind && kind == ICartoView::Local ? ICartoView::Local : ICartoView::Geographic;
        p.rotation = 0.0;
    }
    auto view = System::NVComponentBase::Resolve<ICartoView>();
    if (!view)
        return;
    if (read) {
        view->SetCenter(p);
    } else {
        // The result is not used: the call gives the screen a chance to make the view, and port_
        // is tested right after it.
        view->GetMapView();
        if (port_)
            port_->ShowAllMap();
    }
}

// ------------------------------------------------------------ popups

bool CartoViewWidget::IsCalloutOpen() const
{
    // The callout is recognised by its registered class name, so this code does not depend on the
    // class. With no name registered the answer is false.
    const char* name = Popups().calloutClass;
    return popup_ && name && popup_->inherits(name);
}

bool CartoViewWidget::IsPointContextOpen() const
{
    // Same test as for the callout, against the name registered for the point menu.
    const char* name = Popups().pointContextClass;
    return popup_ && name && popup_->inherits(name);
}

System::IActiveObjectPtr CartoViewWidget::PopupActiveObject() const
{
    return popup_ ? popup_->ActiveObject() : System::IActiveObjectPtr();
}

void CartoViewWidget::ClosePopupItem(bool animated)
{
    if (!popup_)
        return;
    CartoViewPopupItem* item = popup_;
    // Cleared before Close runs, so a nested call finds no popup and the listeners of the closed
    // signal already see none. The item itself lives on until its deferred deletion.
    popup_ = nullptr;
    item->Close(animated);
    if (auto manager = ScreenManager())
        manager->UpdateStyle(2);
    emit SignalPopupItemClosed();
}

// Takes over the item. The old popup closes without animation first, so listeners get the closed
// signal before the opened one. An item that refuses in Prepare is deleted, and the opened signal
// then carries null.
void CartoViewWidget::ShowPopupItem(CartoViewPopupItem* item)
{
    if (!item)
        return;
    connect(item, SIGNAL(SignalPopupItemChanged()), this, SIGNAL(SignalPopupItemChanged()));
    ClosePopupItem(false);
    // Sized before Prepare, so that the item can arrange its parts for the real widget size.
    FitPopupItem(item);
    if (item->Prepare()) {
        popup_ = item;
    } else {
        item->hide();
        item->deleteLater();
        popup_ = nullptr;
    }
    emit SignalPopupItemOpened(popup_);
}

// Optionally fits the view to the element's marker and then opens its callout. The order matters:
// the callout is made when the map already stands at its new place.
void CartoViewWidget::OpenPopupForElement(const IMapElementPtr& element, int item, bool openCallout, bool fitView)
{
    if (!element)
        return;
    if (fitView && port_) {
        const int group = element->MarkerOfObject(item);
        if (System::ISpatialObjectPtr marker = element->MarkerPosition(group)) {
            const System::SpatialRect r = ExpandBounds(marker->GetRect());
            port_->FitRect(vxe::rect<vxe::fixed>(ToEngine(r.x1), ToEngine(r.y1), ToEngine(r.x2), ToEngine(r.y2)));
        }
    }
    if (openCallout) {
        // The old popup goes even if no callout can be made. Prepare is not called on this path,
        // so the maker has to return an item that can open as it is.
        ClosePopupItem(false);
        const auto& make = Popups().elementCallout;
        CartoViewPopupItem* callout = make ? make(this, element, item) : nullptr;
        if (!callout)
            return;
        FitPopupItem(callout);
        popup_ = callout;
        emit SignalPopupItemOpened(popup_);
    }
}

void CartoViewWidget::OpenPointCallout(const QPointF& point)
{
    // Without a registered maker nothing happens, and a popup that is already open stays. A null
    // item from the maker is ignored by ShowPopupItem.
    const auto& make = Popups().pointCallout;
    if (make)
        ShowPopupItem(make(this, point));
}

void CartoViewWidget::OpenPointContext(const QPointF& point)
{
    const auto& make = Popups().pointContext;
    if (make)
        ShowPopupItem(make(this, point));
}

void CartoViewWidget::ShowDynamicObjectCallout(int id, const std::string& layerCode, const QPointF& point)
{
    // The object is shown only if there is a map; the callout opens either way.
    if (port_)
        port_->ShowDynamicObject(layerCode, id, true);
    OpenPointCallout(point);
}

void CartoViewWidget::FitPopupItem(CartoViewPopupItem* item)
{
    // The item covers the whole widget in its own coordinates. Null is accepted, because
    // resizeEvent passes popup_ unchecked.
    if (item)
        item->setGeometry(QRectF(0, 0, size().width(), size().height()));
}

// ------------------------------------------------------------ target cross

bool CartoViewWidget::IsTargetCrossVisible() const { return targetCross_ && targetCross_->isVisible(); }

void CartoViewWidget::UpdateTargetCross(bool forceVisible)
{
    if (!targetCross_)
        return;
    // Without a touch screen the cross marks the centre for working by keys; with one it appears
    // only when forced.
    targetCross_->setVisible(forceVisible || !Core::InputDevices::HasTouchScreen());
    const QSizeF cross = targetCross_->ImageSize();
    // A widget of 800 x 480 and a cross of 32 x 32 give the corner (384, 224).
    targetCross_->setGeometry(QRectF((size().width() - cross.width()) * 0.5, (size().height() - cross.height()) * 0.5,
                                     cross.width(), cross.height()));
}

void CartoViewWidget::HideTargetCross()
{
    if (targetCross_)
        targetCross_->hide();
}

// The coordinate system depends on the state: the view's own with a view, the scene's without one.
QPointF CartoViewWidget::TargetCrossViewPosition() const
{
    if (!targetCross_)
        return QPointF();
    const QPointF centre(targetCross_->size().width() * 0.5, targetCross_->size().height() * 0.5);
    if (nvCarto::QCartoView* view = View())
        return targetCross_->mapToItem(view, centre);
    return targetCross_->mapToScene(centre);
}

// ------------------------------------------------------------ conversions

QPointF CartoViewWidget::MapToScreen(const vxe::vector3d<vxe::fixed>& point) const
{
    // (0, 0) is also a valid screen point, so the result does not tell the caller that the map is
    // missing.
    if (!port_)
        return QPointF(0, 0);
    int x = 0, y = 0;
    port_->MapToScreen(point, x, y);
    return QPointF(x, y);
}

void CartoViewWidget::ScreenToMap(const QPointF& point, vxe::vector3d<vxe::fixed>& out) const
{
    // Without a port the output is left as it was. Fractions of a pixel are cut off.
    if (port_)
        out = port_->ScreenToMap(int(point.x()), int(point.y()));
}

QPointF CartoViewWidget::MapToScreen2D(const vxe::vector2d<vxe::fixed>& point) const
{
    vxe::vector3d<vxe::fixed> p;
    p.x = point.x;
    p.y = point.y;
    return MapToScreen(p);
}

vxe::vector2d<vxe::fixed> CartoViewWidget::ScreenToMap2D(const QPointF& point) const
{
    vxe::vector2d<vxe::fixed> out;
    if (!port_) {
        out.x = vxe::fixed::fromInt(2147483647);
        out.y = vxe::fixed::fromInt(2147483647);
        return out;
    }
    const vxe::vector3d<vxe::fixed> p = port_->ScreenToMap(int(point.x()), int(point.y()));
    out.x = p.x;
    out.y = p.y;
    return out;
}

// Widens a rectangle by a tenth of its longer side in every direction: (0, 0)-(1000, 400) becomes
// (-100, -100)-(1100, 500). With a longer side below 10 the division gives 0 and nothing changes.
System::SpatialRect CartoViewWidget::ExpandBounds(const System::SpatialRect& rect)
{
    // 64-bit values keep the differences and margins from overflowing near the ends of the 32-bit
    // range.
    int64_t x1 = rect.x1, y1 = rect.y1, x2 = rect.x2, y2 = rect.y2;
    if (!(x1 == x2 && y1 == y2)) {
        const int64_t d = std::max(x2 - x1, y2 - y1) / 10;
        x1 -= d;
        y1 -= d;
        x2 += d;
        y2 += d;
    }
    // A single point has no size to fit, so it becomes a square of 30000 units: (5000, 5000) gives
    // (-10000, -10000)-(20000, 20000).
    if (x1 == x2 && y1 == y2) {
        x1 -= 15000;
        y1 -= 15000;
        x2 += 15000;
        y2 += 15000;
    }
    auto clamp = [](int64_t v) { return int32_t(std::min<int64_t>(std::max<int64_t>(v, INT32_MIN), INT32_MAX)); };
    return System::SpatialRect(clamp(x1), clamp(y1), clamp(x2), clamp(y2));
}

// ------------------------------------------------------------ events

void CartoViewWidget::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsTarnWidget::resizeEvent(event);
    // The event's new size is used throughout, so the view, the panels and the cross agree on it.
    const QSizeF s = event->newSize();
    if (port_)
        port_->SetGeometry(QRectF(0, 0, s.width(), s.height()));
    LayoutIndicators(QRectF(0, 0, s.width(), s.height()), true);
    FitPopupItem(popup_);
    // An empty size is not announced, so listeners can rely on a usable area.
    if (s.width() > 0 && s.height() > 0)
        emit SignalResized();
    // Only moves the cross. UpdateTargetCross would also change its visibility and could bring it
    // back over an open popup.
    if (targetCross_) {
        const QSizeF cross = targetCross_->ImageSize();
        targetCross_->setGeometry(QRectF((s.width() - cross.width()) * 0.5, (s.height() - cross.height()) * 0.5,
                                         cross.width(), cross.height()));
    }
}

QVariant CartoViewWidget::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // LayoutIndicators does nothing while the widget is hidden, so changes made in that time are
    // caught up here, without fades.
    if (change == ItemVisibleHasChanged && value.toBool()) {
        LayoutIndicators(QRectF(QPointF(0, 0), size()), false);
    } else if (change == ItemSceneHasChanged) {
        if (QGraphicsScene* s = scene()) {
            const QRectF r = s->sceneRect();
            // Parks the widget just right of the visible scene until it is placed: a scene from 0
            // to 800 gives x = 801.
            setPos(r.x() + r.width() + 1, 0);
        }
    }
    return value;
}

// Only observes: the answer is false in all cases, so the view still gets each event.
bool CartoViewWidget::sceneEventFilter(QGraphicsItem* watched, QEvent* event)
{
    if (View() && watched == View()) {
        switch (event->type()) {
        case QEvent::GraphicsSceneMousePress:
        case QEvent::GraphicsSceneMouseRelease:
            if (targetCross_)
                targetCross_->hide();
            break;
        // Qt sends a double click in place of the second press, so the cross has to be hidden here
        // as well.
        case QEvent::GraphicsSceneMouseDoubleClick:
            if (popup_)
                ClosePopupItem(false);
            if (targetCross_)
                targetCross_->hide();
            break;
        default:
            break;
        }
    }
    return false;
}

void CartoViewWidget::contextMenuEvent(QGraphicsSceneContextMenuEvent* event)
{
    // The view ends a pending long press itself when the gesture reaches it.
    if (nvCarto::QCartoView* view = View())
        view->CancelLongPress();
    OpenPointContext(event->pos());
}

// Receives the engine's events and passes its warnings and errors to the program's log. It may run
// on the engine's thread, so it must not touch the widget's state.
bool CartoViewWidget::OnEvent(const vxe::SEvent& event)
{
    if (event.EventType != vxe::EET_LOG_TEXT_EVENT)
        return false;
    const QString text = QString::fromUtf8(event.LogEvent.Text ? event.LogEvent.Text : "");
    // -1 marks the levels that are not logged. Such messages still count as handled; only events
    // other than log text are left to others.
    int level = -1;
    if (event.LogEvent.Level == vxe::LogLevel::warning)
        level = System::LogWarning;
    else if (event.LogEvent.Level == vxe::LogLevel::error)
        level = System::LogError;
    if (level >= 0)
        NVLOG(level, kLogContext, text);
    return true;
}

// ------------------------------------------------------------ slots

void CartoViewWidget::OnMapRedraw()
{
    // A hidden map is not redrawn. Otherwise the engine is told first and then Qt is asked to
    // repaint the item.
    if (port_ && isVisible()) {
        port_->Update(16);
        if (nvCarto::QCartoView* view = View())
            view->update();
    }
}

void CartoViewWidget::OnRedraw(int flags)
{
    if (!port_ || !isVisible())
        return;
    // The values are compared whole and not as bits: a combination such as 3 is not in the list
    // and is sent as 0.
    if (flags != 0 && flags != 1 && flags != 2 && flags != 4 && flags != 65535)
        flags = 0;
    port_->Update(flags);
}

// Runs on each move of the view, so the costly part, telling all map elements, is done only when
// the whole-number zoom changes. Going from 12.1 to 12.2 tells them nothing.
void CartoViewWidget::OnViewPointChanged()
{
    if (!port_)
        return;
    vxe::fixed zoom, height, minHeight, maxHeight;
    if (!port_->Camera(zoom, height, minHeight, maxHeight))
        return;
    const int z = zoom.toInt();
    if (z != lastZoom_) {
        lastZoom_ = z;
        for (const IMapElementPtr& element : System::NVComponentBase::ResolveList<IMapElement>())
            element->OnViewPointChanged();
    }
    if (Core::InputDevices::HasTouchScreen()) {
        // The camera comes down when zooming in: that button works while the height is above its
        // minimum, the other while it is below its maximum.
        if (zoomIn_)
            zoomIn_->setEnabled(minHeight < height);
        if (zoomOut_)
            zoomOut_->setEnabled(height < maxHeight);
    }
}

void CartoViewWidget::OnIdentifyChanged(int x, int y)
{
    if (IsCalloutOpen())
        return;
    // The view fills the widget from (0, 0), so its coordinates serve as the widget's without
    // conversion.
    OpenPointCallout(QPointF(x, y));
}

void CartoViewWidget::OnCartoLongPressStart(qreal x, qreal y) { animation_->Start(x, y); }

void CartoViewWidget::OnCartoLongPressFinished(bool success)
{
    animation_->Finish();
    // The finish signal carries no position; the centre of the animation, which was started at the
    // press, supplies it.
    if (success)
        OpenPointContext(animation_->geometry().center());
}

// Does nothing if the event filter has already closed the popup.
void CartoViewWidget::OnCartoDoubleClick(qreal, qreal) { ClosePopupItem(true); }

// Turns the map by the current course, or back to zero rotation when the rotation setting is off.
// With no setting stored, rotation counts as on.
void CartoViewWidget::OnRotateMapClicked()
{
    if (!port_)
        return;
    Core::ISettingEntryPtr entry =
        Core::Settings::GetSettingEntry(QStringLiteral("EntryCartoViewFrame"), Core::ISettings::EntrySystem);
    if (!entry)
        return;
    const bool rotate = entry->BoolValue(QStringLiteral("MapRotationMode"), true);
    nvCarto::ViewState state = port_->GetViewState();
    if (!rotate) {
        // A map that is already unrotated is left alone, which saves a needless view change.
        if (state.rotation != 0.0) {
            state.rotation = 0.0;
            port_->SetViewState(state);
        }
        return;
    }
    if (auto service = System::NVComponentBase::Resolve<Location::ILocationService>()) {
        const nvLocation::Data::Location location = service->GetLocation();
        if (location.course) {
            // The map turns against the direction of travel so that the course points up: a course
            // of 90 gives -90 degrees, about -1.5708. A fix without a course changes nothing.
            state.rotation = ViewRotation(-*location.course);
            port_->SetViewState(state);
        }
    }
}

// The faded item is hidden by now, so laying out again closes the gap it left.
void CartoViewWidget::OnAnimationFadeOut() { UpdateIndicators(); }

void CartoViewWidget::OnZoomIn()
{
    if (port_)
        port_->ZoomIn();
}

void CartoViewWidget::OnZoomOut()
{
    if (port_)
        port_->ZoomOut();
}

void CartoViewWidget::OnPopupItemOpened(CartoViewPopupItem* item)
{
    // A refused popup arrives as null, and the cross then stays as it is.
    if (item && targetCross_)
        targetCross_->hide();
}

void CartoViewWidget::OnPopupItemClosed() { UpdateTargetCross(false); }

// ------------------------------------------------------------ indicators

IndicatorLayputPanel* CartoViewWidget::Panel(int flag) const
{
    // Expects exactly one side bit: a full placement value such as 40 gives null, while
    // LayoutIndicators tests the bits one by one.
    switch (flag) {
    case 32:
        return top_;
    case 64:
        return bottom_;
    case 1:
        return left_;
    case 2:
        return right_;
    default:
        return nullptr;
    }
}

// For items with no indicator object behind them: they count as wanted at every layout, are shown
// without a fade and are kept by DetachView.
void CartoViewWidget::AddIndicator(QGraphicsWidget* item, const System::IndicatorPlacement& placement)
{
    IndicatorEntry entry;
    entry.flags = int(placement.alignment);
    entry.order = placement.order;
    entry.item = item;
    indicators_.push_back(entry);
    if (item)
        item->setZValue(1.0);
    UpdateIndicators();
    update();
}

// For items whose indicator decides about them: IsActive is asked again at each layout. Without a
// placement the entry keeps its default flags and order.
void CartoViewWidget::AddIndicatorObject(QGraphicsWidget* item, const boost::shared_ptr<System::IIndicator>& indicator)
{
    IndicatorEntry entry;
    if (indicator) {
        if (const System::IndicatorPlacement* placement = indicator->Placement()) {
            entry.flags = int(placement->alignment);
            entry.order = placement->order;
        }
    }
    entry.item = item;
    entry.indicator = indicator;
    indicators_.push_back(entry);
    UpdateIndicators();
    update();
}

// Only forgets the entry; the item is neither hidden nor deleted here, so that remains with the
// caller. An unknown item changes nothing.
void CartoViewWidget::RemoveIndicator(QGraphicsWidget* item)
{
    auto it = std::find_if(indicators_.begin(), indicators_.end(),
                           [item](const IndicatorEntry& e) { return e.item == item; });
    if (it == indicators_.end())
        return;
    indicators_.erase(it);
    UpdateIndicators();
    update();
}

void CartoViewWidget::UpdateIndicators() { LayoutIndicators(QRectF(QPointF(0, 0), size()), true); }

int CartoViewWidget::IndicatorsAnimationDuration() const
{
    const int ms = property("indicatorsAnimationDuration").toInt();
    // An unset property reads as 0 and gives 400 ms, so setting it to 0 does not switch the fades
    // off.
    return ms != 0 ? ms : 400;
}

// Rebuilds the four panels from the entry list: empties them, sorts, shows or hides each item and
// adds it with its gaps, then sizes the panels. Without a port, a visible widget and a real size
// it does nothing; AttachView, itemChange and resizeEvent call it again when these arrive.
void CartoViewWidget::LayoutIndicators(const QRectF& r, bool animated)
{
    if (!port_ || r.width() <= 0 || r.height() <= 0 || !isVisible())
        return;
    for (IndicatorLayputPanel* panel : {top_, bottom_, left_, right_})
        panel->ReleaseItems(this);
    // A stable sort, so entries of equal order keep the order in which they were added.
    std::stable_sort(indicators_.begin(), indicators_.end(),
                     [](const IndicatorEntry& a, const IndicatorEntry& b) { return a.order < b.order; });
    for (const IndicatorEntry& entry : indicators_) {
        QGraphicsWidget* item = entry.item;
        if (!item)
            continue;
        const bool wanted = entry.indicator ? entry.indicator->IsActive() : true;
        const bool fade = entry.indicator && animated;
        // Hidden and not wanted: takes no place in a panel.
        if (!item->isVisible() && !wanted)
            continue;
        // An item that is fading out is still visible and keeps its place below;
        // OnAnimationFadeOut lays out again once it is gone.
        if (!item->isVisible() && wanted)
            ShowIndicator(item, fade);
        else if (item->isVisible() && !wanted)
            HideIndicator(item, fade);
        const auto stretch =
            (entry.flags & 8) ? GraphicsPanelPrimitive::StretchExpanding : GraphicsPanelPrimitive::StretchMinimal;
        auto* tarnItem = qobject_cast<QGraphicsTarnWidget*>(item);
        // The panels take only this widget class; any other item has been shown or hidden above
        // but is not placed.
        if (!tarnItem)
            continue;
        IndicatorLayputPanel* panel = nullptr;
        // On the top and bottom panels a gap goes only between items, so two items are pushed to
        // the ends. On the sides every item gets a gap before it.
        bool leadingGap = true;
        // If several side bits are set, the first match counts: top, bottom, left, right.
        if (entry.flags & 32) {
            panel = top_;
            leadingGap = top_->Count() > 0;
        } else if (entry.flags & 64) {
            panel = bottom_;
            leadingGap = bottom_->Count() > 0;
        } else if (entry.flags & 1) {
            panel = left_;
        } else if (entry.flags & 2) {
            panel = right_;
        }
        if (!panel)
            continue;
        if (leadingGap)
            panel->AddItem(new IndicatorLayoutPlaceHolder, GraphicsPanelPrimitive::StretchExpanding);
        panel->AddItem(tarnItem, stretch);
    }
    // The closing gap balances the ones before the items: a single item on a side ends up between
    // two gaps, in the middle.
    right_->AddItem(new IndicatorLayoutPlaceHolder, GraphicsPanelPrimitive::StretchExpanding);
    left_->AddItem(new IndicatorLayoutPlaceHolder, GraphicsPanelPrimitive::StretchExpanding);
    const qreal W = r.width(), H = r.height();
    // The top and bottom panels get the height they need for the full width, the sides the width
    // they need for the full height. In 800 x 480, a bottom height of 40 gives y = 440 and a right
    // width of 60 gives x = 740.
    const int th = int(top_->SizeForWidth(int(W)).height());
    top_->setGeometry(QRectF(0, 0, W, th));
    const int bh = int(bottom_->SizeForWidth(int(W)).height());
    bottom_->setGeometry(QRectF(0, H - bh, W, bh));
    const int lw = int(left_->SizeForHeight(int(H)).width());
    left_->setGeometry(QRectF(0, 0, lw, H));
    const int rw = int(right_->SizeForHeight(int(H)).width());
    right_->setGeometry(QRectF(W - rw, 0, rw, H));
    // Done last, when each panel has both its items and its final geometry.
    for (IndicatorLayputPanel* panel : {top_, bottom_, left_, right_})
        panel->DoLayout();
}

void CartoViewWidget::ShowIndicator(QGraphicsWidget* item, bool animated)
{
    if (!item || item->isVisible())
        return;
    // Starting the animation sets the opacity to 0 before the item becomes visible below, so it
    // does not flash at full strength.
    if (animated) {
        auto* fade = new QPropertyAnimation(item, "opacity", this);
        fade->setStartValue(0);
        fade->setEndValue(1.0);
        fade->setDuration(IndicatorsAnimationDuration());
        fade->setEasingCurve(QEasingCurve::InCirc);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        // An earlier fade-out may have left the item fully transparent.
        item->setOpacity(1.0);
    }
    item->setVisible(true);
}

// With animation the item stays visible until the fade ends, and only then is it closed.
void CartoViewWidget::HideIndicator(QGraphicsWidget* item, bool animated)
{
    if (!item || !item->isVisible())
        return;
    if (animated) {
        auto* fade = new QPropertyAnimation(item, "opacity", this);
        fade->setStartValue(1.0);
        fade->setEndValue(0);
        fade->setDuration(IndicatorsAnimationDuration());
        fade->setEasingCurve(QEasingCurve::InCirc);
        // Qt calls the slots in the order of connection: the item has to be closed before the new
        // layout, which would otherwise still give it a place.
        connect(fade, SIGNAL(finished()), item, SLOT(close()));
        connect(fade, SIGNAL(finished()), this, SLOT(OnAnimationFadeOut()));
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        item->close();
    }
}

} // namespace Cartography
