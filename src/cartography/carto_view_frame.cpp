/*
 * Runs the map screen: it makes the map widget when first needed, attaches the widget's view to
 * the open map project and turns callers' local or geographic coordinates into the engine's
 * fixed-point units. The project pointer doubles as the mark that the view is attached, so calls
 * on the view's port first test HasView and often the project too. Map elements report updates
 * through signals; these only mark an entry dirty and post one event, whose handler rebuilds the
 * marked layers and repaints once. A saved state waits until the widget has a size. Keys, panel
 * buttons and position following are passed on to the screen parts.
 */
#include "cartography/carto_view_frame.h"

#include "System/LocationInterfaces.h"
#include "cartography/carto_callout_item.h"
#include "cartography/carto_screen_parts.h"
#include "cartography/point_context.h"
#include "cartography/map_help.h"
#include "cartography/carto_settings_page.h"
#include "cartography/carto_view_popup.h"
#include "cartography/native_message_hook.h"
#include "cartography/carto_view_widget.h"
#include "cartography/cartography_module.h"
#include "cartography/kinematics_properties.h"
#include "cartography/map_project_component.h"
#include "cartography/qcarto_view.h"
#include "core/CoordinateTransformation.h"
#include "core/IDataFile.h"
#include "core/InputDevices.h"
#include "core/Settings.h"
#include "gui/Buttons/SimpleButton.h"

#include <QCoreApplication>
#include <QGraphicsScene>

#include <cmath>
#include <cstring>

