#pragma once
// The map screen ("CartoViewFrame"): the screen that shows the city map in
// its map widget and answers for the map to the rest of the program through
// ICartoView. It loads the map when it is shown and when the map project
// changes while it is current, draws the map elements of other modules as
// dynamic layers of the view (their updates applied in one pass per event
// loop turn) and places the indicators registered under its indicator names
// on the widget's panels.
#include "System/DeviceInterfaces.h"
#include "System/LocationInterfaces.h"
#include "System/LocationInterfaces.h"
#include "System/MapInterfaces.h"
#include "System/NotificationInterfaces.h"
#include "System/SettingsPages.h"
#include "gui/Basic/LowMemory.h"
#include "gui/Basic/ScreenFrame.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

#include <map>
#include <set>
#include <string>

namespace Cartography {

class CartoViewWidget;
class CartoViewPopupItem;
class MapScreenParts;

class CartoViewFrame : public System::ScreenFrame,
                       public ICartoView,
                       public Mine::ISettingsMember,
                       public Mobility::IDeviceBacklightConsumer,
                       public System::IMemoryManagment::LowMemoryHandler {
    Q_OBJECT

public:
    struct MapElementEntry {
        boost::shared_ptr<IMapElement> element;
        bool dirty = false;
    };
    typedef boost::shared_ptr<System::IIndicator> IIndicatorPtr;

    CartoViewFrame();
    ~CartoViewFrame() override;

    // Registry hooks: register, initialise, finalise.
    void Initialize() override;
    void Activate() override;
    void Deactivate() override;

    // ---- the screen
    QString GetCaption() const override;
    QGraphicsWidget* GetWidget() override;
    bool Back() override;
    System::ScreenOptions GetScreenOptions() const override;

    // ---- ICartoView
    void Redraw(int what) override;
    Position GetCenter(int kind) override;
    void SetCenter(const Position& position) override;
    System::SpatialRect GetVisibleRect() override;
    void ShowBounds(const MapBounds& bounds) override;
    MapBounds GetMapBounds(int kind) override;
    void ShowMapObject(const std::string& layerCode, int objectId, bool callout) override;
    void ShowMapElementBounds(int elementId) override;
    void ShowMapElement(int elementId, int item) override;
    nvCarto::QCartoView* GetMapView() override;
    bool IsPositionCentred() override;
    // The widget has a view (with a stand-in view too).
    bool EnsureMapWidget() override;

    // ---- the other roles
    Mine::ISettingsWidgetPtr CreateSettingsWidget(const std::string& memberName) override;
    bool IsBacklightRequired() override;
    bool OnLowMemory(int level) override;

    // Loads the map when no project is held.
    void EnsureMapShown();
    CartoViewWidget* Widget() const { return widget_.data(); }
    boost::shared_ptr<IMapProjectComponent> MapProject() const { return mapProject_; }

    // ---- map elements and indicators
    const std::map<int, MapElementEntry>& MapElements() const { return mapElements_; }
    const std::map<IIndicatorPtr, QGraphicsWidget*>& IndicatorItems() const { return indicators_; }
    void ApplyElementChanges();
    void ApplyElementGraphics(const boost::shared_ptr<IMapElement>& element);
    boost::shared_ptr<IMapElement> FindMapElementByTag(const char* tag) const;
    void FlyToElementObject(int elementId, int objectId, bool flag);
    void AddIndicator(const IIndicatorPtr& indicator);
    void AddDefaultIndicators();

    // The user-idle wait (seconds) before following resumes.
    static int& UserIdleTimeout();

    // ---- state, keys and menus (the screen parts)
    void RestoreState(const System::PropertyList& state) override;
    void SaveState(System::PropertyList& state) override;
    void KeyPress(QKeyEvent* event) override;
    void KeyRelease(QKeyEvent* event) override;
    void GetPanelButtonIds(std::list<std::string>& ids) override;
    MapScreenParts* Parts() const { return parts_; }

signals:
    void SignalRedraw(int flags);
    void SignalKeyLongPressStart(qreal x, qreal y);
    void SignalKeyLongPressStop(bool success);

protected slots:
    virtual void OnMapProjectAboutToClose();
    virtual void OnMapProjectChanged();
    virtual void OnRegisterIMapElement(int id);
    virtual void OnRegisterIIndicator(int id);
    virtual void OnUnregisterComponent(int id);
    virtual void OnPopupItemOpened(CartoViewPopupItem* item);
    virtual void OnPopupItemClosed();
    virtual void OnPopupItemChanged();
    virtual void OnWidgetBecameValid();
    virtual void OnSignalSelectionChanged();
    // Position fixes, the location service's state and "Where am I?".
    void OnSignalLocationChanged(nvLocation::Data::Location location);
    void OnSignalLocationStateChanged(bool available);
    void OnSignalWhereI(int waitTimeout);

private slots:
    void OnCartoViewWidgetDestroyed();
    void OnMapElementUpdated(int id);
    void OnUnregisterIIndicator(int id);
    void OnSignalIndicatorStatusChanged();
    void OnApplicationAboutToClose();

protected:
    bool event(QEvent* event) override;
    void OnShowing(const System::SwitchFrameContextPtr& context) override;
    void OnHidden(const System::SwitchFrameContextPtr& context) override;
    // Hooks of the map screen's commands and state: the clear action's
    // enabled state, the state waiting to be applied, the entry modes.
    virtual void UpdateClearAction();
    virtual void ApplyPendingState();
    virtual void ApplyEntryModes();
    void OnShown(const System::SwitchFrameContextPtr& context) override;

    // Rebuilds an element's dynamic layer without asking for a repaint.
    void RebuildElementLayer(const boost::shared_ptr<IMapElement>& element);
    // Enters an element into the table (connections made once).
    void EnterElement(const boost::shared_ptr<IMapElement>& element);

    std::map<IIndicatorPtr, QGraphicsWidget*> indicators_;
    std::set<std::string> indicatorNames_;
    bool restoreLastPosition_ = true;
    bool longPressPending_ = false;
    QPointer<CartoViewWidget> widget_;
    boost::shared_ptr<IMapProjectComponent> mapProject_;
    std::map<int, MapElementEntry> mapElements_;
    // A batch event is queued and not yet handled.
    bool batchPosted_ = false;
    bool statePending_ = false;
    System::PropertyList pendingState_;
    QPointer<QObject> clearButton_;
    QTimer followTimer_;
    // Elapsed-time clocks (monotonic): the current run of a direction key
    // and the user's last touch while following; invalid until started.
    QElapsedTimer keyHoldClock_;
    nvLocation::Data::Location lastLocation_;
    QElapsedTimer lastUserAction_;
    MapScreenParts* parts_ = nullptr;
};

} // namespace Cartography
