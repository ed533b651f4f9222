// The map node base and the batch nodes: the batch protocol, the graphics
// node's bands and extrusion, the marker and text nodes.
#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/driver/label_font.h"
#include "engine/driver/video_driver.h"
#include "engine/foundation/engine_log.h"
#include "engine/foundation/resources.h"
#include "engine/scene/camera_node.h"
#include "engine/scene/collision_manager.h"
#include "engine/scene/scene_manager.h"
#include "mapscene/vxs_nodes.h"

namespace vxe {
namespace vxs {

namespace vxs_batch_nodes {

void logBad(const char* text) { EngineLog::write(text, LogLevel::warning); }

// 16.16 multiply, the product shifted right by 16.
int64_t fixMul(int32_t a, int32_t b) { return (static_cast<int64_t>(a) * b) >> 16; }

// The side normal of the segment P-Q, (Q.y - P.y, P.x - Q.x, z), unit length.
void sideNormal(const int32_t* P, const int32_t* Q, int32_t z, int32_t out[3])
{
    // The subtraction is done in 64 bits because two int32 coordinates can differ by nearly 2^32.
    // This gives just the direction; both band builders pass the result to unitFixed before they
    // use it as an offset.
    out[0] = saturate32(static_cast<int64_t>(Q[1]) - P[1]);
    out[1] = saturate32(static_cast<int64_t>(P[0]) - Q[0]);
    out[2] = z;
}

// A 16.16 vector made unit length in 16.16 (left as it is when its squared
// length is within 1e-8 of 0).
void unitFixed(int32_t v[3])
{
    // Works on raw 16.16 values through doubles. (3.0, 4.0, 0) has length 5 and becomes (0.6, 0.8,
    // 0), stored as 39321, 52428 and 0, since the casts cut toward zero.
    const double x = v[0] / 65536.0, y = v[1] / 65536.0, z = v[2] / 65536.0;
    const double l2 = x * x + y * y + z * z;
    // A zero vector must not be divided by its length. Callers rely on it staying zero: two
    // opposite normals that cancel then give no offset at all.
    if (l2 <= 1e-8)
        return;
    const double l = std::sqrt(l2);
    v[0] = static_cast<int32_t>(x / l * 65536.0);
    v[1] = static_cast<int32_t>(y / l * 65536.0);
    v[2] = static_cast<int32_t>(z / l * 65536.0);
}

// Length of a 16.16 segment as 16.16 (saturating).
int64_t fixedLength(const int32_t* p, const int32_t* q)
{
    // The differences are taken as doubles, where int32 values and their differences are exact.
    // The result is 64-bit because a segment across the whole coordinate range is longer than an
    // int32 can hold.
    const double dx = (static_cast<double>(q[0]) - p[0]) / 65536.0, dy = (static_cast<double>(q[1]) - p[1]) / 65536.0,
                 dz = (static_cast<double>(q[2]) - p[2]) / 65536.0;
    const double l = std::sqrt(dx * dx + dy * dy + dz * dz) * 65536.0;
    return l > 9.0e15 ? static_cast<int64_t>(9.0e15) : static_cast<int64_t>(l);
}

} // namespace vxs_batch_nodes

using vxs_batch_nodes::fixMul;
using vxs_batch_nodes::unitFixed;

// ---------------------------------------------------------------- map node base

INVSceneNode::INVSceneNode(ISceneNode* parent, ISceneManager* manager, int32_t id)
    : ISceneNode(parent, manager, id), box_(vector3d<float>(-1, -1, -1), vector3d<float>(1, 1, 1))
{
}

CMatrix4<float> INVSceneNode::relativeTransform() const
{
    // Rotation is the one case that needs the general matrix from the base class. Without it the
    // translation goes straight into elements 12 to 14, and the diagonal is written just when the
    // scale differs from 1 by more than 1e-6.
    if (rotation_.x != 0.0f || rotation_.y != 0.0f || rotation_.z != 0.0f)
        return ISceneNode::relativeTransform();
    CMatrix4<float> m;
    m[12] = position_.x;
    m[13] = position_.y;
    m[14] = position_.z;
    if (!scale_.equals(vector3d<float>(1, 1, 1), 1e-6f)) {
        m[0] = scale_.x;
        m[5] = scale_.y;
        m[10] = scale_.z;
    }
    return m;
}

// Recomputes the world matrix when the node's own placement, its parent or the parent's world
// matrix has changed since the last time, and returns early otherwise. Map-node parents are
// compared by serial number, other parents by a saved copy of their matrix.
void INVSceneNode::RecomputeWorldTransform()
{
    const ISceneNode* up = parent();
    if (worldMade_ && placement_ == madePlacement_ && up == madeUnder_) {
        if (!up)
            return;
        // Comparing serials saves a full matrix comparison for map-node parents. It depends on the
        // parent having been recomputed before its children, since the parent's serial moves on in
        // that call.
        if (madeUnderMapNode_ ? madeUnderMapNode_->worldSerial_ == madeParentSerial_
                              : madeParentWorld_ && up->worldTransform() == *madeParentWorld_)
            return;
    }
    ISceneNode::RecomputeWorldTransform();
    // Scene nodes live on the GUI thread; the counter is shared by all of them.
    static std::atomic<uint64_t> serials{0};
    // Numbers start at 1 and come from one counter for all map nodes, so no two recomputes share a
    // serial. A different node that happens to sit at a former parent's address therefore does not
    // pass for the old one.
    worldSerial_ = serials.fetch_add(1, std::memory_order_relaxed) + 1;
    worldMade_ = true;
    // The cast runs just when the parent pointer changes; its answer is kept for the comparison at
    // the top of the next call.
    if (up != madeUnder_)
        madeUnderMapNode_ = dynamic_cast<const INVSceneNode*>(up);
    madeUnder_ = up;
    if (up && madeUnderMapNode_) {
        madeParentSerial_ = madeUnderMapNode_->worldSerial_;
    } else if (up) {
        // A parent outside the map nodes has no serial, so its matrix is copied. The copy is
        // allocated on first need, which spares nodes that sit under map nodes the memory.
        if (!madeParentWorld_)
            madeParentWorld_.reset(new CMatrix4<float>());
        *madeParentWorld_ = up->worldTransform();
        madeParentSerial_ = 0;
    }
    madePlacement_ = placement_;
}

// Carries a float's bits unchanged through the uint32_t argument of the base class's
// propagateScale; heightOf is the exact reverse. 1.0f travels as 0x3F800000. memcpy is used
// because reading a float through an integer pointer is undefined in C++.
uint32_t INVSceneNode::heightWord(float height)
{
    uint32_t w;
    std::memcpy(&w, &height, sizeof w);
    return w;
}

float INVSceneNode::heightOf(uint32_t word)
{
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

// Entry point for a scale change coming from the parent: the word is turned back into a height and
// handed to setViewScale, which the derived nodes override.
void INVSceneNode::propagateScale(float scale, uint32_t word) { setViewScale(scale, heightOf(word)); }

// The qualified call goes to the base class's version. An unqualified one would land in
// propagateScale above, which calls setViewScale again, and the two would recurse without end.
void INVSceneNode::setViewScale(float scale, float height) { ISceneNode::propagateScale(scale, heightWord(height)); }

// The default answer is a result without a node, which callers read as nothing hit.
SNVPickResult INVSceneNode::pick(const PickRay&, float) { return SNVPickResult(); }

// Null when the node has no manager, when the manager has no map node, or when that node is of
// another type, so callers have to test the result.
CNVMapSceneNode* INVSceneNode::currentMapNode() const
{
    ISceneManager* m = owningManager();
    return m ? dynamic_cast<CNVMapSceneNode*>(m->mapNode()) : nullptr;
}

// ---------------------------------------------------------------- batch node

INVBatchSceneNode::INVBatchSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id)
    : INVSceneNode(parent, manager, id)
{
    setContext(reinterpret_cast<uintptr_t>(header));
}

INVBatchSceneNode::~INVBatchSceneNode()
{
    setMaterial(nullptr);
    batches_.clear();
    detailedBatches_.clear();
    stagedBatches_.clear();
    vertices_.release();
}

void INVBatchSceneNode::setMaterial(SNVMaterial* material)
{
    // The new material is grabbed before the old one is dropped. If both are the same object and
    // this node holds the last reference, the other order would destroy it before it is stored
    // again.
    if (material)
        material->grab();
    if (material_)
        material_->drop();
    material_ = material;
}

void INVBatchSceneNode::registerForRendering()
{
    if (isShown())
        ISceneNode::registerForRendering();
}

void INVBatchSceneNode::setViewScale(float scale, float height)
{
    // Both lists are updated because detailed batches carry their own material and set pointers.
    // The choice lands in each batch's material; the draw code reads effectiveMaterial, which
    // prepare fills from it, so a new scale shows after the next prepare.
    viewScale_ = scale;
    if (materialsVary_) {
        updateBatchMaterials(batches_, scale, height);
        updateBatchMaterials(detailedBatches_, scale, height);
    }
    INVSceneNode::setViewScale(scale, height);
}

// Tests this node's active batches first and, if one is hit, returns it without asking the
// children. Otherwise the nearest hit among the child map nodes wins. The batch hit is remembered
// in pickedElement_ of the node that owns it.
SNVPickResult INVBatchSceneNode::pick(const PickRay& ray, float coneAngle)
{
    pickedElement_ = nullptr;
    // Null before the first prepare, after clearBatches and while the node is hidden, so its own
    // batches cannot be picked then. The children are still asked.
    if (activeBatches_) {
        const SNVBatchPick hit = pickBatches(pickParameters(), ray, vertices_, *activeBatches_, coneAngle);
        if (hit.batch) {
            pickedElement_ = hit.batch;
            return SNVPickResult{this, hit.distance};
        }
    }
    SNVPickResult best;
    for (ISceneNode* child : children()) {
        auto* n = dynamic_cast<INVSceneNode*>(child);
        if (!n)
            continue;
        const SNVPickResult r = n->pick(ray, coneAngle);
        if (!r.node)
            continue;
        // Nothing can be nearer than distance 0, so the search ends here. Between equal distances
        // above 0 the earlier child is kept, because the test below is strict.
        if (r.distance == 0.0f)
            return r;
        if (!best.node || r.distance < best.distance)
            best = r;
    }
    return best;
}

void INVBatchSceneNode::clearBatches()
{
    batches_.clear();
    detailedBatches_.clear();
    materialsVary_ = false;
    // Both pointers refer to the lists just emptied. With activeBatches_ null, draw and pick skip
    // this node's batches until prepare chooses a list again.
    activeBatches_ = nullptr;
    pickedElement_ = nullptr;
    setMaterial(nullptr);
    vertices_.release();
}

vxr::SMaterial& INVBatchSceneNode::materialAt(uint32_t index)
{
    return material_ ? *material_ : ISceneNode::materialAt(index);
}

// The colour is copied, so the caller's word need not outlive the call. Null ends the override.
// drawBatch looks at the stored values at drawing time, so no batch has to be changed.
void INVBatchSceneNode::propagateOverride(const uint32_t* colour)
{
    if (colour) {
        hasOverrideColour_ = true;
        overrideColour_ = *colour;
    } else {
        hasOverrideColour_ = false;
    }
    ISceneNode::propagateOverride(colour);
}

bool INVBatchSceneNode::setVertices(const void* data, uint32_t count, uint32_t stride, bool flat)
{
    // A vertex begins with three 32-bit coordinates, which is 12 bytes; with a smaller stride
    // vertex() would read into the next vertex and past the end of the last one.
    if (!data || !count || stride < 12)
        return false;
    vertices_.setFromMemory(data, count, stride, flat, false);
    return true;
}

bool INVBatchSceneNode::shareVertices(INVBatchSceneNode* other, SNVMaterial* material)
{
    // The material is taken even when there is no node to share from, so a false result does not
    // mean that nothing changed.
    setMaterial(material);
    if (!other)
        return false;
    vertices_.copyFrom(other->vertices_);
    return true;
}

// Words 4, 5 and 6 of a record are the first vertex, the vertex count and the resource index. A
// description holds the same three values in words 6, 7 and 5, hence the separate method below.
bool INVBatchSceneNode::setVerticesFromRecord(const uint32_t* record, SNVMaterial* material)
{
    setMaterial(material);
    return vertices_.setFromResource(header(), static_cast<int32_t>(record[4]), static_cast<int32_t>(record[5]),
                                     static_cast<int32_t>(record[6]));
}

bool INVBatchSceneNode::setVerticesFromDescription(const uint32_t* d, SNVMaterial* material)
{
    setMaterial(material);
    return vertices_.setFromResource(header(), static_cast<int32_t>(d[6]), static_cast<int32_t>(d[7]), static_cast<int32_t>(d[5]));
}

// Copies the plain batches but not the vertices, and does not check the indices. This node must
// already have vertices that the other node's indices fit, as it does after shareVertices.
void INVBatchSceneNode::copyBatchesFrom(INVBatchSceneNode* other)
{
    // Copying from itself would append to the very list being walked, and the loop would never
    // reach its end.
    if (!other || other == this)
        return;
    for (const SNVBatch& b : other->batches_)
        appendBatch(b);
}

// Common way into the batch list. It also notes whether any batch picks its material by scale or
// from the map; setViewScale skips the material update for nodes where none does.
void INVBatchSceneNode::appendBatch(const SNVBatch& batch)
{
    batches_.push_back(batch);
    // The detailed batches are made from these and take their materials.
    if (batch.lodMaterials || (batch.flags & BF_REFRESH_MATERIAL))
        materialsVary_ = true;
    ++BatchCount;
    BatchTotal += static_cast<int32_t>(batch.index.indexCount);
}

// Needs the node's vertices to be set before its batches: with no vertices, any non-empty index
// part is refused. An empty part fits.
bool INVBatchSceneNode::indicesFit(const SNVIndexPart& part) const
{
    for (uint32_t k = 0; k < part.indexCount; ++k)
        if (part.indices[k] >= vertices_.count)
            return false;
    return true;
}

// Builds a batch from its description: word 0 is the object reference, 1 the flags, 3 the
// primitive, 4 the width, and 5 to 7 the index run. Nothing is added when the run cannot be read
// or names a missing vertex.
bool INVBatchSceneNode::addBatch(const uint32_t* d, SNVMaterial* material, SNVMaterialSet* lodMaterials)
{
    SNVBatch batch;
    if (!batch.index.setFromResource(resources(), d))
        return false;
    if (!indicesFit(batch.index)) {
        vxs_batch_nodes::logBad("Map scene: a batch names vertices its node does not have; the batch is left out");
        return false;
    }
    // Gives the batch a usable material until the first scale change lets updateBatchMaterials
    // choose from the set.
    if (!material && lodMaterials && !lodMaterials->materials.empty())
        material = lodMaterials->materials[0];
    batch.objectRef = d[0];
    batch.flags = d[1];
    batch.primitive = d[3];
    batch.lodMaterials = lodMaterials;
    batch.material = batch.effectiveMaterial = material;
    // Word 4 means different things per node type: the graphics node turns it into a float, the
    // text node into a text index, and the base version keeps the raw word.
    setBatchWidth(d, batch);
    appendBatch(batch);
    return true;
}

void INVBatchSceneNode::setBatchWidth(const uint32_t* d, SNVBatch& batch) { batch.width = d[4]; }

void INVBatchSceneNode::drawBatch(vxr::IVideoDriver*, vxr::IMapDriver*, SNVBatch&) {}

void INVBatchSceneNode::clearDetailedBatches()
{
    // The active list is switched first, so activeBatches_ never stays on an emptied detailed
    // list.
    if (activeBatches_ == &detailedBatches_)
        activeBatches_ = &batches_;
    detailedBatches_.clear();
}

// Chooses each batch's material for the current view. Batches marked BF_REFRESH_MATERIAL ask the
// map again for the material with their id; a non-empty material set then overrides that result.
// The map node is looked up at most once per call, and not at all if no batch needs it.
void INVBatchSceneNode::updateBatchMaterials(std::list<SNVBatch>& list, float scale, float height)
{
    CNVMapSceneNode* map = nullptr;
    bool mapLooked = false;
    for (SNVBatch& b : list) {
        if ((b.flags & BF_REFRESH_MATERIAL) && b.material) {
            if (!mapLooked) {
                map = currentMapNode();
                mapLooked = true;
            }
            if (map)
                b.material = map->getMaterial(b.material->Id);
        }
        if (SNVMaterialSet* set = b.lodMaterials) {
            if (!set->materials.empty()) {
                // The set's flag decides whether its limits are compared with the view scale or
                // with the height.
                const float x = set->flag ? scale : height;
                b.material = set->materials[0];
                const size_t n = std::min(set->materials.size(), set->parameters.size());
                // The last limit that x does not exceed wins, so limits are meant to fall with the
                // index. With limits 100 and 50 at places 1 and 2, x = 200 keeps material 0, 70
                // gives material 1 and 40 gives material 2. The limit at place 0 is not read.
                for (size_t i = 1; i < n; ++i)
                    if (x <= set->parameters[i])
                        b.material = set->materials[i];
            }
        }
    }
}

// Chooses the list that draw and pick will use, builds or discards the detailed form as asked, and
// settles the material of each active batch. It has to run before draw; a hidden node gets no
// active list.
void INVBatchSceneNode::prepare(bool detailed)
{
    if (!isShown()) {
        activeBatches_ = nullptr;
    } else {
        activeBatches_ = &batches_;
        if (detailed) {
            // A node without a detailed form, such as a graphics node that is not extruded, still
            // has an empty list after this call and goes on with its plain batches.
            if (!this->detailed() || detailedBatches_.empty())
                buildDetailedBatches();
            if (!detailedBatches_.empty())
                activeBatches_ = &detailedBatches_;
        } else if (this->detailed() || !detailedBatches_.empty()) {
            clearDetailedBatches();
            activeBatches_ = &batches_;
        }
        for (SNVBatch& b : *activeBatches_) {
            // A batch without its own material draws with the node's. makeBandChild relies on this
            // when it gives the child this node's material.
            b.effectiveMaterial = b.material ? b.material : material_;
            // The renderer receives the batch's address. std::list does not move its elements when
            // others are added, so the address holds until the batch itself is removed.
            if (batchRenderer_)
                batchRenderer_->addBatch(this, &b);
        }
    }
    INVSceneNode::prepare(detailed);
}

void INVBatchSceneNode::draw()
{
    // With a batch renderer set, prepare has already handed the batches over, and drawing them
    // here too would show them twice.
    if (!DrawEnabled || !activeBatches_ || batchRenderer_)
        return;
    ISceneManager* m = owningManager();
    vxr::IVideoDriver* driver = m ? m->driver() : nullptr;
    vxr::IMapDriver* mapDriver = m ? m->mapDriver() : nullptr;
    if (!driver || !mapDriver)
        return;
    if (useOwnTransform_) {
        // The matrix in slot 1 is saved and put back, so nodes drawn later are not moved by this
        // node's transform.
        const CMatrix4<float> saved = driver->transformMatrix(1);
        driver->setTransformMatrix(1, relativeTransform());
        for (SNVBatch& b : *activeBatches_)
            drawBatch(driver, mapDriver, b);
        driver->setTransformMatrix(1, saved);
    } else {
        for (SNVBatch& b : *activeBatches_)
            drawBatch(driver, mapDriver, b);
    }
}

void INVBatchSceneNode::boxFromVertices()
{
    // Without vertices the box stays as it was, which for a new node is the cube from -1 to 1.
    if (!vertices_.count)
        return;
    float b[6];
    vertices_.boundingBox(b);
    box_ = box3d<float>(vector3d<float>(b[0], b[1], b[2]), vector3d<float>(b[3], b[4], b[5]));
}

// ---------------------------------------------------------------- graphics node

CNVGraphicsSceneNode::CNVGraphicsSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id)
    : INVBatchSceneNode(header, parent, manager, id)
{
}

// Lowers each of the three low bytes by 40 and keeps the top byte. A byte of 40 or less stays as
// it is, so none wraps around: 0xFF643214 becomes 0xFF3C0A14 (100 to 60, 50 to 10, 20 unchanged).
uint32_t CNVGraphicsSceneNode::darkened(uint32_t colour)
{
    uint32_t out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t c = (colour >> shift) & 0xFFu;
        if (c > 40)
            c -= 40;
        out |= c << shift;
    }
    return out;
}

