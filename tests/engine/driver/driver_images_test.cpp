/*
 * Exercises the image side of CNullDriver: choosing a loader, creating and converting images,
 * finding textures, colour keys, normal maps and copies from textures back to images. Each test
 * builds a DriverWithFiles, which pairs a driver with a real file system, and feeds it a
 * RecordingLoader, the Qt loader or an ImageTexture whose pixels the test sets and reads directly.
 * Results are mostly checked as exact pixel words, refusals also through captured log lines.
 * Images, files and loaders are reference counted, so a test drops what it creates or is handed.
 */
#include "engine/driver/qt_image_loader.h"
#include "engine/driver/video_driver.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <cstring>
#include <string>
#include <vector>

#include "../foundation/log_capture.h"
#include "engine/foundation/files.h"

using namespace vxe;
using namespace vxe::vxr;

namespace {

// QString::utf16() gives zero-terminated 16-bit units, so the cast changes only the type they are
// read as.
stringw wide(const QString& s) { return stringw(reinterpret_cast<const char16_t*>(s.utf16())); }

// A loader that records the read position at each question.
class RecordingLoader : public IImageLoader {
public:
    RecordingLoader(bool byName, bool byContent) : byName_(byName), byContent_(byContent) {}
    bool acceptsExtension(const stringw&) const override { return byName_; }
    bool acceptsContent(vxl::IReadFile* file) const override
    {
        // Recorded before the read below, so an entry shows where the driver left the file, not
        // where this loader moved it.
        positions.push_back(file->getPos());
        uint8_t b;
        file->read(&b, 1); // moves the position; the driver must rewind
        return byContent_;
    }
    IImage* loadImage(vxl::IReadFile* file) const override
    {
        positions.push_back(file->getPos());
        ++loads;
        // The new image carries one reference, which passes to the caller; the test drops it.
        return new CImage(PF_A8R8G8B8, dimension2du{2, 2});
    }
    bool byName_, byContent_;
    // Mutable because the loader interface asks its questions through const methods.
    mutable std::vector<int32_t> positions;
    mutable int loads = 0;
};

// A texture over a CImage: lockPixels() hands out the image's own memory, so what the driver
// writes is visible to at() without copying back.
class ImageTexture : public ITexture {
public:
    ImageTexture(EPixelFormat f, uint32_t w, uint32_t h) : image(new CImage(f, dimension2du{w, h})) {}
    ~ImageTexture() override { image->drop(); }
    const stringw& getName() const override { return name; }
    void* lockPixels(uint32_t) override { return image->lockPixels(); }
    const dimension2du& texelSize() const override { return image->dimension(); }
    uint32_t pixelFormat() const override { return image->pixelFormat(); }
    uint32_t rowBytes() const override { return image->rowBytes(); }
    void rebuildMipLevels() override { ++rebuilds; }
    // Indexes by width and not by rowBytes(), so it holds only for rows without padding. Anything
    // but a two-byte format is read as 32-bit words, so three-byte formats must not come through
    // here.
    uint32_t at(uint32_t x, uint32_t y) const
    {
        if (image->bytesPerPixel() == 2)
            return static_cast<const uint16_t*>(image->lockPixels())[y * image->dimension().Width + x];
        return static_cast<const uint32_t*>(image->lockPixels())[y * image->dimension().Width + x];
    }
    void set(uint32_t x, uint32_t y, uint32_t v)
    {
        if (image->bytesPerPixel() == 2)
            static_cast<uint16_t*>(image->lockPixels())[y * image->dimension().Width + x] = static_cast<uint16_t>(v);
        else
            static_cast<uint32_t*>(image->lockPixels())[y * image->dimension().Width + x] = v;
    }

