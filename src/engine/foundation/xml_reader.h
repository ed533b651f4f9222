#pragma once
// The engine's pull XML reader: loads the whole document, detects its text
// format from a byte-order mark and walks it node by node. Two instances:
// wide (char16_t) and narrow (char).
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/files.h"
#include "engine/foundation/reference_counted.h"
#include "engine/foundation/vxstring.h"

namespace vxe {
namespace vxl {

enum class XmlNodeType : int32_t { None = 0, Element = 1, ElementEnd = 2, Text = 3, Comment = 4, CData = 5, Instruction = 6 };

enum class XmlTextFormat : int32_t { Ascii = 0, Utf8 = 1, Utf16Be = 2, Utf16Le = 3, Utf32Be = 4, Utf32Le = 5 };

// The source of the reader's bytes (not reference-counted).
class IFileReadCallBack {
public:
    virtual ~IFileReadCallBack() = default;
    virtual int32_t read(void* buffer, int32_t sizeToRead) = 0;
    virtual int32_t getSize() const = 0;
};

// Reads through an engine readable file, holding a reference on it.
class CVxXMLFileReadCallBack : public IFileReadCallBack {
public:
    explicit CVxXMLFileReadCallBack(IReadFile* file) : file_(file) { file_->grab(); }
    ~CVxXMLFileReadCallBack() override { file_->drop(); }
    int32_t read(void* buffer, int32_t sizeToRead) override
    {
        return sizeToRead < 0 ? 0 : file_->read(buffer, static_cast<uint32_t>(sizeToRead));
    }
    int32_t getSize() const override { return file_->getSize(); }

private:
    IReadFile* file_;
};

template <class char_type, class super_class>
class IVxXMLReader : public super_class {
public:
    ~IVxXMLReader() override = default;
    virtual bool read() = 0;
    virtual XmlNodeType getNodeType() const = 0;
    virtual uint32_t getAttributeCount() const = 0;
    virtual const char_type* getAttributeName(uint32_t idx) const = 0;
    virtual const char_type* getAttributeValue(const char_type* name) const = 0;
    virtual const char_type* getAttributeValue(uint32_t idx) const = 0;
    virtual const char_type* getAttributeValueOrEmpty(const char_type* name) const = 0;
    virtual int32_t getAttributeValueAsInt(uint32_t idx) const = 0;
    virtual int32_t getAttributeValueAsInt(const char_type* name) const = 0;
    virtual float getAttributeValueAsFloat(uint32_t idx) const = 0;
    virtual float getAttributeValueAsFloat(const char_type* name) const = 0;
    virtual const char_type* getNodeName() const = 0;
    virtual const char_type* getNodeData() const = 0;
    virtual bool isEmptyElement() const = 0;
    virtual XmlTextFormat getSourceFormat() const = 0;
    virtual XmlTextFormat getParserFormat() const = 0;
};

template <class char_type, class super_class>
class CXMLReaderImpl : public IVxXMLReader<char_type, super_class> {
public:
    using string_type = string<char_type>;

    CXMLReaderImpl(IFileReadCallBack* callback, bool deleteCallBack = true);
    ~CXMLReaderImpl() override;

    bool read() override;
    XmlNodeType getNodeType() const override { return currentNodeType_; }
    uint32_t getAttributeCount() const override { return attributeCount_; }
    const char_type* getAttributeName(uint32_t idx) const override;
    const char_type* getAttributeValue(const char_type* name) const override;
    const char_type* getAttributeValue(uint32_t idx) const override;
    const char_type* getAttributeValueOrEmpty(const char_type* name) const override;
    int32_t getAttributeValueAsInt(uint32_t idx) const override;
    int32_t getAttributeValueAsInt(const char_type* name) const override;
    float getAttributeValueAsFloat(uint32_t idx) const override;
    float getAttributeValueAsFloat(const char_type* name) const override;
    const char_type* getNodeName() const override { return nodeName_.c_str(); }
    const char_type* getNodeData() const override { return nodeName_.c_str(); }
    bool isEmptyElement() const override { return isEmptyElement_; }
    XmlTextFormat getSourceFormat() const override { return sourceFormat_; }
    XmlTextFormat getParserFormat() const override { return targetFormat_; }

    struct SAttribute {
        string_type Name;
        string_type Value;
    };

private:
    bool readFile(IFileReadCallBack* callback);
    bool parseCurrentNode();
    bool setText(const char_type* start, const char_type* end);
    void ignoreDefinition();
    void parseComment();
    void parseOpeningXMLElement();
    bool parseClosingXMLElement();
    bool parseCDATA();
    // Sets out to the text with the five named entities replaced.
    void replaceSpecialCharacters(string_type& out, const char_type* begin, const char_type* end) const;
    SAttribute& nextAttribute();
    const SAttribute* getAttributeByName(const char_type* name) const;
    float valueAsFloat(const string_type* value) const;

    uint8_t* textData_ = nullptr;
    const char_type* P_ = nullptr;
    const char_type* textBegin_ = nullptr;
    // textBegin_ + textSize_: a zero character that no scan passes.
    const char_type* textEnd_ = nullptr;
    uint32_t textSize_ = 0;
    XmlNodeType currentNodeType_ = XmlNodeType::None;
    XmlTextFormat sourceFormat_ = XmlTextFormat::Ascii;
    XmlTextFormat targetFormat_ = XmlTextFormat::Ascii;
    string_type nodeName_;
    string_type emptyString_;
    bool isEmptyElement_ = true;
    array<string_type> specialCharacters_;
    // The current element's attributes are the first attributeCount_ slots;
    // the slots after them keep their strings' buffers for the next element.
    array<SAttribute> attributes_;
    uint32_t attributeCount_ = 0;
};

using IXMLReader = IVxXMLReader<char16_t, IReferenceCounted>;
using IXMLReaderUTF8 = IVxXMLReader<char, IReferenceCounted>;

// A wide or narrow reader over the whole file (count 1), null for a null file.
IXMLReader* openXmlReader(IReadFile* file);
IXMLReaderUTF8* openNarrowXmlReader(IReadFile* file);

} // namespace vxl
} // namespace vxe
