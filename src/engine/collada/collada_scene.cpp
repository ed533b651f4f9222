/*
 * Fills the scene-side elements from the pull reader. Attributes are taken while the reader stands
 * on an element's start tag; after that, child elements arrive one at a time in readElement, or in
 * readCommonElement for the content of a common technique. Each override compares the tag name
 * with those it knows, stores the child in a field, and passes other names to a base class or
 * skips them. Links to other elements are stored as strings and are not looked up here. Light
 * parameters are the exception to this scheme, as they are read by a loop of their own.
 */
#include "engine/collada/collada_scene.h"

#include <cstring>
#include <string>

#include "engine/collada/collada_fx.h"

namespace vxe {
namespace vxrender {
namespace collada {

// ---- nodes, transforms, instances ----

uint32_t CColladaTransform::limitOf(int kind)
{
    // No limit may exceed the 16 floats of CColladaTransform::values, because readContent passes
    // the result to readFloats as the room available. Matrix has no case of its own and takes the
    // default of 16.
    switch (kind) {
    case LookAt:
        return 12;
    case Translate:
    case Scale:
        return 3;
    case Rotate:
        return 4;
    case Skew:
        return 7;
    default:
        return 16;
    }
}

void CColladaTransform::readContent(CColladaReader& reader, const char*)
{
    // With "0 0 1 90" in a rotate element, the limit is 4, count becomes 4 and values starts 0, 0,
    // 1, 90. If the text holds fewer numbers, count is smaller and the remaining values keep their
    // initial zeros.
    count = readFloats(reader, limitOf(kind), values);
}

CColladaInstance::~CColladaInstance() = default;

void CColladaInstance::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    // "#cam1" is stored as "cam1", so the url can be compared directly with an id.
    url = readReference(reader, "url");
}

// Defined here because CColladaBindMaterial is still only declared at the point where the header
// holds a unique_ptr to it, and deleting through that pointer needs the full type.
CColladaInstanceGeometry::~CColladaInstanceGeometry() = default;

void CColladaInstanceGeometry::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "bind_material")) {
        readOnce<CColladaBindMaterial>(bindMaterial, reader, this);
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaInstanceController::~CColladaInstanceController() = default;

void CColladaInstanceController::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "skeleton")) {
        // readText gives the text node whole, so a leading '#' stays: "#root" is stored as
        // "#root", unlike the url. An element without text adds no entry, which keeps empty
        // strings out of the list.
        string text = readText(reader);
        if (!text.empty())
            skeletons.push_back(std::move(text));
        return;
    }
    if (is(elementName, "bind_material")) {
        readOnce<CColladaBindMaterial>(bindMaterial, reader, this);
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaNode::~CColladaNode() = default;

void CColladaNode::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    const char* type = reader.attribute("type");
    // The attribute may be absent, hence the null test before the comparison. Every value other
    // than exactly "JOINT" gives false.
    isJoint = type && is(type, "JOINT");
    // The attribute is a whitespace-separated list: layer="a b" adds the two entries "a" and "b".
    readNameList(reader, "layer", layers);
}

