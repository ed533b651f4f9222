/*
 * Checks the streams that feed the renderer: strides, attaching to a resource's memory, filling,
 * copying, and the references texture entries hold. Attached streams keep their resource locked
 * until they are cleared or destroyed, which the counting resource makes visible. Copying an
 * attached stream takes another lock, while a filled one gets memory of its own. Resources and
 * textures are therefore set up before the streams that use them.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "engine/softrender/soft_texture.h"
#include "maprender/render_streams.h"

using namespace vxe;
using namespace vxe::vxrender;

namespace {
// A resource over a byte buffer that counts its locks.
class CountingResource : public IResource {
public:
    CountingResource(uint32_t records, uint32_t size, uint32_t format) : bytes(records * size), size_(size), format_(format)
    {
        // Byte i holds i modulo 256, so a value read through a stream tells where it came from.
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<uint8_t>(i);
    }
    uint32_t elementCount() const override { return static_cast<uint32_t>(bytes.size() / size_); }
    void* lock(uint32_t index) override
    {
        ++locks;
        ++lockCalls;
        return bytes.data() + static_cast<size_t>(index) * size_;
    }
    void unlock() override
    {
        --locks;
        lowest = std::min(lowest, locks);
    }
    uint32_t recordSize() const override { return size_; }
    uint32_t formatWord() const override { return format_; }

    std::vector<uint8_t> bytes;
    // lowest is updated only by unlock and starts above any count used here, so it stays 1000 if
    // nothing was unlocked.
    int locks = 0, lockCalls = 0, lowest = 1000;

private:
    uint32_t size_, format_;
};
} // namespace

TEST(RenderStreams, VertexStrides)
{
    struct Case {
        // The full format gives 49, an odd number: strides are not rounded up to a multiple of
        // four.
        uint32_t format, stride;
    } cases[] = {{0, 8}, {1, 12}, {3, 16}, {7, 24}, {0x3F, 49}};
    for (const Case& c : cases) {
        EXPECT_EQ(vertexStride(c.format), c.stride);
        SVertexStream s;
        s.setData(new uint8_t[c.stride * 2], 2, c.format);
        EXPECT_EQ(s.stride, c.stride);
        EXPECT_EQ(s.count, 2);
    }
}

TEST(RenderStreams, ReattachKeepsTheResourceLocked)
{
    CountingResource r(4, 12, 1);
    SVertexStream s;
    // Record 1 of 12-byte records starts at byte 12.
    EXPECT_EQ(s.attach(&r, 1, 3), r.bytes.data() + 12);
    EXPECT_EQ(s.stride, 12u);
    EXPECT_EQ(s.format, 1u);
    EXPECT_EQ(r.locks, 1);
    s.attach(&r, 0, 4);
    EXPECT_EQ(r.locks, 1);
    EXPECT_GE(r.lowest, 1); // never reached 0 in between
    // A copy shares the data and takes one lock more.
    SVertexStream t;
    t.assign(s);
    EXPECT_EQ(t.data, s.data);
    EXPECT_EQ(r.locks, 2);
    // True means there was something to let go; the second call finds nothing. The copy keeps its
    // own lock until it is cleared too.
    EXPECT_TRUE(s.clear());
    EXPECT_FALSE(s.clear());
    t.clear();
    EXPECT_EQ(r.locks, 0);
}

TEST(RenderStreams, WordStreamsCopyAndFill)
{
    CountingResource r(8, 4, 0); // outlives the streams that lock it
    SColorStream c;
    c.fill(3, 0xFF112233u);
    SColorStream d;
    d.assign(c);
    ASSERT_EQ(d.count, 3);
    EXPECT_NE(d.data, c.data);
    EXPECT_EQ(d.data[2], 0xFF112233u);
    // 0x40000000 words of 4 bytes are 2^32 bytes, which wraps to 0 in 32 bits. The fill must
    // throw, and the earlier three words are gone afterwards.
    EXPECT_THROW(c.fill(0x40000000, 0), std::bad_alloc);
    EXPECT_EQ(c.count, 0);
    SParamStream p;
    EXPECT_TRUE(p.clear()); // parameter streams always answer true
    SIndexStream i;
    EXPECT_FALSE(i.clear());
    i.attach(&r, 2, 6);
    // Record 2 starts at byte 8, so the bytes 08 09 0A 0B read as a little-endian word.
    EXPECT_EQ(i.data[0], 0x0B0A0908u);
    SIndexStream j;
    j.assign(i);
    EXPECT_EQ(r.locks, 2);
}

TEST(RenderStreams, TextureEntriesHoldReferences)
{
    CSoftTexture* tex = new CSoftTexture(nullptr, stringw(u"t"), 0, vxr::PF_A8R8G8B8);
    CountingResource r(1, 4, 0);
    {
        STextureEntry e(3, tex, 0x4000, 0xC000);
        EXPECT_EQ(tex->getReferenceCount(), 2);
        STextureEntry def;
        EXPECT_EQ(def.anchorX, 0x8000);
        EXPECT_EQ(def.anchorY, 0x8000);
        STextureEntry entries[2];
        entries[0].assign(1, tex, &r, 0, 0);
        entries[1].assign(2, tex, nullptr, 0, 0);
        // The test's own reference, one for e and one for each of the two entries; def holds no
        // texture.
        EXPECT_EQ(tex->getReferenceCount(), 4);
        STextureStream s;
        s.setEntries(entries, 2);
        // Taken over, not copied: no reference changed hands twice.
        EXPECT_EQ(tex->getReferenceCount(), 4);
        EXPECT_EQ(entries[0].texture, nullptr);
        EXPECT_EQ(s.data[0].index, 1u);
        // Zeros as the last two arguments of assign leave the anchor at 0x8000, the value of a
        // default entry.
        EXPECT_EQ(s.data[0].anchorX, 0x8000);
        STextureStream t;
        t.assign(s);
        // Copying a stream adds a reference for each of its two entries, 4 + 2 = 6, and a second
        // lock for the one entry that has a resource.
        EXPECT_EQ(tex->getReferenceCount(), 6);
        EXPECT_EQ(r.locks, 2);
    }
    EXPECT_EQ(tex->getReferenceCount(), 1);
    EXPECT_EQ(r.locks, 0);
    tex->drop();
}
