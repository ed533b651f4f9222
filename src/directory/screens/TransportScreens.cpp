/*
 * Builds the route and station screens of public transport as lists of rows. A frame keeps its
 * input in a property list: restoring just stores it, and showing the frame makes the widget and
 * calls Fill with the id read from that list. Fill gets the route or station from the
 * active-object factory and a panel per stop or route from the graphics factory. The route widget
 * only signals a wish to reverse; the frame owns the direction and fills again. Hiding a frame
 * disposes of its widget.
 */
#include "directory/screens/TransportScreens.h"

#include "directory/screens/DirectoryKinds.h"
#include "gui/Buttons/ActiveObjectButton.h"
#include "gui/Primitives/GraphicsImagePrimitive.h"
#include "gui/Primitives/GraphicsPanelPrimitive.h"
#include "gui/Primitives/GraphicsTextPrimitive.h"
#include "System/ActiveObjectFactory.h"
#include "System/NearbyInterfaces.h"

#include <QCoreApplication>

namespace Directory {

namespace {

// Returns the row with its own type, so the call can be nested in AddItem. A negative mode leaves
// the mode word the row already has.
template <class Row>
Row* Styled(Row* row, const char* style, int mode = -1)
{
    row->SetStyleName(QString::fromLatin1(style));
    if (mode >= 0)
        row->SetModeWord(mode);
    return row;
}

// Goes from type name to class id to the factory registered for it. The result is null when there
// is no factory, so it needs a test before use.
System::IActiveObjectPtr FactoryObject(const char* typeName, int id)
{
    const System::ActiveObjectType type = System::ClassRegistry::GetClassId(typeName);
    auto factory = System::GetActiveObjectFactory(type);
    return factory ? factory->GetObject(type, id) : System::IActiveObjectPtr();
}

} // namespace

// ---------------------------------------------------------------------------

ShowIntermediateStationsButton::ShowIntermediateStationsButton(QGraphicsItem* parent)
    : GraphicsCheckedButtonPrimitive(
        parent, Qt::Horizontal, new GraphicsImagePrimitive(), StretchMinimal,
        new GraphicsTextPrimitive(
            QCoreApplication::translate("Directory::ShowIntermediateStationsButton", "Show intermediate stations"),
            Qt::AlignLeft | Qt::TextWordWrap),
        StretchExpanding, nullptr, StretchMinimal)
{
}

// The text names what the next click will do, so once checked it offers to hide the stops. The
// constructor sets the text of the unchecked case.
void ShowIntermediateStationsButton::SetChecked(bool on)
{
    GraphicsCheckedButtonPrimitive::SetChecked(on);
    SetText(
        on ? QCoreApplication::translate("Directory::ShowIntermediateStationsButton", "Hide intermediate stations")
           : QCoreApplication::translate("Directory::ShowIntermediateStationsButton", "Show intermediate stations"));
}

// ---------------------------------------------------------------------------

PublicTransportRouteWidget::PublicTransportRouteWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    SetOption(true);
    ApplyTheme(this, false);
}

System::IActiveObjectPtr PublicTransportRouteWidget::MakeRoute(int id)
{
    return FactoryObject("inf:tr_route", id);
}

bool PublicTransportRouteWidget::ShowAll() const
{
    return fold_ && fold_->IsChecked();
}

// Asks the graphics factory for a stop's panel and narrows it to the button class that carries a
// route position. Null means that no panel or one of another class came back; Fill then skips the
// row.
StoppingPlatformActiveButton* PublicTransportRouteWidget::CreateStopPanel(const System::IActiveObjectPtr& platform,
                                                                         const QString& style)
{
    IGraphicsActiveObject* panel =
        GraphicsActiveObjectFactoryBase::CreateGraphicsObject(GraphicsKinds::StoppingPlatformButton(), platform, false);
    if (!panel)
        return nullptr;
    if (auto* widget = qobject_cast<QGraphicsTarnWidget*>(panel->GetWidget()))
        widget->SetStyleName(style);
    auto* button = dynamic_cast<StoppingPlatformActiveButton*>(panel);
    // A panel of another class has not been added to a list, so it is handed back to the factory
    // here; otherwise nothing would release it.
    if (!button)
        IGraphicsActiveObject::ReleaseToFactory(panel, false);
    return button;
}

