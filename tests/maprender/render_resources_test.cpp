/*
 * Writes small map projects in memory, opens them as map files and checks what the resource cache
 * makes of their blocks: fixed-point positions, widened indices, unpacked bytes, use counts and
 * byte totals. A successful getResource takes a use that one release gives back. element() takes a
 * further use even when it returns null, while elementAddress() takes none, so the tests balance
 * the count by hand. The last test builds fonts from files stored inside byte blocks.
 */
#include "maprender/render_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "engine/foundation/files.h"
#include "fixtures/map_project_writer.h"
#include "maprender/content_providers.h"
#include "maprender/map_file.h"
#include "maprender/text_fonts.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace maprender_test {
namespace {

namespace mpw = fixtures::mapproject;

// The file is opened on the string's own storage, so bytes must stay unchanged while the file and
// the map are in use.
struct ProjectInMemory {
    explicit ProjectInMemory(const mpw::project& p) : bytes(mpw::write(p))
    {
        file = vxl::openMemoryFile(&bytes[0], static_cast<int32_t>(bytes.size()), stringw(u"r.vx"), false);
        map = std::make_unique<CNVMMapFile>(file, nullptr);
    }
    ~ProjectInMemory()
    {
        // The map was built on the file, so it goes before the file's reference is dropped; bytes,
        // a member, is destroyed after both.
        map.reset();
        file->drop();
    }
    std::string bytes;
    vxl::CMemoryFile* file;
    std::unique_ptr<CNVMMapFile> map;
};

// Gives the raw bytes of the floats in the machine's own order, four per value, so {1.5f, -2.0f}
// becomes 8 bytes.
std::string floats(std::initializer_list<float> v)
{
    std::string s(v.size() * 4, '\0');
    size_t i = 0;
    for (float f : v)
        std::memcpy(&s[4 * i++], &f, 4);
    return s;
}

// Tests address these blocks by their position in the list, so inserting one shifts the indices
// after it. Seven blocks make 7 the first invalid index, which a test relies on; appending an
// eighth breaks that check.
mpw::project resources()
{
    mpw::project p = mpw::sample();
    p.resources.clear();
    mpw::resource vertices; // 0: float positions with a colour
    vertices.type = 0;
    // The low two bits choose the position format, here two floats, and 0x200 adds a four-byte
    // colour: 8 + 4 = 12 bytes per element.
    vertices.flags = 1 | 0x200;
    vertices.count = 2;
    vertices.data = floats({1.5f, -2.0f}) + std::string("\x11\x22\x33\x44", 4) + floats({0.00001f, 40000.0f}) + std::string("\x55\x66\x77\x88", 4);
    p.resources.push_back(vertices);
    mpw::resource indices; // 1: 16-bit indices, packed
    indices.type = 2;
    indices.count = 3;
    // The last index has all 16 bits set, which shows whether widening fills with zeros (0xFFFF)
    // or copies the sign (0xFFFFFFFF).
    indices.data = std::string("\x01\x00\x02\x00\xFF\xFF", 6);
    indices.packed = true;
    p.resources.push_back(indices);
    mpw::resource file; // 2: a byte block holding a named file
    file.type = 0xd;
    file.flags = 1;
    const std::u16string name = u"a.glf";
    // The name's five characters and its terminator take 2 bytes each, 12 in all; the 6 bytes of
    // content bring the block to 18.
    file.data = std::string(reinterpret_cast<const char*>(name.c_str()), 12) + "GLYPHS";
    file.packed = true;
    p.resources.push_back(file);
    mpw::resource shortBlock; // 3: fewer bytes than its elements
    shortBlock.type = 4;
    shortBlock.count = 100;
    shortBlock.data = std::string(8, '\0');
    p.resources.push_back(shortBlock);
    mpw::resource empty; // 4: a packed block whose entry is empty
    empty.type = 0xd;
    empty.packed = true;
    p.resources.push_back(empty);
    mpw::resource many; // 5: 70000.0 is out of range
    many.type = 0;
    many.flags = 2;
    many.count = 1;
    many.data = floats({70000.0f, 1.0f, -1.5f});
    p.resources.push_back(many);
    mpw::resource bitmapFont; // 6: a file of another kind
    bitmapFont.type = 0xd;
    const std::u16string fontName = u"b.fnt";
    bitmapFont.data = std::string(reinterpret_cast<const char*>(fontName.c_str()), 12) + "<font></font>";
    p.resources.push_back(bitmapFont);
    return p;
}

TEST(RenderResources, FloatPositionsBecomeFixedPoint)
{
    // 16.16 fixed point multiplies by 65536: 1.5 x 65536 = 98304.
    EXPECT_EQ(positionToFixed16(1.5f), 98304);
    EXPECT_EQ(positionToFixed16(-1.5f), -98304);
    // 0.00001 x 65536 is about 0.66, which plain rounding would make 1; values below one
    // fixed-point step must give 0 instead.
    EXPECT_EQ(positionToFixed16(0.00001f), 0);
    EXPECT_EQ(positionToFixed16(40000.0f), 0x7FFFFFFF);
    EXPECT_EQ(positionToFixed16(-40000.0f), INT32_MIN);
    // Too large a value does not always saturate: 40000 is held at the maximum, but from 65536 on
    // the result is 0.
    EXPECT_EQ(positionToFixed16(70000.0f), 0);
}

TEST(RenderResources, BlocksAreTypedAndSharedByUseCounts)
{
    ProjectInMemory project(resources());
    {
        // The inner scope destroys the cache before the project whose map it reads.
        CResourceCache cache(project.map.get());
        CVXResource* v = cache.getResource(0);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->elementSize(), 12u);
        EXPECT_EQ(v->attributeFlags(), static_cast<uint32_t>(CVXResource::Colour));
        EXPECT_EQ(v->elementCount(), 2u);
        int32_t w[3];
        std::memcpy(w, v->element(0), 12);
        EXPECT_EQ(w[0], 98304);
        // -2.0 x 65536 = -131072.
        EXPECT_EQ(w[1], -131072);
        // The colour bytes 11 22 33 44 are kept as stored and read here as one little-endian word.
        EXPECT_EQ(static_cast<uint32_t>(w[2]), 0x44332211u);
        std::memcpy(w, v->element(1), 8);
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[1], 0x7FFFFFFF);
        EXPECT_EQ(v->element(2), nullptr); // a use all the same
        // One use from getResource and one from each of the three element() calls, hence the four
        // releases below.
        EXPECT_EQ(v->uses(), 4);
        for (int i = 0; i < 4; ++i)
            v->release();