namespace Cartography {
namespace carto_view_frame {

// Resolved anew at each call and possibly null, so callers test the result before converting.
boost::shared_ptr<Core::ICoordinateTransformationGeo> Geo()
{
    return System::NVComponentBase::Resolve<Core::ICoordinateTransformationGeo>();
}

vxe::fixed Engine(double local) { return CartoViewWidget::ToEngine(local); }

// Cuts towards zero instead of rounding down: 12.9 gives 12 and -12.9 gives -12.
int ToLocalUnits(vxe::fixed value) { return int(std::trunc(CartoViewWidget::ToLocal(value))); }

// The borders belong to the map. A coordinate that is not a number fails the comparisons and so
// counts as outside.
bool Inside(const GeoRect& map, double x, double y)
{
    return map.x1 <= x && x <= map.x2 && map.y1 <= y && y <= map.y2;
}

} // namespace carto_view_frame

using namespace carto_view_frame;

// Hands out a reference to one value shared by the whole process, which lets Activate overwrite
// the default from the settings.
int& CartoViewFrame::UserIdleTimeout()
{
    static int seconds = 7;
    return seconds;
}

CartoViewFrame::CartoViewFrame() : System::ScreenFrame("CartoViewFrame")
{
    followTimer_.setSingleShot(true);
    // Set before the parts are made, which get a pointer to this frame.
    contextNames_.push_back("carto_context");
    parts_ = new MapScreenParts(this);
    CartoViewWidget::PopupMakers& popups = CartoViewWidget::Popups();
    // A maker that is already set is kept. The makers capture nothing, so they do not depend on
    // this frame staying alive.
    if (!popups.pointCallout)
        popups.pointCallout = [](CartoViewWidget* owner, const QPointF& point) -> CartoViewPopupItem* {
            return new CartoViewCallout(point, owner);
        };
    if (!popups.pointContext)
        popups.pointContext = [](CartoViewWidget* owner, const QPointF& point) -> CartoViewPopupItem* {
            return new CartoViewPointContext(point, owner);
        };
    if (!popups.elementCallout)
        popups.elementCallout = [](CartoViewWidget* owner, const IMapElementPtr& element,
                                   int item) -> CartoViewPopupItem* {
            // An element callout takes two steps, construction with the owner and then Init with
            // the element and item; the point callout above gets its point in the constructor.
            CartoViewCallout* callout = new CartoViewCallout(owner);
            callout->Init(element, item);
            return callout;
        };
    // Signal to signal: the frame repeats the key long press, and GetWidget connects the frame's
    // signal to the widget. The actions therefore need not know whether a widget exists yet.
    connect(&parts_->Actions(), SIGNAL(SignalKeyLongPressStart(qreal, qreal)), this,
            SIGNAL(SignalKeyLongPressStart(qreal, qreal)));
    connect(&parts_->Actions(), SIGNAL(SignalKeyLongPressStop(bool)), this, SIGNAL(SignalKeyLongPressStop(bool)));
}

// Cuts the widget's signals first, so that its destroyed or popup signals cannot reach a frame
// that is already half torn down. The widget itself is not deleted here.
CartoViewFrame::~CartoViewFrame()
{
    if (CartoViewWidget* widget = widget_.data()) {
        disconnect(widget, nullptr, this, nullptr);
        widget_.clear();
    }
}

void CartoViewFrame::Initialize()
{
    System::ScreenFrame::Initialize();
    RegisterInterface<CartoViewFrame>(this);
    RegisterInterface<ICartoView>(this);
    RegisterInterfaceAndNames<Mine::ISettingsMember>(this, {"map_and_navigation_settings"});
    RegisterInterface<Mobility::IDeviceBacklightConsumer>(this);

    System::ComponentEntryEx entry;
    entry.id = "cartography";
    entry.caption = tr("Carto");
    entry.shortCaption = tr("CARTO");
    entry.key = "2";
    entry.contextNames = {"main_menu"};
    // The main menu button carries this screen's own id, which is how pressing it leads back here.
    entry.screenId = GetId();
    AddComponent(new System::ScreenActivatorButton(entry));
    parts_->Actions().CreateRegisterButtons(this, GetContextPanelName(), false);
}

void CartoViewFrame::Activate()
{
    System::IMemoryManagment::RegisterHandler(this, 1);
    ConnectToInterface<IMapElement>({}, SIGNAL(SignalRegisterComponent(int)), this, SLOT(OnRegisterIMapElement(int)));
    // Must go in before the connect below, which passes these names. AddDefaultIndicators later
    // looks up indicators by the same names.
    indicatorNames_.insert("cat_carto_defoult_indicators");
    ConnectToInterface<System::IIndicator>(indicatorNames_, SIGNAL(SignalRegisterComponent(int)), this,
                                           SLOT(OnRegisterIIndicator(int)));
    if (auto project = Resolve<IMapProjectComponent>()) {
        System::ConnectInterface(project.get(), SIGNAL(SiganlMapProjectChanged()), this, SLOT(OnMapProjectChanged()));
        System::ConnectInterface(project.get(), SIGNAL(SiganlMapProjectAboutToClose()), this,
                                 SLOT(OnMapProjectAboutToClose()));
    }
    // Without the settings entry the timeout keeps its present value, 7 unless it was changed
    // before. The follower is given the result afterwards, so the reading has to come first.
    if (Core::ISettingEntryPtr entry =
            Core::Settings::GetSettingEntry(QStringLiteral("EntryCartoViewFrame"), Core::ISettings::EntrySystem))
        UserIdleTimeout() = entry->IntValue(QStringLiteral("WaitUserIdleTimeout"), UserIdleTimeout());
    PositionFollower::SetUserIdleWait(UserIdleTimeout());
    parts_->Actions().CreateInitButtons(this, GetContextPanelName());
    ConnectToInterface<Location::ILocationService>(
        {}, SIGNAL(SignalLocationChanged(nvLocation::Data::Location)), this,
        SLOT(OnSignalLocationChanged(nvLocation::Data::Location)));
    ConnectToInterface<Location::ILocationService>({}, SIGNAL(SignalServiceStateChanged(bool)), this,
                                                   SLOT(OnSignalLocationStateChanged(bool)));
    ConnectToInterface<Location::ILocationService>({}, SIGNAL(SignalLocationDataStateChanged(bool)), this,
                                                   SLOT(OnSignalLocationStateChanged(bool)));
    ConnectToInterface<Location::ILocationService>({}, SIGNAL(SignalButtonWhereIPressed(int)), this,
                                                   SLOT(OnSignalWhereI(int)));
    InstallNativeMessageHook();
    {
        // Lives to the end of this block and so spans the GetWidget call, which makes the widget
        // if there is none yet.
        KinematicsProperties kinematics;
        GetWidget();
        // The unique connection keeps a second activation from saving the position twice on quit.
        if (QCoreApplication* app = QCoreApplication::instance())
            connect(app, SIGNAL(aboutToQuit()), this, SLOT(OnApplicationAboutToClose()), Qt::UniqueConnection);
    }
}

// Takes back the message hook and the memory handler, in the reverse order of Activate. The widget
// and its view stay.
void CartoViewFrame::Deactivate()
{
    RemoveNativeMessageHook();
    System::IMemoryManagment::UnregisterHandler(this, 1);
}

// ------------------------------------------------------------ the screen

QString CartoViewFrame::GetCaption() const
{
    if (auto dataFile = Resolve<Core::IDataFile>())
        return dataFile->GetCityName();
    return tr("Unknown city");
}

// Makes the widget on the first call and returns the same one afterwards. Once the widget has been
// destroyed the pointer is empty, and the next call makes and connects a new one.
QGraphicsWidget* CartoViewFrame::GetWidget()
{
    if (!widget_) {
        auto* widget = new CartoViewWidget;
        // Stored before SetWidget, so a nested GetWidget call would find this widget instead of
        // making a second one.
        widget_ = widget;
        SetWidget(widget);
        // The connections belong to the making of the widget; outside this branch they would pile
        // up with each call and run the slots several times.
        connect(widget, SIGNAL(destroyed()), this, SLOT(OnCartoViewWidgetDestroyed()));
        connect(this, SIGNAL(SignalRedraw(int)), widget, SLOT(OnRedraw(int)));
        connect(this, SIGNAL(SignalKeyLongPressStart(qreal, qreal)), widget,
                SLOT(OnCartoLongPressStart(qreal, qreal)));
        connect(this, SIGNAL(SignalKeyLongPressStop(bool)), widget, SLOT(OnCartoLongPressFinished(bool)));
        connect(widget, SIGNAL(SignalPopupItemOpened(CartoViewPopupItem*)), this,
                SLOT(OnPopupItemOpened(CartoViewPopupItem*)));
        connect(widget, SIGNAL(SignalPopupItemClosed()), this, SLOT(OnPopupItemClosed()));
        connect(widget, SIGNAL(SignalPopupItemChanged()), this, SLOT(OnPopupItemChanged()));
        connect(widget, SIGNAL(SignalSelectionChanged()), this, SLOT(OnSignalSelectionChanged()));
        connect(widget, SIGNAL(SignalResized()), this, SLOT(OnWidgetBecameValid()));
    }
    return widget_.data();
}

// An open popup uses up the back command: it is closed and true is returned. With no popup the
// answer is false and nothing changes.
bool CartoViewFrame::Back()
{
    if (widget_ && widget_->HasPopupItem()) {
        widget_->ClosePopupItem(true);
        return true;
    }
    return false;
}

System::ScreenOptions CartoViewFrame::GetScreenOptions() const
{
    System::ScreenOptions options;
    const int values[8] = {1, 1, 2, 1, 1, 1, 1, 1};
    for (int i = 0; i < 8; ++i)
        options[i] = values[i];
    // Only entry 6 depends on the state: it goes from 1 to 2 while the point context is open. The
    // options are worked out per call and not stored.
    if (widget_ && widget_->IsPointContextOpen())
        options[6] = 2;
    return options;
}

// Does its work once per project: a set project pointer means the view is attached already. When
// no project can be resolved the pointer stays null, so the next call tries again.
void CartoViewFrame::EnsureMapShown()
{
    GetWidget();
    if (!widget_ || mapProject_)
        return;
    mapProject_ = Resolve<IMapProjectComponent>();
    if (mapProject_) {
        widget_->AttachView();
        // The elements are collected afresh from the registered ones, so entries left from an
        // earlier project do not survive.
        mapElements_.clear();
        for (const boost::shared_ptr<IMapElement>& element : ResolveList<IMapElement>())
            EnterElement(element);
        AddDefaultIndicators();
        // Read by ApplyPendingState. OnShowing calls this method first, so the flag is set by the
        // time a waiting state is restored.
        restoreLastPosition_ = true;
    } else {
        widget_->ShowLoadError(tr("Load map failed."));
    }
}

void CartoViewFrame::OnMapProjectChanged()
{
    // While the screen is not shown the new project can wait, because OnShowing attaches it.
    if (State() == StateShown)
        EnsureMapShown();
}

// The order matters: the popup closes while the view is still there, the view is detached next,
// and the frame lets go of the project last. The null project pointer then makes EnsureMapShown
// attach again for the next project.
void CartoViewFrame::OnMapProjectAboutToClose()
{
    indicators_.clear();
    if (widget_) {
        widget_->ClosePopupItem(false);
        widget_->DetachView();
    }
    mapProject_.reset();
}

void CartoViewFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    EnsureMapShown();
    // A widget without a size takes the frame rectangle from the screen manager, since a state is
    // to be restored onto a map with a real width and height.
    if (widget_ && (widget_->size().width() <= 0 || widget_->size().height() <= 0)) {
        if (auto manager = GetScreenManager())
            widget_->setGeometry(manager->GetFrameRect(boost::dynamic_pointer_cast<System::IScreenFrame>(
                ResolveFirst<ICartoView>(GetId()))));
    }
    // Tested after the geometry is set: a resize signal from that step may already have applied
    // the state through OnWidgetBecameValid, which clears the flag.
    if (statePending_)
        ApplyPendingState();
    ApplyEntryModes();
    // Whether the backlight is needed depends on the screen's state, so the device manager is told
    // both here and in OnHidden.
    if (auto device = Resolve<Mobility::IDeviceManager>())
        device->UpdateBacklightRequirement();
    for (const boost::shared_ptr<IMapElement>& element : ResolveList<IMapElement>())
        element->OnMapShown();
}

void CartoViewFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    // Following stops before the position is saved, so that the map is no longer moved by it once
    // hidden.
    followTimer_.stop();
    parts_->Follower().StopFollowWindow();
    if (widget_)
        widget_->SaveLastPosition();
    if (auto device = Resolve<Mobility::IDeviceManager>())
        device->UpdateBacklightRequirement();
}

// ------------------------------------------------------------ ICartoView

void CartoViewFrame::Redraw(int what) { emit SignalRedraw(what); }

// Without a view the result is a default position. The kind asked for is a wish: callers must read
// the kind in the result, because a failed conversion gives local coordinates instead.
Position CartoViewFrame::GetCenter(int kind)
{
    GetWidget();
    Position p;
    if (!widget_ || !widget_->HasView())
        return p;
    const nvCarto::ViewState state = widget_->Port()->GetViewState();
    p.rotation = CartoViewWidget::RotationDegrees(state.rotation);
    p.scale = state.scale;
    // The centre is cut to whole local units before any conversion, so the geographic result also
    // describes that whole-unit point.
    const int x = ToLocalUnits(state.x), y = ToLocalUnits(state.y);
    if (kind == Geographic) {
        if (auto geo = Geo()) {
            Core::LocalPoint local;
            local.x = x;
            local.y = y;
            Core::GeoPoint out;
            if (geo->LocalToGeo(local, out)) {
                p.x = out.longitude;
                p.y = out.latitude;
                p.kind = Geographic;
                return p;
            }
        }
    }
    // Reached for a local request, and also for a geographic one when there is no converter or it
    // fails.
    p.x = x;
    p.y = y;
    p.kind = Local;
    return p;
}