void PublicTransportRouteWidget::Fill(int routeId, bool reversed, bool showAll, int offset)
{
    Clear();
    // Both pointers are reset by hand because the branch that sets them is skipped for an empty
    // list of stops, and ShowAll must then not see the button of the previous direction.
    fold_.clear();
    folded_.clear();
    // The route object is kept while the id stays the same, so reversing reuses it. A null route_
    // is looked up again on each call.
    if (!route_ || route_->Id() != routeId)
        route_ = MakeRoute(routeId);
    auto* route = dynamic_cast<PublicTransportRoute*>(route_.get());
    const QList<System::IActiveObjectPtr> stops = route ? route->Platforms(reversed) : QList<System::IActiveObjectPtr>();

    AddItem(Styled(new GraphicsTextPrimitive(
                       route_ ? route_->Caption()
                              : QCoreApplication::translate("Directory::PublicTransportRouteWidget", "RouteFrame"),
                       GraphicsTextPrimitive::DefaultFlags),
                   "PublicTransportRouteCaption", 0),
            FlagNoMargins);
    AddItem(Styled(new GraphicsPlaceHolderPrimitive(), "PublicTransportRoute_place_holder"));
    auto* showOnMap = Styled(new GraphicsTextButtonPrimitive(
                                 QCoreApplication::translate("Directory::PublicTransportRouteWidget", "Show on map"),
                                 GraphicsTextPrimitive::DefaultFlags),
                             "PublicTransportRoute_show_on_map", 3);
    connect(showOnMap, &GraphicsButtonPrimitive::SignalClicked, this, &PublicTransportRouteWidget::OnShowOnMap);
    AddItem(showOnMap);
    AddItem(Styled(new GraphicsPlaceHolderPrimitive(), "PublicTransportRoute_place_holder"));

    // A direction without stops shows no stop rows.
    if (!stops.isEmpty()) {
        // The end stops stay outside the fold. Positions are 0 for the first stop, the list index
        // for those between, and -1 for the last: four stops get 0, 1, 2 and -1, with 1 and 2 in
        // the fold.
        if (StoppingPlatformActiveButton* first = CreateStopPanel(stops.first(), QString())) {
            first->SetRoutePosition(0);
            AddItem(Styled(first, "PublicTransportRouteWidget_finite_station", 1));
        }
        auto* folded = new GraphicsCollapsablePrimitive();
        folded->SetModeWord(0);
        fold_ = Styled(new ShowIntermediateStationsButton(), "PublicTransportRouteWidget_show_all_stations");
        folded->SetCaptionButton(fold_);
        // The bound leaves out the last stop. With two stops, i = 1 fails 2 < 2, so the fold is
        // added empty.
        for (int i = 1; i + 1 < stops.size(); ++i)
            if (StoppingPlatformActiveButton* stop = CreateStopPanel(stops.at(i), QString())) {
                stop->SetRoutePosition(i);
                folded->AddItem(Styled(stop, "PublicTransportRouteWidget_intermediate_station", 0),
                                GraphicsPanelPrimitive::StretchPreferred);
            }
        folded_ = folded;
        AddItem(folded);
        if (StoppingPlatformActiveButton* last = CreateStopPanel(stops.last(), QString())) {
            last->SetRoutePosition(-1);
            AddItem(Styled(last, "PublicTransportRouteWidget_finite_station", 2));
        }
    }
    if (route && !route->IsCircular()) {
        AddItem(Styled(new GraphicsPlaceHolderPrimitive(), "PublicTransportRoute_place_holder"));
        auto* reverse = Styled(new GraphicsTextButtonPrimitive(
                                   QCoreApplication::translate("Directory::PublicTransportRouteWidget", "Reverse"),
                                   GraphicsTextPrimitive::DefaultFlags),
                               "PublicTransportRoute_reverse_rout", 3);
        connect(reverse, &GraphicsButtonPrimitive::SignalClicked, this,
                &PublicTransportRouteWidget::SignalRoutIsInverted);
        AddItem(reverse);
    }
    // SetChecked also sets the button text. It comes before the layout, so the layout sees the
    // button in its final state, and the scroll offset is applied last, to rows that are already
    // laid out.
    if (fold_)
        fold_->SetChecked(showAll);
    ForceLayout(true);
    if (offset >= 0)
        SetOffset(qreal(offset));
}

