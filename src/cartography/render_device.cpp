#include "cartography/render_device.h"

#include <QThread>

#include <algorithm>

#include "engine/driver/qt_image_loader.h"
#include "engine/softrender/soft_render.h"

namespace nvCarto {

QImage::Format toolkitFormat(uint32_t engineFormat)
{
    switch (engineFormat) {
    case vxe::vxr::PF_A1R5G5B5:
        return QImage::Format_RGB555;
    case vxe::vxr::PF_R5G6B5:
        return QImage::Format_RGB16;
    case vxe::vxr::PF_R8G8B8:
        return QImage::Format_RGB888;
    case vxe::vxr::PF_A8R8G8B8:
    case vxe::vxr::PF_X8R8G8B8:
        return QImage::Format_RGB32;
    default:
        return QImage::Format_Invalid;
    }
}

QRenderDevice::QRenderDevice(IRenderDeviceOwner* owner, const vxe::vxr::SDeviceParameters& parameters)
    : CDeviceStub(parameters), owner_(owner)
{
    const int doubleClick = owner_->doubleClickTime();
    setDoubleClickInterval(doubleClick > 0 ? static_cast<uint32_t>(doubleClick) : kFallbackDoubleClickMs);
    makeDriver();
    if (driver_)
        createScene();
}

QRenderDevice::~QRenderDevice()
{
    // The driver may still present while it goes; it goes first, after the
    // scene that holds it.
    releaseScene();
    if (driver_) {
        driver_->drop();
        driver_ = nullptr;
    }
    dropImage();
}

void QRenderDevice::makeDriver()
{
    const QSize size = owner_->deviceImageSize();
    const vxe::vxl::dimension2du screen{parameters_.WindowWidth ? parameters_.WindowWidth : static_cast<uint32_t>(std::max(0, size.width())),
                                        parameters_.WindowHeight ? parameters_.WindowHeight
                                                                 : static_cast<uint32_t>(std::max(0, size.height()))};
    switch (parameters_.DriverType) {
    case 0:
        driver_ = vxe::vxr::makeBaseDriver(fileSystem_, screen, dotsPerInchX());
        break;
    case 2:
        vxe::EngineLog::write("This driver type is not built in.", vxe::LogLevel::error);
        break;
    case 4:
        vxe::EngineLog::write("OpenGL driver was not compiled in.", vxe::LogLevel::error);
        break;
    case 5:
        break;
    case vxe::vxrender::kSoftRenderDriverType:
        driver_ = vxe::vxrender::makeSoftRender(&screen, fileSystem_, this, dotsPerInchX());
        break;
    default:
        vxe::EngineLog::write("Unable to create video driver of unknown type.", vxe::LogLevel::error);
        break;
    }
    if (driver_) {
        // The driver keeps the loader; ours goes.
        auto* loader = new vxe::vxr::CImageLoaderQT;
        driver_->addImageLoader(loader);
        loader->drop();
    }
}

void QRenderDevice::yield() const { QThread::yieldCurrentThread(); }

void QRenderDevice::sleep(uint32_t ms, bool pauseClock)
{
    const bool stop = pauseClock && timer_ && !timer_->isPaused();
    if (stop)
        timer_->pause();
    QThread::msleep(ms);
    if (stop)
        timer_->resume();
}

void QRenderDevice::presentImage(vxe::vxr::IImage* image, void*)
{
    if (!image)
        return;
    const vxe::vxl::dimension2du& size = image->dimension();
    const int width = static_cast<int>(size.Width), height = static_cast<int>(size.Height);
    // The same frame image at the same place and size: the toolkit image
    // already wraps its buffer.
    uchar* pixels = static_cast<uchar*>(image->lockPixels());
    if (image_ && frame_ == image && image_->width() == width && image_->height() == height && pixels == pixels_) {
        image->unlockPixels();
        return;
    }
    // The toolkit image keeps the frame it wraps: a resize lets the renderer
    // make a new frame image and drop its old one, and until the next frame
    // is presented the widget still paints the old one, whose pixels must
    // stay. They go only when the toolkit image over them goes.
    QImage* made = new QImage(pixels, width, height, toolkitFormat(image->pixelFormat()));
    image->grab();
    dropImage();
    image_ = made;
    frame_ = image;
    pixels_ = pixels;
    image->unlockPixels();
}

void QRenderDevice::dropImage()
{
    delete image_;
    image_ = nullptr;
    pixels_ = nullptr;
    if (frame_)
        frame_->drop();
    frame_ = nullptr;
}

QImage* QRenderDevice::GetImage()
{
    if (!image_)
        image_ = new QImage;
    return image_;
}

void QRenderDevice::ResizeDriver()
{
    if (!driver_)
        return;
    const QSize size = owner_->deviceImageSize();
    driver_->screenResized(vxe::vxl::dimension2du{static_cast<uint32_t>(std::max(0, size.width())),
                                                  static_cast<uint32_t>(std::max(0, size.height()))});
}

} // namespace nvCarto
