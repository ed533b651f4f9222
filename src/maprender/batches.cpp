/*
 * Implements the drawable units of the map: batches of primitive runs, sprite batches, lists of
 * sprite points, and sets whose children share one vertex stream. In a frame, updateVisibility
 * tests boxes against the camera and stores the visible flag and sprite sort keys, collect passes
 * what is visible to a draw stage, and draw binds streams and material before issuing the runs.
 * Picking goes through enumerate instead, and cloneWithVertices makes copies that carry their own
 * vertices. Sets may live inside a shared CGraphicsChunk, which is counted down as they go and
 * kept on a shelf for reuse.
 */
#include "maprender/batches.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#include "engine/numbers/map_camera.h"
#include "engine/softrender/render_interface.h"
#include "maprender/draw_stages.h"
#include "maprender/geometry.h"
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

// ---------------------------------------------------------------- CBatch

SPrimitiveRun* CBatch::copyRuns(const SPrimitiveRun* src, int32_t count)
{
    // An empty source gives null, which the caller passes on with its count. Otherwise the caller
    // owns the new array.
    if (count <= 0)
        return nullptr;
    if (static_cast<uint32_t>(count) > 0x0FFFFFFFu)
        throw std::bad_alloc();
    SPrimitiveRun* r = new SPrimitiveRun[static_cast<uint32_t>(count)];
    for (int32_t i = 0; i < count; ++i)
        r[i] = src[i];
    return r;
}

void CBatch::replaceRuns(SPrimitiveRun* runs_, int32_t count)
{
    // A batch's run may sit in its own member ownRun_, which must not go to delete[]; any other
    // array is owned by the batch. The array passed in must therefore not be the one already held,
    // as it would be deleted before being stored.
    if (runs != &ownRun_)
        delete[] runs;
    runs = runs_;
    runCount = runs_ ? count : 0;
}

void CBatch::collect(CDrawStageSet*, IDrawStage* stage)
{
    // The flag is the one left by the last updateVisibility, so that call has to come before
    // collecting.
    if (visible && stage)
        stage->addGraphics(this);
}

// Copies what the clone's constructor was not given. The vertices are copied only when the clone
// has a stream of its own to take them.
void CBatch::copyInto(CBatch& clone, const SVertexStream* vertices) const
{
    clone.box = box;
    clone.colours.assign(colours);
    clone.indices.assign(indices);
    if (vertices && clone.ownVertices())
        clone.ownVertices()->assign(*vertices);
}

IGraphics* CBatch::cloneWithVertices(const SVertexStream* vertices) const
{
    // The clone is a CVertexBatch even when this batch draws from its set's vertices, so that it
    // can be drawn without the set. The caller owns it.
    auto* c = new CVertexBatch(tag, copyRuns(runs, runCount), runCount);
    copyInto(*c, vertices);
    return c;
}

void CBatch::enumerateRuns(IGraphicsEnumerator& e)
{
    // The enumerator can refuse at each step, and a refusal ends this batch's enumeration.
    if (!e.setIndexStream(&indices, this))
        return;
    if (!e.beginGraphic(this))
        return;
    for (int32_t i = 0; i < runCount; ++i)
        if (!e.visitRun(runs[i]))
            return;
}

void CBatch::enumerate(IGraphicsEnumerator& e)
{
    if (!visible)
        return;
    // A batch without vertices of its own relies on the stream that its set has already given to
    // the enumerator.
    SVertexStream* own = ownVertices();
    if (own && !e.setVertexStream(own, this))
        return;
    enumerateRuns(e);
}

bool CBatch::testBox(CDrawStageSet* context, const CMatrix4<fixed>* matrix, bool againstArea)
{
    return boxInView(box, context, matrix, againstArea);
}

bool CBatch::boxInView(const box3d<fixed>& b, CDrawStageSet* context, const CMatrix4<fixed>* matrix, bool againstArea)
{
    const box3d<fixed> B = matrix ? transformedBox(*matrix, b) : b;
    MapCamera* camera = context ? context->getCamera() : nullptr;
    // Without a camera there is nothing to test against, so everything counts as in view.
    if (!camera)
        return true;
    // The frustum's corner box is used for ordinary tests when the camera has a view; area tests
    // and cameras without one use visibleBox.
    const box3d<fixed>& view = againstArea || !camera->view ? camera->visibleBox : camera->view->frustum.cornerBox;
    // The boxes overlap when neither lies wholly beyond the other on an axis. Touching counts: a
    // view of 0 to 10 and a box of 10 to 12 pass, since 0 <= 12 and 10 >= 10.
    return allLessOrEqual(view.minEdge, B.maxEdge) && allGreaterOrEqual(view.maxEdge, B.minEdge);
}