void CColladaNode::readElement(CColladaReader& reader, const char* elementName)
{
    // Maps each transform tag to its kind. A new transform needs a row here, an enumerator in
    // TransformKind and, unless it keeps 16 numbers, a case in limitOf.
    static const struct {
        const char* name;
        int kind;
    } kTransforms[] = {{"lookat", CColladaTransform::LookAt}, {"matrix", CColladaTransform::Matrix},
                       {"rotate", CColladaTransform::Rotate}, {"scale", CColladaTransform::Scale},
                       {"skew", CColladaTransform::Skew},     {"translate", CColladaTransform::Translate}};
    for (const auto& t : kTransforms) {
        if (is(elementName, t.name)) {
            // All kinds go into one list, because the order of transforms matters: a translation
            // followed by a rotation places a node differently from the same two reversed.
            readInto<CColladaTransform>(transforms, reader, this, t.kind);
            return;
        }
    }
    // Child nodes are read by this same class, so the hierarchy is built by recursion. The
    // instance elements only refer to something by url, and each kind has its own list.
    if (is(elementName, "node"))
        readInto<CColladaNode>(nodes, reader, this);
    else if (is(elementName, "instance_camera"))
        readInto<CColladaInstance>(instanceCameras, reader, this);
    else if (is(elementName, "instance_controller"))
        readInto<CColladaInstanceController>(instanceControllers, reader, this);
    else if (is(elementName, "instance_geometry"))
        readInto<CColladaInstanceGeometry>(instanceGeometries, reader, this);
    else if (is(elementName, "instance_light"))
        readInto<CColladaInstance>(instanceLights, reader, this);
    else if (is(elementName, "instance_node"))
        readInto<CColladaInstance>(instanceNodes, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

// ---- material binding ----

CColladaInstanceMaterial::~CColladaInstanceMaterial() = default;

void CColladaInstanceMaterial::readAttributes(CColladaReader& reader)
{
    CColladaInstance::readAttributes(reader);
    symbol = reader.attribute("symbol");
    // The target loses one leading '#', while the targets of the bind records below are kept as
    // written.
    target = readReference(reader, "target");
}

void CColladaInstanceMaterial::readElement(CColladaReader& reader, const char* elementName)
{
    // Both records are read from their attributes alone; the content loop
    // passes over their end tags.
    if (is(elementName, "bind")) {
        SColladaBind bind;
        bind.semantic = reader.attribute("semantic");
        bind.target = reader.attribute("target");
        binds.push_back(std::move(bind));
        return;
    }
    if (is(elementName, "bind_vertex_input")) {
        SColladaBindVertexInput input;
        input.semantic = reader.attribute("semantic");
        input.inputSemantic = reader.attribute("input_semantic");
        input.inputSet = readIntAttribute(reader, "input_set");
        bindVertexInputs.push_back(std::move(input));
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaBindMaterial::~CColladaBindMaterial() = default;

void CColladaBindMaterial::readElement(CColladaReader& reader, const char* elementName)
{
    // Handles children standing directly in the bind material. Those inside its common technique
    // go to readCommonElement instead, which is where the material instances are collected.
    if (is(elementName, "param")) {
        params.emplace_back(reader);
        return;
    }
    CColladaTechElementWithExtra::readElement(reader, elementName);
}

void CColladaBindMaterial::readCommonElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "instance_material")) {
        readInto<CColladaInstanceMaterial>(instanceMaterials, reader, this);
        return;
    }
    // As if the child stood directly in the bind material.
    CColladaTechElementWithExtra::readElement(reader, elementName);
}

// ---- visual scenes, scene, render ----

CColladaRender::~CColladaRender() = default;

void CColladaRender::readAttributes(CColladaReader& reader)
{
    CColladaElement::readAttributes(reader);
    cameraNode = readReference(reader, "camera_node");
}

void CColladaRender::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "layer")) {
        // The whole text makes one entry here: "a b" in a layer element stays one name, whereas
        // the layer attribute of a node is split at whitespace. Empty text adds nothing.
        string text = readText(reader);
        if (!text.empty())
            layers.push_back(std::move(text));
        return;
    }
    if (is(elementName, "instance_effect")) {
        readOnce<CColladaInstanceEffect>(instanceEffect, reader, this);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaVisualScene::CSceneEvaluate::~CSceneEvaluate() = default;

void CColladaVisualScene::CSceneEvaluate::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "render")) {
        readInto<CColladaRender>(renders, reader, this);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaVisualScene::~CColladaVisualScene() = default;

void CColladaVisualScene::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "node"))
        readInto<CColladaNode>(nodes, reader, this);
    else if (is(elementName, "evaluate_scene"))
        readInto<CSceneEvaluate>(evaluations, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaScene::~CColladaScene() = default;

void CColladaScene::readElement(CColladaReader& reader, const char* elementName)
{
    // A scene has one field for its visual scene but a list for physics scenes, hence readOnce for
    // the first and readInto for the second.
    if (is(elementName, "instance_visual_scene"))
        readOnce<CColladaInstance>(instanceVisualScene, reader, this);
    else if (is(elementName, "instance_physics_scene"))
        readInto<CColladaInstance>(instancePhysicsScenes, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

// ---- lights and cameras ----

CColladaLight::~CColladaLight() = default;

void CColladaLight::readCommonElement(CColladaReader& reader, const char* elementName)
{
    static const char* const kTypes[] = {"ambient", "directional", "point", "spot"};
    // The index found becomes the light type, so kTypes must keep the order of the LightType
    // enumerators: "spot" is at index 3 and Spot is 3. The bound of 4 has to grow with the table.
    for (int t = 0; t < 4; ++t) {
        if (is(elementName, kTypes[t])) {
            type = t;
            // The table's own literal is passed as the end name, since it stays the same while the
            // reader moves on to other nodes.
            readLightParameters(reader, kTypes[t]);
            return;
        }
    }
    CColladaTechElementWithExtra::readCommonElement(reader, elementName);
}

// Reads the children of a light type element up to the end tag named endName, and leaves the
// reader on that tag. If the input ends first, the loop stops and the values read so far are kept.
void CColladaLight::readLightParameters(CColladaReader& reader, const char* endName)
{
    // A single tag such as <ambient/> has no end tag to stop at. Without this return the loop
    // would run on into the elements after it.
    if (reader.isEmpty())
        return;
    while (reader.advance()) {
        const int kind = reader.kind();
        if (kind == kNodeElement) {
            const char* n = reader.name();
            // Stays null for a name that is not a known parameter, which sends the element to
            // skipElement below.
            std::unique_ptr<SColladaFloatValue>* field = nullptr;
            if (is(n, "color")) {
                // The colour is a plain member, not a pointer, so it is read in place and needs no
                // test for an earlier value.
                color.read(reader);
                continue;
            }
            if (is(n, "constant_attenuation"))
                field = &constantAttenuation;
            else if (is(n, "linear_attenuation"))
                field = &linearAttenuation;
            else if (is(n, "quadratic_attenuation"))
                field = &quadraticAttenuation;
            else if (is(n, "falloff_angle"))
                field = &falloffAngle;
            else if (is(n, "falloff_exponent"))
                field = &falloffExponent;
            // The first occurrence wins. With two linear_attenuation elements, the second finds
            // its field already set and is skipped whole, as an unknown element is, so its content
            // is not taken for further parameters.
            if (field && !*field)
                field->reset(new SColladaFloatValue(reader));
            else
                skipElement(reader);
        } else if (kind == kNodeElementEnd && is(reader.name(), endName)) {
            return;
        }
    }
}

CColladaCamera::CCameraOptics::~CCameraOptics() = default;

// Serves two levels: the projection element itself and the value elements such as xfov or znear.
// The projection branch records the type and then has its content read through
// readTechniqueCommon. Names unknown at either level are skipped whole and do not go to the base
// class.
void CColladaCamera::CCameraOptics::readCommonElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "orthographic") || is(elementName, "perspective")) {
        const bool orthographic = is(elementName, "orthographic");
        projection = orthographic ? Orthographic : Perspective;
        // A projection written as a single tag has no content and no end tag, so only its type is
        // recorded.
        if (!reader.isEmpty())
            readTechniqueCommon(reader, orthographic ? "orthographic" : "perspective");
        return;
    }
    SColladaFloatValue* field = nullptr;
    // The x and y values of both projections share fields: xfov and xmag both land in xfovOrXmag,
    // and the projection tells which one was meant.
    if (is(elementName, "xfov") || is(elementName, "xmag"))
        field = &xfovOrXmag;
    else if (is(elementName, "yfov") || is(elementName, "ymag"))
        field = &yfovOrYmag;
    else if (is(elementName, "aspect_ratio"))
        field = &aspectRatio;
    else if (is(elementName, "znear"))
        field = &znear;
    else if (is(elementName, "zfar"))
        field = &zfar;
    if (field)
        field->read(reader);
    else
        skipElement(reader);
}