void CNVGraphicsSceneNode::setViewScale(float scale, float height)
{
    INVBatchSceneNode::setViewScale(scale, height);
    ISceneManager* m = owningManager();
    const float upm = header() ? header()->unitsPerMetre : 1.0f;
    // Without a manager a pixel is taken as 1/96 inch, 0.0254 / 96 metres. At scale 10000 and one
    // unit per metre this gives about 2.65 map units per pixel.
    unitsPerPixel_ = upm * (m ? m->metresPerPixel() : 0.0254f / 96.0f) * scale;
}

void CNVGraphicsSceneNode::prepare(bool detailed)
{
    // Dynamic objects are rebuilt before the base class walks the batch lists and fixes the
    // materials for drawing.
    for (CDynamicObject* o : dynamicObjects_)
        o->rebuild(detailed);
    INVBatchSceneNode::prepare(detailed);
}

bool CNVGraphicsSceneNode::setVerticesFromRecord(const uint32_t* record, SNVMaterial* material)
{
    extruded_ = record[2] == 1;
    return INVBatchSceneNode::setVerticesFromRecord(record, material);
}

bool CNVGraphicsSceneNode::setVerticesFromDescription(const uint32_t* d, SNVMaterial* material)
{
    extruded_ = (d[1] & 4u) != 0;
    return INVBatchSceneNode::setVerticesFromDescription(d, material);
}

