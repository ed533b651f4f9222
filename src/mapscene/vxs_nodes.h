#pragma once
// The map as engine scene nodes: the map node with its frames, the layer
// nodes (plain and batch-rendering), the batch nodes that hold the map's
// geometry (graphics, marker and text nodes), dynamic objects with the
// dynamic layer node that keys them, and the circle and direction symbols.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/scene/scene_node.h"
#include "mapscene/vxs_base.h"

namespace vxe {
namespace vxr {
class IVideoDriver;
class IMapDriver;
class I3DFont;
} // namespace vxr
namespace vxs {

class ICameraSceneNode;
class CNVMapSceneNode;
class CNVFrameSceneNode;
class INVBatchRenderer;
class CDynamicObject;

// A pick ray: start (x, y, z) and end (x, y, z) in map units.
struct PickRay {
    float v[6] = {0, 0, 0, 0, 0, 0};
};

struct SNVPickResult {
    ISceneNode* node = nullptr;
    float distance = 0.0f;
};

// The base of every map node: view scale, picking and preparation with
// their own argument types. The engine's generic slots forward to them:
// the height of a view scale travels as the bits of its float.
class INVSceneNode : public ISceneNode {
public:
    INVSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id);

    void propagateScale(float scale, uint32_t word) override;
    void resume(uint8_t mode) override { prepare(mode != 0); }
    // Map nodes are rarely turned: without a rotation the transform is made
    // without sines and cosines (the same matrix).
    CMatrix4<float> relativeTransform() const override;
    // The world transform is made again only when the placement or the
    // parent's world transform changed since it was last made.
    void RecomputeWorldTransform() override;
    const box3d<float>& localBounds() const override { return box_; }
    void draw() override {}
    // Every change of the placement is counted: the world transform is made
    // again when the count moved since it was last made.
    const vector3d<float>& setRelativePosition(const vector3d<float>& position) override
    {
        ++placement_;
        return ISceneNode::setRelativePosition(position);
    }
    const vector3d<float>& setRelativeRotation(const vector3d<float>& rotation) override
    {
        ++placement_;
        return ISceneNode::setRelativeRotation(rotation);
    }
    const vector3d<float>& setRelativeScale(const vector3d<float>& scale) override
    {
        ++placement_;
        return ISceneNode::setRelativeScale(scale);
    }

    virtual void setViewScale(float scale, float height);
    virtual SNVPickResult pick(const PickRay& ray, float coneAngle);
    virtual void prepare(bool detailed) { ISceneNode::resume(detailed ? 1 : 0); }
    virtual void clearContent() {}

    const SNVMapHeader* header() const { return reinterpret_cast<const SNVMapHeader*>(context()); }
    bool culled() const { return isSuspended(); }
    bool detailed() const { return modeByte() != 0; }
    // The map node the scene manager made (its current map node), or null.
    CNVMapSceneNode* currentMapNode() const;

    static uint32_t heightWord(float height);
    static float heightOf(uint32_t word);

protected:
    box3d<float> box_;

private:
    // What the test for an unchanged world transform reads, side by side.
    bool worldMade_ = false;
    // Changes of position, rotation and scale so far, and their count when
    // the world transform was last made.
    uint64_t placement_ = 0, madePlacement_ = 0;
    const ISceneNode* madeUnder_ = nullptr;
    // The parent when it is a map node: its serial tells whether its world
    // transform was made anew, without comparing the matrices.
    const INVSceneNode* madeUnderMapNode_ = nullptr;
    uint64_t madeParentSerial_ = 0;
    // Changes (process-wide unique) each time this node's world transform is made.
    uint64_t worldSerial_ = 0;
    // The world transform of a parent that is not a map node when this
    // node's was made (kept apart: only the map node under the scene's root
    // has one, and the walks of a frame need not pass over it).
    std::unique_ptr<CMatrix4<float>> madeParentWorld_;
};

// ---------------------------------------------------------------- batch nodes

class INVBatchSceneNode : public INVSceneNode {
public:
    INVBatchSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id);
    ~INVBatchSceneNode() override;

