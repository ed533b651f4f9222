/*
 * Turns each pointer event into a tap, a pan, a zoom or a glide of the view's camera. HandleEvent
 * sorts the tracker's summary into press, move and release: a press resets the smoothers, moves
 * feed them, and the release hands them to Glide, which derives a speed and a braking from them.
 * Dragging freezes the view, and the freeze ends through EndWatchdog or is left to the flight.
 */
#include "cartography/map_tools.h"

#include <cmath>
#include <cstdlib>

#include "cartography/pointer_tracker.h"
#include "mapscene/scene_context.h"

namespace nvCarto {

namespace map_tools {
namespace {

using vxe::fixed;

// A 16.16 value truncated to whole pixels.
int32_t Pixels(int32_t v) { return v / 65536; }

// Product of two 16.16 values, formed in 64 bits because 32 would overflow: 32768 * 32768 >> 16 =
// 16384, that is 0.5 * 0.5 = 0.25.
int64_t Mul16(int32_t a, int32_t b) { return (static_cast<int64_t>(a) * b) >> 16; }

} // namespace
} // namespace map_tools

using map_tools::Pixels;

void Smoother16::Add(int32_t sample)
{
    if (!initialised) {
        value = sample;
        initialised = true;
        return;
    }
    // With a = 0.4, a value of 2622 and a sample of 1311 give about 2097 (0.04 s and 0.02 s give
    // 0.032 s).
    value = static_cast<int32_t>(map_tools::Mul16(b.toFixed16(), value) + map_tools::Mul16(a.toFixed16(), sample));
}

ShiftToolBase::ShiftToolBase(CartoView* view) : BaseTool(view), timerId_(CartoView::NextTimerId())
{
    // Seeds the average, since every press copies it into interval_ before any step has been
    // timed.
    average_.Add(kInitialInterval);
}

vxe::vxrender::MapCamera* ShiftToolBase::Camera() const { return view_->GetSceneContext()->camera(); }

bool ShiftToolBase::OnTimer(int32_t id)
{
    if (id != timerId_)
        return false;
    EndWatchdog();
    return true;
}

void ShiftToolBase::EndWatchdog()
{
    view_->StopTimer(timerId_);
    view_->Unfreeze();
}

bool ShiftToolBase::HandleEvent(PointerTracker& tracker)
{
    const PointerRecord* r = tracker.CurrentRecord();
    if (!r)
        return false;
    if ((r->state & DoubleTap) && (r->changed & DoubleTap)) {
        EndWatchdog();
        return false;
    }
    const PointerSummary s = tracker.Summarize();
    const bool down = (s.state & PointerDown) != 0;
    if (!(down && (s.state & PointerMoved))) {
        if (down && (s.changed & PointerDown)) {
            // A press: the interval starts from the long-term one, the
            // movement smoothers start again.
            interval_.value = average_.value;
            // Marked as initialised so that the first time step is blended into the copied average
            // instead of replacing it.
            interval_.initialised = true;
            tapPossible_ = (s.state & SecondaryDown) == 0;
            mapStep_.initialised = false;
            direction_.initialised = false;
            screenStep_.initialised = false;
            vxe::vxrender::MapCamera* camera = Camera();
            if (camera->isFlying()) {
                // A press during a glide only stops it.
                tapPossible_ = false;
                // The release that follows reaches Glide with the smoothers just reset, which ends
                // in EndWatchdog and so thaws the view.
                camera->stopFlight();
                view_->CancelLongPress();
                return true;
            }
            if (tapPossible_)
                OnTapPress(Pixels(s.x), Pixels(s.y));
            return true;
        }
        // Neither a press nor a release: the event is consumed without effect.
        if (!(s.changed & PointerDown))
            return true;
        if (tapPossible_) {
            EndWatchdog();
            OnTapRelease(Pixels(s.x), Pixels(s.y));
            return true;
        }
        Glide(s);
        return true;
    }

    // Pressed and moving.
    if (std::abs(Pixels(s.x) - Pixels(s.startX)) > kTapSlop || std::abs(Pixels(s.y) - Pixels(s.startY)) > kTapSlop)
        tapPossible_ = false;
    // Tested only while a tap is still possible, so a press that has lost its tap cannot regain
    // it.
    if (tapPossible_) {
        const double dx = Pixels(s.x - s.prevX), dy = Pixels(s.y - s.prevY);
        tapPossible_ = std::sqrt(dx * dx + dy * dy) < kTapSlop;
    }
    // Bursts of events closer than a tenth of the long-term interval do not
    // shorten the interval.
    if (s.timeStep >= average_.value / 10)
        interval_.Add(s.timeStep);
    // Fed with the smoothed interval, not the raw step, so it changes more slowly still.
    average_.Add(interval_.value);
    if (!tapPossible_)
        DragStep(s);
    if (tracker.PointerCount() >= 2)
        PinchStep(s);
    return true;
}

void ShiftToolBase::DragStep(const PointerSummary& s)
{
    // Restarted on every step, so the time-out counts from the last drag step.
    view_->StopTimer(timerId_);
    view_->StartTimer(timerId_, kWatchdogMs);
    view_->Freeze();

    vxe::vxrender::MapCamera* camera = Camera();
    const vxe::vector3d<vxe::fixed> before = camera->groundTarget;
    camera->setAnchorScreenPoint(Pixels(s.prevX), Pixels(s.prevY));
    camera->moveToScreenPoint(Pixels(s.x), Pixels(s.y));
    const vxe::vector3d<vxe::fixed> d = camera->groundTarget - before;
    const vxe::fixed length = d.length();
    mapStep_.Add(length);
    direction_.Add(d.normalized());
    // Blending unit vectors shortens them: (1, 0) followed by (0, 1) gives (0.2, 0.8), about 0.82
    // long.
    direction_.value = direction_.value.normalized();

    const vxe::fixed width = camera->viewport.maxX - camera->viewport.minX;
    const vxe::fixed height = camera->viewport.maxY - camera->viewport.minY;
    vxe::fixed step;
    if (width.isPositive() && height.isPositive()) {
        // Movement as a share of the viewport: 80 pixels across a width of 800 give 0.1.
        const vxe::fixed rx = vxe::fixed::fromFixed16(s.x - s.prevX) / width;
        const vxe::fixed ry = vxe::fixed::fromFixed16(s.y - s.prevY) / height;
        step = (rx * rx + ry * ry).sqrt();
    }
    screenStep_.Add(step);
}

void ShiftToolBase::PinchStep(const PointerSummary& s)
{
    tapPossible_ = false;
    // Both fingers on one pixel give no ratio: the scale stays (a ratio of
    // 0 would hand the camera a scale of 0).
    if (s.spread == 0 || s.prevSpread == 0)
        return;
    vxe::vxrender::MapCamera* camera = Camera();
    // Spreading from 100 to 200 pixels gives 0.5 and halves the scale.
    const vxe::fixed ratio = vxe::fixed::fromFixed16(s.prevSpread) / vxe::fixed::fromFixed16(s.spread);
    camera->setHeight(camera->heightForScale(camera->scale * ratio));
}

void ShiftToolBase::Glide(const PointerSummary& s)
{
    const vxe::fixed dt = vxe::fixed::fromFixed16(s.timeStep);
    const vxe::fixed interval = vxe::fixed::fromFixed16(interval_.value);
    const vxe::fixed average = vxe::fixed::fromFixed16(average_.value);
    // The finger rested before it lifted, or never moved the map.
    if (dt > average * vxe::fixed::fromInt(3) || !screenStep_.initialised || screenStep_.value.isZero() ||
        !interval.isPositive() || !mapStep_.initialised) {
        EndWatchdog();
        return;
    }
    // A smoothed step of 0.06 viewport per 0.04 s is 1.5 per second, which gives a stopping time
    // of 1 s.
    const vxe::fixed tStop = screenStep_.value / interval / vxe::fixed::fromFloat(1.5f);
    const vxe::fixed vStart = mapStep_.value / interval;
    if (!tStop.isPositive() || !vStart.isPositive()) {
        EndWatchdog();
        return;
    }
    const vxe::fixed braking = vStart / tStop;
    // Speed left after braking through the time since the last event; nothing is left once dt
    // reaches tStop.
    const vxe::fixed left = vStart - braking * dt;
    if (!left.isPositive()) {
        EndWatchdog();
        return;
    }
    // No glide lasts longer than 2 s.
    const vxe::fixed speed = (tStop - dt - vxe::fixed::fromInt(2)).isPositive() ? braking * vxe::fixed::fromInt(2) : left;
    // The view stays frozen: it thaws when the flight finishes.
    view_->StopTimer(timerId_);
    // A running watchdog would thaw the view in mid-flight, hence the stop before this call.
    Camera()->flyTo(vxe::vector2d<vxe::fixed>(direction_.value.x, direction_.value.y), speed, braking);
}

void IdentifyTool::OnTapPress(int32_t x, int32_t y) { view_->OnPress(x, y); }

// The release position is ignored; the view received the pixel at the press.
void IdentifyTool::OnTapRelease(int32_t, int32_t) { view_->SetIdentifyPending(); }

} // namespace nvCarto