void CNVGraphicsSceneNode::setBatchWidth(const uint32_t* d, SNVBatch& batch)
{
    const int32_t w = static_cast<int32_t>(d[4]);
    const float upm = header() ? header()->unitsPerMetre : 1.0f;
    // The word is a signed count of hundredths of a metre, converted to map units: 250 at one unit
    // per metre becomes 2.5. Zero and negative words give no width.
    batch.setWidthValue(w < 1 ? 0.0f : static_cast<float>(w) * upm * 0.01f);
}

// Primitives 33 and 49, and primitive 1 when its material's scale value is above 1.1, become
// bands: their geometry goes into a new child node and nothing is added to this node's own list.
// Everything else takes the base class's path.
bool CNVGraphicsSceneNode::addBatch(const uint32_t* d, SNVMaterial* material, SNVMaterialSet* lodMaterials)
{
    const uint32_t kind = d[3];
    ISceneManager* m = owningManager();
    const float mpp = m ? m->metresPerPixel() : 0.0254f / 96.0f;
    const bool thick = kind == 1 && material && static_cast<double>(material->ScaleValue) > static_cast<double>(1.1f);
    if (!thick && kind != 33 && kind != 49)
        return INVBatchSceneNode::addBatch(d, material, lodMaterials);
    SNVBatch batch;
    if (!batch.index.setFromResource(resources(), d))
        return false;
    // The band builders read vertices through these indices without a check of their own, so a bad
    // index has to be stopped here.
    if (!indicesFit(batch.index)) {
        vxs_batch_nodes::logBad("Map scene: a band names vertices its node does not have; the band is left out");
        return false;
    }
    batch.objectRef = d[0];
    batch.flags = d[1];
    batch.primitive = kind;
    batch.lodMaterials = lodMaterials;
    if (thick) {
        batch.material = batch.effectiveMaterial = material;
        // Here the width comes from the material, its scale value times the metres per pixel, and
        // not from word 4 of the description.
        batch.setWidthValue(material->ScaleValue * mpp);
        buildThickLine(batch);
        return true;
    }
    if (!material && lodMaterials && !lodMaterials->materials.empty())
        material = lodMaterials->materials[0];
    batch.material = batch.effectiveMaterial = material;
    setBatchWidth(d, batch);
    if (kind == 33)
        buildThickLine(batch);
    else
        buildDashedBand(batch);
    return true;
}