    void registerForRendering() override;
    void setViewScale(float scale, float height) override;
    SNVPickResult pick(const PickRay& ray, float coneAngle) override;
    void prepare(bool detailed) override;
    void draw() override;
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return material_ ? 1 : 0; }
    void propagateOverride(const uint32_t* colour) override;

    virtual void clearBatches();
    void setUseOwnTransform(bool on) { useOwnTransform_ = on; }
    void setPickedElement(SNVBatch* batch) { pickedElement_ = batch; }
    void setBatchRenderer(INVBatchRenderer* renderer) { batchRenderer_ = renderer; }
    INVBatchRenderer* batchRenderer() const { return batchRenderer_; }
    bool setVertices(const void* data, uint32_t count, uint32_t stride, bool flat);
    bool shareVertices(INVBatchSceneNode* other, SNVMaterial* material);
    virtual bool setVerticesFromRecord(const uint32_t* record, SNVMaterial* material);
    virtual bool setVerticesFromDescription(const uint32_t* description, SNVMaterial* material);
    void copyBatchesFrom(INVBatchSceneNode* other);
    void appendBatch(const SNVBatch& batch);
    virtual bool addBatch(const uint32_t* description, SNVMaterial* material, SNVMaterialSet* lodMaterials);
    virtual void drawBatch(vxr::IVideoDriver* driver, vxr::IMapDriver* mapDriver, SNVBatch& batch);
    virtual void setBatchWidth(const uint32_t* description, SNVBatch& batch);
    virtual void buildDetailedBatches() {}
    virtual void clearDetailedBatches();
    void updateBatchMaterials(std::list<SNVBatch>& list, float scale, float height);

    // Sets the box from the node's vertices.
    void boxFromVertices();

    SNVVertexStream& vertices() { return vertices_; }
    // The lists handed out for changing: their batches may take level-of-
    // detail or refreshed materials from now on.
    std::list<SNVBatch>& batches()
    {
        materialsVary_ = true;
        return batches_;
    }
    std::list<SNVBatch>& detailedBatches()
    {
        materialsVary_ = true;
        return detailedBatches_;
    }
    const std::list<SNVBatch>& batches() const { return batches_; }
    const std::list<SNVBatch>& detailedBatches() const { return detailedBatches_; }
    // For reading: batches are changed through batches() and detailedBatches().
    const std::list<SNVBatch>* activeBatches() const { return activeBatches_; }
    SNVBatch* pickedElement() const { return pickedElement_; }
    SNVMaterial* material() const { return material_; }
    void setMaterial(SNVMaterial* material);
    uint32_t geometryMode() const { return geometryMode_; }
    bool hasOverrideColour() const { return hasOverrideColour_; }
    uint32_t overrideColour() const { return overrideColour_; }
    float viewScale() const { return viewScale_; }
    vxl::CVXResourceManager* resources() const { return header() ? header()->resources : nullptr; }

protected:
    // Whether every index of the batch names a vertex of the node.
    bool indicesFit(const SNVIndexPart& part) const;

    // What the preparation and the draw of a frame read comes first, side by
    // side (after the fields of the bases that the frame's walks read).
    INVBatchRenderer* batchRenderer_ = nullptr;
    std::list<SNVBatch>* activeBatches_ = nullptr;
    uint32_t overrideColour_ = 0;
    bool hasOverrideColour_ = false;
    bool useOwnTransform_ = false;
    // Whether a batch may have level-of-detail materials or a material to
    // refresh; without one a new view scale leaves every material as it is.
    bool materialsVary_ = false;
    float viewScale_ = 0.0f;
    SNVMaterial* material_ = nullptr;
    SNVVertexStream vertices_;
    std::list<SNVBatch> batches_;
    std::list<SNVBatch> detailedBatches_;
    uint32_t geometryMode_ = 3;
    std::list<SNVBatch> stagedBatches_;
    SNVBatch* pickedElement_ = nullptr;
};

