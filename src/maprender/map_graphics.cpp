/*
 * Ties a layer's graphics to scene nodes, keeps the records of selected objects and measures how
 * far a ray passes from what is drawn. A wrapper owns its graphics and normally its node, and its
 * destructor takes it off the layer's and container's lists before the base part frees both.
 * Picking runs through distanceFromRay: the graphics pass their streams and runs to a
 * CGraphicsDistanceFromRay, which reduces them to points, segments and triangles and keeps the
 * smallest squared distance. The object wrappers at the end forward to an inner graphic and give
 * fixed answers when there is none.
 */
#include "maprender/map_graphics.h"

#include <algorithm>

#include "engine/numbers/map_camera.h"
#include "maprender/batches.h"
#include "maprender/draw_stages.h"
#include "maprender/intersectors.h"
#include "maprender/layer.h"
#include "maprender/render_material.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

// ---------------------------------------------------------------- wrappers of a layer

CMapGraphics::CMapGraphics(CLayer* layer_, IGraphics* graphics_, CSceneNode* node_) : layer(layer_), graphics(graphics_), node(node_)
{
    if (!node)
        return;
    if (graphics)
        node->order = static_cast<int32_t>(graphics->getKey());
    // The destructor here deletes the graphics itself, so the node must not claim them as well;
    // otherwise they would have two owners.
    node->flags &= ~static_cast<uint32_t>(CSceneNode::OwnsGraphics);
    node->attach();
}

CMapGraphics::~CMapGraphics()
{
    // While the layer is clearing, the node is left alone and only the graphics are freed here.
    // Without a layer the node is deleted as usual.
    if (!(layer && layer->clearing))
        delete node;
    node = nullptr;
    delete graphics;
    graphics = nullptr;
}

// The distance given back is squared. A node with children is measured by the graphics of its
// direct children alone, not by its own; if nothing could be measured, the distance is
// largestFixed().
void CMapGraphics::distanceFromRay(const vector3d<fixed>& origin, const vector3d<fixed>& direction, fixed& distance,
                                   vector3d<fixed>& point)
{
    CGraphicsDistanceFromRay ray(origin, direction);
    if (!node || !node->hasChildren()) {
        if (graphics)
            graphics->enumerate(ray);
        distance = ray.best;
        point = ray.bestPoint;
        return;
    }
    fixed smallest = largestFixed();
    vector3d<fixed> at;
    bool chosen = false;
    for (CSceneNode* c = node->firstChild; c; c = c->nextSibling) {
        if (!c->graphics)
            continue;
        // Each child starts afresh: a best of zero left by the previous child would make every
        // callback answer false at once.
        ray.restart();
        c->graphics->enumerate(ray);
        // The second test lets the first measured child supply a point even when its distance is
        // no smaller than largestFixed(), so the caller does not get a default point.
        if (ray.best < smallest || (!chosen && ray.measured)) {
            if (ray.best < smallest)
                smallest = ray.best;
            at = ray.bestPoint;
            chosen = true;
        }
    }
    distance = smallest;
    point = at;
}

CMapDynamics::CMapDynamics(CLayer* layer_, IGraphics* graphics_)
    : CMapGraphics(layer_, graphics_, new CSceneNode(graphics_, layer_ ? layer_->stageNodes[2] : nullptr, nullptr, nullptr))
{
    if (layer)
        layer->dynamics.push_back(this);
}

CMapDynamics::~CMapDynamics()
{
    // Runs before the base destructor, so the layer forgets this wrapper while its node and
    // graphics still exist. A layer that is clearing keeps its list untouched.
    if (layer && !layer->clearing)
        layer->removeDynamics(this);
}

CMapSelection::CMapSelection(IMapSelectionContainer* container_, CLayer* layer_, IGraphics* graphics_, CSceneNode* node_)
    : CMapGraphics(layer_, graphics_, node_), container(container_)
{
    if (layer)
        layer->selections.push_back(this);
    if (container)
        container->addSelection(this);
}

CMapSelection::~CMapSelection()
{
    // The container is told even while the layer is clearing, since its list is separate and would
    // otherwise keep a dangling pointer.
    if (container)
        container->removeSelection(this);
    if (layer && !layer->clearing)
        layer->removeSelection(this);
}

// ---------------------------------------------------------------- selection container

