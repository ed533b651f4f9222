/*
 * Ties the scene tree, its factories and its render lists to one object that is manager and root
 * node at once. Callers make nodes through the manager interface, nodes put themselves forward for
 * a pass, and the frame is then drawn from the lists kept here. Scene files use the same object:
 * its own node part stands for the top element, and the registered factories turn type names back
 * into nodes and animators. The driver and file system are shared by much of this work and may be
 * null, so code that needs one tests it first. Removal goes through a queue, which has to be run
 * before a queued node really leaves the tree.
 */
#pragma once
// The scene manager: owns one scene (it is the root node of its tree), the
// objects every node needs, the active camera, a parameter set, the render
// lists of the frame and a deletion queue; draws the frame pass by pass.
#include <cstdint>

#include "engine/attributes/attributes.h"
#include "engine/foundation/file_system.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/collision_manager.h"
#include "engine/scene/default_factories.h"
#include "engine/scene/geometry_creator.h"
#include "engine/scene/light_node.h"
#include "engine/scene/mesh_cache.h"
#include "engine/scene/mesh_manipulator.h"
#include "engine/scene/scene_hooks.h"
#include "engine/scene/terrain_node.h"
#include "engine/scene/text_nodes.h"
#include "engine/scene/volume_light_node.h"

namespace vxe {
namespace vxs {

// Both bases are interfaces to the same object, but a pointer to one need not hold the same
// address as a pointer to the other. Convert to ISceneNode before comparing the manager with a
// node, as writeNode() does to recognise the root.
class CSceneManager : public ISceneManager, public ISceneNode {
public:
    // Element of solidList_. The key is an untyped pointer, so entries can be grouped or ordered
    // by its address without knowing the texture type; null is the value for a node without one.
    struct DefaultNodeEntry {
        ISceneNode* node = nullptr;
        const void* textureKey = nullptr;
    };
    // Element of both transparentList_ and effectList_. The distance is stored beside the node, so
    // entries can be compared by it without asking the node again for each comparison.
    struct TransparentNodeEntry {
        ISceneNode* node = nullptr;
        double distance = 0;
    };
    struct DistanceNodeEntry {
        ISceneNode* node = nullptr;
        double distance = 0;
    };

    // Members are initialised in the order they are declared below, not in the order of these
    // parameters: fontSource_ comes before inputControl_, for example. Keep that in mind when one
    // initialiser is to use another member.
    CSceneManager(vxr::IVideoDriver* driver, vxl::IFileSystem* fileSystem, IReferenceCounted* inputControl = nullptr,
                  IMeshCache* meshCache = nullptr, IReferenceCounted* fontSource = nullptr);
    ~CSceneManager() override;

    // ----- node part
    void writeAttributes(vxl::IAttributes* attributes, const void* options = nullptr) const override;
    // Reading and writing scene files reach this pair through the node interface, with the manager
    // as the node of the "vxe_scene" element. Settings of the whole scene therefore travel in the
    // same "attributes" element that an ordinary node uses.
    void readAttributes(vxl::IAttributes* attributes, const void* options = nullptr) override;
    // The root has no geometry of its own, so there is nothing to draw for it; the frame itself is
    // the work of renderFrame().
    void draw() override {}
    // Returns a reference to a member, so it stays valid as long as the manager lives. The box
    // belongs to the root alone and does not grow with its children.
    const box3d<float>& localBounds() const override { return noBounds_; }
    // clearScene() is just this call, so a change here also changes what clearing the scene does.
    void removeAllChildren() override;
    // Forgets the map node when it leaves the manager's own node part.
    bool DetachChild(ISceneNode* child) override;

