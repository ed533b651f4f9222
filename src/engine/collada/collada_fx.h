/*
 * Declares objects that fill themselves from a CColladaReader: readAttributes takes the start
 * tag's attributes and readElement gets the name of a child element to handle. Parameter values go
 * into SColladaFxValue, a tagged untyped pointer, and arrays and user types hold such records
 * again, so values form a tree. Materials point to an effect through an instance, while the effect
 * holds its profiles and these hold their techniques. Children are owned by their parent, and a
 * null pointer member means nothing was stored for it.
 */
#pragma once
// The material side of the document model: materials, effects and their
// profiles, techniques and shading, parameters with their typed values,
// annotations, images, samplers and surfaces.
#include "engine/collada/collada_scene.h"

namespace vxe {
namespace vxrender {
namespace collada {

// SColladaFxValue hands out pointers to the array and user type classes, while both of them hold
// SColladaFxValue records by value. Declaring the names ahead breaks that circle.
class CColladaSurface;
class CColladaSampler;
class CColladaArrayFx;
class CColladaUserTypeFx;

// ---- images, samplers, surfaces ----

class CColladaImage : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaImage() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    int width = 0;
    int height = 0;
    int depth = 0;
    string format;
    string source;         // text of the first "init_from" or "data"
    bool fromFile = false; // source came from "init_from"
};

class CColladaImageLibrary : public TColladaLibrary<CColladaImage> {
public:
    explicit CColladaImageLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "image") {}
};

enum class SamplerKind : int {
    Sampler1D = 0, Sampler2D = 1, Sampler3D = 2, SamplerCube = 3, SamplerDepth = 4, SamplerRect = 5, SamplerState = 6
};
enum class WrapMode : int { Wrap = 0, Mirror = 1, Clamp = 2 };
// One set of names serves minFilter, magFilter and mipFilter. The four combined mipmap modes only
// have a meaning for minification, as in OpenGL.
enum class FilterMode : int {
    None = 0, Nearest = 1, Linear = 2, NearestMipmapNearest = 3, LinearMipmapNearest = 4, NearestMipmapLinear = 5,
    LinearMipmapLinear = 6
};
enum class SurfaceType : int { Untyped = 0, Dim1 = 1, Dim2 = 2, Dim3 = 3, Cube = 4, Depth = 5, Rect = 6 };
// AsNull is a stored choice. It differs from a null CColladaSurface::initialization, where no
// initialization object exists at all.
enum class SurfaceInitKind : int { AsNull = 0, AsTarget = 1, From = 2, Cube = 3, Volume = 4, Planar = 5 };
enum class CubeFace : int { PositiveX = 0, NegativeX = 1, PositiveY = 2, NegativeY = 3, PositiveZ = 4, NegativeZ = 5 };
enum class FormatChannels : int { Unset = 0, Rgb = 1, L = 2, La = 3, D = 4, Xyz = 5, Xyzw = 6 };
enum class FormatRange : int { Unset = 0, Snorm = 1, Sint = 2, Uint = 3, Float = 4 };
enum class FormatPrecision : int { Unset = 0, Mid = 1, High = 2 };
enum class FormatOption : int { None = 0, SrgbGamma = 1, Normalized3 = 2, Normalized4 = 3, Compressable = 4 };

class CColladaSampler : public CColladaElementWithExtra {
public:
    // The creator passes the kind in, so it is already set before any child is read.
    CColladaSampler(CColladaElement* parentElement, SamplerKind samplerKind)
        : CColladaElementWithExtra(parentElement), kind(samplerKind)
    {
    }
    ~CColladaSampler() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    SamplerKind kind;
    string source;
    WrapMode wrapS = WrapMode::Wrap;
    WrapMode wrapT = WrapMode::Wrap;
    WrapMode wrapP = WrapMode::Wrap;
    FilterMode minFilter = FilterMode::None;
    FilterMode magFilter = FilterMode::None;
    FilterMode mipFilter = FilterMode::None;
    // Null keeps a missing border colour apart from a stored one of four zeros.
    std::unique_ptr<float[]> borderColor; // four floats, or null
    // Stays at 255 when the document gives no level, so a reader of this field cannot tell a
    // missing level from a written 255.
    unsigned int mipmapMaxLevel = 255;
    float mipmapBias = 0.0f;
};

class CColladaSurface : public CColladaElementWithExtra {
public:
    // Each part has its own Unset or None value, so a hint that names only its channels differs
    // from one that is absent, which is a null formatHint.
    class CFormatHint : public CColladaElement {
    public:
        using CColladaElement::CColladaElement;
        void readElement(CColladaReader& reader, const char* elementName) override;