// Moves the map only when the point passes all the checks; otherwise the view, and an open popup,
// stay untouched. Scale and rotation are optional and keep their present values when not given.
void CartoViewFrame::SetCenter(const Position& position)
{
    GetWidget();
    if (!mapProject_ || !widget_ || !widget_->HasView())
        return;
    System::SpatialPoint local;
    if (position.kind == Geographic) {
        auto geo = Geo();
        // Geographic input is checked against the map's bounds before it is converted. The local
        // result is checked once more by ContainsPoint below, which also covers callers giving
        // local points.
        if (!geo || !Inside(mapProject_->GetGeoBounds(), position.x, position.y))
            return;
        Core::GeoPoint in;
        in.longitude = position.x;
        in.latitude = position.y;
        Core::LocalPoint out;
        if (!geo->GeoToLocal(in, out))
            return;
        local = System::SpatialPoint(out.x, out.y);
    } else if (position.kind == Local) {
        // Fractions of a local unit are dropped: 1200.7 becomes 1200.
        local = System::SpatialPoint(int32_t(position.x), int32_t(position.y));
    } else {
        return;
    }
    if (!mapProject_->ContainsPoint(local))
        return;
    widget_->ClosePopupItem(false);
    // Starts from the present state, so whatever the caller leaves out is written back unchanged;
    // only the height is always reset to zero.
    nvCarto::ViewState state = widget_->Port()->GetViewState();
    state.x = Engine(local.x);
    state.y = Engine(local.y);
    state.z = vxe::fixed();
    if (position.scale)
        state.scale = *position.scale;
    if (position.rotation)
        state.rotation = CartoViewWidget::ViewRotation(*position.rotation);
    widget_->Port()->SetViewState(state);
}

System::SpatialRect CartoViewFrame::GetVisibleRect()
{
    if (!widget_ || !widget_->HasView())
        return ICartoView::GetVisibleRect();
    const vxe::rect<vxe::fixed> r = widget_->Port()->GetVisibleRect();
    return System::SpatialRect(ToLocalUnits(r.minX), ToLocalUnits(r.minY), ToLocalUnits(r.maxX), ToLocalUnits(r.maxY));
}

// Fits the view to a rectangle. Local bounds are used as given, while any other kind is taken as
// geographic and clipped to the map first.
void CartoViewFrame::ShowBounds(const MapBounds& bounds)
{
    GetWidget();
    if (!mapProject_ || !widget_ || !widget_->HasView())
        return;
    System::SpatialRect local;
    if (bounds.kind == Local) {
        local = System::SpatialRect(int32_t(bounds.minX), int32_t(bounds.minY), int32_t(bounds.maxX),
                                    int32_t(bounds.maxY));
    } else {
        const GeoRect map = mapProject_->GetGeoBounds();
        // Leaves only when the two rectangles have nothing in common. With a map from 10 to 20,
        // bounds from 21 to 25 are dropped, while bounds from 5 to 12 go on and are clipped to 10
        // to 12.
        if (bounds.maxX < map.x1 || bounds.maxY < map.y1 || map.x2 < bounds.minX || map.y2 < bounds.minY)
            return;
        Core::GeoRect clipped;
        clipped.longitude1 = std::max(bounds.minX, map.x1);
        clipped.latitude1 = std::max(bounds.minY, map.y1);
        clipped.longitude2 = std::min(bounds.maxX, map.x2);
        clipped.latitude2 = std::min(bounds.maxY, map.y2);
        auto geo = Geo();
        Core::LocalRect out;
        if (!geo || !geo->GeoRectToLocal(clipped, out))
            return;
        local = System::SpatialRect(out.x1, out.y1, out.x2, out.y2);
    }
    widget_->Port()->FitRect(
        vxe::rect<vxe::fixed>(Engine(local.x1), Engine(local.y1), Engine(local.x2), Engine(local.y2)));
}