    // ----- manager operations
    IAnimatedMesh* loadMeshFromFile(vxl::IReadFile* file) override;
    // Takes a path where loadMeshFromFile() takes an open file; the two have different names, so a
    // null argument cannot be ambiguous between them.
    IAnimatedMesh* loadMesh(const stringw& path) override;
    // Like the other plain getters here, this hands out the stored pointer without a grab(). A
    // caller that keeps the pointer beyond the manager's life has to take a reference of its own.
    IMeshCache* meshStore() override { return meshCache_; }
    vxr::IVideoDriver* driver() override { return driver_; }
    vxl::IFileSystem* fileStore() override { return fileSystem_; }
    // Without a driver the answer is null, not a failed call, so callers have to test the result
    // before they use it.
    vxr::IMapDriver* mapDriver() override { return driver_ ? driver_->mapDriver() : nullptr; }
    float metresPerPixel() override;
    ISceneNode* newNVGraphicsNode(MapWord word, ISceneNode* parent, int32_t id, uint8_t byte) override;
    ISceneNode* newNVMarkerNode(MapWord word, ISceneNode* parent, int32_t id, uint8_t byte) override;
    ISceneNode* newNVTextNode(MapWord word, ISceneNode* parent, int32_t id, uint8_t byte) override;
    ISceneNode* newNVLayerNode(MapWord a, MapWord b, MapWord c, MapWord d) override;
    ISceneNode* newNVBatchLayerNode(MapWord a, MapWord b, MapWord c, MapWord d) override;
    ISceneNode* newNVFrameNode(MapWord a, MapWord b, MapWord c) override;
    ISceneNode* newNVMapNode(MapWord a, MapWord b) override;
    // mapNodeMakers_ starts as null, so mapNodeMakers() can return null, and a caller that wants
    // map nodes has to allow for that.
    void installMapNodeMakers(IMapNodeMakers* makers) override;
    IMapNodeMakers* mapNodeMakers() const override { return mapNodeMakers_; }
    // Default arguments are taken from the static type of the call, not from the override that
    // runs. A call through ISceneManager uses the values written in that interface, so a default
    // changed here must be changed there too, or the same call gives different cameras depending
    // on the pointer type.
    ICameraSceneNode* newCameraNode(ISceneNode* parent = nullptr, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                    const vector3d<float>& lookAt = vector3d<float>(0, 0, 100), int32_t id = -1) override;
    ILightSceneNode* newLightNode(ISceneNode* parent = nullptr, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                  const SColorFloat& colour = SColorFloat(1, 1, 1, 1), float radius = 100.0f,
                                  int32_t id = -1) override;
    // The default scale is (1, 1, 1) because scale multiplies: zeros would shrink the cube to a
    // point, while ones leave its size at the given 10 units.
    IMeshSceneNode* newCubeNode(float size = 10.0f, ISceneNode* parent = nullptr, int32_t id = -1, bool suspended = false,
                                const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                const vector3d<float>& scale = vector3d<float>(1, 1, 1)) override;
    IMeshSceneNode* newSphereNode(float radius = 5.0f, uint32_t polyCount = 16, ISceneNode* parent = nullptr, int32_t id = -1,
                                  bool suspended = false, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                  const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                  const vector3d<float>& scale = vector3d<float>(1, 1, 1)) override;
    IBillboardSceneNode* newBillboardNode(ISceneNode* parent = nullptr, const SBillboardSize& size = {10, 10},
                                          const vector3d<float>& position = vector3d<float>(0, 0, 0), int32_t id = -1,
                                          bool suspended = false, SColor32 topColour = SColor32(0xFFFFFFFFu),
                                          SColor32 bottomColour = SColor32(0xFFFFFFFFu)) override;
    // alsoIfMeshNull stands last, so a caller who sets it must spell out all the arguments before
    // it. The same holds for the oct-tree and animated mesh versions.
    IMeshSceneNode* newMeshNode(IMesh* mesh, ISceneNode* parent = nullptr, int32_t id = -1, bool suspended = false,
                                const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                const vector3d<float>& scale = vector3d<float>(1, 1, 1), bool alsoIfMeshNull = false) override;
    // Unlike newMeshNode(), this returns the plain node interface, so mesh functions are not
    // reachable from the result without a cast.
    ISceneNode* newWaterSurfaceNode(IMesh* mesh, float waveHeight = 2.0f, float waveSpeed = 300.0f, float waveLength = 10.0f,
                                    ISceneNode* parent = nullptr, int32_t id = -1, bool suspended = false,
                                    const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                    const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                    const vector3d<float>& scale = vector3d<float>(1, 1, 1)) override;
    // ----- oct-tree and animated mesh nodes
    IMeshSceneNode* newOctTreeNode(IMesh* mesh, ISceneNode* parent = nullptr, int32_t id = -1, bool suspended = false,
                                   int32_t minimalPolysPerNode = 512, bool alsoIfMeshNull = false) override;
    IMeshSceneNode* newOctTreeNodeFromAnimated(IAnimatedMesh* mesh, ISceneNode* parent = nullptr, int32_t id = -1,
                                               bool suspended = false, int32_t minimalPolysPerNode = 512,
                                               bool alsoIfMeshNull = false) override;
    IAnimatedMeshSceneNode* newAnimatedMeshNode(IAnimatedMesh* mesh, ISceneNode* parent = nullptr, int32_t id = -1,
                                                bool suspended = false, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                                const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                                const vector3d<float>& scale = vector3d<float>(1, 1, 1),
                                                bool alsoIfMeshNull = false) override;
    // ----- end of oct-tree and animated mesh nodes
    ISceneNode* newEmptyNode(ISceneNode* parent = nullptr, int32_t id = -1) override;
    IDummyTransformationSceneNode* newDummyTransformNode(ISceneNode* parent = nullptr, int32_t id = -1) override;
    IAnimatedMesh* newHillPlaneMesh(const stringw& name, const vector2d<float>& tileSize, const vxl::dimension2du& tileCount,
                                    const vxr::SMaterial* material, float hillHeight, const vector2d<float>& hillCount,
                                    const vector2d<float>& textureRepeat) override;
    IAnimatedMesh* newTerrainMesh(const stringw& name, vxr::IImage* texture, vxr::IImage* heightmap, const vector2d<float>& stretch,
                                  float maxHeight, const vxl::dimension2du& blockSize) override;
    IAnimatedMesh* newArrowMesh(const stringw& name, uint32_t cylinderTesselation, uint32_t coneTesselation, float height,
                                float cylinderHeight, float cylinderWidth, float coneWidth, SColor32 cylinderColour,
                                SColor32 coneColour) override;
    IAnimatedMesh* newSphereMesh(const stringw& name, float radius, uint32_t polyCountX, uint32_t polyCountY) override;
    IAnimatedMesh* newVolumeLightMesh(const stringw& name, uint32_t subdivideU, uint32_t subdivideV, SColor32 footColour,
                                      SColor32 tailColour) override;
    // Never null: while no search root is set, the manager itself is the answer, so searches that
    // start here cover the whole tree by default.
    ISceneNode* searchRoot() override { return searchRoot_ ? searchRoot_ : this; }
    void setSearchRoot(ISceneNode* node) override;
    // Null while no map node is known. DetachChild() clears it when the node leaves the root, so
    // read it afresh instead of keeping a copy that may outlive the node.
    ISceneNode* mapNode() const override { return mapNode_; }
    // Nodes are made with the id -1 unless the caller gives another, so many nodes can share that
    // value. Only an id that was handed out deliberately picks out one node.
    ISceneNode* findById(int32_t id, ISceneNode* start = nullptr) override;
    ISceneNode* findByName(const char* name, ISceneNode* start = nullptr) override;
    ISceneNode* findByKind(uint32_t kind, ISceneNode* start = nullptr) override;
    // The results go into the caller's array as plain pointers, which do not keep the nodes alive.
    // Use them before anything is removed from the tree.
    void collectByKind(uint32_t kind, array<ISceneNode*>& out, ISceneNode* start = nullptr) override;
    ICameraSceneNode* activeCamera() const override { return camera_; }
    void makeCameraActive(ICameraSceneNode* camera) override;
    void setShadowColour(SColor32 colour) override { shadowColour_ = colour; }
    SColor32 shadowColour() const override { return shadowColour_; }
    // The pass is a plain number of the same type as currentPass_. The lists below are separate
    // for each sort of node, since they need different data to be ordered.
    bool enlistForPass(ISceneNode* node, uint32_t pass) override;
    void renderFrame() override;
    ISceneNodeAnimator* newRotationAnimator(const vector3d<float>& rotation) override;
    ISceneNodeAnimator* newFlyCircleAnimator(const vector3d<float>& centre, float radius, float speed,
                                             const vector3d<float>& direction, float startPosition, float radiusEllipsoid) override;
    ISceneNodeAnimator* newFlyStraightAnimator(const vector3d<float>& start, const vector3d<float>& end, uint32_t timeMs,
                                               bool loop = false, bool pingPong = false) override;
    ISceneNodeAnimator* newTextureAnimator(const array<vxr::ITexture*>& textures, uint32_t timePerFrameMs, bool loop = true) override;
    ISceneNodeAnimator* newDeleteAnimator(uint32_t delayMs) override;
    ITriangleSelector* newSelectorForAnimatedNode(ISceneNode* node) override;
    ITriangleSelector* newSelectorForMesh(IMesh* mesh, ISceneNode* node) override;
    ITriangleSelector* newBoxSelector(ISceneNode* node) override;
    ITriangleSelector* newOctTreeSelector(IMesh* mesh, ISceneNode* node, int32_t minimalPolysPerNode = 32) override;
    IMetaTriangleSelector* newMetaSelector() override;
    ITriangleSelector* newTerrainSelector(ISceneNode* node, int32_t lod = 0) override;
    void addMeshLoader(IMeshLoader* loader) override;
    ISceneCollisionManager* collisionManager() override { return collisionManager_; }
    // The manipulator belongs to the driver, so there is none without a driver and the result is
    // null.
    IMeshManipulator* meshManipulator() override { return driver_ ? driver_->meshManipulator() : nullptr; }
    // The node only enters deletionQueue_ here and stays in the tree until processDeletionQueue()
    // runs. That lets a node or animator ask for removal while a loop is still walking the child
    // lists, which must not change under it.
    void queueForDeletion(ISceneNode* node) override;
    bool deliverEvent(const SEvent& event) override;
    void clearScene() override { removeAllChildren(); }
    vxl::IAttributes* parameters() override { return parameters_; }
    uint32_t currentPass() const override { return currentPass_; }
    // The default factory is simply the one at index 0, so it depends on the order of
    // registration; with an empty list the result is null.
    ISceneNodeFactory* defaultNodeFactory() override { return nodeFactoryAt(0); }
    // The position in the list matters. readNode() asks the factories from the last to the first,
    // so with a default factory at 0 and another at 1, the one at 1 is asked first and can take
    // over a type name that both know.
    void registerNodeFactory(ISceneNodeFactory* factory) override;
    uint32_t nodeFactoryCount() const override { return nodeFactories_.size(); }
    ISceneNodeFactory* nodeFactoryAt(uint32_t index) const override
    {
        // The index is unsigned, so one comparison covers both ends. With three factories 0 to 2
        // are valid, 3 gives null, and a -1 passed by mistake becomes a huge number and gives null
        // as well.
        return index < nodeFactories_.size() ? nodeFactories_[index] : nullptr;
    }
    ISceneNodeAnimatorFactory* defaultAnimatorFactory() override { return animatorFactoryAt(0); }
    // The order works the other way round from that of the node factories: readAnimators() asks
    // from index 0 upwards, so on a shared type name the factory registered first wins.
    void registerAnimatorFactory(ISceneNodeAnimatorFactory* factory) override;
    uint32_t animatorFactoryCount() const override { return animatorFactories_.size(); }
    ISceneNodeAnimatorFactory* animatorFactoryAt(uint32_t index) const override
    {
        // Same bounds rule as for node factories: any index at or past the size gives null, and so
        // does index 0 of an empty list.
        return index < animatorFactories_.size() ? animatorFactories_[index] : nullptr;
    }
    // The name is what writeNode() stores as the "type" of a node, so a factory must accept the
    // same name in makeNodeByName() for a saved node to come back. Null is allowed here and is
    // written as an empty type.
    const char* nodeTypeNameOf(uint32_t typeCode) override;
    // The kind is signed here while node type codes are unsigned, so writeNode() casts the
    // animator's kind before it asks. A null answer is written as an empty "Type".
    const char* animatorTypeNameOf(int32_t kind) override;
    ISceneNode* newNodeByTypeName(const char* typeName, ISceneNode* parent = nullptr) override;
    ISceneManager* newSceneManager(bool copyTree = false) override;
    void setAmbientColour(const SColorFloat& colour) override { ambient_ = colour; }
    const SColorFloat& ambientColour() const override { return ambient_; }
    IGeometryCreator* geometryCreator() override { return geometryCreator_; }
    bool isOutsideView(ISceneNode* node) override;