void PublicTransportRouteWidget::OnShowOnMap()
{
    if (route_)
        route_->ShowOnMap();
}

// ---------------------------------------------------------------------------

PublicTransportRouteFrame::PublicTransportRouteFrame() : WidgetFrame("RouteFrame", 1) {}

void PublicTransportRouteFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<PublicTransportRouteFrame>(this);
    RegisterInterface<IPublicTransportRouteFrame>(this);
}

QString PublicTransportRouteFrame::GetCaption() const
{
    return QCoreApplication::translate("Directory::PublicTransportRouteFrame", "Route");
}

QString PublicTransportRouteFrame::GetMenuCaption() const
{
    return QCoreApplication::translate("Directory::PublicTransportRouteFrame", "Action");
}

// Clears the reference point, if one is registered, and stores the state; the rows are not touched
// until the frame is shown. SetParameters comes through here too.
void PublicTransportRouteFrame::RestoreState(const System::PropertyList& state)
{
    if (auto point = Resolve<Cartography::IReferencePoint>())
        point->Set(System::IActiveObjectPtr());
    state_ = state;
}

// Starts from the restored list so that route_index survives, then overwrites the entries the user
// can change. The direction is stored inverted: reversed_ true is written as forward_route false,
// which OnActivated turns back into true.
void PublicTransportRouteFrame::SaveState(System::PropertyList& state)
{
    state = state_;
    if (widget_) {
        state.Set<bool>("forward_route", !reversed_);
        state.Set<bool>("show_all_stations", widget_->ShowAll());
        state.Set<int>("offset", int(widget_->Offset()));
    }
}

bool PublicTransportRouteFrame::TakeStateChanged()
{
    const bool changed = stateChanged_;
    stateChanged_ = false;
    return changed;
}

void PublicTransportRouteFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    OnActivated();
}

void PublicTransportRouteFrame::OnActivated()
{
    GetWidget();
    // The unique connection matters when the frame is shown again with its widget still alive: a
    // second connection would flip the direction twice on one click.
    connect(widget_, &PublicTransportRouteWidget::SignalRoutIsInverted, this, &PublicTransportRouteFrame::OnReverse,
            Qt::UniqueConnection);
    routeId_ = state_.GetOr<int>("route_index", 0);
    reversed_ = state_.Has<bool>("forward_route") ? !state_.Get<bool>("forward_route") : false;
    const bool showAll = state_.GetOr<bool>("show_all_stations", false);
    const int offset = state_.GetOr<int>("offset", -1);
    widget_->Fill(routeId_, reversed_, showAll, offset);
}

void PublicTransportRouteFrame::OnReverse()
{
    stateChanged_ = true;
    reversed_ = !reversed_;
    // ShowAll is read as an argument, before Fill clears the button it depends on, so the fold
    // keeps its state. The old scroll offset is not passed on.
    if (widget_)
        widget_->Fill(routeId_, reversed_, widget_->ShowAll(), -1);
}

void PublicTransportRouteFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
    widget_.clear();
}

// ---------------------------------------------------------------------------