        FormatChannels channels = FormatChannels::Unset;
        FormatRange range = FormatRange::Unset;
        FormatPrecision precision = FormatPrecision::Unset;
        FormatOption option = FormatOption::None;
    };

    class CInitialization : public CColladaElement {
    public:
        // mip, slice and face keep their defaults, level 0, slice 0 and PositiveX, unless reading
        // replaces them, whatever kind is passed here.
        CInitialization(CColladaElement* parentElement, SurfaceInitKind initKind)
            : CColladaElement(parentElement), kind(initKind)
        {
        }
        ~CInitialization() override;
        void readAttributes(CColladaReader& reader) override;
        void readContent(CColladaReader& reader, const char* endName) override;
        void readElement(CColladaReader& reader, const char* elementName) override;

        SurfaceInitKind kind;
        int mip = 0;
        int slice = 0;
        CubeFace face = CubeFace::PositiveX;
        string source;
    };

    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaSurface() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    SurfaceType type = SurfaceType::Untyped;
    string format;
    std::unique_ptr<CFormatHint> formatHint;
    std::unique_ptr<CInitialization> initialization;
    // Three zeros are the starting state, so a size of zero cannot be told from a size that was
    // not given. The same holds for viewportRatio.
    unsigned int size[3] = {0, 0, 0};
    float viewportRatio[2] = {0.0f, 0.0f};
    unsigned int mipLevels = 0;
    bool mipmapGenerate = false;
};

// ---- parameter values ----

enum class FxValueType : int {
    // These numbers do not match CColladaAnnotate::AnnotateType: Int is 7 here and 8 there, and 5
    // is Surface here but Float2x2 there. Never carry a number from one enum to the other.
    Other = 0, Float = 1, Float2 = 2, Float3 = 3, Float4 = 4, Surface = 5, Sampler = 6, Int = 7, Int2 = 8, Int3 = 9,
    Int4 = 10, Bool = 11, Bool2 = 12, Bool3 = 13, Bool4 = 14, Array = 15, UserType = 16, ConnectParam = 17, Enum = 18
};

// One typed value; it owns what data points to (move-only).
struct SColladaFxValue {
    SColladaFxValue() = default;
    // A copy would share data with its source, and both would then own the same memory.
    SColladaFxValue(const SColladaFxValue&) = delete;
    SColladaFxValue& operator=(const SColladaFxValue&) = delete;
    // Lets std::vector relocate records when it grows, as in the values lists of arrays and user
    // types. After a move only one of the two records may own data.
    SColladaFxValue(SColladaFxValue&& other) noexcept;
    SColladaFxValue& operator=(SColladaFxValue&& other) noexcept;
    ~SColladaFxValue();

    // The accessors view the same data pointer as different types, so check type first: for Int3
    // the matching call is ints(), for Bool it is bools().
    const float* floats() const;
    const int* ints() const;
    const bool* bools() const;
    const string* text() const; // Other, ConnectParam, Enum
    CColladaSurface* surface() const;
    CColladaSampler* sampler() const;
    CColladaArrayFx* array() const;
    CColladaUserTypeFx* userType() const;