// Any kind but Geographic gives the local bounds. Without a project the limits keep their
// defaults, though the kind is still filled in.
MapBounds CartoViewFrame::GetMapBounds(int kind)
{
    MapBounds b;
    b.kind = kind;
    if (!mapProject_)
        return b;
    if (kind == Geographic) {
        const GeoRect g = mapProject_->GetGeoBounds();
        b.minX = g.x1, b.minY = g.y1, b.maxX = g.x2, b.maxY = g.y2;
    } else {
        const System::SpatialRect r = mapProject_->GetMapBounds();
        b.minX = r.x1, b.minY = r.y1, b.maxX = r.x2, b.maxY = r.y2;
    }
    return b;
}

void CartoViewFrame::ShowMapObject(const std::string& layerCode, int objectId, bool callout)
{
    if (!widget_ || !widget_->HasView())
        return;
    IMapViewPort* port = widget_->Port();
    std::string activeLayer;
    int activeId = 0;
    vxe::rect<vxe::fixed> box;
    bool active = port->ActiveElement(activeLayer, activeId, box);
    // An object that is already active is not made active again. The layer code must match as well
    // as the id, and an empty code on either side never counts as a match.
    if (!(active && activeId == objectId && !activeLayer.empty() && !layerCode.empty() && activeLayer == layerCode)) {
        port->ShowDynamicObject(layerCode, objectId, true);
        // Asked again because the object may not have been found; the box is valid only when this
        // returns true.
        active = port->ActiveElement(activeLayer, activeId, box);
    }
    if (active) {
        const vxe::fixed w = box.maxX - box.minX, h = box.maxY - box.minY;
        const vxe::fixed tenth = vxe::fixed::fromFloat(0.1f);
        // A margin of a tenth of the size on each side: a box from 0 to 100 becomes -10 to 110
        // before ExpandBounds has its say.
        const vxe::fixed dx = w * tenth, dy = h * tenth;
        const System::SpatialRect widened = CartoViewWidget::ExpandBounds(System::SpatialRect(
            ToLocalUnits(box.minX - dx), ToLocalUnits(box.minY - dy), ToLocalUnits(box.maxX + dx), ToLocalUnits(box.maxY + dy)));
        port->FitRect(vxe::rect<vxe::fixed>(Engine(widened.x1), Engine(widened.y1), Engine(widened.x2),
                                            Engine(widened.y2)));
    }
    // The callout is placed at the middle of the widget, not at a point worked out from the
    // object's box.
    if (callout)
        widget_->OpenPointCallout(QPointF(widget_->size().width() * 0.5, widget_->size().height() * 0.5));
}

void CartoViewFrame::ShowMapElementBounds(int elementId)
{
    if (!mapProject_)
        EnsureMapShown();
    GetWidget();
    auto element = ResolveFirst<IMapElement>(elementId);
    if (!element)
        return;
    System::ISpatialObjectPtr whole = element->Extent();
    // An element without an extent leaves the map as it is, like an unknown element id.
    if (!whole)
        return;
    const System::SpatialRect r = whole->GetRect();
    // An element without a place (nothing of it found on the map) leaves
    // the map where it is: its unset rectangle is no place to go to.
    if (r.x1 == System::kSpatialUnset || r.y1 == System::kSpatialUnset || r.x2 < r.x1 || r.y2 < r.y1)
        return;
    MapBounds b;
    b.kind = Local;
    // The difference is taken in 64 bits, so far-apart corners cannot overflow. Corners at 100 and
    // 300 give a margin of 20 and bounds from 80 to 320; a single point gets no margin.
    const double w = std::abs(double(int64_t(r.x2) - r.x1)) * 0.1, h = std::abs(double(int64_t(r.y2) - r.y1)) * 0.1;
    b.minX = r.x1 - w;
    b.maxX = r.x2 + w;
    b.minY = r.y1 - h;
    b.maxY = r.y2 + h;
    ShowBounds(b);
}

void CartoViewFrame::ShowMapElement(int elementId, int item)
{
    if (!mapProject_)
        EnsureMapShown();
    GetWidget();
    auto element = ResolveFirst<IMapElement>(elementId);
    // An unknown element id opens nothing, though the map may have been attached by then.
    if (element && widget_)
        widget_->OpenPopupForElement(element, item, true, false);
}

// Attaches the view on demand but does not make the widget. The result is null before GetWidget
// has run and may be null when no project is open, so callers must test it.
nvCarto::QCartoView* CartoViewFrame::GetMapView()
{
    if (widget_ && !widget_->HasView())
        EnsureMapShown();
    return widget_ ? widget_->View() : nullptr;
}

bool CartoViewFrame::EnsureMapWidget()
{
    GetMapView();
    return widget_ && widget_->HasView();
}

