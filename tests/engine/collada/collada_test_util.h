#pragma once
// Reading hand-written document snippets in tests.
#include <memory>
#include <string>

#include "engine/collada/collada_root.h"
#include "engine/foundation/files.h"
#include "engine/foundation/xml_reader.h"

namespace colladatest {

using namespace vxe::vxrender::collada;

// A document in memory with a reader over it.
class Doc {
public:
    explicit Doc(std::string text) : text_(std::move(text))
    {
        file_ = vxe::vxl::openMemoryFile(text_.data(), static_cast<int32_t>(text_.size()), vxe::stringw(u"doc.dae"), false);
        xml_ = vxe::vxl::openNarrowXmlReader(file_);
        reader_.reset(new CColladaReader(xml_));
    }
    ~Doc()
    {
        reader_.reset();
        xml_->drop();
        file_->drop();
    }
    Doc(const Doc&) = delete;
    Doc& operator=(const Doc&) = delete;

    CColladaReader& reader() { return *reader_; }
    vxe::vxl::IXMLReaderUTF8* xml() { return xml_; }
    // Moves to the first start tag; false when there is none.
    bool toFirstElement()
    {
        while (reader_->advance())
            if (reader_->kind() == kNodeElement)
                return true;
        return false;
    }
    // Moves to the next node of the given kind whose name (or text) is name.
    bool toNext(int kind, const char* name)
    {
        while (reader_->advance())
            if (reader_->kind() == kind && std::string(reader_->name()) == name)
                return true;
        return false;
    }

private:
    std::string text_;
    vxe::vxl::IReadFile* file_;
    vxe::vxl::IXMLReaderUTF8* xml_;
    std::unique_ptr<CColladaReader> reader_;
};

// Reads the snippet's first element as an element of class T (made with a
// null parent and the given arguments).
template <class T, class... Args>
std::unique_ptr<T> readAs(const std::string& text, Args... args)
{
    Doc doc(text);
    std::unique_ptr<T> element(new T(nullptr, args...));
    if (doc.toFirstElement())
        element->read(doc.reader());
    return element;
}

inline std::unique_ptr<CColladaRoot> readDocument(const std::string& text)
{
    Doc doc(text);
    return readColladaDocument(doc.xml());
}

inline std::string str(const vxe::stringc& s) { return std::string(s.c_str()); }

} // namespace colladatest
