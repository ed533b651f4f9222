/*
 * Turns toolkit events into calls on the map view's engine side and shows the engine's frames in a
 * graphics scene. A repaint request goes from Update through the queued NeedUpdate signal to
 * OnNeedUpdate, which marks the view dirty; paint then draws a new frame and copies the device's
 * image. A running flight loops over this path: a timer step moves the camera and asks for a
 * repaint, and paint starts the timer again. Pointer input reaches HandleEvent through the
 * tracker, where a long press is followed beside the view's tools. Double-tap zooms and delayed
 * identifications are posted, so they run from the event loop.
 */
#include "cartography/qcarto_view.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneResizeEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStyleHints>
#include <QThread>

#include <cmath>
#include <cstdlib>

#include "cartography/touch_dispatcher.h"
#include "engine/driver/qt_image_loader.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/foundation/engine_clock.h"
#include "mapscene/scene_context.h"

namespace nvCarto {

namespace qcarto_view {
namespace {

// One inch is 25.4 mm, so this is 1 / 25.4; times dots per inch it gives dots per millimetre.
constexpr double kInchesPerMm = 0.03937007874015748;

} // namespace
} // namespace qcarto_view

// Qt hands out the number on the first call and the static keeps it, so posting, recognising and
// removing these events agree on one type.
QEvent::Type EventDoubleTapZoom::TypeId()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// A number of its own lets event() tell this event from a double-tap zoom before it casts to the
// class.
QEvent::Type EventDelayedIdentify::TypeId()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

QCartoView::QCartoView(QGraphicsItem* parent, std::shared_ptr<vxe::CNVMMapContext> mapContext, int driverType, float dpiX,
                       float dpiY)
    : QGraphicsWidget(parent), CartoView(static_cast<IViewNotification*>(this), std::move(mapContext)),
      driverType_(driverType), dpiX_(dpiX), dpiY_(dpiY)
{
    imageWidth_ = static_cast<int>(size().width());
    imageHeight_ = static_cast<int>(size().height());
    flightTimer_.setSingleShot(true);
    // Steps are paced to the screen: a coarse timer would let them drift by
    // a twentieth of their interval.
    flightTimer_.setTimerType(Qt::PreciseTimer);
    longPressTimer_.setSingleShot(true);
    longPressTimer_.setInterval(kLongPressMs);
    SelectIdentifyTool();
    // One value stands for both axes here: 96 and 100 dpi give 98. The long-press limit keeps
    // using each axis's own resolution.
    SetMeanViewDpi((dpiX + dpiY) * 0.5f);
    setFocusPolicy(Qt::StrongFocus);
    setAcceptTouchEvents(true);
    HTCDarEZ::QTouchEventDispatcher* dispatcher = HTCDarEZ::QTouchEventDispatcher::Instance();
    dispatcher->Enable(true);
    connect(dispatcher, &HTCDarEZ::QTouchEventDispatcher::touchEvent, this, &QCartoView::OnHTCTouchEvent);
    connect(&longPressTimer_, &QTimer::timeout, this, &QCartoView::OnLongPressTimer);
    connect(&flightTimer_, &QTimer::timeout, this, &QCartoView::OnFlyTimerTimeout);
    connect(this, &QCartoView::NeedUpdate, this, &QCartoView::OnNeedUpdate, Qt::QueuedConnection);
}

QCartoView::~QCartoView()
{
    // The engine side's scene goes before the device it draws on.
    timers_.clear();
    longPressTimer_.stop();
    flightTimer_.stop();
    ClearSelection();
    ResetActiveElement(false);
    ResetScene();
    // The device exists only if GetRenderDevice was called; it is released with drop(), not
    // deleted.
    if (device_)
        device_->drop();
    device_ = nullptr;
}

void QCartoView::Shutdown()
{
    if (SceneIfMade())
        SceneIfMade()->shutdown();
}

void QCartoView::SetIsometric(bool isometric)
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    if (scene->isIsometric() == isometric)
        return;
    CancelLongPress();
    if (IsFrozen()) {
        Unfreeze();
        Freeze();
    }
    scene->setIsometric(isometric);
    Update(1, 1);
}