bool CBatch::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    visible = testBox(context, matrix, false) ? 1 : 0;
    return visible != 0;
}

void CBatch::draw(IRender& render)
{
    // The vertex stream is not bound here: CVertexBatch::draw binds its own first, and
    // CBatchSet::draw binds the shared one before each child.
    render.setIndexStream(&indices);
    render.setColorStream(nullptr);
    render.setTextureStream(nullptr);
    const uint32_t* c = colourData();
    if (runCount == 1) {
        render.drawRun(runs[0], 0, c);
    } else if (!c) {
        render.drawRuns(runs, static_cast<uint32_t>(runCount < 0 ? 0 : runCount), -1, nullptr);
    } else {
        // One colour per run; runs past the colours draw with the last one.
        for (int32_t i = 0; i < runCount; ++i)
            render.drawRun(runs[i], -1, &c[i < colours.count ? i : colours.count - 1]);
    }
}

void CBatch::ComputeBounds(const SVertexStream& vs)
{
    // The extent of the 16.16 words, made numbers at the end: a number
    // keeps the order of the words it is made from, so the extreme words
    // give the box that extending it point by point gives.
    int32_t lo[2] = {INT32_MAX, INT32_MAX}, hi[2] = {INT32_MIN, INT32_MIN};
    // A stream without data counts as having no vertices, whatever its count says.
    const uint32_t vertexCount = vs.data && vs.count > 0 ? static_cast<uint32_t>(vs.count) : 0;
    const uint32_t* idx = indices.count > 0 ? indices.data : nullptr;
    const uint32_t indexCount = idx ? static_cast<uint32_t>(indices.count) : 0;
    const bool any = extendByRunWords(runs, runCount, idx, indexCount, vs.data, static_cast<size_t>(vs.stride), vertexCount, lo, hi);
    if (!any) {
        // No vertex was reached, so the box is turned inside out, its least edge at the largest
        // number and its greatest at the negative of it. Such a box fails the overlap test of
        // boxInView, and extending it by a first point gives just that point.
        const fixed L = largestFixed();
        box = box3d<fixed>({L, L, L}, {-L, -L, -L});
        return;
    }
    box = box3d<fixed>({fixed::fromFixed16(lo[0]), fixed::fromFixed16(lo[1]), fixed()},
                       {fixed::fromFixed16(hi[0]), fixed::fromFixed16(hi[1]), fixed()});
}

void CVertexBatch::draw(IRender& render)
{
    render.setVertexStream(&vertices);
    CBatch::draw(render);
}

// ---------------------------------------------------------------- CMaterialBatch

CMaterialBatch::CMaterialBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
    : CBatch(tag_, runs_, count), material(material_)
{
    // The batch holds one grab on its material for as long as it points to it.
    if (material)
        material->grab();
}

void CMaterialBatch::setMaterial(CBasicMaterial* m)
{
    if (m == material)
        return;
    // The new material is grabbed and stored before the old one is dropped, so the member never
    // points to a material whose grab has been given up. Null is allowed and leaves the batch
    // without one.
    if (m)
        m->grab();
    CBasicMaterial* old = material;
    material = m;
    if (old)
        old->drop();
}

IGraphics* CMaterialBatch::cloneWithVertices(const SVertexStream* vertices) const
{
    // The material is shared rather than copied; the clone's constructor takes a grab of its own.
    auto* c = new CVertexMaterialBatch(tag, copyRuns(runs, runCount), runCount, material);
    copyInto(*c, vertices);
    return c;
}

// One colour per run, as the drawing of several runs expects. Runs added later by replaceRuns are
// not covered until this is called again.
void CMaterialBatch::setColor(uint32_t argb) { colours.fill(runCount, argb); }

