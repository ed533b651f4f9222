// Dynamic objects: vertices and components computed at run time and poured
// into one batch node under their dynamic layer; the circle object and the
// position symbol (a ring, or an arrow turned to the heading).
#include <cmath>

#include "engine/scene/scene_manager.h"
#include "mapscene/vxs_nodes.h"

namespace vxe {
namespace vxs {

// Gives up one material reference, which is why addComponent() grabs the object's material before
// sharing it.
CDynamicComponent::~CDynamicComponent()
{
    if (material)
        material->drop();
    index.release();
}

// The node is built with a null header and receives the parent's context afterwards through
// setContext(). An unknown nodeType leaves node_ null, so the other methods test it before use.
// The reference that comes from new is held until the destructor drops it.
CDynamicObject::CDynamicObject(CNVDynamicLayerSceneNode* owner, uint32_t id, uint32_t nodeType)
    : owner_(owner), parentNode_(owner ? owner->asSceneNode() : nullptr), id_(id), material_(new SNVMaterial)
{
    ISceneManager* manager = parentNode_ ? parentNode_->owningManager() : nullptr;
    const SNVMapHeader* header = parentNode_ ? reinterpret_cast<const SNVMapHeader*>(parentNode_->context()) : nullptr;
    const int32_t nodeId = static_cast<int32_t>(id);
    if (nodeType == kTypeGraphics) {
        auto* n = new CNVGraphicsSceneNode(nullptr, parentNode_, manager, nodeId);
        n->addDynamicObject(this);
        node_ = n;
    } else if (nodeType == kTypeMarker) {
        auto* n = new CNVMarkerSceneNode(nullptr, parentNode_, manager, nodeId);
        n->addDynamicObject(this);
        node_ = n;
    } else if (nodeType == kTypeText) {
        node_ = new CNVTextSceneNode(nullptr, parentNode_, manager, nodeId);
    }
    if (node_)
        node_->setContext(reinterpret_cast<uintptr_t>(header));
}

// Components go first, each dropping its material reference. The node is then told to forget this
// object and is emptied and detached before the drop, because another holder of a reference could
// keep it alive longer than this object.
CDynamicObject::~CDynamicObject()
{
    for (CDynamicComponent* c : components_)
        delete c;
    components_.clear();
    if (node_) {
        if (auto* g = dynamic_cast<CNVGraphicsSceneNode*>(node_))
            g->removeDynamicObject(this);
        else if (auto* m = dynamic_cast<CNVMarkerSceneNode*>(node_))
            m->removeDynamicObject(this);
        node_->clearBatches();
        node_->removeAllChildren();
        node_->detachFromParent();
        node_->drop();
        node_ = nullptr;
    }
    if (owner_)
        owner_->forgetObject(id_);
    material_->drop();
    vertices_.release();
}

// Null data, no vertices or a stride below 12 empties the buffer instead of keeping the old
// contents. Twelve bytes are the three 32-bit coordinates of one vertex.
void CDynamicObject::setVertices(const void* data, uint32_t count, uint32_t stride, bool flat)
{
    if (!data || !count || stride < 12) {
        vertices_.release();
        return;
    }
    vertices_.setFromMemory(data, count, stride, flat, false);
}

void CDynamicObject::setUseOwnTransform(bool on)
{
    useOwnTransform_ = on;
    if (node_)
        node_->setUseOwnTransform(on);
}

// The material is settled in one of three ways: an unshared component gets a new one, a shared one
// takes an extra reference on material_, and if the object has a material name only that name is
// stored, to be looked up later. The returned pointer stays owned by components_ and dangles after
// clearComponents().
CDynamicComponent* CDynamicObject::addComponent(uint32_t kind, const uint32_t* indices, uint32_t count, bool shared)
{
    auto* c = new CDynamicComponent;
    c->object = this;
    c->primitive = kind;
    c->index.assign(indices, count);
    if (!shared) {
        c->material = new SNVMaterial;
    } else if (materialName_.empty()) {
        c->material = material_;
        material_->grab();
    } else {
        c->materialName = materialName_;
    }
    components_.push_back(c);
    return c;
}

// A name is looked up in the current map node on every call, so the result can be null when there
// is no manager or map node. No reference is added for the caller.
SNVMaterial* CDynamicObject::componentMaterial(CDynamicComponent* c) const
{
    if (!c)
        return nullptr;
    if (!c->materialName.empty()) {
        ISceneManager* m = parentNode_ ? parentNode_->owningManager() : nullptr;
        auto* map = m ? dynamic_cast<CNVMapSceneNode*>(m->mapNode()) : nullptr;
        return map ? map->getMaterialByName(c->materialName) : nullptr;
    }
    return c->material;
}

void CDynamicObject::clearComponents(bool really)
{
    if (!really)
        return;
    for (CDynamicComponent* c : components_)
        delete c;
    components_.clear();
}

void CDynamicObject::rebuild(bool detailed)
{
    if (!node_)
        return;
    // Must come before the copying below, since update() may replace both the vertices and the
    // components.
    update(detailed);
    node_->suspend();
    node_->clearBatches();
    node_->setVertices(vertices_.data, vertices_.count, vertices_.stride, vertices_.flat);
    node_->boxFromVertices();
    node_->setUseOwnTransform(useOwnTransform_);
    node_->DrawEnabled = visible_ ? 1 : 0;
    uint32_t i = 0;
    for (CDynamicComponent* c : components_) {
        SNVBatch b;
        // Counts skipped components too, so the number stays the position in components_: if the
        // second of three does not fit, the batches carry 0 and 2.
        b.objectRef = i++;
        b.primitive = c->primitive;
        b.index.assign(c->index.indices, c->index.indexCount);
        b.material = b.effectiveMaterial = componentMaterial(c);
        // A component that names vertices the object does not have is not drawn.
        bool fits = true;
        // With 49 vertices, index 48 passes, while a single 49 drops the whole component.
        for (uint32_t k = 0; k < b.index.indexCount; ++k)
            if (b.index.indices[k] >= vertices_.count)
                fits = false;
        if (fits)
            node_->appendBatch(b);
    }
}

void CDynamicObject::refresh()
{
    if (!node_)
        return;
    const bool d = node_->detailed();
    rebuild(d);
    node_->prepare(d);
}

// ---------------------------------------------------------------- direction symbol

CDynamicDirection::CDynamicDirection(CNVDynamicLayerSceneNode* owner, uint32_t id) : CDynamicObject(owner, id, kTypeGraphics)
{
    buildGeometry(true);
}

void CDynamicDirection::update(bool) { buildGeometry(false); }

// Turns p about c in the x-y plane using 16.16 sine and cosine; p[2] is untouched. For 90 degrees
// about the origin, cs is 0 and sn is 65536, so (65536, 0) becomes (0, 65536). The products need
// 64 bits, as 65536 times 65536 already exceeds 32.
void CDynamicDirection::rotate(int32_t p[3], const int32_t c[3], double degrees)
{
    const double a = degrees * 3.141592653589793 / 180.0;
    const int64_t cs = static_cast<int64_t>(std::cos(a) * 65536.0);
    const int64_t sn = static_cast<int64_t>(std::sin(a) * 65536.0);
    const int64_t x = static_cast<int64_t>(p[0]) - c[0], y = static_cast<int64_t>(p[1]) - c[1];
    const int64_t nx = ((x * cs) >> 16) - ((y * sn) >> 16);
    const int64_t ny = ((x * sn) >> 16) + ((y * cs) >> 16);
    p[0] = saturate32(nx + c[0]);
    p[1] = saturate32(ny + c[1]);
}

// Rebuilds the whole symbol around vertex 0 at the origin, with 65536 standing for one unit, then
// places and scales the node.
void CDynamicDirection::buildGeometry(bool initial)
{
    std::vector<int32_t> v;
    auto push = [&](int32_t x, int32_t y) {
        v.push_back(x);
        v.push_back(y);
        v.push_back(0);
    };
    struct Part {
        uint32_t kind;
        std::vector<uint32_t> indices;
        uint32_t colour;
    };
    std::vector<Part> parts;
    if (!headingKnown) {
        push(0, 0);
        const int32_t centre[3] = {0, 0, 0};
        // Each circle takes 24 points, 15 degrees apart, for a full 360. Vertices 1 to 24 lie on
        // the outer radius and 25 to 48 on the inner one, about 0.8 of it; the index lists below
        // depend on this numbering.
        for (int32_t radius : {65536, 52428}) {
            int32_t p[3] = {0, -radius, 0};
            for (int k = 0; k < 24; ++k) {
                push(p[0], p[1]);
                rotate(p, centre, 15.0);
            }
        }
        std::vector<uint32_t> outerFan{0}, innerFan, outerRing, innerRing;
        for (uint32_t i = 1; i <= 24; ++i)
            outerFan.push_back(i);
        outerFan.push_back(1);
        for (uint32_t i = 25; i <= 48; ++i)
            innerFan.push_back(i);
        innerFan.push_back(0);
        for (uint32_t i = 1; i <= 24; ++i)
            outerRing.push_back(i);
        // Repeating the first index closes the ring.
        outerRing.push_back(1);
        for (uint32_t i = 25; i <= 48; ++i)
            innerRing.push_back(i);
        innerRing.push_back(25);
        parts = {{5, outerFan, outerFill}, {5, innerFan, innerFill}, {1, outerRing, outline}, {1, innerRing, outerFill}};
    } else {
        // The heading goes into the node's rotation, so the arrow's vertices can stay fixed,
        // pointing along positive y.
        if (node_)
            node_->setRelativeRotation(vector3d<float>(0, 0, static_cast<float>(heading)));
        push(0, 0);
        push(0, 112721);
        push(-52428, -55705);
        push(52428, -55705);
        push(0, 131072);
        push(-65536, -65536);
        push(65536, -65536);
        // Vertices 1 to 3 are the inner triangle and 4 to 6 the outer. The fan 0, 4, 5, 6, 4
        // covers the outer one with three triangles around the origin.
        parts = {{5, {0, 4, 5, 6, 4}, outerFill}, {5, {0, 1, 2, 3, 1}, innerFill}, {1, {4, 5, 6, 4}, outline}, {1, {1, 2, 3, 1}, outerFill}};
    }
    // addComponent() appends, so the old parts must go first or they would pile up with each
    // update.
    clearComponents(true);
    setVertices(v.data(), static_cast<uint32_t>(v.size() / 3), 12, false);
    for (const Part& p : parts) {
        // Unshared, so that each part has its own material and can take its own colour.
        CDynamicComponent* c = addComponent(p.kind, p.indices.data(), static_cast<uint32_t>(p.indices.size()), false);
        if (SNVMaterial* m = componentMaterial(c))
            m->DiffuseColor = SColor32(p.colour);
    }
    // refresh() reaches update(), which calls back here with false; that argument ends the
    // recursion.
    if (initial)
        refresh();
    if (node_) {
        node_->setRelativePosition(vector3d<float>(static_cast<float>(position[0]) / 65536.0f, static_cast<float>(position[1]) / 65536.0f,
                                                   static_cast<float>(position[2]) / 65536.0f));
        ISceneManager* m = node_->owningManager();
        auto* map = m ? dynamic_cast<CNVMapSceneNode*>(m->mapNode()) : nullptr;
        const float view = map ? map->getViewScale() : 0.0f;
        // The scale follows the view: view 200, reference 100 and size 1 give 2. A zero reference
        // or a missing map node gives 0, which shrinks the symbol to a point.
        const float s = reference != 0.0f ? view / reference * size : 0.0f;
        node_->setRelativeScale(vector3d<float>(s, s, s));
    }
    visible_ = true;
    if (node_)
        node_->DrawEnabled = 1;
}

} // namespace vxs
} // namespace vxe