MapSelectionContainer::MapSelectionContainer(CBasicMaterial* highlightMaterial, const boost::shared_ptr<ISelectionSymbols>& symbols,
                                             MapCamera* camera)
    : symbols_(symbols), camera_(camera), highlightMaterial_(highlightMaterial)
{
    if (highlightMaterial_)
        highlightMaterial_->grab();
}

MapSelectionContainer::~MapSelectionContainer()
{
    // Deletes the remaining records while the container is still whole, because each one calls
    // back into removeSelection.
    clearSelection();
    if (highlightMaterial_)
        highlightMaterial_->drop();
}

// The address of the current material is the key for the symbols' lookup, made at the camera's
// scale, or 0 without a camera. The highlight material is the fallback when there are no symbols
// or they give null.
CBasicMaterial* MapSelectionContainer::selectionMaterial(IGraphics*, CBasicMaterial* currentMaterial, uint32_t)
{
    CBasicMaterial* result = highlightMaterial_;
    if (symbols_) {
        const float scale = camera_ ? camera_->scale.toFloat() : 0.0f;
        if (CBasicMaterial* m = symbols_->materialForKey(reinterpret_cast<uintptr_t>(currentMaterial), scale))
            result = m;
    }
    return result;
}

void MapSelectionContainer::removeSelection(CMapSelection* record)
{
    // During clearSelection the records have already left the list, so the callback from each
    // destructor has nothing to erase.
    if (clearing_)
        return;
    records_.erase(std::remove(records_.begin(), records_.end(), record), records_.end());
}

void MapSelectionContainer::clearSelection()
{
    clearing_ = true;
    // The loop runs over a local list, so nothing the destructors do to records_ can disturb it.
    std::vector<CMapSelection*> doomed;
    doomed.swap(records_);
    for (CMapSelection* r : doomed)
        delete r;
    clearing_ = false;
}

CMapSelection* MapSelectionContainer::findSelection(uint32_t key) const
{
    for (CMapSelection* r : records_)
        if (r->graphics && r->graphics->getKey() == key)
            return r;
    return nullptr;
}

// ---------------------------------------------------------------- distance from a ray

CGraphicsDistanceFromRay::CGraphicsDistanceFromRay(const vector3d<fixed>& origin, const vector3d<fixed>& direction)
    : rayOrigin(origin), rayDirection(direction), best(largestFixed())
{
}

void CGraphicsDistanceFromRay::restart()
{
    best = largestFixed();
    bestPoint = vector3d<fixed>();
    measured = false;
    vertices = nullptr;
    indices = nullptr;
}

bool CGraphicsDistanceFromRay::setVertexStream(SVertexStream* stream, IGraphics*)
{
    // Indices refer to the vertex stream they came with, so a new one drops them; until
    // setIndexStream is called, runs are walked without indices.
    vertices = stream;
    indices = nullptr;
    return !best.isZero();
}

bool CGraphicsDistanceFromRay::setIndexStream(SIndexStream* stream, IGraphics*)
{
    indices = stream;
    return !best.isZero();
}

bool CGraphicsDistanceFromRay::beginGraphic(IGraphics*) { return !best.isZero(); }

bool CGraphicsDistanceFromRay::visitRun(const SPrimitiveRun& run)
{
    if (vertices && vertices->data && vertices->count > 0) {
        const uint32_t* idx = indices && indices->data && indices->count > 0 ? indices->data : nullptr;
        walkRun(run, idx, idx ? static_cast<uint32_t>(indices->count) : 0, static_cast<uint32_t>(vertices->count), *this);
    }
    return !best.isZero();
}

// Only a strictly smaller distance replaces the best, so on a tie the earlier point stays. The
// very first candidate leaves its point even if its distance equals largestFixed().
void CGraphicsDistanceFromRay::consider(fixed d, const vector3d<fixed>& p)
{
    if (d < best) {
        best = d;
        bestPoint = p;
    } else if (!measured) {
        bestPoint = p;
    }
    measured = true;
}

// Needs a direction of unit length, as t is not divided by its square. With origin (0,0,0),
// direction (1,0,0) and vertex (3,4,0), t is 3, the foot Q is (3,0,0) and the squared distance is
// 16.
bool CGraphicsDistanceFromRay::point(uint32_t a)
{
    const vector3d<fixed> V = getVertex(*vertices, a);
    const vector3d<fixed> w = V - rayOrigin;
    const fixed t = rayDirection.dotProduct(w);
    const vector3d<fixed> Q = rayOrigin.pointAlong(rayDirection, t);
    consider(squaredDistance(V, Q), V);
    return !best.isZero();
}