void CMaterialBatch::bindAndDraw(IRender& render, bool sprites, bool alwaysMany)
{
    // The material is applied before any run is issued. Without one, the runs are drawn with the
    // state the renderer already has.
    if (material)
        material->apply(render);
    const uint32_t* c = colourData();
    const uint32_t n = static_cast<uint32_t>(runCount < 0 ? 0 : runCount);
    // A single run takes the single-run call unless alwaysMany is set. A count of zero or below
    // also goes to the call for many, with n as 0.
    if (n != 1 || alwaysMany) {
        if (sprites)
            render.drawSpriteRuns(runs, n, 0, c);
        else
            render.drawRuns(runs, n, 0, c);
    } else if (sprites) {
        render.drawSpriteRun(runs[0], 0, c);
    } else {
        render.drawRun(runs[0], 0, c);
    }
}

void CMaterialBatch::draw(IRender& render)
{
    render.setIndexStream(&indices);
    bindAndDraw(render, false, false);
}

void CVertexMaterialBatch::draw(IRender& render)
{
    render.setVertexStream(&vertices);
    render.setIndexStream(&indices);
    // Passing alwaysMany sends even a lone run through drawRuns, unlike CMaterialBatch::draw.
    bindAndDraw(render, false, true);
}

// ---------------------------------------------------------------- sprites

IGraphics* CSpriteBatch::cloneWithVertices(const SVertexStream* vertices) const
{
    auto* c = new CVertexSpriteBatch(tag, copyRuns(runs, runCount), runCount, material);
    copyInto(*c, vertices);
    return c;
}

bool CSpriteBatch::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    visible = testBox(context, matrix, false) ? 1 : 0;
    MapCamera* camera = context ? context->getCamera() : nullptr;
    // The sort key is refreshed only for a visible batch under a camera with a view; otherwise the
    // former key stays.
    if (visible && camera && camera->view) {
        const CameraView& v = *camera->view;
        if (v.isFlat()) {
            const rect<fixed>& g = v.groundArea.bounds;
            // In a flat view the key is the squared distance on the ground from the middle of the
            // visible area. For an area of 0 to 100 by 0 to 60 the middle is (50, 30), and a box
            // centred on (53, 34) gets 9 + 16 = 25.
            const vector2d<fixed> mid(g.minX + (g.maxX - g.minX).halve(), g.minY + (g.maxY - g.minY).halve());
            const vector2d<fixed> c(box.minEdge.x + (box.maxEdge.x - box.minEdge.x).halve(),
                                    box.minEdge.y + (box.maxEdge.y - box.minEdge.y).halve());
            sortKey = squaredDistance(c, mid);
        } else {
            // In a tilted view the distance is taken in space from the eye to the centre of the
            // box.
            sortKey = squaredDistance(boxCentre(box), v.eye);
        }
    }
    return visible != 0;
}

void CSpriteBatch::draw(IRender& render)
{
    render.setIndexStream(&indices);
    bindAndDraw(render, true, false);
}

IGraphics* CVertexSpriteBatch::cloneWithVertices(const SVertexStream* vs) const
{
    // Without vertices from the caller its own are copied, so the clone keeps its place.
    return CSpriteBatch::cloneWithVertices(vs ? vs : &vertices);
}

void CVertexSpriteBatch::draw(IRender& render)
{
    render.setVertexStream(&vertices);
    render.setIndexStream(&indices);
    bindAndDraw(render, true, false);
}

void CSpriteBatch::getSpriteExtent(fixed out[4], CDrawStageSet* context) const
{
    // The four numbers are width, height, anchor x and anchor y. They stay zero when the material
    // has no current texture.
    out[0] = out[1] = out[2] = out[3] = fixed();
    STextureEntry* entry = material ? material->getCurrentEntry() : nullptr;
    if (!entry || !entry->texture)
        return;
    const vxl::dimension2du& size = entry->texture->sourceSize();
    // Masking the top bit keeps the unsigned size from turning negative as a signed number.
    fixed w = fixed::fromInt(static_cast<int32_t>(size.Width & 0x7FFFFFFFu));
    fixed h = fixed::fromInt(static_cast<int32_t>(size.Height & 0x7FFFFFFFu));
    MapCamera* camera = context ? context->getCamera() : nullptr;
    // Sizes pass through the map unit and then the space unit when the camera has both; otherwise
    // they stay in the texture's source pixels. The anchor is not converted.
    if (camera && camera->mapUnit && camera->spaceUnit) {
        w = camera->spaceUnit->convert(camera->mapUnit->convert(w));
        h = camera->spaceUnit->convert(camera->mapUnit->convert(h));
    }
    out[0] = w;
    out[1] = h;
    out[2] = fixed::fromFixed16(entry->anchorX);
    out[3] = fixed::fromFixed16(entry->anchorY);
}

