/*
 * Checks how pictures named in a style library's media section are decoded, loaded and chosen by
 * width. Media text goes through Load, which wraps it in a complete library held in memory and
 * hands the section's cursor to LoadRasters; ErrorOf takes the same path and turns the outcome
 * into text for the error table. The test of the choice adds a software renderer with a Qt image
 * loader and a folder of generated PNGs, whose widths tell which picture came back.
 */
#include "stylelib/rasters.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "engine/driver/qt_image_loader.h"
#include "engine/softrender/soft_render.h"
#include "fixtures/style_library_writer.h"

using namespace Map::Symbol;

namespace rasters_test {
namespace {

// Height and colour are the same for all widths, so the width is what tells two pictures apart.
std::vector<uint8_t> Png(int width)
{
    QImage image(width, 4, QImage::Format_ARGB32);
    image.fill(0xFF00FF00u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A folder of named pictures in memory.
class MemoryFolder : public IO::IFolder {
public:
    std::shared_ptr<IO::IFile> OpenFile(const std::string& name) override
    {
        auto it = files.find(name);
        if (it == files.end())
            throw IO::FileNotFoundException(name);
        return std::make_shared<IO::MemoryFile>(unicore::memory_block(it->second), name);
    }
    std::vector<std::string> ListFiles(const std::string&) override { return {}; }
    std::map<std::string, std::vector<uint8_t>> files;
};

struct DriverDeleter {
    void operator()(vxe::vxrender::CSoftRender* d) const { d->drop(); }
};

// The default folder is built anew and empty on each call that omits it, so a file attribute then
// finds nothing.
std::map<std::string, std::shared_ptr<IRasterWrapper>> Load(const std::string& media, vxe::vxrender::IRender* render,
                                                             std::shared_ptr<MemoryFolder> folder = std::make_shared<MemoryFolder>())
{
    auto bytes = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("", "<media>" + media + "</media>"));
    IO::StyleLibraryFile file(std::make_shared<IO::MemoryFile>(unicore::memory_block(bytes), "default.style"));
    return LoadRasters(file.GetElements("media")->GetCursor(), render, folder);
}

std::string ErrorOf(const std::string& media)
{
    try {
        // With no renderer and an empty folder a raster that names a file has to fail, while
        // inline data still loads.
        Load(media, nullptr);
    } catch (const EmptyRasterSetException&) {
        return "empty set";
    } catch (const CyclicItemReferenceException& e) {
        // The prefix is needed because what() is a bare item name here, as it also is for the
        // unresolved reference that reaches the last handler.
        return std::string("cycle at ") + e.what();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST(Rasters, Base64)
{
    // Decoding goes by groups of four: "TWFuTQ" keeps "Man" and loses the incomplete "TQ", and a
    // padded group ends the output, so "TQ==TWFu" gives "M". Line breaks are skipped, and '=' in
    // the first or second place of a group yields nothing.
    struct Case {
        std::string text;
        std::string bytes;
    } cases[] = {
        {"TWFu", "Man"},          {"TW\nF\r\nu", "Man"}, {"TWE=", "Ma"},    {"TQ==", "M"},
        {"TQ==TWFu", "M"},        {"TWF", ""},           {"=TWFu", ""},     {"T=Fu", ""},
        {"TWFuTQ", "Man"},        {"", ""},              {"+/+/", "\xFB\xFF\xBF"},
    };
    for (const auto& c : cases) {
        const auto out = DecodeBase64(c.text);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.bytes) << c.text;
    }
}

TEST(Rasters, ItemErrors)
{
    // Hotspot coordinates may reach 1 but not pass it: "0.5 1" loads and "0.5 1.5" is out. TWFu
    // decodes to the text "Man", which is no picture, yet it loads, so image data is not checked
    // at this stage.
    struct Case {
        std::string media;
        std::string error;
    } cases[] = {
        {"<raster name=\"a\"/>", "Empty raster hotspot"},
        {"<raster name=\"a\" hotspot=\"0.5 1\">TWFu</raster>", "(no error)"},
        {"<raster name=\"a\" hotspot=\"0 0 trailing\">TWFu</raster>", "(no error)"},
        {"<raster name=\"a\" hotspot=\"0.5 1.5\"/>", "Raster hotspot point '0.5 1.5' is out of image."},
        {"<raster name=\"a\" hotspot=\"1.5 0\"/>", "Raster hotspot point '1.5 0' is out of image."},
        {"<raster name=\"a\" hotspot=\"0.5,0.5\"/>", "Hotspot has value '0.5,0.5' that has invalid formatting."},
        {"<raster name=\"a\" hotspot=\"ab\"/>", "Hotspot has value 'ab' that has invalid formatting."},
        {"<raster name=\"a\" hotspot=\"0 0\" file=\"none.png\"/>", "File not found: none.png"},
        {"<raster_set name=\"a\"><image/></raster_set>", "empty set"},
        {"<raster_ref name=\"a\"/>", "cycle at a"},
        {"<raster_set name=\"a\"><raster_ref name=\"b\"/></raster_set>", "b"},
        {"<image name=\"i\"/><font name=\"f\" file=\"f.glf\"/>", "(no error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.media), c.error) << c.media;
}

TEST(Rasters, SetsChooseByWidth)
{
    vxe::vxl::dimension2du screen;
    screen.Width = 64;
    screen.Height = 64;
    std::unique_ptr<vxe::vxrender::CSoftRender, DriverDeleter> render(vxe::vxrender::makeSoftRender(&screen, nullptr, nullptr, 96.0f));
    ASSERT_TRUE(render);
    auto* loader = new vxe::vxr::CQtImageLoader();
    render->addImageLoader(loader);
    loader->drop();
    auto folder = std::make_shared<MemoryFolder>();
    folder->files = {{"p16.png", Png(16)}, {"p32.png", Png(32)}};
    // Both calls of Png(24) must give equal bytes, since one supplies the pointer and the other
    // the length. The temporaries live to the end of the statement, when toBase64 has already made
    // its result.
    const QByteArray inline24 = QByteArray(reinterpret_cast<const char*>(Png(24).data()), static_cast<int>(Png(24).size())).toBase64();
    auto rasters = Load("<raster name=\"small\" hotspot=\"0.5 1\" file=\"p16.png\"/>"
                        "<raster_set name=\"set\"><raster_ref name=\"small\"/><other/>"
                        "<raster_set><raster hotspot=\"0 0\">" + inline24.toStdString() + "</raster></raster_set>"
                        "<raster hotspot=\"1 1\" file=\"p32.png\"/></raster_set>",
                        render.get(), folder);
    ASSERT_EQ(rasters.count("small"), 1u);
    // A lone raster ignores both arguments: strategy 2 wants an exact width from a set, yet 999
    // still returns the picture 16 wide.
    auto small = rasters["small"]->GetRaster(999, 2);
    EXPECT_EQ(small->getWidth(), 16u);
    EXPECT_EQ(small->hotspot[0], 0.5f);
    EXPECT_EQ(small->hotspot[1], 1.0f);
    ASSERT_TRUE(small->getTexture());
    EXPECT_EQ(small->getTexture(), small->getTexture());

    auto& set = *rasters["set"];
    // The set holds widths 16, 24 and 32, the 24 coming from a nested set. Strategy 0 takes the
    // smallest width not below the size (17 gives 24), 1 the largest not above it (31 gives 24), 2
    // an exact match, 3 the nearest. At 20 the widths 16 and 24 are equally near and the smaller
    // wins.
    struct Case {
        uint32_t size;
        int strategy;
        uint32_t width; // 0: not found
    } cases[] = {
        {20, 3, 16}, {21, 3, 24}, {40, 3, 32}, {8, 3, 16},  {24, 3, 24}, {40, 0, 0}, {17, 0, 24},
        {8, 1, 0},   {31, 1, 24}, {24, 2, 24}, {25, 2, 0},  {16, 0, 16},
    };
    for (const auto& c : cases) {
        if (c.width == 0)
            EXPECT_THROW(set.GetRaster(c.size, c.strategy), RasterItemNotFoundException) << c.size << " " << c.strategy;
        else
            EXPECT_EQ(set.GetRaster(c.size, c.strategy)->getWidth(), c.width) << c.size << " " << c.strategy;
    }
    // A raster_ref shares the object of the item it names instead of loading the picture again.
    EXPECT_EQ(set.GetRaster(16, 0), small);
    EXPECT_THROW(set.GetRaster(16, 4), UnknownRasterSelectionStrategyException);
}

}  // namespace rasters_test
