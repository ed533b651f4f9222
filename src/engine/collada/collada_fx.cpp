/*
 * Turns the effect and material part of a COLLADA document into objects: images, samplers,
 * surfaces, typed parameter values, shading entries, techniques and profiles. Each readElement
 * tests the child's name, reads the child into a field or an owned list, and in most classes
 * passes unknown names to its base class. Parameter values share one tagged holder,
 * SColladaFxValue, whose type decides how its untyped data pointer is read and freed, so
 * readFxValue, destroyFxValue and the accessors have to agree on that mapping. References to other
 * elements are stored as text and are not resolved here.
 */
#include "engine/collada/collada_fx.h"

#include <cstring>
#include <string>

namespace vxe {
namespace vxrender {
namespace collada {

namespace {

// A word looked up in a table of (text, code); fallback when none matches.
template <class E, size_t N>
E lookup(const string& text, const std::pair<const char*, E> (&table)[N], E fallback)
{
    // The tables below may leave out the word that means the default, because callers pass that
    // meaning as the fallback. A missing word and an unknown one therefore give the same result.
    for (const auto& entry : table)
        if (text == entry.first)
            return entry.second;
    return fallback;
}

// Wrap has no row: the sampler passes WrapMode::Wrap as the fallback, so any text other than the
// two words here yields it.
const std::pair<const char*, WrapMode> kWrapModes[] = {{"MIRROR", WrapMode::Mirror}, {"CLAMP", WrapMode::Clamp}};
// FilterMode::None has no row and is what the sampler gets for any word not listed.
const std::pair<const char*, FilterMode> kFilterModes[] = {
    {"NEAREST", FilterMode::Nearest},
    {"LINEAR", FilterMode::Linear},
    {"NEAREST_MIPMAP_NEAREST", FilterMode::NearestMipmapNearest},
    {"LINEAR_MIPMAP_NEAREST", FilterMode::LinearMipmapNearest},
    {"NEAREST_MIPMAP_LINEAR", FilterMode::NearestMipmapLinear},
    {"LINEAR_MIPMAP_LINEAR", FilterMode::LinearMipmapLinear}};
const std::pair<const char*, SurfaceType> kSurfaceTypes[] = {{"1D", SurfaceType::Dim1},   {"2D", SurfaceType::Dim2},
                                                             {"3D", SurfaceType::Dim3},   {"CUBE", SurfaceType::Cube},
                                                             {"DEPTH", SurfaceType::Depth}, {"RECT", SurfaceType::Rect}};
// There is no POSITIVE_X row; CInitialization::readAttributes supplies that face as the fallback.
const std::pair<const char*, CubeFace> kCubeFaces[] = {{"NEGATIVE_X", CubeFace::NegativeX},
                                                       {"POSITIVE_Y", CubeFace::PositiveY},
                                                       {"NEGATIVE_Y", CubeFace::NegativeY},
                                                       {"POSITIVE_Z", CubeFace::PositiveZ},
                                                       {"NEGATIVE_Z", CubeFace::NegativeZ}};
// This table and the three after it serve CFormatHint, which passes the field's present value as
// fallback, so an unlisted word leaves the field as it was.
const std::pair<const char*, FormatChannels> kChannels[] = {
    {"RGB", FormatChannels::Rgb}, {"L", FormatChannels::L},     {"LA", FormatChannels::La},
    {"D", FormatChannels::D},     {"XYZ", FormatChannels::Xyz}, {"XYZW", FormatChannels::Xyzw}};
const std::pair<const char*, FormatRange> kRanges[] = {{"SNORM", FormatRange::Snorm},
                                                       {"SINT", FormatRange::Sint},
                                                       {"UINT", FormatRange::Uint},
                                                       {"FLOAT", FormatRange::Float}};
const std::pair<const char*, FormatPrecision> kPrecisions[] = {{"MID", FormatPrecision::Mid},
                                                               {"HIGH", FormatPrecision::High}};
const std::pair<const char*, FormatOption> kOptions[] = {{"SRGB_GAMMA", FormatOption::SrgbGamma},
                                                         {"NORMALIZED3", FormatOption::Normalized3},
                                                         {"NORMALIZED4", FormatOption::Normalized4},
                                                         {"COMPRESSABLE", FormatOption::Compressable}};

// The position in this list is cast to SamplerKind by readFxValue, so the order must follow that
// enum, and a new name also needs the loop bound of 7 there raised.
const char* const kSamplerNames[] = {"sampler1D",    "sampler2D",   "sampler3D",    "samplerCUBE",
                                     "samplerDEPTH", "samplerRECT", "sampler_state"};

// Number arrays of values and annotations: the full size of their type,
// zeroed, so that entries beyond the ones read hold 0.
uint32_t readNumbers(CColladaReader& reader, char what, uint32_t size, void*& data)
{
    // The letter picks the element type: 'f' for float, 'i' for int, and everything else for bool.
    // Callers must set a type of the same family, since that type later selects the matching
    // delete[].
    switch (what) {
    case 'f': {
        // The array is handed to data before any number is read, so the owner already holds it
        // during the read. A "float3" allocates three zeroed floats; if the text gives just two
        // numbers, the third stays 0.
        float* v = new float[size]();
        data = v;
        return readFloats(reader, size, v);
    }
    case 'i': {
        int* v = new int[size]();
        data = v;
        return readInts(reader, size, v);
    }
    default: {
        bool* v = new bool[size]();
        data = v;
        return readBools(reader, size, v);
    }
    }
}
} // namespace

// ---- images, samplers, surfaces ----

CColladaImage::~CColladaImage() = default;

void CColladaImage::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    width = readIntAttribute(reader, "width");
    height = readIntAttribute(reader, "height");
    depth = readIntAttribute(reader, "depth");
    format = reader.attribute("format");
}

void CColladaImage::readElement(CColladaReader& reader, const char* elementName)
{
    // Both children fill the same source field, and fromFile records which of the two it came
    // from.
    const bool fromInit = is(elementName, "init_from");
    if (fromInit || is(elementName, "data")) {
        // The first non-empty source wins. If an earlier init_from gave no text, source is still
        // empty, so a later "data" child is read and sets fromFile to false.
        if (!source.empty()) {
            skipElement(reader);
            return;
        }
        source = readText(reader);
        fromFile = fromInit;
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaSampler::~CColladaSampler() = default;

// Repeated children overwrite the earlier value here, unlike fields filled through readOnce. The
// wrap and filter words go through lookup, so an unknown word resets the field to Wrap or None
// rather than keeping what it held.
void CColladaSampler::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "source"))
        source = readText(reader);
    else if (is(elementName, "wrap_s"))
        wrapS = lookup(readText(reader), kWrapModes, WrapMode::Wrap);
    else if (is(elementName, "wrap_t"))
        wrapT = lookup(readText(reader), kWrapModes, WrapMode::Wrap);
    else if (is(elementName, "wrap_p"))
        wrapP = lookup(readText(reader), kWrapModes, WrapMode::Wrap);
    else if (is(elementName, "minfilter"))
        minFilter = lookup(readText(reader), kFilterModes, FilterMode::None);
    else if (is(elementName, "magfilter"))
        magFilter = lookup(readText(reader), kFilterModes, FilterMode::None);
    else if (is(elementName, "mipfilter"))
        mipFilter = lookup(readText(reader), kFilterModes, FilterMode::None);
    else if (is(elementName, "border_color")) {
        // The colour is allocated on first use, so a null borderColor means the sampler named
        // none. A second border_color is read into the same four floats.
        if (!borderColor)
            borderColor.reset(new float[4]());
        readFloats(reader, 4, borderColor.get());
    } else if (is(elementName, "mipmap_maxlevel"))
        readUInts(reader, 1, &mipmapMaxLevel);
    else if (is(elementName, "mipmap_bias"))
        readFloats(reader, 1, &mipmapBias);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

void CColladaSurface::CFormatHint::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "channels"))
        channels = lookup(readText(reader), kChannels, channels);
    else if (is(elementName, "range"))
        range = lookup(readText(reader), kRanges, range);
    else if (is(elementName, "precision"))
        precision = lookup(readText(reader), kPrecisions, precision);
    else if (is(elementName, "option"))
        option = lookup(readText(reader), kOptions, option);
    else
        CColladaElement::readElement(reader, elementName);
}

