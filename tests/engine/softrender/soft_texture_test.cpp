/*
 * Builds one software texture from a 16-bit image and one from no image, then reads back sizes,
 * format, name and target flag.
 */
#include <gtest/gtest.h>

#include "engine/softrender/soft_texture.h"

using namespace vxe;
using namespace vxe::vxrender;

TEST(SoftTexture, ConvertsAndReportsSizes)
{
    vxr::CImage* image = new vxr::CImage(vxr::PF_R5G6B5, vxl::dimension2du{64, 32});
    CSoftTexture* t = new CSoftTexture(image, stringw(u"Roads-ÄB.png"), 0, vxr::PF_A8R8G8B8);
    image->drop();
    EXPECT_EQ(t->sourceSize(), (vxl::dimension2du{64, 32}));
    EXPECT_EQ(t->texelSize(), (vxl::dimension2du{64, 32}));
    // Rows are measured after conversion: 64 pixels * 4 bytes = 256, against 128 in the 16-bit
    // source.
    EXPECT_EQ(t->rowBytes(), 256u);
    EXPECT_EQ(t->pixelFormat(), uint32_t(vxr::PF_A8R8G8B8));
    EXPECT_EQ(t->driverKindCode(), 6u);
    EXPECT_FALSE(t->isTargetTexture());
    // Only the ASCII capitals are lowered in the name; Ä stays.
    EXPECT_EQ(t->getName(), stringw(u"roads-Äb.png"));
    EXPECT_NE(t->lockPixels(), nullptr);
    EXPECT_EQ(asSoftTexture(t), t);
    t->drop();
}

TEST(SoftTexture, WithoutImageAndAsTarget)
{
    CSoftTexture* t = new CSoftTexture(nullptr, stringw(u"x"), CSoftTexture::FlagRenderTarget, vxr::PF_A8R8G8B8);
    EXPECT_EQ(t->sourceSize(), (vxl::dimension2du{0, 0}));
    EXPECT_EQ(t->texelSize(), (vxl::dimension2du{0, 0}));
    // With no image there are no pixels to lock, so callers must expect null.
    EXPECT_EQ(t->lockPixels(), nullptr);
    EXPECT_TRUE(t->isTargetTexture());
    t->drop();
}
