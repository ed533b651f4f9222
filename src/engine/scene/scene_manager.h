#pragma once
// The scene manager interface: what nodes and animators reach of the owner
// of their scene, in the order of the manager's operation table. The
// manager's makers, searches and other operations join these as they are
// built.
#include <cstdint>

#include "engine/foundation/array.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/video_interfaces.h"
#include "engine/scene/map_node_makers.h"
#include "engine/scene/scene_node.h"

namespace vxe {
namespace vxl {
class IAttributes;
class IFileSystem;
class IReadFile;
class IWriteFile;
}
namespace vxr {
class IImage;
class SMaterial;
class IVideoDriver;
class IMapDriver;
class ITexture;
}
namespace vxs {

class ICameraSceneNode;

// Render passes as bit values.
enum RenderPass : uint32_t {
    PassNone = 0,
    PassCamera = 1,
    PassLight = 2,
    PassBackdrop = 4,
    PassSolid = 8,
    PassTransparent = 16,
    PassAutomatic = 24,
    PassTransparentEffect = 32,
    PassShadow = 64
};

class IMeshCache;
class IGeometryCreator;
class IMeshManipulator;
class ILightSceneNode;
class IDummyTransformationSceneNode;
class ISceneNodeAnimator;
class ISceneCollisionManager;
class ISceneNodeFactory;
class IAnimatedMesh;
class IMesh;
class IBillboardSceneNode;

// Width and height of a billboard.
struct SBillboardSize {
    float width = 0.0f;
    float height = 0.0f;
};
class IMeshSceneNode;
class IAnimatedMeshSceneNode;
class IMetaTriangleSelector;

// Loads meshes of the file names it accepts.
class IMeshLoader : public virtual IReferenceCounted {
public:
    virtual bool acceptsFileName(const stringw& fileName) const = 0;
    // An animated mesh with one reference for the caller, or null.
    virtual IAnimatedMesh* loadFromFile(vxl::IReadFile* file) = 0;
};
class ISceneNodeAnimatorFactory;
class IVolumeLightSceneNode;
class ITerrainSceneNode;
class ITextSceneNode;
class IBillboardTextSceneNode;
class ISceneFont;
class ISceneUserData;
class IFrameObserver;

// Every operation has the answer of a manager without a scene (null, false,
// 0 or no effect), so a test double overrides only what it needs.
class ISceneManager : public virtual IReferenceCounted {
public:
    virtual IAnimatedMesh* loadMeshFromFile(vxl::IReadFile* /*file*/) { return nullptr; }
    virtual IAnimatedMesh* loadMesh(const stringw& /*path*/) { return nullptr; }
    virtual IMeshCache* meshStore() { return nullptr; }
    // The video driver, or null.
    virtual vxr::IVideoDriver* driver() { return nullptr; }
    virtual vxl::IFileSystem* fileStore() { return nullptr; }
    virtual vxr::IMapDriver* mapDriver() { return nullptr; }
    // 0.0254 / the driver's dots per inch (96 without a driver).
    virtual float metresPerPixel() { return 0.0254f / 96.0f; }
    // ----- map node makers: null while no map-node builders are installed.
    // A null parent means the manager's own node part; the node returned is
    // held by its parent only.
    virtual ISceneNode* newNVGraphicsNode(MapWord /*word*/, ISceneNode* /*parent*/, int32_t /*id*/, uint8_t /*byte*/) { return nullptr; }
    virtual ISceneNode* newNVMarkerNode(MapWord /*word*/, ISceneNode* /*parent*/, int32_t /*id*/, uint8_t /*byte*/) { return nullptr; }
    virtual ISceneNode* newNVTextNode(MapWord /*word*/, ISceneNode* /*parent*/, int32_t /*id*/, uint8_t /*byte*/) { return nullptr; }
    virtual ISceneNode* newNVLayerNode(MapWord /*a*/, MapWord /*b*/, MapWord /*c*/, MapWord /*d*/) { return nullptr; }
    virtual ISceneNode* newNVBatchLayerNode(MapWord /*a*/, MapWord /*b*/, MapWord /*c*/, MapWord /*d*/) { return nullptr; }
    virtual ISceneNode* newNVFrameNode(MapWord /*a*/, MapWord /*b*/, MapWord /*c*/) { return nullptr; }
    // The map's root node under the manager's own node part; it becomes the map node.
    virtual ISceneNode* newNVMapNode(MapWord /*a*/, MapWord /*b*/) { return nullptr; }
    // Installs the builders the map makers use (grabbed; null removes them).
    virtual void installMapNodeMakers(IMapNodeMakers* /*makers*/) {}
    virtual IMapNodeMakers* mapNodeMakers() const { return nullptr; }
    // ----- end of map node makers
    virtual ICameraSceneNode* newCameraNode(ISceneNode* /*parent*/ = nullptr,
                                            const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                            const vector3d<float>& /*lookAt*/ = vector3d<float>(0, 0, 100), int32_t /*id*/ = -1)
    {
        return nullptr;
    }
    virtual ILightSceneNode* newLightNode(ISceneNode* /*parent*/ = nullptr,
                                          const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                          const SColorFloat& /*colour*/ = SColorFloat(1, 1, 1, 1), float /*radius*/ = 100.0f,
                                          int32_t /*id*/ = -1)
    {
        return nullptr;
    }
    virtual IMeshSceneNode* newCubeNode(float /*size*/ = 10.0f, ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                        bool /*suspended*/ = false, const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                        const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                        const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1))
    {
        return nullptr;
    }
    // The one polygon count serves both directions.
    virtual IMeshSceneNode* newSphereNode(float /*radius*/ = 5.0f, uint32_t /*polyCount*/ = 16, ISceneNode* /*parent*/ = nullptr,
                                          int32_t /*id*/ = -1, bool /*suspended*/ = false,
                                          const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                          const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                          const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1))
    {
        return nullptr;
    }
    virtual IBillboardSceneNode* newBillboardNode(ISceneNode* /*parent*/ = nullptr, const SBillboardSize& /*size*/ = {10, 10},
                                                  const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                                  int32_t /*id*/ = -1, bool /*suspended*/ = false,
                                                  SColor32 /*topColour*/ = SColor32(0xFFFFFFFFu),
                                                  SColor32 /*bottomColour*/ = SColor32(0xFFFFFFFFu))
    {
        return nullptr;
    }
    // Null for a null mesh unless alsoIfMeshNull is set.
    virtual IMeshSceneNode* newMeshNode(IMesh* /*mesh*/, ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                        bool /*suspended*/ = false, const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                        const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                        const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1), bool /*alsoIfMeshNull*/ = false)
    {
        return nullptr;
    }
    // Null for a null mesh.
    virtual ISceneNode* newWaterSurfaceNode(IMesh* /*mesh*/, float /*waveHeight*/ = 2.0f, float /*waveSpeed*/ = 300.0f,
                                            float /*waveLength*/ = 10.0f, ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                            bool /*suspended*/ = false,
                                            const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                            const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                            const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1))
    {
        return nullptr;
    }
    // ----- oct-tree and animated mesh nodes
    // Null for a null mesh unless alsoIfMeshNull is set; the node then builds its tree from the mesh.
    virtual IMeshSceneNode* newOctTreeNode(IMesh* /*mesh*/, ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                           bool /*suspended*/ = false, int32_t /*minimalPolysPerNode*/ = 512,
                                           bool /*alsoIfMeshNull*/ = false)
    {
        return nullptr;
    }
    // newOctTreeNode with frame 0 of the animated mesh; null for a null mesh
    // or one without frames unless alsoIfMeshNull is set.
    virtual IMeshSceneNode* newOctTreeNodeFromAnimated(IAnimatedMesh* /*mesh*/, ISceneNode* /*parent*/ = nullptr,
                                                       int32_t /*id*/ = -1, bool /*suspended*/ = false,
                                                       int32_t /*minimalPolysPerNode*/ = 512, bool /*alsoIfMeshNull*/ = false)
    {
        return nullptr;
    }
    // Null for a null mesh unless alsoIfMeshNull is set.
    virtual IAnimatedMeshSceneNode* newAnimatedMeshNode(IAnimatedMesh* /*mesh*/, ISceneNode* /*parent*/ = nullptr,
                                                        int32_t /*id*/ = -1, bool /*suspended*/ = false,
                                                        const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                                        const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                                        const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1),
                                                        bool /*alsoIfMeshNull*/ = false)
    {
        return nullptr;
    }
    // ----- end of oct-tree and animated mesh nodes
    virtual ISceneNode* newEmptyNode(ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1) { return nullptr; }
    virtual IDummyTransformationSceneNode* newDummyTransformNode(ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1)
    {
        return nullptr;
    }
    virtual IAnimatedMesh* newHillPlaneMesh(const stringw& /*name*/, const vector2d<float>& /*tileSize*/,
                                            const vxl::dimension2du& /*tileCount*/, const vxr::SMaterial* /*material*/,
                                            float /*hillHeight*/, const vector2d<float>& /*hillCount*/,
                                            const vector2d<float>& /*textureRepeat*/)
    {
        return nullptr;
    }
    virtual IAnimatedMesh* newTerrainMesh(const stringw& /*name*/, vxr::IImage* /*texture*/, vxr::IImage* /*heightmap*/,
                                          const vector2d<float>& /*stretch*/, float /*maxHeight*/,
                                          const vxl::dimension2du& /*blockSize*/)
    {
        return nullptr;
    }
    virtual IAnimatedMesh* newArrowMesh(const stringw& /*name*/, uint32_t /*cylinderTesselation*/, uint32_t /*coneTesselation*/,
                                        float /*height*/, float /*cylinderHeight*/, float /*cylinderWidth*/, float /*coneWidth*/,
                                        SColor32 /*cylinderColour*/, SColor32 /*coneColour*/)
    {
        return nullptr;
    }
    virtual IAnimatedMesh* newSphereMesh(const stringw& /*name*/, float /*radius*/, uint32_t /*polyCountX*/, uint32_t /*polyCountY*/)
    {
        return nullptr;
    }
    virtual IAnimatedMesh* newVolumeLightMesh(const stringw& /*name*/, uint32_t /*subdivideU*/, uint32_t /*subdivideV*/,
                                              SColor32 /*footColour*/, SColor32 /*tailColour*/)
    {
        return nullptr;
    }
    virtual ISceneNode* searchRoot() { return nullptr; }
    virtual void setSearchRoot(ISceneNode* /*node*/) {}
    // The node made by newNVMapNode while it is still a child of the manager's own node part, or null.
    virtual ISceneNode* mapNode() const { return nullptr; }
    virtual ISceneNode* findById(int32_t /*id*/, ISceneNode* /*start*/ = nullptr) { return nullptr; }
    virtual ISceneNode* findByName(const char* /*name*/, ISceneNode* /*start*/ = nullptr) { return nullptr; }
    virtual ISceneNode* findByKind(uint32_t /*kind*/, ISceneNode* /*start*/ = nullptr) { return nullptr; }
    virtual void collectByKind(uint32_t /*kind*/, array<ISceneNode*>& /*out*/, ISceneNode* /*start*/ = nullptr) {}
    // The active camera, or null.
    virtual ICameraSceneNode* activeCamera() const { return nullptr; }
    virtual void makeCameraActive(ICameraSceneNode* /*camera*/) {}
    virtual void setShadowColour(SColor32 /*colour*/) {}
    virtual SColor32 shadowColour() const { return SColor32(0x96000000u); }
    // Enters the node into the render list of a pass for this frame.
    virtual bool enlistForPass(ISceneNode* /*node*/, uint32_t /*pass*/) { return false; }
    virtual void renderFrame() {}
    virtual ISceneNodeAnimator* newRotationAnimator(const vector3d<float>& /*rotation*/) { return nullptr; }
    virtual ISceneNodeAnimator* newFlyCircleAnimator(const vector3d<float>& /*centre*/, float /*radius*/, float /*speed*/,
                                                     const vector3d<float>& /*direction*/, float /*startPosition*/,
                                                     float /*radiusEllipsoid*/)
    {
        return nullptr;
    }
    virtual ISceneNodeAnimator* newFlyStraightAnimator(const vector3d<float>& /*start*/, const vector3d<float>& /*end*/,
                                                       uint32_t /*timeMs*/, bool /*loop*/ = false, bool /*pingPong*/ = false)
    {
        return nullptr;
    }
    virtual ISceneNodeAnimator* newTextureAnimator(const array<vxr::ITexture*>& /*textures*/, uint32_t /*timePerFrameMs*/,
                                                   bool /*loop*/ = true)
    {
        return nullptr;
    }
    virtual ISceneNodeAnimator* newDeleteAnimator(uint32_t /*delayMs*/) { return nullptr; }
    // Triangle selectors (one reference for the caller), null where the argument they need is null.
    virtual ITriangleSelector* newSelectorForAnimatedNode(ISceneNode* /*node*/) { return nullptr; }
    virtual ITriangleSelector* newSelectorForMesh(IMesh* /*mesh*/, ISceneNode* /*node*/) { return nullptr; }
    virtual ITriangleSelector* newBoxSelector(ISceneNode* /*node*/) { return nullptr; }
    virtual ITriangleSelector* newOctTreeSelector(IMesh* /*mesh*/, ISceneNode* /*node*/, int32_t /*minimalPolysPerNode*/ = 32)
    {
        return nullptr;
    }
    virtual IMetaTriangleSelector* newMetaSelector() { return nullptr; }
    virtual ITriangleSelector* newTerrainSelector(ISceneNode* /*node*/, int32_t /*lod*/ = 0) { return nullptr; }
    virtual void addMeshLoader(IMeshLoader* /*loader*/) {}
    virtual ISceneCollisionManager* collisionManager() { return nullptr; }
    virtual IMeshManipulator* meshManipulator() { return nullptr; }
    // Holds the node (one reference) until the end of the frame, then removes it from the tree.
    virtual void queueForDeletion(ISceneNode* /*node*/) {}
    virtual bool deliverEvent(const SEvent& /*event*/) { return false; }
    virtual void clearScene() {}
    // The manager's parameter set ("EditorMode", statistics, debug settings).
    virtual vxl::IAttributes* parameters() { return nullptr; }
    virtual uint32_t currentPass() const { return PassNone; }
    virtual ISceneNodeFactory* defaultNodeFactory() { return nullptr; }
    virtual void registerNodeFactory(ISceneNodeFactory* /*factory*/) {}
    virtual uint32_t nodeFactoryCount() const { return 0; }
    virtual ISceneNodeFactory* nodeFactoryAt(uint32_t /*index*/) const { return nullptr; }
    virtual ISceneNodeAnimatorFactory* defaultAnimatorFactory() { return nullptr; }
    virtual void registerAnimatorFactory(ISceneNodeAnimatorFactory* /*factory*/) {}
    virtual uint32_t animatorFactoryCount() const { return 0; }
    virtual ISceneNodeAnimatorFactory* animatorFactoryAt(uint32_t /*index*/) const { return nullptr; }
    virtual const char* nodeTypeNameOf(uint32_t /*typeCode*/) { return nullptr; }
    virtual const char* animatorTypeNameOf(int32_t /*kind*/) { return nullptr; }
    virtual ISceneNode* newNodeByTypeName(const char* /*typeName*/, ISceneNode* /*parent*/ = nullptr) { return nullptr; }
    // A new manager over the same driver, files and mesh cache; with copyTree the whole tree is duplicated into it.
    virtual ISceneManager* newSceneManager(bool /*copyTree*/ = false) { return nullptr; }
    virtual IReferenceCounted* spareObject() { return nullptr; }
    virtual void setAmbientColour(const SColorFloat& /*colour*/) {}
    virtual const SColorFloat& ambientColour() const
    {
        static const SColorFloat none(0, 0, 0, 0);
        return none;
    }
    virtual IGeometryCreator* geometryCreator() { return nullptr; }
    // True when the node is to be left out of this frame.
    virtual bool isOutsideView(ISceneNode* /*node*/) { return false; }
    // No mesh writer exists: null for every kind code.
    virtual IReferenceCounted* newMeshWriter(uint32_t /*kind*/) { return nullptr; }

    // ----- volume light, terrain and text nodes, scene files, frame observer
    virtual IVolumeLightSceneNode* newVolumeLightNode(ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                                      uint32_t /*subdivideU*/ = 32, uint32_t /*subdivideV*/ = 32,
                                                      SColor32 /*footColour*/ = SColor32(0x51000000u),
                                                      SColor32 /*tailColour*/ = SColor32(0x00000000u),
                                                      const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                                      const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                                      const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1))
    {
        return nullptr;
    }
    // Null when the height map cannot be loaded, unless alsoIfHeightmapEmpty is set.
    virtual ITerrainSceneNode* newTerrainNodeFromFile(vxl::IReadFile* /*file*/, ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                                      bool /*suspended*/ = false,
                                                      const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                                      const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                                      const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1),
                                                      SColor32 /*vertexColour*/ = SColor32(0xFFFFFFFFu), int32_t /*maxLod*/ = 5,
                                                      int32_t /*patchSize*/ = 17, int32_t /*smoothFactor*/ = 0,
                                                      bool /*alsoIfHeightmapEmpty*/ = false)
    {
        return nullptr;
    }
    virtual ITerrainSceneNode* newTerrainNode(const stringw& /*path*/, ISceneNode* /*parent*/ = nullptr, int32_t /*id*/ = -1,
                                              bool /*suspended*/ = false, const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                              const vector3d<float>& /*rotation*/ = vector3d<float>(0, 0, 0),
                                              const vector3d<float>& /*scale*/ = vector3d<float>(1, 1, 1),
                                              SColor32 /*vertexColour*/ = SColor32(0xFFFFFFFFu), int32_t /*maxLod*/ = 5,
                                              int32_t /*patchSize*/ = 17, int32_t /*smoothFactor*/ = 0,
                                              bool /*alsoIfHeightmapEmpty*/ = false)
    {
        return nullptr;
    }
    // Null for a null font.
    virtual ITextSceneNode* newTextNode(ISceneFont* /*font*/, const stringw& /*text*/, SColor32 /*colour*/ = SColor32(0xFFFFFFFFu),
                                        ISceneNode* /*parent*/ = nullptr,
                                        const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0), int32_t /*id*/ = -1,
                                        bool /*suspended*/ = false)
    {
        return nullptr;
    }
    // A null font means the font source's default font; null when there is none either.
    virtual IBillboardTextSceneNode* newBillboardTextNode(ISceneFont* /*font*/, const stringw& /*text*/,
                                                          ISceneNode* /*parent*/ = nullptr, const SBillboardSize& /*size*/ = {10, 10},
                                                          const vector3d<float>& /*position*/ = vector3d<float>(0, 0, 0),
                                                          int32_t /*id*/ = -1, bool /*suspended*/ = false,
                                                          SColor32 /*topColour*/ = SColor32(0xFFFFFFFFu),
                                                          SColor32 /*bottomColour*/ = SColor32(0xFFFFFFFFu))
    {
        return nullptr;
    }
    virtual bool writeSceneTo(vxl::IWriteFile* /*file*/, ISceneUserData* /*userData*/ = nullptr) { return false; }
    virtual bool writeSceneFile(const stringw& /*path*/, ISceneUserData* /*userData*/ = nullptr) { return false; }
    virtual bool readSceneFrom(vxl::IReadFile* /*file*/, ISceneUserData* /*userData*/ = nullptr) { return false; }
    virtual bool readSceneFile(const stringw& /*path*/, ISceneUserData* /*userData*/ = nullptr) { return false; }
    virtual void setFrameObserver(IFrameObserver* /*observer*/) {}
};

} // namespace vxs
} // namespace vxe
