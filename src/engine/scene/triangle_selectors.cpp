/*
 * Supplies the triangles of scene nodes, for queries by box, by line or in full, as copies in an
 * array the caller provides. A collect call writes up to the given capacity and reports the number
 * written through outCount. The plain selector keeps triangles untransformed and applies the
 * caller's matrix and the node's world matrix on the way out; the box and oct-tree selectors build
 * on it, one refilling its list from the node's bounds, the other searching a tree. The meta
 * selector chains other selectors over one array, and the terrain selector accepts or skips whole
 * patches.
 */
#include "engine/scene/triangle_selectors.h"

#include <algorithm>
#include <cstdio>

#include "engine/foundation/engine_clock.h"
#include "engine/foundation/engine_log.h"

namespace vxe {
namespace vxs {

namespace {

// Position of vertex i of the buffer; an index past the vertex array (a
// damaged mesh) reads as the origin instead of outside the array.
vector3d<float> safePosition(const IMeshBuffer* buffer, uint32_t i)
{
    return i < buffer->vertexTotal() ? buffer->positionOf(i) : vector3d<float>(0, 0, 0);
}

triangle3d<float> transformed(const CMatrix4<float>& m, const triangle3d<float>& t)
{
    triangle3d<float> r;
    m.transformPoint(r.pointA, t.pointA);
    m.transformPoint(r.pointB, t.pointB);
    m.transformPoint(r.pointC, t.pointC);
    return r;
}

// The box test takes a middle, a unit direction and a half length. A segment from (0, 0, 0) to
// (10, 0, 0) becomes middle (5, 0, 0), direction (1, 0, 0) and half length 5.
bool lineMeetsBox(const box3d<float>& box, const segment3d<float>& line)
{
    vector3d<float> dir = line.getVector();
    dir.normalize();
    return box.intersectsWithLine(line.getMiddle(), dir, line.getLength() * 0.5f);
}

} // namespace

// ----- plain selector

CTriangleSelector::CTriangleSelector(ISceneNode* node) : Node(node) {}

CTriangleSelector::CTriangleSelector(IMesh* mesh, ISceneNode* node) : Node(node)
{
    if (mesh)
        buildFromMesh(mesh);
}

// Takes the triangles of the frame current at construction, which fixes the list's length;
// followAnimation later overwrites the entries in place. Without a source, mesh or frame the list
// stays empty.
CTriangleSelector::CTriangleSelector(IAnimatedFrameSource* animated, ISceneNode* node) : Node(node), FollowedNode(animated)
{
    if (!animated)
        return;
    IAnimatedMesh* mesh = animated->mesh();
    if (!mesh)
        return;
    IMesh* frame = mesh->meshForFrame(static_cast<int32_t>(animated->currentFrame()), 255, -1, -1);
    if (frame)
        buildFromMesh(frame);
}

void CTriangleSelector::buildFromMesh(const IMesh* mesh)
{
    // Summed in 64 bits so that many large buffers cannot wrap the total. It serves only to
    // reserve space once, as an upper bound on the triangles added.
    uint64_t total = 0;
    for (uint32_t b = 0; b < mesh->bufferTotal(); ++b)
        total += mesh->bufferAt(b)->indexTotal();
    TriangleList.reserve(TriangleList.size() + static_cast<size_t>(total / 3));
    for (uint32_t b = 0; b < mesh->bufferTotal(); ++b) {
        const IMeshBuffer* buffer = mesh->bufferAt(b);
        const uint32_t n = buffer->indexTotal();
        // Indices left over at the end of a buffer form no triangle: with 7 indices, i takes 0 and
        // 3 and the last index is ignored.
        for (uint32_t i = 0; i + 2 < n; i += 3)
            TriangleList.push_back({safePosition(buffer, buffer->indexAt(i)), safePosition(buffer, buffer->indexAt(i + 1)),
                                    safePosition(buffer, buffer->indexAt(i + 2))});
    }
}

void CTriangleSelector::refreshFromMesh(const IMesh* mesh)
{
    // t runs on across the buffers, matching the single list that buildFromMesh fills. Its bound
    // in the loop below keeps a frame with more triangles from writing past the end.
    size_t t = 0;
    for (uint32_t b = 0; b < mesh->bufferTotal(); ++b) {
        const IMeshBuffer* buffer = mesh->bufferAt(b);
        if (buffer->vertexKind() > 2)
            continue;
        const uint32_t n = buffer->indexTotal();
        for (uint32_t i = 0; i + 2 < n && t < TriangleList.size(); i += 3, ++t)
            TriangleList[t] = {safePosition(buffer, buffer->indexAt(i)), safePosition(buffer, buffer->indexAt(i + 1)),
                               safePosition(buffer, buffer->indexAt(i + 2))};
    }
}

void CTriangleSelector::followAnimation()
{
    if (!FollowedNode)
        return;
    // Frame numbers are cut to whole ones, so moving from 12.2 to 12.7 keeps the present triangles
    // and costs no rebuild.
    const int32_t frame = static_cast<int32_t>(FollowedNode->currentFrame());
    if (frame == FrameShown)
        return;
    // Recorded before the mesh is looked up, so a frame that yields no mesh is not asked for again
    // until the number changes.
    FrameShown = frame;
    IAnimatedMesh* mesh = FollowedNode->mesh();
    IMesh* frameMesh = mesh ? mesh->meshForFrame(frame, 255, -1, -1) : nullptr;
    if (frameMesh)
        refreshFromMesh(frameMesh);
}

// The caller's matrix stands on the left of the product and the node's world matrix on the right.
// Either may be absent, and the other is then used alone.
CMatrix4<float> CTriangleSelector::fullTransform(const CMatrix4<float>* transform) const
{
    CMatrix4<float> m;
    if (transform)
        m = *transform;
    if (Node)
        m *= Node->worldTransform();
    return m;
}

void CTriangleSelector::collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform)
{
    // Must run before the copy, or the caller would get the triangles of an earlier frame.
    followAnimation();
    // A list of 500 with capacity 200 gives the first 200; a negative capacity gives none.
    const int32_t n = std::max(0, std::min(static_cast<int32_t>(TriangleList.size()), capacity));
    const CMatrix4<float> m = fullTransform(transform);
    for (int32_t i = 0; i < n; ++i)
        out[i] = transformed(m, TriangleList[static_cast<size_t>(i)]);
    outCount = n;
}

// The box is not looked at: the caller gets the same triangles as from collectAll, so it has to do
// its own exact test.
void CTriangleSelector::collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>&,
                                     const CMatrix4<float>* transform)
{
    collectAll(out, capacity, outCount, transform);
}