// Advances the fade-in and returns true while it still runs. A step of -1 resets it, 0 starts it
// if it has not begun, and any other step raises the alpha by 20, whatever the step's size.
bool CSpriteBatch::fadeStep(int32_t step)
{
    if (step == -1) {
        fadeAlpha = FadeReset;
        colours.clear();
        return false;
    }
    if (step != 0) {
        if (fadeAlpha < 255)
            fadeAlpha += 20;
    } else if (fadeAlpha == FadeNotStarted) {
        fadeAlpha = 0;
    }
    if (!material)
        return false;
    // The material's first colour sets the tint and the alpha to fade up to, with opaque white
    // when it has none.
    const uint32_t c = material->colours.count > 0 && material->colours.data ? material->colours.data[0] : 0xFFFFFFFFu;
    // The fade ends once the alpha reaches the material's own. Starting from 0 with a target of
    // 128, six steps give 120 and still fade; the seventh gives 140 and ends it.
    if (fadeAlpha < static_cast<int32_t>(c >> 24)) {
        // One colour per run, so that every run the driver draws has one.
        const int32_t n = runCount > 1 ? runCount : 1;
        // The colours are allocated at the first faded step, and later steps overwrite them in
        // place.
        if (colours.count == 0)
            colours.fill(n, 0);
        // The tint is kept and the top byte replaced: 0xFF336699 at a fade alpha of 40 becomes
        // 0x28336699.
        const uint32_t word = (c & 0x00FFFFFFu) | (static_cast<uint32_t>(fadeAlpha & 0xFF) << 24);
        for (int32_t i = 0; i < colours.count; ++i)
            colours.data[i] = word;
        return true;
    }
    // The per-run colours are needed only during the fade, so they are removed at its end.
    colours.clear();
    fadeAlpha = FadeDone;
    return false;
}

// ---------------------------------------------------------------- sprite lists

// One point of a sprite list as a graphic of its own: what a pick on the
// point records and what its selection copies.
class CSpriteListBatch::CPoint : public IGraphics, public ISpriteGraphics {
public:
    CPoint() = default;
    // A point is known by its address and refers back to its list, so it is not copied.
    CPoint(const CPoint&) = delete;
    CPoint& operator=(const CPoint&) = delete;

    uint32_t getKind() const override { return GK_SPRITES; }
    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    // Points have no key of their own and sort with the whole list.
    void getSortKey(fixed& out) const override { owner->getSortKey(out); }
    void getSpriteExtent(fixed out[4], CDrawStageSet* context) const override { owner->getSpriteExtent(out, context); }
    // A one-point sprite batch of the point's tag, place and material.
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override
    {
        auto* c = new CVertexSpriteBatch(tag, SPrimitiveRun{16, 0, 1});
        c->setMaterial(owner->material);
        c->box = box;
        // The clone's run starts at vertex 0, so a stream given here has to begin with this point.
        // Without one, the point's x and y are written as two 16.16 words, 8 bytes in all.
        if (vertices) {
            c->vertices.assign(*vertices);
        } else {
            auto* xy = new uint8_t[8];
            const vector2d<fixed> p = readVertex2d(owner->vertices, index);
            const int32_t words[2] = {p.x.toFixed16(), p.y.toFixed16()};
            std::memcpy(xy, words, sizeof words);
            c->vertices.setData(xy, 1, 0);
        }
        return c;
    }
    void enumerate(IGraphicsEnumerator& e) override
    {
        // The empty index stream is used in place of the list's indices, which shrink to the
        // points in view, so the run can name the point by its own vertex number.
        if (!e.setVertexStream(&owner->vertices, this) || !e.setIndexStream(&owner->noIndices_, this) || !e.beginGraphic(this))
            return;
        e.visitRun(SPrimitiveRun{16, index, 1});
    }
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override
    {
        return boxInView(box, context, matrix, false);
    }
    // Drawn with its list.
    void draw(IRender&) override {}

