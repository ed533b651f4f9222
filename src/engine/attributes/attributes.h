/*
 * Declares the abstract attribute set that callers use and the one class that implements it. A
 * macro list names the kinds that take a single value and is expanded twice, as pure virtual
 * methods in the interface and as overrides in the class, so the two cannot drift apart. Binary
 * data and enumerations need further parameters and are declared by hand. Methods taking a name
 * act on the first attribute of that name, and those taking an index count from 0 in the order of
 * adding.
 */
#pragma once
// The attribute set: an ordered list of named, typed attributes that engine
// objects fill and read in whatever shape they want, with an XML form.
#include <cstdint>

#include "engine/attributes/numbers_attribute.h"
#include "engine/foundation/xml_reader.h"
#include "engine/foundation/xml_writer.h"

namespace vxe {
namespace vxl {

// The five operations of one kind K: addK, setK, setKAt, getK, getKAt.
#define VXE_ATTRIBUTE_KIND_OPERATIONS(K, ValueT, ParamT, VIRT, BODY)                                                   \
    virtual void add##K(const char* name, ParamT value) VIRT;                                                          \
    virtual void set##K(const char* name, ParamT value) VIRT;                                                          \
    virtual void set##K##At(uint32_t index, ParamT value) VIRT;                                                        \
    virtual ValueT get##K(const char* name) VIRT;                                                                      \
    virtual ValueT get##K##At(uint32_t index) VIRT;

// One line per kind: the name used in the methods, the type returned and the type passed in. The
// Int line, for example, yields addInt, setInt, setIntAt, getInt and getIntAt. A new line here
// also needs definitions in the source file, and a branch in readAttributeElement() if the kind is
// to be loaded from XML.
#define VXE_ATTRIBUTE_KINDS(X, VIRT)                                                                                   \
    X(Int, int32_t, int32_t, VIRT, _)                                                                                  \
    X(Float, float, float, VIRT, _)                                                                                    \
    X(String, stringc, const char*, VIRT, _)                                                                           \
    X(StringW, stringw, const char16_t*, VIRT, _)                                                                      \
    X(Bool, bool, bool, VIRT, _)                                                                                       \
    X(Color, SColor32, SColor32, VIRT, _)                                                                              \
    X(ColorF, SColorFloat, SColorFloat, VIRT, _)                                                                       \
    X(Vector3D, vector3d<float>, vector3d<float>, VIRT, _)                                                             \
    X(Position2D, position2di, position2di, VIRT, _)                                                                   \
    X(Rect, recti, recti, VIRT, _)                                                                                     \
    X(Matrix, CMatrix4<float>, const CMatrix4<float>&, VIRT, _)                                                        \
    X(Quaternion, quaternion, quaternion, VIRT, _)                                                                     \
    X(Box3D, box3d<float>, const box3d<float>&, VIRT, _)                                                               \
    X(Plane, plane3d<float>, const plane3d<float>&, VIRT, _)                                                           \
    X(Triangle, triangle3d<float>, const triangle3d<float>&, VIRT, _)                                                  \
    X(Line2D, line2d<float>, line2d<float>, VIRT, _)                                                                   \
    X(Line3D, line3d<float>, line3d<float>, VIRT, _)                                                                   \
    X(TextArray, textArray, textArray, VIRT, _)                                                                        \
    X(Texture, vxr::ITexture*, vxr::ITexture*, VIRT, _)                                                                \
    X(UserPointer, void*, void*, VIRT, _)

// The two endings that the list can put after each declaration: pure for the interface, override
// for the implementation.
#define VXE_PURE = 0
#define VXE_OVERRIDE override

// Reference counted, so holders release a set with drop() instead of deleting it.
class IAttributes : public virtual IReferenceCounted {
public:
    virtual uint32_t count() const = 0;
    // CAttributes answers an index past the end with null here, and with the unknown kind or its
    // name in the kind queries below, so a loop bound that is too high does not read outside the
    // array.
    virtual const char* nameAt(uint32_t index) const = 0;
    virtual AttributeKind kindAt(uint32_t index) const = 0;
    virtual AttributeKind kindOf(const char* name) const = 0;
    virtual const char16_t* kindNameAt(uint32_t index) const = 0;
    virtual const char16_t* kindNameOf(const char* name) const = 0;
    virtual bool contains(const char* name) const = 0;
    // Gives -1 when the name is absent. The result holds only until an attribute before it is
    // removed, for example by setString() with a null text.
    virtual int32_t indexOf(const char* name) const = 0;
    // Releases the set's references; attributes that someone else has grabbed live on outside the
    // set.
    virtual void clear() = 0;
    // Replaces the contents instead of merging into them. A null element name stands for the
    // default one. With currentElementOnly the reader must already be on that element, or the
    // result is false.
    virtual bool readXml(IXMLReader* reader, bool currentElementOnly = false,
                         const char16_t* elementName = nullptr) = 0;
    // Gives false only for a null writer. The element name has to be passed again to readXml() if
    // it is not the default.
    virtual bool writeXml(IXMLWriter* writer, bool withHeader = false, const char16_t* elementName = nullptr) = 0;

    // In CAttributes the add methods always append, even if the name exists; the set methods by
    // name change the first match or append; the set methods by index ignore an index past the
    // end.
    VXE_ATTRIBUTE_KINDS(VXE_ATTRIBUTE_KIND_OPERATIONS, VXE_PURE)

