// The demo city's streets with their names, drawn through the software
// renderer the way the map draws them: the street lines as bands, the names
// laid on the map along the street lines (text in space) and, in a second
// picture, as upright screen labels with their white halo. Both pictures
// are saved as PNG files in the test's working folder for a person to look
// at; the test checks that the labels reached the frame where the streets
// are.
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/driver/image.h"
#include "engine/foundation/files.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/soft_render.h"
#include "engine/softrender/soft_texture.h"
#include "fixtures/bitmap_font_writer.h"
#include "fixtures/city_generator.h"
#include "fixtures/city_map.h"
#include "fixtures/glyph_file_writer.h"
#include "fixtures/outline_font_writer.h"
#include "maprender/batches.h"
#include "maprender/bold_line.h"
#include "maprender/draw_stages.h"
#include "maprender/map_file.h"
#include "maprender/render_material.h"
#include "maprender/render_resources.h"
#include "maprender/scene_node.h"
#include "maprender/text_batches.h"
#include "maprender/text_fonts.h"
#include "maprender/text_renderer.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace street_labels_render_test {

constexpr int kWidth = 400, kHeight = 300;

struct MemoryFile {
    explicit MemoryFile(const std::string& bytes, const char16_t* name) : data(bytes)
    {
        file = vxl::openMemoryFile(data.empty() ? nullptr : &data[0], static_cast<int32_t>(data.size()), stringw(name), false);
    }
    ~MemoryFile() { file->drop(); }
    std::string data;
    vxl::CMemoryFile* file;
};

// The characters of the labels.
std::u16string charactersOf(const std::vector<std::u16string>& labels)
{
    std::u16string all;
    for (const std::u16string& l : labels)
        for (char16_t c : l)
            if (c != u' ' && all.find(c) == std::u16string::npos)
                all.push_back(c);
    return all;
}

// A bitmap font of the characters drawn in the same face, white on
// transparent, 16 pixels high; the texture is made here directly.
struct ScreenFont {
    explicit ScreenFont(const std::u16string& characters)
    {
        QFont face(QStringLiteral("DejaVu Sans"));
        face.setPixelSize(13);
        const int cellW = 14, cellH = 16;
        fixtures::bitmapfont::Font f;
        f.textureName = "labels.png";
        f.textureWidth = 16 * cellW;
        f.textureHeight = (static_cast<int>(characters.size()) / 16 + 1) * cellH;
        QImage sheet(f.textureWidth, f.textureHeight, QImage::Format_ARGB32);
        sheet.fill(Qt::transparent);
        QPainter painter(&sheet);
        painter.setFont(face);
        painter.setPen(Qt::white);
        const QFontMetrics metrics(face);
        for (size_t i = 0; i < characters.size(); ++i) {
            const QString s{QChar(characters[i])};
            fixtures::bitmapfont::Char c;
            c.id = characters[i];
            c.x = static_cast<int32_t>(i % 16) * cellW;
            c.y = static_cast<int32_t>(i / 16) * cellH;
            c.width = std::min(cellW, metrics.horizontalAdvance(s));
            c.height = cellH;
            c.xadvance = metrics.horizontalAdvance(s);
            painter.drawText(c.x, c.y + metrics.ascent(), s);
            f.chars.push_back(c);
        }
        painter.end();
        vxr::CImage* image = new vxr::CImage(vxr::PF_A8R8G8B8, vxl::dimension2du{static_cast<uint32_t>(sheet.width()),
                                                                                  static_cast<uint32_t>(sheet.height())});
        for (int y = 0; y < sheet.height(); ++y)
            for (int x = 0; x < sheet.width(); ++x)
                image->setPixel(static_cast<uint32_t>(x), static_cast<uint32_t>(y), SColor32(sheet.pixel(x, y)));
        texture = new CSoftTexture(image, stringw(u"labels.png"), 0, vxr::PF_A8R8G8B8);
        image->drop();
        MemoryFile descriptor(fixtures::bitmapfont::descriptor(f), u"labels.fnt");
        font = std::make_unique<CTextureFont>(descriptor.file, nullptr);
    }
    ~ScreenFont() { texture->drop(); }
    vxr::ITexture* texture;
    std::unique_ptr<CTextureFont> font;
};

