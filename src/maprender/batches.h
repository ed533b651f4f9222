#pragma once
// Batches: one set of streams drawn with one material. A batch without a
// vertex stream of its own draws with the one set on the drawing interface
// before it (its batch set's); the Vertex classes carry their own. A batch
// set holds children that share one vertex stream. A tile keeps the
// graphics of one loaded area by map object identifier.
//
// A set built for a map object is one block of memory: the set, its child
// list and its batches lie in it, so that an object costs one allocation
// and one release, on whichever thread it goes. The index resource its
// children draw from is held once for them, by the set or, in a loading
// pass, by the chunk the set was carved from.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "engine/softrender/render_streams.h"
#include "maprender/graphics.h"
#include "maprender/render_material.h"

namespace vxe {
namespace vxrender {

// Widens lo and hi (x, y) to the 16.16 words of every vertex the runs
// reach, through the indices when there are any: vertices past the stream
// and indices past the index count are left out. Whether any was reached.
inline bool extendByRunWords(const SPrimitiveRun* runs, int32_t runCount, const uint32_t* idx, uint32_t indexCount,
                             const uint8_t* base, size_t stride, uint32_t vertexCount, int32_t lo[2], int32_t hi[2])
{
    bool any = false;
    for (int32_t r = 0; r < runCount; ++r) {
        const uint64_t end = static_cast<uint64_t>(runs[r].first) + runs[r].count;
        for (uint64_t k = runs[r].first; k < end; ++k) {
            if (idx && k >= indexCount)
                break;
            const uint64_t v = idx ? idx[k] : k;
            if (v >= vertexCount)
                continue;
            int32_t xy[2];
            std::memcpy(xy, base + stride * v, 8);
            for (int i = 0; i < 2; ++i) {
                lo[i] = std::min(lo[i], xy[i]);
                hi[i] = std::max(hi[i], xy[i]);
            }
            any = true;
        }
    }
    return any;
}

class CBatch : public IGraphics {
public:
    // The run is kept inside the batch.
    CBatch(uint32_t tag_, const SPrimitiveRun& run) : tag(tag_), runCount(1), runs(&ownRun_), ownRun_(run) {}
    ~CBatch() override
    {
        if (runs != &ownRun_)
            delete[] runs;
    }
    CBatch(const CBatch&) = delete;
    CBatch& operator=(const CBatch&) = delete;

    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;

    // The box of the vertices the runs use in `vs` (the batch's own stream,
    // or its set's); a batch without runs keeps the inverted box.
    void ComputeBounds(const SVertexStream& vs);

    uint32_t tag;
    int32_t runCount;
    SPrimitiveRun* runs; // owned (new[]), or the batch's own single run
    SIndexStream indices;
    SColorStream colours;
    box3d<fixed> box;
    uint8_t visible = 1;

protected:
    // Takes ownership of `runs_` (new[]).
    CBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count) : tag(tag_), runCount(runs_ ? count : 0), runs(runs_) {}
    virtual SVertexStream* ownVertices() { return nullptr; }
    // Copies tag, runs, box and streams into a fresh clone.
    void copyInto(CBatch& clone, const SVertexStream* vertices) const;
    bool testBox(CDrawStageSet* context, const CMatrix4<fixed>* matrix, bool againstArea);
    // Whether a box (transformed by the matrix, when there is one) meets
    // the view.
    static bool boxInView(const box3d<fixed>& b, CDrawStageSet* context, const CMatrix4<fixed>* matrix, bool againstArea);
    void enumerateRuns(IGraphicsEnumerator& e);
    const uint32_t* colourData() const { return colours.count > 0 ? colours.data : nullptr; }
    static SPrimitiveRun* copyRuns(const SPrimitiveRun* runs, int32_t count);
    // Takes ownership of `runs_` (new[]) in place of the runs held so far.
    void replaceRuns(SPrimitiveRun* runs_, int32_t count);

private:
    SPrimitiveRun ownRun_{};
};

class CVertexBatch : public CBatch {
public:
    CVertexBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count) : CBatch(tag_, runs_, count) {}
    void draw(IRender& render) override;
    SVertexStream vertices;

protected:
    SVertexStream* ownVertices() override { return &vertices; }
};

class CMaterialBatch : public CBatch {
public:
    // Takes the run array; adds a reference to the material.
    CMaterialBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_);
    // One run, kept inside the batch; adds a reference to the material.
    CMaterialBatch(uint32_t tag_, const SPrimitiveRun& run, CBasicMaterial* material_)
        : CBatch(tag_, run), material(material_)
    {
        if (material)
            material->grab();
    }
    ~CMaterialBatch() override
    {
        if (material)
            material->drop();
    }
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void draw(IRender& render) override;
    // One colour per run.
    void setColor(uint32_t argb) override;
    void clearColors() override { colours.clear(); }

    void setMaterial(CBasicMaterial* m);
    CBasicMaterial* getMaterial() const { return material; }

    CBasicMaterial* material = nullptr;