CColladaSurface::CInitialization::~CInitialization() = default;

void CColladaSurface::CInitialization::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    // PositiveX is set first because it is the fallback handed to lookup below: a missing or
    // unlisted face attribute ends as PositiveX, while "NEGATIVE_Z" replaces it.
    face = CubeFace::PositiveX;
    mip = readIntAttribute(reader, "mip");
    slice = readIntAttribute(reader, "slice");
    face = lookup(readAttribute(reader, "face"), kCubeFaces, face);
}

void CColladaSurface::CInitialization::readContent(CColladaReader& reader, const char* endName)
{
    // These three kinds carry plain text, so the content is taken as one string and readElement is
    // not reached from here. The cube, volume and planar kinds have child elements and take the
    // normal walk.
    if (kind == SurfaceInitKind::AsNull || kind == SurfaceInitKind::AsTarget || kind == SurfaceInitKind::From)
        source = readText(reader);
    else
        CColladaElement::readContent(reader, endName);
}

void CColladaSurface::CInitialization::readElement(CColladaReader& reader, const char* elementName)
{
    // The children that name the individual images are skipped whole, so for cube, volume and
    // planar surfaces just the kind and the element's own attributes are kept.
    if (is(elementName, "all") || is(elementName, "primary") || is(elementName, "face"))
        skipElement(reader);
    else
        CColladaElement::readElement(reader, elementName);
}