void QCartoView::SetCameraLimitOff(bool off)
{
    vxe::CNVMSceneContext* scene = GetSceneContext();
    if (scene->isCameraLimitOff() == off)
        return;
    CancelLongPress();
    scene->setCameraLimitOff(off);
    Update(1, 1);
}

// ---------------------------------------------------------------- repaints

bool QCartoView::CanDraw() const
{
    if (!visible_ || !isVisible() || !scene())
        return false;
    const QList<QGraphicsView*> views = scene()->views();
    if (views.isEmpty())
        return false;
    // Only the first view counts: a widget seen solely in a second view of the scene is treated as
    // not drawable.
    QGraphicsView* first = views.first();
    if (!first->isVisible())
        return false;
    QWidget* window = first->window();
    return window && window->isVisible() && !window->isMinimized();
}

void QCartoView::Update(int32_t, int32_t flag)
{
    // The engine thread asks for a redraw when its loading ends; the widget's
    // size and visibility are read on the GUI thread only, so the request
    // goes there as a queued call (dropped with the widget should it go first).
    if (QThread::currentThread() != thread()) {
        // The slot is looked up by name at run time, so OnEngineUpdate must stay a slot and be
        // renamed together with this string.
        QMetaObject::invokeMethod(this, "OnEngineUpdate", Qt::QueuedConnection);
        return;
    }
    RequestRepaint(GetRepaintRect(), flag);
}

// Runs in the widget's thread, so Update's thread check now passes and the repaint is requested.
// The mask is ignored there: a request covers the whole widget.
void QCartoView::OnEngineUpdate() { Update(0xFFFF, 1); }

void QCartoView::RequestRepaint(const RepaintRect& r, int32_t)
{
    // A request made while nothing can be seen is dropped, not kept. Corners become a size here:
    // x1 = 10 and x2 = 110 give a width of 100.
    if (CanDraw())
        emit NeedUpdate(r.x1, r.y1, r.x2 - r.x1, r.y2 - r.y1);
}

RepaintRect QCartoView::GetRepaintRect()
{
    return RepaintRect{0, 0, static_cast<int32_t>(size().width()), static_cast<int32_t>(size().height())};
}

void QCartoView::OnNeedUpdate(int x, int y, int w, int h)
{
    // Without the dirty mark, paint would only copy the previous image again.
    SetDirty();
    update(QRectF(x, y, w, h));
}

void QCartoView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    // Repaints the toolkit makes for its own reasons find the view clean and reuse the last image,
    // without an engine frame.
    if (visible_ && IsDirty())
        DrawFrame();
    if (device_)
        painter->drawImage(QPointF(0, 0), *device_->GetImage());
    // The frame of a step is on the screen: the next step comes when the
    // screen can show it, not at once.
    if (flightRunning_)
        flightTimer_.start(FlightStepDelay());
}

QPainterPath QCartoView::opaqueArea() const
{
    QPainterPath area;
    const QImage* frame = device_ ? device_->GetImage() : nullptr;
    // An image smaller than the widget, or one with alpha, claims nothing; otherwise the scene
    // could skip painting what still shows around or through it.
    if (frame && !frame->hasAlphaChannel() && frame->width() >= size().width() && frame->height() >= size().height())
        area.addRect(rect());
    return area;
}

int QCartoView::FlightStepInterval() const
{
    constexpr qreal kMostStepsPerSecond = 60;
    qreal rate = kMostStepsPerSecond;
    const QList<QGraphicsView*> views = scene() ? scene()->views() : QList<QGraphicsView*>();
    const QScreen* screen = views.isEmpty() ? nullptr : views.first()->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A reported rate of 1 or less is taken as unknown and leaves the limit of 60.
    if (screen && screen->refreshRate() > 1 && screen->refreshRate() < rate)
        rate = screen->refreshRate();
    // Rounded up so that steps never come faster than the rate: 60 gives 16.67, so 17 ms; 30 gives
    // 34 ms.
    return static_cast<int>(std::ceil(1000 / rate));
}

