/*
 * Turns names and codes into scene nodes and animators by calling a scene manager with fixed
 * default arguments. Both factories funnel the by-name request into the by-code one, where a
 * missing manager or an unmatched code ends in null. The node factory searches a table that its
 * constructor fills once, while the animator factory takes the position in a fixed name array as
 * the kind number. The manager pointer is shared by all making calls and must outlive the factory,
 * since no reference is taken on it.
 */
#include "engine/scene/default_factories.h"
#include "engine/scene/animated_mesh_node.h"
#include "engine/scene/billboard_node.h"
#include "engine/scene/shape_nodes.h"

#include <cstring>

#include "engine/scene/camera_node.h"
#include "engine/scene/light_node.h"
#include "engine/scene/terrain_node.h"
#include "engine/scene/text_nodes.h"

namespace vxe {
namespace vxs {

namespace {

// The position is the kind number that makeAnimator() switches on, so the order must follow its
// cases: "rotation" stands at 3 and is built by case 3. The closing null ends the search in
// makeAnimatorByName().
const char* const animatorNames[7] = {"flyCircle", "flyStraight", "followSpline", "rotation", "texture", "deletion", nullptr};
// Stands for "no match": neither the table nor the comparisons in makeNode() contain it, so
// passing it on ends in null.
const uint32_t unknownKind = kindCode('u', 'n', 'k', 'n');

} // namespace

CDefaultSceneNodeFactory::CDefaultSceneNodeFactory(ISceneManager* manager) : manager_(manager)
{
    // Table order is the index order of nodeTypeAt() and nodeTypeNameAt(): index 0 is "cube",
    // index 14 is "cameraWalk". An entry only makes a type listed and findable; makeNode() also
    // needs a branch for its code before a node can come out.
    const struct {
        const char* code;
        const char* name;
    } table[] = {{"cube", "cube"},     {"sphr", "sphere"},       {"text", "text"},   {"watr", "waterSurface"},
                 {"terr", "terrain"},  {"shdw", "shadowVolume"}, {"octt", "octTree"}, {"mesh", "mesh"},
                 {"lght", "light"},    {"emty", "empty"},        {"dmmy", "dummyTransformation"},
                 {"cam_", "camera"},   {"bill", "billBoard"},    {"amsh", "animatedMesh"}, {"camW", "cameraWalk"}};
    for (const auto& t : table) {
        SSceneNodeTypePair pair;
        // Exactly four characters are read from each code, which is why the shorter "cam" is
        // padded with an underscore.
        pair.code = kindCode(t.code[0], t.code[1], t.code[2], t.code[3]);
        pair.name = t.name;
        entries_.push_back(pair);
    }
}

uint32_t CDefaultSceneNodeFactory::nodeTypeAt(uint32_t index) const
{
    return index < entries_.size() ? entries_[index].code : unknownKind;
}

// The returned text belongs to the table entry, so it must not be used after the factory is gone.
// An unlisted code gives null.
const char* CDefaultSceneNodeFactory::nodeTypeName(uint32_t typeCode) const
{
    for (const SSceneNodeTypePair& e : entries_)
        if (e.code == typeCode)
            return e.name.c_str();
    return nullptr;
}

const char* CDefaultSceneNodeFactory::nodeTypeNameAt(uint32_t index) const
{
    return index < entries_.size() ? entries_[index].name.c_str() : nullptr;
}

ISceneNode* CDefaultSceneNodeFactory::makeNodeByName(const char* typeName, ISceneNode* parent)
{
    // Stays in force when the name is null or not listed. The comparison is exact, so "Cube" does
    // not find "cube".
    uint32_t code = unknownKind;
    for (const SSceneNodeTypePair& e : entries_)
        if (typeName && std::strcmp(e.name.c_str(), typeName) == 0) {
            code = e.code;
            break;
        }
    return makeNode(code, parent);
}

ISceneNode* CDefaultSceneNodeFactory::makeNode(uint32_t code, ISceneNode* parent)
{
    // Every branch below goes through the manager, so without one nothing can be made.
    if (!manager_)
        return nullptr;
    if (code == kindCode('c', 'u', 'b', 'e'))
        return manager_->newCubeNode(10.0f, parent, -1, true, vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0),
                                     vector3d<float>(1, 1, 1));
    if (code == kindCode('s', 'p', 'h', 'r'))
        return manager_->newSphereNode(5.0f, 16, parent, -1, true, vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0),
                                       vector3d<float>(1, 1, 1));
    if (code == kindCode('b', 'i', 'l', 'l'))
        return manager_->newBillboardNode(parent, SBillboardSize{10, 10}, vector3d<float>(0, 0, 0), -1, true, SColor32(0xFFFFFFFFu),
                                          SColor32(0xFFFFFFFFu));
    if (code == kindCode('m', 'e', 's', 'h'))
        return manager_->newMeshNode(nullptr, parent, -1, true, vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0),
                                     vector3d<float>(1, 1, 1), false);
    if (code == kindCode('w', 'a', 't', 'r'))
        return manager_->newWaterSurfaceNode(nullptr, 2.0f, 300.0f, 10.0f, parent, -1, true, vector3d<float>(0, 0, 0),
                                             vector3d<float>(0, 0, 0), vector3d<float>(1, 1, 1));
    if (code == kindCode('o', 'c', 't', 't'))
        return manager_->newOctTreeNode(nullptr, parent, -1, true, 128, false);
    if (code == kindCode('a', 'm', 's', 'h'))
        return manager_->newAnimatedMeshNode(nullptr, parent, -1, true, vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0),
                                             vector3d<float>(1, 1, 1), false);
    if (code == kindCode('l', 'g', 'h', 't'))
        return manager_->newLightNode(parent, vector3d<float>(0, 0, 0), SColorFloat(1, 1, 1, 1), 100.0f, -1);
    if (code == kindCode('e', 'm', 't', 'y'))
        return manager_->newEmptyNode(parent, -1);
    if (code == kindCode('d', 'm', 'm', 'y'))
        return manager_->newDummyTransformNode(parent, -1);
    if (code == kindCode('c', 'a', 'm', '_'))
        return manager_->newCameraNode(parent, vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 100), -1);
    // Text without a font and terrain without a height-map name: the manager refuses both.
    if (code == kindCode('t', 'e', 'x', 't'))
        return manager_->newTextNode(nullptr, stringw(u"example"), SColor32(0x64FFFFFFu), nullptr, vector3d<float>(0, 0, 0), -1, true);
    if (code == kindCode('t', 'e', 'r', 'r'))
        return manager_->newTerrainNode(stringw(), parent, -1, true, vector3d<float>(0, 0, 0), vector3d<float>(0, 0, 0),
                                        vector3d<float>(1, 1, 1), SColor32(0xFFFFFFFFu), 4, 17, 0, false);
    return nullptr;
}