protected:
    CMaterialBatch(uint32_t tag_, const SPrimitiveRun& run) : CBatch(tag_, run) {}
    void bindAndDraw(IRender& render, bool sprites, bool alwaysMany);
};

class CVertexMaterialBatch : public CMaterialBatch {
public:
    CVertexMaterialBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_ = nullptr)
        : CMaterialBatch(tag_, runs_, count, material_)
    {
    }
    void draw(IRender& render) override;
    SVertexStream vertices;

protected:
    SVertexStream* ownVertices() override { return &vertices; }
};

class CSpriteBatch : public CMaterialBatch, public ISpriteGraphics {
public:
    enum : int32_t { FadeNotStarted = 0x7FFFFFFF, FadeReset = 0x40000000, FadeDone = 255 };
    CSpriteBatch(uint32_t tag_, const SPrimitiveRun& run) : CMaterialBatch(tag_, run) {}
    CSpriteBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
        : CMaterialBatch(tag_, runs_, count, material_)
    {
    }
    uint32_t getKind() const override { return GK_SPRITES; }
    void getSortKey(fixed& out) const override { out = sortKey; }
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;
    // Width and height of the material's current texture in view units,
    // then the texture's anchor pair; zeros without a texture.
    void getSpriteExtent(fixed out[4], CDrawStageSet* context) const override;
    // One frame of the fade-in; true while it goes on. -1 resets.
    bool fadeStep(int32_t step);

    fixed sortKey = vxmath::constants<fixed>::largest;
    int32_t fadeAlpha = FadeNotStarted;
};

class CVertexSpriteBatch : public CSpriteBatch {
public:
    CVertexSpriteBatch(uint32_t tag_, const SPrimitiveRun& run) : CSpriteBatch(tag_, run) {}
    CVertexSpriteBatch(uint32_t tag_, SPrimitiveRun* runs_, int32_t count, CBasicMaterial* material_)
        : CSpriteBatch(tag_, runs_, count, material_)
    {
    }
    // Without a stream given, the copy draws at the batch's own points.
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void draw(IRender& render) override;
    SVertexStream vertices;

protected:
    SVertexStream* ownVertices() override { return &vertices; }
};

// Sprites of one picture at many points, drawn as one run in the order of
// the points: a results list's markers. Every point keeps the tag that a
// pick on it answers and that selects it, and is left out of the frame
// (and of picking) while its place lies outside the view, as a sprite
// batch of its own would be. The batch's own tag is its first point's.
class CSpriteListBatch : public CVertexSpriteBatch {
public:
    // `xy` holds 16.16 pairs, one per tag; adds a reference to the material.
    CSpriteListBatch(const int32_t* xy, const uint32_t* tags, uint32_t count, CBasicMaterial* material_);
    ~CSpriteListBatch() override;

    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;

    uint32_t pointCount() const { return pointCount_; }
    uint32_t tagOf(uint32_t point) const;
    // The points the frame draws, in order (all of them until the first
    // visibility update).
    uint32_t shownCount() const { return static_cast<uint32_t>(indices.count); }
    // A point as a graphic of its own, with the point's tag and box (a
    // copy of it is a one-point sprite batch); null for a tag no point has.
    IGraphics* pointWithTag(uint32_t pointTag) const;

private:
    class CPoint;
    CPoint* points_;
    uint32_t pointCount_;
    SIndexStream noIndices_;
};

// The children of a batch set in order: a list that starts in room the
// set made for it and moves to the heap when it outgrows that.
class SGraphicsList {
public:
    SGraphicsList() = default;
    ~SGraphicsList();
    SGraphicsList(const SGraphicsList&) = delete;
    SGraphicsList& operator=(const SGraphicsList&) = delete;

