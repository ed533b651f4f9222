/*
 * Checks the reading side of style libraries: the library file with its header, sections and
 * references, the in-memory file and the engine's read-file adapter over it, and the folders on
 * disk and inside a data file. Most library tests encode a short text, wrap it in a MemoryFile and
 * compare what the reader returns, or the exact exception text that ErrorOf caught. The order of
 * calls matters in the library tests, because the constructor looks at the start of the file,
 * GetHeader can read the header alone, and GetElements parses the whole document.
 */
#include "stylelib/style_io.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fixtures/datafile_writer.h"
#include "fixtures/style_library_writer.h"
#include "testkit/temp_files.h"

using namespace Map::Symbol::IO;

namespace style_io_test {
namespace {

// The default name matters to the tests, since it is part of the expected error messages.
std::shared_ptr<IFile> MemFile(const std::vector<uint8_t>& bytes, const std::string& name = "default.style")
{
    return std::make_shared<MemoryFile>(unicore::memory_block(bytes), name);
}

std::shared_ptr<IFile> TextFile(const std::string& text, const std::string& name = "default.style")
{
    return MemFile(fixtures::EncodeStyleFile(text), name);
}

// Exceptions not derived from std::exception pass through and fail the calling test.
template <class F>
std::string ErrorOf(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

// Widens byte by byte, so it is right for ASCII text only; a UTF-8 sequence would become several
// wrong characters. The temporary folder's path must therefore be ASCII.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Moves the caller's own cursor to its end. Pass a clone or a fresh cursor if the position is
// still needed.
std::vector<std::string> Names(const std::shared_ptr<ElementCursor>& cursor)
{
    std::vector<std::string> names;
    for (; cursor->IsValid(); cursor->MoveNext())
        names.push_back(cursor->Get()->GetName());
    return names;
}

} // namespace

TEST(StyleLibraryFile, LiteralBytesOfTheSmallestFile)
{
    // U+FEFF, "<style_library>" and "<h/> " in UTF-16LE: 42 bytes.
    const std::string bytes("\xFF\xFE<\0s\0t\0y\0l\0e\0_\0l\0i\0b\0r\0a\0r\0y\0>\0<\0h\0/\0>\0 \0", 42);
    // The length 42 is given explicitly above because the text is full of zero bytes, at the first
    // of which a plain C string would end.
    std::vector<uint8_t> file(bytes.begin(), bytes.end());
    // The root element is never closed here, so passing shows that construction does not parse the
    // document.
    EXPECT_NO_THROW(StyleLibraryFile{MemFile(file)});
    file.pop_back();
    EXPECT_EQ(ErrorOf([&] { StyleLibraryFile{MemFile(file)}; }), "Invalid style library file: default.style. Too short");
}

TEST(StyleLibraryFile, ConstructionRefusesWhatIsNoStyleLibrary)
{
    const std::string body = "<style_library><header><name>x</name></header></style_library>";
    const std::string utf8(body.begin(), body.end());
    // The root tag must stand near the start: three spaces before it are accepted, while an XML
    // declaration or a long run of spaces pushes it too far. Plain UTF-8 bytes fail the same way,
    // because the tag is looked for in UTF-16.
    struct Case {
        std::vector<uint8_t> bytes;
        std::string error;
    } cases[] = {
        {fixtures::EncodeStyleFile("<?xml version=\"1.0\"?>" + body), "Invalid style library file: default.style. Root tag not found"},
        {std::vector<uint8_t>(utf8.begin(), utf8.end()), "Invalid style library file: default.style. Root tag not found"},
        {fixtures::EncodeStyleFile("                  " + body), "Invalid style library file: default.style. Root tag not found"},
        {fixtures::EncodeStyleFile("   " + body), "(no error)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf([&] { StyleLibraryFile{MemFile(c.bytes)}; }), c.error);
    // A null file is reported by an exception too, with a placeholder where the file name would
    // be.
    EXPECT_EQ(ErrorOf([] { StyleLibraryFile{nullptr}; }), "Invalid style library file: <null>");
}

TEST(StyleLibraryFile, ErrorsOfTheHeaderAndTheDocument)
{
    const std::string pre = "Invalid style library file: default.style";
    // headerFirst chooses the path: true asks for the header before anything else is parsed, false
    // parses the whole document first. A missing section or a wrong root name is seen on the
    // second path.
    struct Case {
        std::string text;
        bool headerFirst;
        std::string errorStart;
    } cases[] = {
        {"<style_library><header><name>x</name></style_library>", true, pre},
        {"<style_library><header><name>x</nam></header></style_library>", true, pre + ". XML Parse Error at ("},
        {"<style_library><symbols/></style_library>", false, pre + ". <header> section is required"},
        {"<style_library><header/><symbols></style_library>", false, pre + ". XML Parse Error at ("},
        {"<style_libraryX><header/></style_libraryX>", false, pre + ". Root tag not found"},
    };
    for (const auto& c : cases) {
        // Built outside ErrorOf on purpose: these texts must all pass the constructor and fail
        // later. Even "style_libraryX" gets through here and is refused when the document is
        // parsed.
        StyleLibraryFile file(TextFile(c.text));
        const std::string error = ErrorOf([&] {
            if (c.headerFirst) {
                file.GetHeader();
            } else {
                file.GetElements("symbols");
                file.GetHeader();
            }
        });
        EXPECT_EQ(error.substr(0, c.errorStart.size()), c.errorStart) << c.text;
        // The bare prefix would match any of these errors, so a case that expects no detail after
        // it is compared in full.
        if (c.errorStart == pre) {
            EXPECT_EQ(error, pre);
        }
    }
}

TEST(StyleLibraryFile, HeaderIsReadAloneBeforeTheRestOfTheFile)
{
    // The symbols section comes first and the file is broken after the header.
    StyleLibraryFile file(TextFile("<style_library><header><name></name><name>Town \xD0\x93</name><name>Other</name>"
                                   "<purpose type=\"view\"/><purpose type=\"\"/><purpose type=\"print\"/><purpose type=\"view\"/>"
                                   "<overview/><overview style=\"small\"/><overview style=\"late\"/></header>"
                                   "<symbols><area></symbols></style_library>"));
    auto header = file.GetHeader();
    // The empty first name is passed over and the next one wins; "Other" comes too late.
    EXPECT_EQ(header->GetName(), u"Town \u0413");
    // Purposes come back sorted, without the empty one and without the second "view".
    EXPECT_EQ(header->GetPurposes(), (std::vector<std::string>{"print", "view"}));
    EXPECT_TRUE(header->HasPurpose("view"));
    EXPECT_FALSE(header->HasPurpose(""));
    // The first overview has no style and is skipped; the first style that is not empty counts, so
    // "late" is ignored.
    EXPECT_EQ(header->GetOverviewStyle(), "small");
    // The same object is returned again, so the header is read once per file object.
    EXPECT_EQ(file.GetHeader(), header);
    const std::string error = ErrorOf([&] { file.GetElements("symbols"); });
    // Only the start is compared, as the position and the parser's wording follow it. rfind with
    // position 0 tests for a prefix.
    EXPECT_EQ(error.rfind("Invalid style library file: default.style. XML Parse Error at (", 0), 0u) << error;
    // A failure leaves nothing cached: asking again fails again.
    EXPECT_EQ(ErrorOf([&] { file.GetElements("symbols"); }), error);
}

TEST(StyleLibraryFile, SectionsReferencesAndElements)
{
    // Declared outside the block so that they outlive the StyleLibraryFile inside it.
    std::shared_ptr<IStyleLibraryElements> symbols, missing;
    std::shared_ptr<IStyleLibraryReferences> refs;
    {
        StyleLibraryFile file(TextFile(
            "<style_library><symbols><area name=\"park\" color=\"#00ff00\"/>text<line name=\"road\">"
            "<inner/><inner2>t</inner2></line></symbols><header/>"
            "<references><include/><include style=\"a\"/><other style=\"x\"/><include/><include style=\"b\"/></references>"
            "</style_library>"));
        symbols = file.GetElements("symbols");
        // A section that is absent gives an empty collection, not null, and that collection is
        // kept for the next request like a real one.
        missing = file.GetElements("media");
        EXPECT_EQ(file.GetElements("media"), missing);
        EXPECT_EQ(file.GetElements("symbols"), symbols);
        refs = file.GetReferences();
        EXPECT_EQ(file.GetHeader()->GetName(), u"");
    }
    // The file object is gone; what it handed out stays valid.
    EXPECT_FALSE(missing->GetCursor()->IsValid());
    std::vector<std::string> includes;
    // Includes without a style and elements of another name are skipped, which leaves "a" and "b"
    // in document order.
    for (auto c = refs->GetCursor(); c->IsValid(); c->MoveNext())
        includes.push_back(c->Get());
    EXPECT_EQ(includes, (std::vector<std::string>{"a", "b"}));

    auto cursor = symbols->GetCursor();
    // The clone keeps its own position: it stays on the first element while the original moves on,
    // and equality compares positions.
    auto clone = cursor->Clone();
    EXPECT_TRUE(cursor->IsEqual(*clone));
    auto area = cursor->Get();
    // Asking twice without moving returns the same element object.
    EXPECT_EQ(cursor->Get(), area);
    EXPECT_EQ(area->GetName(), "area");
    EXPECT_EQ(area->GetAttribute("color"), "#00ff00");
    // A missing attribute reads as an empty string, so it cannot be told from an empty one this
    // way.
    EXPECT_EQ(area->GetAttribute("width"), "");
    EXPECT_FALSE(area->HasChildren());
    EXPECT_EQ(area->GetText(), "");
    // The loose "text" between the two elements is stepped over; the cursor stops at elements
    // only.
    EXPECT_TRUE(cursor->MoveNext());
    EXPECT_FALSE(cursor->IsEqual(*clone));
    auto line = cursor->Get();
    EXPECT_TRUE(line->HasChildren());
    EXPECT_EQ(Names(line->GetChildren()), (std::vector<std::string>{"inner", "inner2"}));
    auto kids = line->GetChildren();
    kids->MoveNext();
    EXPECT_EQ(kids->Get()->GetText(), "t");
    // The false result means the cursor has just passed the last element.
    EXPECT_FALSE(cursor->MoveNext());
    EXPECT_EQ(Names(clone), (std::vector<std::string>{"area", "line"}));
}

TEST(StyleLibraryFile, DeepNestingIsAnErrorNotACrash)
{
    std::string text = "<style_library><header/><symbols>";
    // Deep enough to exhaust the stack of a parser that recurses per element, so the limit has to
    // act before such a parser runs.
    for (int i = 0; i < 100000; ++i)
        text += "<a>";
    text += "</symbols></style_library>";
    StyleLibraryFile file(TextFile(text));
    const std::string error = ErrorOf([&] { file.GetElements("symbols"); });
    EXPECT_EQ(error.rfind("Invalid style library file: default.style. XML Parse Error at (", 0), 0u) << error;

    // 256 open elements (the library and its section included) are read;
    // one more is refused before parsing.
    for (const int depth : {255, 256, 257}) {
        SCOPED_TRACE(depth);
        std::string nested = "<style_library><header/><symbols>";
        // Counting starts at 2 because the library and its section are already open: depth 257
        // adds 255 elements "a".
        for (int i = 2; i < depth; ++i)
            nested += "<a>";
        for (int i = 2; i < depth; ++i)
            nested += "</a>";
        nested += "</symbols></style_library>";
        StyleLibraryFile exact(TextFile(nested));
        const std::string refused = ErrorOf([&] { exact.GetElements("symbols"); });
        if (depth <= 256)
            EXPECT_EQ(refused, "(no error)");
        else
            EXPECT_EQ(refused, "Invalid style library file: default.style. XML Parse Error at (1, 1): Elements nested too deeply");
    }
}

TEST(FileImpl, SeekFromEachOrigin)
{
    // Origins are 0 for the start, 1 for the current place and 2 for the end; 3 is unknown and
    // refused. A refused seek leaves the position alone. With origins 0 and 1 the target must lie
    // below the size, so 4 + 6 in a file of 10 fails, while offset 0 from the end does reach 10.
    struct Case {
        uint32_t size, start;
        int32_t offset;
        int origin;
        uint32_t after;
    } cases[] = {
        {5, 2, 5, 0, 2},   {5, 2, 4, 0, 4},   {5, 2, -1, 0, 2}, {5, 2, 0, 0, 0},
        {10, 4, 3, 1, 7},  {10, 4, 6, 1, 4},  {10, 4, -4, 1, 0}, {10, 4, -5, 1, 4},
        {10, 4, -2, 2, 8}, {10, 4, 1, 2, 4},  {10, 4, 0, 2, 10}, {10, 4, -11, 2, 4},
        {10, 4, 1, 3, 4},
    };
    for (const auto& c : cases) {
        MemoryFile file(unicore::memory_block(std::vector<uint8_t>(c.size)), "f");
        file.Seek(static_cast<int32_t>(c.start), 0);
        // Seek returns the position before the move, whether or not the move succeeds, so Tell is
        // needed to see the outcome.
        EXPECT_EQ(file.Seek(c.offset, c.origin), c.start);
        EXPECT_EQ(file.Tell(), c.after) << c.size << " " << c.offset << " " << c.origin;
    }
    MemoryFile file(unicore::memory_block(std::vector<uint8_t>{1, 2, 3}), "f");
    uint8_t buffer[8] = {};
    // A read past the end is cut to what is left, and at the end it returns 0 without an error.
    EXPECT_EQ(file.Read(buffer, 8), 3u);
    EXPECT_EQ(file.Tell(), 3u);
    EXPECT_EQ(file.Read(buffer, 8), 0u);
}

TEST(MapSymbolReadFile, NamesSizeAndSeekResult)
{
    auto bytes = std::vector<uint8_t>{10, 20, 30, 40, 50};
    // An empty name makes the adapter number its files. The two must be created one straight after
    // the other, as the numbers are expected to be consecutive.
    auto* first = new vxe::MapSymbolReadFile(MemFile(bytes, ""));
    auto* second = new vxe::MapSymbolReadFile(MemFile(bytes, ""));
    const std::u16string a = first->getFileName().c_str(), b = second->getFileName().c_str();
    ASSERT_EQ(a.rfind(u"GlobalStyle_", 0), 0u);
    // "GlobalStyle_" has 12 characters and the number follows it. Only the difference is checked,
    // because the first number depends on what ran before.
    EXPECT_EQ(std::stoul(std::string(b.begin() + 12, b.end())), std::stoul(std::string(a.begin() + 12, a.end())) + 1);
    second->drop();

    auto* named = new vxe::MapSymbolReadFile(MemFile(bytes, "default.style"));
    EXPECT_EQ(std::u16string(named->getFileName().c_str()), u"GlobalStyle_default.style");
    named->drop();

    EXPECT_EQ(first->getSize(), 5);
    // Seeking to 0 from 0 succeeds; a place outside the file does not.
    EXPECT_TRUE(first->seek(0));
    // Seek to 3 and one byte read gives position 4, so the relative move of -4 below lands exactly
    // on 0.
    EXPECT_TRUE(first->seek(3));
    uint8_t byte = 0;
    EXPECT_EQ(first->read(&byte, 1), 1);
    EXPECT_EQ(byte, 40);
    EXPECT_TRUE(first->seek(-4, true));
    EXPECT_EQ(first->getPos(), 0);
    EXPECT_FALSE(first->seek(5));
    EXPECT_FALSE(first->seek(-1, true));
    EXPECT_EQ(first->getPos(), 0);
    first->drop();
}

TEST(DiskFolder, PathsListingAndOpening)
{
    testkit::TempFolder dir;
    ASSERT_FALSE(dir.StdPath().empty());
    // Trailing separators of either kind are trimmed and replaced by one slash; a path of slashes
    // alone keeps a single one.
    EXPECT_EQ(DiskFolder(Wide(dir.StdPath() + "\\\\")).GetPath(), Wide(dir.StdPath() + "/"));
    EXPECT_EQ(DiskFolder(u"///").GetPath(), u"/");
    EXPECT_EQ(ErrorOf([] { DiskFolder(u""); }), "Folder not found: ");
    EXPECT_EQ(ErrorOf([&] { DiskFolder(Wide(dir.StdPath() + "/none")); }),
              "Folder not found: " + dir.StdPath() + "/none");

    const auto text = fixtures::StyleLibraryText("<name>A</name>", "");
    ASSERT_TRUE(fixtures::WriteStyleFolder(dir.StdPath(), text,
                                           {{"b.style", {1}}, {"a.STYLE", {2}}, {"c.png", {3}}, {"xstyle", {4}}}));
    std::filesystem::create_directory(dir.StdPath() + "/d.style");
    auto made = vxe::makeDiskFolder(Wide(dir.StdPath()));
    auto& folder = *made;
    // The extension is matched without regard to case and needs its dot, so "xstyle" is left out,
    // as is the directory d.style. The result is sorted.
    EXPECT_EQ(folder.ListFiles("style"), (std::vector<std::string>{"a.STYLE", "b.style", "default.style"}));
    EXPECT_TRUE(folder.ListFiles("bmp").empty());

    auto file = folder.OpenFile("default.style");
    EXPECT_EQ(file->GetName(), "default.style");
    EXPECT_EQ(StyleLibraryFile(file).GetHeader()->GetName(), u"A");
    EXPECT_EQ(ErrorOf([&] { folder.OpenFile("none.png"); }), "File not found: none.png");
    EXPECT_EQ(ErrorOf([&] { folder.OpenFile("d.style"); }), "File not found: d.style");

    // Names taken from a library never reach outside its folder.
    std::filesystem::create_directory(dir.StdPath() + "/sub");
    // "../default.style" does exist one level above this folder, so its refusal comes from the
    // rule on names and not from a missing file.
    DiskFolder sub(Wide(dir.StdPath() + "/sub"));
    for (const std::string& name : std::vector<std::string>{"../default.style", "..", ".", "", "x/../../c.png", "..\\c.png", std::string("c.png\0", 6)})
        EXPECT_EQ(ErrorOf([&] { sub.OpenFile(name); }), "File not found: " + std::string(name.c_str())) << name;
    // Only the exact names "." and ".." are special: "..." and "..a" are ordinary. The name with a
    // zero byte needs its explicit length, or the string would end at "a".
    const struct {
        std::string name;
        bool plain;
    } names[] = {{"a.png", true}, {"...", true}, {"..a", true}, {".a", true}, {"..", false}, {".", false}, {"", false},
                 {"a/b", false}, {"a\\b", false}, {std::string("a\0b", 3), false}};
    for (const auto& n : names)
        EXPECT_EQ(IsPlainFileName(n.name), n.plain) << n.name;

    // Folder paths are shorter than 260 characters (trailing separators not
    // counted).
    for (const size_t length : {259u, 260u, 261u}) {
        SCOPED_TRACE(length);
        // The added 1 is the slash between the folder and the new name.
        const size_t stem = dir.StdPath().size() + 1;
        // Keeps the unsigned subtraction below from wrapping when the temporary folder's own path
        // is very long.
        ASSERT_LT(stem + 1, length);
        const std::string path = dir.StdPath() + "/" + std::string(length - stem, 'p');
        ASSERT_EQ(path.size(), length);
        // The directory must really exist, or the two longer cases would fail for the wrong
        // reason.
        ASSERT_TRUE(std::filesystem::create_directory(path));
        // With the slash the 259 character path is 260 long and still accepted, which shows that
        // the slash is not counted.
        const std::string error = ErrorOf([&] { DiskFolder(Wide(path + "/")); });
        if (length < 260)
            EXPECT_EQ(error, "(no error)");
        else
            EXPECT_EQ(error, "Folder not found: " + path + "/");
    }
}

TEST(PartFolder, FilesFromTheNamedPartsOfADataFile)
{
    testkit::TempFolder dir;
    fixtures::datafile::part_dir parts;
    const auto style = fixtures::EncodeStyleFile(fixtures::StyleLibraryText("<name>P</name>", ""));
    parts.add("default.style", std::string(style.begin(), style.end()));
    parts.add("pic.png", std::string("\x01\x02\x03", 3));
    parts.add("xstyle", "x");
    const auto built = parts.build();
    const std::vector<uint8_t> bytes(built.begin(), built.end());
    dir.Write("city.dat", bytes);
    unicore::data_file data(Wide(dir.StdPath() + "/city.dat"));
    // The view spans the whole file from offset 0. The folder is declared after data and is
    // therefore destroyed before it.
    auto made = vxe::makeFileDiskFolder(unicore::data_view(data, 0, static_cast<uint32_t>(bytes.size())));
    auto& folder = *made;
    // Unlike the disk folder, this one matches the bare ending of a part's name, so "xstyle" is
    // listed although it has no dot.
    EXPECT_EQ(folder.ListFiles("style"), (std::vector<std::string>{"default.style", "xstyle"}));
    EXPECT_EQ(StyleLibraryFile(folder.OpenFile("default.style")).GetHeader()->GetName(), u"P");
    auto pic = folder.OpenFile("pic.png");
    uint8_t buffer[4] = {};
    EXPECT_EQ(pic->GetSize(), 3u);
    // The file ends with its part: four bytes are asked for, three come back, and nothing of the
    // surrounding data file follows.
    EXPECT_EQ(pic->Read(buffer, 4), 3u);
    EXPECT_EQ(buffer[2], 3);
    EXPECT_EQ(pic->Read(buffer, 4), 0u);
    EXPECT_EQ(ErrorOf([&] { folder.OpenFile("none"); }), "unavailable part requested: none");
}

}  // namespace style_io_test