void setFloats(CBasicMaterial& m, std::initializer_list<float> values)
{
    m.params.clear();
    m.params.data = new uint32_t[values.size()];
    m.params.count = static_cast<int32_t>(values.size());
    std::memcpy(m.params.data, values.begin(), values.size() * sizeof(float));
}

struct Frame {
    std::vector<uint32_t> pixels;
    bool save(const QString& name) const
    {
        const QImage image(reinterpret_cast<const uchar*>(pixels.data()), kWidth, kHeight, kWidth * 4, QImage::Format_RGB32);
        return image.copy().save(name);
    }
    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)]; }
};

// The demo city's map project, its streets and their labels as the map
// layers keep them: one batch set per object over the object's vertices.
class StreetScene {
public:
    StreetScene()
    {
        using namespace fixtures::city;
        const description d = read_description(demo_description_path());
        const city_data data = generate(d, generator_options::small());
        bytes_ = city_map_file(data);
        file_ = vxl::openMemoryFile(&bytes_[0], static_cast<int32_t>(bytes_.size()), stringw(u"city.vx"), false);
        map_ = std::make_unique<CNVMMapFile>(file_, nullptr);
        cache_ = std::make_unique<CResourceCache>(map_.get());
        for (uint32_t i = 0; i < map_->layerCount(); ++i) {
            if (map_->layer(i).code == "UMLRULIC")
                streets_ = static_cast<int>(i);
            if (map_->layer(i).code == "UMLRULBL")
                labels_ = static_cast<int>(i);
        }
        if (streets_ < 0)
            return;
        forEachPrimitive(streets_, [&](const SMapObjectRecord& o, const SMapPrimitive&) {
            if (!o.hasBox)
                return;
            bounds_[0] = std::min(bounds_[0], o.box[0]);
            bounds_[1] = std::min(bounds_[1], o.box[1]);
            bounds_[3] = std::max(bounds_[3], o.box[2]);
            bounds_[4] = std::max(bounds_[4], o.box[3]);
            middles_.emplace_back((o.box[0] + o.box[2]) / 2, (o.box[1] + o.box[3]) / 2);
        });
    }
    ~StreetScene()
    {
        cache_.reset();
        map_.reset();
        file_->drop();
    }

    bool valid() const { return map_->isValid() && streets_ >= 0 && labels_ >= 0; }
    // The streets' extent (x, y, z minimum, then maximum) and middles.
    const float* bounds() const { return bounds_; }
    const std::vector<std::pair<float, float>>& streetMiddles() const { return middles_; }

    // Every object of a layer with its primitives.
    template <class F> void forEachPrimitive(int layer, F&& f)
    {
        const SMapLayerDescriptor& L = map_->layer(static_cast<uint32_t>(layer));
        std::vector<SMapObjectRecord> objects;
        map_->readAttributeTable(L, objects);
        for (const SMapObjectRecord& o : objects) {
            std::vector<SMapPrimitive> primitives;
            if (!map_->readPrimitives(L, o.firstPrimitive, o.primitiveCount, primitives))
                continue;
            for (const SMapPrimitive& p : primitives)
                f(o, p);
        }
    }

    // A batch set over the object's vertices with the primitive's index stream.
    CBatchSet* objectSet(const SMapObjectRecord& o)
    {
        CVXResource* vertices = cache_->getResource(o.vertexResource);
        if (!vertices)
            return nullptr;
        auto* set = new CBatchSet(o.id, 1);
        set->vertices.attach(vertices, o.firstVertex, static_cast<int32_t>(o.vertexCount));
        vertices->release();
        return set;
    }
    void attachIndices(SIndexStream& indices, const SMapPrimitive& p)
    {
        if (CVXResource* r = cache_->getResource(p.indexResource)) {
            indices.attach(r, 0, static_cast<int32_t>(r->elementCount()));
            r->release();
        }
    }
    std::u16string textOf(const SMapObjectRecord& o, const SMapPrimitive& p)
    {
        STextStream s;
        if (CVXResource* r = cache_->getResource(o.textResource)) {
            s.attach(r, p.value, 1);
            r->release();
        }
        return s.text;
    }
    CVXResource* textResource(const SMapObjectRecord& o) { return cache_->getResource(o.textResource); }

