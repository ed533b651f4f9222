#pragma once
// The engine device of one map view: it makes the video driver the view
// asks for (the software renderer in practice), answers the engine's
// questions about the window from its owner, and receives every finished
// frame, wrapping the frame's pixels in a toolkit image without copying
// them. The image is rebuilt only when the frame image or its buffer
// changes; otherwise it keeps pointing at the frame buffer the renderer
// draws into in place. The device holds the frame image it wraps, so the
// pixels live as long as the toolkit image over them, even when the
// renderer has made a new frame for a new size.
#include <QImage>
#include <QSize>

#include <cstdint>

#include "engine/driver/device.h"
#include "engine/softrender/render_interface.h"

namespace nvCarto {

// What the device asks of the widget it draws for.
class IRenderDeviceOwner {
public:
    virtual ~IRenderDeviceOwner() = default;
    virtual float deviceDpiX() const = 0;
    virtual float deviceDpiY() const = 0;
    // The widget is the active window's panel / has the focus.
    virtual bool isActivePanel() const = 0;
    virtual bool hasViewFocus() const = 0;
    // The size the driver's frame should have.
    virtual QSize deviceImageSize() const = 0;
    // The platform's double-click time in ms (0 when it reports none).
    virtual int doubleClickTime() const = 0;
};

class QRenderDevice : public vxe::vxr::CDeviceStub, public vxe::vxrender::IImagePresenter {
public:
    // Used when the platform reports no double-click time.
    static constexpr uint32_t kFallbackDoubleClickMs = 400;

    QRenderDevice(IRenderDeviceOwner* owner, const vxe::vxr::SDeviceParameters& parameters);
    ~QRenderDevice() override;
    QRenderDevice(const QRenderDevice&) = delete;
    QRenderDevice& operator=(const QRenderDevice&) = delete;

    // ---- the window questions the engine asks
    bool run() const { return false; }
    void yield() const;
    // Sleeps; with pauseClock a running device clock stands still meanwhile.
    void sleep(uint32_t ms, bool pauseClock);
    float dotsPerInchX() const { return owner_->deviceDpiX(); }
    float dotsPerInchY() const { return owner_->deviceDpiY(); }
    // The caption (the frame rate, for example) is dropped.
    void setWindowCaption(const char16_t*) {}
    bool isWindowActive() const { return owner_->isActivePanel(); }
    bool isWindowFocused() const { return owner_->hasViewFocus(); }
    bool isWindowMinimized() const { return false; }

    // ---- the frame
    void presentImage(vxe::vxr::IImage* image, void* windowData) override;
    // The toolkit image of the last frame (a null image before the first).
    QImage* GetImage();
    // The driver's frame takes the owner's image size.
    void ResizeDriver();

private:
    void makeDriver();
    // The toolkit image goes, then the frame image it wraps.
    void dropImage();

    QImage* image_ = nullptr;
    // The engine frame image under image_ (one reference held).
    vxe::vxr::IImage* frame_ = nullptr;
    const uchar* pixels_ = nullptr;
    IRenderDeviceOwner* owner_;
};

// The toolkit format of an engine pixel format; Format_Invalid for formats
// without one.
QImage::Format toolkitFormat(uint32_t engineFormat);

} // namespace nvCarto