// Tells whether the current position lies in a zone around the middle of the screen. Anything
// missing on the way, such as a service, a valid location or a view, gives false.
bool CartoViewFrame::IsPositionCentred()
{
    auto service = Resolve<Location::ILocationService>();
    auto geo = Geo();
    if (!service || !geo || !mapProject_ || !widget_ || !widget_->HasView())
        return false;
    const nvLocation::Data::Location location = service->GetLocation();
    if (!location.IsValid() || !Inside(mapProject_->GetGeoBounds(), *location.longitude, *location.latitude))
        return false;
    Core::GeoPoint in;
    in.longitude = *location.longitude;
    in.latitude = *location.latitude;
    Core::LocalPoint local;
    if (!geo->GeoToLocal(in, local))
        return false;
    const System::SpatialRect visible = GetVisibleRect();
    // Positions outside the visible rectangle are turned down here, so only visible ones are
    // projected to the screen.
    if (local.x < visible.x1 || local.x > visible.x2 || local.y < visible.y1 || local.y > visible.y2)
        return false;
    vxe::vector2d<vxe::fixed> point;
    point.x = Engine(local.x);
    point.y = Engine(local.y);
    const QPointF s = widget_->MapToScreen2D(point);
    const qreal W = widget_->size().width(), H = widget_->size().height();
    // On a widget of 800 by 480 the zone runs from 320 to 480 across and from 216 to 288 down, so
    // its centre lies slightly below the middle of the screen.
    return QRectF(0.4 * W, 0.45 * H, 0.2 * W, 0.15 * H).contains(s);
}

// ------------------------------------------------------------ other roles

Mine::ISettingsWidgetPtr CartoViewFrame::CreateSettingsWidget(const std::string&)
{
    return Mine::MakeSettingsPage(new CartoSettingsWidget);
}

bool CartoViewFrame::IsBacklightRequired()
{
    // Showing counts as well as shown, because OnShowing asks for the backlight update while the
    // screen is still on its way up.
    if (State() != StateShowing && State() != StateShown)
        return false;
    auto service = Resolve<Location::ILocationService>();
    return service && service->IsAnyServiceRunning();
}

// Activate registers this frame as a memory handler, but it has nothing to give back and answers
// false at any level.
bool CartoViewFrame::OnLowMemory(int) { return false; }

// ------------------------------------------------------------ elements

void CartoViewFrame::EnterElement(const boost::shared_ptr<IMapElement>& element)
{
    if (!element)
        return;
    // The interface need not be a QObject, hence the cast. An element that is none is still
    // entered, but it cannot report updates or its own removal through these signals.
    QObject* object = dynamic_cast<QObject*>(element.get());
    if (object) {
        // The same element may be entered again, by its registration or when a project is
        // attached; unique connections keep each slot from running twice.
        connect(object, SIGNAL(SignalUnregisterComponent(int)), this, SLOT(OnUnregisterComponent(int)),
                Qt::UniqueConnection);
        connect(object, SIGNAL(SignalUpdate(int)), this, SLOT(OnMapElementUpdated(int)), Qt::UniqueConnection);
    }
    MapElementEntry entry;
    entry.element = element;
    // Keyed by the element's id, so entering an element again replaces its entry instead of adding
    // one.
    mapElements_[element->ElementId()] = entry;
}

void CartoViewFrame::OnRegisterIMapElement(int id)
{
    if (auto element = ResolveFirst<IMapElement>(id))
        EnterElement(element);
}

void CartoViewFrame::OnUnregisterComponent(int id)
{
    auto it = mapElements_.find(id);
    if (it == mapElements_.end())
        return;
    // This copy keeps the element alive after its entry is erased, as its layer tag is still
    // needed below.
    const boost::shared_ptr<IMapElement> element = it->second.element;
    mapElements_.erase(it);
    // The element's layer goes with it, not only when the view is rebuilt.
    if (element && widget_ && widget_->HasView()) {
        widget_->Port()->ClearLayer(element->LayerTag());
        widget_->Port()->UpdateCamera();
        emit SignalRedraw(65535);
    }
}

// Marks the element for the next batch and leaves the drawing to it. Five updates from two
// elements before the event is handled give one event, two layer rebuilds and one repaint.
void CartoViewFrame::OnMapElementUpdated(int id)
{
    if (!widget_ || !widget_->HasView())
        return;
    auto it = mapElements_.find(id);
    boost::shared_ptr<IMapElement> element;
    if (it != mapElements_.end()) {
        it->second.dirty = true;
        element = it->second.element;
        // One batch event stands for every update until it is handled.
        if (!batchPosted_) {
            batchPosted_ = true;
            QCoreApplication::postEvent(this, new QEvent(MapElementsEventType()));
        }
    } else {
        // An element not entered here gets no dirty mark; it is looked up only for the callout
        // check below.
        element = ResolveFirst<IMapElement>(id);
    }
    // The callout of a switched-off element closes at once, without waiting for the batch. A
    // callout of another element stays open.
    if (element && !element->IsEnabled()) {
        CartoViewPopupItem* popup = widget_->PopupItem();
        if (popup && widget_->IsCalloutOpen()) {
            // The callout names the element it belongs to in this property.
            const QVariant owner = popup->property("mapElementId");
            if (owner.isValid() && owner.toInt() == id)
                widget_->ClosePopupItem(false);
        }
    }
}