    int streets_ = -1, labels_ = -1;

private:
    std::string bytes_;
    vxl::CMemoryFile* file_ = nullptr;
    std::unique_ptr<CNVMMapFile> map_;
    std::unique_ptr<CResourceCache> cache_;
    float bounds_[6] = {1e30f, 1e30f, 0.0f, -1e30f, -1e30f, 0.0f};
    std::vector<std::pair<float, float>> middles_;
};

// One view of the map: the ground point the camera looks at and its rotation.
struct View {
    float x, y;
    int rotation;
};

// Draws the streets and their labels, laid on the map (screen = false) or
// as screen labels, once for every view.
std::vector<Frame> drawStreets(StreetScene& scene, bool screen, const std::vector<View>& views, int* labelCount)
{
    // Labels first to learn the characters they need.
    std::vector<std::u16string> names;
    scene.forEachPrimitive(scene.labels_, [&](const SMapObjectRecord& o, const SMapPrimitive& p) { names.push_back(scene.textOf(o, p)); });
    const std::u16string characters = charactersOf(names);

    MemoryFile glyphs(fixtures::glyphs::write(fixtures::glyphs::outlineFont(characters, true)), u"sans.glf");
    CVectorFont spaceFont(glyphs.file);
    ScreenFont screenFont(characters);

    const vxl::dimension2du size{kWidth, kHeight};
    CSoftRender* driver = makeSoftRender(&size, nullptr, nullptr, 96.0f);
    driver->setTextRenderer(new CTextRenderer);
    const float* b = scene.bounds();
    MapCamera camera(nullptr, rect<int>(0, 0, kWidth, kHeight), fixed::fromInt(96), 1000000,
                     box3d<fixed>({fixed::fromFloat(b[0]), fixed::fromFloat(b[1]), fixed()},
                                  {fixed::fromFloat(b[3]), fixed::fromFloat(b[4]), fixed::fromInt(5)}),
                     vector3d<fixed>(fixed::fromFloat(views[0].x), fixed::fromFloat(views[0].y), fixed::fromFloat(0.03f)));
    camera.setHeight(fixed::fromFloat(0.06f));
    CDrawStageSet stages(driver, &camera, nullptr);
    auto* root = new CSceneNode(&stages, nullptr);
    auto* streetNode = new CSceneNode(root, 1, nullptr);
    auto* labelNode = new CSceneNode(root, 2, nullptr);

    auto* road = new CMaterial(1, 1, 0);
    road->grab();
    road->colours.fill(1, 0xFFB8B0A0u);
    auto* text = new CFontMaterial(2, 1, 0);
    text->grab();
    // Fill and outline of the laid letters; size, centring for the screen ones.
    text->colours.fill(2, 0xFF203040u);
    setFloats(*text, {2.0f, screen ? 2.0f : 0.01f, screen ? 3.0f : 0.0f});
    if (screen) {
        STextureEntry entry(0, screenFont.texture, 0, 0);
        text->textures.setEntries(&entry, 1);
        screenFont.font->setMaterial(text);
        text->font = reinterpret_cast<uintptr_t>(screenFont.font.get());
    } else {
        text->font = reinterpret_cast<uintptr_t>(&spaceFont);
    }

    scene.forEachPrimitive(scene.streets_, [&](const SMapObjectRecord& o, const SMapPrimitive& p) {
        CBatchSet* set = scene.objectSet(o);
        if (!set)
            return;
        SIndexStream indices;
        scene.attachIndices(indices, p);
        // Street bands 0.02 units (20 m; a unit is a kilometre) wide, wider than the demo's so they show at this scale.
        set->addChild(buildBoldLine(set->vertices, &indices, SPrimitiveRun{1, p.firstIndex, p.indexCount}, road, 0x051F, o.id));
        set->ComputeBounds();
        auto* node = new CSceneNode(set, streetNode, nullptr, nullptr);
        node->attach();
    });
    int labels = 0;
    scene.forEachPrimitive(scene.labels_, [&](const SMapObjectRecord& o, const SMapPrimitive& p) {
        CBatchSet* set = scene.objectSet(o);
        if (!set)
            return;
        CVXResource* texts = scene.textResource(o);
        CTextBatch* batch =
            makeTextBatch(screen ? GK_SCREEN_TEXT : GK_SPACE_TEXT, o.id, SPrimitiveRun{1, p.firstIndex, p.indexCount}, text, texts, p.value);
        if (texts)
            texts->release();
        scene.attachIndices(batch->indices, p);
        batch->ComputeBounds(set->vertices);
        set->addChild(batch);
        set->ComputeBounds();
        auto* node = new CSceneNode(set, labelNode, nullptr, nullptr);
        node->stageIndex = 8;
        node->attach();
        ++labels;
    });
    *labelCount = labels;

    std::vector<Frame> frames;
    for (const View& v : views) {
        const vector2d<fixed> target(fixed::fromFloat(v.x), fixed::fromFloat(v.y));
        camera.PlaceTarget(&target, nullptr);
        camera.setRotation(fixed::fromInt(v.rotation));
        driver->beginFrame(true, true, SColor32(0xFFF4F0E8u));
        stages.updateRoots(true);
        stages.renderFrame(0, false);
        driver->endFrame();
        Frame frame;
        if (vxr::CImage* image = driver->copyFrameImage()) {
            const auto* p = static_cast<const uint32_t*>(image->lockPixels());
            frame.pixels.assign(p, p + kWidth * kHeight);
            image->drop();
        }
        frames.push_back(std::move(frame));
    }
    delete root;
    road->drop();
    text->drop();
    driver->drop();
    return frames;
}

