/*
 * Reads style libraries, which are UTF-16 XML, from a disk folder or from the named parts of one
 * data view, and hands out their header, references and sections. The folders open IFile objects
 * that share one position logic over different readers. StyleLibraryFile checks the start of a
 * file at once, but converts and parses the text only when a request needs it and then keeps the
 * results. Elements and cursors are thin views into that parsed tree. The kept results are filled
 * without a lock, so one StyleLibraryFile must be used by one thread at a time. MapSymbolReadFile
 * presents an IFile to the engine through the engine's own file interface.
 */
#include "stylelib/style_io.h"

#include <tinyxml.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

#include "unicore/exception.h"
#include "unicore/text_conv.h"

namespace Map {
namespace Symbol {
namespace IO {

namespace {

const char kRoot[] = "style_library";
const char kHeader[] = "header";
const char kReferences[] = "references";
const char kInclude[] = "include";
const char kStyle[] = "style";
const char kName[] = "name";
const char kPurpose[] = "purpose";
const char kType[] = "type";
const char kOverview[] = "overview";

// Deeper nesting than this is refused before parsing: the XML reader
// descends recursively and must not run out of stack on a hostile file.
const int kMaxNesting = 256;

std::string Utf8Path(const std::u16string& path) { return unicore::Utf16ToUtf8(path); }

// Takes a null node, so the root of a document that has none can be passed straight in.
const TiXmlElement* FirstChild(const TiXmlNode* node, const char* name)
{
    return node ? node->FirstChildElement(name) : nullptr;
}

// The deepest element nesting of the text, comments, declarations and
// character data skipped. Tags that never close only make it larger.
int NestingDepth(const std::string& text)
{
    int depth = 0, deepest = 0;
    size_t i = 0;
    const size_t n = text.size();
    // An opening tag adds a level, a closing tag removes one and a self-closing tag changes
    // nothing: "<a><b/></a>" goes 1, 1, 0 and gives 1.
    while ((i = text.find('<', i)) != std::string::npos) {
        if (text.compare(i, 4, "<!--") == 0) {
            size_t end = text.find("-->", i + 4);
            // An unclosed comment contains the rest of the text, so there is nothing left to
            // count; the same goes for character data below.
            if (end == std::string::npos)
                break;
            i = end + 3;
        } else if (text.compare(i, 9, "<![CDATA[") == 0) {
            size_t end = text.find("]]>", i + 9);
            if (end == std::string::npos)
                break;
            i = end + 3;
        } else if (i + 1 < n && text[i + 1] == '/') {
            --depth;
            ++i;
        } else if (i + 1 < n && (text[i + 1] == '!' || text[i + 1] == '?')) {
            ++i;
        } else {
            size_t end = text.find('>', i);
            // A tag cut off by the end of the text counts as opened; i then becomes n and the next
            // search ends the loop.
            if (end == std::string::npos)
                end = n;
            if (!(end > i && end < n && text[end - 1] == '/')) {
                ++depth;
                deepest = std::max(deepest, depth);
            }
            i = end;
        }
    }
    return deepest;
}

void ParseInto(TiXmlDocument& doc, const std::string& text)
{
    if (NestingDepth(text) > kMaxNesting)
        throw XmlParseErrorException(1, 1, "Elements nested too deeply");
    // The callers pass text already converted to UTF-8, so the encoding is set here and the one
    // named in the XML declaration is not used.
    doc.Parse(text.c_str(), nullptr, TIXML_ENCODING_UTF8);
    if (doc.Error())
        throw XmlParseErrorException(doc.ErrorRow(), doc.ErrorCol(), doc.ErrorDesc() ? doc.ErrorDesc() : "");
}

class Element : public IStyleLibraryElement {
public:
    Element(std::shared_ptr<StyleLibraryDocument> doc, const TiXmlElement* element)
        : doc_(std::move(doc)), element_(element)
    {
    }
    std::string GetName() const override { return element_->Value(); }
    bool HasChildren() const override { return element_->FirstChildElement() != nullptr; }
    std::shared_ptr<ElementCursor> GetChildren() const override;
    std::string GetText() const override
    {
        // TinyXML returns text only when the first child node is text; an element that starts with
        // a child element or a comment reads as empty.
        const char* text = element_->GetText();
        return text ? text : "";
    }
    std::string GetAttribute(const std::string& name) const override
    {
        // A missing attribute and an empty one look the same to the caller.
        const char* value = element_->Attribute(name.c_str());
        return value ? value : "";
    }

private:
    // The document owns its nodes, so this reference is what keeps element_ valid after the
    // StyleLibraryFile is gone.
    std::shared_ptr<StyleLibraryDocument> doc_;
    const TiXmlElement* element_;
};

class ElementCursorImpl : public ElementCursor {
public:
    ElementCursorImpl(std::shared_ptr<StyleLibraryDocument> doc, const TiXmlElement* element)
        : doc_(std::move(doc)), element_(element)
    {
    }
    bool IsValid() const override { return element_ != nullptr; }
    std::shared_ptr<IStyleLibraryElement> Get() override
    {
        if (!element_)
            return nullptr;
        // Repeated calls at one position give the same object, until MoveNext lets go of it.
        if (!made_)
            made_ = std::make_shared<Element>(doc_, element_);
        return made_;
    }
    bool MoveNext() override
    {
        if (element_)
            element_ = element_->NextSiblingElement();
        made_.reset();
        return IsValid();
    }
    // The copy starts at the same element and then moves on its own.
    std::shared_ptr<ElementCursor> Clone() const override { return std::make_shared<ElementCursorImpl>(*this); }
    bool IsEqual(const ElementCursor& other) const override
    {
        // Cursors are equal when they stand on the same node, so two that have run off the end are
        // equal whatever list they came from.
        auto* o = dynamic_cast<const ElementCursorImpl*>(&other);
        return o && o->element_ == element_;
    }

private:
    std::shared_ptr<StyleLibraryDocument> doc_;
    const TiXmlElement* element_;
    std::shared_ptr<IStyleLibraryElement> made_;
};

// Defined here because it needs ElementCursorImpl complete. An element without children gives a
// cursor that is invalid from the start.
std::shared_ptr<ElementCursor> Element::GetChildren() const
{
    return std::make_shared<ElementCursorImpl>(doc_, element_->FirstChildElement());
}

class Elements : public IStyleLibraryElements {
public:
    // first may be null, for a missing or empty section; its cursors are then invalid at once.
    Elements(std::shared_ptr<StyleLibraryDocument> doc, const TiXmlElement* first) : doc_(std::move(doc)), first_(first) {}
    std::shared_ptr<ElementCursor> GetCursor() const override { return std::make_shared<ElementCursorImpl>(doc_, first_); }

private:
    std::shared_ptr<StyleLibraryDocument> doc_;
    const TiXmlElement* first_;
};

// Returns e itself or the next include that has a style attribute, or null. Every element given to
// a ReferenceCursorImpl must come through here, because its Get makes a string of the attribute
// without testing for null.
const TiXmlElement* UsableInclude(const TiXmlElement* e)
{
    while (e && !e->Attribute(kStyle))
        e = e->NextSiblingElement(kInclude);
    return e;
}

class ReferenceCursorImpl : public StringCursor {
public:
    ReferenceCursorImpl(std::shared_ptr<StyleLibraryDocument> doc, const TiXmlElement* element)
        : doc_(std::move(doc)), element_(element)
    {
    }
    bool IsValid() const override { return element_ != nullptr; }
    std::string Get() override { return element_ ? element_->Attribute(kStyle) : std::string(); }
    bool MoveNext() override
    {
        // Includes without a style are stepped over: of "a", none, "b" the cursor shows "a" and
        // then "b".
        if (element_)
            element_ = UsableInclude(element_->NextSiblingElement(kInclude));
        return IsValid();
    }
    std::shared_ptr<StringCursor> Clone() const override { return std::make_shared<ReferenceCursorImpl>(*this); }
    bool IsEqual(const StringCursor& other) const override
    {
        auto* o = dynamic_cast<const ReferenceCursorImpl*>(&other);
        return o && o->element_ == element_;
    }

private:
    std::shared_ptr<StyleLibraryDocument> doc_;
    const TiXmlElement* element_;
};

class References : public IStyleLibraryReferences {
public:
    References(std::shared_ptr<StyleLibraryDocument> doc, const TiXmlElement* first) : doc_(std::move(doc)), first_(first) {}
    std::shared_ptr<StringCursor> GetCursor() const override { return std::make_shared<ReferenceCursorImpl>(doc_, first_); }

private:
    std::shared_ptr<StyleLibraryDocument> doc_;
    const TiXmlElement* first_;
};

// Copies everything it needs into strings and keeps no pointer into the XML, because GetHeader may
// build it from a temporary document that is gone when it returns.
class Header : public IStyleLibraryHeader {
public:
    explicit Header(const TiXmlElement* header)
    {
        for (const TiXmlElement* e = header->FirstChildElement(); e; e = e->NextSiblingElement()) {
            const std::string tag = e->Value();
            if (tag == kName) {
                // The first name that is not empty and converts is kept. Text that is not valid
                // UTF-8 is passed over, so a bad name does not make the library unreadable and a
                // later name element can still supply one.
                if (name_.empty() && e->GetText()) {
                    try {
                        name_ = unicore::Utf8ToUtf16(e->GetText());
                    } catch (const unicore::exception&) {
                    }
                }
            } else if (tag == kPurpose) {
                const char* type = e->Attribute(kType);
                if (type && *type)
                    purposes_.emplace_back(type);
            } else if (tag == kOverview) {
                const char* style = e->Attribute(kStyle);
                // As with the name, the first style that is not empty is kept.
                if (overview_.empty() && style)
                    overview_ = style;
            }
        }
        // HasPurpose does a binary search, so the list must stay sorted; sorting also brings
        // duplicates together for unique. "b", "a", "b" becomes "a", "b".
        std::sort(purposes_.begin(), purposes_.end());
        purposes_.erase(std::unique(purposes_.begin(), purposes_.end()), purposes_.end());
    }
    std::u16string GetName() const override { return name_; }
    std::vector<std::string> GetPurposes() const override { return purposes_; }
    bool HasPurpose(const std::string& purpose) const override
    {
        return std::binary_search(purposes_.begin(), purposes_.end(), purpose);
    }
    std::string GetOverviewStyle() const override { return overview_; }

private:
    std::u16string name_;
    std::vector<std::string> purposes_;
    std::string overview_;
};

} // namespace

FolderNotFoundException::FolderNotFoundException(const std::u16string& path)
    : std::runtime_error("Folder not found: " + Core::ToNarrowString(path.c_str()))
{
}

FileNotFoundException::FileNotFoundException(const std::string& name) : std::runtime_error("File not found: " + name) {}

InvalidStyleLibraryFileException::InvalidStyleLibraryFileException(const std::string& fileName, const std::string& detail)
    : std::runtime_error("Invalid style library file: " + fileName + (detail.empty() ? std::string() : ". " + detail))
{
}

XmlParseErrorException::XmlParseErrorException(int row, int column, const std::string& description)
    : StyleLibraryFormatException("XML Parse Error at (" + std::to_string(row) + ", " + std::to_string(column) + "): " + description)
{
}

// DiskFolder appends the name to its path, so separators and the dot names are refused to keep the
// result inside the folder. The length 3 is given because the set itself contains a zero
// character, which would otherwise end the literal; in a name it would cut the path short.
bool IsPlainFileName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// ---- files ------------------------------------------------------------------

namespace {
// Positions and sizes are 32 bits wide here, so a larger file reports 0xFFFFFFFF bytes.
uint32_t ClampSize(uint64_t size) { return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(size); }
uint32_t SizeOf(const unicore::file_read_win32<unicore::ThreadModeSingle>& r) { return ClampSize(r.file_size()); }
uint32_t SizeOf(const unicore::data_view& v) { return v.length(); }
uint32_t SizeOf(const unicore::memory_block& m) { return m.size(); }
uint32_t ReadAt(const unicore::file_read_win32<unicore::ThreadModeSingle>& r, uint32_t p, void* b, uint32_t n)
{
    return r.read_at(p, b, n);
}
uint32_t ReadAt(const unicore::data_view& v, uint32_t p, void* b, uint32_t n) { return v.read(p, b, n); }
uint32_t ReadAt(const unicore::memory_block& m, uint32_t p, void* b, uint32_t n)
{
    // Besides ending the read, this keeps the subtraction below from wrapping. With 10 bytes,
    // position 8 and a count of 5, two bytes are copied.
    if (p >= m.size())
        return 0;
    const uint32_t count = std::min(n, m.size() - p);
    std::memcpy(b, m.data() + p, count);
    return count;
}
} // namespace

template <class Reader>
uint32_t FileImpl<Reader>::GetSize() const
{
    return SizeOf(reader_);
}

template <class Reader>
uint32_t FileImpl<Reader>::Read(void* buffer, uint32_t count)
{
    // A count of 0 does not reach the reader. The position moves by what was really read, so a
    // short read is followed by one that continues where it stopped.
    const uint32_t got = count ? ReadAt(reader_, position_, buffer, count) : 0;
    position_ += got;
    return got;
}

// Returns the position before the move, and a target out of range leaves the position alone, so a
// caller sees failure only by asking for the position afterwards.
template <class Reader>
uint32_t FileImpl<Reader>::Seek(int32_t offset, int origin)
{
    const uint32_t before = position_;
    const int64_t size = GetSize();
    if (origin == 0) {
        // The end itself is refused here but allowed from origin 2: in a file of 100 bytes
        // Seek(100, 0) does nothing, while Seek(0, 2) moves to 100.
        if (offset >= 0 && offset < size)
            position_ = static_cast<uint32_t>(offset);
    } else if (origin == 1) {
        // Negative offsets work by unsigned wrapping. From 10, an offset of -4 gives 6; -20 gives
        // 0xFFFFFFF6, which is normally not below the size and so is ignored.
        const uint32_t target = position_ + static_cast<uint32_t>(offset);
        if (target < size)
            position_ = target;
    } else if (origin == 2) {
        if (offset <= 0 && size + offset >= 0)
            position_ = static_cast<uint32_t>(size + offset);
    }
    return before;
}

// The member bodies are in this source file, so other sources can link only with the readers
// listed here. A new reader needs a line here and its own SizeOf and ReadAt.
template class FileImpl<unicore::file_read_win32<unicore::ThreadModeSingle>>;
template class FileImpl<unicore::data_view>;
template class FileImpl<unicore::memory_block>;

// ---- folders ----------------------------------------------------------------

class DiskFolder::Impl {
public:
    std::u16string path;
};

DiskFolder::DiskFolder(const std::u16string& path) : impl_(std::make_unique<Impl>())
{
    if (path.empty())
        throw FolderNotFoundException(path);
    std::u16string p = path;
    // The stored path ends in exactly one slash, which lets OpenFile append a name directly:
    // "lib//" becomes "lib/".
    while (!p.empty() && (p.back() == u'/' || p.back() == u'\\'))
        p.pop_back();
    // The path held nothing but separators, so it means the root, and that is not looked up.
    if (p.empty()) {
        impl_->path = u"/";
        return;
    }
    struct stat st {};
    // The length is tested first, so a path of 260 units or more is refused without a look at the
    // disk. The message shows the path as it was given.
    if (p.size() >= 260 || ::stat(Utf8Path(p).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw FolderNotFoundException(path);
    impl_->path = p + u"/";
}

DiskFolder::~DiskFolder() = default;

const std::u16string& DiskFolder::GetPath() const { return impl_->path; }

std::shared_ptr<IFile> DiskFolder::OpenFile(const std::string& name)
{
    if (!IsPlainFileName(name))
        throw FileNotFoundException(name);
    const std::u16string full = impl_->path + Core::ToWideString(name);
    struct stat st {};
    // Only regular files are opened; a folder of that name counts as not found.
    if (::stat(Utf8Path(full).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw FileNotFoundException(name);
    // Whatever goes wrong while opening is reported as the same exception, so callers handle one
    // type for every failure of this method.
    try {
        return std::make_shared<DiskFile>(unicore::file_read_win32<unicore::ThreadModeSingle>(full), name);
    } catch (...) {
        throw FileNotFoundException(name);
    }
}

// The extension comes without its dot, and ASCII case is ignored: "xml" finds "A.XML". A folder
// that cannot be read gives an empty list, and an error on the way ends the list with the names
// found so far.
std::vector<std::string> DiskFolder::ListFiles(const std::string& extension)
{
    std::vector<std::string> names;
    const std::string suffix = "." + extension;
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    const std::string want = lower(suffix);
    std::error_code ec;
    for (std::filesystem::directory_iterator it(Utf8Path(impl_->path), ec), end; !ec && it != end; it.increment(ec)) {
        // Has its own error code, so an entry that cannot be examined is skipped and does not stop
        // the loop through ec.
        std::error_code fec;
        if (!it->is_regular_file(fec))
            continue;
        const std::string utf8 = it->path().filename().string();
        // The length test comes first, because the subtraction would wrap for a name shorter than
        // the suffix and substr would throw.
        if (utf8.size() < want.size() || lower(utf8.substr(utf8.size() - want.size())) != want)
            continue;
        try {
            // Names are returned in the narrow form that OpenFile takes. One that is not valid
            // UTF-8 is left out.
            names.push_back(Core::ToNarrowString(unicore::Utf8ToUtf16(utf8).c_str()));
        } catch (const unicore::exception&) {
        }
    }
    // Directory order is unspecified; sorting makes the result the same on each run.
    std::sort(names.begin(), names.end());
    return names;
}

template <class View>
FileDiskFolder<View>::FileDiskFolder(const View& view)
{
    // The directory is read once here; later lookups use only parts_.
    TarnData::part_directory dir(view);
    for (const auto& e : dir.entries())
        parts_.emplace(e.name, e.view);
}

template <class View>
std::shared_ptr<IFile> FileDiskFolder<View>::OpenFile(const std::string& name)
{
    auto it = parts_.find(name);
    // A missing part throws unicore::exception, not the FileNotFoundException of DiskFolder, so
    // code that takes either folder has to expect both.
    if (it == parts_.end())
        throw unicore::exception("unavailable part requested: " + name);
    // Each call makes a new file with its own position over the same part.
    return std::make_shared<FileImpl<View>>(it->second, name);
}

template <class View>
std::vector<std::string> FileDiskFolder<View>::ListFiles(const std::string& extension)
{
    std::vector<std::string> names;
    for (const auto& part : parts_)
        if (part.first.size() >= extension.size() &&
            part.first.compare(part.first.size() - extension.size(), extension.size(), extension) == 0)
            names.push_back(part.first);
    return names;
}

template class FileDiskFolder<unicore::data_view>;

// ---- the style-library file -------------------------------------------------

StyleLibraryFile::StyleLibraryFile(std::shared_ptr<IFile> file) : file_(std::move(file))
{
    if (!file_)
        throw InvalidStyleLibraryFileException("<null>", "");
    // The prefix is "<" and the 13 letters of the root tag, 14 in all, so fewer than 42 bytes are
    // refused. That is more than the 36 bytes read below.
    const size_t prefix = 1 + std::strlen(kRoot);
    if (file_->GetSize() < 3 * prefix)
        throw InvalidStyleLibraryFileException(file_->GetName(), "Too short");
    // Room for 18 units and a closing zero. The 14 units of the tag must lie whole within these
    // 18, so it has to start in the first five; a byte order mark fits before it, a full XML
    // declaration does not.
    char16_t units[19] = {};
    file_->Seek(0, 0);
    // The bytes go straight into UTF-16 units, so a file in 8-bit text or in the other byte order
    // does not show the tag and is refused.
    const uint32_t got = file_->Read(units, 36);
    // Counts whole units only, and the limit of 18 keeps the zero inside the array.
    units[std::min<uint32_t>(got / 2, 18)] = 0;
    const std::string head = Core::ToNarrowString(units);
    if (head.find(std::string("<") + kRoot) == std::string::npos)
        throw InvalidStyleLibraryFileException(file_->GetName(), "Root tag not found");
}

StyleLibraryFile::~StyleLibraryFile() = default;

std::string StyleLibraryFile::GetFileName() const { return file_->GetName(); }

const std::string& StyleLibraryFile::Text()
{
    if (textMade_)
        return text_;
    // An odd last byte cannot form a unit and is dropped.
    const uint32_t size = file_->GetSize() & ~1u;
    std::u16string units(size / 2, u'\0');
    file_->Seek(0, 0);
    uint32_t done = 0;
    // Read may return less than asked, so it is repeated until the size is reached or nothing more
    // comes; units is then cut to what arrived.
    while (done < size) {
        const uint32_t got = file_->Read(reinterpret_cast<char*>(&units[0]) + done, size - done);
        if (got == 0)
            break;
        done += got;
    }
    units.resize(done / 2);
    // The text runs from after a byte order mark to the first zero unit, so zero padding at the
    // end does not reach the parser. For a mark, "<", "a" and two zeros, start is 1, end is 3 and
    // two units remain.
    size_t start = !units.empty() && units[0] == u'\xFEFF' ? 1 : 0;
    size_t end = units.find(u'\0', start);
    if (end == std::u16string::npos)
        end = units.size();
    text_ = unicore::Utf16ToUtf8(units.substr(start, end - start));
    // Set only after the conversion succeeded; if that throws, the next call reads the file again.
    textMade_ = true;
    return text_;
}

const std::shared_ptr<StyleLibraryDocument>& StyleLibraryFile::Document()
{
    if (document_)
        return document_;
    try {
        auto doc = std::make_shared<TiXmlDocument>();
        ParseInto(*doc, Text());
        const TiXmlElement* root = doc->RootElement();
        if (!root || std::strcmp(root->Value(), kRoot) != 0)
            throw StyleLibraryFormatException("Root tag not found");
        // Stored only after the parse and the root check, so a bad file throws again at each call
        // and never leaves a half-usable tree behind.
        document_ = doc;
    } catch (const std::exception& e) {
        // Errors of the conversion, the parser and the root check all leave here as one type that
        // names the file.
        throw InvalidStyleLibraryFileException(file_->GetName(), e.what());
    }
    return document_;
}

std::shared_ptr<IStyleLibraryHeader> StyleLibraryFile::GetHeader()
{
    if (header_)
        return header_;
    // A tree that is already parsed is used; otherwise the header is read without parsing the rest
    // of the file.
    if (document_) {
        const TiXmlElement* header = FirstChild(document_->RootElement(), kHeader);
        if (!header)
            throw InvalidStyleLibraryFileException(file_->GetName(), "<header> section is required");
        header_ = std::make_shared<Header>(header);
        return header_;
    }
    const std::string& text = Text();
    // The closing tag is searched for literally, so this path needs it written without a space
    // before the bracket.
    const std::string close = std::string("</") + kHeader + ">";
    const size_t at = text.find(close);
    if (at == std::string::npos)
        throw InvalidStyleLibraryFileException(file_->GetName(), "");
    TiXmlDocument small;
    try {
        // Cuts the text after the header and closes the root by hand:
        // "<style_library><header>...</header><items>..." becomes a complete small document.
        // Errors further on in the file therefore do not show until Document parses it whole.
        ParseInto(small, text.substr(0, at + close.size()) + "</" + kRoot + ">");
    } catch (const std::exception& e) {
        throw InvalidStyleLibraryFileException(file_->GetName(), e.what());
    }
    const TiXmlElement* header = FirstChild(small.RootElement(), kHeader);
    if (!header)
        throw InvalidStyleLibraryFileException(file_->GetName(), "<header> section is required");
    header_ = std::make_shared<Header>(header);
    return header_;
}

std::shared_ptr<IStyleLibraryReferences> StyleLibraryFile::GetReferences()
{
    if (references_)
        return references_;
    const auto& doc = Document();
    const TiXmlElement* refs = FirstChild(doc->RootElement(), kReferences);
    // A library without references gets an empty list, not an error as with the header. The first
    // include is filtered here, the following ones by the cursor.
    references_ = std::make_shared<References>(doc, refs ? UsableInclude(refs->FirstChildElement(kInclude)) : nullptr);
    return references_;
}

std::shared_ptr<IStyleLibraryElements> StyleLibraryFile::GetElements(const std::string& section)
{
    // Lists are kept by section name. A missing section is kept as well, as an empty list, so
    // callers need no null test. If a section occurs twice, the first one counts.
    auto it = sections_.find(section);
    if (it != sections_.end())
        return it->second;
    const auto& doc = Document();
    const TiXmlElement* s = FirstChild(doc->RootElement(), section.c_str());
    auto list = std::make_shared<Elements>(doc, s ? s->FirstChildElement() : nullptr);
    sections_.emplace(section, list);
    return list;
}

} // namespace IO
} // namespace Symbol
} // namespace Map

namespace vxe {

namespace {
// Atomic because adapters are made at the first use of a texture, which may happen on different
// threads.
std::atomic<uint32_t> g_namelessFiles{0};
}

std::shared_ptr<Map::Symbol::IO::IFolder> makeDiskFolder(const std::u16string& path)
{
    return std::make_shared<Map::Symbol::IO::DiskFolder>(path);
}

std::shared_ptr<Map::Symbol::IO::IFolder> makeFileDiskFolder(const unicore::data_view& view)
{
    return std::make_shared<Map::Symbol::IO::PartFolder>(view);
}

MapSymbolReadFile::MapSymbolReadFile(std::shared_ptr<Map::Symbol::IO::IFile> file) : file_(std::move(file))
{
    std::string name = "GlobalStyle_";
    const std::string own = file_->GetName();
    // A picture held inline in the library has an empty name, so it gets a number to tell it from
    // the others: the first becomes "GlobalStyle_1".
    name += own.empty() ? std::to_string(++g_namelessFiles) : own;
    // Each byte becomes one unit. Going through unsigned char keeps byte 0xE9 at 0x00E9; a signed
    // char would widen it to 0xFFE9.
    for (unsigned char c : name)
        name_.append(static_cast<char16_t>(c));
}

int32_t MapSymbolReadFile::read(void* buffer, uint32_t sizeToRead)
{
    // The engine's interface uses signed 32-bit numbers, so values above 0x7FFFFFFF are cut to
    // that, here and in getSize.
    return static_cast<int32_t>(std::min<uint32_t>(file_->Read(buffer, sizeToRead), 0x7FFFFFFF));
}

bool MapSymbolReadFile::seek(int32_t finalPos, bool relativeMovement)
{
    // Worked out in 64 bits so the sum cannot overflow. Seek does not report a refused move, so
    // success means that the position afterwards equals the target: at 10 of 100 bytes, a relative
    // move of -20 aims at -10, stays at 10 and gives false.
    const int64_t target = relativeMovement ? int64_t(file_->Tell()) + finalPos : int64_t(finalPos);
    file_->Seek(finalPos, relativeMovement ? 1 : 0);
    return target >= 0 && int64_t(file_->Tell()) == target;
}

int32_t MapSymbolReadFile::getSize() const
{
    return static_cast<int32_t>(std::min<uint32_t>(file_->GetSize(), 0x7FFFFFFF));
}

int32_t MapSymbolReadFile::getPos() const { return static_cast<int32_t>(file_->Tell()); }

} // namespace vxe