CDefaultSceneNodeAnimatorFactory::CDefaultSceneNodeAnimatorFactory(ISceneManager* manager, IReferenceCounted* inputControl)
    : manager_(manager), inputControl_(inputControl)
{
    // The input control is held for the factory's whole life and released in the destructor; null
    // is accepted in both places.
    if (inputControl_)
        inputControl_->grab();
}

CDefaultSceneNodeAnimatorFactory::~CDefaultSceneNodeAnimatorFactory()
{
    if (inputControl_)
        inputControl_->drop();
}

const char* CDefaultSceneNodeAnimatorFactory::animatorKindName(int32_t kind) const
{
    // The bounds keep negative kinds and the terminating null entry out of reach.
    return kind >= 0 && kind < 6 ? animatorNames[kind] : nullptr;
}

const char* CDefaultSceneNodeAnimatorFactory::animatorKindNameAt(uint32_t index) const
{
    return index < 6 ? animatorNames[index] : nullptr;
}

ISceneNodeAnimator* CDefaultSceneNodeAnimatorFactory::makeAnimatorByName(const char* typeName, ISceneNode* target)
{
    // No case of makeAnimator() has this number, so an unmatched or null name yields null.
    // animatorKindAt() answers the same number for an index out of range.
    int32_t kind = 10;
    for (int32_t i = 0; typeName && animatorNames[i]; ++i)
        if (std::strcmp(animatorNames[i], typeName) == 0) {
            kind = i;
            break;
        }
    return makeAnimator(kind, target);
}

ISceneNodeAnimator* CDefaultSceneNodeAnimatorFactory::makeAnimator(int32_t kind, ISceneNode* target)
{
    if (!manager_)
        return nullptr;
    ISceneNodeAnimator* animator = nullptr;
    // Kind 2, "followSpline", has a name but no case here, so it gives null just as an unknown
    // number does.
    switch (kind) {
    case 0: animator = manager_->newFlyCircleAnimator({0, 0, 0}, 10, 0.001f, {0, 1, 0}, 0, 0); break;
    case 1: animator = manager_->newFlyStraightAnimator({0, 0, 0}, {100, 100, 100}, 10000, true, false); break;
    case 3: animator = manager_->newRotationAnimator({0.3f, 0, 0}); break;
    case 4: animator = manager_->newTextureAnimator(array<vxr::ITexture*>(), 250, true); break;
    case 5: animator = manager_->newDeleteAnimator(5000); break;
    default: break;
    }
    // Attaching is optional: with a null target the new animator is returned unattached.
    if (animator && target)
        target->attachAnimator(animator);
    return animator;
}

} // namespace vxs
} // namespace vxe