// As with the box query, the line does not narrow the result.
void CTriangleSelector::collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const segment3d<float>&,
                                         const CMatrix4<float>* transform)
{
    collectAll(out, capacity, outCount, transform);
}

// ----- box selector

CTriangleBBSelector::CTriangleBBSelector(ISceneNode* node) : CTriangleSelector(node)
{
    // Two triangles for each of the six box faces. The slots exist from the start because
    // collectAll assigns them by index.
    TriangleList.resize(12);
}

void CTriangleBBSelector::collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform)
{
    if (!Node)
        return;
    vector3d<float> c[8];
    // Bounds are read anew on each call, so the triangles follow a node whose box changes.
    Node->localBounds().getCorners(c);
    // Each row names three corners as numbered by getCorners, and each pair of rows covers one
    // face: the first two rows share corners 0 and 3 and together span 0, 1, 2 and 3.
    static const int order[12][3] = {{3, 0, 2}, {3, 1, 0}, {3, 2, 7}, {7, 2, 6}, {7, 6, 4}, {5, 7, 4},
                                     {5, 4, 0}, {5, 0, 1}, {1, 3, 7}, {1, 7, 5}, {0, 6, 2}, {0, 4, 6}};
    for (int i = 0; i < 12; ++i)
        TriangleList[static_cast<size_t>(i)] = {c[order[i][0]], c[order[i][1]], c[order[i][2]]};
    // The base method transforms the local corners just stored and applies the capacity.
    CTriangleSelector::collectAll(out, capacity, outCount, transform);
}

// ----- oct-tree selector

COctTreeTriangleSelector::COctTreeTriangleSelector(IMesh* mesh, ISceneNode* node, int32_t minimalPolysPerNode)
    : CTriangleSelector(mesh, node), MinimalPolysPerNode(minimalPolysPerNode)
{
    // build reads the first triangle of a node, so an empty list must get no root; the queries
    // then report 0.
    if (TriangleList.empty())
        return;
    const uint32_t t0 = EngineClock::getRealTime();
    Root.reset(new TreeNode);
    // The tree gets its own copy, because build moves triangles out of a node into its children
    // while the inherited collectAll still reads the full list.
    Root->TriangleList = TriangleList;
    build(Root.get());
    char text[128];
    std::snprintf(text, sizeof text, "Oct-tree selector built in %ums (%d nodes, %u polygons)", EngineClock::getRealTime() - t0,
                  TreeNodeTotal, static_cast<unsigned>(TriangleList.size()));
    EngineLog::write(text, LogLevel::information);
}