    IGraphics* const* begin() const { return data_; }
    IGraphics* const* end() const { return data_ + size_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    IGraphics* operator[](size_t i) const { return data_[i]; }
    void reserve(size_t n);
    void push_back(IGraphics* g)
    {
        if (size_ == capacity_)
            grow();
        data_[size_++] = g;
    }
    // `room` for `n` entries (not owned) in place of an empty list's storage.
    void useRoom(IGraphics** room, uint32_t n)
    {
        if (size_ != 0 || capacity_ != 0)
            return;
        data_ = room;
        capacity_ = n;
    }

private:
    void grow();

    IGraphics** data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    bool owned_ = false;
};

// Memory for the batch sets and scene nodes of one loading pass: blocks
// carved one after another from a chunk, which also holds one use of each
// resource its sets read without locks of their own. The chunk goes, with
// those uses, when its maker has sealed it and the last block carved from
// it has gone, on whichever thread that happens. Chunks of the standard
// size are kept when they go (up to kKeptBytes of them, shared by all
// threads) and made again from what was kept.
class CGraphicsChunk {
public:
    enum : int { kResources = 4 };
    enum : size_t { kStandardBytes = 16384, kKeptBytes = size_t(8) << 20 };
    // A chunk with `bytes` of room, held by its maker until it seals it.
    static CGraphicsChunk* make(size_t bytes);
    // The standard chunks kept for reuse, and their release (the kept ones
    // also go when the program ends).
    static size_t keptChunks();
    static void releaseKept();
    CGraphicsChunk(const CGraphicsChunk&) = delete;
    CGraphicsChunk& operator=(const CGraphicsChunk&) = delete;

    // `bytes` (a multiple of 8) of the chunk, or null when they do not fit.
    void* carve(size_t bytes)
    {
        if (static_cast<size_t>(end_ - next_) < bytes)
            return nullptr;
        void* at = next_;
        next_ += bytes;
        ++carved_;
        // The lines of the next blocks are asked for, to be written: the
        // chunk was last written on the thread where its blocks went, and
        // the stores of the sets built here would wait for each line.
        // The lines are stepped over as addresses, which may pass the
        // chunk's end by less than a line: the first one at or past it
        // stops the walk, and the next walk starts from the end.
        const uintptr_t ahead = reinterpret_cast<uintptr_t>(next_) + std::min(kWriteAhead, static_cast<size_t>(end_ - next_));
        uintptr_t line = reinterpret_cast<uintptr_t>(warmed_);
        if (line < ahead) {
            do {
                prefetchForWrite(reinterpret_cast<const uint8_t*>(line));
                line += 64;
            } while (line < ahead);
            warmed_ = line < reinterpret_cast<uintptr_t>(end_) ? reinterpret_cast<const uint8_t*>(line) : end_;
        }
        return at;
    }
    bool holds(const IResource* r) const
    {
        for (int i = 0; i < heldCount_; ++i)
            if (held_[i] == r)
                return true;
        return false;
    }
    // Takes over one use of `r` that the caller has; false, and nothing
    // taken, when the chunk holds as many resources as it can.
    bool hold(IResource* r)
    {
        if (heldCount_ == kResources)
            return false;
        held_[heldCount_++] = r;
        return true;
    }
    int heldCount() const { return heldCount_; }
    size_t room() const { return static_cast<size_t>(end_ - next_); }
    // The maker lets go: no more carving.
    void seal();
    // A block carved from the chunk is free again.
    void leave() { drop(1); }

private:
    explicit CGraphicsChunk(size_t bytes);
    ~CGraphicsChunk();
    void drop(int32_t n);

    static constexpr int32_t kOpen = 1 << 28;
    // Bytes past the next block whose lines carve() asks for.
    static constexpr size_t kWriteAhead = 2048;
    static void prefetchForWrite(const uint8_t* p)
    {
#if defined(__x86_64__)
        // The line for writing: prefetcht0, which __builtin_prefetch gives
        // without the prfchw target, asks for a shared copy.
        __asm__ volatile("prefetchw %0" : : "m"(*p));
#else
        __builtin_prefetch(p, 1);
#endif
    }
    // kOpen while the maker holds the chunk, less the blocks that left.
    std::atomic<int32_t> live_{kOpen};
    int32_t carved_ = 0;
    uint8_t* next_;
    uint8_t* end_;
    // The lines from next_ up to here have been asked for.
    const uint8_t* warmed_ = next_;
    IResource* held_[kResources] = {};
    int heldCount_ = 0;
};

class CBatchSet : public IGraphics {
public:
    CBatchSet(uint32_t tag_, uint32_t capacity);
    // A set in one block with room for `capacity` children in its list and
    // `room` bytes of children made by makeChild: from `chunk` when it has
    // room for it (null otherwise), else from the heap.
    static CBatchSet* withRoom(uint32_t tag_, uint32_t capacity, size_t room, CGraphicsChunk* chunk = nullptr)
    {
        if (capacity > 0x0FFFFFFFu || room > (size_t(1) << 40))
            throw std::bad_alloc();
        const size_t head = roundUp(sizeof(CBatchSet));
        const size_t list = roundUp(size_t(capacity) * sizeof(IGraphics*));
        const size_t bytes = blockBytes(capacity, room);
        auto* start = static_cast<uint8_t*>(chunk ? chunk->carve(bytes) : nullptr);
        if (!start) {
            chunk = nullptr;
            start = static_cast<uint8_t*>(::operator new(bytes));
        }
        *reinterpret_cast<CGraphicsChunk**>(start) = chunk;
        uint8_t* block = start + kHeader;
        // The constructor reserves nothing and cannot throw.
        auto* set = new (block) CBatchSet(tag_);
        set->children.useRoom(reinterpret_cast<IGraphics**>(block + head), capacity);
        set->roomStart_ = set->roomNext_ = block + head + list;
        set->roomEnd_ = set->roomStart_ + room;
        return set;
    }
    // The bytes withRoom takes.
    static size_t blockBytes(uint32_t capacity, size_t room)
    {
        return kHeader + roundUp(sizeof(CBatchSet)) + roundUp(size_t(capacity) * sizeof(IGraphics*)) + roundUp(room);
    }
    // The room a child of class T takes in a set made by withRoom.
    template <class T> static constexpr size_t roomFor() { return (sizeof(T) + kRoomAlign - 1) & ~(kRoomAlign - 1); }
    ~CBatchSet() override;
    // Every set is preceded by the chunk it was carved from (null for the
    // heap), and goes back as the one block it was made in.
    static void* operator new(size_t bytes);
    static void* operator new(size_t, void* at) { return at; }
    static void operator delete(void* p);
    static void operator delete(void*, void*) {}
    CBatchSet(const CBatchSet&) = delete;
    CBatchSet& operator=(const CBatchSet&) = delete;

