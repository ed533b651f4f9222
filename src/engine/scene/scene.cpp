/*
 * Runs one scene: it makes nodes, animators, selectors and meshes, searches the node tree and
 * draws a frame from it. The manager is itself the root node, so makers called without a parent
 * attach to it. A frame has two stages: registration walks the tree and enlistForPass sorts nodes
 * into one list per pass, then renderFrame draws and empties those lists in a fixed order. Shared
 * objects are reference counted, and the mesh cache is what keeps a loaded or generated mesh alive
 * after it is returned. Nodes queued for deletion leave the tree at the end of the frame, when no
 * list is being drawn any more.
 */
#include "engine/scene/scene.h"
#include "engine/scene/billboard_node.h"
#include "engine/scene/mesh_node.h"
#include "engine/scene/oct_tree_node.h"
#include "engine/scene/animated_mesh_node.h"
#include "engine/scene/shape_nodes.h"
#include "engine/scene/triangle_selectors.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/foundation/engine_clock.h"
#include "engine/foundation/files.h"
#include "engine/scene/empty_node.h"
#include "engine/scene/scene_node_animators.h"

namespace vxe {
namespace vxs {

namespace {
// Wildcard for the searches by kind: passing it matches a node whatever its own kind code is.
const uint32_t anyKind = kindCode('a', 'n', 'y', '_');
}

// The manager is built as a root node with no parent and no manager, and manager_ is pointed at
// itself in the body. It takes a reference on each collaborator that isn't null, and the
// destructor gives these back, so callers keep their own references.
CSceneManager::CSceneManager(vxr::IVideoDriver* driver, vxl::IFileSystem* fileSystem, IReferenceCounted* inputControl,
                             IMeshCache* meshCache, IReferenceCounted* fontSource)
    : ISceneNode(nullptr, nullptr, -1, true), driver_(driver), fileSystem_(fileSystem), fontSource_(fontSource),
      inputControl_(inputControl)
{
    parameters_ = new vxl::CAttributes();
    parameters_->addFloat("Debug.NormalLength", 1.0f);
    parameters_->addColor("Debug.NormalColour", SColor32(0xFF22DDDDu));
    manager_ = this;
    for (IReferenceCounted* held : {static_cast<IReferenceCounted*>(driver_), static_cast<IReferenceCounted*>(fileSystem_),
                                    inputControl_, fontSource_})
        if (held)
            held->grab();
    // Either branch leaves exactly one reference for the destructor to drop: a grabbed one on a
    // shared cache, or the creation reference of a new private cache.
    if (meshCache) {
        meshCache->grab();
        meshCache_ = meshCache;
    } else {
        meshCache_ = new CMeshCache;
    }
    collisionManager_ = new CSceneCollisionManager(this, driver_);
    geometryCreator_ = new CGeometryCreator;
    // registerNodeFactory takes its own reference, so the creation reference is dropped right
    // after and the factory list is the sole holder. The animator factory below follows the same
    // pattern.
    ISceneNodeFactory* nodes = new CDefaultSceneNodeFactory(this);
    registerNodeFactory(nodes);
    nodes->drop();
    ISceneNodeAnimatorFactory* animators = new CDefaultSceneNodeAnimatorFactory(this, inputControl_);
    registerAnimatorFactory(animators);
    animators->drop();
}

// The order matters here. Queued nodes go first, while everything they may reach still exists, and
// the driver is released only after the children and animators are gone, since nodes may still use
// it as they are destroyed.
CSceneManager::~CSceneManager()
{
    processDeletionQueue();
    for (IReferenceCounted* held : {static_cast<IReferenceCounted*>(fileSystem_), inputControl_,
                                    static_cast<IReferenceCounted*>(collisionManager_),
                                    static_cast<IReferenceCounted*>(geometryCreator_), fontSource_})
        if (held)
            held->drop();
    if (camera_)
        camera_->drop();
    camera_ = nullptr;
    meshCache_->drop();
    for (IMeshLoader* l : meshLoaders_)
        l->drop();
    for (ISceneNodeFactory* f : nodeFactories_)
        f->drop();
    for (ISceneNodeAnimatorFactory* f : animatorFactories_)
        f->drop();
    if (driver_)
        driver_->dropAllBufferLinks();
    if (frameObserver_)
        frameObserver_->drop();
    frameObserver_ = nullptr;
    // Only cleared, not dropped: mapNode_ takes no reference of its own and merely points at a
    // node in the tree.
    mapNode_ = nullptr;
    ISceneNode::removeAllChildren();
    removeAllAnimators();
    if (mapNodeMakers_)
        mapNodeMakers_->drop();
    mapNodeMakers_ = nullptr;
    if (searchRoot_)
        searchRoot_->drop();
    if (driver_)
        driver_->drop();
    parameters_->drop();
}

// The null mesh cache makes the constructor create a new one, so a manager made here shares no
// meshes with others, unlike one made by newSceneManager. The caller owns the returned reference.
ISceneManager* makeSceneManager(vxr::IVideoDriver* driver, vxl::IFileSystem* fileSystem, IReferenceCounted* inputControl,
                                IReferenceCounted* fontSource)
{
    return new (std::nothrow) CSceneManager(driver, fileSystem, inputControl, nullptr, fontSource);
}

// ---------------------------------------------------------------- node part

void CSceneManager::writeAttributes(vxl::IAttributes* a, const void*) const
{
    if (!a)
        return;
    a->addString("Name", name_.c_str());
    a->addInt("Id", id_);
    a->addColorF("AmbientLight", ambient_);
}

// Only the name, id and ambient light come from the attributes, matching what writeAttributes
// stores. Everything else is put back to the root's defaults: identity transform, shown, box
// culling and no debug flags. A null argument leaves the manager unchanged.
void CSceneManager::readAttributes(vxl::IAttributes* a, const void*)
{
    if (!a)
        return;
    name_ = a->getString("Name");
    id_ = a->getInt("Id");
    ambient_ = a->getColorF("AmbientLight");
    position_ = vector3d<float>(0, 0, 0);
    rotation_ = vector3d<float>(0, 0, 0);
    scale_ = vector3d<float>(1, 1, 1);
    shown_ = 1;
    AutomaticCullingMode = CullingBox;
    debugFlags_ = 0;
    IsDebugObject = 0;
    // The cached world transform has to follow the position, rotation and scale that were just
    // reset.
    RecomputeWorldTransform();
}

// mapNode_ is cleared first because it holds no reference and would dangle once the children go.
// The active camera has a reference from makeCameraActive, so it outlives the removal and is let
// go last.
void CSceneManager::removeAllChildren()
{
    mapNode_ = nullptr;
    ISceneNode::removeAllChildren();
    makeCameraActive(nullptr);
}

float CSceneManager::metresPerPixel()
{
    // An inch is 0.0254 metres, so at 96 dots per inch, the value used without a driver, a pixel
    // is 0.0254 / 96, about 0.000265 metres.
    return 0.0254f / (driver_ ? driver_->dotsPerInch() : 96.0f);
}

// ---------------------------------------------------------------- makers

ICameraSceneNode* CSceneManager::newCameraNode(ISceneNode* parent, const vector3d<float>& position, const vector3d<float>& lookAt,
                                               int32_t id)
{
    // The pattern shared by the node makers: the constructor attaches the node to its parent, and
    // dropping the creation reference leaves the parent as its holder. The caller gets a borrowed
    // pointer and must grab it to keep the node beyond its time in the tree.
    CCameraSceneNode* camera = new CCameraSceneNode(parent ? parent : this, this, id, position, lookAt);
    camera->drop();
    // Each new camera takes over as the active one, so a caller that adds a secondary camera has
    // to reactivate the earlier one itself.
    makeCameraActive(camera);
    return camera;
}

ILightSceneNode* CSceneManager::newLightNode(ISceneNode* parent, const vector3d<float>& position, const SColorFloat& colour,
                                             float radius, int32_t id)
{
    CLightSceneNode* light = new CLightSceneNode(parent ? parent : this, this, id, position, colour, radius);
    light->drop();
    return light;
}

IMeshSceneNode* CSceneManager::newCubeNode(float size, ISceneNode* parent, int32_t id, bool suspended, const vector3d<float>& position,
                                           const vector3d<float>& rotation, const vector3d<float>& scale)
{
    CCubeSceneNode* node = new CCubeSceneNode(size, parent ? parent : this, this, id, suspended, position, rotation, scale);
    node->drop();
    return node;
}

IMeshSceneNode* CSceneManager::newSphereNode(float radius, uint32_t polyCount, ISceneNode* parent, int32_t id, bool suspended,
                                             const vector3d<float>& position, const vector3d<float>& rotation,
                                             const vector3d<float>& scale)
{
    CSphereSceneNode* node =
        new CSphereSceneNode(radius, polyCount, polyCount, parent ? parent : this, this, id, suspended, position, rotation, scale);
    node->drop();
    return node;
}

IBillboardSceneNode* CSceneManager::newBillboardNode(ISceneNode* parent, const SBillboardSize& size, const vector3d<float>& position,
                                                    int32_t id, bool suspended, SColor32 topColour, SColor32 bottomColour)
{
    CBillboardSceneNode* node =
        new CBillboardSceneNode(parent ? parent : this, this, id, suspended, position, size, topColour, bottomColour);
    node->drop();
    return node;
}

IMeshSceneNode* CSceneManager::newMeshNode(IMesh* mesh, ISceneNode* parent, int32_t id, bool suspended, const vector3d<float>& position,
                                           const vector3d<float>& rotation, const vector3d<float>& scale, bool alsoIfMeshNull)
{
    if (!mesh && !alsoIfMeshNull)
        return nullptr;
    CMeshSceneNode* node = new CMeshSceneNode(mesh, parent ? parent : this, this, id, suspended, position, rotation, scale);
    node->drop();
    return node;
}

ISceneNode* CSceneManager::newWaterSurfaceNode(IMesh* mesh, float waveHeight, float waveSpeed, float waveLength, ISceneNode* parent,
                                               int32_t id, bool suspended, const vector3d<float>& position,
                                               const vector3d<float>& rotation, const vector3d<float>& scale)
{
    if (!mesh)
        return nullptr;
    CWaterSurfaceSceneNode* node = new CWaterSurfaceSceneNode(waveHeight, waveSpeed, waveLength, mesh, parent ? parent : this, this,
                                                              id, suspended, position, rotation, scale);
    node->drop();
    return node;
}

// ----- oct-tree and animated mesh nodes

IMeshSceneNode* CSceneManager::newOctTreeNode(IMesh* mesh, ISceneNode* parent, int32_t id, bool suspended,
                                              int32_t minimalPolysPerNode, bool alsoIfMeshNull)
{
    if (!mesh && !alsoIfMeshNull)
        return nullptr;
    COctTreeSceneNode* node = new COctTreeSceneNode(parent ? parent : this, this, id, suspended, minimalPolysPerNode);
    // With alsoIfMeshNull a null mesh gets this far; useMesh then changes nothing and the node
    // exists without a tree until a mesh is set.
    node->useMesh(mesh);
    node->drop();
    return node;
}

// Only frame 0 of the animated mesh goes into the tree, so the resulting node is static. A mesh
// without frames is refused like a null one unless alsoIfMeshNull is set.
IMeshSceneNode* CSceneManager::newOctTreeNodeFromAnimated(IAnimatedMesh* mesh, ISceneNode* parent, int32_t id, bool suspended,
                                                          int32_t minimalPolysPerNode, bool alsoIfMeshNull)
{
    if (!alsoIfMeshNull && (!mesh || mesh->frameTotal() == 0))
        return nullptr;
    return newOctTreeNode(mesh ? mesh->meshForFrame(0, 255, -1, -1) : nullptr, parent, id, suspended, minimalPolysPerNode,
                          alsoIfMeshNull);
}

IAnimatedMeshSceneNode* CSceneManager::newAnimatedMeshNode(IAnimatedMesh* mesh, ISceneNode* parent, int32_t id, bool suspended,
                                                           const vector3d<float>& position, const vector3d<float>& rotation,
                                                           const vector3d<float>& scale, bool alsoIfMeshNull)
{
    if (!mesh && !alsoIfMeshNull)
        return nullptr;
    auto* node = new CAnimatedMeshSceneNode(mesh, parent ? parent : this, this, id, suspended, position, rotation, scale);
    node->drop();
    return node;
}

// ----- end of oct-tree and animated mesh nodes

ISceneNode* CSceneManager::newEmptyNode(ISceneNode* parent, int32_t id)
{
    CEmptySceneNode* node = new CEmptySceneNode(parent ? parent : this, this, id);
    node->drop();
    return node;
}

IDummyTransformationSceneNode* CSceneManager::newDummyTransformNode(ISceneNode* parent, int32_t id)
{
    CDummyTransformationSceneNode* node = new CDummyTransformationSceneNode(parent ? parent : this, this, id);
    node->drop();
    return node;
}

// Animator and selector makers differ from the node makers: the creation reference is not dropped,
// so the caller owns the result and must drop it after handing it on.
ISceneNodeAnimator* CSceneManager::newRotationAnimator(const vector3d<float>& rotation)
{
    return new CSceneNodeAnimatorRotation(EngineClock::getTime(), rotation);
}

ISceneNodeAnimator* CSceneManager::newFlyCircleAnimator(const vector3d<float>& centre, float radius, float speed,
                                                        const vector3d<float>& direction, float startPosition, float radiusEllipsoid)
{
    // 0.017453292 * 360 is a full turn in radians, so dividing by the speed gives the milliseconds
    // per round, and startPosition is the fraction of a round. With speed 0.001 and startPosition
    // 0.5 that is about 6283 * 0.5, a lead of 3141 ms added to the start time. Speed 0 gives
    // infinity or NaN, which the range test below turns into 0 before the integer cast could be
    // undefined.
    const float ahead = (0.017453292f * 360.0f / speed) * startPosition;
    // Saturated: a huge or non-finite lead time starts at once.
    const uint32_t lead = (ahead > 0.0f && ahead < 4294967040.0f) ? static_cast<uint32_t>(ahead) : 0;
    return new CSceneNodeAnimatorFlyCircle(EngineClock::getTime() + lead, centre, radius, speed, direction, radiusEllipsoid);
}

ISceneNodeAnimator* CSceneManager::newFlyStraightAnimator(const vector3d<float>& start, const vector3d<float>& end, uint32_t timeMs,
                                                          bool loop, bool pingPong)
{
    return new CSceneNodeAnimatorFlyStraight(start, end, timeMs, loop, EngineClock::getTime(), pingPong);
}

ISceneNodeAnimator* CSceneManager::newTextureAnimator(const array<vxr::ITexture*>& textures, uint32_t timePerFrameMs, bool loop)
{
    return new CSceneNodeAnimatorTexture(textures, timePerFrameMs, loop, EngineClock::getTime());
}

// The animated node and the terrain node offer what their selectors need
// through the frame-source and patch-source interfaces.
ITriangleSelector* CSceneManager::newSelectorForAnimatedNode(ISceneNode* node)
{
    // The cast gives null both for a null node and for one that doesn't offer the interface, so
    // one test covers these cases. A node that currently has no mesh gets no selector either.
    IAnimatedFrameSource* animated = dynamic_cast<IAnimatedFrameSource*>(node);
    if (!animated || !animated->mesh())
        return nullptr;
    return new CTriangleSelector(animated, node);
}

ITriangleSelector* CSceneManager::newSelectorForMesh(IMesh* mesh, ISceneNode* node)
{
    return mesh ? new CTriangleSelector(mesh, node) : nullptr;
}

ITriangleSelector* CSceneManager::newBoxSelector(ISceneNode* node)
{
    return node ? new CTriangleBBSelector(node) : nullptr;
}

ITriangleSelector* CSceneManager::newOctTreeSelector(IMesh* mesh, ISceneNode* node, int32_t minimalPolysPerNode)
{
    return mesh ? new COctTreeTriangleSelector(mesh, node, minimalPolysPerNode) : nullptr;
}

IMetaTriangleSelector* CSceneManager::newMetaSelector()
{
    return new CMetaTriangleSelector;
}

ITriangleSelector* CSceneManager::newTerrainSelector(ISceneNode* node, int32_t lod)
{
    ITerrainPatchSource* terrain = dynamic_cast<ITerrainPatchSource*>(node);
    return terrain ? new CTerrainTriangleSelector(terrain, node, lod) : nullptr;
}

ISceneNodeAnimator* CSceneManager::newDeleteAnimator(uint32_t delayMs)
{
    // The animator gets an absolute due time, not the delay, so the delay counts from this call
    // and not from when the animator is attached.
    return new CSceneNodeAnimatorDelete(this, EngineClock::getTime() + delayMs);
}

// ---------------------------------------------------------------- meshes

void CSceneManager::addMeshLoader(IMeshLoader* loader)
{
    // The list takes its own reference, which the destructor drops, and the caller keeps its own.
    // Loaders added later are asked first when a mesh is loaded.
    if (!loader)
        return;
    loader->grab();
    meshLoaders_.push_back(loader);
}

// Returns a pointer borrowed from the mesh cache, or null. The file stays the caller's: it is
// neither dropped nor rewound here after loading.
IAnimatedMesh* CSceneManager::loadMeshFromFile(vxl::IReadFile* file)
{
    if (!file)
        return nullptr;
    const stringw& name = file->getFileName();
    if (IAnimatedMesh* cached = meshCache_->findMesh(name))
        return cached;
    // The lowered copy serves only the loaders' file name check. The cache is searched and filled
    // with the name as given, so its case is kept there.
    stringw lowered(name);
    lowered.toLowerAscii();
    IAnimatedMesh* mesh = nullptr;
    // Goes from the newest loader to the oldest and stops at the first mesh. A loader that accepts
    // the name but returns null doesn't end the search, so several loaders can share an extension.
    for (uint32_t i = meshLoaders_.size(); i-- > 0 && !mesh;) {
        if (meshLoaders_[i]->acceptsFileName(lowered)) {
            // Rewound for each attempt, because a loader that failed may have left the read
            // position anywhere in the file.
            file->seek(0);
            mesh = meshLoaders_[i]->loadFromFile(file);
        }
    }
    if (mesh) {
        meshCache_->storeMesh(name, mesh);
        // The cache's reference carries the mesh from here on, which is why the pointer can still
        // be returned after the drop.
        mesh->drop();
        EngineLog::writeWithHint("Loaded mesh", name, LogLevel::information);
    } else {
        EngineLog::writeWithHint("Could not load mesh, file format seems to be unsupported", name, LogLevel::error);
    }
    return mesh;
}

// Looks in the cache before touching the file system, so a mesh already stored under this path is
// returned even if its file can no longer be opened. Unlike in loadMeshFromFile, the file is
// opened here and therefore dropped here, whether or not a loader succeeded.
IAnimatedMesh* CSceneManager::loadMesh(const stringw& path)
{
    if (IAnimatedMesh* cached = meshCache_->findMesh(path))
        return cached;
    // While a scene file is read, mesh names come from the file and must stay inside the file system's folders.
    vxl::IReadFile* file = !fileSystem_        ? nullptr
                           : readingSceneFile_ ? fileSystem_->createAndOpenContainedFile(path, stringw())
                                               : fileSystem_->createAndOpenFile(path);
    if (!file) {
        EngineLog::writeWithHint("Could not load mesh, because file could not be opened: ", path, LogLevel::error);
        return nullptr;
    }
    IAnimatedMesh* mesh = nullptr;
    for (uint32_t i = meshLoaders_.size(); i-- > 0 && !mesh;) {
        if (meshLoaders_[i]->acceptsFileName(path)) {
            file->seek(0);
            mesh = meshLoaders_[i]->loadFromFile(file);
        }
    }
    if (mesh) {
        meshCache_->storeMesh(path, mesh);
        mesh->drop();
    }
    file->drop();
    if (mesh)
        EngineLog::writeWithHint("Loaded mesh", path, LogLevel::information);
    else
        EngineLog::writeWithHint("Could not load mesh, file format seems to be unsupported", path, LogLevel::error);
    return mesh;
}

// Common path of the generated meshes. The name alone is the cache key: a second call with the
// same name returns the first mesh and never runs build, even if its size or colours differ, so
// distinct shapes need distinct names. The result is borrowed from the cache, and null means that
// building or allocating failed.
template <class Build>
IAnimatedMesh* CSceneManager::generatedMesh(const stringw& name, Build build)
{
    if (meshCache_->hasMesh(name))
        return meshCache_->findMesh(name);
    SMesh* mesh = build();
    if (!mesh)
        return nullptr;
    SAnimatedMesh* animated = new (std::nothrow) SAnimatedMesh(nullptr, 0);
    if (!animated) {
        mesh->drop();
        return nullptr;
    }
    // The animated mesh wraps the built one as its only frame and holds it, so the builder's
    // reference can go. The bounds are refitted after the frame is added because they are derived
    // from it, and before storing so that the cache holds a finished mesh.
    animated->addFrame(mesh);
    mesh->drop();
    animated->refitBounds();
    meshCache_->storeMesh(name, animated);
    animated->drop();
    return animated;
}

IAnimatedMesh* CSceneManager::newHillPlaneMesh(const stringw& name, const vector2d<float>& tileSize, const vxl::dimension2du& tileCount,
                                               const vxr::SMaterial* material, float hillHeight, const vector2d<float>& hillCount,
                                               const vector2d<float>& textureRepeat)
{
    return generatedMesh(name, [&] {
        return geometryCreator_->buildHillPlane(tileSize, tileCount, material, hillHeight, hillCount, textureRepeat);
    });
}

IAnimatedMesh* CSceneManager::newTerrainMesh(const stringw& name, vxr::IImage* texture, vxr::IImage* heightmap,
                                             const vector2d<float>& stretch, float maxHeight, const vxl::dimension2du& blockSize)
{
    return generatedMesh(name, [&] {
        return geometryCreator_->buildTerrain(texture, heightmap, stretch, maxHeight, driver_, blockSize, false);
    });
}

IAnimatedMesh* CSceneManager::newArrowMesh(const stringw& name, uint32_t cylinderTesselation, uint32_t coneTesselation, float height,
                                           float cylinderHeight, float cylinderWidth, float coneWidth, SColor32 cylinderColour,
                                           SColor32 coneColour)
{
    return generatedMesh(name, [&] {
        return geometryCreator_->buildArrow(cylinderTesselation, coneTesselation, height, cylinderHeight, cylinderWidth, coneWidth,
                                            cylinderColour, coneColour);
    });
}

IAnimatedMesh* CSceneManager::newSphereMesh(const stringw& name, float radius, uint32_t polyCountX, uint32_t polyCountY)
{
    return generatedMesh(name, [&] { return geometryCreator_->buildSphere(radius, polyCountX, polyCountY); });
}

IAnimatedMesh* CSceneManager::newVolumeLightMesh(const stringw& name, uint32_t subdivideU, uint32_t subdivideV, SColor32 footColour,
                                                 SColor32 tailColour)
{
    return generatedMesh(name, [&] {
        return geometryCreator_->buildVolumeLight(subdivideU, subdivideV, footColour, tailColour, 8.0f, vector3d<float>(1.0f, 1.2f, 1.0f));
    });
}

// ---------------------------------------------------------------- factories

void CSceneManager::registerNodeFactory(ISceneNodeFactory* factory)
{
    if (!factory)
        return;
    factory->grab();
    nodeFactories_.push_back(factory);
}

void CSceneManager::registerAnimatorFactory(ISceneNodeAnimatorFactory* factory)
{
    if (!factory)
        return;
    factory->grab();
    animatorFactories_.push_back(factory);
}

// Searched from the newest factory to the oldest, so a factory registered by the application takes
// precedence over the default one from the constructor for the same code. newNodeByTypeName uses
// the same order.
const char* CSceneManager::nodeTypeNameOf(uint32_t typeCode)
{
    for (uint32_t i = nodeFactories_.size(); i-- > 0;)
        if (const char* name = nodeFactories_[i]->nodeTypeName(typeCode))
            return name;
    return nullptr;
}

// Walks in registration order, so for a kind known to several factories the earliest one answers,
// starting with the default factory.
const char* CSceneManager::animatorTypeNameOf(int32_t kind)
{
    for (ISceneNodeAnimatorFactory* f : animatorFactories_)
        if (const char* name = f->animatorKindName(kind))
            return name;
    return nullptr;
}

ISceneNode* CSceneManager::newNodeByTypeName(const char* typeName, ISceneNode* parent)
{
    for (uint32_t i = nodeFactories_.size(); i-- > 0;)
        if (ISceneNode* node = nodeFactories_[i]->makeNodeByName(typeName, parent))
            return node;
    return nullptr;
}

// The new manager shares the driver, file system, input control, font source and mesh cache, so
// meshes loaded through one are found by the other. Without copyTree it starts with an empty tree.
// The caller owns the returned reference.
ISceneManager* CSceneManager::newSceneManager(bool copyTree)
{
    CSceneManager* copy = new CSceneManager(driver_, fileSystem_, inputControl_, meshCache_, fontSource_);
    copy->installMapNodeMakers(mapNodeMakers_);
    if (copyTree) {
        copy->copyNodeState(this, copy);
        // The copy's map node is the duplicate of this one's, found at the
        // same place among the children when every child was duplicated.
        if (mapNode_ && copy->children().size() == children().size()) {
            // The two child lists are walked in step: if the map node is the third child here, the
            // third child of the copy becomes its map node. Equal sizes are required because one
            // skipped duplicate would shift every later position.
            auto source = children().begin();
            for (ISceneNode* duplicate : copy->children()) {
                if (*source == mapNode_) {
                    copy->mapNode_ = duplicate;
                    break;
                }
                ++source;
            }
        }
    }
    return copy;
}

// ---------------------------------------------------------------- searches

void CSceneManager::setSearchRoot(ISceneNode* node)
{
    // The new node is grabbed before the old one is dropped, so setting the same node again can't
    // free it in between. Null clears the search root.
    if (node)
        node->grab();
    if (searchRoot_)
        searchRoot_->drop();
    searchRoot_ = node;
}

// Depth-first search that tests a node before its children and finishes one child's subtree before
// the next. Of several matches, the one met first in that order is returned. The start node itself
// can match, and a null start gives null.
template <class F>
ISceneNode* CSceneManager::findFirst(ISceneNode* start, F match)
{
    if (!start)
        return nullptr;
    if (match(start))
        return start;
    for (ISceneNode* child : start->children())
        if (ISceneNode* found = findFirst(child, match))
            return found;
    return nullptr;
}

ISceneNode* CSceneManager::findById(int32_t id, ISceneNode* start)
{
    return findFirst(start ? start : searchRoot(), [id](ISceneNode* n) { return n->identifier() == id; });
}

ISceneNode* CSceneManager::findByName(const char* name, ISceneNode* start)
{
    if (!name)
        return nullptr;
    // The comparison is exact and case-sensitive, and a null name finds nothing rather than
    // matching unnamed nodes.
    return findFirst(start ? start : searchRoot(), [name](ISceneNode* n) { return std::strcmp(n->name(), name) == 0; });
}

ISceneNode* CSceneManager::findByKind(uint32_t kind, ISceneNode* start)
{
    return findFirst(start ? start : searchRoot(), [kind](ISceneNode* n) { return kind == anyKind || n->kindCode() == kind; });
}

// Appends the matches to out in the order of the tree and doesn't clear it first, so results of
// several calls can be gathered in one array.
void CSceneManager::collectByKind(uint32_t kind, array<ISceneNode*>& out, ISceneNode* start)
{
    ISceneNode* from = start ? start : searchRoot();
    findFirst(from, [&](ISceneNode* n) {
        if (kind == anyKind || n->kindCode() == kind)
            out.push_back(n);
        // Answering false even for a match keeps findFirst from stopping, which turns the search
        // into a walk over the whole subtree.
        return false;
    });
}

// ---------------------------------------------------------------- camera, events, deletion

void CSceneManager::makeCameraActive(ICameraSceneNode* camera)
{
    // Grabbing before dropping keeps the camera alive when the active one is set again. Null
    // leaves the scene without a camera, which turns off culling in isOutsideView.
    if (camera)
        camera->grab();
    if (camera_)
        camera_->drop();
    camera_ = camera;
}

// Events go to the active camera only; without one they are reported as not handled.
bool CSceneManager::deliverEvent(const SEvent& event) { return camera_ ? camera_->OnEvent(event) : false; }

// Removal is put off so that a node can be queued while the tree is being animated or drawn. The
// queue's reference keeps the node alive until then, and a node queued twice holds two references,
// each dropped for its own entry.
void CSceneManager::queueForDeletion(ISceneNode* node)
{
    if (!node)
        return;
    node->grab();
    deletionQueue_.push_back(node);
}

void CSceneManager::processDeletionQueue()
{
    for (ISceneNode* node : deletionQueue_) {
        // Detaching comes before the drop, because the queue's reference may be the last one left
        // once the parent has let go.
        node->detachFromParent();
        node->drop();
    }
    deletionQueue_.truncate(0);
}

// ---------------------------------------------------------------- frame drawing

void CSceneManager::countStatistic(const char* name)
{
    // A counter that doesn't exist among the parameters is skipped, not created. renderFrame sets
    // the counters to 0 before registration starts.
    const int32_t i = parameters_->indexOf(name);
    if (i >= 0)
        parameters_->setIntAt(static_cast<uint32_t>(i), parameters_->getIntAt(static_cast<uint32_t>(i)) + 1);
}

// True means the node can be skipped. The tests lean towards keeping: without an active camera, or
// in a culling mode not handled below, nothing is culled.
bool CSceneManager::isOutsideView(ISceneNode* node)
{
    if (!camera_ || !node)
        return false;
    switch (node->AutomaticCullingMode) {
    case CullingBox: {
        // Works on a copy of the local box, moved into world space: bounds of -1 to 1 on a node
        // shifted by 10 along x span 9 to 11 there. They are compared with the box around the view
        // volume, which is larger than the volume, so some nodes just outside the view are still
        // drawn.
        box3d<float> box = node->localBounds();
        node->worldTransform().transformBox(box);
        return !box.overlaps(camera_->viewVolume().bounds);
    }
    case CullingFrustumBox: {
        // Here the view volume is brought into the node's space instead, so the local box keeps
        // its tight fit under rotation. The volume is a copy, which leaves the camera's own one
        // untouched.
        SViewVolume volume = camera_->viewVolume();
        CMatrix4<float> inverse;
        if (!node->worldTransform().computeInverse(inverse))
            for (float& e : inverse.m)
                e = 0.0f;
        volume.transformBy(inverse);
        vector3d<float> corners[8];
        node->localBounds().getCorners(corners);
        // The inner side of a plane has distances up to 0, with 1e-6 allowed for rounding. The box
        // is outside as soon as all eight corners lie beyond one plane: distances of 0.5 to 2.5 to
        // the same plane cull it, while a single corner at -0.1 lets that plane pass. A box beyond
        // no single plane is kept, even if it misses the volume near an edge.
        for (const plane3d<float>& p : volume.planes) {
            bool inner = false;
            for (const vector3d<float>& c : corners)
                if (p.distanceTo(c) <= 1e-6f) {
                    inner = true;
                    break;
                }
            if (!inner)
                return true;
        }
        return false;
    }
    default: return false;
    }
}

// Called during registration; puts the node into the list of its pass and returns whether it was
// taken. Lists hold plain pointers without references, so a node must stay alive until its pass is
// drawn. Camera, light and backdrop passes skip the view test. Each call that takes nothing counts
// as culled, including a null node, an unhandled pass or a repeated camera.
bool CSceneManager::enlistForPass(ISceneNode* node, uint32_t pass)
{
    bool taken = false;
    auto transparentEntry = [&](ISceneNode* n) {
        TransparentNodeEntry e;
        e.node = n;
        // The squared distance orders nodes the same way and saves the square root: an offset of
        // (3, 0, 4) from the camera gives 25. It uses cameraPosition_, so that must be set before
        // the tree registers.
        e.distance = n->worldPosition().distanceSquaredTo(cameraPosition_);
        return e;
    };
    if (node) {
        switch (pass) {
        case PassCamera:
            // The active camera is registered by renderFrame and may be met again in the tree
            // walk; refusing a node already listed keeps it from being drawn twice.
            taken = cameraList_.linear_search(node) < 0;
            if (taken)
                cameraList_.push_back(node);
            break;
        case PassLight:
            lightList_.push_back(node);
            taken = true;
            break;
        case PassBackdrop:
            backdropList_.push_back(node);
            taken = true;
            break;
        case PassSolid:
            if (!isOutsideView(node)) {
                DefaultNodeEntry e;
                e.node = node;
                e.textureKey = node->materialCount() ? node->materialAt(0).TextureLayer[0].Texture : nullptr;
                solidList_.push_back(e);
                taken = true;
            }
            break;
        case PassTransparent:
        case PassTransparentEffect:
            if (!isOutsideView(node)) {
                (pass == PassTransparent ? transparentList_ : effectList_).push_back(transparentEntry(node));
                taken = true;
            }
            break;
        case PassShadow:
            if (!isOutsideView(node)) {
                shadowList_.push_back(node);
                taken = true;
            }
            break;
        case PassAutomatic:
            if (!isOutsideView(node)) {
                bool translucent = false;
                // One translucent material is enough to send the whole node to the transparent
                // pass, and the loop stops there. Without a driver no renderer can be asked, so
                // the node counts as solid.
                for (uint32_t i = 0; i < node->materialCount() && !translucent; ++i) {
                    vxr::IMaterialRenderer* r = driver_ ? driver_->rendererAt(node->materialAt(i).MaterialType) : nullptr;
                    translucent = r && r->isTranslucent();
                }
                if (translucent) {
                    transparentList_.push_back(transparentEntry(node));
                } else {
                    DefaultNodeEntry e;
                    e.node = node;
                    e.textureKey = node->materialCount() ? node->materialAt(0).TextureLayer[0].Texture : nullptr;
                    solidList_.push_back(e);
                }
                taken = true;
            }
            break;
        default: break;
        }
    }
    countStatistic("calls");
    if (!taken)
        countStatistic("culled");
    return taken;
}

// Draws one frame. Without a driver it returns at once, so neither animation nor the deletion
// queue runs. Otherwise the steps depend on each other: animate, find the camera position,
// register the tree, then draw pass by pass.
void CSceneManager::renderFrame()
{
    if (!driver_)
        return;
    for (const char* name : {"culled", "calls", "drawn_solid", "drawn_transparent", "drawn_transparent_effect"})
        parameters_->setInt(name, 0);
    // Puts the listed transform slots back to identity so that no matrix set during the previous
    // frame leaks into this one.
    for (uint32_t state : {2u, 0u, 1u, 3u, 4u, 5u, 6u})
        driver_->setTransformMatrix(state, identityMatrix());
    driver_->setTransparentDepthWrite(parameters_->getBool("TransparentDepthWrite"));
    // Animators run before registration, so culling and distances use this frame's positions, not
    // those of the last one.
    animate(EngineClock::getTime());

    cameraPosition_ = vector3d<float>(0, 0, 0);
    // The camera goes ahead of the tree because registering the other nodes depends on it:
    // isOutsideView reads its view volume and transparent entries measure from cameraPosition_.
    // Without a camera distances are taken from the origin.
    if (camera_) {
        camera_->registerForRendering();
        cameraPosition_ = camera_->worldPosition();
    }
    ISceneNode::registerForRendering();

    if (frameObserver_)
        frameObserver_->frameBegins(lightList_);

    vxr::SMaterialOverride* over = driver_->materialOverride();
    // currentPass_ is set before the observer is called, so that it can already be read there. The
    // driver's material override is switched per pass: on when the pass's bit is in PassMask, off
    // otherwise.
    auto beginPass = [&](uint32_t pass) {
        currentPass_ = pass;
        if (over)
            over->Enabled = (over->PassMask & pass) != 0;
        if (frameObserver_)
            frameObserver_->passBegins(pass);
    };
    auto endPass = [&](uint32_t pass) {
        if (frameObserver_)
            frameObserver_->passEnds(pass);
    };
    auto drawObserved = [&](ISceneNode* node) {
        if (frameObserver_)
            frameObserver_->nodeBegins(node);
        node->draw();
        if (frameObserver_)
            frameObserver_->nodeEnds(node);
    };

    beginPass(PassCamera);
    for (ISceneNode* n : cameraList_)
        n->draw();
    cameraList_.truncate(0);
    endPass(PassCamera);

    beginPass(PassLight);
    // With an observer the lights keep their registration order and all are drawn.
    if (!frameObserver_) {
        array<DistanceNodeEntry> sorted;
        for (uint32_t i = lightList_.size(); i-- > 0;) {
            ISceneNode* n = lightList_[i];
            const box3d<float>& b = n->localBounds();
            DistanceNodeEntry e;
            e.node = n;
            // Half the squared box diagonal is taken off the squared distance, so large lights
            // rank as nearer. A light 10 away with a 2 by 2 by 2 box scores 100 - 6 = 94, while
            // one 12 away with a 10 by 10 by 10 box scores 144 - 150 = -6 and comes first.
            e.distance = static_cast<double>(n->worldPosition().distanceSquaredTo(cameraPosition_)) -
                         0.5 * static_cast<double>((b.maxEdge - b.minEdge).lengthSquared());
            sorted.push_back(e);
        }
        std::sort(sorted.begin(), sorted.end(), [](const DistanceNodeEntry& a, const DistanceNodeEntry& b) { return a.distance < b.distance; });
        for (uint32_t i = 0; i < sorted.size(); ++i)
            lightList_[i] = sorted[i].node;
    }
    driver_->clearLights();
    driver_->setAmbientColor(ambient_);
    // The list is nearest first at this point, so the cap on the number of lights leaves out those
    // that rank farthest. With 12 lights and a limit of 8 the last four are not drawn.
    const uint32_t lights = frameObserver_ ? lightList_.size() : std::min(lightList_.size(), driver_->maxLights());
    for (uint32_t i = 0; i < lights; ++i)
        lightList_[i]->draw();
    endPass(PassLight);

    beginPass(PassBackdrop);
    for (ISceneNode* n : backdropList_)
        drawObserved(n);
    backdropList_.truncate(0);
    endPass(PassBackdrop);

    beginPass(PassSolid);
    for (const DefaultNodeEntry& e : solidList_)
        drawObserved(e.node);
    // The count must be read before the list is emptied on the next line.
    parameters_->setInt("drawn_solid", static_cast<int32_t>(solidList_.size()));
    solidList_.truncate(0);
    endPass(PassSolid);

    beginPass(PassShadow);
    for (ISceneNode* n : shadowList_)
        drawObserved(n);
    // One overlay darkens the screen for all shadow nodes together, so it is drawn once after
    // them, and not at all when there are none. It comes after the solid pass and before the
    // transparent ones, which are therefore drawn over it.
    if (!shadowList_.empty())
        driver_->drawShadowOverlay(true, shadowColour_, shadowColour_, shadowColour_, shadowColour_);
    shadowList_.truncate(0);
    endPass(PassShadow);

    // Shared by both transparent passes. The farthest node is drawn first so that nearer ones
    // blend over it: squared distances 25, 100 and 4 are drawn as 100, 25, 4. Whole nodes are
    // ordered by their position, not by single triangles.
    auto drawBackToFront = [&](uint32_t pass, array<TransparentNodeEntry>& list, const char* statistic) {
        beginPass(pass);
        if (!list.isSorted() && list.size() >= 2) {
            std::sort(list.begin(), list.end(),
                      [](const TransparentNodeEntry& a, const TransparentNodeEntry& b) { return a.distance > b.distance; });
            list.setSorted(true);
        }
        for (const TransparentNodeEntry& e : list)
            drawObserved(e.node);
        parameters_->setInt(statistic, static_cast<int32_t>(list.size()));
        list.truncate(0);
        endPass(pass);
    };
    drawBackToFront(PassTransparent, transparentList_, "drawn_transparent");
    drawBackToFront(PassTransparentEffect, effectList_, "drawn_transparent_effect");

    if (frameObserver_)
        frameObserver_->frameEnds();
    // The light list outlives its pass and is emptied only after frameEnds, unlike the other
    // lists, which are emptied within their own passes.
    lightList_.truncate(0);
    // Runs once the lists are empty, because they hold no references and a node freed earlier
    // would leave a dangling pointer in them.
    processDeletionQueue();
    currentPass_ = PassNone;
}

} // namespace vxs
} // namespace vxe