// The batch pick over a node's active batches (exact pass, then the
// tolerant cone pass when an angle is given).
struct SNVBatchPick {
    SNVBatch* batch = nullptr;
    float distance = 0.0f;
};
SNVBatchPick pickBatches(const PickParameters& parameters, const PickRay& ray, const SNVVertexStream& vertices,
                         std::list<SNVBatch>& batches, float coneAngle);

class CNVGraphicsSceneNode : public INVBatchSceneNode {
public:
    CNVGraphicsSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id);

    uint32_t kindCode() const override { return kTypeGraphics; }
    void setViewScale(float scale, float height) override;
    void prepare(bool detailed) override;
    bool setVerticesFromRecord(const uint32_t* record, SNVMaterial* material) override;
    bool setVerticesFromDescription(const uint32_t* description, SNVMaterial* material) override;
    bool addBatch(const uint32_t* description, SNVMaterial* material, SNVMaterialSet* lodMaterials) override;
    void drawBatch(vxr::IVideoDriver* driver, vxr::IMapDriver* mapDriver, SNVBatch& batch) override;
    void setBatchWidth(const uint32_t* description, SNVBatch& batch) override;
    void buildDetailedBatches() override;
    void clearDetailedBatches() override;
    bool isExtruded() const { return extruded_; }
    void setExtruded(bool on) { extruded_ = on; }
    void addDynamicObject(CDynamicObject* object) { dynamicObjects_.push_back(object); }
    void removeDynamicObject(CDynamicObject* object) { dynamicObjects_.remove(object); }
    float unitsPerPixel() const { return unitsPerPixel_; }

    // Darkening of a colour: each of the three low bytes above 40 less 40.
    static uint32_t darkened(uint32_t colour);

private:
    CNVGraphicsSceneNode* makeBandChild(const std::vector<int32_t>& vertices);
    void buildThickLine(const SNVBatch& batch);
    void buildDashedBand(const SNVBatch& batch);

    // Read by every frame's preparation.
    float unitsPerPixel_ = 0.0f;
    std::list<CDynamicObject*> dynamicObjects_;
    bool extruded_ = false;
    bool extrusionPending_ = false;
    struct AreaStyle {
        uint32_t objectRef = 0, flags = 0;
        float width = 0;
        SNVMaterial* material = nullptr;
        SNVMaterialSet* lodMaterials = nullptr;
    } areaStyle_;
};

class CNVMarkerSceneNode : public INVBatchSceneNode {
public:
    CNVMarkerSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id);
    uint32_t kindCode() const override { return kTypeMarker; }
    void setViewScale(float scale, float height) override;
    void drawBatch(vxr::IVideoDriver* driver, vxr::IMapDriver* mapDriver, SNVBatch& batch) override;
    void addDynamicObject(CDynamicObject* object) { dynamicObjects_.push_back(object); }
    void removeDynamicObject(CDynamicObject* object) { dynamicObjects_.remove(object); }

private:
    std::list<CDynamicObject*> dynamicObjects_;
};

class CNVTextSceneNode : public INVBatchSceneNode {
public:
    CNVTextSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id);
    ~CNVTextSceneNode() override;
    uint32_t kindCode() const override { return kTypeText; }
    bool setVerticesFromRecord(const uint32_t* record, SNVMaterial* material) override;
    bool setVerticesFromDescription(const uint32_t* description, SNVMaterial* material) override;
    void drawBatch(vxr::IVideoDriver* driver, vxr::IMapDriver* mapDriver, SNVBatch& batch) override;
    void setBatchWidth(const uint32_t* description, SNVBatch& batch) override;
    void setFont(vxr::I3DFont* font);
    vxl::CVXResource* textResource() const { return textResource_; }
    // The UTF-16 text of element `index` (at most the rest of the resource,
    // ending at a terminator); empty when out of range.
    std::u16string textAt(int32_t index) const;