// Creates the child that holds a band's vertices, three packed int32 values (12 bytes) each. It
// takes over this node's order words, material and batch renderer, so the band is sorted and drawn
// as this node's own batches would be.
CNVGraphicsSceneNode* CNVGraphicsSceneNode::makeBandChild(const std::vector<int32_t>& v)
{
    auto* child = new CNVGraphicsSceneNode(header(), this, owningManager(), -1);
    // Gives up the creator's reference; the child stays alive through its parent, so the pointer
    // can still be used and returned.
    child->drop();
    // Band batches without a material of their own draw with this node's.
    child->setMaterial(material_);
    child->OrderWords[0] = OrderWords[0];
    child->OrderWords[1] = OrderWords[1];
    child->setVertices(v.data(), static_cast<uint32_t>(v.size() / 3), 12, true);
    child->boxFromVertices();
    if (batchRenderer_)
        child->setBatchRenderer(batchRenderer_);
    return child;
}

// Widens a line of n points into 2n vertices, one on either side of each point at a distance of w,
// so the band is twice the batch width across. The child gets the filled strip and a closed
// outline over the same vertices.
void CNVGraphicsSceneNode::buildThickLine(const SNVBatch& batch)
{
    const uint32_t n = batch.index.indexCount;
    if (!vertices_.count || !n)
        return;
    const int32_t w = saturate32(static_cast<double>(batch.widthValue()) * 65536.0);
    std::vector<int32_t> out(static_cast<size_t>(2) * n * 3);
    int32_t prevN[3] = {0, 0, 0};
    int32_t A[3] = {0, 0, 0};
    auto emitPair = [&](uint32_t slot, const int32_t* p, const int32_t* dir) {
        for (int k = 0; k < 3; ++k) {
            out[(2 * slot) * 3 + k] = saturate32(p[k] + fixMul(dir[k], w));
            out[(2 * slot + 1) * 3 + k] = saturate32(p[k] - fixMul(dir[k], w));
        }
    };
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const int32_t* P = vertices_.vertex(batch.index.indices[i]);
        const int32_t* Q = vertices_.vertex(batch.index.indices[i + 1]);
        int32_t N[3];
        vxs_batch_nodes::sideNormal(P, Q, 0, N);
        unitFixed(N);
        // At a joint the offset follows the normalized sum of the two neighbouring side normals,
        // so both segments share one pair of vertices and no gap opens. At the first point prevN
        // is zero and the segment's own normal is used.
        A[0] = N[0] + prevN[0];
        A[1] = N[1] + prevN[1];
        A[2] = N[2] + prevN[2];
        unitFixed(A);
        emitPair(i, P, A);
        std::memcpy(prevN, N, sizeof N);
    }
    emitPair(n - 1, vertices_.vertex(batch.index.indices[n - 1]), A);
    CNVGraphicsSceneNode* child = makeBandChild(out);
    std::vector<uint32_t> strip(2 * n), ring;
    for (uint32_t i = 0; i < 2 * n; ++i)
        strip[i] = i;
    // Runs up the even vertices on one side and back down the odd ones on the other, a closed loop
    // around the band: for n = 3 it is 0, 2, 4, 5, 3, 1.
    for (uint32_t i = 0; i < 2 * n; i += 2)
        ring.push_back(i);
    for (int64_t i = 2 * static_cast<int64_t>(n) - 1; i >= 1; i -= 2)
        ring.push_back(static_cast<uint32_t>(i));
    SNVBatch b;
    b.objectRef = batch.objectRef;
    b.flags = batch.flags;
    b.lodMaterials = batch.lodMaterials;
    b.material = batch.material;
    b.effectiveMaterial = batch.effectiveMaterial;
    b.primitive = 4;
    b.index.assign(strip.data(), static_cast<uint32_t>(strip.size()));
    child->appendBatch(b);
    b.primitive = 2;
    b.objectRef = batch.objectRef | 0x20000000u;
    b.index.assign(ring.data(), static_cast<uint32_t>(ring.size()));
    child->appendBatch(b);
}