        CVXResource* ix = cache.getResource(1);
        ASSERT_NE(ix, nullptr);
        EXPECT_EQ(ix->elementCount(), 3u);
        uint32_t idx[3];
        std::memcpy(idx, ix->element(0), 12);
        // Gives back only the use that element() took; the one from getResource keeps the block
        // loaded for the checks that follow.
        ix->release();
        EXPECT_EQ(idx[2], 0xFFFFu);
        EXPECT_EQ(idx[1], 2u);

        // The same resource twice; gone after two releases, loaded anew later.
        // The cache counts the element bytes it holds, and the most it held
        // (the vertices, 2 x 12, and these indices, 3 x 4).
        EXPECT_EQ(cache.loadedBytes(), 12u);
        EXPECT_EQ(cache.peakBytes(), 24u);
        // The block is still in use through ix, so the cache hands out the same object and raises
        // its count instead of loading a second copy.
        CVXResource* a = cache.getResource(1);
        EXPECT_EQ(a, ix);
        EXPECT_EQ(a->uses(), 2);
        a->release();
        EXPECT_EQ(cache.loadedCount(), 1u);
        ix->release();
        EXPECT_EQ(cache.loadedCount(), 0u);
        EXPECT_EQ(cache.loadedBytes(), 0u);
        EXPECT_EQ(cache.peakBytes(), 24u);
        // The count had reached zero and the block was gone, so this call has to read and unpack
        // it again.
        CVXResource* again = cache.getResource(1);
        ASSERT_NE(again, nullptr);
        again->release();