    // The only record of what data points to. It has to change together with data, or the value
    // would be read and released as the wrong type.
    FxValueType type = FxValueType::Other;
    // Can be smaller than the size of the type: a Float4 written with two numbers has count 2, an
    // array of four floats, and zeros in the last two.
    uint32_t count = 0;
    void* data = nullptr;
};

// Reads the element named elementName, on whose start tag the reader
// stands, into the empty record value. Number arrays have the full size of
// their type; entries beyond count are zero.
void readFxValue(SColladaFxValue& value, CColladaReader& reader, const char* elementName, CColladaElement* parent);
void destroyFxValue(SColladaFxValue& value);

// Keeps its value in its own type, count and data instead of an SColladaFxValue. Its types include
// square matrices, which FxValueType lacks, but no surfaces, samplers, arrays or user types.
class CColladaAnnotate : public CColladaElement {
public:
    enum AnnotateType : int {
        String = 0, Float = 1, Float2 = 2, Float3 = 3, Float4 = 4, Float2x2 = 5, Float3x3 = 6, Float4x4 = 7, Int = 8,
        Int2 = 9, Int3 = 10, Int4 = 11, Bool = 12, Bool2 = 13, Bool3 = 14, Bool4 = 15
    };
    using CColladaElement::CColladaElement;
    ~CColladaAnnotate() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    const float* floats() const;
    const int* ints() const;
    const bool* bools() const;
    const string* text() const;

    // Holds an AnnotateType number and starts as String, so compare it with that enum and not with
    // FxValueType.
    int type = String;
    uint32_t count = 0;
    void* data = nullptr;
};

// Declares a parameter together with its one value. In COLLADA a setparam elsewhere can then give
// that parameter another value.
class CColladaNewParamFx : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaNewParamFx() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CColladaAnnotate> annotations;
    string semantic;
    string modifier;
    SColladaFxValue value;
};

class CColladaSetParamFx : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaSetParamFx() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Names the parameter to set. The link is by text only; this object holds no pointer to a
    // CColladaNewParamFx.
    string ref;
    string program;
    owned_list<CColladaAnnotate> annotations;
    SColladaFxValue value;
};

class CColladaUserTypeFx : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaUserTypeFx() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    string source;
    // Holds plain values in order, while setParams holds those that name their member through ref.
    // A value may itself be a user type or an array, so code that walks this list must be ready to
    // recurse.
    std::vector<SColladaFxValue> values;
    owned_list<CColladaSetParamFx> setParams;
};

class CColladaArrayFx : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    ~CColladaArrayFx() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // A number separate from values.size(). Loop over values by its own size, since nothing in
    // this class ties the two together.
    int length = 0;
    std::vector<SColladaFxValue> values;
    // Arrays nested directly in this one. They sit apart from values, and the two lists keep no
    // order relative to each other.
    owned_list<CColladaArrayFx> arrays;
};

// ---- profiles, techniques, shading ----

enum class ProfileKind : int { Common = 0, Gles = 1, Glsl = 2, Cg = 3 };
// In COLLADA, Constant has no ambient, diffuse, specular or shininess; Lambert adds ambient and
// diffuse; Blinn and Phong also have specular and shininess.
enum class ShadingModel : int { Constant = 0, Lambert = 1, Blinn = 2, Phong = 3 };

// Carries either a number or the name of a parameter that supplies it. No flag tells which, so
// look at param first: with a name stored there, value may just be the default 0.
struct SColladaFxFloat {
    float value = 0.0f;
    string param; // without one leading '#'
};

// A colour, a parameter name and a texture are alternatives in COLLADA. Check the strings before
// using color, whose default is zero in all four parts, alpha included.
struct SColladaFxColor {
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    string param; // without one leading '#'
    string texture;
    string texcoord;
};

// The base has no virtual destructor, so an object of this type must be owned through a pointer to
// this type, as CColladaColorFx::transparent does, and not through one to SColladaFxColor.
struct SColladaFxTransparent : SColladaFxColor {
    // In COLLADA this mode, such as A_ONE or RGB_ZERO, decides how transparent and transparency
    // combine. It is kept as text, so users must compare strings.
    string opaque;
};