CColladaSurface::~CColladaSurface() = default;

void CColladaSurface::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    // An unlisted or missing type leaves the field's present value in place, as the field itself
    // is the fallback.
    type = lookup(readAttribute(reader, "type"), kSurfaceTypes, type);
}

void CColladaSurface::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "format")) {
        format = readText(reader);
        return;
    }
    if (is(elementName, "format_hint")) {
        readOnce<CFormatHint>(formatHint, reader, this);
        return;
    }
    if (is(elementName, "size")) {
        // At most three numbers are read, straight into the member array; a repeated element
        // writes over the same entries.
        readUInts(reader, 3, size);
        return;
    }
    if (is(elementName, "viewport_ratio")) {
        readFloats(reader, 2, viewportRatio);
        return;
    }
    if (is(elementName, "mip_levels")) {
        readUInts(reader, 1, &mipLevels);
        return;
    }
    if (is(elementName, "mipmap_generate")) {
        readBools(reader, 1, &mipmapGenerate);
        return;
    }
    // The second column is passed to the CInitialization constructor, where it decides in
    // readContent whether the content is text or child elements.
    static const std::pair<const char*, SurfaceInitKind> kInits[] = {
        {"init_from", SurfaceInitKind::From},        {"init_as_null", SurfaceInitKind::AsNull},
        {"init_as_target", SurfaceInitKind::AsTarget}, {"init_cube", SurfaceInitKind::Cube},
        {"init_volume", SurfaceInitKind::Volume},    {"init_planar", SurfaceInitKind::Planar}};
    for (const auto& init : kInits) {
        if (is(elementName, init.first)) {
            // All six names share the one initialization field, so the first wins whatever its
            // kind: with init_as_null followed by init_from, the init_from is skipped.
            readOnce<CInitialization>(initialization, reader, this, init.second);
            return;
        }
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

// ---- parameter values ----

SColladaFxValue::SColladaFxValue(SColladaFxValue&& other) noexcept
    : type(other.type), count(other.count), data(other.data)
{
    // The data pointer has a single owner. Without clearing it here, both destructors would free
    // the same memory.
    other.data = nullptr;
    other.count = 0;
    other.type = FxValueType::Other;
}

SColladaFxValue& SColladaFxValue::operator=(SColladaFxValue&& other) noexcept
{
    // On a self-move the destroy step would free the very data about to be taken over, so the
    // value would be lost.
    if (this != &other) {
        // The old data must go before type is overwritten, because destroyFxValue picks the form
        // of delete from type.
        destroyFxValue(*this);
        type = other.type;
        count = other.count;
        data = other.data;
        other.data = nullptr;
        other.count = 0;
        other.type = FxValueType::Other;
    }
    return *this;
}

SColladaFxValue::~SColladaFxValue() { destroyFxValue(*this); }

namespace {
// The range tests here and in the next two helpers rely on each family's enumerators standing
// together in order, from the one-component type to the four-component one. A new enumerator
// placed inside a range would be treated as that family.
inline bool isFloatType(FxValueType t) { return t >= FxValueType::Float && t <= FxValueType::Float4; }
inline bool isIntType(FxValueType t) { return t >= FxValueType::Int && t <= FxValueType::Int4; }
inline bool isBoolType(FxValueType t) { return t >= FxValueType::Bool && t <= FxValueType::Bool4; }
// These types hold a single heap string. The list has to match the names that fall through to the
// text branch at the end of readFxValue.
inline bool isTextType(FxValueType t)
{
    return t == FxValueType::Other || t == FxValueType::ConnectParam || t == FxValueType::Enum;
}
} // namespace

// The typed accessors return null when the value has another type or holds no data, so a caller
// can probe with them. The length of the array is not implied by the pointer; count goes with it.
const float* SColladaFxValue::floats() const { return isFloatType(type) ? static_cast<const float*>(data) : nullptr; }
const int* SColladaFxValue::ints() const { return isIntType(type) ? static_cast<const int*>(data) : nullptr; }
const bool* SColladaFxValue::bools() const { return isBoolType(type) ? static_cast<const bool*>(data) : nullptr; }
const string* SColladaFxValue::text() const { return isTextType(type) ? static_cast<const string*>(data) : nullptr; }
CColladaSurface* SColladaFxValue::surface() const
{
    // Objects are stored in the void pointer as CColladaElement*, so the way back must pass
    // through that same type before the downcast. A direct cast from void* to the derived class
    // would skip any pointer adjustment.
    return type == FxValueType::Surface ? static_cast<CColladaSurface*>(static_cast<CColladaElement*>(data)) : nullptr;
}
CColladaSampler* SColladaFxValue::sampler() const
{
    return type == FxValueType::Sampler ? static_cast<CColladaSampler*>(static_cast<CColladaElement*>(data)) : nullptr;
}
CColladaArrayFx* SColladaFxValue::array() const
{
    return type == FxValueType::Array ? static_cast<CColladaArrayFx*>(static_cast<CColladaElement*>(data)) : nullptr;
}
CColladaUserTypeFx* SColladaFxValue::userType() const
{
    return type == FxValueType::UserType ? static_cast<CColladaUserTypeFx*>(static_cast<CColladaElement*>(data)) : nullptr;
}

// Frees the data in the form its type calls for and does nothing when there is none, so repeated
// calls are harmless. Type and count are left as they were; a caller that reuses the value must
// set both.
void destroyFxValue(SColladaFxValue& value)
{
    if (!value.data)
        return;
    const FxValueType t = value.type;
    if (isFloatType(t))
        delete[] static_cast<float*>(value.data);
    else if (isIntType(t))
        delete[] static_cast<int*>(value.data);
    else if (isBoolType(t))
        delete[] static_cast<bool*>(value.data);
    else if (t == FxValueType::Surface || t == FxValueType::Sampler || t == FxValueType::Array ||
             t == FxValueType::UserType)
        delete static_cast<CColladaElement*>(value.data);
    else
        delete static_cast<string*>(value.data);
    value.data = nullptr;
}

// Replaces the value with the one the current element describes. Any name is accepted: what is not
// a number type, surface, sampler, array or usertype is read as text. Callers must therefore test
// their own child names first. On return data is non-null, which callers use as the sign that a
// value has been read.
void readFxValue(SColladaFxValue& value, CColladaReader& reader, const char* elementName, CColladaElement* parent)
{
    static const struct {
        const char* name;
        FxValueType type;
        char what;
        uint32_t size;
    } kNumbers[] = {{"float", FxValueType::Float, 'f', 1}, {"float2", FxValueType::Float2, 'f', 2},
                    {"float3", FxValueType::Float3, 'f', 3}, {"float4", FxValueType::Float4, 'f', 4},
                    {"int", FxValueType::Int, 'i', 1},     {"int2", FxValueType::Int2, 'i', 2},
                    {"int3", FxValueType::Int3, 'i', 3},   {"int4", FxValueType::Int4, 'i', 4},
                    {"bool", FxValueType::Bool, 'b', 1},   {"bool2", FxValueType::Bool2, 'b', 2},
                    {"bool3", FxValueType::Bool3, 'b', 3}, {"bool4", FxValueType::Bool4, 'b', 4}};
    // This must run before the branches below change type, or the old data would be freed as the
    // wrong kind.
    destroyFxValue(value);
    for (const auto& n : kNumbers) {
        if (is(elementName, n.name)) {
            value.type = n.type;
            // The count is what the number reader returns, while the allocation has the full size
            // of the type.
            value.count = readNumbers(reader, n.what, n.size, value.data);
            return;
        }
    }
    if (is(elementName, "surface")) {
        value.type = FxValueType::Surface;
        auto* surface = new CColladaSurface(parent);
        // The value takes ownership before the object reads its content, so the object is not left
        // without an owner if reading is cut short by an exception. The branches below keep the
        // same order.
        value.data = static_cast<CColladaElement*>(surface);
        value.count = 1;
        surface->read(reader);
        return;
    }
    for (int k = 0; k < 7; ++k) {
        if (is(elementName, kSamplerNames[k])) {
            value.type = FxValueType::Sampler;
            // The index becomes the kind: "samplerCUBE" stands at position 3 and gives
            // static_cast<SamplerKind>(3).
            auto* sampler = new CColladaSampler(parent, static_cast<SamplerKind>(k));
            value.data = static_cast<CColladaElement*>(sampler);
            value.count = 1;
            sampler->read(reader);
            return;
        }
    }
    if (is(elementName, "array")) {
        value.type = FxValueType::Array;
        auto* array = new CColladaArrayFx(parent);
        value.data = static_cast<CColladaElement*>(array);
        value.count = 1;
        array->read(reader);
        return;
    }
    if (is(elementName, "usertype")) {
        value.type = FxValueType::UserType;
        auto* userType = new CColladaUserTypeFx(parent);
        value.data = static_cast<CColladaElement*>(userType);
        value.count = 1;
        userType->read(reader);
        return;
    }
    // Names without a branch of their own end here as type Other with their text kept. "float4x4",
    // for instance, is not among the number types above, so its content is stored as one string
    // and not as 16 floats.
    if (is(elementName, "enum"))
        value.type = FxValueType::Enum;
    else if (is(elementName, "connect_param"))
        value.type = FxValueType::ConnectParam;
    else
        value.type = FxValueType::Other;
    auto* text = new string(readText(reader));
    value.data = text;
    value.count = 1;
}

// The chain depends on the enum order: once String is ruled out, the float types come first, then
// the int types, then bool. Each test gives an upper bound only, so a new type must be added
// within its own group.
CColladaAnnotate::~CColladaAnnotate()
{
    if (!data)
        return;
    if (type == String)
        delete static_cast<string*>(data);
    else if (type <= Float4x4)
        delete[] static_cast<float*>(data);
    else if (type <= Int4)
        delete[] static_cast<int*>(data);
    else
        delete[] static_cast<bool*>(data);
}

const float* CColladaAnnotate::floats() const
{
    return type >= Float && type <= Float4x4 ? static_cast<const float*>(data) : nullptr;
}
const int* CColladaAnnotate::ints() const { return type >= Int && type <= Int4 ? static_cast<const int*>(data) : nullptr; }
const bool* CColladaAnnotate::bools() const
{
    return type >= Bool && type <= Bool4 ? static_cast<const bool*>(data) : nullptr;
}
const string* CColladaAnnotate::text() const { return type == String ? static_cast<const string*>(data) : nullptr; }

void CColladaAnnotate::readElement(CColladaReader& reader, const char* elementName)
{
    // Sizes count single components, so the matrix types hold rows times columns: float3x3 takes 9
    // and float4x4 takes 16. The letter 's' is handled in the loop and does not reach readNumbers.
    static const struct {
        const char* name;
        int type;
        char what;
        uint32_t size;
    } kValues[] = {{"string", String, 's', 1},     {"float", Float, 'f', 1},       {"float2", Float2, 'f', 2},
                   {"float3", Float3, 'f', 3},     {"float4", Float4, 'f', 4},     {"float2x2", Float2x2, 'f', 4},
                   {"float3x3", Float3x3, 'f', 9}, {"float4x4", Float4x4, 'f', 16}, {"int", Int, 'i', 1},
                   {"int2", Int2, 'i', 2},         {"int3", Int3, 'i', 3},         {"int4", Int4, 'i', 4},
                   {"bool", Bool, 'b', 1},         {"bool2", Bool2, 'b', 2},       {"bool3", Bool3, 'b', 3},
                   {"bool4", Bool4, 'b', 4}};
    for (const auto& v : kValues) {
        if (!is(elementName, v.name))
            continue;
        // An annotation keeps its first value; a second one of any listed type is skipped. The
        // test sits inside the loop so that names not in the table still reach the base class.
        if (data) {
            skipElement(reader);
            return;
        }
        type = v.type;
        if (v.what == 's') {
            data = new string(readText(reader));
            count = 1;
        } else {
            count = readNumbers(reader, v.what, v.size, data);
        }
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaNewParamFx::~CColladaNewParamFx() = default;

// The three named children must be tested before readFxValue, which would take any of them as a
// text value. Once a value is present, further children go to the base class, so the first value
// stays.
void CColladaNewParamFx::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "annotate"))
        readInto<CColladaAnnotate>(annotations, reader, this);
    else if (is(elementName, "semantic"))
        semantic = readText(reader);
    else if (is(elementName, "modifier"))
        modifier = readText(reader);
    else if (!value.data)
        readFxValue(value, reader, elementName, this);
    else
        CColladaElement::readElement(reader, elementName);
}