bool CartoViewFrame::event(QEvent* event)
{
    if (event->type() == MapElementsEventType()) {
        // This event has left the queue; no other one was posted after it.
        batchPosted_ = false;
        ApplyElementChanges();
        return true;
    }
    return System::ScreenFrame::event(event);
}

// Rebuilds the layers of the marked elements only. The batch event calls it, and so does
// FlyToElementObject, which cannot wait for that event.
void CartoViewFrame::ApplyElementChanges()
{
    bool applied = false;
    for (auto& entry : mapElements_) {
        if (!entry.second.dirty)
            continue;
        entry.second.dirty = false;
        RebuildElementLayer(entry.second.element);
        applied = true;
    }
    if (applied) {
        // One repaint for the whole pass.
        emit SignalRedraw(65535);
        UpdateClearAction();
    }
    // The changes are applied: a batch event still queued has nothing to do.
    if (batchPosted_) {
        QCoreApplication::removePostedEvents(this, MapElementsEventType());
        batchPosted_ = false;
    }
}

// Redraws one element right away, outside the batch. A dirty mark already set stays, so the batch
// will rebuild that layer once more.
void CartoViewFrame::ApplyElementGraphics(const boost::shared_ptr<IMapElement>& element)
{
    RebuildElementLayer(element);
    emit SignalRedraw(65535);
}

// Replaces the whole content of the element's layer. It asks for no repaint itself, so that a
// caller with several elements can repaint once at the end.
void CartoViewFrame::RebuildElementLayer(const boost::shared_ptr<IMapElement>& element)
{
    if (element && widget_ && widget_->HasView()) {
        IMapViewPort* port = widget_->Port();
        const std::string tag = element->LayerTag();
        // Without clearing first, each rebuild would add the markers again on top of the old ones.
        port->ClearLayer(tag);
        const std::vector<IDynamicGraphicsPtr> all = element->AllMarkerGraphics();
        for (const IDynamicGraphicsPtr& graphic : all)
            port->AddToLayer(tag, graphic);
        // The groups are used only when the element gives no graphics as a whole. With three
        // graphics in the list this is 0 and the loop is skipped; with none and a marker count of
        // 2, groups 0 and 1 are asked and null ones passed over.
        const int groups = all.empty() ? element->MarkerCount() : 0;
        for (int g = 0; g < groups; ++g)
            if (IDynamicGraphicsPtr graphic = element->MarkerGraphics(g))
                port->AddToLayer(tag, graphic);
        // The layer of a switched-off element is still filled, only hidden.
        port->SetLayerVisible(tag, element->IsEnabled());
        port->UpdateCamera();
    }
}

boost::shared_ptr<IMapElement> CartoViewFrame::FindMapElementByTag(const char* tag) const
{
    if (!tag)
        return boost::shared_ptr<IMapElement>();
    // The entries are keyed by element id, not by tag, so this walks through them until one fits.
    for (const auto& entry : mapElements_)
        if (entry.second.element && entry.second.element->LayerTag() == tag)
            return entry.second.element;
    return boost::shared_ptr<IMapElement>();
}

void CartoViewFrame::FlyToElementObject(int elementId, int objectId, bool flag)
{
    auto it = mapElements_.find(elementId);
    if (it == mapElements_.end() || !widget_ || !widget_->HasView())
        return;
    // The object may belong to a change still waiting for the batch event. Applying the changes
    // now puts it in the layer before it is selected. Entries are only altered there, not added or
    // erased, so the iterator stays good.
    ApplyElementChanges();
    widget_->Port()->SelectObject(it->second.element->LayerTag(), objectId, flag);
}

// ------------------------------------------------------------ indicators

void CartoViewFrame::AddIndicator(const IIndicatorPtr& indicator)
{
    if (!indicator || !widget_)
        return;
    QGraphicsWidget* item = indicator->CreateWidget(widget_.data());
    // Connected only while the indicator is not yet in the map; entering it a second time would
    // otherwise run the slots twice per signal.
    if (indicators_.find(indicator) == indicators_.end()) {
        if (QObject* object = dynamic_cast<QObject*>(indicator.get())) {
            connect(object, SIGNAL(SignalStatusChanged()), this, SLOT(OnSignalIndicatorStatusChanged()));
            connect(object, SIGNAL(SignalUnregisterComponent(int)), this, SLOT(OnUnregisterIIndicator(int)));
        }
    }
    // Stored even when the indicator made no item, which is why OnUnregisterIIndicator tests the
    // item before using it.
    indicators_[indicator] = item;
    if (item)
        widget_->AddIndicatorObject(item, indicator);
}

