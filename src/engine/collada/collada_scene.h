/*
 * Declares the classes that mirror the scene part of a document, each holding the data of one
 * element in public fields. An element reads itself by overriding readAttributes for its start tag
 * and readElement or readCommonElement for its children, and leaves the rest to its base class. A
 * child expected once sits in a unique_ptr, and repeated children sit in lists, so the tree of
 * fields follows the nesting of the tags. References between elements stay as strings, and whoever
 * uses the tree has to look them up.
 */
#pragma once
// The scene side of the document model: nodes with their transforms and
// instances, visual scenes and the scene, material binding, lights,
// cameras, animations, clips, controllers and force fields.
#include "engine/collada/collada_data.h"

namespace vxe {
namespace vxrender {
namespace collada {

// Declared ahead because the geometry and controller instances point to it before its definition
// further down.
class CColladaBindMaterial;
class CColladaInstanceEffect;

// ---- nodes, transforms, instances ----

class CColladaTransform : public CColladaElement {
public:
    // The values are stored in CColladaTransform::kind and select the limit in limitOf.
    enum TransformKind : int { Matrix = 0, LookAt = 1, Translate = 2, Scale = 3, Rotate = 4, Skew = 5 };
    CColladaTransform(CColladaElement* parentElement, int transformKind)
        : CColladaElement(parentElement), kind(transformKind)
    {
    }
    // A transform has only numbers as content, so it overrides this method and not readElement.
    void readContent(CColladaReader& reader, const char* endName) override;
    // How many numbers a transform of this kind keeps.
    static uint32_t limitOf(int kind);

    int kind;
    // How many entries of values came from the document. It can be below limitOf(kind) when the
    // text is short, so check it before relying on the numbers.
    uint32_t count = 0;
    // Sized for the largest kind, the matrix, with the numbers in the order written. Entries from
    // count onward are zero.
    float values[16] = {};
};

// A reference to an element defined elsewhere. It is used as it is for cameras, lights, nodes,
// animations and scenes, and is the base of the instances that carry more data.
class CColladaInstance : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaInstance() override;
    void readAttributes(CColladaReader& reader) override;

    string url; // without one leading '#'
};

class CColladaInstanceGeometry : public CColladaInstance {
public:
    using CColladaInstance::CColladaInstance;
    ~CColladaInstanceGeometry() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Null when the instance has no bind_material child.
    std::unique_ptr<CColladaBindMaterial> bindMaterial;
};

class CColladaInstanceController : public CColladaInstance {
public:
    using CColladaInstance::CColladaInstance;
    ~CColladaInstanceController() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    std::unique_ptr<CColladaBindMaterial> bindMaterial;
    // One entry per skeleton element that has text, in document order, with any leading '#' still
    // in place.
    std::vector<string> skeletons;
};

// One node of the scene hierarchy. Its own data is the joint flag, the layers and the transforms;
// what it shows is referred to by the instance lists, and its children are in nodes.
class CColladaNode : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaNode() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // True only for the type "JOINT"; a node without the attribute is an ordinary one.
    bool isJoint = false;
    std::vector<string> layers;
    owned_list<CColladaTransform> transforms; // all kinds, document order
    owned_list<CColladaInstance> instanceCameras;
    owned_list<CColladaInstanceController> instanceControllers;
    owned_list<CColladaInstanceGeometry> instanceGeometries;
    owned_list<CColladaInstance> instanceLights;
    // Nodes referred to by url, in contrast to the child nodes below, which are written inside
    // this one and held by it.
    owned_list<CColladaInstance> instanceNodes;
    owned_list<CColladaNode> nodes;
};

// The name given to the base is the singular tag of the entries, "node", not the "library_nodes"
// tag by which CColladaRoot recognises the container.
class CColladaNodeLibrary : public TColladaLibrary<CColladaNode> {
public:
    explicit CColladaNodeLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "node") {}
};

// ---- material binding ----

struct SColladaBind {
    string semantic;
    string target; // as written
};