    CImage* image;
    stringw name{u"pixels"};
    // Counts the calls of rebuildMipLevels(), so a test can tell that a pixel change was followed
    // by exactly one rebuild.
    int rebuilds = 0;
};

struct DriverWithFiles {
    DriverWithFiles()
    {
        vxl::IFileSystem* fs = vxl::createFileSystem();
        driver = new CNullDriver(fs, dimension2du{100, 100}, 96);
        // Gives up the creator's reference. The driver goes on opening files after this, so it has
        // to hold a reference of its own.
        fs->drop();
    }
    ~DriverWithFiles() { driver->drop(); }
    CNullDriver* driver;
};

} // namespace

TEST(DriverImages, LoaderPassesRewindTheFile)
{
    DriverWithFiles w;
    static char data[] = "0123456789";
    vxl::IReadFile* file = new vxl::CMemoryFile(data, 10, stringw(u"pic.xyz"), false);
    // In spite of the variable's name this loader accepts neither by extension nor by content. It
    // is there to be asked first and to move the position before the next loader is asked.
    RecordingLoader* byName = new RecordingLoader(false, false);
    RecordingLoader* byContent = new RecordingLoader(false, true);
    w.driver->addImageLoader(byName);
    w.driver->addImageLoader(byContent);
    // A null loader is not added: the count stays 2 and index 2 gives null.
    w.driver->addImageLoader(nullptr);
    EXPECT_EQ(2u, w.driver->imageLoaderCount());
    EXPECT_EQ(nullptr, w.driver->imageLoaderAt(2));
    // Starting away from 0 makes a missing rewind before the first question show up as a recorded
    // 5.
    file->seek(5);
    IImage* image = w.driver->imageFromFile(file);
    ASSERT_NE(nullptr, image);
    image->drop();
    EXPECT_EQ((std::vector<int32_t>{0}), byName->positions); // asked about content at position 0
    // The loader's own one-byte read leaves the file at 1, so the second 0 proves a rewind between
    // the question and the load.
    EXPECT_EQ((std::vector<int32_t>{0, 0}), byContent->positions); // question and load both from 0
    byName->drop();
    byContent->drop();
    file->drop();
    EXPECT_EQ(nullptr, w.driver->imageFromFile(nullptr));
}

TEST(DriverImages, ImagesByFormatAndPath)
{
    DriverWithFiles w;
    vxetest::LogCapture log;
    EXPECT_EQ(nullptr, w.driver->imageFromPath(u""));
    // An empty path fails silently, while a missing file logs. This check must stay ahead of the
    // failing path below, which adds a line to the same capture.
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(nullptr, w.driver->imageFromPath(u"/nonexistent/picture.png"));
    EXPECT_TRUE(log.contains("Could not open file of image: /nonexistent/picture.png"));

    EXPECT_EQ(nullptr, w.driver->blankImage(PF_X8R8G8B8, dimension2du{1, 1}));
    EXPECT_TRUE(log.contains("Could not create IImage, format only supported for render target textures."));
    IImage* blank = w.driver->blankImage(PF_R8G8B8, dimension2du{2, 2});
    ASSERT_NE(nullptr, blank);
    // The source format has no alpha, so the mask leaves the top byte out. The conversion below
    // fills it in: black becomes 0xFF000000.
    EXPECT_EQ(0u, blank->pixel(1, 1).color & 0x00FFFFFFu);
    IImage* converted = w.driver->convertedImage(PF_A8R8G8B8, blank);
    EXPECT_EQ(0xFF000000u, converted->pixel(1, 1).color);
    // Column 1, one pixel wide and two high, just fits inside the 2x2 source.
    IImage* part = w.driver->imageFromPart(converted, position2di(1, 0), dimension2du{1, 2});
    EXPECT_EQ(1u, part->dimension().Width);
    uint8_t bytes[4] = {1, 2, 3, 4};
    IImage* over = w.driver->imageOverData(PF_A8R8G8B8, dimension2du{1, 1}, bytes, false, false);
    // The four bytes are read as one little-endian word: the last byte, 4, lands on top as alpha
    // and the first, 1, at the bottom as blue.
    EXPECT_EQ(0x04030201u, over->pixel(0, 0).color);
    for (IImage* i : {blank, converted, part, over})
        i->drop();
    EXPECT_FALSE(w.driver->saveImageToPath(nullptr, u"/nonexistent/out.png"));
}