        // Uses taken and given back several at once count as single ones;
        // the last step leaves the cache.
        CVXResource* many = cache.getResource(1);
        ASSERT_NE(many, nullptr);
        many->addUses(5);
        EXPECT_EQ(many->uses(), 6);
        many->releaseUses(4);
        EXPECT_EQ(many->uses(), 2);
        EXPECT_EQ(cache.loadedCount(), 1u);
        // Giving back zero uses must change nothing and must not be taken for the last release.
        many->releaseUses(0);
        EXPECT_EQ(many->uses(), 2);
        many->releaseUses(2);
        EXPECT_EQ(cache.loadedCount(), 0u);
        EXPECT_EQ(cache.loadedBytes(), 0u);

        // A packed byte block counts its unpacked bytes; a named file inside it.
        CVXResource* f = cache.getResource(2);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->elementCount(), 18u);
        EXPECT_EQ(f->attributeFlags(), 1u);
        // The part covers the whole block. The name's 12 bytes are skipped, which leaves a file of
        // 18 - 12 = 6 bytes, and the open file counts as a second use.
        vxl::IReadFile* file = f->openAsFile(0, 18);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->getSize(), 6);
        EXPECT_EQ(f->uses(), 2);
        file->drop();
        // Dropping the file does not give back the use taken by openAsFile, so it is released
        // here. The count returns to 1 and f stays valid for the calls below.
        f->release();
        EXPECT_EQ(f->openAsFile(0, 6), nullptr); // the name runs past the part
        // A part of 100 bytes from byte 10 would run past the block's 18. Neither failed call
        // leaves a use behind, as the next check shows.
        EXPECT_EQ(f->openAsFile(10, 100), nullptr);
        EXPECT_EQ(f->uses(), 1);
        f->release();

        // Short and empty blocks give none; out-of-range indices print.
        EXPECT_EQ(cache.getResource(3), nullptr);
        EXPECT_EQ(cache.getResource(4), nullptr);
        testing::internal::CaptureStdout();
        EXPECT_EQ(cache.getResource(-1), nullptr);
        EXPECT_EQ(cache.getResource(7), nullptr);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("invalid resource index: -1\n"), std::string::npos);
        EXPECT_NE(out.find("invalid resource index: 7\n"), std::string::npos);

        CVXResource* big = cache.getResource(5);
        ASSERT_NE(big, nullptr);
        EXPECT_EQ(big->attributeFlags(), static_cast<uint32_t>(CVXResource::Position3D));
        std::memcpy(w, big->element(0), 12);
        // Gives back element()'s use; w holds a copy, so the checks do not depend on the block.
        // The second release below unloads it.
        big->release();
        EXPECT_EQ(w[0], 0);
        EXPECT_EQ(w[2], -98304);
        big->release();
        EXPECT_EQ(cache.loadedCount(), 0u);
    }
}