int QCartoView::FlightStepDelay() const
{
    // Unsigned subtraction stays right when the 32-bit clock wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    const uint32_t since = vxe::EngineClock::getRealTime() - lastFlightStep_;
    const int interval = FlightStepInterval();
    // With an interval of 17 ms, 5 ms since the last step leave 12 to wait, and 20 ms leave none.
    return since >= static_cast<uint32_t>(interval) ? 0 : interval - static_cast<int>(since);
}

void QCartoView::OnVisibilityChange(bool visible) { visible_ = visible; }

// ---------------------------------------------------------------- device

vxe::vxr::IRenderDevice* QCartoView::GetRenderDevice()
{
    if (!device_) {
        vxe::vxr::SDeviceParameters record;
        record.Word = 1;
        record.DriverType = static_cast<uint32_t>(driverType_);
        record.WindowWidth = static_cast<uint32_t>(std::max(0, imageWidth_));
        // A negative size would turn into a huge unsigned one, so it is raised to 0 first.
        record.WindowHeight = static_cast<uint32_t>(std::max(0, imageHeight_));
        const uint8_t settings[11] = {32, 24, 0, 0, 0, 0, 1, 1, 0, 0, 0};
        std::copy(settings, settings + 11, record.Settings);
        device_ = new QRenderDevice(this, record);
    }
    return device_;
}

vxe::vxr::ITexture* QCartoView::TextureFromImage(const QImage& image, const QString& name)
{
    vxe::vxr::IVideoDriver* driver = GetSceneContext()->videoDriver();
    if (!driver)
        return nullptr;
    const QByteArray latin = name.toLatin1();
    const std::u16string wide(latin.begin(), latin.end());
    const vxe::stringw path(wide.c_str());
    if (vxe::vxr::ITexture* known = driver->findTextureByName(path))
        return known;
    vxe::vxr::IImage* engineImage = vxe::vxr::ToEngineImage(image);
    if (!engineImage)
        return nullptr;
    // The creation flag belongs to the driver and would affect later textures, so its old value is
    // put back after this one is made.
    const bool flag = driver->creationFlag(64);
    driver->setCreationFlag(64, true);
    vxe::vxr::ITexture* texture = driver->addImageTexture(path, engineImage);
    driver->setCreationFlag(64, flag);
    engineImage->drop();
    return texture;
}

bool QCartoView::isActivePanel() const { return scene() && scene()->activePanel() == this; }

int QCartoView::doubleClickTime() const { return QGuiApplication::styleHints()->mouseDoubleClickInterval(); }

void QCartoView::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    CancelLongPress();
    // The new size is stored before ResizeDriver, which takes no size: the device can only learn
    // it through deviceImageSize().
    imageWidth_ = static_cast<int>(event->newSize().width());
    imageHeight_ = static_cast<int>(event->newSize().height());
    if (device_)
        device_->ResizeDriver();
    Resize(imageWidth_, imageHeight_);
    SetDirty();
    update();
}

// ---------------------------------------------------------------- timers

void QCartoView::StartTimer(int32_t id, int32_t ms)
{
    // A timer may be stopped from its own timeout: it goes from the event loop.
    std::shared_ptr<QViewTimer> timer(new QViewTimer(this, id), [](QViewTimer* t) {
        t->stop();
        t->deleteLater();
    });
    timer->setInterval(ms);
    connect(timer.get(), &QTimer::timeout, this, &QCartoView::OnViewTimerTimeoutSlot);
    // A timer already running under this id is replaced, and its deleter stops it. The new one
    // repeats until StopTimer.
    timers_[id] = timer;
    timer->start();
}

void QCartoView::StopTimer(int32_t id)
{
    auto it = timers_.find(id);
    if (it == timers_.end())
        return;
    it->second->stop();
    timers_.erase(it);
}

void QCartoView::OnViewTimerTimeoutSlot()
{
    // The sender tells which timer fired; called directly, without a sender, the slot does
    // nothing.
    if (auto* timer = dynamic_cast<QViewTimer*>(sender()))
        OnTimer(timer->Id(), 0);
}