// Cuts a band into alternating filled and blank pieces along its length. It measures the line,
// walks it again emitting a vertex pair at each point and dash boundary, and then makes one quad
// per neighbouring pair of pairs, plus an outline around the whole band.
void CNVGraphicsSceneNode::buildDashedBand(const SNVBatch& source)
{
    SNVBatch batch(source);
    const uint32_t n = batch.index.indexCount;
    if (!vertices_.count || !n)
        return;
    // Works on the local copy, so the caller's batch keeps its width.
    if ((batch.flags & BF_REFRESH_MATERIAL) && batch.material)
        batch.setWidthValue(batch.material->ScaleValue);
    const int32_t w = saturate32(static_cast<double>(batch.widthValue()) * 65536.0);
    int64_t L = 0;
    for (uint32_t i = 0; i + 1 < n; ++i)
        L += vxs_batch_nodes::fixedLength(vertices_.vertex(batch.index.indices[i]), vertices_.vertex(batch.index.indices[i + 1]));
    const int64_t dashUnit = 10 * static_cast<int64_t>(w);
    int64_t count = dashUnit > 0 ? L / dashUnit : 0;
    // An even number of boundaries flips the state an even number of times, so the band begins and
    // ends filled. With w = 2 and length 230 the unit is 20, 230 / 20 gives 11, the count becomes
    // 12 and each dash is about 19.2 long.
    if (count & 1)
        ++count;
    // A band shorter than one dash unit (or of no width) has no dash
    // boundaries: it is one filled piece.
    const int64_t D = count > 0 ? L / count : 0;

    std::vector<int32_t> out;
    std::vector<bool> stateAt; // the state in force on the piece that ends at each pair
    bool filled = true;
    // The first boundary lies half a dash in and the rest follow at steps of D, which leaves about
    // half a dash at the far end as well and makes the pattern symmetrical.
    int64_t nextBoundary = D > 0 ? D / 2 : -1;
    int64_t walked = 0;
    int32_t prevN[3] = {0, 0, 0};
    int32_t N[3] = {0, 0, 0};
    auto pair = [&](const int32_t* p, const int32_t* dir, bool state) {
        for (int k = 0; k < 3; ++k)
            out.push_back(saturate32(p[k] + fixMul(dir[k], w)));
        for (int k = 0; k < 3; ++k)
            out.push_back(saturate32(p[k] - fixMul(dir[k], w)));
        stateAt.push_back(state);
    };
    // Pieces are bounded so that a degenerate band cannot grow without end.
    const int64_t kMaxPairs = 1 << 20;
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const int32_t* P = vertices_.vertex(batch.index.indices[i]);
        const int32_t* Q = vertices_.vertex(batch.index.indices[i + 1]);
        const int64_t segLen = vxs_batch_nodes::fixedLength(P, Q);
        int32_t dir[3] = {saturate32(static_cast<int64_t>(Q[0]) - P[0]), saturate32(static_cast<int64_t>(Q[1]) - P[1]),
                          saturate32(static_cast<int64_t>(Q[2]) - P[2])};
        unitFixed(dir);
        vxs_batch_nodes::sideNormal(P, Q, vertices_.flat ? 0 : dir[2], N);
        unitFixed(N);
        int32_t A[3] = {N[0] + prevN[0], N[1] + prevN[1], N[2] + prevN[2]};
        unitFixed(A);
        // A point of the line gets its pair whatever the state, so a dash that runs round a corner
        // becomes two pieces with the same state.
        pair(P, A, filled);
        // Takes the boundaries from this segment's start up to, but not including, its end; one
        // that falls exactly on the end belongs to the next segment. walked adds up the same
        // truncated lengths as L, so both measures agree.
        while (D > 0 && nextBoundary >= walked && nextBoundary - walked < segLen &&
               static_cast<int64_t>(stateAt.size()) < kMaxPairs) {
            const double t = segLen > 0 ? static_cast<double>(nextBoundary - walked) / static_cast<double>(segLen) : 0.0;
            int32_t B[3];
            for (int k = 0; k < 3; ++k)
                B[k] = saturate32(P[k] + (static_cast<double>(Q[k]) - P[k]) * t);
            // The pair is stored with the state before the flip, because stateAt describes the
            // piece that ends there. Cuts inside a segment use its own normal, as there is no
            // joint to smooth.
            pair(B, N, filled);
            filled = !filled;
            nextBoundary += D;
        }
        walked += segLen;
        std::memcpy(prevN, N, sizeof N);
    }
    pair(vertices_.vertex(batch.index.indices[n - 1]), N, true);
    CNVGraphicsSceneNode* child = makeBandChild(out);

    SNVMaterial* blank = nullptr;
    bool blankMade = false;
    // Material for the blank pieces. Refreshed batches ask the map for the same id with bit
    // 0x2000000 set; otherwise the parent layer makes one white material on first use, which the
    // blank pieces of this band share. blankMade is set before the attempt, so a failure is not
    // retried for each piece.
    auto blankMaterial = [&]() -> SNVMaterial* {
        if (batch.flags & BF_REFRESH_MATERIAL) {
            CNVMapSceneNode* map = currentMapNode();
            return map && batch.material ? map->getMaterial(batch.material->Id | 0x2000000u) : nullptr;
        }
        if (!blankMade) {
            blankMade = true;
            if (auto* layer = dynamic_cast<CNVLayerSceneNode*>(parent())) {
                blank = layer->loadMaterial(-1);
                if (blank)
                    blank->DiffuseColor = SColor32(0xFFFFFFFFu);
            }
        }
        return blank;
    };
    const uint32_t pairs = static_cast<uint32_t>(stateAt.size());
    for (uint32_t k = 0; k + 1 < pairs; ++k) {
        const bool isFilled = (k + 1 == pairs - 1) ? true : stateAt[k + 1];
        // The corners run around the piece: 0, 1, 3, 2 for k = 0. In plain order 0, 1, 2, 3 the
        // sides of the quad would cross.
        const uint32_t quad[4] = {2 * k, 2 * k + 1, 2 * k + 3, 2 * k + 2};
        SNVBatch piece;
        piece.objectRef = 0;
        piece.flags = batch.flags;
        if (isFilled) {
            piece.lodMaterials = batch.lodMaterials;
            piece.material = batch.material;
            piece.effectiveMaterial = batch.effectiveMaterial;
        } else {
            piece.material = piece.effectiveMaterial = blankMaterial();
        }
        piece.primitive = 8;
        piece.index.assign(quad, 4);
        child->appendBatch(piece);
        // The same four indices read as two separate lines, 0-1 and 3-2 for k = 0, draw the two
        // cross edges at the ends of the piece.
        piece.primitive = 3;
        child->appendBatch(piece);
    }
    std::vector<uint32_t> ring;
    for (uint32_t i = 0; i < 2 * pairs; i += 2)
        ring.push_back(i);
    for (int64_t i = 2 * static_cast<int64_t>(pairs) - 1; i >= 1; i -= 2)
        ring.push_back(static_cast<uint32_t>(i));
    SNVBatch outline;
    outline.objectRef = 0;
    outline.flags = batch.flags;
    outline.primitive = 2;
    outline.material = batch.material;
    if ((batch.flags & BF_REFRESH_MATERIAL) && batch.material) {
        CNVMapSceneNode* map = currentMapNode();
        outline.material = map ? map->getMaterial(batch.material->Id | 0x4000000u) : nullptr;
    }
    outline.effectiveMaterial = outline.material;
    outline.index.assign(ring.data(), static_cast<uint32_t>(ring.size()));
    child->appendBatch(outline);
}