CColladaSetParamFx::~CColladaSetParamFx() = default;

void CColladaSetParamFx::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    ref = reader.attribute("ref");
    program = reader.attribute("program");
}

// Works as in CColladaNewParamFx: annotations are tested first, then the first other child becomes
// the value.
void CColladaSetParamFx::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "annotate"))
        readInto<CColladaAnnotate>(annotations, reader, this);
    else if (!value.data)
        readFxValue(value, reader, elementName, this);
    else
        CColladaElement::readElement(reader, elementName);
}

CColladaUserTypeFx::~CColladaUserTypeFx() = default;

void CColladaUserTypeFx::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    source = reader.attribute("source");
}

// Every child other than setparam becomes a value, in document order, and the base class is not
// consulted. Even an unknown name adds an entry, of type Other.
void CColladaUserTypeFx::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "setparam")) {
        readInto<CColladaSetParamFx>(setParams, reader, this);
        return;
    }
    SColladaFxValue v;
    readFxValue(v, reader, elementName, this);
    // The move leaves v with a null pointer, so its destructor frees nothing and the list entry is
    // the sole owner.
    values.push_back(std::move(v));
}

CColladaArrayFx::~CColladaArrayFx() = default;

void CColladaArrayFx::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    // The declared length is only stored; nothing here compares it with the number of values read.
    length = readIntAttribute(reader, "length");
}