struct SColladaFxInclude {
    string sid;
    string url; // without one leading '#'
};

// One class serves the four shading models, with a separate optional slot for each property. Code
// that uses it must test each pointer, whatever the model.
class CColladaColorFx : public CColladaElement {
public:
    CColladaColorFx(CColladaElement* parentElement, ShadingModel shadingModel)
        : CColladaElement(parentElement), model(shadingModel)
    {
    }
    ~CColladaColorFx() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    ShadingModel model;
    std::unique_ptr<SColladaFxColor> diffuse;
    std::unique_ptr<SColladaFxColor> ambient;
    std::unique_ptr<SColladaFxColor> emission;
    std::unique_ptr<SColladaFxColor> specular;
    std::unique_ptr<SColladaFxColor> reflective;
    std::unique_ptr<SColladaFxTransparent> transparent;
    // The number slots are pointers too, so a missing reflectivity stays distinct from one written
    // as 0.
    std::unique_ptr<SColladaFxFloat> reflectivity;
    std::unique_ptr<SColladaFxFloat> transparency;
    std::unique_ptr<SColladaFxFloat> indexOfRefraction;
    std::unique_ptr<SColladaFxFloat> shininess;
};

class CColladaTechniqueFx : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaTechniqueFx() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CColladaAnnotate> annotations;
    owned_list<CColladaImage> images;
    owned_list<CColladaNewParamFx> newParams;
    owned_list<CColladaSetParamFx> setParams;
    // A technique has at most one shading model. Null is a normal state, for instance for a
    // technique that is described by code and includes.
    std::unique_ptr<CColladaColorFx> shading;
    std::vector<SColladaFxInclude> includes;
    string code;
};

class CColladaProfileFx : public CColladaElementWithExtra {
public:
    CColladaProfileFx(CColladaElement* parentElement, ProfileKind profileKind)
        : CColladaElementWithExtra(parentElement), kind(profileKind)
    {
    }
    ~CColladaProfileFx() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Fixed at creation and the only mark of the profile type, since the four profiles share this
    // class and its fields.
    ProfileKind kind;
    string platform;
    owned_list<CColladaImage> images;
    owned_list<CColladaNewParamFx> newParams;
    owned_list<CColladaTechniqueFx> techniques;
    std::vector<SColladaFxInclude> includes;
    string code;
};

// ---- materials and effects ----

class CColladaInstanceEffect : public CColladaInstance {
public:
    // In COLLADA a hint names the technique to prefer on a given platform. It refers to the
    // technique by text in ref, not by pointer.
    class CTechniqueHint : public CColladaElement {
    public:
        using CColladaElement::CColladaElement;
        ~CTechniqueHint() override;
        void readAttributes(CColladaReader& reader) override;

        string platform;
        string profile;
        string ref;
    };

    using CColladaInstance::CColladaInstance;
    ~CColladaInstanceEffect() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CTechniqueHint> techniqueHints;
    // In COLLADA these values apply to this use of the effect only, so two materials can share an
    // effect and differ here.
    owned_list<CColladaSetParamFx> setParams;
};

class CColladaMaterial : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaMaterial() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Null when the material names no effect, so test it before following the link.
    std::unique_ptr<CColladaInstanceEffect> instanceEffect;
};

class CColladaMeterialLibrary : public TColladaLibrary<CColladaMaterial> {
public:
    explicit CColladaMeterialLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "material") {}
};

class CColladaEffect : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaEffect() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CColladaAnnotate> annotations;
    owned_list<CColladaImage> images;
    // In COLLADA, parameters can be declared on the effect, its profiles and their techniques. A
    // name used in a technique is looked up from the innermost of these lists outwards.
    owned_list<CColladaNewParamFx> newParams;
    owned_list<CColladaProfileFx> profiles;
};

class CColladaEffectLibrary : public TColladaLibrary<CColladaEffect> {
public:
    explicit CColladaEffectLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "effect") {}
};

} // namespace collada
} // namespace vxrender
} // namespace vxe
