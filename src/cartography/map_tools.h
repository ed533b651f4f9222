#pragma once
// The gesture tools of a map view. ShiftToolBase turns the pointer
// tracker's events into camera moves: a one-finger drag pans so that the
// map point under the finger stays under it, a release after a quick drag
// glides on, two fingers zoom by the change of their spread, a press during
// a glide stops it. A press that does not move is a tap; the identify tool
// answers a tap with the view's deferred identify.
#include <cstdint>

#include "cartography/carto_view.h"
#include "cartography/pointer_tracker.h"
#include "engine/numbers/fixed_geometry.h"

namespace nvCarto {

// Exponential smoothing: value = (1 - a) * value + a * sample; the first
// sample after a reset is taken as it is.
template <class T> struct Smoother {
    explicit Smoother(float factor) : a(vxe::fixed::fromFloat(factor)), b(vxe::fixed::fromFloat(1.0f - factor)) {}
    void Add(const T& sample)
    {
        if (!initialised) {
            value = sample;
            initialised = true;
        } else {
            value = value * b + sample * a;
        }
    }
    bool initialised = false;
    vxe::fixed a, b;
    T value{};
};

// The same over 16.16 fixed-point values (times in seconds).
struct Smoother16 {
    explicit Smoother16(float factor) : a(vxe::fixed::fromFloat(factor)), b(vxe::fixed::fromFloat(1.0f - factor)) {}
    void Add(int32_t sample);
    bool initialised = false;
    vxe::fixed a, b;
    int32_t value = 0;
};

class ShiftToolBase : public BaseTool {
public:
    // Taps end when the centroid leaves this box around the start, or after
    // a single step this long (pixels).
    static constexpr int32_t kTapSlop = 10;
    // The drag watchdog (ms): the view unfreezes when no event came for it.
    static constexpr int32_t kWatchdogMs = 1000;
    // The long-term interval between events starts at 0.04 s.
    static constexpr int32_t kInitialInterval = 2622;

    explicit ShiftToolBase(CartoView* view);

    bool HandleEvent(PointerTracker& tracker) override;
    void ResetPress() override { tapPossible_ = false; }
    bool OnTimer(int32_t id) override;

    int32_t TimerId() const { return timerId_; }
    bool TapPossible() const { return tapPossible_; }

protected:
    vxe::vxrender::MapCamera* Camera() const;

private:
    void DragStep(const PointerSummary& s);
    void PinchStep(const PointerSummary& s);
    void Glide(const PointerSummary& s);
    void EndWatchdog();

    bool tapPossible_ = false;
    Smoother16 interval_{0.4f};                         // A
    Smoother<vxe::fixed> mapStep_{0.6f};                // B
    Smoother<vxe::vector3d<vxe::fixed>> direction_{0.8f}; // C
    Smoother<vxe::fixed> screenStep_{0.6f};             // D
    Smoother16 average_{0.1f};                          // E
    int32_t timerId_;
};

// The default tool of a view: a tap identifies the object under it after
// the view's identify delay (a double tap in between cancels it).
class IdentifyTool : public ShiftToolBase {
public:
    using ShiftToolBase::ShiftToolBase;
    std::string Name() const override { return "identify"; }
    void OnTapPress(int32_t x, int32_t y) override;
    void OnTapRelease(int32_t x, int32_t y) override;
};

} // namespace nvCarto