    // Not owned. Nearly every call reads through it, so a point must not be used after its list is
    // gone.
    CSpriteListBatch* owner = nullptr;
    // The same number finds the point in points_ and its vertex in the list's stream.
    uint32_t index = 0;
    uint32_t tag = 0;
    box3d<fixed> box;
};

// xy holds two 16.16 words per point and tags one word per point; both are copied, so the caller
// keeps its arrays. The list's own tag is that of its first point, or 0 when it is empty.
CSpriteListBatch::CSpriteListBatch(const int32_t* xy, const uint32_t* tags, uint32_t count, CBasicMaterial* material_)
    : CVertexSpriteBatch(count > 0 ? tags[0] : 0, new SPrimitiveRun[1]{{16, 0, count}}, 1, material_), points_(nullptr),
      pointCount_(count)
{
    if (count > 0x0FFFFFFFu)
        throw std::bad_alloc();
    auto* bytes = new uint8_t[size_t(count) * 8 + 1];
    if (count > 0)
        std::memcpy(bytes, xy, size_t(count) * 8);
    vertices.setData(bytes, static_cast<int32_t>(count), 0);
    // The points shown: all of them until the view is known.
    indices.data = new uint32_t[count + 1];
    // There is room for every point, so updateVisibility can later rewrite the indices in place
    // without allocating.
    indices.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i)
        indices.data[i] = i;
    points_ = new CPoint[count + 1];
    for (uint32_t i = 0; i < count; ++i) {
        CPoint& p = points_[i];
        p.owner = this;
        p.index = i;
        p.tag = tags[i];
        const vector2d<fixed> at = readVertex2d(vertices, i);
        // A point's box has no size: both corners are the point itself, at height zero.
        p.box = box3d<fixed>(vector3d<fixed>(at.x, at.y, fixed()), vector3d<fixed>(at.x, at.y, fixed()));
    }
    // The bounds come last, because they are worked out from the runs, indices and vertices set up
    // above.
    ComputeBounds(vertices);
}

CSpriteListBatch::~CSpriteListBatch() { delete[] points_; }

// A point out of range gives 0, which a real point may also have as its tag.
uint32_t CSpriteListBatch::tagOf(uint32_t point) const { return point < pointCount_ ? points_[point].tag : 0; }

IGraphics* CSpriteListBatch::pointWithTag(uint32_t pointTag) const
{
    // With duplicate tags the first point in list order is returned. It still belongs to the list
    // and must not be deleted.
    for (uint32_t i = 0; i < pointCount_; ++i)
        if (points_[i].tag == pointTag)
            return &points_[i];
    return nullptr;
}

IGraphics* CSpriteListBatch::cloneWithVertices(const SVertexStream* vs) const
{
    // Tags and vertices are paired by position, so another stream is taken only if it has exactly
    // one vertex per point; otherwise the list's own is used.
    const SVertexStream& from = vs && vs->count == static_cast<int32_t>(pointCount_) ? *vs : vertices;
    std::vector<int32_t> xy(size_t(pointCount_) * 2);
    std::vector<uint32_t> tags(pointCount_);
    for (uint32_t i = 0; i < pointCount_; ++i) {
        const vector2d<fixed> p = readVertex2d(from, i);
        xy[2 * i] = p.x.toFixed16();
        xy[2 * i + 1] = p.y.toFixed16();
        tags[i] = points_[i].tag;
    }
    return new CSpriteListBatch(xy.data(), tags.data(), pointCount_, material);
}

void CSpriteListBatch::enumerate(IGraphicsEnumerator& e)
{
    if (!visible)
        return;
    // Point by point, each as the graphic of its own hits.
    for (int32_t k = 0; k < indices.count; ++k)
        points_[indices.data[k]].enumerate(e);
}

bool CSpriteListBatch::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    // The sort key of the whole list, then the points that show.
    CSpriteBatch::updateVisibility(context, matrix);
    uint32_t shown = 0;
    // The indices are rebuilt from all points each time, so a point that left the view can return.
    // With points 1 and 3 of five in view they become 1, 3, and the run's count becomes 2. Since
    // shown never passes i, the writes stay within the array.
    for (uint32_t i = 0; i < pointCount_; ++i)
        if (boxInView(points_[i].box, context, matrix, false))
            indices.data[shown++] = i;
    indices.count = static_cast<int32_t>(shown);
    runs[0].count = shown;
    visible = shown > 0 ? 1 : 0;
    return visible != 0;
}