void CColladaArrayFx::readElement(CColladaReader& reader, const char* elementName)
{
    // Nested arrays go to their own list and not into values, so an array of arrays keeps its
    // inner ones in arrays. Because of this test, the array branch of readFxValue is not taken
    // from here.
    if (is(elementName, "array")) {
        readInto<CColladaArrayFx>(arrays, reader, this);
        return;
    }
    SColladaFxValue v;
    readFxValue(v, reader, elementName, this);
    values.push_back(std::move(v));
}

// ---- profiles, techniques, shading ----

namespace {
// Textures belong to colour records only.
inline void setTexture(SColladaFxColor& record, CColladaReader& reader)
{
    record.texture = reader.attribute("texture");
    record.texcoord = reader.attribute("texcoord");
}
// Needed only so that readEntry compiles for float records, where the call is present in the
// template but not reached because colorRecord is false.
inline void setTexture(SColladaFxFloat&, CColladaReader&) {}

SColladaFxInclude readInclude(CColladaReader& reader)
{
    SColladaFxInclude include;
    include.sid = reader.attribute("sid");
    include.url = readReference(reader, "url");
    return include;
}

// Reads an entry ("diffuse", "shininess", ...) into its record; colour and
// texture children only for colour records, "float" only for float ones.
template <class Record>
void readEntry(Record& record, CColladaReader& reader, bool colorRecord, float* number)
{
    // An empty element such as <diffuse/> has no end tag of its own; without this return the loop
    // would run on through the elements that follow it. The record then keeps its initial values.
    if (reader.isEmpty())
        return;
    // The name is copied because the reader moves on, and the loop needs it to recognise the
    // closing tag.
    const std::string entryName(reader.name());
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeElement) {
            const char* n = reader.name();
            if (colorRecord && is(n, "color")) {
                // The pointer must lead to four floats for a colour record, and to one for a float
                // record.
                readFloats(reader, 4, number);
            } else if (!colorRecord && is(n, "float")) {
                readFloats(reader, 1, number);
            } else if (is(n, "param")) {
                record.param = readReference(reader, "ref");
            } else if (colorRecord && is(n, "texture")) {
                // Only the attributes of the texture are taken, and its content is not skipped
                // here. Children inside it come up in this same loop, where unknown ones are
                // skipped, and its end tag is ignored because it does not match entryName.
                setTexture(record, reader);
            } else {
                skipElement(reader);
            }
        } else if (kind == kNodeElementEnd && entryName == reader.name()) {
            return;
        }
    }
}
} // namespace