TEST(DriverImages, QtLoaderReadsRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Six 16x16 blocks of one colour each (JPEG keeps block centres close).
    QImage picture(48, 32, QImage::Format_ARGB32);
    // Colours in reading order, three blocks to a row. Pixel (40, 20) lies in block column 2 of
    // row 1 and takes entry 1 * 3 + 2 = 5, the grey.
    const QRgb colours[6] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu, 0xFF000000u, 0xFF808080u};
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 48; ++x)
            picture.setPixel(x, y, colours[(y / 16) * 3 + x / 16]);
    // PNG and BMP keep every pixel, so they are compared exactly; JPEG is lossy and is compared
    // within a tolerance.
    struct Case { const char* name; const char* format; bool exact; };
    const Case cases[] = {{"a.png", "PNG", true}, {"b.bmp", "BMP", true}, {"c.jpg", "JPEG", false}};
    DriverWithFiles w;
    CQtImageLoader* loader = new CQtImageLoader;
    w.driver->addImageLoader(loader);
    // The loader is used after this drop, so the driver must keep its own reference.
    loader->drop();
    for (const Case& c : cases) {
        const QString path = dir.filePath(c.name);
        ASSERT_TRUE(picture.save(path, c.format, 100)) << c.name;
        IImage* image = w.driver->imageFromPath(wide(path));
        ASSERT_NE(nullptr, image) << c.name;
        // All three file formats must arrive in the same 32-bit pixel format.
        EXPECT_EQ(PF_A8R8G8B8, image->pixelFormat());
        EXPECT_EQ(48u, image->dimension().Width);
        EXPECT_EQ(32u, image->dimension().Height);
        for (int i = 0; i < 6; ++i) {
            // Samples the centre of each block, farthest from the edges where JPEG blurs. For i =
            // 4 that is (1 * 16 + 8, 1 * 16 + 8) = (24, 24).
            const uint32_t got = image->pixel(uint32_t(i % 3 * 16 + 8), uint32_t(i / 3 * 16 + 8)).color;
            if (c.exact) {
                EXPECT_EQ(colours[i], got) << c.name << " " << i;
            } else {
                // Compares the four bytes one by one, alpha included: JPEG stores no alpha, so the
                // loaded one must be at least 255 - 48 = 207.
                for (int k = 0; k < 32; k += 8)
                    EXPECT_NEAR(int((colours[i] >> k) & 0xFF), int((got >> k) & 0xFF), 48) << c.name << " " << i;
            }
        }
        image->drop();
    }
    // Not a picture: no image.
    static char junk[] = "not a picture at all";
    // The name promises a picture, so the refusal has to come from the content. The size includes
    // the terminating zero of the literal.
    vxl::IReadFile* file = new vxl::CMemoryFile(junk, sizeof junk, stringw(u"junk.png"), false);
    EXPECT_EQ(nullptr, w.driver->imageFromFile(file));
    file->drop();

    // Textures from paths: one load for two requests.
    const QString path = dir.filePath("a.png");
    ITexture* t1 = w.driver->textureFromPath(wide(path));
    ITexture* t2 = w.driver->textureFromPath(wide(path));
    ASSERT_NE(nullptr, t1);
    // The same pointer and a count of 1 show that the second request found the first texture.
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(1u, w.driver->textureCount());
    EXPECT_EQ(48u, t1->texelSize().Width);
    EXPECT_EQ(nullptr, w.driver->textureFromPath(wide(dir.filePath("missing.png"))));
}