// Iterative over an explicit stack, so that no mesh, however deep its tree,
// exhausts the call stack.
void COctTreeTriangleSelector::build(TreeNode* start)
{
    std::vector<TreeNode*> pending{start};
    while (!pending.empty()) {
        TreeNode* node = pending.back();
        pending.pop_back();
        ++TreeNodeTotal;
        box3d<float>& b = node->Bounds;
        // Needs at least one triangle. That holds for the root, and children left empty are never
        // queued.
        b.reset(node->TriangleList[0].pointA);
        for (const triangle3d<float>& t : node->TriangleList) {
            b.ExtendToPoint(t.pointA);
            b.ExtendToPoint(t.pointB);
            b.ExtendToPoint(t.pointC);
        }
        // A node stays a leaf when it is small enough or its bounds have shrunk to a point.
        // Without the second test, coinciding point-like triangles would all pass into one child
        // again and again, and the loop would not end.
        if (b.minEdge.equals(b.maxEdge, 0.000001f) ||
            static_cast<int64_t>(node->TriangleList.size()) <= static_cast<int64_t>(MinimalPolysPerNode))
            continue;
        const vector3d<float> middle = (b.minEdge + b.maxEdge) * 0.5f;
        vector3d<float> c[8];
        b.getCorners(c);
        std::vector<TreeNode*> made;
        // Each octant spans from the middle to one corner. For bounds from (0, 0, 0) to (8, 8, 8),
        // a triangle with all coordinates between 1 and 3 goes to the octant at (0, 0, 0), while
        // one reaching from x 3 to x 5 fits in none and stays in this node.
        for (int i = 0; i < 8; ++i) {
            box3d<float> childBox;
            childBox.reset(middle);
            childBox.ExtendToPoint(c[i]);
            std::unique_ptr<TreeNode> child(new TreeNode);
            std::vector<triangle3d<float>> keep;
            for (const triangle3d<float>& t : node->TriangleList)
                (t.isTotalInsideBox(childBox) ? child->TriangleList : keep).push_back(t);
            // Only triangles not yet taken go on to the next octant, so one lying on a face shared
            // by two octants is stored once.
            node->TriangleList.swap(keep);
            if (child->TriangleList.empty())
                continue;
            // The raw pointer stays valid after the move below, since the node's Children then own
            // the child.
            made.push_back(child.get());
            node->Children[i] = std::move(child);
        }
        // Children are built in corner order.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            pending.push_back(*it);
    }
}

namespace {

// Walks the tree depth first and writes a node's own triangles before those of its children. The
// meets test looks at node bounds, not single triangles, so the output can include triangles
// outside the query.
template <class Meets>
void walkTree(const COctTreeTriangleSelector::TreeNode* root, triangle3d<float>* out, int32_t capacity, int32_t& count,
              const CMatrix4<float>& m, bool identity, Meets meets)
{
    std::vector<const COctTreeTriangleSelector::TreeNode*> pending{root};
    while (!pending.empty()) {
        const COctTreeTriangleSelector::TreeNode* node = pending.back();
        pending.pop_back();
        // Skips the whole subtree. The bounds were taken before the node was split, so they also
        // enclose everything its children hold.
        if (!meets(node->Bounds))
            continue;
        // Once the array is full the room is 0 and later nodes add nothing, so count cannot pass
        // the capacity.
        const int32_t room = std::max(0, capacity - count);
        const int32_t n = std::min(static_cast<int32_t>(node->TriangleList.size()), room);
        // With an identity matrix the triangles are copied as they are, saving three point
        // transforms each.
        for (int32_t i = 0; i < n; ++i)
            out[count + i] = identity ? node->TriangleList[static_cast<size_t>(i)] : transformed(m, node->TriangleList[static_cast<size_t>(i)]);
        count += n;
        // Pushed from last to first, so the stack returns child 0 first and results come in corner
        // order.
        for (int c = 7; c >= 0; --c)
            if (node->Children[c])
                pending.push_back(node->Children[c].get());
    }
}

} // namespace