CColladaColorFx::~CColladaColorFx() = default;

void CColladaColorFx::readElement(CColladaReader& reader, const char* elementName)
{
    // The pointers and the names below are parallel arrays: index 3 is both &specular and
    // "specular". An entry has to be added at the same place in both, and the loop bound raised.
    std::unique_ptr<SColladaFxColor>* colors[] = {&diffuse, &ambient, &emission, &specular, &reflective};
    static const char* const kColorNames[] = {"diffuse", "ambient", "emission", "specular", "reflective"};
    for (int i = 0; i < 5; ++i) {
        if (!is(elementName, kColorNames[i]))
            continue;
        // The first entry of a name wins and a repeated one is skipped. A null field therefore
        // means that the shading element had no such entry, as opposed to one that is present but
        // empty.
        if (*colors[i]) {
            skipElement(reader);
            return;
        }
        colors[i]->reset(new SColladaFxColor());
        readEntry(**colors[i], reader, true, (*colors[i])->color);
        return;
    }
    if (is(elementName, "transparent")) {
        if (transparent) {
            skipElement(reader);
            return;
        }
        transparent.reset(new SColladaFxTransparent());
        // The opaque attribute has to be read while the reader still stands on the start tag,
        // since readEntry moves past it.
        transparent->opaque = reader.attribute("opaque");
        // The explicit template argument passes the record as its SColladaFxColor base, so the
        // same reader function serves it as the other colours.
        readEntry<SColladaFxColor>(*transparent, reader, true, transparent->color);
        return;
    }
    // Parallel arrays again, for the entries that hold one number; readEntry gets false and so
    // ignores colour and texture children.
    std::unique_ptr<SColladaFxFloat>* floatsFields[] = {&reflectivity, &transparency, &indexOfRefraction, &shininess};
    static const char* const kFloatNames[] = {"reflectivity", "transparency", "index_of_refraction", "shininess"};
    for (int i = 0; i < 4; ++i) {
        if (!is(elementName, kFloatNames[i]))
            continue;
        if (*floatsFields[i]) {
            skipElement(reader);
            return;
        }
        floatsFields[i]->reset(new SColladaFxFloat());
        readEntry(**floatsFields[i], reader, false, &(*floatsFields[i])->value);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaTechniqueFx::~CColladaTechniqueFx() = default;

void CColladaTechniqueFx::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "annotate")) {
        readInto<CColladaAnnotate>(annotations, reader, this);
        return;
    }
    if (is(elementName, "image")) {
        readInto<CColladaImage>(images, reader, this);
        return;
    }
    if (is(elementName, "newparam")) {
        readInto<CColladaNewParamFx>(newParams, reader, this);
        return;
    }
    if (is(elementName, "setparam")) {
        readInto<CColladaSetParamFx>(setParams, reader, this);
        return;
    }
    // The order must follow ShadingModel, as the index is cast to it: "phong" gives 3.
    static const char* const kModels[] = {"constant", "lambert", "blinn", "phong"};
    for (int m = 0; m < 4; ++m) {
        if (is(elementName, kModels[m])) {
            // All four models share the one shading field, so a technique keeps the first it
            // meets: a phong after a lambert is skipped.
            readOnce<CColladaColorFx>(shading, reader, this, static_cast<ShadingModel>(m));
            return;
        }
    }
    if (is(elementName, "code")) {
        // A later code element replaces the earlier text, whereas includes pile up in order.
        code = readText(reader);
        return;
    }
    if (is(elementName, "include")) {
        includes.push_back(readInclude(reader));
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaProfileFx::~CColladaProfileFx() = default;

void CColladaProfileFx::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    platform = reader.attribute("platform");
}

