/*
 * Turns key presses and menu commands into operations on the map widget, which is reached through
 * the host interface. The two Create methods hang buttons on the screen and tie them to the slots
 * below. KeyPress and KeyRelease share the action key watcher: a short press identifies the object
 * under the target cross, while a long press arrives in OnOpenContextPointMenu. PointObject
 * supplies the object that both the bookmark and the nearby search work on. The zoom help flag and
 * the pan base step are shared by the whole process, not held per object.
 */
#include "cartography/carto_map_actions.h"

#include "System/ComponentBase.h"
#include "System/DeviceInterfaces.h"
#include "System/MapInterfaces.h"
#include "System/NearbyInterfaces.h"
#include "System/ScreenInterfaces.h"
#include "cartography/map_help.h"
#include "core/InputDevices.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/SimpleButton.h"
#include "search/SearchInterfaces.h"

#include <QCoreApplication>
#include <QKeyEvent>

#include <algorithm>
#include <atomic>

namespace Cartography {

namespace carto_map_actions {

// True until ShowZoomHelp first takes it on a keypad device; a second MapActions in the same run
// then finds it false.
std::atomic<bool> g_zoomHelpPending{true};
// Pan step in pixels, -1 while BaseStep has not computed it.
std::atomic<int> g_baseStep{-1};

} // namespace carto_map_actions

MapActions::MapActions(IMapActionsHost* host, QObject* parent)
    : QObject(parent), host_(host), touch_(Core::InputDevices::HasTouchScreen())
{
    // The string form of connect finds the slot by name at run time, so renaming
    // OnOpenContextPointMenu still compiles but leaves the long press without effect.
    connect(&actionKey_, SIGNAL(SignalLongPress()), this, SLOT(OnOpenContextPointMenu()));
}

void MapActions::CreateRegisterButtons(System::NVComponentBase* screen, const std::string& contextName,
                                       bool mainMenuEntry)
{
    if (mainMenuEntry) {
    System::ComponentEntryEx map;
    map.id = "cartography";
    map.caption = QCoreApplication::translate("Cartography::CartoViewFrame", "Carto");
    map.shortCaption = QCoreApplication::translate("Cartography::CartoViewFrame", "CARTO");
    map.key = "2";
    map.contextNames = {"main_menu"};
    // The id is read here, so the screen must already have it when this method is called.
    map.screenId = screen->GetId();
    screen->AddComponent(new System::ScreenActivatorButton(map));
    }

    System::ComponentEntry all;
    all.caption = QCoreApplication::translate("Cartography::CartoViewFrame", "Show all map");
    all.shortCaption = QCoreApplication::translate("Cartography::CartoViewFrame", "ALL MAP");
    all.key = "150";
    all.contextNames = {contextName};
    screen->AddComponent(new System::SimpleButton(this, SLOT(OnShowAllMap()), all));

    System::ComponentEntry clear;
    clear.caption = QCoreApplication::translate("Cartography::CartoViewFrame", "Clear markers on map");
    clear.shortCaption = QCoreApplication::translate("Cartography::CartoViewFrame", "CLEAR");
    clear.key = "200";
    clear.contextNames = {contextName};
    // The pointer is kept so that UpdateClearAction can switch the button; the button has to live
    // as long as those calls can come.
    clearButton_ = new System::SimpleButton(this, SLOT(OnClearMap()), clear);
    clearButton_->SetEnabled(false);
    screen->AddComponent(clearButton_);

    // The layers screen, where the user switches the map elements' layers.
    System::ComponentEntry layers;
    layers.id = "carto_layers";
    layers.caption = QCoreApplication::translate("Cartography::LayersFrame", "Map object layers");
    layers.shortCaption = QCoreApplication::translate("Cartography::LayersFrame", "LAYERS");
    layers.key = "250";
    layers.contextNames = {contextName};
    screen->AddComponent(new System::SimpleButton(this, SLOT(OnShowLayers()), layers));
}

void MapActions::CreateInitButtons(System::NVComponentBase* screen, const std::string& contextName)
{
    // The service is looked up once, at this call; a bookmark manager registered later gets no
    // button.
    if (System::NVComponentBase::Resolve<Mine::IBookmarkManager>()) {
        System::ComponentEntry bookmark;
        bookmark.caption = QCoreApplication::translate("Cartography::CartoViewFrame", "Add Bookmark");
        bookmark.shortCaption = QCoreApplication::translate("Cartography::CartoViewFrame", "ADD BOOKMARK");
        bookmark.contextNames = {"carto_context_point"};
        screen->AddComponent(new System::SimpleButton(this, SLOT(OnAddAndEditBookmark()), bookmark));
    }
    if (System::NVComponentBase::Resolve<Search::ISearchManager>()) {
        System::ComponentEntry nearby;
        nearby.id = "refpoint";
        nearby.caption = QCoreApplication::translate("Cartography::CartoViewFrame", "Search nearby");
        nearby.shortCaption = QCoreApplication::translate("Cartography::CartoViewFrame", "SEARCH NEARBY");
        nearby.key = "100";
        // Listed in two contexts: the screen's own and that of the popup opened at a point.
        nearby.contextNames = {contextName, "carto_context_point"};
        screen->AddComponent(new System::SimpleButton(this, SLOT(OnSearchNear()), nearby));
    }
}

std::list<std::string> MapActions::QueryContext(const std::list<std::string>& base)
{
    // Touch devices, and popups of any other kind, keep the base contexts.
    if (host_->HasWidget() && !touch_) {
        const int kind = host_->OpenPopupKind();
        if (kind == IMapActionsHost::PopupCallout)
            return {"callout_actions"};
        if (kind == IMapActionsHost::PopupPointContext)
            return {"ctx_point_actions"};
    }
    return base;
}

void MapActions::UpdateClearAction()
{
    // The button is enabled by any one of these: an open popup, a marker on an enabled user layer,
    // a selection, or an active element. The last two are asked of the map view, so they count
    // only when there is one.
    bool markers = false;
    for (const boost::shared_ptr<IUserLayer>& layer : System::NVComponentBase::ResolveList<IUserLayer>()) {
        if (!layer->IsLayerEnabled())
            continue;
        if (IMapElement* element = dynamic_cast<IMapElement*>(layer.get()))
            if (element->MarkerCount() > 0) {
                markers = true;
                break;
            }
    }
    bool enabled = host_->OpenPopupKind() != IMapActionsHost::PopupNone || markers;
    if (!enabled && host_->HasMapView())
        enabled = host_->SelectionCount() > 0 || host_->HasActiveElement();
    // Still null if CreateRegisterButtons has not run.
    if (clearButton_)
        clearButton_->SetEnabled(enabled);
    host_->RefreshPanels();
}

void MapActions::ShowZoomHelp()
{
    // touch_ is tested first so that a touch device leaves the flag alone; exchange lets a single
    // caller win even if two arrive together.
    if (touch_ || !carto_map_actions::g_zoomHelpPending.exchange(false))
        return;
    if (boost::shared_ptr<CartoHelp> help = System::NVComponentBase::Resolve<CartoHelp>())
        help->ShowHelp(QStringLiteral("zoom_help"));
}

void MapActions::HideZoomHelp()
{
    if (touch_)
        return;
    if (boost::shared_ptr<CartoHelp> help = System::NVComponentBase::Resolve<CartoHelp>())
        help->HideHelp(QStringLiteral("zoom_help"));
}

void MapActions::ResetZoomHelpForTests()
{
    carto_map_actions::g_zoomHelpPending = true;
    carto_map_actions::g_baseStep = -1;
}

int MapActions::BaseStep()
{
    if (carto_map_actions::g_baseStep < 0) {
        int step = 0;
        if (boost::shared_ptr<System::ILMUConvertor> lmu = System::NVComponentBase::Resolve<System::ILMUConvertor>())
            step = lmu->LmuToPixels(50);
        carto_map_actions::g_baseStep = step;
    }
    return carto_map_actions::g_baseStep;
}

void MapActions::KeyPress(QKeyEvent* event, int baseCommand)
{
    if (!event || !host_->HasWidget() || !host_->HasMapView())
        return;
    // An open popup gets the key first. If it declines, the key goes on to the map.
    if (host_->OpenPopupKind() != IMapActionsHost::PopupNone && host_->OfferKeyToPopup(event))
        return;
    // Accepted before the command is looked up, so a key without a map command is consumed here as
    // well.
    event->accept();
    const int command = MapKeyCommandFor(baseCommand, event);
    if (command < 1)
        return;
    switch (command) {
    case CommandAction:
        // When Press returns false no new hold begins, and the long press signal must not be sent
        // again.
        if (!actionKey_.Press(event->isAutoRepeat()))
            return;
        if (host_->TargetCrossVisible()) {
            const QPointF cross = host_->TargetCrossPosition();
            emit SignalKeyLongPressStart(cross.x(), cross.y());
        }
        return;
    case CommandZoomIn:
    case CommandZoomOut:
        HideZoomHelp();
        host_->Zoom(command == CommandZoomIn);
        return;
    case CommandPanLeft:
    case CommandPanRight:
    case CommandPanUp:
    case CommandPanDown: {
        pan_.SetBaseStep(BaseStep());
        const int step = pan_.Step(event->isAutoRepeat());
        // One axis moves at a time: with a step of 12, left gives (-12, 0) and down gives (0, 12).
        const int dx = command == CommandPanLeft ? -step : command == CommandPanRight ? step : 0;
        const int dy = command == CommandPanUp ? -step : command == CommandPanDown ? step : 0;
        host_->Pan(dx, dy);
        host_->ShowTargetCross();
        host_->ClosePopup(true);
        return;
    }
    default:
        return;
    }
}

void MapActions::KeyRelease(QKeyEvent* event)
{
    // While a key is held, Qt may send release events between the repeats; they must not end the
    // press. A null event counts as a real release.
    if (event && event->isAutoRepeat())
        return;
    if (!actionKey_.IsPending())
        return;
    actionKey_.Release();
    if (host_->TargetCrossVisible()) {
        emit SignalKeyLongPressStop(false);
        const QPointF cross = host_->TargetCrossPosition();
        // The cross position is cut to whole pixels, so 120.7 becomes 120.
        host_->IdentifyAt(int(cross.x()), int(cross.y()));
    }
}

void MapActions::OnOpenContextPointMenu()
{
    // The watcher calls this only while the key is still held.
    if (host_->TargetCrossVisible())
        host_->OpenPointContextAt(host_->TargetCrossPosition());
    // Sent even when the cross is no longer visible, so that an animation begun at the key press
    // ends.
    emit SignalKeyLongPressStop(false);
}

void MapActions::OnShowAllMap()
{
    // May create the widget, unlike the key handlers, which need an existing one. A widget can
    // still lack a map view, hence the second test below.
    if (!host_->EnsureWidget())
        return;
    host_->ClosePopup(false);
    if (host_->HasMapView())
        host_->ShowInitialView();
}

void MapActions::OnClearMap()
{
    host_->ClosePopup(true);
    if (host_->HasMapView()) {
        // No redraw here; the one at the end covers all the changes.
        host_->ReleaseActiveElement(false);
        host_->ClearSelection();
    }
    // Must come after ClosePopup, since a closing popup can bring the cross back.
    host_->HideTargetCross();
    // Layers are disabled, and UpdateClearAction skips disabled layers, so their markers no longer
    // keep the button enabled.
    for (const boost::shared_ptr<IUserLayer>& layer : System::NVComponentBase::ResolveList<IUserLayer>())
        layer->SetLayerEnabled(false);
    host_->Redraw(0xFFFF);
}

void MapActions::OnShowLayers()
{
    auto manager = System::NVComponentBase::Resolve<System::IScreenManager>();
    auto layers = System::NVComponentBase::Resolve<System::IScreenFrame>("LayersFrame");
    if (manager && layers)
        manager->SwitchToFrame(layers, System::PropertyList(), 1, QVariant());
}

// The open popup's object wins; otherwise the map centre is geocoded. Null when there is no popup
// object and either the geocoder or the map view is absent, so callers must be ready for null.
System::IActiveObjectPtr MapActions::PointObject()
{
    if (System::IActiveObjectPtr object = host_->PopupActiveObject())
        return object;
    boost::shared_ptr<IGeocoder> geocoder = System::NVComponentBase::Resolve<IGeocoder>();
    if (!geocoder || !host_->HasMapView())
        return System::IActiveObjectPtr();
    const FollowCenter centre = host_->Center();
    Position position;
    position.x = centre.x;
    position.y = centre.y;
    position.kind = 1;
    return geocoder->MakeGeocodedPoint(position, 2, 0);
}

void MapActions::OnAddAndEditBookmark()
{
    boost::shared_ptr<Mine::IBookmarkManager> bookmarks = System::NVComponentBase::Resolve<Mine::IBookmarkManager>();
    if (!bookmarks)
        return;
    if (System::IActiveObjectPtr object = PointObject())
        bookmarks->AddAndEditBookmark(object);
}

void MapActions::OnSearchNear()
{
    boost::shared_ptr<Search::ISearchManager> search = System::NVComponentBase::Resolve<Search::ISearchManager>();
    if (!search || !host_->HasMapView())
        return;
    const LocalRect r = host_->VisibleRect();
    // The radius is the longer side of the visible rectangle, not half of it: x from 100 to 900
    // and y from 0 to 600 give 800.
    const double radius = std::max(r.maxX - r.minX, r.maxY - r.minY);
    const System::IActiveObjectPtr object = PointObject();
    // Set before the search opens, so that the point is in place by then. Without this service the
    // search still opens.
    if (boost::shared_ptr<IReferencePoint> reference = System::NVComponentBase::Resolve<IReferencePoint>())
        reference->SetPoint(object, int(radius), 2);
    search->OpenSearch();
}

} // namespace Cartography
