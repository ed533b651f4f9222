// The map view's engine device: the driver each creation record asks for,
// the frame wrapped in one toolkit image until its size changes (its pixels
// kept until then), and the double-click time it counts clicks with.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cartography/render_device.h"
#include "engine/scene/scene_manager.h"
#include "engine/softrender/soft_render.h"

using namespace nvCarto;

namespace render_device_test {
namespace {

struct Owner : IRenderDeviceOwner {
    float deviceDpiX() const override { return 96.0f; }
    float deviceDpiY() const override { return 120.0f; }
    bool isActivePanel() const override { return true; }
    bool hasViewFocus() const override { return false; }
    QSize deviceImageSize() const override { return size; }
    int doubleClickTime() const override { return doubleClick; }
    QSize size{64, 48};
    int doubleClick = 250;
};

struct LogLines : vxe::IEventReceiver {
    bool OnEvent(const vxe::SEvent& event) override
    {
        if (event.EventType == vxe::EET_LOG_TEXT_EVENT && event.LogEvent.Level >= vxe::LogLevel::warning)
            lines.push_back(event.LogEvent.Text ? event.LogEvent.Text : "");
        return true;
    }
    std::vector<std::string> lines;
};

vxe::vxr::SDeviceParameters record(uint32_t driverType, vxe::IEventReceiver* receiver = nullptr)
{
    vxe::vxr::SDeviceParameters p;
    p.DriverType = driverType;
    p.WindowWidth = 64;
    p.WindowHeight = 48;
    p.EventReceiver = receiver;
    return p;
}

void frame(QRenderDevice& device, uint32_t colour)
{
    device.videoDriver()->beginFrame(true, true, vxe::SColor32(colour));
    device.videoDriver()->endFrame();
}

TEST(RenderDevice, FramesOfOneSizeShareOneImageOverTheRenderersPixels)
{
    Owner owner;
    auto* device = new QRenderDevice(&owner, record(vxe::vxrender::kSoftRenderDriverType));
    ASSERT_NE(device->videoDriver(), nullptr);
    EXPECT_TRUE(device->GetImage()->isNull());
    EXPECT_EQ(device->dotsPerInchY(), 120.0f);
    EXPECT_TRUE(device->isWindowActive());
    EXPECT_FALSE(device->isWindowFocused());

    frame(*device, 0xFF336699u);
    QImage* first = device->GetImage();
    ASSERT_EQ(first->size(), QSize(64, 48));
    EXPECT_EQ(first->format(), QImage::Format_RGB32);
    EXPECT_EQ(first->pixel(10, 10), 0xFF336699u);
    // No copy: the image reads the renderer's frame buffer.
    auto* soft = dynamic_cast<vxe::vxrender::CSoftRender*>(device->videoDriver());
    ASSERT_NE(soft, nullptr);
    EXPECT_EQ(static_cast<const void*>(first->constBits()), soft->frameImage()->lockPixels());
    soft->frameImage()->unlockPixels();

    frame(*device, 0xFF00FF00u);
    EXPECT_EQ(device->GetImage(), first);
    EXPECT_EQ(first->pixel(0, 0), 0xFF00FF00u);

    // A resize makes a new image at the next frame.
    owner.size = QSize(80, 30);
    device->ResizeDriver();
    frame(*device, 0xFFFF0000u);
    QImage* resized = device->GetImage();
    EXPECT_EQ(resized->size(), QSize(80, 30));
    EXPECT_EQ(resized->pixel(79, 29), 0xFFFF0000u);

    // Away and back between two frames: the buffer moved, so does the image.
    owner.size = QSize(20, 20);
    device->ResizeDriver();
    owner.size = QSize(80, 30);
    device->ResizeDriver();
    frame(*device, 0xFF0000FFu);
    EXPECT_EQ(static_cast<const void*>(device->GetImage()->constBits()), soft->frameImage()->lockPixels());
    soft->frameImage()->unlockPixels();
    EXPECT_EQ(device->GetImage()->pixel(5, 5), 0xFF0000FFu);

    // Resized with no frame since: the image still shows the last frame,
    // whose pixels stay until a new frame replaces it.
    owner.size = QSize(640, 480);
    device->ResizeDriver();
    ASSERT_EQ(device->GetImage()->size(), QSize(80, 30));
    EXPECT_EQ(device->GetImage()->pixel(79, 29), 0xFF0000FFu);
    frame(*device, 0xFF00FF00u);
    EXPECT_EQ(device->GetImage()->size(), QSize(640, 480));
    device->drop();
}

TEST(RenderDevice, TheDriverTypeChoosesTheDriverAndWhatIsLogged)
{
    struct Case {
        uint32_t type;
        bool driver;
        const char* line; // null: nothing at warning level or above
    };
    const Case cases[] = {
        {0, true, nullptr},
        {2, false, "This driver type is not built in."},
        {4, false, "OpenGL driver was not compiled in."},
        {5, false, nullptr},
        {6, true, nullptr},
        {7, false, "Unable to create video driver of unknown type."},
    };
    for (const Case& c : cases) {
        Owner owner;
        LogLines log;
        auto* device = new QRenderDevice(&owner, record(c.type, &log));
        EXPECT_EQ(device->videoDriver() != nullptr, c.driver) << c.type;
        if (c.line) {
            ASSERT_EQ(log.lines.size(), 1u) << c.type;
            EXPECT_EQ(log.lines[0], c.line);
        } else {
            EXPECT_TRUE(log.lines.empty()) << c.type << ": " << (log.lines.empty() ? "" : log.lines[0]);
        }
        if (device->videoDriver()) {
            EXPECT_GE(device->videoDriver()->imageLoaderCount(), 1u) << c.type;
        }
        // A device with a driver makes its scene manager over that driver,
        // and the scene takes the input events; without a driver, none.
        EXPECT_EQ(device->sceneGraph() != nullptr, c.driver) << c.type;
        EXPECT_EQ(device->sceneManager() != nullptr, c.driver) << c.type;
        if (device->sceneGraph()) {
            EXPECT_EQ(device->sceneGraph()->driver(), device->videoDriver()) << c.type;
        }
        device->drop();
    }
}

TEST(RenderDevice, ClicksCountWithThePlatformsDoubleClickTimeOr400)
{
    for (const auto& c : {std::pair<int, uint32_t>{250, 250u}, {0, 400u}}) {
        Owner owner;
        owner.doubleClick = c.first;
        auto* device = new QRenderDevice(&owner, record(5));
        EXPECT_EQ(device->doubleClickInterval(), c.second);
        device->drop();
    }
}

} // namespace
} // namespace render_device_test
