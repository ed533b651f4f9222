/*
 * Extrudes flat house batches into 3D ones, then culls, draws, clones and raises them. buildHouses
 * feeds the flat batches of each child node to a House3DTemplate and attaches the finished batch
 * set as a new node. The template keeps two copies of the outline in one vertex array, and its
 * groups gather indices and boxes until they are closed into C3DHouseBatch objects. When drawing,
 * a house batch binds the shared streams before its chunks draw runs over them. Growing houses
 * start with their tops at zero, and riseStep lifts those shared top vertices.
 */
#include "maprender/houses.h"

#include <algorithm>
#include <cstring>

#include "engine/numbers/camera_settings.h"
#include "engine/numbers/map_camera.h"
#include "engine/softrender/render_interface.h"
#include "maprender/draw_stages.h"
#include "maprender/geometry.h"
#include "maprender/map_graphics.h"
#include "maprender/render_material.h"
#include "maprender/scene_node.h"

namespace vxe {
namespace vxrender {

namespace houses_detail {

// Falls back to opaque white when there is no material or it has no colours, so callers can use
// the result without a check.
uint32_t houseFirstColour(const CBasicMaterial* m)
{
    return m && m->colours.count > 0 && m->colours.data ? m->colours.data[0] : 0xFFFFFFFFu;
}

// Copies the bytes instead of casting the pointer, because a vertex stride need not keep the words
// aligned to four bytes.
int32_t houseReadWord(const uint8_t* p)
{
    int32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

} // namespace houses_detail

using namespace houses_detail;

// ---------------------------------------------------------------- districts

void CVXDistrictBatch::draw(IRender& render)
{
    if (runCount < 1 || !runs)
        return;
    // The kind of the first run decides for the whole batch, so later runs are not looked at.
    const int32_t kind = runs[0].kind;
    if (kind >= 4 && kind <= 9)
        return;
    CMaterialBatch::draw(render);
}

// ---------------------------------------------------------------- chunks

C3DHouseChunk::C3DHouseChunk(const SPrimitiveRun& run, CBasicMaterial* material_) : CMaterialBatch(0, run)
{
    setMaterial(material_);
}

// The stream argument is ignored because a chunk holds runs, not vertices. The constructor takes
// one run, so a chunk with more gets its own copy of the full run array afterwards.
IGraphics* C3DHouseChunk::cloneWithVertices(const SVertexStream*) const
{
    auto* c = new C3DHouseChunk(runs ? runs[0] : SPrimitiveRun(), material);
    if (runCount > 1)
        c->replaceRuns(copyRuns(runs, runCount), runCount);
    c->box = box;
    c->indices.assign(indices);
    c->colours.assign(colours);
    return c;
}

// Passes on the first run alone and sets no streams. The house batch must have given its vertex
// and index streams to the visitor already.
void C3DHouseChunk::enumerate(IGraphicsEnumerator& e)
{
    if (runCount > 0 && runs)
        e.visitRun(runs[0]);
}

void C3DHouseChunk::draw(IRender& render)
{
    if (material)
        material->apply(render);
    const uint32_t* c = colourData();
    if (runCount == 1)
        render.drawRun(runs[0], 0, c);
    else if (runCount > 1)
        render.drawRuns(runs, static_cast<uint32_t>(runCount), 0, c);
}

// ---------------------------------------------------------------- house batch

C3DHouseBatch::C3DHouseBatch(uint32_t tag_, SVertexStream* vertices_, int32_t fullHeight_, bool grow)
    : tag(tag_),
      vertices(vertices_),
      fullHeight(fullHeight_),
      currentHeight(grow ? 0 : fullHeight_),
      box(box3d<fixed>::empty())
{}

// The chunks belong to the batch. The vertices are deleted only for a clone, since a batch made by
// the template points into the stream of the batch set, which its sibling batches share.
C3DHouseBatch::~C3DHouseBatch()
{
    for (C3DHouseChunk*& c : chunks) {
        delete c;
        c = nullptr;
    }
    if (ownsVertices)
        delete vertices;
}

void C3DHouseBatch::setIndices(uint32_t* data, int32_t count)
{
    indices.clear();
    indices.data = data;
    // A null array forces the count to zero, so the stream cannot claim indices it does not have.
    indices.count = data ? count : 0;
}

// Relies on the flag left by the last updateVisibility call. Before any such call the batch counts
// as visible.
void C3DHouseBatch::collect(CDrawStageSet*, IDrawStage* stage)
{
    if (visible && stage)
        stage->addGraphics(this);
}

// The clone gets its own copy of the whole vertex stream and ignores the argument, so it can
// outlive the batch set. It is created with grow off, which puts its current height at the full
// height, and riseStep will not raise it.
IGraphics* C3DHouseBatch::cloneWithVertices(const SVertexStream*) const
{
    auto* copy = new SVertexStream();
    if (vertices)
        copy->assign(*vertices);
    auto* c = new C3DHouseBatch(tag, copy, fullHeight, false);
    c->ownsVertices = true;
    c->indices.assign(indices);
    c->box = box;
    c->sortKey = sortKey;
    for (int i = 0; i < ChunkCount; ++i)
        if (chunks[i])
            c->chunks[i] = static_cast<C3DHouseChunk*>(chunks[i]->cloneWithVertices(nullptr));
    return c;
}

// Offers the roof and the walls, leaving out the three outline chunks. The streams go first
// because the chunks' runs are positions in this index array; a visitor can refuse the batch at
// any of the three calls.
void C3DHouseBatch::enumerate(IGraphicsEnumerator& e)
{
    if (!visible || !vertices)
        return;
    if (!e.setVertexStream(vertices, this) || !e.setIndexStream(&indices, this) || !e.beginGraphic(this))
        return;
    if (chunks[Roof])
        chunks[Roof]->enumerate(e);
    if (chunks[Walls])
        chunks[Walls]->enumerate(e);
}

bool C3DHouseBatch::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    const box3d<fixed> B = matrix ? transformedBox(*matrix, box) : box;
    MapCamera* camera = context ? context->getCamera() : nullptr;
    // Without a camera there is nothing to cull against, so the batch is shown and its sort key
    // stays as it was.
    if (!camera || !camera->view) {
        visible = 1;
        return true;
    }
    CameraView& view = *camera->view;
    if (!view.valid)
        view.update(false);
    const vector3d<fixed> corners[8] = {
        {B.minEdge.x, B.minEdge.y, B.minEdge.z}, {B.minEdge.x, B.maxEdge.y, B.minEdge.z},
        {B.maxEdge.x, B.maxEdge.y, B.minEdge.z}, {B.maxEdge.x, B.minEdge.y, B.minEdge.z},
        {B.maxEdge.x, B.minEdge.y, B.maxEdge.z}, {B.minEdge.x, B.minEdge.y, B.maxEdge.z},
        {B.minEdge.x, B.maxEdge.y, B.maxEdge.z}, {B.maxEdge.x, B.maxEdge.y, B.maxEdge.z},
    };
    bool inside = true;
    // The box is rejected as soon as all eight corners lie outside a single plane. The test is
    // conservative: a box that is outside the frustum but not wholly beyond one plane still
    // passes.
    for (const vxmath::plane3r& plane : view.frustum.planes) {
        bool any = false;
        for (const vector3d<fixed>& c : corners)
            if (plane.isInnerSide(c)) {
                any = true;
                break;
            }
        if (!any) {
            inside = false;
            break;
        }
    }
    // Houses around the camera are not drawn.
    if (inside && boxesOverlap(B, view.eyeBox))
        inside = false;
    visible = inside ? 1 : 0;
    if (inside) {
        // The squared distance from the eye to the nearest point of the box.
        const vector3d<fixed>& eye = view.eye;
        // Clamping each axis of the eye to the box gives the nearest point. With a box from 10 to
        // 20 on each axis and the eye at (5, 15, 30), that is (10, 15, 20), so the key is 25 + 0 +
        // 100 = 125. A hidden batch keeps its old key.
        auto clampTo = [](fixed v, fixed lo, fixed hi) { return v < lo ? lo : (v > hi ? hi : v); };
        const vector3d<fixed> nearest(clampTo(eye.x, B.minEdge.x, B.maxEdge.x),
                                      clampTo(eye.y, B.minEdge.y, B.maxEdge.y),
                                      clampTo(eye.z, B.minEdge.z, B.maxEdge.z));
        sortKey = squaredDistance(nearest, eye);
    }
    return inside;
}

void C3DHouseBatch::draw(IRender& render)
{
    render.setVertexStream(vertices);
    render.setIndexStream(&indices);
    for (C3DHouseChunk* c : chunks)
        if (c)
            c->draw(render);
}

// Call repeatedly until it returns false. A batch already at full height skips the raising and
// goes straight to dropping the chunk colours.
bool C3DHouseBatch::riseStep(int32_t step)
{
    if (currentHeight < fullHeight) {
        // Only the low 16 bits of the step count, read as signed: 0x8000 lowers the house by half
        // a unit, and the largest rise per call is 32767, just under half a unit.
        const int32_t raised = currentHeight + static_cast<int16_t>(step & 0xFFFF);
        currentHeight = raised > fullHeight ? fullHeight : (raised < 0 ? 0 : raised);
        // The share of the full height reached, in 16.16, computed in 64 bits because the shifted
        // height would not fit in 32. At height 3 of 12 it is 16384, a quarter, and an alpha of
        // 255 becomes 63.
        const int64_t f =
            currentHeight == 0 || fullHeight == 0 ? 0 : (static_cast<int64_t>(currentHeight) << 16) / fullHeight;
        for (int i = 0; i < ChunkCount; ++i) {
            C3DHouseChunk* c = chunks[i];
            if (!c)
                continue;
            const uint32_t colour = houseFirstColour(c->material);
            const uint32_t alpha = static_cast<uint32_t>((static_cast<int64_t>(colour >> 24) * f) >> 16);
            // One colour serves the whole chunk: the material's red, green and blue stay, and just
            // the alpha is scaled. It is worked out from the material each time, so rounding does
            // not build up over the steps.
            c->colours.fill(1, (colour & 0x00FFFFFFu) | (alpha & 0xFFu) << 24);
            // The runs of these two chunks address top copies alone, so their heights can be
            // overwritten. Walls and vertical edges use the same top vertices and stretch along
            // with them; the bottom outline stays put.
            if ((i == Roof || i == TopOutline) && c->runCount > 0 && vertices && vertices->data
                && (vertices->format & SVertexStream::Position3D) && vertices->stride >= 12) {
                const SPrimitiveRun& run = c->runs[0];
                const uint32_t vertexCount = vertices->count > 0 ? static_cast<uint32_t>(vertices->count) : 0;
                const bool indexed = indices.data && indices.count > 0;
                const uint64_t available = indexed ? static_cast<uint64_t>(indices.count) : vertexCount;
                // The end is summed in 64 bits so that first plus count cannot wrap, then cut to
                // the indices or vertices that exist.
                const uint64_t end = std::min<uint64_t>(uint64_t(run.first) + run.count, available);
                for (uint64_t k = run.first; k < end; ++k) {
                    const uint64_t v = indexed ? indices.data[k] : k;
                    if (v >= vertexCount)
                        continue;
                    // The height is the third word of a vertex, 8 bytes in. A vertex addressed
                    // twice just receives the same value again.
                    std::memcpy(vertices->data + v * vertices->stride + 8, &currentHeight, 4);
                }
            }
        }
    }
    if (currentHeight < fullHeight)
        return true;
    for (C3DHouseChunk* c : chunks)
        if (c)
            c->clearColors();
    return false;
}

// ---------------------------------------------------------------- the template

House3DTemplate::House3DTemplate(const SVertexStream& flat, uint32_t tag, bool grow_)
    : set(new CBatchSet(tag, 1)), grow(grow_)
{
    set->collectChildren = 1;
    // A rejected or empty stream leaves n at zero, and add then ignores every record. At the limit
    // of 89478485 vertices the doubled array takes 2147483640 bytes, which still fits a signed
    // 32-bit size.
    const uint32_t count = flat.data && flat.count > 0 ? static_cast<uint32_t>(flat.count) : 0;
    // Twice the outline in 12-byte vertices: the count doubled must stay a
    // stream count.
    if (count == 0 || count > 0x3FFFFFFFu / 12)
        return;
    n = count;
    const bool threeD = (flat.format & SVertexStream::Position3D) != 0 && flat.stride >= 12;
    auto* bytes = new uint8_t[size_t(2) * n * 12];
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* in = flat.data + size_t(i) * flat.stride;
        // A stream without 3D positions gets ground level zero as its height.
        int32_t xyz[3] = {houseReadWord(in), houseReadWord(in + 4), threeD ? houseReadWord(in + 8) : 0};
        std::memcpy(bytes + size_t(i) * 12, xyz, 12);
        // The top copy of vertex i sits at n + i, so with n = 4 vertex 1 has its top at 5. Both
        // copies start at the same place until setTopHeight lifts the top one.
        std::memcpy(bytes + (size_t(n) + i) * 12, xyz, 12);
    }
    set->vertices.setData(bytes, static_cast<int32_t>(2 * n), SVertexStream::Position3D);
}

// Groups still open are closed before the set is deleted, because closing writes into batches held
// by that set. After finish both the groups and the set are gone and nothing happens here.
House3DTemplate::~House3DTemplate()
{
    for (auto& byTag : groups_)
        for (auto& g : byTag.second)
            close(g.second);
    delete set;
}

// Resolves position i of a run to an outline vertex, through the index data if there is any. A
// true result guarantees v < n, so v + n is valid in the doubled array too.
bool House3DTemplate::vertexOf(const SPrimitiveRun& run, const SIndexStream* indexData, uint32_t i, uint32_t& v) const
{
    const uint64_t at = uint64_t(run.first) + i;
    if (indexData && indexData->data && indexData->count > 0) {
        if (at >= static_cast<uint64_t>(indexData->count))
            return false;
        v = indexData->data[at];
    } else {
        if (at > 0xFFFFFFFFu)
            return false;
        v = static_cast<uint32_t>(at);
    }
    return v < n;
}

// Keeps loops and reservations bounded by real data whatever count a run claims. A run starting at
// 10 with count 8 over 14 indices yields 4, and one starting past the end yields 0.
uint32_t House3DTemplate::reachable(const SPrimitiveRun& run, const SIndexStream* indexData) const
{
    const uint64_t available =
        indexData && indexData->data && indexData->count > 0 ? static_cast<uint64_t>(indexData->count) : n;
    const uint64_t left = run.first < available ? available - run.first : 0;
    return static_cast<uint32_t>(left < run.count ? left : run.count);
}

// Writes the height member, not a parameter, so the caller must set it first. Positions that
// resolve to no outline vertex are skipped.
void House3DTemplate::setTopHeight(const SPrimitiveRun& run, const SIndexStream* indexData)
{
    if (!set->vertices.data)
        return;
    const uint32_t positions = reachable(run, indexData);
    for (uint32_t i = 0; i < positions; ++i) {
        uint32_t v;
        if (!vertexOf(run, indexData, i, v))
            continue;
        std::memcpy(set->vertices.data + (size_t(n) + v) * 12 + 8, &height, 4);
    }
}

// Reads the vertex as it stands now, so the tops must be at full height when this is called.
void House3DTemplate::extendBox(Group& g, uint32_t vertex)
{
    extendByPoint(g.box, getVertex(set->vertices, vertex));
}

// Moves the gathered box and indices into the batch and empties the group. A second close does
// nothing, and the batch itself stays in the set.
void House3DTemplate::close(Group& g)
{
    if (!g.batch)
        return;
    g.batch->box = g.box;
    const size_t count = g.indices.size();
    if (count > 0 && count < (1u << 30)) {
        auto* data = new uint32_t[count];
        std::memcpy(data, g.indices.data(), count * 4);
        g.batch->setIndices(data, static_cast<int32_t>(count));
    }
    g.batch = nullptr;
    g.indices.clear();
    g.box = box3d<fixed>::empty();
}

// Groups are keyed by the low 24 bits of the tag and by height, so tags differing only in the top
// byte share a batch, which carries the first one's full tag. With fresh set, the current batch is
// closed and a new one begun under the same key.
House3DTemplate::Group& House3DTemplate::groupFor(const Record& record, bool fresh)
{
    Group& g = groups_[record.tag & 0xFFFFFFu][record.height];
    if (g.batch && fresh)
        close(g);
    if (!g.batch) {
        g.batch = new C3DHouseBatch(record.tag, &set->vertices, height, grow);
        set->addChild(g.batch);
    }
    return g;
}

void House3DTemplate::add(const Record& record)
{
    if (record.runCount < 1 || !record.runs || n == 0)
        return;
    height = record.height;
    const SPrimitiveRun& run = record.runs[0];
    // The tops must be lifted before the indices are gathered, since extendBox reads their
    // heights.
    setTopHeight(run, record.indices);

    const int32_t kind = run.kind;
    const bool outline = kind == 1 || kind == 2;
    const bool roof = kind >= 4 && kind <= 8;
    if (outline || roof) {
        // The vertices of the run that lie in the outline.
        std::vector<uint32_t> b;
        const uint32_t positions = reachable(run, record.indices);
        b.reserve(positions);
        for (uint32_t i = 0; i < positions; ++i) {
            uint32_t v;
            if (vertexOf(run, record.indices, i, v))
                b.push_back(v);
        }
        const uint32_t c = static_cast<uint32_t>(b.size());
        Group* g = &groupFor(record, false);
        const int slots[4] = {C3DHouseBatch::BottomOutline, C3DHouseBatch::TopOutline, C3DHouseBatch::VerticalEdges,
                              C3DHouseBatch::Walls};
        // A batch has one slot per part. An outline and a roof with the same key can share it, but
        // a second outline or a second roof needs a new batch.
        bool taken = false;
        if (outline) {
            for (int s : slots)
                taken = taken || g->batch->chunks[s];
        } else {
            taken = g->batch->chunks[C3DHouseBatch::Roof] != nullptr;
        }
        if (taken)
            g = &groupFor(record, true);
        // Taken after any switch of batch, because closing a group empties its indices and the
        // runs must then start from zero.
        const uint32_t base = static_cast<uint32_t>(g->indices.size());
        C3DHouseBatch* h = g->batch;
        const uint32_t colour = houseFirstColour(record.material);
        // For four vertices of kind 2 from base 0, the bottom outline takes indices 0 to 3, the
        // top outline 4 to 7, the top and bottom pairs 8 to 15 and the closing pair 16 and 17.
        // Edges use 8 of the pair indices, walls all 10.
        if (outline && c > 0) {
            for (uint32_t v : b)
                g->indices.push_back(v);
            for (uint32_t v : b)
                g->indices.push_back(v + n);
            for (uint32_t v : b) {
                g->indices.push_back(v + n);
                g->indices.push_back(v);
            }
            // Repeating the first pair carries the walls from the last vertex back to the first.
            // Kind 1 stays open.
            if (kind == 2) {
                g->indices.push_back(b[0] + n);
                g->indices.push_back(b[0]);
            }
            for (uint32_t v : b) {
                extendBox(*g, v);
                extendBox(*g, v + n);
            }
            h->chunks[C3DHouseBatch::BottomOutline] = new C3DHouseChunk(SPrimitiveRun{kind, base, c}, record.material);
            h->chunks[C3DHouseBatch::BottomOutline]->colours.fill(1, colour);
            h->chunks[C3DHouseBatch::TopOutline] = new C3DHouseChunk(SPrimitiveRun{kind, base + c, c}, record.material);
            h->chunks[C3DHouseBatch::VerticalEdges] =
                new C3DHouseChunk(SPrimitiveRun{3, base + 2 * c, 2 * c}, record.material);
            h->chunks[C3DHouseBatch::VerticalEdges]->colours.fill(1, colour);
            h->chunks[C3DHouseBatch::Walls] =
                new C3DHouseChunk(SPrimitiveRun{7, base + 2 * c, kind == 2 ? 2 * c + 2 : 2 * c}, record.material);
        } else if (roof && c > 0) {
            // The roof uses top copies alone, so the ground part of the box comes from an outline
            // in the same group.
            for (uint32_t v : b) {
                g->indices.push_back(v + n);
                extendBox(*g, v + n);
            }
            h->chunks[C3DHouseBatch::Roof] = new C3DHouseChunk(SPrimitiveRun{kind, base, c}, record.material);
        }
    }
    // The tops drop to the ground last, once the box has been taken at full height. Otherwise a
    // growing house would be culled by a flat box.
    if (grow && CameraSettings::instance().houseAnimationStep > 0) {
        height = 0;
        setTopHeight(run, record.indices);
    }
}

// Hands over the set and clears the member, so the destructor will not delete it. The groups are
// closed before the bounds are computed because closing gives each batch its box. No add may
// follow, as it would use the null set.
CBatchSet* House3DTemplate::finish()
{
    for (auto& byTag : groups_)
        for (auto& g : byTag.second)
            close(g.second);
    groups_.clear();
    set->ComputeBounds();
    CBatchSet* done = set;
    set = nullptr;
    return done;
}

// ---------------------------------------------------------------- the builder

void buildHouses(CSceneNode* stageNode, bool grow, ISceneAnimator* animator)
{
    if (!stageNode)
        return;
    const bool growing = grow && CameraSettings::instance().houseAnimationStep > 0;
    for (CSceneNode* node = stageNode->firstChild; node; node = node->nextSibling) {
        // Both flags are cleared on every child, including those skipped below.
        node->flags &= ~static_cast<uint32_t>(CSceneNode::Drawn | CSceneNode::Leaf);
        // Skipping nodes that have children keeps a second call from extruding the same houses
        // again.
        if ((node->flags & CSceneNode::Removed) || node->hasChildren())
            continue;
        CBatchSet* flat = shownBatchSet(node->graphics);
        if (!flat || flat->children.empty())
            continue;
        House3DTemplate house(flat->vertices, node->getTag(), grow);
        for (IGraphics* child : flat->children) {
            auto* batch = dynamic_cast<CMaterialBatch*>(child);
            if (!batch || batch->runCount < 1)
                continue;
            House3DTemplate::Record r;
            r.runCount = batch->runCount;
            r.runs = batch->runs;
            r.indices = &batch->indices;
            r.material = batch->material;
            r.tag = batch->getTag();
            auto* flatHouse = dynamic_cast<CVX2dHouseBatch*>(batch);
            // A batch that carries no height is still extruded, with its tops at ground level.
            r.height = flatHouse ? flatHouse->height : 0;
            house.add(r);
        }
        CBatchSet* houses = house.finish();
        auto* houseNode = new CSceneNode(houses, node, nullptr, growing ? animator : nullptr);
        houseNode->stageIndex = 7;
        houseNode->attach();
    }
}

} // namespace vxrender
} // namespace vxe