// Pixels of a colour close to the labels' (dark blue-grey).
int labelPixels(const Frame& f)
{
    int n = 0;
    for (uint32_t p : f.pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
        if (r < 0x70 && g < 0x80 && bl < 0x90)
            ++n;
    }
    return n;
}


TEST(StreetLabelsRender, DemoCityStreetsWithTheirNames)
{
    StreetScene scene;
    ASSERT_TRUE(scene.valid());
    ASSERT_GE(scene.streetMiddles().size(), 6u);
    // Six streets, the camera turned further for each: the names follow
    // their streets and turn over when a street runs to the screen's left.
    std::vector<View> views;
    const int rotations[6] = {0, 30, 60, 100, 160, 215};
    for (int i = 0; i < 6; ++i)
        views.push_back({scene.streetMiddles()[static_cast<size_t>(i)].first, scene.streetMiddles()[static_cast<size_t>(i)].second,
                         rotations[i]});
    for (bool screen : {false, true}) {
        int labels = 0;
        const std::vector<Frame> frames = drawStreets(scene, screen, views, &labels);
        EXPECT_GT(labels, 20);
        ASSERT_EQ(frames.size(), views.size());
        QImage sheet(3 * kWidth, 2 * kHeight, QImage::Format_RGB32);
        QPainter painter(&sheet);
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& f = frames[i];
            ASSERT_EQ(f.pixels.size(), size_t(kWidth) * kHeight);
            const QImage tile(reinterpret_cast<const uchar*>(f.pixels.data()), kWidth, kHeight, kWidth * 4, QImage::Format_RGB32);
            painter.drawImage(static_cast<int>(i % 3) * kWidth, static_cast<int>(i / 3) * kHeight, tile);
            // The street band and the letters reached every view.
            int road = 0;
            for (uint32_t p : f.pixels) {
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, bl = p & 0xFF;
                road += std::abs(r - 0xB8) < 12 && std::abs(g - 0xB0) < 12 && std::abs(bl - 0xA0) < 12 ? 1 : 0;
            }
            EXPECT_GT(road, 300) << i;
            EXPECT_GT(labelPixels(f), 100) << i;
        }
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawLine(kWidth, 0, kWidth, 2 * kHeight);
        painter.drawLine(2 * kWidth, 0, 2 * kWidth, 2 * kHeight);
        painter.drawLine(0, kHeight, 3 * kWidth, kHeight);
        painter.end();
        EXPECT_TRUE(sheet.save(screen ? QStringLiteral("street_screen_labels.png") : QStringLiteral("street_labels.png")));
    }
}

} // namespace street_labels_render_test