// Ties a semantic to an input of the geometry, which is identified by its own semantic together
// with a set number.
struct SColladaBindVertexInput {
    string semantic;
    string inputSemantic;
    int inputSet = 0;
};

// Links a material symbol to an actual material. The symbol is kept as written, and target is the
// reference to the material. The url inherited from CColladaInstance is read as well, but it is a
// separate field.
class CColladaInstanceMaterial : public CColladaInstance {
public:
    using CColladaInstance::CColladaInstance;
    ~CColladaInstanceMaterial() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    string symbol;
    string target; // without one leading '#'
    std::vector<SColladaBind> binds;
    std::vector<SColladaBindVertexInput> bindVertexInputs;
};

// Has two sources of children: readElement takes the params standing directly in it, and
// readCommonElement takes the material instances of the common technique.
class CColladaBindMaterial : public CColladaTechElementWithExtra {
public:
    using CColladaTechElementWithExtra::CColladaTechElementWithExtra;
    ~CColladaBindMaterial() override;
    void readElement(CColladaReader& reader, const char* elementName) override;
    void readCommonElement(CColladaReader& reader, const char* elementName) override;

    std::vector<SColladaParam> params;
    owned_list<CColladaInstanceMaterial> instanceMaterials;
};

// ---- visual scenes, scene, render ----

class CColladaRender : public CColladaElement {
public:
    using CColladaElement::CColladaElement;
    // Must stay out of line: CColladaInstanceEffect is only declared ahead in this header, and the
    // source file that defines the destructor sees the full type.
    ~CColladaRender() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Reference to the node holding the camera, without one leading '#'.
    string cameraNode;
    std::vector<string> layers;
    // Null when the render element names no effect.
    std::unique_ptr<CColladaInstanceEffect> instanceEffect;
};

class CColladaVisualScene : public CColladaElementWithExtra {
public:
    // One evaluate_scene element: the render steps in document order.
    class CSceneEvaluate : public CColladaElement {
    public:
        using CColladaElement::CColladaElement;
        ~CSceneEvaluate() override;
        void readElement(CColladaReader& reader, const char* elementName) override;

        owned_list<CColladaRender> renders;
    };

    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaVisualScene() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // The top-level nodes only; deeper ones are reached through CColladaNode::nodes.
    owned_list<CColladaNode> nodes;
    owned_list<CSceneEvaluate> evaluations;
};

class CColladaVisualSceneLibrary : public TColladaLibrary<CColladaVisualScene> {
public:
    explicit CColladaVisualSceneLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "visual_scene") {}
};

// Names what the document shows. It holds references only; the visual scenes themselves are in the
// library owned by the root.
class CColladaScene : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaScene() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    std::unique_ptr<CColladaInstance> instanceVisualScene;
    owned_list<CColladaInstance> instancePhysicsScenes;
};

// ---- lights and cameras ----

class CColladaLight : public CColladaTechElementWithExtra {
public:
    // The values double as indices into the tag table in readCommonElement, so the two must be
    // changed together.
    enum LightType : int { Ambient = 0, Directional = 1, Point = 2, Spot = 3 };
    using CColladaTechElementWithExtra::CColladaTechElementWithExtra;
    ~CColladaLight() override;
    void readCommonElement(CColladaReader& reader, const char* elementName) override;
    void readLightParameters(CColladaReader& reader, const char* endName);

    // Remains Ambient when the light has no recognised type element, so this value alone does not
    // prove that one was present.
    int type = Ambient;
    SColladaColorValue color;
    // These five are pointers so that a missing parameter differs from a written zero: a
    // constant_attenuation of 0 gives an object, and no element leaves null.
    std::unique_ptr<SColladaFloatValue> constantAttenuation;
    std::unique_ptr<SColladaFloatValue> linearAttenuation;
    std::unique_ptr<SColladaFloatValue> quadraticAttenuation;
    std::unique_ptr<SColladaFloatValue> falloffAngle;
    std::unique_ptr<SColladaFloatValue> falloffExponent;
};