// Vertex blocks of every position format, with each set of extra
// attributes and a few stray bytes past the last element: each element
// keeps its stored bytes, its position words made 16.16 (integers moved up
// 16 bits, floats as positionToFixed16 converts them, format 3 as stored).
TEST(RenderResources, VertexBlocksKeepTheirBytesWithPositionsInFixedPoint)
{
    // flags is what the file stores; the other two are what the loaded block must report.
    struct Case {
        uint32_t flags, elementSize, attributes;
    };
    // Sizes add up by part: positions take 8 bytes, or 12 in format 2, a colour 4, texture
    // coordinates 8 and each extra 12. The last case has them all: 12 + 4 + 8 + 12 + 12 = 48.
    const Case cases[] = {
        {0, 8, 0},
        {1, 8, 0},
        {2, 12, CVXResource::Position3D},
        {3, 8, 0},
        {0 | 0x200, 12, CVXResource::Colour},
        {1 | 0x400, 16, CVXResource::TexCoords8},
        {2 | 0x100, 24, CVXResource::Position3D | CVXResource::Extra12A},
        {1 | 0x800 | 0x200, 24, CVXResource::Extra12B | CVXResource::Colour},
        {2 | 0x200 | 0x400 | 0x100 | 0x800, 48,
         CVXResource::Position3D | CVXResource::Colour | CVXResource::TexCoords8 | CVXResource::Extra12A |
             CVXResource::Extra12B},
    };
    // Rounding up, saturation from 32768 on, nothing below 2^-16 or from
    // 65536 on, both signs.
    const float positions[] = {1.5f,     -2.0f,        0.00001f,  40000.0f,   -40000.0f, 70000.0f,
                               0.3f,     -0.3f,        32767.99f, -32768.0f,  1.0f / 65536, -1.0f / 65536,
                               123.456f, -0.0000153f,  65535.9f,  -0.70710677f, 0.0f,      -1e-9f};
    // Must hold at least as many values as positions, because the index below wraps at the length
    // of positions. Both have 18, which is 6 elements x 3 components.
    const int32_t integers[] = {1, -1, 0, 0x7FFF, -0x8000, 0x12345, -77, 32767, 9, -32768, 4, 5, 6, 7, 8, 9, 10, 11};
    constexpr uint32_t kElements = 6;
    constexpr size_t kStray = 5;

    mpw::project p = mpw::sample();
    p.resources.clear();
    for (const Case& c : cases) {
        const uint32_t format = c.flags & 3u;
        const uint32_t components = format == 2 ? 3 : 2;
        mpw::resource r;
        r.type = 0;
        r.flags = c.flags;
        r.count = kElements;
        for (uint32_t e = 0; e < kElements; ++e) {
            for (uint32_t k = 0; k < components; ++k) {
                const size_t n = (e * components + k) % (sizeof positions / sizeof positions[0]);
                char word[4];
                if (format == 1 || format == 2)
                    std::memcpy(word, &positions[n], 4);
                else
                    std::memcpy(word, &integers[n], 4);
                r.data.append(word, 4);
            }
            // The filler depends on both the element and the byte offset, so bytes taken from a
            // neighbouring element show up: byte 8 is 8 in element 0 and 39 in element 1.
            for (uint32_t b = components * 4; b < c.elementSize; ++b)
                r.data.push_back(static_cast<char>(e * 31 + b));
        }
        r.data.append(kStray, '\x5A');
        // Every second block is packed, so both ways of reading are covered.
        r.packed = p.resources.size() % 2 == 1;
        p.resources.push_back(r);
    }
    ProjectInMemory project(p);
    CResourceCache cache(project.map.get());
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        const uint32_t format = c.flags & 3u;
        const uint32_t components = format == 2 ? 3 : 2;
        const std::string& stored = p.resources[i].data;
        CVXResource* r = cache.getResource(static_cast<int32_t>(i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->elementCount(), kElements);
        EXPECT_EQ(r->elementSize(), c.elementSize);
        EXPECT_EQ(r->attributeFlags(), c.attributes);
        // The stray bytes are not kept, nor counted.
        EXPECT_EQ(cache.loadedBytes(), uint64_t(kElements) * c.elementSize);
        for (uint32_t e = 0; e < kElements; ++e) {
            // elementAddress() takes no use, so the single release at the end of the loop body
            // unloads the block and the byte count starts from zero for the next case.
            const uint8_t* kept = static_cast<const uint8_t*>(r->elementAddress(e));
            ASSERT_NE(kept, nullptr);
            const char* in = stored.data() + size_t(e) * c.elementSize;
            for (uint32_t k = 0; k < components; ++k) {
                int32_t word, expected;
                std::memcpy(&word, kept + 4 * k, 4);
                std::memcpy(&expected, in + 4 * k, 4);
                if (format == 0) {
                    // Shifting as unsigned keeps negative values well defined. Bits above the word
                    // are lost: 0x12345 becomes 0x23450000.
                    expected = static_cast<int32_t>(static_cast<uint32_t>(expected) << 16);
                } else if (format != 3) {
                    float f;
                    std::memcpy(&f, in + 4 * k, 4);
                    expected = positionToFixed16(f);
                }
                EXPECT_EQ(word, expected) << "element " << e << " word " << k;
            }
            EXPECT_EQ(std::memcmp(kept + 4 * components, in + 4 * components, c.elementSize - 4 * components), 0)
                << "element " << e;
        }
        EXPECT_EQ(r->elementAddress(kElements), nullptr);
        r->release();
    }
    // Only one block was loaded at a time, so the peak is the largest one, 6 x 48 = 288 bytes, and
    // not the sum.
    EXPECT_EQ(cache.peakBytes(), uint64_t(kElements) * 48);
}

