/*
 * Declares the writer interface and its one implementation here, which streams to an IWriteFile.
 * Call writeXMLHeader first, then nest writeElement and writeClosingTag, with writeText between
 * them. Line breaks between elements are up to the caller through writeLineBreak; only the header
 * adds its own.
 */
#pragma once
// The engine's streaming XML writer: UTF-16 little-endian text, escaped
// values and tab indentation by nesting depth.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/files.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"

namespace vxe {
namespace vxl {

class IXMLWriter : public virtual IReferenceCounted {
public:
    virtual void writeXMLHeader() = 0;
    // Takes any number of attributes as parallel arrays. With empty set, the element is complete
    // and must get no writeClosingTag, as it did not raise the indentation.
    virtual void writeElement(const char16_t* name, bool empty, const array<stringw>& names,
                              const array<stringw>& values) = 0;
    // Takes up to five attributes; a pair with a null name or value is left out.
    virtual void writeElement(const char16_t* name, bool empty = false, const char16_t* attr1Name = nullptr,
                              const char16_t* attr1Value = nullptr, const char16_t* attr2Name = nullptr,
                              const char16_t* attr2Value = nullptr, const char16_t* attr3Name = nullptr,
                              const char16_t* attr3Value = nullptr, const char16_t* attr4Name = nullptr,
                              const char16_t* attr4Value = nullptr, const char16_t* attr5Name = nullptr,
                              const char16_t* attr5Value = nullptr) = 0;
    virtual void writeComment(const char16_t* comment) = 0;
    // Lowers the indentation by one level and writes the given name as it is; it is not compared
    // with the name of the open element.
    virtual void writeClosingTag(const char16_t* name) = 0;
    virtual void writeText(const char16_t* text) = 0;
    virtual void writeLineBreak() = 0;
};

class CXMLWriter : public IXMLWriter {
public:
    explicit CXMLWriter(IWriteFile* file);
    ~CXMLWriter() override;

    void writeXMLHeader() override;
    void writeElement(const char16_t* name, bool empty, const array<stringw>& names,
                      const array<stringw>& values) override;
    void writeElement(const char16_t* name, bool empty = false, const char16_t* attr1Name = nullptr,
                      const char16_t* attr1Value = nullptr, const char16_t* attr2Name = nullptr,
                      const char16_t* attr2Value = nullptr, const char16_t* attr3Name = nullptr,
                      const char16_t* attr3Value = nullptr, const char16_t* attr4Name = nullptr,
                      const char16_t* attr4Value = nullptr, const char16_t* attr5Name = nullptr,
                      const char16_t* attr5Value = nullptr) override;
    void writeComment(const char16_t* comment) override;
    void writeClosingTag(const char16_t* name) override;
    void writeText(const char16_t* text) override;
    void writeLineBreak() override;

    int32_t getTabs() const { return tabs_; }

private:
    void writeRaw(const char16_t* text, uint32_t count);
    void writeRaw(const char16_t* text);
    void writeAttribute(const char16_t* name, const char16_t* value);
    void writeTabs();
    // The indentation, '<' and the name of a start tag, and its end: " />"
    // for an empty element, else '>' and one more level of indentation.
    void beginStartTag(const char16_t* name);
    void endStartTag(bool empty);

    // Grabbed in the constructor and dropped in the destructor; may be null.
    IWriteFile* file_;
    // Number of non-empty elements still open, which is also the number of tabs before the next
    // start tag.
    int32_t tabs_ = 0;
    // True while the last thing written was text or a comment; keeps writeClosingTag from
    // indenting.
    bool textWrittenLast_ = false;
};

} // namespace vxl
} // namespace vxe