bool QCartoView::OnTimer(int32_t id, int32_t arg)
{
    if (id == ViewTimerId()) {
        // View timers repeat, so this one is stopped to fire once. The pressed point travels with
        // the event so that its handler can see whether it still applies.
        StopTimer(id);
        if (IsIdentifyPending())
            QCoreApplication::postEvent(this, new EventDelayedIdentify(PressedX(), PressedY()));
        return true;
    }
    return CartoView::OnTimer(id, arg);
}

// Setting the last step one interval back makes FlightStepDelay return 0 if a paint comes before
// the first step.
void QCartoView::OnFlightStartedHook()
{
    flightRunning_ = true;
    flightStart_ = vxe::EngineClock::getRealTime();
    flightClockValid_ = true;
    // The first step at once; the next ones are paced by the frames.
    lastFlightStep_ = flightStart_ - static_cast<uint32_t>(FlightStepInterval());
    flightTimer_.start(0);
}

// Ends the loop: paint no longer starts the flight timer.
void QCartoView::OnFlightFinishedHook() { flightRunning_ = false; }

void QCartoView::OnFlyTimerTimeout()
{
    // Taken before the step, so the time spent on stepping and drawing counts towards the
    // interval.
    lastFlightStep_ = vxe::EngineClock::getRealTime();
    // The flight gets the time since its start, not a step count: steps at 17 and 50 ms pass 17
    // and 50, however many frames came between.
    StepFlight(flightClockValid_ ? static_cast<int32_t>(vxe::EngineClock::getRealTime() - flightStart_) : 0);
    SetDirty();
    // The step moved the camera: its frame is painted, and the paint of a
    // frame while the flight runs schedules the next step. Without this
    // repaint a flight stalls at the first step that changes no map content:
    // the camera stays flying (the next tap only stops it) and the view
    // frozen.
    Update(kUpdateAll, 1);
}

// ---------------------------------------------------------------- input

void QCartoView::StartLongPress(float x, float y)
{
    // A press still pending is first reported as finished without success, so two presses never
    // overlap.
    CancelLongPress();
    longPressPending_ = true;
    longPressX_ = x;
    longPressY_ = y;
    longPressTimer_.start(kLongPressMs);
    emit SignalLongPressStart(x, y);
}

void QCartoView::CheckLongPressMove(float x, float y)
{
    // The limit is 2.5 mm on each axis, about 9.4 dots at 96 dpi: a move of 9 keeps the press, 10
    // ends it. It is measured from the starting point, so slow drift adds up.
    const double limitX = dpiX_ * 2.5 * qcarto_view::kInchesPerMm, limitY = dpiY_ * 2.5 * qcarto_view::kInchesPerMm;
    if (std::fabs(longPressX_ - x) > limitX || std::fabs(longPressY_ - y) > limitY)
        CancelLongPress();
}

void QCartoView::CancelLongPress()
{
    // Callers need not know whether a press is pending; the finished signal is sent only if one
    // was.
    if (!longPressPending_)
        return;
    longPressTimer_.stop();
    longPressPending_ = false;
    emit SignalLongPressFinished(false);
}

void QCartoView::OnLongPressTimer()
{
    if (!longPressPending_)
        return;
    // Cleared before the calls below, so a CancelLongPress made during them would not report the
    // press as failed.
    longPressPending_ = false;
    CancelInteraction();
    tracker_.Reset();
    if (isVisible())
        emit SignalLongPressFinished(true);
}

