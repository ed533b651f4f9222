/*
 * Checks the conversion of toolkit images into engine images, from the null image through a 16-bit
 * picture to the ownership of pixels, and then the loader's answer to a file of no bytes.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "engine/driver/image.h"
#include "engine/driver/qt_image_loader.h"
#include "engine/foundation/files.h"

using namespace vxe::vxr;

TEST(ImageBridge, ToolkitImagesBecomeArgbEngineImagesThatOwnTheirPixels)
{
    EXPECT_EQ(ToEngineImage(QImage()), nullptr);

    // A 16-bit picture is converted to 32-bit ARGB first.
    QImage rgb16(3, 2, QImage::Format_RGB16);
    rgb16.fill(QColor(255, 0, 0));
    rgb16.setPixel(2, 1, qRgb(0, 0, 255));
    IImage* image = ToEngineImage(rgb16);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->pixelFormat(), PF_A8R8G8B8);
    EXPECT_EQ(image->dimension().Width, 3u);
    EXPECT_EQ(image->dimension().Height, 2u);
    // RGB16 has no alpha, so converted pixels come out opaque, with FF in the top byte.
    EXPECT_EQ(image->pixel(0, 0).color, 0xFFFF0000u);
    EXPECT_EQ(image->pixel(2, 1).color, 0xFF0000FFu);

    // The engine image keeps its own copy.
    QImage argb(2, 2, QImage::Format_ARGB32);
    argb.fill(0x80102030u);
    IImage* copy = ToEngineImage(argb);
    ASSERT_NE(copy, nullptr);
    // Overwriting the source would show in the copy if the two shared pixels.
    argb.fill(0u);
    EXPECT_EQ(copy->pixel(1, 1).color, 0x80102030u);
    // Each converted image is the caller's to release with drop().
    copy->drop();
    image->drop();
}

TEST(ImageBridge, TheLoaderReadsNothingFromAnEmptyFile)
{
    CImageLoaderQT* loader = new CImageLoaderQT;
    // The buffer needs one byte to exist; the file is given length 0.
    static char nothing[1] = {0};
    vxe::vxl::IReadFile* file = new vxe::vxl::CMemoryFile(nothing, 0, vxe::stringw(u"empty.png"), false);
    EXPECT_TRUE(loader->acceptsExtension(vxe::stringw(u"empty.png")));
    EXPECT_EQ(loader->loadImage(file), nullptr);
    EXPECT_EQ(file->getPos(), 0);
    file->drop();
    loader->drop();
}