private:
    void takeTextResource(uint32_t index);

    vxr::I3DFont* font_ = nullptr;
    vxl::CVXResource* textResource_ = nullptr;
};

// ---------------------------------------------------------------- layers

class INVBatchRenderer {
public:
    virtual ~INVBatchRenderer() = default;
    virtual void addBatch(INVBatchSceneNode* node, SNVBatch* batch) = 0;
    virtual bool binnedDrawing() const = 0;
    virtual void setBinnedDrawing(bool on) = 0;
    virtual bool directDrawing() const = 0;
    virtual void setDirectDrawing(bool on) = 0;
};

// Walks the object references of a layer's batches.
class INVObjectVisitor {
public:
    virtual ~INVObjectVisitor() = default;
    // A box (minimum x, y, z, maximum x, y, z) that children must meet, or null.
    virtual const float* filterBox() const { return nullptr; }
    virtual bool visit(uint32_t objectRef) = 0;
};

class CNVLayerSceneNode : public INVSceneNode {
public:
    CNVLayerSceneNode(const SNVMapHeader* header, int32_t layerIndex, ISceneNode* parent, CNVFrameSceneNode* owner,
                      ISceneManager* manager);
    ~CNVLayerSceneNode() override;

    uint32_t kindCode() const override { return kTypeLayer; }
    void registerForRendering() override;
    void animate(uint32_t timeMs) override;
    void setViewScale(float scale, float height) override;
    SNVPickResult pick(const PickRay& ray, float coneAngle) override;
    void prepare(bool detailed) override;
    vxr::SMaterial& materialAt(uint32_t index) override;
    uint32_t materialCount() const override { return defaultMaterial_ ? 1 : 0; }
    void clearContent() override { removeAllChildren(); }
    void attachChild(ISceneNode* child) override;
    bool DetachChild(ISceneNode* child) override;
    void removeAllChildren() override;

    bool registered() const { return registered_; }
    void setRegistered(bool on) { registered_ = on; }
    SNVMaterial* getMaterial(uint32_t id) const { return materialTable_ ? materialTable_->getMaterial(id) : nullptr; }
    SNVMaterialSet* getMaterialSet(uint32_t id) const { return materialTable_ ? materialTable_->getMaterialSet(id) : nullptr; }
    SNVMaterial* loadMaterial(int32_t index) { return materialTable_ ? materialTable_->loadMaterial(index) : nullptr; }
    SNVMaterialSet* loadMaterialSet(int32_t index) { return materialTable_ ? materialTable_->loadMaterialSet(index) : nullptr; }
    const SNVLayerRecord* record() const { return record_; }
    int32_t layerIndex() const { return layerIndex_; }
    int32_t drawOrder() const { return record_ ? record_->integer(LR_ORDER) : layerIndex_; }
    bool selectable() const { return selectable_; }
    void setSelectable(bool on) { selectable_ = on; }
    bool isSkippable() const { return skippable_ && !alwaysDraw_; }
    void setAlwaysDraw(bool on) { alwaysDraw_ = on; }
    uint32_t frameType() const { return frameType_; }
    CNVFrameSceneNode* owner() const { return owner_; }
    ISceneNode* lastChild() const;
    virtual void drawBatches();
    virtual INVBatchRenderer* batchRenderer() { return nullptr; }
    bool findObjectRecord(uint32_t id, std::vector<uint8_t>& out) const;
    bool enumerateObjects(INVObjectVisitor& visitor, bool recursive);
    float detailThreshold() const { return detailThreshold_; }
    void setDetailThreshold(float v) { detailThreshold_ = v; }
    SNVMaterialTable* materialTable() const { return materialTable_; }
    std::string code() const { return record_ ? record_->code() : std::string(); }