    // ----- volume light, terrain and text nodes, scene files, frame observer
    IVolumeLightSceneNode* newVolumeLightNode(ISceneNode* parent = nullptr, int32_t id = -1, uint32_t subdivideU = 32,
                                              uint32_t subdivideV = 32, SColor32 footColour = SColor32(0x51000000u),
                                              SColor32 tailColour = SColor32(0x00000000u),
                                              const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                              const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                              const vector3d<float>& scale = vector3d<float>(1, 1, 1)) override;
    ITerrainSceneNode* newTerrainNodeFromFile(vxl::IReadFile* file, ISceneNode* parent = nullptr, int32_t id = -1, bool suspended = false,
                                              const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                              const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                              const vector3d<float>& scale = vector3d<float>(1, 1, 1),
                                              SColor32 vertexColour = SColor32(0xFFFFFFFFu), int32_t maxLod = 5, int32_t patchSize = 17,
                                              int32_t smoothFactor = 0, bool alsoIfHeightmapEmpty = false) override;
    // maxLod, patchSize and smoothFactor are neighbours of the same type, so arguments in the
    // wrong order still compile. Check the order at each call.
    ITerrainSceneNode* newTerrainNode(const stringw& path, ISceneNode* parent = nullptr, int32_t id = -1, bool suspended = false,
                                      const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                      const vector3d<float>& rotation = vector3d<float>(0, 0, 0),
                                      const vector3d<float>& scale = vector3d<float>(1, 1, 1),
                                      SColor32 vertexColour = SColor32(0xFFFFFFFFu), int32_t maxLod = 5, int32_t patchSize = 17,
                                      int32_t smoothFactor = 0, bool alsoIfHeightmapEmpty = false) override;
    ITextSceneNode* newTextNode(ISceneFont* font, const stringw& text, SColor32 colour = SColor32(0xFFFFFFFFu),
                                ISceneNode* parent = nullptr, const vector3d<float>& position = vector3d<float>(0, 0, 0),
                                int32_t id = -1, bool suspended = false) override;
    IBillboardTextSceneNode* newBillboardTextNode(ISceneFont* font, const stringw& text, ISceneNode* parent = nullptr,
                                                  const SBillboardSize& size = {10, 10},
                                                  const vector3d<float>& position = vector3d<float>(0, 0, 0), int32_t id = -1,
                                                  bool suspended = false, SColor32 topColour = SColor32(0xFFFFFFFFu),
                                                  SColor32 bottomColour = SColor32(0xFFFFFFFFu)) override;
    // A null file, or a manager without a file system, gives false before anything is written,
    // since the file system makes the XML writer. The caller keeps its own reference to the file.
    bool writeSceneTo(vxl::IWriteFile* file, ISceneUserData* userData = nullptr) override;
    bool writeSceneFile(const stringw& path, ISceneUserData* userData = nullptr) override;
    // False means that the document was refused as a whole and no node was built. Single nodes of
    // unknown type do not make it fail; they are logged and left out.
    bool readSceneFrom(vxl::IReadFile* file, ISceneUserData* userData = nullptr) override;
    bool readSceneFile(const stringw& path, ISceneUserData* userData = nullptr) override;
    // Null removes the present observer. The manager holds a counted reference, so the caller may
    // drop its own after the call.
    void setFrameObserver(IFrameObserver* observer) override;