    uint32_t getKind() const override { return GK_BATCH_SET; }
    uint32_t getTag() const override { return tag; }
    void getBoundingBox(box3d<fixed>& out) const override { out = box; }
    void collect(CDrawStageSet* context, IDrawStage* stage) override;
    IGraphics* cloneWithVertices(const SVertexStream* vertices) const override;
    void enumerate(IGraphicsEnumerator& e) override;
    bool updateVisibility(CDrawStageSet* context, const CMatrix4<fixed>* matrix) override;
    void draw(IRender& render) override;
    void setColor(uint32_t argb) override;
    void clearColors() override;

    // The set owns the graphic from now on; null is ignored.
    void addChild(IGraphics* graphic)
    {
        if (graphic)
            children.push_back(graphic);
    }
    // A new child of class T in the set's room while there is some, else on
    // the heap; the caller adds it (addChild) before the set goes.
    template <class T, class... A> T* makeChild(A&&... args)
    {
        static_assert(alignof(T) <= kRoomAlign, "a child's alignment exceeds the room's");
        if (void* at = takeRoom(roomFor<T>()))
            return new (at) T(std::forward<A>(args)...);
        return new T(std::forward<A>(args)...);
    }
    // Takes over one use of `resource` (unlocked when the set's children
    // have gone) that the children's borrowed streams read under; false,
    // and nothing taken, when the set holds one already.
    bool keepForChildren(IResource* resource);
    // The union of the children's boxes; six zero words without children.
    void ComputeBounds();

    uint32_t tag;
    SGraphicsList children; // owned
    SVertexStream vertices;
    box3d<fixed> box;
    uint8_t visible = 1;
    uint8_t collectChildren = 0;

private:
    static constexpr size_t kRoomAlign = alignof(void*);
    // The chunk word before every set.
    static constexpr size_t kHeader = 8;
    static constexpr size_t roundUp(size_t n) { return (n + kRoomAlign - 1) / kRoomAlign * kRoomAlign; }
    // A set whose list and room withRoom hands it.
    explicit CBatchSet(uint32_t tag_) : tag(tag_) {}
    void* takeRoom(size_t bytes)
    {
        if (static_cast<size_t>(roomEnd_ - roomNext_) < bytes)
            return nullptr;
        void* at = roomNext_;
        roomNext_ += bytes;
        return at;
    }
    bool inRoom(const IGraphics* g) const
    {
        const uintptr_t p = reinterpret_cast<uintptr_t>(g);
        return p >= reinterpret_cast<uintptr_t>(roomStart_) && p < reinterpret_cast<uintptr_t>(roomEnd_);
    }

    IResource* kept_ = nullptr;
    uint8_t* roomStart_ = nullptr;
    uint8_t* roomNext_ = nullptr;
    uint8_t* roomEnd_ = nullptr;
};

// The graphics of one loaded area of the map content provider.
struct SGraphicsTile {
    SGraphicsTile(int32_t id_, const box3d<fixed>& box_) : id(id_), box(box_) {}
    ~SGraphicsTile() { destroy(); }
    SGraphicsTile(const SGraphicsTile&) = delete;
    SGraphicsTile& operator=(const SGraphicsTile&) = delete;

    // Deletes the graphics whose boxes no longer meet the tile's box.
    void evictOutside();
    void destroy();

    int32_t id;
    box3d<fixed> box;
    std::map<uint32_t, IGraphics*> graphics; // owned
};

} // namespace vxrender
} // namespace vxe