    // Leaves have a type code below a layer's.
    static bool isLeaf(const ISceneNode* node) { return node->kindCode() < kTypeLayer; }

protected:
    const SNVLayerRecord* record_ = nullptr;
    int32_t layerIndex_;
    CNVFrameSceneNode* owner_;
    uint32_t frameType_ = 0;
    SNVMaterialTable* materialTable_ = nullptr;
    bool skippable_ = false;
    bool alwaysDraw_ = false;
    bool registered_ = false;
    bool selectable_ = false;
    SNVMaterial* defaultMaterial_ = nullptr;
    bool useScale_ = false;
    float rangeMin_ = 0, rangeMax_ = 0, detailThreshold_ = 0, maxDistance_ = 0;
    float pendingScale_ = -1.0f;

    // Calls `visit` with each child in order. The walks of every frame go
    // over an array of the children, made again after each change of them.
    template <class Visit>
    void walkChildren(Visit&& visit);

private:
    std::vector<ISceneNode*> walk_;
    uint64_t childChanges_ = 0, walkMadeAt_ = ~uint64_t(0);
};

class CNVBatchLayerSceneNode : public CNVLayerSceneNode, public INVBatchRenderer {
public:
    using CNVLayerSceneNode::CNVLayerSceneNode;
    ~CNVBatchLayerSceneNode() override;

    uint32_t kindCode() const override { return kTypeBatchLayer; }
    void prepare(bool detailed) override;
    void drawBatches() override;
    INVBatchRenderer* batchRenderer() override { return this; }

    void addBatch(INVBatchSceneNode* node, SNVBatch* batch) override;
    bool binnedDrawing() const override { return binnedDrawing_; }
    void setBinnedDrawing(bool on) override { binnedDrawing_ = on; }
    bool directDrawing() const override { return directDrawing_; }
    void setDirectDrawing(bool on) override { directDrawing_ = on; }

    struct Link {
        INVBatchSceneNode* node;
        SNVBatch* batch;
    };
    const std::map<uint32_t, std::vector<Link>>& bin(int i) const { return bins_[i]; }

private:
    void emptyBins();
    std::map<uint32_t, std::vector<Link>> bins_[4];
    bool binnedDrawing_ = false;
    bool directDrawing_ = true;
};

// Fetches or makes dynamic objects by id.
class INVDynamicLayerSceneNode {
public:
    virtual ~INVDynamicLayerSceneNode() = default;
    virtual ISceneNode* asSceneNode() = 0;
    virtual void setSelectableLayer(bool on) = 0;
    virtual CDynamicObject* getObject(uint32_t id) = 0;
    virtual CDynamicObject* findObject(uint32_t id) = 0;
    virtual CDynamicObject* getCircle(uint32_t id) = 0;
    virtual CDynamicObject* getDirection(uint32_t id) = 0;
};

class CNVDynamicLayerSceneNode : public CNVLayerSceneNode, public INVDynamicLayerSceneNode {
public:
    CNVDynamicLayerSceneNode(const SNVMapHeader* header, int32_t layerId, ISceneNode* parent, CNVFrameSceneNode* owner,
                             ISceneManager* manager);
    ~CNVDynamicLayerSceneNode() override;

    ISceneNode* asSceneNode() override { return this; }
    void setSelectableLayer(bool on) override { setSelectable(on); }
    CDynamicObject* getObject(uint32_t id) override;
    CDynamicObject* findObject(uint32_t id) override;
    CDynamicObject* getCircle(uint32_t id) override;
    CDynamicObject* getDirection(uint32_t id) override;
    // Called by an object that goes.
    void forgetObject(uint32_t id) { objects_.erase(id); }
    int32_t layerId() const { return layerIndex_; }

private:
    std::map<uint32_t, CDynamicObject*> objects_;
    bool closing_ = false;
};

// ---------------------------------------------------------------- frames and the map

class CNVFrameSceneNode : public INVSceneNode {
public:
    CNVFrameSceneNode(const SNVMapHeader* header, int32_t frameIndex, ISceneNode* parent, ISceneManager* manager);