bool QCartoView::HandleEvent(PointerTracker& tracker)
{
    const PointerRecord* r = tracker.CurrentRecord();
    if (!r)
        return false;
    // Tracker coordinates are fixed point with 16 fraction bits: 6553600 is 100.0.
    const float x = static_cast<float>(r->x / 65536.0), y = static_cast<float>(r->y / 65536.0);
    // State holds the flags as they are now and changed those that just flipped; both set means
    // the double tap has only now been recognised.
    if ((r->state & DoubleTap) && (r->changed & DoubleTap))
        DoubleTapZoom(x, y);
    if (!longPressPending_) {
        if (tracker.PointerCount() == 1 && (r->state & PointerDown) && (r->changed & PointerDown))
            StartLongPress(x, y);
        else
            return CartoView::HandleEvent(tracker);
    } else {
        // Changed but no longer set: the pointer has just been lifted.
        const bool released = (r->changed & PointerDown) && !(r->state & PointerDown);
        // With one pointer still down, only movement can end the press; lifting it or adding a
        // second pointer cancels it at once.
        if (tracker.PointerCount() < 2 && !released) {
            if (!(r->state & PointerMoved))
                return CartoView::HandleEvent(tracker);
            CheckLongPressMove(x, y);
        } else {
            CancelLongPress();
        }
    }
    return CartoView::HandleEvent(tracker) || true;
}

void QCartoView::OnHTCTouchEvent(const HTCDarEZ::QHTCTouchEvent* ev)
{
    // These events come from the dispatcher, not through the scene, so the view checks for itself
    // whether it can be seen.
    if (!ev || !CanDraw())
        return;
    tracker_.TakeVendorEvent(*ev);
    HandleEvent(tracker_);
}

bool QCartoView::sceneEvent(QEvent* event)
{
    if (tracker_.TakeEvent(event))
        return HandleEvent(tracker_);
    return QGraphicsWidget::sceneEvent(event);
}

// Drops the pending press, drag and identification first, so a double tap does not also pick an
// object. The posted event then belongs to Qt, which deletes it.
void QCartoView::DoubleTapZoom(float x, float y)
{
    CancelLongPress();
    CancelInteraction();
    CancelIdentify();
    QCoreApplication::postEvent(this, new EventDoubleTapZoom(x, y));
}

void QCartoView::RemovePostedPointEvents()
{
    QCoreApplication::removePostedEvents(this, EventDoubleTapZoom::TypeId());
    QCoreApplication::removePostedEvents(this, EventDelayedIdentify::TypeId());
}

bool QCartoView::event(QEvent* event)
{
    if (event->type() == EventDoubleTapZoom::TypeId()) {
        auto* e = static_cast<EventDoubleTapZoom*>(event);
        QPointF p(e->x, e->y);
        QPointF inView = p;
        // The signal carries coordinates of the first view, while the zoom below uses the widget's
        // own; without a view the point is passed unchanged.
        if (scene() && !scene()->views().isEmpty())
            inView = QPointF(scene()->views().first()->mapFromScene(mapToScene(p)));
        emit SignalDoubleClick(inView.x(), inView.y());
        const int32_t zx = static_cast<int32_t>(std::lround(p.x())), zy = static_cast<int32_t>(std::lround(p.y()));
        Zoom(true, &zx, &zy);
        // Several double taps that queued up before this one was handled thus zoom only once.
        RemovePostedPointEvents();
        return true;
    }
    if (event->type() == EventDelayedIdentify::TypeId()) {
        auto* e = static_cast<EventDelayedIdentify*>(event);
        // The event may be outdated by now: it picks only if the identification is still pending
        // and no press at another point has replaced it.
        if (IsIdentifyPending() && e->x == PressedX() && e->y == PressedY())
            PickAt(e->x, e->y, true);
        RemovePostedPointEvents();
        return true;
    }
    return QGraphicsWidget::event(event);
}

void QCartoView::keyPressEvent(QKeyEvent* event)
{
    CancelLongPress();
    if (event->key() == Qt::Key_Plus)
        ZoomIn();
    else if (event->key() == Qt::Key_Minus)
        ZoomOut();
}

void QCartoView::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    CancelLongPress();
    if (event->orientation() != Qt::Vertical)
        return;
    const int32_t x = static_cast<int32_t>(event->pos().x()), y = static_cast<int32_t>(event->pos().y());
    // The sign alone decides, not the amount: 120 and 240 both make one zoom in, -120 one zoom
    // out, about the point under the cursor.
    Zoom(event->delta() >= 0, &x, &y);
}

} // namespace nvCarto