// Builds the raised form of an extruded node. Area batches get a raised top; line batches get
// walls, upright edges and a raised copy. Just the batches with flag 4 take part, so once this
// form is active the others are not drawn.
void CNVGraphicsSceneNode::buildDetailedBatches()
{
    if (!extruded_)
        return;
    // The tops are the second half of the doubled vertices; a form built
    // before (and cleared since) left them doubled already.
    if (!vertices_.duplicated)
        vertices_.duplicate();
    if (!vertices_.duplicated)
        return;
    const uint32_t N = vertices_.count / 2;
    extrusionPending_ = false;
    auto make = [](uint32_t objectRef, uint32_t flags, uint32_t primitive, const std::vector<uint32_t>& idx, SNVMaterial* m,
                   SNVMaterialSet* lod, uint32_t width) {
        SNVBatch b;
        b.objectRef = objectRef;
        b.flags = flags;
        b.primitive = primitive;
        b.width = width;
        b.lodMaterials = lod;
        b.material = b.effectiveMaterial = m;
        b.index.assign(idx.data(), static_cast<uint32_t>(idx.size()));
        return b;
    };
    // Batches are staged in groups, an area followed by its lines. The walls take the style of the
    // last area seen, so an area has to stand before its lines in the list.
    for (const SNVBatch& b : batches_) {
        if (!(b.flags & 4u))
            continue;
        const uint32_t n = b.index.indexCount;
        const uint32_t* idx = b.index.indices;
        switch (b.primitive) {
        case 0: stagedBatches_.push_back(b); break;
        case 1:
        case 2:
        case 3: {
            std::vector<uint32_t> top(idx, idx + n);
            for (uint32_t& t : top)
                t += N;
            // In an extruded node the batch's width value serves as the height of the top.
            vertices_.setHeights(top.data(), n, b.widthValue());
            std::vector<uint32_t> walls, edges;
            const uint32_t step = b.primitive == 3 ? 2 : 1;
            auto wall = [&](uint32_t i, uint32_t j) {
                const uint32_t w6[6] = {top[i], idx[i], top[j], top[j], idx[i], idx[j]};
                walls.insert(walls.end(), w6, w6 + 6);
            };
            for (uint32_t i = 0; i + 1 < n; i += step)
                wall(i, i + 1);
            // Primitive 2 is a closed ring, so it needs one more wall from its last point back to
            // the first. Primitive 3 holds separate point pairs, which is why its step is 2.
            if (b.primitive == 2 && n > 1)
                wall(n - 1, 0);
            for (uint32_t i = 0; i < n; i += step) {
                edges.push_back(idx[i]);
                edges.push_back(top[i]);
            }
            // The order of the pushes sets the drawing order. Ground line, upright edges and walls
            // end up at the front, in that order, and the raised line at the back, behind the
            // area's top staged earlier. The walls carry kObjectDarkened, which drawBatch turns
            // into a darker colour.
            stagedBatches_.push_front(make(areaStyle_.objectRef | kObjectDarkened, areaStyle_.flags, 6, walls, areaStyle_.material,
                                           areaStyle_.lodMaterials, 0));
            stagedBatches_.push_front(make(b.objectRef | 0x80000000u, b.flags, 3, edges, b.material, b.lodMaterials, b.width));
            stagedBatches_.push_back(make(b.objectRef | 0x20000000u, b.flags, b.primitive, top, b.material, b.lodMaterials, b.width));
            stagedBatches_.push_front(b);
            extrusionPending_ = true;
            break;
        }
        case 4:
        case 5:
        case 6: {
            // A new area after some lines closes the group before it, which moves to the detailed
            // list as a whole. Areas that follow one another without lines between them stay in
            // one group.
            if (extrusionPending_) {
                detailedBatches_.splice(detailedBatches_.end(), stagedBatches_);
                extrusionPending_ = false;
            }
            areaStyle_.objectRef = b.objectRef;
            areaStyle_.flags = b.flags;
            areaStyle_.width = b.widthValue();
            areaStyle_.material = b.material;
            areaStyle_.lodMaterials = b.lodMaterials;
            std::vector<uint32_t> top(idx, idx + n);
            for (uint32_t& t : top)
                t += N;
            vertices_.setHeights(top.data(), n, b.widthValue());
            stagedBatches_.push_back(make(b.objectRef | 0x20000000u, b.flags, b.primitive, top, b.material, b.lodMaterials, b.width));
            break;
        }
        default: break;
        }
    }
    // Moves the last group over and leaves stagedBatches_ empty for the next build.
    detailedBatches_.splice(detailedBatches_.end(), stagedBatches_);
    geometryMode_ = 5;
}