    uint32_t kindCode() const override { return kTypeFrame; }
    void registerForRendering() override;
    SNVPickResult pick(const PickRay& ray, float coneAngle) override;
    void prepare(bool detailed) override;
    vxr::SMaterial& materialAt(uint32_t) override { return material_; }
    void clearContent() override;

    bool registered() const { return registered_; }
    void setRegistered(bool on) { registered_ = on; }
    uint32_t frameType() const { return frameType_; }
    int32_t frameIndex() const { return frameIndex_; }
    ISceneNode* mapNode() const { return mapNode_; }
    void addLayer(CNVLayerSceneNode* layer);
    void removeLayer(CNVLayerSceneNode* layer) { layers_.remove(layer); }
    void drawLayers();
    CNVLayerSceneNode* getLayerById(int32_t id) const;
    CNVLayerSceneNode* pickLayers(SNVPickResult& out, const PickRay& ray, bool selectableOnly, float coneAngle);
    const std::list<CNVLayerSceneNode*>& layers() const { return layers_; }

private:
    uint32_t frameType_ = 0;
    int32_t frameIndex_;
    ISceneNode* mapNode_;
    vxr::SMaterial material_;
    bool registered_ = false;
    std::list<CNVLayerSceneNode*> layers_;
};

class CNVMapSceneNode : public INVSceneNode {
public:
    // Builds the whole tree of the map under this node. With a template map
    // node its camera is cloned, otherwise a new camera is made.
    CNVMapSceneNode(const SNVMapHeader* header, CNVMapSceneNode* templateNode, ISceneNode* parent, ISceneManager* manager,
                    int32_t id);
    ~CNVMapSceneNode() override;

    uint32_t kindCode() const override { return kTypeMap; }
    void registerForRendering() override;
    SNVPickResult pick(const PickRay& ray, float coneAngle) override;
    void prepare(bool detailed) override;
    void draw() override;
    void removeAllChildren() override;
    void clearContent() override;

    bool reducedDrawingSet() const { return reducedDrawingSet_; }
    void setReducedDrawingSet(bool on) { reducedDrawingSet_ = on; }
    SNVMaterial* getMaterial(uint32_t id) const { return materialTable_->getMaterial(id); }
    SNVMaterialSet* getMaterialSet(uint32_t id) const { return materialTable_->getMaterialSet(id); }
    SNVMaterial* loadMaterial(int32_t index) { return materialTable_->loadMaterial(index); }
    SNVMaterialSet* loadMaterialSet(int32_t index) { return materialTable_->loadMaterialSet(index); }
    ICameraSceneNode* getCamera() const { return camera_; }
    CNVFrameSceneNode* getFrame(uint32_t i) const { return i < frames_.size() ? frames_[i] : nullptr; }
    uint32_t frameCount() const { return static_cast<uint32_t>(frames_.size()); }
    CNVFrameSceneNode* getFrameByType(uint32_t type) const;
    CNVLayerSceneNode* getLayer(int32_t key) const;
    CNVLayerSceneNode* getLayerByRecord(const SNVLayerRecord* record) const;
    float getViewScale() const { return viewScale_; }
    void setViewScaleValue(float scale) { viewScale_ = scale; }
    float getCameraHeight() const { return cameraHeight_; }
    void updateViewScale();
    void drawMap();
    CNVLayerSceneNode* pickPreferringStops(SNVPickResult& out, const PickRay& ray, bool preferStops, float coneAngle);
    void setPickSizes(uint32_t unused, uint32_t tolerancePx, uint32_t spritePx);
    SNVMaterial* getDefaultMaterial() const { return defaultMaterial_; }
    void setReducedDrawing(bool on) { reducedDrawing_ = on; }
    bool reducedDrawing() const { return reducedDrawing_; }
    SNVMaterial* getMaterialByName(const std::u16string&) const { return nullptr; }
    INVDynamicLayerSceneNode* findDynamicLayer(int32_t id) const;
    INVDynamicLayerSceneNode* addDynamicLayer(uint32_t frameType, int32_t id, ISceneNode* parent);
    bool testFlags(uint32_t mask) const { return (flags_ & mask) != 0; }
    void setFlags(uint32_t mask, bool on) { flags_ = on ? (flags_ | mask) : (flags_ & ~mask); }
    const std::map<int32_t, CNVLayerSceneNode*>& layers() const { return layers_; }

private:
    bool reducedDrawingSet_ = false;
    ICameraSceneNode* camera_ = nullptr;
    vxr::SMaterial material_;
    float viewScale_ = -1.0f;
    float cameraHeight_ = -1.0f;
    uint32_t pickTolerancePx_ = 10;
    uint32_t spriteSizePx_ = 5;
    bool reducedDrawing_ = false;
    SNVMaterial* defaultMaterial_ = nullptr;
    SNVMaterialTable* materialTable_ = nullptr;
    std::vector<CNVFrameSceneNode*> frames_;
    std::map<int32_t, CNVLayerSceneNode*> layers_;
    std::map<const SNVLayerRecord*, int32_t> layerIndexByRecord_;
    uint32_t flags_ = 0;
};