// ---------------------------------------------------------------- CBatchSet

SGraphicsList::~SGraphicsList()
{
    // The array is freed only if it came from the heap; one placed in storage provided from
    // elsewhere is left to that storage. The graphics it points to are not deleted here.
    if (owned_)
        ::operator delete(data_);
}

void SGraphicsList::reserve(size_t n)
{
    if (n <= capacity_)
        return;
    if (n > 0x0FFFFFFFu)
        throw std::bad_alloc();
    // Growing moves the pointers to a heap array, even from borrowed storage, and from then on the
    // list owns its array.
    auto** grown = static_cast<IGraphics**>(::operator new(n * sizeof(IGraphics*)));
    for (uint32_t i = 0; i < size_; ++i)
        grown[i] = data_[i];
    if (owned_)
        ::operator delete(data_);
    data_ = grown;
    capacity_ = static_cast<uint32_t>(n);
    owned_ = true;
}

void SGraphicsList::grow()
{
    // Capacity starts at 4 and then doubles, 4, 8, 16, so repeated adding seldom copies.
    reserve(capacity_ < 4 ? 4 : size_t(capacity_) * 2);
}

CBatchSet::CBatchSet(uint32_t tag_, uint32_t capacity) : tag(tag_) { children.reserve(capacity); }

// ---------------------------------------------------------------- CGraphicsChunk

namespace batches_detail {

// The standard chunks that went, kept for the next ones: a list linked
// through the first word of each block, under a spin lock (taken once per
// chunk, on the thread that makes it and the one where it goes). Made of
// constant-initialised words only, so that it works before and after the
// program's static objects live.
struct SKeptChunks {
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    void* first = nullptr;
    size_t count = 0;
    // Once set, chunks that go are freed instead of being kept.
    bool closed = false;

    void lock()
    {
        // Acquiring here pairs with the release in unlock, so the next holder sees the list as the
        // last one left it.
        while (busy.test_and_set(std::memory_order_acquire))
            std::this_thread::yield();
    }
    void unlock() { busy.clear(std::memory_order_release); }
};
SKeptChunks chunkShelf;
constexpr size_t kChunkBlockBytes = sizeof(CGraphicsChunk) + CGraphicsChunk::kStandardBytes;
// As many whole chunk blocks, header included, as fit in the bytes allowed for keeping.
constexpr size_t kMostKept = CGraphicsChunk::kKeptBytes / kChunkBlockBytes;

// Gives the kept chunks back to the heap when the program ends.
struct SKeptChunksEnd {
    ~SKeptChunksEnd()
    {
        CGraphicsChunk::releaseKept();
        chunkShelf.lock();
        // Chunks dropped after this, for instance by static objects destroyed later, go straight
        // to the heap, as nothing will empty the shelf again.
        chunkShelf.closed = true;
        chunkShelf.unlock();
    }
} keptChunksEnd;

} // namespace batches_detail

CGraphicsChunk* CGraphicsChunk::make(size_t bytes)
{
    using batches_detail::chunkShelf;
    void* at = nullptr;
    // Kept blocks all have the standard size, so a request for any other goes directly to the
    // heap.
    if (bytes == kStandardBytes) {
        chunkShelf.lock();
        if (chunkShelf.first) {
            at = chunkShelf.first;
            // A kept block holds no live object; its first word is just the link to the next one.
            chunkShelf.first = *static_cast<void**>(at);
            --chunkShelf.count;
        }
        // The first lines of the chunk kept next are asked for, to be
        // written when it is made: by then they have arrived.
        if (const auto* following = static_cast<const uint8_t*>(chunkShelf.first))
            for (size_t k = 0; k < kWriteAhead; k += 64)
                prefetchForWrite(following + k);
        chunkShelf.unlock();
    }
    if (!at)
        at = ::operator new(sizeof(CGraphicsChunk) + bytes);
    // The header is constructed anew for kept and fresh blocks alike, and its room follows
    // directly behind it.
    return new (at) CGraphicsChunk(bytes);
}

