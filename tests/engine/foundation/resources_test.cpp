/*
 * Checks how resources are fetched from an archive, converted and handed out as files. Each test
 * adds stored bytes to an in-memory archive, opens it, and asks a CVXResourceManager for entries
 * by index. The flags and type of an entry decide how its bytes are converted, and an entry with
 * too few bytes stays unloaded. Each getResource() that gives a resource also gives a reference,
 * which the test drops.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/resources.h"

using namespace vxe::vxl;

namespace {

// An archive in memory: stored bytes and an entry table of six words each.
struct Archive {
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> table;
    int32_t count = 0;
    SResourceArchiveView view;
    CMemoryFile* file = nullptr;

    // Appends one entry and returns its index. The offset word is the size of the bytes so far, so
    // it has to be taken before the new bytes are appended.
    int add(uint32_t flags, uint32_t type, uint32_t elements, const std::vector<uint8_t>& stored)
    {
        table.insert(table.end(), {0u, flags, type, elements, static_cast<uint32_t>(bytes.size()),
                                   static_cast<uint32_t>(stored.size())});
        bytes.insert(bytes.end(), stored.begin(), stored.end());
        return count++;
    }
    // Call it after the last add(): the file and the view keep pointers into the two vectors, and
    // a later add() could move their storage.
    void open()
    {
        file = openMemoryFile(bytes.data(), static_cast<int32_t>(bytes.size()), vxe::stringw(u"res.bin"), false);
        view.File = file;
        view.EntryCount = &count;
        view.EntryTable = table.data();
        // Six words of 4 bytes each.
        view.Stride = 24;
    }
    // The file does not own its bytes; this body runs before the vectors are destroyed, so the
    // file goes first.
    ~Archive()
    {
        if (file)
            file->drop();
    }
};

template <class T>
std::vector<uint8_t> bytesOf(std::initializer_list<T> values)
{
    std::vector<uint8_t> out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

// Copies the data out as 32-bit words; a remainder shorter than 4 bytes is left out.
std::vector<int32_t> wordsOf(const CVXResource* r)
{
    std::vector<int32_t> w(r->getDataSize() / 4);
    std::memcpy(w.data(), r->getData(), w.size() * 4);
    return w;
}

} // namespace

TEST(Resources, SharedPerIndexAndForgottenWhenDropped)
{
    Archive a;
    a.add(0, 7, 3, {1, 2, 3});
    a.add(0, 7, 0, {});
    a.open();
    auto* manager = new CVXResourceManager(&a.view);
    EXPECT_EQ(manager->getResource(-1), nullptr);
    EXPECT_EQ(manager->getResource(2), nullptr);
    CVXResource* r1 = manager->getResource(0);
    CVXResource* r2 = manager->getResource(0);
    ASSERT_EQ(r1, r2);
    // Both calls gave the same object and each added a reference, so it takes two drops before the
    // manager forgets it.
    EXPECT_EQ(r1->getReferenceCount(), 2);
    EXPECT_EQ(manager->getResourceCount(), 1u);
    EXPECT_TRUE(r1->isLoaded());
    EXPECT_EQ(r1->getElementSize(), 1u);
    EXPECT_EQ(r1->getDataSize(), 3u);
    r1->drop();
    r2->drop();
    EXPECT_EQ(manager->getResourceCount(), 0u);

    // With true the resource comes back unloaded, and no part of it can be opened until load() is
    // called.
    CVXResource* lazy = manager->getResource(0, true);
    EXPECT_FALSE(lazy->isLoaded());
    EXPECT_EQ(lazy->openPartAsFile(0, 1), nullptr);
    // A raw entry with no stored bytes fails, again and again.
    CVXResource* empty = manager->getResource(1);
    EXPECT_FALSE(empty->isLoaded());
    EXPECT_FALSE(empty->load());
    empty->drop();
    // The manager goes first: the resource lives on without it.
    delete manager;
    EXPECT_TRUE(lazy->load());
    lazy->drop();
}

TEST(Resources, VertexFormats)
{
    Archive a;
    // Floats become 16.16 fixed point: 1.5 * 65536 is 98304 and -0.25 * 65536 is -16384. Only two
    // coordinates are stored, so the third is filled with 0.
    const int f1 = a.add(1, 0, 1, bytesOf<float>({1.5f, -0.25f}));
    // Whole numbers are scaled the same way, so -2 becomes -131072.
    const int f0 = a.add(0, 0, 2, bytesOf<int32_t>({1, -2, 3, 4}));
    const int f2 = a.add(2, 0, 1, bytesOf<float>({0.5f, 2.0f, -1.0f}));
    // The low bits select format 3, whose words are copied unscaled. The five stored words become
    // six, with a 0 put in as the third, which makes an element of 24 bytes.
    const int f3 = a.add(3 | 0x200 | 0x400, 0, 1, bytesOf<int32_t>({7, 8, 100, 200, 300}));
    // Three elements of two words need 24 bytes and only 16 are stored.
    const int shortEntry = a.add(0, 0, 3, bytesOf<int32_t>({1, 2, 3, 4}));
    a.open();
    CVXResourceManager m(&a.view);

    CVXResource* r = m.getResource(f1);
    ASSERT_TRUE(r->isLoaded());
    EXPECT_EQ(r->getElementSize(), 12u);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{98304, -16384, 0}));
    r->drop();
    r = m.getResource(f0);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{65536, -131072, 0, 196608, 262144, 0}));
    r->drop();
    r = m.getResource(f2);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{32768, 131072, -65536}));
    r->drop();
    r = m.getResource(f3);
    EXPECT_EQ(r->getElementSize(), 24u);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{7, 8, 0, 100, 200, 300}));
    r->drop();
    // More elements than stored bytes: refused, never read past the buffer.
    r = m.getResource(shortEntry);
    EXPECT_FALSE(r->isLoaded());
    r->drop();
}

TEST(Resources, IndicesWordsAndRecords)
{
    Archive a;
    // 16-bit indices are widened to 32 bits without a sign, so 0xFFFF becomes 65535 and not -1.
    const int i16 = a.add(0, 2, 3, bytesOf<uint16_t>({0xFFFF, 1, 2}));
    const int i32 = a.add(1, 2, 2, bytesOf<uint32_t>({70000, 5}));
    const int words = a.add(0, 16, 2, bytesOf<int32_t>({-1, 9}));
    // Two records of 36 bytes and 10 bytes over. Two records load and the surplus is left out of
    // the data size of 72; three would need 108 of the 82 bytes and are refused.
    std::vector<uint8_t> rec(36 * 2 + 10, 0);
    rec[0] = 1;
    rec[36] = 2;
    const int records = a.add(0, 18, 2, rec);
    const int tooMany = a.add(0, 18, 3, rec);
    const int odd16 = a.add(0, 2, 2, {1, 0, 2});
    a.open();
    CVXResourceManager m(&a.view);

    CVXResource* r = m.getResource(i16);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{65535, 1, 2}));
    r->drop();
    r = m.getResource(i32);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{70000, 5}));
    r->drop();
    r = m.getResource(words);
    EXPECT_EQ(r->getElementSize(), 4u);
    EXPECT_EQ(wordsOf(r), (std::vector<int32_t>{-1, 9}));
    r->drop();
    r = m.getResource(records);
    ASSERT_TRUE(r->isLoaded());
    EXPECT_EQ(r->getElementSize(), 36u);
    EXPECT_EQ(r->getDataSize(), 72u);
    EXPECT_EQ(r->getData()[36], 2);
    r->drop();
    r = m.getResource(tooMany);
    EXPECT_FALSE(r->isLoaded());
    r->drop();
    r = m.getResource(odd16);
    EXPECT_FALSE(r->isLoaded()); // two 16-bit indices need 4 bytes
    r->drop();
}

TEST(Resources, PartsAsFiles)
{
    Archive a;
    const int plain = a.add(0, 7, 6, {'a', 'b', 'c', 'd', 'e', 'f'});
    // A name of two characters and its terminator takes 6 bytes, and the payload adds 7. The top
    // flag bit marks an entry that starts with such a name.
    std::vector<uint8_t> named = bytesOf<char16_t>({u'n', u'm', 0});
    for (char c : std::string("payload"))
        named.push_back(static_cast<uint8_t>(c));
    const int withName = a.add(0x80000000u, 7, 0, named);
    // The first two bytes make the character x and the third is half a character, so no terminator
    // is found.
    const int badName = a.add(0x80000000u, 7, 0, {'x', 0, 'y'});
    a.open();
    CVXResourceManager m(&a.view);

    CVXResource* r = m.getResource(plain);
    // Offset 2 and length 3 select "cde". The entry carries no name, so the file gets the default
    // one.
    IReadFile* f = r->openPartAsFile(2, 3);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getFileName(), vxe::stringw(u"file.unk"));
    char buf[8] = {};
    EXPECT_EQ(f->read(buf, 8), 3);
    EXPECT_EQ(std::string(buf, 3), "cde");
    f->drop();
    EXPECT_EQ(r->openPartAsFile(4, 5), nullptr); // past the data
    r->drop();

    r = m.getResource(withName);
    // The part asked for covers all 13 bytes; the name is taken off the front, so the file holds
    // only the 7 of the payload.
    f = r->openPartAsFile(0, static_cast<uint32_t>(named.size()));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->getFileName(), vxe::stringw(u"nm"));
    EXPECT_EQ(f->getSize(), 7);
    EXPECT_EQ(f->read(buf, 8), 7);
    EXPECT_EQ(std::string(buf, 7), "payload");
    f->drop();
    r->drop();

    r = m.getResource(badName);
    EXPECT_EQ(r->openPartAsFile(0, 3), nullptr); // unterminated name
    r->drop();
}