// ---------------------------------------------------------------- dynamic objects

class CDynamicComponent {
public:
    CDynamicObject* object = nullptr;
    uint32_t primitive = 0;
    SNVIndexPart index;
    SNVMaterial* material = nullptr; // held
    std::u16string materialName;
    ~CDynamicComponent();
};

class CDynamicObject : public virtual IReferenceCounted {
public:
    CDynamicObject(CNVDynamicLayerSceneNode* owner, uint32_t id, uint32_t nodeType);
    ~CDynamicObject() override;

    virtual void update(bool /*detailed*/) {}

    void setVertices(const void* data, uint32_t count, uint32_t stride, bool flat);
    void setUseOwnTransform(bool on);
    CDynamicComponent* addComponent(uint32_t kind, const uint32_t* indices, uint32_t count, bool shared);
    SNVMaterial* componentMaterial(CDynamicComponent* component) const;
    void clearComponents(bool really);
    void rebuild(bool detailed);
    void refresh();
    // The object's node leaves the object (its node went first).
    void forgetNode() { node_ = nullptr; }

    uint32_t id() const { return id_; }
    bool visible() const { return visible_; }
    void setVisible(bool on) { visible_ = on; }
    INVBatchSceneNode* node() const { return node_; }
    SNVMaterial* material() const { return material_; }
    const std::list<CDynamicComponent*>& components() const { return components_; }
    SNVVertexStream& vertexStream() { return vertices_; }
    void setMaterialName(const std::u16string& name) { materialName_ = name; }

protected:
    CNVDynamicLayerSceneNode* owner_;
    ISceneNode* parentNode_;
    uint32_t id_;
    bool visible_ = true;
    bool useOwnTransform_ = false;
    SNVVertexStream vertices_;
    INVBatchSceneNode* node_ = nullptr;
    std::list<CDynamicComponent*> components_;
    SNVMaterial* material_;
    std::u16string materialName_;
};

class CDynamicCircle : public CDynamicObject {
public:
    CDynamicCircle(CNVDynamicLayerSceneNode* owner, uint32_t id) : CDynamicObject(owner, id, kTypeGraphics) {}
    uint32_t words[4] = {0, 0, 0, 0};
    uint32_t countWord = 10;
};

class CDynamicDirection : public CDynamicObject {
public:
    CDynamicDirection(CNVDynamicLayerSceneNode* owner, uint32_t id);
    void update(bool detailed) override;
    void buildGeometry(bool initial);

    int32_t position[3] = {0, 0, 0};
    float size = 0;
    float reference = 0;
    int32_t heading = 0;
    bool headingKnown = false;
    uint32_t innerFill = 0;
    uint32_t outline = 0;
    uint32_t outerFill = 0;

    // Turns a 16.16 point about a centre by degrees (z unchanged).
    static void rotate(int32_t point[3], const int32_t centre[3], double degrees);
};

} // namespace vxs
} // namespace vxe