void CNVGraphicsSceneNode::clearDetailedBatches()
{
    INVBatchSceneNode::clearDetailedBatches();
    geometryMode_ = 3;
}

void CNVGraphicsSceneNode::drawBatch(vxr::IVideoDriver*, vxr::IMapDriver* mapDriver, SNVBatch& batch)
{
    if ((batch.flags & BF_NOT_DRAWN) || !mapDriver)
        return;
    if (batch.effectiveMaterial)
        mapDriver->setMapMaterial(batch.effectiveMaterial);
    // An override colour takes the place of wall darkening. While one is in force, a batch with
    // BF_KEEP_COLOUR draws in its material's own colour, undarkened, because the next test also
    // requires that there is no override.
    if (hasOverrideColour_ && !(batch.flags & BF_KEEP_COLOUR))
        mapDriver->overrideMapColor(SColor32(overrideColour_));
    if (!hasOverrideColour_ && (batch.objectRef & kObjectDarkened) && batch.effectiveMaterial)
        mapDriver->overrideMapColor(SColor32(darkened(batch.effectiveMaterial->DiffuseColor.color)));
    // The map driver's indexed draw; in its word, bit 0 says the indices are
    // 32-bit and bit 1 that the vertices are flat (their heights unused).
    mapDriver->drawMapTriangles(vertices_.data, vertices_.count, vertices_.stride,
                                reinterpret_cast<const uint16_t*>(batch.index.indices), batch.index.indexCount,
                                vertices_.flat ? 3u : 1u, batch.primitive, 0);
}

// ---------------------------------------------------------------- marker node

CNVMarkerSceneNode::CNVMarkerSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id)
    : INVBatchSceneNode(header, parent, manager, id)
{
}

void CNVMarkerSceneNode::setViewScale(float scale, float height)
{
    INVBatchSceneNode::setViewScale(scale, height);
    // Rebuilt after the base class has stored the new scale, so the objects can work with the
    // current value.
    for (CDynamicObject* o : dynamicObjects_)
        o->rebuild(true);
}

void CNVMarkerSceneNode::drawBatch(vxr::IVideoDriver* driver, vxr::IMapDriver*, SNVBatch& batch)
{
    if ((batch.flags & BF_NOT_DRAWN) || !vertices_.count || !driver)
        return;
    SNVMaterial* m = batch.effectiveMaterial;
    vxr::ITexture* texture = m ? m->TextureLayer[0].Texture : nullptr;
    if (!texture)
        return;
    // The anchor is a fraction of the image size, its centre unless the material's values 1 and 2
    // say otherwise.
    float ax = 0.5f, ay = 0.5f;
    if (m->Values && m->ValueCount > 2) {
        ax = m->Values[1];
        ay = m->Values[2];
    }
    const SColor32 colour((hasOverrideColour_ && !(batch.flags & BF_KEEP_COLOUR)) ? overrideColour_ : 0xFFFFFFFFu);
    const int32_t w = static_cast<int32_t>(texture->sourceSize().Width), h = static_cast<int32_t>(texture->sourceSize().Height);
    // Rounded to whole pixels by adding 0.5: a width of 25 with anchor 0.5 gives 13. saturate32
    // also turns a NaN anchor into 0.
    const int32_t offX = saturate32(static_cast<double>(static_cast<float>(w) * ax) + 0.5);
    const int32_t offY = saturate32(static_cast<double>(static_cast<float>(h) * ay) + 0.5);
    const vxr::IVideoDriver::recti source(0, 0, w, h);
    if (batch.primitive == 16) {
        ISceneManager* mgr = owningManager();
        ISceneCollisionManager* collision = mgr ? mgr->collisionManager() : nullptr;
        ICameraSceneNode* camera = mgr ? mgr->activeCamera() : nullptr;
        if (!collision || !camera)
            return;
        // The indices are checked again here because indicesFit ran when the batch was added; the
        // vertices may have been replaced since, and batches copied from another node were not
        // checked. A bad index skips one marker, not the batch.
        for (uint32_t k = 0; k < batch.index.indexCount; ++k) {
            if (batch.index.indices[k] >= vertices_.count)
                continue;
            const int32_t* v = vertices_.vertex(batch.index.indices[k]);
            const vector2d<int> s = collision->screenPointOfFixed(v, camera);
            driver->drawImageAt(texture, vector2d<int>(saturate32(static_cast<int64_t>(s.x) - offX), saturate32(static_cast<int64_t>(s.y) - offY)),
                                source, nullptr, colour, true);
        }
    } else if (batch.primitive == 32) {
        for (uint32_t k = 0; k < batch.index.indexCount; ++k) {
            if (batch.index.indices[k] >= vertices_.count)
                continue;
            const int32_t* v = vertices_.vertex(batch.index.indices[k]);
            // Primitive 32 is placed directly on the screen: the signed high half of each 16.16
            // coordinate is the pixel. 0x00640000 is 100 and 0xFFFF0000 is -1. Primitive 16 above
            // goes through the camera instead.
            const int32_t x = static_cast<int16_t>(static_cast<uint32_t>(v[0]) >> 16);
            const int32_t y = static_cast<int16_t>(static_cast<uint32_t>(v[1]) >> 16);
            driver->drawImageAt(texture, vector2d<int>(saturate32(static_cast<int64_t>(x) - offX), saturate32(static_cast<int64_t>(y) - offY)),
                                source, nullptr, colour, true);
        }
    }
}