// Minimises the squared distance over s0 along the ray (not below 0) and s1 along the segment,
// measured from its centre C within -e to e. The direction must have unit length. For a ray from
// (0,0,0) along x and a segment from (2,3,-1) to (2,3,1), b0 is -2, c is 13 and det is 1, so s0 is
// 2, s1 is 0, and d is 2 * (2 - 4) + 13 = 9, with (2,3,0) closest.
fixed CGraphicsDistanceFromRay::raySegmentDistance(const vector3d<fixed>& A, const vector3d<fixed>& B, vector3d<fixed>* closest) const
{
    const vector3d<fixed> sum = A + B;
    const vector3d<fixed> C(sum.x.halve(), sum.y.halve(), sum.z.halve());
    const vector3d<fixed> BA = B - A;
    const vector3d<fixed> E = BA.normalized();
    const fixed e = BA.length().halve();
    const vector3d<fixed> diff = rayOrigin - C;
    const fixed a01 = -rayDirection.dotProduct(E);
    const fixed b0 = diff.dotProduct(rayDirection);
    const fixed b1 = -diff.dotProduct(E);
    const fixed c = squaredLength(diff);
    const fixed one = vxmath::constants<fixed>::one;
    const fixed det = (one - a01 * a01).abs();
    const fixed zero;
    fixed s0, s1, d;
    // With s1 held at an end of the segment, the best s0 follows directly; if it is not positive,
    // the ray's origin is nearest and the s0 terms drop out.
    auto endRule = [&]() {
        s0 = -(a01 * s1 + b0);
        if (s0.isPositive())
            d = -(s0 * s0) + s1 * (s1 + b1.twice()) + c;
        else
            d = s1 * (s1 + b1.twice()) + c;
    };
    // The ray's origin is nearest here (s0 = 0), so s1 is the origin's projection on the segment,
    // clamped to its ends: with e = 1 and b1 = -3, s1 goes from 3 to 1.
    auto clampRule = [&]() {
        s1 = -b1;
        if (s1 < -e)
            s1 = -e;
        else if (s1 > e)
            s1 = e;
        d = s1 * (s1 + b1.twice()) + c;
    };
    if (!det.isZero()) {
        s0 = a01 * b1 - b0;
        s1 = a01 * b0 - b1;
        // At this point s0 and s1 are still scaled by det, so they are compared with e * det; the
        // reciprocal is taken only when both lie in range.
        const fixed k = e * det;
        if (s0 >= zero) {
            if (s1 >= -k && s1 <= k) {
                const fixed inv = det.reciprocal();
                s0 = s0 * inv;
                s1 = s1 * inv;
                d = s0 * (s0 + a01 * s1 + b0.twice()) + s1 * (a01 * s0 + s1 + b1.twice()) + c;
            } else {
                s1 = s1 > k ? e : -e;
                endRule();
            }
        } else if (s1 <= -k) {
            // Beyond both the ray's start and this end of the segment, the end is tried first; if
            // its foot on the ray is not past the origin, the origin decides.
            s0 = -(-a01 * e + b0);
            if (s0.isPositive()) {
                s1 = -e;
                d = -(s0 * s0) + s1 * (s1 + b1.twice()) + c;
            } else {
                clampRule();
            }
        } else if (s1 <= k) {
            clampRule();
        } else {
            s0 = -(a01 * e + b0);
            if (s0.isPositive()) {
                s1 = e;
                d = -(s0 * s0) + s1 * (s1 + b1.twice()) + c;
            } else {
                clampRule();
            }
        }
    } else {
        // Parallel case: takes the end lying farther along the ray. a01 is the negated cosine, so
        // a positive value means E points against the ray and that end is -e.
        s1 = a01.isPositive() ? -e : e;
        endRule();
    }
    if (closest)
        *closest = C + E * s1;
    return d;
}

