#pragma once
// The widget of one map view in the toolkit's graphics scene. It is the
// view's engine side at the same time and gives it what only a widget has:
// repaint requests (always queued through NeedUpdate), view timers, the
// flight frame timer, the render device and the view rectangle. Pointer
// input goes through its pointer tracker to the view's tools; long press,
// double-tap zoom and the delayed identification are reported by signals.
#include <QElapsedTimer>
#include <QEvent>
#include <QGraphicsWidget>
#include <QTimer>

#include <map>
#include <memory>

#include "cartography/carto_view.h"
#include "cartography/map_tools.h"
#include "cartography/pointer_tracker.h"
#include "cartography/render_device.h"

namespace HTCDarEZ {
struct QHTCTouchEvent;
}

namespace nvCarto {

// A view timer of the engine side, known by its id.
class QViewTimer : public QTimer {
public:
    QViewTimer(QObject* parent, int id) : QTimer(parent), id_(id) {}
    int Id() const { return id_; }

private:
    int id_;
};

// A point carried by the widget's own posted events.
class EventDoubleTapZoom : public QEvent {
public:
    static QEvent::Type TypeId();
    EventDoubleTapZoom(float x, float y) : QEvent(TypeId()), x(x), y(y) {}
    float x, y;
};

class EventDelayedIdentify : public QEvent {
public:
    static QEvent::Type TypeId();
    EventDelayedIdentify(int32_t x, int32_t y) : QEvent(TypeId()), x(x), y(y) {}
    int32_t x, y;
};

class QCartoView : public QGraphicsWidget, public CartoView, public IViewNotification, public IRenderDeviceOwner {
    Q_OBJECT
public:
    using QRenderDevice = nvCarto::QRenderDevice;
    static constexpr int kLongPressMs = 1000;

    QCartoView(QGraphicsItem* parent, std::shared_ptr<vxe::CNVMMapContext> mapContext, int driverType, float dpiX,
               float dpiY);
    ~QCartoView() override;

    int GetLongPressInterval() const { return kLongPressMs; }
    void Shutdown();
    void SetIsometric(bool isometric);
    void SetCameraLimitOff(bool off);
    bool IsLongPressPending() const { return longPressPending_; }
    bool IsVisibleFlag() const { return visible_; }

    // ---- the engine side's platform operations
    void Update(int32_t mask, int32_t flag) override;
    void RequestRepaint(const RepaintRect& rect, int32_t flag) override;
    void StartTimer(int32_t id, int32_t ms) override;
    void StopTimer(int32_t id) override;
    vxe::vxr::IRenderDevice* GetRenderDevice() override;
    QRenderDevice* RenderDeviceIfMade() const { return device_; }
    void OnFlightStartedHook() override;
    void OnFlightFinishedHook() override;
    bool OnTimer(int32_t id, int32_t arg) override;
    bool HandleEvent(PointerTracker& tracker) override;
    void CancelLongPress() override;
    RepaintRect GetRepaintRect() override;

    // ---- what the render device asks
    float deviceDpiX() const override { return dpiX_; }
    float deviceDpiY() const override { return dpiY_; }
    bool isActivePanel() const override;
    bool hasViewFocus() const override { return hasFocus(); }
    QSize deviceImageSize() const override { return QSize(imageWidth_, imageHeight_); }
    int doubleClickTime() const override;

    // The engine texture of a picture under a name, made once per name in
    // the view's video driver (a later picture of that name is not read).
    vxe::vxr::ITexture* TextureFromImage(const QImage& image, const QString& name);

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
    // The whole widget once it has a frame to show: the frame's pixels are
    // all opaque and cover it, so nothing under it needs painting.
    QPainterPath opaqueArea() const override;
    virtual void DoubleTapZoom(float x, float y);
    // Whether repaints can be seen: visible flag, item, first view and its window.
    bool CanDraw() const;
    // The least time between two steps of a flight, in milliseconds: one
    // refresh of the screen the view is on, and never more than 60 steps a
    // second.
    int FlightStepInterval() const;
    // How long the next step of a running flight waits after a frame, in
    // milliseconds on the engine's real-time clock: what is left of the step
    // interval since the last step.
    int FlightStepDelay() const;

signals:
    void SignalViewPointChanged();
    void SignalIdentifyChanged(int x, int y);
    void SignalSelectionChanged();
    void SignalLongPressStart(qreal x, qreal y);
    void SignalLongPressFinished(bool success);
    void SignalDoubleClick(qreal x, qreal y);
    void NeedUpdate(int x, int y, int w, int h);

public slots:
    void OnViewTimerTimeoutSlot();
    void OnFlyTimerTimeout();
    void OnHTCTouchEvent(const HTCDarEZ::QHTCTouchEvent* ev);
    void OnLongPressTimer();
    void OnVisibilityChange(bool visible);
    void OnNeedUpdate(int x, int y, int w, int h);

private slots:
    // A redraw the engine thread asked for, run on the GUI thread.
    void OnEngineUpdate();

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;

private:
    // IViewNotification
    void ViewPointChanged(int32_t, int32_t) override { emit SignalViewPointChanged(); }
    void IdentifyChanged(int32_t x, int32_t y) override { emit SignalIdentifyChanged(x, y); }
    void SelectionChanged() override { emit SignalSelectionChanged(); }

    void StartLongPress(float x, float y);
    void CheckLongPressMove(float x, float y);
    void RemovePostedPointEvents();

    std::map<int, std::shared_ptr<QViewTimer>> timers_;
    int driverType_;
    QRenderDevice* device_ = nullptr;
    // When the running flight started, on the engine's real-time clock
    // (which tests can replace).
    uint32_t flightStart_ = 0;
    bool flightClockValid_ = false;
    // When the flight's last step was taken, on the same clock.
    uint32_t lastFlightStep_ = 0;
    QTimer flightTimer_;
    bool flightRunning_ = false;
    QTimer longPressTimer_;
    bool longPressPending_ = false;
    float longPressX_ = 0, longPressY_ = 0;
    bool visible_ = true;
    int imageWidth_ = 0, imageHeight_ = 0;
    PointerTracker tracker_;
    float dpiX_, dpiY_;
};

} // namespace nvCarto
