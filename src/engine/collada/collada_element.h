#pragma once
// The element framework of the COLLADA document model: every element class
// reads its attributes, then hands each child element to readElement by
// name; a child it knows becomes a child object, every other child is
// skipped whole. Nothing is resolved while reading: references stay text.
#include <cstring>
#include <memory>
#include <vector>

#include "engine/collada/collada_reader.h"
#include "engine/numbers/softfloat.h"

namespace vxe {
namespace vxrender {
namespace collada {

struct SColladaAsset;
class CColladaExtra;
class CColladaTechnique;

template <class T>
using owned_list = std::vector<std::unique_ptr<T>>;

class CColladaElement {
public:
    explicit CColladaElement(CColladaElement* parentElement) : parent(parentElement) {}
    CColladaElement(const CColladaElement&) = delete;
    CColladaElement& operator=(const CColladaElement&) = delete;
    virtual ~CColladaElement();

    // Reads the whole element on whose start tag the reader stands.
    virtual void read(CColladaReader& reader);
    virtual void readAttributes(CColladaReader& reader);
    // Walks the content up to the end tag named endName.
    virtual void readContent(CColladaReader& reader, const char* endName);
    virtual void readElement(CColladaReader& reader, const char* elementName);

    CColladaElement* parent;
    string id;   // "id", else "sid", else "name"
    string name; // "name"
    std::unique_ptr<SColladaAsset> asset;
};

class CColladaElementWithExtra : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaElementWithExtra() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CColladaExtra> extras;
};

// Elements with a common technique. The common technique's children go to
// readCommonElement; the base skips them.
class CColladaTechElement : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaTechElement() override;
    void readElement(CColladaReader& reader, const char* elementName) override;
    virtual void readTechniqueCommon(CColladaReader& reader, const char* endName);
    virtual void readCommonElement(CColladaReader& reader, const char* elementName);

    owned_list<CColladaTechnique> techniques;
};

class CColladaTechElementWithExtra : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaTechElementWithExtra() override;
    void readElement(CColladaReader& reader, const char* elementName) override;
    virtual void readTechniqueCommon(CColladaReader& reader, const char* endName);
    virtual void readCommonElement(CColladaReader& reader, const char* elementName);

    owned_list<CColladaTechnique> techniques;
};

// Base of the twelve library classes.
class CColladaLibrary : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
};

// A library of one item kind: each item element is read and appended.
template <class Item>
class TColladaLibrary : public CColladaLibrary {
public:
    TColladaLibrary(CColladaElement* parentElement, const char* itemElementName)
        : CColladaLibrary(parentElement), itemName_(itemElementName)
    {
    }
    void readElement(CColladaReader& reader, const char* elementName) override
    {
        if (std::strcmp(elementName, itemName_) == 0) {
            std::unique_ptr<Item> item(new Item(this));
            item->read(reader);
            items.push_back(std::move(item));
            return;
        }
        CColladaElementWithExtra::readElement(reader, elementName);
    }

    owned_list<Item> items;

private:
    const char* itemName_;
};

// One "param" element.
struct SColladaParam {
    enum Type : int { Other = 0, Float = 1, Int = 2, UInt = 3, Bool = 4 };
    SColladaParam() = default;
    explicit SColladaParam(CColladaReader& reader);

    string sid;
    string name;
    string semantic;
    string value; // the text, read only for type Other
    int type = Other;
};

// One number with a scoped id.
struct SColladaFloatValue {
    SColladaFloatValue() = default;
    explicit SColladaFloatValue(CColladaReader& reader) { read(reader); }
    void read(CColladaReader& reader);

    string sid;
    float value = 0.0f;
};

// A colour with a scoped id: up to four numbers.
struct SColladaColorValue {
    void read(CColladaReader& reader);

    string sid;
    float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    int count = 0;
};

class CColladaTechnique : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    string profile;
    string xmlns;
    std::vector<SColladaParam> params;
};

class CColladaExtra : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaExtra() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    string type;
    owned_list<CColladaTechnique> techniques;
};

// The descriptive "asset" block any element may carry.
struct SColladaAsset {
    enum UpAxis : int { YUp = 0, ZUp = 1, XUp = 2 };
    // Reads the whole "asset" element on whose start tag the reader stands.
    explicit SColladaAsset(CColladaReader& reader);

    string author;
    string authoringTool;
    string comments;
    string copyright;
    string sourceData;
    string created;
    string modified;
    string keywords;
    string revision;
    string subject;
    string title;
    fixed unitScale = fixed::fromInt(1);
    int upAxis = YUp;
};

// Creates a child of type T with the given parent, reads it and appends it.
template <class T, class List, class... Args>
T* readInto(List& list, CColladaReader& reader, CColladaElement* parentElement, Args... args)
{
    std::unique_ptr<T> child(new T(parentElement, args...));
    T* raw = child.get();
    child->read(reader);
    list.push_back(std::move(child));
    return raw;
}

// Stores a single child the first time; a repeated element is skipped.
template <class T, class Field, class... Args>
void readOnce(Field& field, CColladaReader& reader, CColladaElement* parentElement, Args... args)
{
    if (field) {
        skipElement(reader);
        return;
    }
    field.reset(new T(parentElement, args...));
    field->read(reader);
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