TEST(RenderResources, AResourceOutlivesItsCache)
{
    ProjectInMemory project(resources());
    CVXResource* r = nullptr;
    {
        CResourceCache cache(project.map.get());
        r = cache.getResource(0);
        ASSERT_NE(r, nullptr);
    }
    // The block still has its one use after the cache is destroyed, so this last release has to
    // work without the cache.
    r->release();
}

TEST(RenderResources, UsesFromTwoThreads)
{
    ProjectInMemory project(resources());
    CResourceCache cache(project.map.get());
    CVXResource* keep = cache.getResource(0);
    ASSERT_NE(keep, nullptr);
    // Both threads alternate between resources 0 and 1. keep holds 0 loaded throughout, so its
    // count alone is contested, while 1 can be unloaded and loaded again whenever neither thread
    // holds it.
    auto work = [&] {
        for (int i = 0; i < 2000; ++i)
            if (CVXResource* r = cache.getResource(i % 2))
                r->release();
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    // All 4000 uses taken by the threads must have been given back, leaving only keep's own.
    EXPECT_EQ(keep->uses(), 1);
    keep->release();
    EXPECT_EQ(cache.loadedCount(), 0u);
}

TEST(RenderResources, FontsOfTheCommonProviderComeFromResourceParts)
{
    ProjectInMemory project(resources());
    CResourceCache cache(project.map.get());
    CCommonProvider provider;
    EXPECT_EQ(provider.font(1102), nullptr);
    CVXResource* glyphs = cache.getResource(2);
    ASSERT_NE(glyphs, nullptr);
    // The last two arguments pick the part of the block, here all 18 bytes. The font's type
    // follows from the file found there: a.glf gives a vector font, and b.fnt below a texture
    // font.
    IFont* vector = provider.createFont(1102, glyphs, nullptr, 0, 18);
    EXPECT_NE(dynamic_cast<CVectorFont*>(vector), nullptr);
    EXPECT_EQ(provider.font(1102), vector);
    EXPECT_EQ(glyphs->uses(), 1); // the file's use went back
    CVXResource* bitmap = cache.getResource(6);
    ASSERT_NE(bitmap, nullptr);
    IFont* texture = provider.createFont(1106, bitmap, nullptr, 0, bitmap->elementCount());
    EXPECT_NE(dynamic_cast<CTextureFont*>(texture), nullptr);
    // No file in the part: nothing kept, a later call tries again.
    EXPECT_EQ(provider.createFont(1107, bitmap, nullptr, 0, 4), nullptr);
    EXPECT_EQ(provider.font(1107), nullptr);
    glyphs->release();
    bitmap->release();
}

} // namespace
} // namespace maprender_test