void CartoViewFrame::AddDefaultIndicators()
{
    // The help indicator is added only on devices without a touch screen, and ahead of the named
    // ones.
    if (!Core::InputDevices::HasTouchScreen())
        if (auto help = Resolve<CartoHelp>())
            AddIndicator(help);
    for (const std::string& name : indicatorNames_)
        for (const IIndicatorPtr& indicator : ResolveList<System::IIndicator>(name))
            AddIndicator(indicator);
}

void CartoViewFrame::OnRegisterIIndicator(int id)
{
    if (auto indicator = ResolveFirst<System::IIndicator>(id))
        AddIndicator(indicator);
}

// The map is keyed by the indicator pointer, so the id has to be searched for. Entries that are no
// component are passed over.
void CartoViewFrame::OnUnregisterIIndicator(int id)
{
    for (auto it = indicators_.begin(); it != indicators_.end(); ++it) {
        const System::INVComponent* component = dynamic_cast<const System::INVComponent*>(it->first.get());
        if (!component || component->GetId() != id)
            continue;
        if (widget_ && widget_->HasView() && it->second) {
            widget_->RemoveIndicator(it->second);
            // Hidden at once because deleteLater frees the item only when control is back in the
            // event loop, where no call into it is still running.
            it->second->hide();
            it->second->deleteLater();
        }
        indicators_.erase(it);
        // Erasing has made the iterator invalid, so the loop must end here.
        return;
    }
}

void CartoViewFrame::OnSignalIndicatorStatusChanged()
{
    if (widget_) {
        widget_->UpdateIndicators();
        widget_->update();
    }
}

// ------------------------------------------------------------ widget signals

void CartoViewFrame::OnPopupItemOpened(CartoViewPopupItem*) { UpdateClearAction(); }

void CartoViewFrame::OnPopupItemClosed() { UpdateClearAction(); }

void CartoViewFrame::OnPopupItemChanged() { UpdateClearAction(); }

void CartoViewFrame::OnSignalSelectionChanged() { UpdateClearAction(); }

// Comes with each resize of the widget, but only the first one after a state was stored applies
// it, since ApplyPendingState clears the flag.
void CartoViewFrame::OnWidgetBecameValid()
{
    if (statePending_)
        ApplyPendingState();
}

// With the pointer empty, the next GetWidget call makes a new widget.
void CartoViewFrame::OnCartoViewWidgetDestroyed() { widget_.clear(); }

// The program may quit while the map is still on the screen, before OnHidden has had a chance to
// save the position.
void CartoViewFrame::OnApplicationAboutToClose()
{
    if (widget_ && widget_->HasView())
        widget_->SaveLastPosition();
}

} // namespace Cartography

namespace Cartography {

// ------------------------------------------------------------ screen parts

void CartoViewFrame::RestoreState(const System::PropertyList& state)
{
    // Stored first and applied at once only when the screen is shown and the widget has a size.
    // Otherwise OnShowing or the next resize picks it up.
    pendingState_ = state;
    statePending_ = true;
    if (State() == StateShown && widget_ && widget_->size().width() > 0 && widget_->size().height() > 0)
        ApplyPendingState();
}

void CartoViewFrame::SaveState(System::PropertyList& state)
{
    SaveMapState<Position>(*parts_, pendingState_, state);
}

void CartoViewFrame::ApplyPendingState()
{
    // Cleared before the restore, so that a resize caused by it does not start a second one.
    statePending_ = false;
    RestoreMapState<Position>(*parts_, pendingState_, restoreLastPosition_);
}

void CartoViewFrame::ApplyEntryModes()
{
    // Without a project the follower gets false and the mode 3, so the null pointer is never
    // followed.
    parts_->Follower().ApplyEntryModes(mapProject_ != nullptr, mapProject_ ? mapProject_->GetMapMode() : 3);
}

void CartoViewFrame::UpdateClearAction()
{
    parts_->Actions().UpdateClearAction();
}

void CartoViewFrame::OnShown(const System::SwitchFrameContextPtr&)
{
    parts_->Actions().ShowZoomHelp();
}

void CartoViewFrame::KeyPress(QKeyEvent* event)
{
    parts_->Actions().KeyPress(event, KeyCommand(event));
}

void CartoViewFrame::KeyRelease(QKeyEvent* event)
{
    parts_->Actions().KeyRelease(event);
}

void CartoViewFrame::GetPanelButtonIds(std::list<std::string>& ids)
{
    System::ScreenFrame::GetPanelButtonIds(ids);
    // The base class fills the list first; the actions receive it as input and their answer
    // replaces it.
    ids = parts_->Actions().QueryContext(ids);
}

void CartoViewFrame::OnSignalLocationChanged(nvLocation::Data::Location location)
{
    parts_->Follower().OnSignalLocationChanged(location);
}

void CartoViewFrame::OnSignalLocationStateChanged(bool available)
{
    parts_->Follower().OnSignalLocationStateChanged(available);
}

void CartoViewFrame::OnSignalWhereI(int waitTimeout)
{
    parts_->Follower().OnSignalWhereI(waitTimeout);
}

} // namespace Cartography