TEST(DriverImages, NamesFromDocumentsStayContained)
{
    DriverWithFiles w;
    vxetest::LogCapture log;
    // One name climbs to the parent folder, the other is absolute; both give null.
    EXPECT_EQ(nullptr, w.driver->getTextureByName(u"../secret.png"));
    EXPECT_EQ(nullptr, w.driver->getTextureByName(u"/etc/passwd"));
    EXPECT_TRUE(log.contains("Refused a file name that leaves its folder"));
    ITexture* known = w.driver->addBlankTexture(dimension2du{1, 1}, u"Known.png", PF_A8R8G8B8);
    // The lookup ignores case and returns the very texture that was added.
    EXPECT_EQ(known, w.driver->getTextureByName(u"known.PNG"));
}

TEST(DriverImages, ColourKeys)
{
    DriverWithFiles w;
    ImageTexture t(PF_A8R8G8B8, 2, 2);
    t.set(0, 0, 0xFF00FF00u);
    // Same colour as the key but another alpha: it must still match, so the comparison leaves
    // alpha out.
    t.set(1, 0, 0x4000FF00u);
    // Green is one step off the key, so this pixel must stay as it is.
    t.set(0, 1, 0xFF00FE00u);
    t.set(1, 1, 0xFF123456u);
    // With false a matching pixel keeps its colour and loses only its alpha, giving 0x0000FF00;
    // with true, as below, the whole word becomes 0.
    w.driver->keyColor(&t, SColor32(0xFF00FF00u), false);
    EXPECT_EQ(0x0000FF00u, t.at(0, 0));
    EXPECT_EQ(0x0000FF00u, t.at(1, 0));
    EXPECT_EQ(0xFF00FE00u, t.at(0, 1));
    // Keyed by the pixel at (1, 1), zeroing.
    w.driver->keyColorAtPixel(&t, position2di(1, 1), true);
    EXPECT_EQ(0u, t.at(1, 1));
    w.driver->keyColorAtPixel(&t, position2di(5, 5), true); // outside: nothing
    EXPECT_EQ(0xFF00FE00u, t.at(0, 1));

    ImageTexture s(PF_A1R5G5B5, 3, 1);
    // Five bits per channel: full green is 31 << 5 = 0x03E0, and 0x8000 is the alpha bit. The
    // 32-bit key has to be reduced to this form before it can match.
    s.set(0, 0, 0x83E0); // green, alpha bit
    s.set(1, 0, 0x03E0);
    s.set(2, 0, 0x801F);
    w.driver->keyColor(&s, SColor32(0xFF00FF00u), false);
    EXPECT_EQ(0x03E0u, s.at(0, 0));
    EXPECT_EQ(0x03E0u, s.at(1, 0));
    EXPECT_EQ(0x801Fu, s.at(2, 0));
    w.driver->keyColorAtPixel(&s, position2di(2, 0), true);
    EXPECT_EQ(0u, s.at(2, 0));

    vxetest::LogCapture log;
    ImageTexture r(PF_R5G6B5, 1, 1);
    r.set(0, 0, 0);
    w.driver->keyColor(&r, SColor32(0), false);
    EXPECT_TRUE(log.contains("Error: Unsupported texture color format for making color key channel."));
    CNullDriver::SDummyTexture dummy(u"d", dimension2du{1, 1});
    // Overrides no lock, so the base class answers it. The format is a supported one, which leaves
    // the failed lock as the only reason for the refusal.
    struct Lockless : ITexture {
        stringw n{u"x"};
        const stringw& getName() const override { return n; }
        uint32_t pixelFormat() const override { return PF_A8R8G8B8; }
    } lockless;
    w.driver->keyColor(&lockless, SColor32(0), false);
    EXPECT_TRUE(log.contains("Could not lock texture for making color key channel."));
}