// When the node's world transform has no inverse the query is used as it is.
void COctTreeTriangleSelector::collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                                            const CMatrix4<float>* transform)
{
    box3d<float> query = box;
    // The tree's bounds are in the node's own space, so the box is brought there by the inverse
    // world matrix. The caller's matrix affects only the output, not the search.
    if (Node) {
        CMatrix4<float> inv;
        if (Node->worldTransform().computeInverse(inv))
            inv.transformBox(query);
    }
    const CMatrix4<float> m = fullTransform(transform);
    int32_t count = 0;
    if (Root)
        walkTree(Root.get(), out, capacity, count, m, m == identityMatrix(),
                 [&](const box3d<float>& b) { return b.overlaps(query); });
    outCount = count;
}

void COctTreeTriangleSelector::collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount,
                                                const segment3d<float>& line, const CMatrix4<float>* transform)
{
    segment3d<float> query = line;
    if (Node) {
        CMatrix4<float> inv;
        if (Node->worldTransform().computeInverse(inv)) {
            // Both ends are moved, so direction and length are worked out afresh in the node's
            // space, and a scaled node is still searched over the right stretch.
            inv.transformPoint(query.start);
            inv.transformPoint(query.end);
        }
    }
    const CMatrix4<float> m = fullTransform(transform);
    int32_t count = 0;
    if (Root)
        walkTree(Root.get(), out, capacity, count, m, m == identityMatrix(),
                 [&](const box3d<float>& b) { return lineMeetsBox(b, query); });
    outCount = count;
}

// ----- meta selector

CMetaTriangleSelector::~CMetaTriangleSelector()
{
    DropAllSelectors();
}

int32_t CMetaTriangleSelector::triangleCount() const
{
    // Added in 64 bits and capped at the largest int32_t, so a huge sum does not turn negative.
    int64_t sum = 0;
    for (ITriangleSelector* s : SelectorList)
        sum += s->triangleCount();
    return static_cast<int32_t>(std::min<int64_t>(sum, 2147483647));
}

// Each selector writes behind the results of those before it and is offered only the remaining
// capacity. With capacity 100 and 40 triangles from the first, the second gets out + 40 and room
// for 60; if it writes 30, outCount is 70. n starts at 0 so that a selector which returns without
// setting its count adds nothing.
#define VXE_META_COLLECT(call)                                         \
    int32_t total = 0;                                                 \
    for (ITriangleSelector* s : SelectorList) {                        \
        int32_t n = 0;                                                 \
        s->call;                                                       \
        total += n;                                                    \
    }                                                                  \
    outCount = total;

void CMetaTriangleSelector::collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount,
                                             const segment3d<float>& line, const CMatrix4<float>* transform)
{
    VXE_META_COLLECT(collectAlongLine(out + total, capacity - total, n, line, transform))
}

void CMetaTriangleSelector::collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                                         const CMatrix4<float>* transform)
{
    VXE_META_COLLECT(collectInBox(out + total, capacity - total, n, box, transform))
}

void CMetaTriangleSelector::collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform)
{
    VXE_META_COLLECT(collectAll(out + total, capacity - total, n, transform))
}

#undef VXE_META_COLLECT

ISceneNode* CMetaTriangleSelector::nodeOfTriangle(int32_t index) const
{
    if (SelectorList.empty())
        return nullptr;
    int64_t running = 0;
    for (ITriangleSelector* s : SelectorList) {
        // Counts build up in list order: with selectors of 12 and 30 triangles, index 20 is not
        // below 12 but is below 42, so the second one answers.
        running += s->triangleCount();
        if (running > index)
            return s->nodeOfTriangle(0);
    }
    // An index beyond the last triangle falls back to the first selector.
    return SelectorList.front()->nodeOfTriangle(0);
}

void CMetaTriangleSelector::addSelector(ITriangleSelector* selector)
{
    if (!selector)
        return;
    // The list holds a reference per entry, so a selector added twice is grabbed twice and needs
    // two removals.
    selector->grab();
    SelectorList.push_back(selector);
}

bool CMetaTriangleSelector::removeSelector(ITriangleSelector* selector)
{
    // Takes out the first matching entry only and drops the one reference that belongs to it.
    auto it = std::find(SelectorList.begin(), SelectorList.end(), selector);
    if (it == SelectorList.end())
        return false;
    (*it)->drop();
    SelectorList.erase(it);
    return true;
}

void CMetaTriangleSelector::DropAllSelectors()
{
    for (ITriangleSelector* s : SelectorList)
        s->drop();
    SelectorList.clear();
}

