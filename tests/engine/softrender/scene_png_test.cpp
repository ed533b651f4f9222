// Draws a small textured and blended scene through the software driver and
// saves it as "softrender_scene.png" in the working directory for a person
// to look at.
#include <gtest/gtest.h>

#include <QImage>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "engine/driver/pixel_kernels.h"
#include "engine/softrender/soft_render.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {
struct DriverDeleter {
    void operator()(CSoftRender* d) const { d->drop(); }
};

// Vertices of format 4: x, y, u, v (16.16).
void fillTextured(SVertexStream& s, const std::vector<double>& xyuv)
{
    uint8_t* bytes = new uint8_t[xyuv.size() * 4];
    for (size_t i = 0; i < xyuv.size(); ++i) {
        const int32_t v = static_cast<int32_t>(xyuv[i] * 65536.0);
        std::memcpy(bytes + 4 * i, &v, 4);
    }
    s.setData(bytes, static_cast<int32_t>(xyuv.size() / 4), SVertexStream::TexCoords);
}

void fillPlain(SVertexStream& s, const std::vector<double>& xy)
{
    uint8_t* bytes = new uint8_t[xy.size() * 4];
    for (size_t i = 0; i < xy.size(); ++i) {
        const int32_t v = static_cast<int32_t>(xy[i] * 65536.0);
        std::memcpy(bytes + 4 * i, &v, 4);
    }
    s.setData(bytes, static_cast<int32_t>(xy.size() / 2), 0);
}

// The scene's frame words.
std::vector<uint32_t> drawScene()
{
    const vxl::dimension2du size{256, 192};
    std::unique_ptr<CSoftRender, DriverDeleter> d(makeSoftRender(&size, nullptr, nullptr, 96.0f));
    if (!d)
        return {};
    d->beginFrame(true, true, SColor32(0xFF203040u), nullptr, nullptr);

    // A 32 x 32 checkerboard of 8-texel squares.
    vxr::CImage* checker = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{32, 32});
    uint32_t* texels = static_cast<uint32_t*>(checker->lockPixels());
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            texels[y * 32 + x] = ((x / 8 + y / 8) & 1) ? 0xFFF0C040u : 0xFF3060C0u;
    vxr::ITexture* tex = d->createTexture(stringw(u"checker"), checker);
    checker->drop();
    STextureEntry entries[1];
    entries[0].assign(0, tex, nullptr, 0x8000, 0x8000);
    tex->drop();
    STextureStream textures;
    textures.setEntries(entries, 1);

    const matrix4 id = matrix4::identity();
    const uint32_t white = 0xFFFFFFFFu;

    // Affine textured quad through the Lite shader.
    d->beginTransformState(0x1000004u, id, 1, id, id);
    d->setTextureStream(&textures);
    SVertexStream quad;
    fillTextured(quad, {-0.9, -0.9, 0, 0, -0.1, -0.9, 1, 0, -0.1, 0.5, 1, 1, -0.9, 0.5, 0, 1});
    d->setVertexStream(&quad);
    d->drawRun(SPrimitiveRun{8, 0, 4}, 0, &white);

    // Perspective textured quad through the Full shader: w grows with y.
    d->beginTransformState(4, id, 2, id, id);
    const int32_t persp[16] = {0x10000, 0, 0, 0, 0, 0x10000, 0, 0x8000, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000};
    d->loadFixedTransform(persp);
    SVertexStream slope;
    fillTextured(slope, {0.1, -0.9, 0, 0, 0.9, -0.9, 1, 0, 0.9, 0.9, 1, 1, 0.1, 0.9, 0, 1});
    d->setVertexStream(&slope);
    d->drawRun(SPrimitiveRun{5, 0, 4}, 0, &white);

    // Blended triangles and anti-aliased lines over everything.
    d->beginTransformState(4, id, 1, id, id);
    d->setTextureStream(nullptr);
    SVertexStream shapes;
    fillPlain(shapes, {-0.6, -0.2, 0.6, 0.1, -0.3, 0.85, -0.95, 0.9, 0.95, 0.6, 0.2, -0.95, -0.5, -0.7, 0.7, 0.8});
    d->setVertexStream(&shapes);
    const uint32_t red = 0x80FF4040u, yellow = 0xFFFFE040u, green = 0xA040FF60u;
    d->drawRun(SPrimitiveRun{6, 0, 3}, 0, &red);
    d->drawRun(SPrimitiveRun{2, 3, 3}, 0, &yellow);
    d->drawRun(SPrimitiveRun{1, 6, 2}, 0, &green);
    d->endFrame();

    vxr::CImage* frame = d->copyFrameImage();
    if (!frame)
        return {};
    const uint32_t* p = static_cast<const uint32_t*>(frame->lockPixels());
    std::vector<uint32_t> words(p, p + 256 * 192);
    frame->drop();
    return words;
}

uint64_t fnv1a(const std::vector<uint32_t>& words)
{
    uint64_t h = 0xCBF29CE484222325ull;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) {
            h ^= (w >> (8 * b)) & 0xFFu;
            h *= 0x100000001B3ull;
        }
    return h;
}
} // namespace

TEST(SoftRenderScene, SavesATexturedBlendedScene)
{
    const pixelspan::Width before = pixelspan::currentWidth();
    ASSERT_TRUE(pixelspan::force(pixelspan::Width::Scalar));
    const std::vector<uint32_t> words = drawScene();
    ASSERT_EQ(words.size(), 256u * 192u);
    // The scene's words as the renderer has always drawn them.
    EXPECT_EQ(fnv1a(words), 0x89BB24C46F29778Dull);
    // Every vector width draws the same words.
    for (int i = 1; i < pixelspan::kWidthCount; ++i) {
        const auto w = static_cast<pixelspan::Width>(i);
        if (!pixelspan::force(w))
            continue;
        SCOPED_TRACE(pixelspan::widthName(w));
        EXPECT_TRUE(drawScene() == words);
    }
    pixelspan::force(before);

    const QImage image(reinterpret_cast<const uchar*>(words.data()), 256, 192, 256 * 4, QImage::Format_RGB32);
    ASSERT_TRUE(image.copy().save(QStringLiteral("softrender_scene.png")));
    std::set<uint32_t> colours(words.begin(), words.end());
    EXPECT_GT(colours.size(), 50u); // texture filtering, blending and line weights
    EXPECT_EQ(words[0], 0xFF203040u); // the clear colour where nothing is drawn
}