CColladaCamera::~CColladaCamera() = default;

void CColladaCamera::readElement(CColladaReader& reader, const char* elementName)
{
    // The optics get a class of their own, while the imager is read by the generic technique class
    // and so has no typed fields.
    if (is(elementName, "optics"))
        readOnce<CCameraOptics>(optics, reader, this);
    else if (is(elementName, "imager"))
        readOnce<CColladaTechElementWithExtra>(imager, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

// ---- animations, clips, controllers ----

CColladaAnimation::CAnimationSampler::~CAnimationSampler() = default;

void CColladaAnimation::CAnimationSampler::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "input")) {
        readInto<CColladaInput>(inputs, reader, this);
        return;
    }
    CColladaElement::readElement(reader, elementName);
}

CColladaAnimation::~CColladaAnimation() = default;

void CColladaAnimation::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "source")) {
        readInto<CColladaSource>(sources, reader, this);
    } else if (is(elementName, "sampler")) {
        readInto<CAnimationSampler>(samplers, reader, this);
    } else if (is(elementName, "channel")) {
        // Read from its attributes alone; the content loop passes over its end tag.
        SColladaChannel channel;
        // The two attributes are treated differently: source="#s1" is stored as "s1", but a target
        // such as "node1/translate.X" is kept whole, as it is a path and not a plain reference.
        channel.source = readReference(reader, "source");
        channel.target = reader.attribute("target");
        channels.push_back(std::move(channel));
    } else if (is(elementName, "animation")) {
        // Animations nest, and each level keeps its own sources, samplers and channels.
        readInto<CColladaAnimation>(animations, reader, this);
    } else {
        CColladaElementWithExtra::readElement(reader, elementName);
    }
}

CColladaAnimationClip::~CColladaAnimationClip() = default;

void CColladaAnimationClip::readAttributes(CColladaReader& reader)
{
    CColladaElementWithExtra::readAttributes(reader);
    // Both times are read from the start tag, before any child moves the reader on.
    start = readFloatAttribute(reader, "start");
    end = readFloatAttribute(reader, "end");
}

void CColladaAnimationClip::readElement(CColladaReader& reader, const char* elementName)
{
    if (is(elementName, "instance_animation")) {
        readInto<CColladaInstance>(instanceAnimations, reader, this);
        return;
    }
    CColladaElementWithExtra::readElement(reader, elementName);
}

CColladaController::~CColladaController() = default;

void CColladaController::readElement(CColladaReader& reader, const char* elementName)
{
    // Each tag has its own field, so the kind of a controller shows in which of the two pointers
    // is set.
    if (is(elementName, "skin"))
        readOnce<CColladaSkin>(skin, reader, this);
    else if (is(elementName, "morph"))
        readOnce<CColladaMorph>(morph, reader, this);
    else
        CColladaElementWithExtra::readElement(reader, elementName);
}

} // namespace collada
} // namespace vxrender
} // namespace vxe