TEST(DriverImages, NormalMaps)
{
    DriverWithFiles w;
    // One flat colour: the normal is (0, 1, 0) everywhere -> red 127, green 127, blue 255, alpha = old red.
    ImageTexture flat(PF_A8R8G8B8, 3, 2);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            flat.set(x, y, 0xFF503010u);
    w.driver->buildNormalMap(&flat, 1.0f);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x)
            EXPECT_EQ(0x507F7FFFu, flat.at(x, y)) << x << "," << y;
    EXPECT_EQ(1, flat.rebuilds);

    // A step in x: 1x... heights 0 and 255 in a 2x1 texture with amplitude 255 (scaled to 1 per unit).
    // s = 2, t = 0.5; at x = 0: h(-1) = h(1) = 255, h(1) = 255 -> a = (-4, 0, 0); rows wrap onto
    // themselves -> d = 0; n = (0, 1, 0) again. Use 3 columns 0, 0, 255 instead:
    ImageTexture step(PF_A8R8G8B8, 3, 1);
    step.set(0, 0, 0x00000000u);
    step.set(1, 0, 0x00000000u);
    // Only the red byte is set, and it is the height of 255 used below. Column 1 has both
    // neighbours inside the texture, so wrapping in x plays no part in its result.
    step.set(2, 0, 0x00FF0000u);
    w.driver->buildNormalMap(&step, 255.0f);
    // x = 1: s = 3, t = 1/3; a = (-6, h(0) - h(2), 0) = (-6, -255, 0); b = (0, 0, -2/3);
    // n = b x a = (0 * 0 - (-2/3)(-255), (-2/3)(-6) - 0, 0) = (-170, 4, 0) -> normalised (-0.99972, 0.02352, 0).
    // bytes: x (0.00014 * 255) = 0, y (0.51176 * 255) = 130, z 127; stored red 0, green 127 (z), blue 130 (y).
    EXPECT_EQ(0x00007F82u, step.at(1, 0));

    // 16 bits: flat -> alpha bit, red 127 >> 3 = 15, green (z) 15, blue (y) 31.
    ImageTexture flat16(PF_A1R5G5B5, 2, 2);
    for (uint32_t i = 0; i < 4; ++i)
        flat16.set(i % 2, i / 2, 0x7FFF);
    w.driver->buildNormalMap(&flat16, 1.0f);
    // The shifts bind tighter than the ors: 0x8000 | 0x3C00 | 0x01E0 | 0x001F = 0xBDFF.
    EXPECT_EQ(0x8000u | 15u << 10 | 15u << 5 | 31u, flat16.at(1, 1));

    vxetest::LogCapture log;
    ImageTexture r(PF_R8G8B8, 1, 1);
    w.driver->buildNormalMap(&r, 1.0f);
    EXPECT_TRUE(log.contains("Error: Unsupported texture color format for making normal map."));
}

TEST(DriverImages, ImagesFromTextures)
{
    DriverWithFiles w;
    ImageTexture t(PF_A8R8G8B8, 3, 2);
    // Pixel (x, y) holds y * 3 + x + 1, so each value tells where it came from.
    for (uint32_t i = 0; i < 6; ++i)
        t.set(i % 3, i / 3, i + 1);
    IImage* whole = w.driver->imageFromTexture(&t, position2di(0, 0), dimension2du{3, 2});
    ASSERT_NE(nullptr, whole);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(i + 1, whole->pixel(i % 3, i / 3).color);
    whole->drop();
    // Reaching past the texture: cut to it.
    IImage* cut = w.driver->imageFromTexture(&t, position2di(1, 1), dimension2du{5, 5});
    ASSERT_NE(nullptr, cut);
    EXPECT_EQ(2u, cut->dimension().Width);
    EXPECT_EQ(1u, cut->dimension().Height);
    EXPECT_EQ(5u, cut->pixel(0, 0).color);
    EXPECT_EQ(6u, cut->pixel(1, 0).color);
    cut->drop();
    // Adding the width to the largest int32 would overflow, so the cut must cope with that;
    // nothing of the texture lies there, hence null.
    EXPECT_EQ(nullptr, w.driver->imageFromTexture(&t, position2di(2147483647, 0), dimension2du{5, 5}));
    CNullDriver::SDummyTexture dummy(u"d", dimension2du{2, 2});
    // The rectangle matches the dummy's size, so the null does not come from cutting.
    EXPECT_EQ(nullptr, w.driver->imageFromTexture(&dummy, position2di(0, 0), dimension2du{2, 2}));
}