// ----- terrain selector

CTerrainTriangleSelector::CTerrainTriangleSelector(ITerrainPatchSource* terrain, ISceneNode* node, int32_t lod) : Node(node)
{
    if (terrain)
        fillFromTerrain(terrain, lod);
}

// Copies the terrain's triangles patch by patch at the given lod. They are not read again by the
// queries, so the selector keeps the positions found here.
void CTerrainTriangleSelector::fillFromTerrain(ITerrainPatchSource* terrain, int32_t lod)
{
    const IMeshBuffer* store = terrain->renderStore();
    const int32_t n = std::max(0, terrain->patchesPerSide());
    TriangleSum = 0;
    PatchTotal = n * n;
    PatchList.assign(static_cast<size_t>(PatchTotal), SLodTrianglePatch());
    std::vector<uint32_t> indices;
    for (int32_t x = 0; x < n; ++x) {
        for (int32_t z = 0; z < n; ++z) {
            // Patches are stored with z running fastest: with 4 per side, x 2 and z 3 is entry 11.
            SLodTrianglePatch& patch = PatchList[static_cast<size_t>(x * n + z)];
            patch.TriangleTotal = 0;
            patch.Bounds = terrain->patchBounds(x, z);
            // The vector is shared by all patches to reuse its storage and is emptied so that no
            // indices carry over.
            indices.clear();
            const int64_t answered = terrain->patchIndices(indices, x, z, lod);
            // Uses the smaller of the reported count and the indices really present, and at least
            // 0. A report of 96 with 90 indices gives 90, so the loop below cannot read past the
            // vector.
            const int32_t count = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(answered, static_cast<int64_t>(indices.size()))));
            patch.TriangleList.reserve(static_cast<size_t>(std::max(0, count / 3)));
            // Without a vertex store a patch keeps its bounds but has no triangles.
            for (int32_t i = 0; store && i + 2 < count; i += 3) {
                patch.TriangleList.push_back({safePosition(store, indices[static_cast<size_t>(i)]),
                                              safePosition(store, indices[static_cast<size_t>(i + 1)]),
                                              safePosition(store, indices[static_cast<size_t>(i + 2)])});
                ++patch.TriangleTotal;
            }
            TriangleSum += patch.TriangleTotal;
        }
    }
}

// Shared by the three queries, which differ only in the accept test on a patch's bounds. Only the
// caller's matrix is applied here, not the node's world transform.
template <class Accept>
void CTerrainTriangleSelector::collectPatches(triangle3d<float>* out, int32_t capacity, int32_t& outCount,
                                              const CMatrix4<float>* transform, Accept accept)
{
    const int32_t limit = std::min(TriangleSum, capacity);
    const CMatrix4<float> m = transform ? *transform : CMatrix4<float>();
    int32_t written = 0;
    for (const SLodTrianglePatch& patch : PatchList) {
        // A patch is written whole or not at all. With a limit of 100 and 90 written, a patch of
        // 32 is skipped, yet a later one of 8 still fits. The sum is made in 64 bits so it cannot
        // overflow.
        if (static_cast<int64_t>(written) + patch.TriangleTotal > limit || !accept(patch.Bounds))
            continue;
        for (const triangle3d<float>& t : patch.TriangleList)
            out[written++] = transformed(m, t);
    }
    outCount = written;
}

void CTerrainTriangleSelector::collectAll(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const CMatrix4<float>* transform)
{
    collectPatches(out, capacity, outCount, transform, [](const box3d<float>&) { return true; });
}

void CTerrainTriangleSelector::collectInBox(triangle3d<float>* out, int32_t capacity, int32_t& outCount, const box3d<float>& box,
                                            const CMatrix4<float>* transform)
{
    // The box is compared with the stored patch bounds as given, and an overlapping patch
    // contributes all its triangles, including those outside the box.
    collectPatches(out, capacity, outCount, transform, [&](const box3d<float>& b) { return b.overlaps(box); });
}

void CTerrainTriangleSelector::collectAlongLine(triangle3d<float>* out, int32_t capacity, int32_t& outCount,
                                                const segment3d<float>& line, const CMatrix4<float>* transform)
{
    // The line is likewise tested against patch bounds only, so the caller still has to find the
    // triangle that is hit.
    collectPatches(out, capacity, outCount, transform, [&](const box3d<float>& b) { return lineMeetsBox(b, line); });
}

} // namespace vxs
} // namespace vxe