    // Texts copied with their terminator into a buffer of bufferSize
    // characters, cut to fit; only a terminator when the name is absent.
    virtual void getStringInto(const char* name, char* buffer, uint32_t bufferSize) = 0;
    virtual void getStringWInto(const char* name, char16_t* buffer, uint32_t bufferSize) = 0;

    // The same add, set and get rules as for the other kinds, with the size passed separately. A
    // get for an absent attribute leaves the buffer as it was.
    virtual void addBinary(const char* name, const void* data, int32_t count) = 0;
    virtual void setBinary(const char* name, const void* data, int32_t count) = 0;
    virtual void setBinaryAt(uint32_t index, const void* data, int32_t count) = 0;
    virtual void getBinary(const char* name, void* buffer, int32_t maxCount) = 0;
    virtual void getBinaryAt(uint32_t index, void* buffer, int32_t maxCount) = 0;

    // In the enumeration methods that search them, literals is an array of C strings ended by a
    // null pointer; getEnumIndex() gives -1 if it is null.
    virtual void addEnum(const char* name, const char* value, const char* const* literals) = 0;
    virtual void addEnum(const char* name, int32_t index, const char* const* literals) = 0;
    virtual void setEnum(const char* name, const char* value, const char* const* literals) = 0;
    virtual void setEnumAt(uint32_t index, const char* value, const char* const* literals) = 0;
    virtual const char* getEnum(const char* name) = 0;
    virtual const char* getEnumAt(uint32_t index) = 0;
    // The position of the attribute's text in the literals passed here, or -1 if the attribute is
    // absent or its text is not among them.
    virtual int32_t getEnumIndex(const char* name, const char* const* literals) = 0;
    virtual int32_t getEnumIndexAt(uint32_t index, const char* const* literals) = 0;
    // Fills out only if the attribute is an enumeration; otherwise out is left unchanged, so the
    // caller should start with an empty array.
    virtual void getEnumLiterals(const char* name, array<stringc>& out) = 0;
    virtual void getEnumLiteralsAt(uint32_t index, array<stringc>& out) = 0;
};

class CAttributes : public IAttributes {
public:
    // The driver may be null. It is grabbed for the life of the set and handed to each texture
    // attribute that the set creates.
    explicit CAttributes(vxr::IVideoDriver* driver = nullptr);
    ~CAttributes() override;

    uint32_t count() const override { return attributes_.size(); }
    const char* nameAt(uint32_t index) const override;
    AttributeKind kindAt(uint32_t index) const override;
    AttributeKind kindOf(const char* name) const override;
    const char16_t* kindNameAt(uint32_t index) const override;
    const char16_t* kindNameOf(const char* name) const override;
    bool contains(const char* name) const override { return find(name) != nullptr; }
    int32_t indexOf(const char* name) const override;
    void clear() override;
    bool readXml(IXMLReader* reader, bool currentElementOnly = false, const char16_t* elementName = nullptr) override;
    bool writeXml(IXMLWriter* writer, bool withHeader = false, const char16_t* elementName = nullptr) override;

    VXE_ATTRIBUTE_KINDS(VXE_ATTRIBUTE_KIND_OPERATIONS, VXE_OVERRIDE)

    void getStringInto(const char* name, char* buffer, uint32_t bufferSize) override;
    void getStringWInto(const char* name, char16_t* buffer, uint32_t bufferSize) override;

    void addBinary(const char* name, const void* data, int32_t count) override;
    void setBinary(const char* name, const void* data, int32_t count) override;
    void setBinaryAt(uint32_t index, const void* data, int32_t count) override;
    void getBinary(const char* name, void* buffer, int32_t maxCount) override;
    void getBinaryAt(uint32_t index, void* buffer, int32_t maxCount) override;

    void addEnum(const char* name, const char* value, const char* const* literals) override;
    void addEnum(const char* name, int32_t index, const char* const* literals) override;
    void setEnum(const char* name, const char* value, const char* const* literals) override;
    void setEnumAt(uint32_t index, const char* value, const char* const* literals) override;
    const char* getEnum(const char* name) override;
    const char* getEnumAt(uint32_t index) override;
    int32_t getEnumIndex(const char* name, const char* const* literals) override;
    int32_t getEnumIndexAt(uint32_t index, const char* const* literals) override;
    void getEnumLiterals(const char* name, array<stringc>& out) override;
    void getEnumLiteralsAt(uint32_t index, array<stringc>& out) override;

    // Not part of the interface. The pointer comes without a reference of its own, so a caller
    // that keeps it past a removal or clear() must grab() it. Null for an index past the end.
    IAttribute* attributeAt(uint32_t index) const { return index < attributes_.size() ? attributes_[index] : nullptr; }

private:
    // The lookup behind the methods that take a name; null if the name is null or absent.
    IAttribute* find(const char* name) const;
    // Needs an index below the array size; it does not check.
    void removeAt(uint32_t index);
    // The narrow and the wide string setters: a null text removes the first
    // attribute of the name, another replaces its text or adds one.
    template <class C> void setText(const char* name, const C* value);
    // Appends the attribute described by the reader's current element, or nothing if the kind is
    // unknown.
    void readAttributeElement(IXMLReader* reader);

    // In order of adding, with duplicate names allowed. Holds one reference to each entry, and no
    // entry is null, since the index methods call through them unchecked.
    array<IAttribute*> attributes_;
    // Null if the set was made without a driver; otherwise grabbed in the constructor and dropped
    // in the destructor.
    vxr::IVideoDriver* driver_;
};

// Lets the file system's createAttributes make attribute sets.
void registerAttributeSets();

} // namespace vxl
} // namespace vxe