// Techniques, images, parameters and includes are appended in document order, while code keeps the
// last text read. The profile itself becomes the parent of each child object.
void CColladaProfileFx::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "technique"))
        readInto<CColladaTechniqueFx>(techniques, reader, this);
    else if (is(elementName, "image"))
        readInto<CColladaImage>(images, reader, this);
    else if (is(elementName, "newparam"))
        readInto<CColladaNewParamFx>(newParams, reader, this);
    else if (is(elementName, "code"))
        code = readText(reader);
    else if (is(elementName, "include"))
        includes.push_back(readInclude(reader));
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

// ---- materials and effects ----

CColladaInstanceEffect::CTechniqueHint::~CTechniqueHint() = default;

void CColladaInstanceEffect::CTechniqueHint::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    platform = reader.attribute("platform");
    profile = reader.attribute("profile");
    ref = reader.attribute("ref");
}

CColladaInstanceEffect::~CColladaInstanceEffect() = default;

void CColladaInstanceEffect::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "technique_hint"))
        readInto<CTechniqueHint>(techniqueHints, reader, this);
    else if (is(elementName, "setparam"))
        readInto<CColladaSetParamFx>(setParams, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaMaterial::~CColladaMaterial() = default;

void CColladaMaterial::readElement(CColladaReader& reader, const char* elementName)
{
    // A material holds one effect instance, so a second instance_effect is skipped.
    if (is(elementName, "instance_effect"))
        readOnce<CColladaInstanceEffect>(instanceEffect, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaEffect::~CColladaEffect() = default;

void CColladaEffect::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "annotate")) {
        readInto<CColladaAnnotate>(annotations, reader, this);
        return;
    }
    if (is(elementName, "image")) {
        readInto<CColladaImage>(images, reader, this);
        return;
    }
    if (is(elementName, "newparam")) {
        readInto<CColladaNewParamFx>(newParams, reader, this);
        return;
    }
    // The order must follow ProfileKind, since the index is cast to it: "profile_GLSL" gives 2.
    // The four kinds share one class and differ here only in the value passed to its constructor.
    static const char* const kProfiles[] = {"profile_COMMON", "profile_GLES", "profile_GLSL", "profile_CG"};
    for (int k = 0; k < 4; ++k) {
        if (is(elementName, kProfiles[k])) {
            // Profiles are appended, not read once, so an effect may hold several, even of the
            // same kind.
            readInto<CColladaProfileFx>(profiles, reader, this, static_cast<ProfileKind>(k));
            return;
        }
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