    // Runs the deletion queue: each node leaves its parent and is released.
    void processDeletionQueue();

private:
    // A generated mesh: the cached one of that name, or built, wrapped and stored.
    template <class Build>
    IAnimatedMesh* generatedMesh(const stringw& name, Build build);
    void countStatistic(const char* name);
    // Only declared here, so calls must be compiled where the definition of the template is
    // visible. The match is a type parameter, which lets each search pass its own test without a
    // function pointer.
    template <class F>
    ISceneNode* findFirst(ISceneNode* start, F match);

    // May be null. The getters above and the material code of the scene files test it before each
    // use, and new code has to do the same.
    vxr::IVideoDriver* driver_ = nullptr;
    // May be null. Reading a scene from an open file still works then, because openXmlReader()
    // takes the place of createXMLReader(); writing does not.
    vxl::IFileSystem* fileSystem_ = nullptr;
    IReferenceCounted* fontSource_ = nullptr;
    IReferenceCounted* inputControl_ = nullptr;
    array<ISceneNode*> cameraList_;
    array<ISceneNode*> lightList_;
    array<ISceneNode*> shadowList_;
    array<ISceneNode*> backdropList_;
    array<DefaultNodeEntry> solidList_;
    array<TransparentNodeEntry> transparentList_;
    array<TransparentNodeEntry> effectList_;
    array<ISceneNode*> deletionQueue_;
    ICameraSceneNode* camera_ = nullptr;
    vector3d<float> cameraPosition_;
    SColor32 shadowColour_{0x96000000u};
    // All parts are zero, so ambient light adds nothing until setAmbientColour() is called.
    SColorFloat ambient_{0, 0, 0, 0};
    // Must exist for the whole life of the manager: readSceneFrom() uses it without a null test,
    // both to change a setting while it reads and to restore it afterwards.
    vxl::CAttributes* parameters_ = nullptr;
    // Null stands for the manager itself, and searchRoot() makes the replacement. Read it through
    // that method unless the difference matters.
    ISceneNode* searchRoot_ = nullptr;
    IMeshCache* meshCache_ = nullptr;
    // PassNone marks the time outside the drawing of a pass.
    uint32_t currentPass_ = PassNone;
    CGeometryCreator* geometryCreator_ = nullptr;
    CSceneCollisionManager* collisionManager_ = nullptr;
    // Searched from the back when a scene is read, while index 0 is the default factory.
    // Reordering the array changes both.
    array<ISceneNodeFactory*> nodeFactories_;
    array<IMeshLoader*> meshLoaders_;
    array<ISceneNodeAnimatorFactory*> animatorFactories_;
    box3d<float> noBounds_;
    // ----- map node makers
    // Hands the creation reference of a made node over to its parent.
    ISceneNode* settleMadeNode(ISceneNode* node);
    IMapNodeMakers* mapNodeMakers_ = nullptr;
    // Not counted: the manager's own node part holds it; cleared when it leaves.
    ISceneNode* mapNode_ = nullptr;
    // ----- scene files
    void writeNode(vxl::IXMLWriter* writer, ISceneNode* node, ISceneUserData* userData);
    // depth counts the nested node elements, starting from 0 at the top. It bounds the recursion
    // and thereby the use of the stack.
    void readNode(vxl::IXMLReader* reader, ISceneNode* parent, ISceneUserData* userData, uint32_t depth);
    void readMaterials(vxl::IXMLReader* reader, ISceneNode* node);
    void readAnimators(vxl::IXMLReader* reader, ISceneNode* node);
    void readUserData(vxl::IXMLReader* reader, ISceneNode* node, ISceneUserData* userData);
    // The result is never null and carries one reference, which the caller has to drop.
    vxl::IAttributes* readAttributeSet(vxl::IXMLReader* reader);
    // Counted: setFrameObserver() grabs the new observer and drops the old one.
    IFrameObserver* frameObserver_ = nullptr;
    // Above 0 while a scene file is being read.
    uint32_t readingSceneFile_ = 0;
};

// A manager over the driver and file system (one reference for the caller).
ISceneManager* makeSceneManager(vxr::IVideoDriver* driver, vxl::IFileSystem* fileSystem, IReferenceCounted* inputControl = nullptr,
                                IReferenceCounted* fontSource = nullptr);

} // namespace vxs
} // namespace vxe
