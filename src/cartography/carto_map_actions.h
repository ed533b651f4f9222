#pragma once
// What the user does on the map screen besides touching the map: the
// buttons the screen contributes to menus (the main menu's map entry, "Show
// all map", "Clear markers on map", "Add Bookmark", "Search nearby"), the
// soft-key contexts while a popup is open, the zoom help of keypad devices
// and the keypad commands (zoom, accelerated panning, the action key with
// its short and long press). The map screen owns one and reaches its map
// widget for it through IMapActionsHost.
#include "System/ActiveObject.h"
#include "System/LocationInterfaces.h"
#include "cartography/carto_commands.h"
#include "cartography/carto_following.h"

#include <QObject>
#include <QPointF>

#include <list>
#include <string>

class QKeyEvent;

namespace System {
class NVComponentBase;
class SimpleButton;
} // namespace System

namespace Cartography {

class IMapActionsHost {
public:
    enum PopupKind { PopupNone = 0, PopupCallout = 1, PopupPointContext = 2, PopupOther = 3 };
    virtual ~IMapActionsHost() = default;
    // Makes the map widget when it can; true when it exists.
    virtual bool EnsureWidget() = 0;
    virtual bool HasWidget() = 0;
    virtual bool HasMapView() = 0;
    virtual int OpenPopupKind() = 0;
    virtual System::IActiveObjectPtr PopupActiveObject() = 0;
    // Offers a key to the open popup; true when it took it.
    virtual bool OfferKeyToPopup(QKeyEvent* event) = 0;
    virtual void ClosePopup(bool animate) = 0;
    virtual void ReleaseActiveElement(bool redraw) = 0;
    virtual void ClearSelection() = 0;
    virtual int SelectionCount() = 0;
    virtual bool HasActiveElement() = 0;
    // Moves the camera to the map's initial point of view.
    virtual void ShowInitialView() = 0;
    virtual void Redraw(int flags) = 0;
    virtual FollowCenter Center() = 0;
    virtual LocalRect VisibleRect() = 0;
    virtual void Zoom(bool in) = 0;
    virtual void Pan(int dx, int dy) = 0;
    virtual bool TargetCrossVisible() = 0;
    virtual QPointF TargetCrossPosition() = 0;
    // Shows and centres the target cross.
    virtual void ShowTargetCross() = 0;
    // Hides the target cross until the keys or a closing popup bring it back.
    virtual void HideTargetCross() = 0;
    // Identifies the object under the point (radius 5); it becomes the
    // view's active element.
    virtual void IdentifyAt(int x, int y) = 0;
    virtual void OpenPointContextAt(const QPointF& point) = 0;
    // Asks the screen manager to refresh the current screen's panels.
    virtual void RefreshPanels() = 0;
};

class MapActions : public QObject {
    Q_OBJECT
public:
    MapActions(IMapActionsHost* host, QObject* parent = nullptr);

    // The screen's register hook: the main-menu entry (opening the screen
    // of screenId), "Show all map" and the disabled "Clear markers on map",
    // as children of the screen.
    void CreateRegisterButtons(System::NVComponentBase* screen, const std::string& contextName,
                               bool mainMenuEntry = true);
    // The initialise hook: "Add Bookmark" and "Search nearby" when their
    // services are there.
    void CreateInitButtons(System::NVComponentBase* screen, const std::string& contextName);
    System::SimpleButton* ClearButton() const { return clearButton_; }

    bool HasTouchScreen() const { return touch_; }
    void SetTouchScreen(bool touch) { touch_ = touch; }

    // The context names of the screen while a popup is open on a keypad
    // device, else those given.
    std::list<std::string> QueryContext(const std::list<std::string>& base);
    void UpdateClearAction();
    // Once per run on keypad devices.
    void ShowZoomHelp();
    void HideZoomHelp();
    static void ResetZoomHelpForTests();

    // Keys offered by the screen; baseCommand is the screen base's
    // translation of the key.
    void KeyPress(QKeyEvent* event, int baseCommand);
    void KeyRelease(QKeyEvent* event);
    PanAccelerator& Panning() { return pan_; }
    ActionKeyWatcher& ActionKey() { return actionKey_; }

signals:
    void SignalKeyLongPressStart(qreal x, qreal y);
    void SignalKeyLongPressStop(bool success);

public slots:
    void OnShowAllMap();
    void OnClearMap();
    // Opens the layers screen ("LayersFrame").
    void OnShowLayers();
    void OnAddAndEditBookmark();
    void OnSearchNear();
    void OnOpenContextPointMenu();

private:
    System::IActiveObjectPtr PointObject();
    int BaseStep();

    IMapActionsHost* host_;
    bool touch_;
    System::SimpleButton* clearButton_ = nullptr;
    PanAccelerator pan_;
    ActionKeyWatcher actionKey_;
};

} // namespace Cartography