bool CGraphicsDistanceFromRay::measureSegment(const vector3d<fixed>& A, const vector3d<fixed>& B)
{
    // Goes to scratchPoint so that bestPoint survives when consider rejects the distance.
    const fixed d = raySegmentDistance(A, B, &scratchPoint);
    if (d.isNegative()) {
        // The ray passes through the segment (rounding gave a negative square).
        best = fixed();
        raySegmentDistance(B, A, &bestPoint);
        measured = true;
        return false;
    }
    consider(d, scratchPoint);
    return !best.isZero();
}

bool CGraphicsDistanceFromRay::segment(uint32_t a, uint32_t b) { return measureSegment(getVertex(*vertices, a), getVertex(*vertices, b)); }

// Where the ray meets the triangle's plane inside the triangle, the distance is zero and the
// search ends. For corners (0,0,5), (4,0,5), (0,4,5) and a ray from (1,1,0) along z, den is 16, t
// is 80/16 = 5 and the hit is (1,1,5). Otherwise, or when den is zero, the three edges are
// measured, stopping once one gives zero.
bool CGraphicsDistanceFromRay::triangle(uint32_t i, uint32_t j, uint32_t k)
{
    const vector3d<fixed> Vi = getVertex(*vertices, i), Vj = getVertex(*vertices, j), Vk = getVertex(*vertices, k);
    const vector3d<fixed> n = (Vj - Vi).crossProduct(Vk - Vi);
    const fixed den = n.dotProduct(rayDirection);
    if (!den.isZero()) {
        const fixed t = (n.dotProduct(Vi) - n.dotProduct(rayOrigin)) * den.reciprocal();
        scratchPoint = rayOrigin.pointAlong(rayDirection, t);
        if (pointInTriangle3d(Vi, Vj, Vk, scratchPoint)) {
            best = fixed();
            bestPoint = scratchPoint;
            measured = true;
            return false;
        }
    }
    return measureSegment(Vi, Vj) && measureSegment(Vj, Vk) && measureSegment(Vi, Vk);
}

// ---------------------------------------------------------------- object wrappers

void CGraphicsObject::getRect(rect<fixed>& out) const
{
    // Without an inner graphic the caller's rectangle stays as it was, unlike the box and sort key
    // below, which are then set.
    if (inner)
        inner->getRect(out);
}

void CGraphicsObject::getBoundingBox(box3d<fixed>& out) const
{
    if (inner)
        inner->getBoundingBox(out);
    else
        out = box3d<fixed>();
}

void CGraphicsObject::getSortKey(fixed& out) const
{
    if (inner)
        inner->getSortKey(out);
    else
        out = largestFixed();
}

void CGraphicsObject::collect(CDrawStageSet* context, IDrawStage* stage)
{
    if (inner)
        inner->collect(context, stage);
}

// Gives null rather than an empty wrapper when there is no inner graphic or it yields no copy. The
// new wrapper belongs to the caller.
IGraphics* CGraphicsObject::cloneWithVertices(const SVertexStream* vertices) const
{
    IGraphics* copy = inner ? inner->cloneWithVertices(vertices) : nullptr;
    return copy ? new CGraphicsObject(copy) : nullptr;
}

// Repeats the base's steps so that the copy keeps this wrapper type and its layer.
IGraphics* CVXGraphicsObject::cloneWithVertices(const SVertexStream* vertices) const
{
    IGraphics* copy = inner ? inner->cloneWithVertices(vertices) : nullptr;
    return copy ? new CVXGraphicsObject(layer, copy) : nullptr;
}

void CGraphicsObject::enumerate(IGraphicsEnumerator& e)
{
    if (inner)
        inner->enumerate(e);
}

bool CGraphicsObject::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    return inner ? inner->updateVisibility(context, matrix) : false;
}

void CGraphicsObject::draw(IRender& render)
{
    if (inner)
        inner->draw(render);
}

void CGraphicsObject::setColor(uint32_t argb)
{
    if (inner)
        inner->setColor(argb);
}

void CGraphicsObject::clearColors()
{
    if (inner)
        inner->clearColors();
}

// Looks through one wrapper at most: a batch set inside two nested wrappers gives null, as does a
// null graphic.
CBatchSet* shownBatchSet(IGraphics* graphic)
{
    if (auto* set = dynamic_cast<CBatchSet*>(graphic))
        return set;
    if (auto* object = dynamic_cast<CGraphicsObject*>(graphic))
        return dynamic_cast<CBatchSet*>(object->inner);
    return nullptr;
}

} // namespace vxrender
} // namespace vxe