size_t CGraphicsChunk::keptChunks()
{
    using batches_detail::chunkShelf;
    chunkShelf.lock();
    // Just a snapshot: other threads may take or return chunks as soon as the lock is released.
    const size_t n = chunkShelf.count;
    chunkShelf.unlock();
    return n;
}

void CGraphicsChunk::releaseKept()
{
    using batches_detail::chunkShelf;
    chunkShelf.lock();
    // The whole list is detached under the lock and freed after it, so other threads do not spin
    // while the heap works.
    void* at = chunkShelf.first;
    chunkShelf.first = nullptr;
    chunkShelf.count = 0;
    chunkShelf.unlock();
    while (at) {
        // The link lies inside the block, so it has to be read before the block is freed.
        void* next = *static_cast<void**>(at);
        ::operator delete(at);
        at = next;
    }
}

CGraphicsChunk::CGraphicsChunk(size_t bytes)
    : next_(reinterpret_cast<uint8_t*>(this) + sizeof(CGraphicsChunk)), end_(next_ + bytes)
{
    static_assert(sizeof(CGraphicsChunk) % 8 == 0, "carved blocks start 8-aligned");
}

CGraphicsChunk::~CGraphicsChunk()
{
    // The held resources stay locked until the chunk itself ends, since blocks still in use may
    // rely on them.
    for (int i = 0; i < heldCount_; ++i)
        held_[i]->unlock();
}

void CGraphicsChunk::seal()
{
    // Trades the large count of an open chunk for the blocks really carved. If kOpen were 1000,
    // with 3 carved and 1 already gone, the count of 999 would fall by 997 and leave 2. If all
    // have gone, this ends the chunk, so the caller must not touch it afterwards.
    drop(kOpen - carved_);
}

void CGraphicsChunk::drop(int32_t n)
{
    using batches_detail::chunkShelf;
    // fetch_sub returns the count before the subtraction, so it equals n for the one caller that
    // brings it to zero, and that caller alone goes on. The acquire and release order makes the
    // other threads' work on their blocks visible before the chunk is destroyed.
    if (n <= 0 || live_.fetch_sub(n, std::memory_order_acq_rel) != n)
        return;
    // The size is worked out from end_, so this must come before the destructor runs.
    const bool standard = static_cast<size_t>(end_ - reinterpret_cast<uint8_t*>(this)) == batches_detail::kChunkBlockBytes;
    this->~CGraphicsChunk();
    void* at = this;
    if (standard) {
        chunkShelf.lock();
        // The destructor has run by now, which matters because the link overwrites the first word
        // of the former object. A full or closed shelf leaves the pointer set, and the block is
        // freed below, outside the lock.
        if (!chunkShelf.closed && chunkShelf.count < batches_detail::kMostKept) {
            *static_cast<void**>(at) = chunkShelf.first;
            chunkShelf.first = at;
            ++chunkShelf.count;
            at = nullptr;
        }
        chunkShelf.unlock();
    }
    if (at)
        ::operator delete(at);
}

// ---------------------------------------------------------------- CBatchSet blocks

void* CBatchSet::operator new(size_t bytes)
{
    // A header in front of the set records the chunk it was carved from. Null marks a block of its
    // own from the heap.
    auto* block = static_cast<uint8_t*>(::operator new(kHeader + bytes));
    *reinterpret_cast<CGraphicsChunk**>(block) = nullptr;
    return block + kHeader;
}

void CBatchSet::operator delete(void* p)
{
    if (!p)
        return;
    // The set's destructor has already run, so the origin is read from the header, which lies
    // outside the object. A carved block is not freed singly: it leaves its chunk, which goes as a
    // whole.
    uint8_t* block = static_cast<uint8_t*>(p) - kHeader;
    if (CGraphicsChunk* chunk = *reinterpret_cast<CGraphicsChunk**>(block))
        chunk->leave();
    else
        ::operator delete(block);
}

bool CBatchSet::keepForChildren(IResource* resource)
{
    // A set keeps one resource. True means that the set will unlock it when it ends; false leaves
    // that to the caller.
    if (kept_ || !resource)
        return false;
    kept_ = resource;
    return true;
}

CBatchSet::~CBatchSet()
{
    // Children made in the room end here; the block goes with the set.
    for (IGraphics* c : children) {
        // A child built inside the set's own block was not allocated singly, so it gets its
        // destructor call but no delete.
        if (inRoom(c))
            c->~IGraphics();
        else
            delete c;
    }
    // Unlocked after the children have ended, as they may use the resource until then.
    if (kept_)
        kept_->unlock();
}