PublicTransportStationWidget::PublicTransportStationWidget() : GraphicsListWidget(nullptr, Qt::Vertical)
{
    SetOption(true);
    ApplyTheme(this, false);
}

System::IActiveObjectPtr PublicTransportStationWidget::MakeStation(int id)
{
    return FactoryObject("inf:station_name", id);
}

QString PublicTransportStationWidget::RouteCountText(int n)
{
    // The translation picks the plural form of the language for n.
    return QCoreApplication::translate("Directory::PublicTransportStationWidget", "%n public transports", nullptr, n);
}

// The early return also asks for station_, since stationId_ starts at 0: without that test a first
// Fill(0) would build nothing. It also means that an id whose lookup failed is tried again.
void PublicTransportStationWidget::Fill(int stationId)
{
    // A widget shows one station; another id builds the rows anew.
    if (station_ && stationId == stationId_)
        return;
    Clear();
    stationId_ = stationId;
    station_ = MakeStation(stationId);
    if (!station_)
        return;
    auto* station = dynamic_cast<PublicTransportStation*>(station_.get());
    const QList<System::IActiveObjectPtr> routes = station ? station->Routes() : QList<System::IActiveObjectPtr>();
    AddItem(Styled(new GraphicsTextPrimitive(station_->Caption(), GraphicsTextPrimitive::DefaultFlags),
                   "PublicTransportStationCaption"));
    AddItem(new GraphicsTextPrimitive(RouteCountText(routes.size()), GraphicsTextPrimitive::DefaultFlags));
    auto* showOnMap = Styled(new GraphicsTextButtonPrimitive(
                                 QCoreApplication::translate("Directory::PublicTransportStationWidget", "Show on map"),
                                 GraphicsTextPrimitive::DefaultFlags),
                             "PublicTransportStationShowOnMap");
    connect(showOnMap, &GraphicsButtonPrimitive::SignalClicked, this, &PublicTransportStationWidget::OnShowOnMap);
    AddItem(showOnMap);
    AddItem(Styled(new GraphicsPlaceHolderPrimitive(), "PublicTransportStationPlaceHolder"));
    for (const System::IActiveObjectPtr& route : routes) {
        IGraphicsActiveObject* panel = GraphicsActiveObjectFactoryBase::CreateGraphicsObject(PanelFamily::Row(), route, false);
        // dynamic_cast accepts a null panel, so one test covers both failures, and just a panel
        // that exists is given back.
        auto* button = dynamic_cast<ActiveObjectButton*>(panel);
        if (!button) {
            if (panel)
                IGraphicsActiveObject::ReleaseToFactory(panel, false);
            continue;
        }
        button->SetStyleName(QStringLiteral("PublicTransportStationWidget-rout_panel"));
        AddItem(button);
    }
}

void PublicTransportStationWidget::OnShowOnMap()
{
    if (station_)
        station_->ShowOnMap();
}

// ---------------------------------------------------------------------------

PublicTransportStationFrame::PublicTransportStationFrame() : WidgetFrame("StationFrame", 1) {}

void PublicTransportStationFrame::Initialize()
{
    ScreenFrame::Initialize();
    RegisterInterface<PublicTransportStationFrame>(this);
    RegisterInterface<IPublicTransportStationFrame>(this);
}

QString PublicTransportStationFrame::GetCaption() const
{
    return QCoreApplication::translate("Directory::PublicTransportStationFrame", "Station");
}

void PublicTransportStationFrame::OnShowing(const System::SwitchFrameContextPtr&)
{
    // The widget has to exist before Fill is called on it. After OnHidden it is a new one with no
    // station, so its rows are built again even for the same id.
    GetWidget();
    widget_->Fill(state_.GetOr<int>("station_index", 0));
}

void PublicTransportStationFrame::OnHidden(const System::SwitchFrameContextPtr&)
{
    DisposeWidget();
    widget_.clear();
}

} // namespace Directory
