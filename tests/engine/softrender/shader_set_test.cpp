#include <gtest/gtest.h>

#include "engine/softrender/fixed_math.h"
#include "engine/softrender/shader_set.h"

using namespace vxe;
using namespace vxe::vxrender;

TEST(ShaderSet, IdentityLoadAndRebinding)
{
    CSoftShaderSet set;
    vxr::CImage* image = new vxr::CImage(vxr::PF_X8R8G8B8, vxl::dimension2du{8, 8});
    set.bindTarget(image, vxr::recti(0, 0, 8, 8), vxr::recti(0, 0, 8, 8));
    image->drop();
    set.loadTransform(matrix4::identity());
    // The identity stores the table reciprocal of 1.0, one unit below it.
    EXPECT_EQ(fixedTransform().affine2D, 1);
    EXPECT_EQ(fixedTransform().reciprocalM15, 0xFFFF);
    set.setVertexMode(1);

    int32_t pos[8] = {0, 0, 0x8000, 0, 0, 0x8000, 0x8000, 0x8000};
    set.setVertices(pos, 4, 8, 0);
    EXPECT_EQ(set.active().vertexCount(), 4u);
    const uint32_t idx[3] = {0, 1, 2};
    set.setIndices(idx, 3);
    // Same data, fewer vertices: not transformed again (the changed
    // position is not seen), but the index binding is cleared.
    pos[0] = 0x4000;
    set.setVertices(pos, 3, 8, 0);
    EXPECT_EQ(set.indexData(), nullptr);
    EXPECT_EQ(set.active().workVertices()[0].x, 0);
    // A transform load between two binds transforms them again.
    set.loadTransform(matrix4::identity());
    set.setVertices(pos, 3, 8, 0);
    EXPECT_EQ(set.active().workVertices()[0].x, 0x4000);
    // A stride too short for the promised components binds nothing.
    set.loadTransform(matrix4::identity());
    set.setVertices(pos, 2, 8, 1);
    EXPECT_EQ(set.active().vertexCount(), 0u);
}

TEST(ShaderSet, ColourAndLiteChoice)
{
    CSoftShaderSet set;
    EXPECT_EQ(set.color(), 0xFF000000u);
    set.setColor(0x80FF0000u);
    EXPECT_EQ(set.plainShader().fillColor(), 0xFF7F0000u);
    EXPECT_EQ(set.texShader().color(), 0x80FF0000u);
    set.drawWithColor(6, 0, 0, 0xFFFFFFFFu);
    EXPECT_EQ(set.plainShader().color(), 0x80FF0000u);
    set.setLite(0x1000000u);
    EXPECT_TRUE(set.isLite());
    EXPECT_EQ(&set.active(), static_cast<CSoftVertexShaderClip*>(&set.liteShader()));
    set.setLite(0);
    EXPECT_EQ(&set.active(), static_cast<CSoftVertexShaderClip*>(&set.fullShader()));
}
