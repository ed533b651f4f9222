#pragma once
// The stopping-platform screen ("StationFrame", found by its own type): a
// stop or metro platform of the map with its name, how many routes serve
// it, a "Show on map" button and a row per route. The platform comes as
// "rout_index" in the screen state.
#include "System/MapInterfaces.h"
#include "directory/screens/WidgetFrame.h"
#include "gui/ListWidget/GraphicsListWidget.h"

namespace Cartography {

class PublicTransportPlatformWidget : public GraphicsListWidget {
    Q_OBJECT
public:
    PublicTransportPlatformWidget();

    // Shows the platform; another platform replaces the rows.
    void Fill(int platformId);
    // No platform: no rows.
    void Empty();
    int PlatformId() const { return platformId_; }
    const System::IActiveObjectPtr& Platform() const { return platform_; }

    // "<n> <route|routes> public transports" with the plural form of n.
    static QString RouteCountText(int n);

public slots:
    void OnShowOnMap();

private:
    int platformId_ = 0;
    System::IActiveObjectPtr platform_;
};

class PublicTransportPlatformFrame : public Directory::WidgetFrame<PublicTransportPlatformWidget>,
                                     public IPublicTransportPlatformFrame {
    Q_OBJECT
public:
    PublicTransportPlatformFrame();

    void Initialize() override;
    QString GetCaption() const override;
    void RestoreState(const System::PropertyList& state) override { state_ = state; }
    void SaveState(System::PropertyList& state) override { state = state_; }

    PublicTransportPlatformWidget* Page() const { return widget_.data(); }

protected:
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;

private:
    System::PropertyList state_;
};

} // namespace Cartography