class CColladaLightLibrary : public TColladaLibrary<CColladaLight> {
public:
    explicit CColladaLightLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "light") {}
};

class CColladaCamera : public CColladaElementWithExtra {
public:
    class CCameraOptics : public CColladaTechElementWithExtra {
    public:
        enum ProjectionType : int { Perspective = 0, Orthographic = 1 };
        using CColladaTechElementWithExtra::CColladaTechElementWithExtra;
        ~CCameraOptics() override;
        void readCommonElement(CColladaReader& reader, const char* elementName) override;

        // Decides how the two shared fields below are to be understood. Without a projection
        // element it stays Perspective.
        int projection = Perspective;
        // Holds xfov for a perspective camera and xmag for an orthographic one; yfovOrYmag works
        // the same way.
        SColladaFloatValue xfovOrXmag;
        SColladaFloatValue yfovOrYmag;
        SColladaFloatValue aspectRatio;
        SColladaFloatValue znear;
        SColladaFloatValue zfar;
    };

    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaCamera() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Null when the camera has no optics child, so test it before asking for the projection.
    std::unique_ptr<CCameraOptics> optics;
    std::unique_ptr<CColladaTechElementWithExtra> imager;
};

class CColladaCameraLibrary : public TColladaLibrary<CColladaCamera> {
public:
    explicit CColladaCameraLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "camera") {}
};

// ---- animations, clips, controllers, force fields ----

struct SColladaChannel {
    string source; // without one leading '#'
    string target; // as written
};

class CColladaAnimation : public CColladaElementWithExtra {
public:
    // Groups the inputs of one sampler; the data they refer to is in the sources of the animation.
    class CAnimationSampler : public CColladaElement {
    public:
        using CColladaElement::CColladaElement;
        ~CAnimationSampler() override;
        void readElement(CColladaReader& reader, const char* elementName) override;

        owned_list<CColladaInput> inputs;
    };

    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaAnimation() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    owned_list<CColladaSource> sources;
    std::vector<SColladaChannel> channels;
    owned_list<CAnimationSampler> samplers;
    // Nested animations, so a complete walk over the channels has to descend here too.
    owned_list<CColladaAnimation> animations;
};

class CColladaAnimationLibrary : public TColladaLibrary<CColladaAnimation> {
public:
    explicit CColladaAnimationLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "animation") {}
};

class CColladaAnimationClip : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaAnimationClip() override;
    void readAttributes(CColladaReader& reader) override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Both stay 0 until readAttributes runs.
    float start = 0.0f;
    float end = 0.0f;
    // The animations that make up the clip, by reference.
    owned_list<CColladaInstance> instanceAnimations;
};

class CColladaAnimationClipLibrary : public TColladaLibrary<CColladaAnimationClip> {
public:
    explicit CColladaAnimationClipLibrary(CColladaElement* parentElement)
        : TColladaLibrary(parentElement, "animation_clip")
    {
    }
};

// A skin or a morph is kept only as its identity, asset and extras.
class CColladaSkin : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
};

// Adds no fields or overrides, so its children are handled entirely by the base class.
class CColladaMorph : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
};

class CColladaController : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
    ~CColladaController() override;
    void readElement(CColladaReader& reader, const char* elementName) override;

    // Null unless the matching child was present, so test both pointers before use.
    std::unique_ptr<CColladaMorph> morph;
    std::unique_ptr<CColladaSkin> skin;
};

class CColladaControllerLibrary : public TColladaLibrary<CColladaController> {
public:
    explicit CColladaControllerLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "controller") {}
};

// Like a morph, it has no content of its own beyond what the base class keeps.
class CColladaForceField : public CColladaElementWithExtra {
public:
    using CColladaElementWithExtra::CColladaElementWithExtra;
};

class CColladaForceFieldLibrary : public TColladaLibrary<CColladaForceField> {
public:
    explicit CColladaForceFieldLibrary(CColladaElement* parentElement) : TColladaLibrary(parentElement, "force_field") {}
};

} // namespace collada
} // namespace vxrender
} // namespace vxe