void CBatchSet::collect(CDrawStageSet* context, IDrawStage* stage)
{
    if (!visible)
        return;
    // The set goes to the stage as one graphic, or passes the call to its children so that each
    // enters the stage by itself.
    if (!collectChildren) {
        if (stage)
            stage->addGraphics(this);
        return;
    }
    for (IGraphics* c : children)
        if (c)
            c->collect(context, stage);
}

IGraphics* CBatchSet::cloneWithVertices(const SVertexStream*) const
{
    // The stream passed in is ignored: the clone copies the set's vertices, and each child is
    // cloned with them too. The clone's tag is 0, and null children are left out.
    auto* set = new CBatchSet(0, static_cast<uint32_t>(children.size()));
    set->vertices.assign(vertices);
    for (IGraphics* c : children)
        if (c)
            set->addChild(c->cloneWithVertices(&vertices));
    set->ComputeBounds();
    return set;
}

void CBatchSet::enumerate(IGraphicsEnumerator& e)
{
    if (!visible)
        return;
    for (IGraphics* c : children)
        if (c && e.setVertexStream(&vertices, this))
            c->enumerate(e);
}

bool CBatchSet::updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix)
{
    const box3d<fixed> B = matrix ? transformedBox(*matrix, box) : box;
    MapCamera* camera = context ? context->getCamera() : nullptr;
    bool v = true;
    // The set is tested against visibleBox even when the camera has a view, whereas a single batch
    // uses the frustum's box.
    if (camera)
        v = allLessOrEqual(camera->visibleBox.minEdge, B.maxEdge) && allGreaterOrEqual(camera->visibleBox.maxEdge, B.minEdge);
    visible = v ? 1 : 0;
    // Children of a hidden set keep their old flags, which is harmless to collect and enumerate
    // because both stop at the set's own flag first.
    if (v)
        for (IGraphics* c : children)
            if (c)
                c->updateVisibility(context, nullptr);
    return v;
}

void CBatchSet::draw(IRender& render)
{
    for (IGraphics* c : children) {
        if (!c)
            continue;
        // Bound again before each child, since one with its own vertices leaves those bound. No
        // visible flag is checked here, so hidden children are drawn as well.
        render.setVertexStream(&vertices);
        c->draw(render);
    }
}

void CBatchSet::setColor(uint32_t argb)
{
    for (IGraphics* c : children)
        if (c)
            c->setColor(argb);
}

void CBatchSet::clearColors()
{
    for (IGraphics* c : children)
        if (c)
            c->clearColors();
}

void CBatchSet::ComputeBounds()
{
    // A set without children gets a default box instead of the empty one used as the starting
    // point below.
    if (children.empty()) {
        box = box3d<fixed>();
        return;
    }
    box = box3d<fixed>::empty();
    for (IGraphics* c : children) {
        if (!c)
            continue;
        box3d<fixed> b;
        c->getBoundingBox(b);
        // Both corners are enough to cover a child: boxes of 0 to 4 and 10 to 12 on an axis give 0
        // to 12. The result is stored, so it has to be computed again when children change.
        extendByPoint(box, b.minEdge);
        extendByPoint(box, b.maxEdge);
    }
}

// ---------------------------------------------------------------- SGraphicsTile

void SGraphicsTile::evictOutside()
{
    // The loop has no step of its own, because erase already returns the next entry.
    for (auto it = graphics.begin(); it != graphics.end();) {
        box3d<fixed> b;
        if (it->second)
            it->second->getBoundingBox(b);
        // Graphics that overlap or just touch the tile's box stay. Null entries fail the first
        // check and are erased with those outside.
        if (it->second && allLessOrEqual(b.minEdge, box.maxEdge) && allGreaterOrEqual(b.maxEdge, box.minEdge)) {
            ++it;
            continue;
        }
        delete it->second;
        it = graphics.erase(it);
    }
}

void SGraphicsTile::destroy()
{
    // The tile owns its graphics; clearing the map afterwards leaves no pointers to deleted ones,
    // so a second call does nothing.
    for (auto& g : graphics)
        delete g.second;
    graphics.clear();
}

} // namespace vxrender
} // namespace vxe