// ---------------------------------------------------------------- text node

CNVTextSceneNode::CNVTextSceneNode(const SNVMapHeader* header, ISceneNode* parent, ISceneManager* manager, int32_t id)
    : INVBatchSceneNode(header, parent, manager, id)
{
}

CNVTextSceneNode::~CNVTextSceneNode()
{
    if (textResource_)
        textResource_->drop();
    if (font_)
        font_->drop();
}

void CNVTextSceneNode::setFont(vxr::I3DFont* font)
{
    if (font)
        font->grab();
    if (font_)
        font_->drop();
    font_ = font;
}

// Replaces the text resource. getResource returns a reference that this node must drop, so an
// entry that is not loaded is dropped at once, and a loaded one when it is replaced or the node
// ends.
void CNVTextSceneNode::takeTextResource(uint32_t index)
{
    if (textResource_)
        textResource_->drop();
    textResource_ = nullptr;
    vxl::CVXResource* r = resources() && index <= 0x7FFFFFFFu ? resources()->getResource(static_cast<int32_t>(index)) : nullptr;
    if (r && !r->isLoaded()) {
        r->drop();
        r = nullptr;
    }
    textResource_ = r;
}

bool CNVTextSceneNode::setVerticesFromRecord(const uint32_t* record, SNVMaterial* material)
{
    takeTextResource(record[3]);
    return INVBatchSceneNode::setVerticesFromRecord(record, material);
}

bool CNVTextSceneNode::setVerticesFromDescription(const uint32_t* d, SNVMaterial* material)
{
    takeTextResource(d[4]);
    return INVBatchSceneNode::setVerticesFromDescription(d, material);
}

void CNVTextSceneNode::setBatchWidth(const uint32_t* d, SNVBatch& batch)
{
    batch.width = d[4];
    const int32_t index = static_cast<int32_t>(d[4]);
    // With a text resource in place, word 4 is the number of a text inside it. Otherwise the word
    // names a resource that holds the text itself, which is read as text 0.
    if (index < 0 || textResource_ || !resources())
        return;
    vxl::CVXResource* r = resources()->getResource(index);
    if (!r)
        return;
    if (r->isLoaded()) {
        textResource_ = r;
        batch.width = 0;
    } else {
        r->drop();
        // Turns into a negative index, which drawBatch takes as nothing to draw.
        batch.width = static_cast<uint32_t>(-1);
    }
}

// Reads 16-bit characters, low byte first, from the start of element index up to a zero or the end
// of the resource. With 64-byte elements, index 3 starts at byte 192. An index past the end, or an
// element size of 0, gives an empty text.
std::u16string CNVTextSceneNode::textAt(int32_t index) const
{
    std::u16string out;
    if (index < 0 || !textResource_ || !textResource_->isLoaded() || !textResource_->getElementSize())
        return out;
    const uint64_t at = static_cast<uint64_t>(index) * textResource_->getElementSize();
    const uint64_t size = textResource_->getDataSize();
    for (uint64_t p = at; p + 2 <= size; p += 2) {
        const uint8_t* b = textResource_->getData() + p;
        const char16_t c = static_cast<char16_t>(b[0] | (b[1] << 8));
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

void CNVTextSceneNode::drawBatch(vxr::IVideoDriver*, vxr::IMapDriver*, SNVBatch& batch)
{
    const int32_t index = static_cast<int32_t>(batch.width);
    if ((batch.flags & BF_NOT_DRAWN) || index < 0 || !textResource_)
        return;
    // The material's label font comes first and the node's font is the fallback. The cast gives
    // null when the label font is not an I3DFont, which leads to the fallback too.
    vxr::I3DFont* font = nullptr;
    if (batch.effectiveMaterial)
        font = dynamic_cast<vxr::I3DFont*>(batch.effectiveMaterial->labelFont());
    if (!font)
        font = font_;
    if (!font || !vertices_.count || !batch.index.indexCount)
        return;
    // The text is copied out of the resource so that it always ends inside it.
    const std::u16string text = textAt(index);
    vxr::SLabelVertices v;
    v.data = vertices_.data;
    v.stride = vertices_.stride;
    v.count = vertices_.count;
    vxr::SLabelIndices ix;
    ix.indices = batch.index.indices;
    ix.count = batch.index.indexCount;
    static vxr::SMaterial none;
    vxr::SMaterial& material = batch.effectiveMaterial ? *batch.effectiveMaterial : none;
    // Primitive 17 runs the text along the path of the batch's vertices and 48 uses the font's
    // plain drawing call; other primitives draw no text.
    if (batch.primitive == 17)
        font->drawTextAlongPath(text.c_str(), v, ix, material);
    else if (batch.primitive == 48)
        font->drawText(owningManager(), text.c_str(), v, ix, material);
}

} // namespace vxs
} // namespace vxe
