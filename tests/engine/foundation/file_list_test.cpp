/*
 * Checks how CFileList stores, orders and finds names. addItem() turns backslashes into slashes,
 * folds case and drops folders as the two flags ask, and sort() then puts directories before
 * files. findFile() works both before and after sort(), but sorting moves entries, so an index
 * found earlier no longer holds.
 */
#include <gtest/gtest.h>

#include "engine/foundation/file_list.h"
#include "test_helpers.h"

using namespace vxe::vxl;
using vxe::stringw;
using vxetest::U;

namespace {
CFileList* makeList(bool ignoreCase, bool ignorePaths)
{
    return new CFileList(stringw(u"arch\\ive"), ignoreCase, ignorePaths);
}
} // namespace

TEST(FileList, AddItemNormalisesNames)
{
    CFileList* l = makeList(true, false);
    EXPECT_EQ(U(l->getPath()), u"arch/ive");
    EXPECT_EQ(l->addItem(stringw(u"Data\\Maps\\A.TXT"), 10, false, 3), 0);
    EXPECT_EQ(U(l->getFileName(0)), u"a.txt");
    EXPECT_EQ(U(l->getFullFileName(0)), u"data/maps/a.txt");
    EXPECT_EQ(l->getFileSize(0), 10u);
    EXPECT_EQ(l->getID(0), 3u);
    // The trailing slash makes this a directory although the flag passed is false; the slash
    // itself isn't stored.
    EXPECT_EQ(l->addItem(stringw(u"dir/"), 0, false, 4), 1);
    EXPECT_TRUE(l->isDirectory(1));
    EXPECT_EQ(U(l->getFileName(1)), u"dir");
    // Out of range.
    EXPECT_TRUE(l->getFileName(2).empty());
    EXPECT_TRUE(l->getFullFileName(99).empty());
    EXPECT_EQ(l->getFileSize(2), 0u);
    // The cast turns -1 into 4294967295, far beyond the two entries.
    EXPECT_FALSE(l->isDirectory(static_cast<uint32_t>(-1)));
    l->drop();

    CFileList* flat = makeList(true, true);
    flat->addItem(stringw(u"Data\\Maps\\A.TXT"), 10, false, 3);
    EXPECT_EQ(U(flat->getFullFileName(0)), u"a.txt");
    EXPECT_EQ(U(flat->getFileName(0)), u"a.txt");
    flat->drop();

    // A slash in first place doesn't count as a folder to remove, so /a.txt stays whole, while
    // /x/a.txt is cut after its second slash.
    EXPECT_EQ(U(CFileList::removeDirectoryPart(stringw(u"/a.txt"))), u"/a.txt");
    EXPECT_EQ(U(CFileList::removeDirectoryPart(stringw(u"x/a.txt"))), u"a.txt");
    EXPECT_EQ(U(CFileList::removeDirectoryPart(stringw(u"/x/a.txt"))), u"a.txt");
}

TEST(FileList, SortPutsDirectoriesFirstAndFolds)
{
    CFileList* l = makeList(false, false);
    l->addItem(stringw(u"b"), 0, false, 0);
    l->addItem(stringw(u"a"), 0, false, 1);
    l->addItem(stringw(u"dir/"), 0, false, 2);
    l->addItem(stringw(u"ab"), 0, false, 3);
    l->addItem(stringw(u"B2"), 0, false, 4);
    l->sort();
    // The names keep their case here, but the order ignores it: B2 comes after b. By plain
    // character codes it would come before a.
    const char16_t* expected[] = {u"dir", u"a", u"ab", u"b", u"B2"};
    ASSERT_EQ(l->getFileCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(U(l->getFullFileName(i)), expected[i]) << i;
    l->drop();

    // A larger list sorts into order whatever it started as.
    CFileList* big = makeList(false, false);
    // 7919 and 1000 share no factor, so the 300 names all differ. Every 13th entry is a directory,
    // which mixes both kinds.
    for (int i = 0; i < 300; ++i)
        big->addItem(stringw((i * 7919) % 1000), 0, (i % 13) == 0, static_cast<uint32_t>(i));
    big->sort();
    for (uint32_t i = 1; i < big->getFileCount(); ++i) {
        SFileListEntry a, b;
        a.FullName = big->getFullFileName(i - 1);
        a.IsDirectory = big->isDirectory(i - 1);
        b.FullName = big->getFullFileName(i);
        b.IsDirectory = big->isDirectory(i);
        // Tests that no entry is less than the one before it, which is all that a sorted order
        // needs.
        EXPECT_FALSE(b < a) << i;
    }
    big->drop();
}

TEST(FileList, FindFile)
{
    // The flag changes how names are stored, but lookups ignore case with either setting.
    for (bool ignoreCase : {false, true}) {
        CFileList* l = makeList(ignoreCase, false);
        l->addItem(stringw(u"a.txt"), 1, false, 0);
        l->addItem(stringw(u"dir/"), 0, false, 1);
        l->addItem(stringw(u"sub/b.txt"), 2, false, 2);
        const int32_t before = l->findFile(stringw(u"A.TXT"));
        EXPECT_EQ(before, 0); // linear search before sorting
        l->sort();
        const int32_t a = l->findFile(stringw(u"A.TXT"));
        ASSERT_GE(a, 0);
        EXPECT_EQ(U(l->getFullFileName(static_cast<uint32_t>(a))), u"a.txt");
        // A directory isn't found as a file. The caller has to ask for one with the second
        // argument or with a slash at the end.
        EXPECT_EQ(l->findFile(stringw(u"dir")), -1);
        EXPECT_GE(l->findFile(stringw(u"dir"), true), 0);
        EXPECT_GE(l->findFile(stringw(u"dir/")), 0);
        EXPECT_GE(l->findFile(stringw(u"sub\\B.txt")), 0);
        // The full path is needed, as the list keeps folders: sub/b.txt is not found by its last
        // part.
        EXPECT_EQ(l->findFile(stringw(u"b.txt")), -1);
        EXPECT_EQ(l->findFile(stringw(u"zzz")), -1);
        l->drop();
    }
    CFileList* one = makeList(false, false);
    EXPECT_EQ(one->findFile(stringw(u"x")), -1);
    one->addItem(stringw(u"only"), 0, false, 0);
    one->sort();
    EXPECT_EQ(one->findFile(stringw(u"ONLY")), 0);
    one->drop();

    CFileList* flat = makeList(true, true);
    flat->addItem(stringw(u"x/y/a.txt"), 1, false, 0);
    flat->sort();
    EXPECT_EQ(flat->findFile(stringw(u"a.txt")), 0);
    // A list without folders strips them from the searched name too, so any folder in front finds
    // a.txt.
    EXPECT_EQ(flat->findFile(stringw(u"q/A.txt")), 0);
    flat->drop();
}
