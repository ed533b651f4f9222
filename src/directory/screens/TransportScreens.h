#pragma once
// The public-transport screens: a route in one direction ("RouteFrame":
// name, "Show on map", first stop, the intermediate stops folded behind a
// button, last stop and, unless the route is circular, "Reverse"), and a
// station ("StationFrame": name, number of routes, "Show on map", one row
// per route).
#include "directory/objects/DirectoryFrames.h"
#include "directory/objects/PublicTransport.h"
#include "directory/screens/DirectoryIcons.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/Basic/ScreenFrame.h"
#include "gui/Buttons/GraphicsButtonPrimitive.h"
#include "gui/ListWidget/GraphicsFilterList.h"
#include "gui/ListWidget/GraphicsListWidget.h"

#include <QPointer>

namespace Directory {

// The fold button of the intermediate stops; its text follows its state.
class ShowIntermediateStationsButton : public GraphicsCheckedButtonPrimitive {
    Q_OBJECT
public:
    explicit ShowIntermediateStationsButton(QGraphicsItem* parent = nullptr);
    void SetChecked(bool on) override;
};

class PublicTransportRouteWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    PublicTransportRouteWidget();

    // Rebuilds the rows for the direction; offset 0 or more scrolls there.
    void Fill(int routeId, bool reversed, bool showAll, int offset);
    // The fold button's state (false without one).
    bool ShowAll() const;

    const System::IActiveObjectPtr& Route() const { return route_; }
    ShowIntermediateStationsButton* FoldButton() const { return fold_.data(); }
    GraphicsCollapsablePrimitive* Folded() const { return folded_.data(); }

    // Rows keep the mode words the screen gives them.
    void UpdateGroupPositions(const QList<QGraphicsWidget*>&) override {}

    static System::IActiveObjectPtr MakeRoute(int id);

Q_SIGNALS:
    void SignalRoutIsInverted();

public Q_SLOTS:
    void OnShowOnMap();

private:
    StoppingPlatformActiveButton* CreateStopPanel(const System::IActiveObjectPtr& platform, const QString& style);

    System::IActiveObjectPtr route_;
    QPointer<ShowIntermediateStationsButton> fold_;
    QPointer<GraphicsCollapsablePrimitive> folded_;
};

class PublicTransportRouteFrame : public WidgetFrame<PublicTransportRouteWidget>, public IPublicTransportRouteFrame {
    Q_OBJECT
public:
    PublicTransportRouteFrame();

    void Initialize() override;
    QString GetCaption() const override;
    QString GetMenuCaption() const override;
    void SetParameters(const System::PropertyList& parameters) override { RestoreState(parameters); }
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;
    // The state-changed flag, cleared by reading it.
    bool TakeStateChanged();

    PublicTransportRouteWidget* Page() const { return widget_.data(); }
    bool Reversed() const { return reversed_; }

public Q_SLOTS:
    void OnReverse();

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    void OnActivated();

    int routeId_ = 0;
    bool reversed_ = false;
    System::PropertyList state_;
    bool stateChanged_ = false;
};

class PublicTransportStationWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    PublicTransportStationWidget();

    // Builds the rows of the station; the same station again leaves them.
    void Fill(int stationId);
    int StationId() const { return stationId_; }
    const System::IActiveObjectPtr& Station() const { return station_; }

    // "<n> routes" with the plural form of n.
    static QString RouteCountText(int n);
    static System::IActiveObjectPtr MakeStation(int id);

public Q_SLOTS:
    void OnShowOnMap();

private:
    int stationId_ = 0;
    System::IActiveObjectPtr station_;
};

class PublicTransportStationFrame : public WidgetFrame<PublicTransportStationWidget>, public IPublicTransportStationFrame {
    Q_OBJECT
public:
    PublicTransportStationFrame();

    void Initialize() override;
    QString GetCaption() const override;
    void SetParameters(const System::PropertyList& parameters) override { RestoreState(parameters); }
    void RestoreState(const System::PropertyList& state) override { state_ = state; }
    void SaveState(System::PropertyList& state) override { state = state_; }
    bool TakeStateChanged() { return false; }

    PublicTransportStationWidget* Page() const { return widget_.data(); }

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    System::PropertyList state_;
};

} // namespace Directory
